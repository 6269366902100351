// The storage module's replies to the card reader's clock and identity
// commands, as they come over the serial line: the input's first byte picks
// the command (version, identity, check time, set time), the rest is what
// the module sends, through a pseudo-terminal the port opens by name. When
// the module has nothing more to say it hangs up, so that no command waits
// for ever. The time-digit reader also gets the input whole.
// fuzz-options: -max_len=512
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cardreader/CommFile.h"
#include "cardreader/ModuleCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    VRT64 parsed;
    ModuleCommands::ParseTimeDigits(text, parsed);
    ModuleCommands::IdLetterFor(text);

    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) return 0;
    VRserial::SetDevicePattern(name);
    CommFile port;
    // The module hangs up once the port has read all it sent.
    auto pump = [&] {
        int queued = 0;
        if (master >= 0 && ::ioctl(slave, FIONREAD, &queued) == 0 && queued == 0) {
            ::close(master);
            master = -1;
        }
    };
    if (port.init(pump, 1, 115200) == 0) {
        if (size > 1 && ::write(master, data + 1, size - 1) < 0) {
        }
        // A clock that moves a second at each look: no real waiting.
        std::int64_t ticks = 0;
        ModuleCommands commands(
            port, [](const std::string&) {},
            [&ticks] { return VRT64(2024, 6, 12, 21, 30, 0, 0) + (++ticks) * VRT64::Second; });
        switch (data[0] % 4) {
        case 0: commands.GetVersion(); break;
        case 1: commands.GetId(); break;
        case 2: commands.CheckTime(); break;
        default: commands.SetTime(); break;
        }
        port.close();
    }
    if (master >= 0) ::close(master);
    ::close(slave);
    VRserial::SetDevicePattern({});
    return 0;
}
