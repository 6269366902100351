/*
 * Drives the module with one-letter commands over a serial port and waits for the letter or line
 * that answers each one. Send, Expect and Fail put the failing step on the status line themselves,
 * so a command just returns when one of them gives false. GetId runs the version exchange first,
 * because the firmware version picks the identity letter. CheckTime and SetTime work on whole
 * computer seconds and share the 12-digit time conversion.
 */
#include "cardreader/ModuleCommands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/TextRules.h"
#include "core/VRTkorvo.h"

namespace {

using TextRules::Printf;

}  // namespace

ModuleCommands::ModuleCommands(CommFile& port, Status status, Clock now)
    : port_(port), status_(std::move(status)), now_(std::move(now)) {
    // An empty clock function is replaced here, so the other methods call now_ without testing it.
    if (!now_) now_ = [] { return VRT64().SetToNow(); };
}

VRT64 ModuleCommands::NowSeconds() const {
    VRT64 t = now_();
    return t.FloorToUnit(TimeUnitSecond);
}

// Waits, without serving the window, until the clock's whole second moves on.
void ModuleCommands::WaitForNextSecond() const {
    const VRT64 start = NowSeconds();
    for (;;) {
        const VRT64 now = now_();
        if (VRT64(now).FloorToUnit(TimeUnitSecond) > start) return;
        const std::int64_t left = (start + VRT64::Second - now).GetValue();
        // The remaining time is in microseconds. The floor of 1000 keeps the loop from spinning
        // just before the second turns: with 400 left it sleeps 1000 and then looks again.
        std::this_thread::sleep_for(std::chrono::microseconds(std::max<std::int64_t>(left, 1000)));
    }
}

void ModuleCommands::Fail(const char* step) { status_(port_.GetLastErrorText() + " [" + step + "]"); }

bool ModuleCommands::Send(char letter, const char* step) {
    const auto byte = static_cast<std::uint8_t>(letter);
    if (port_.ComWriteBytes(&byte, 1) != 1) {
        Fail(step);
        return false;
    }
    return true;
}

// Drops every byte that is not the wanted one, so leftovers of an earlier exchange do no harm. It
// has no count limit of its own: the loop ends on the wanted letter or when the port read fails.
bool ModuleCommands::Expect(char wanted, const char* step) {
    for (;;) {
        std::uint8_t byte = 0;
        if (port_.ComReadByte(byte) != 1) {
            Fail(step);
            return false;
        }
        if (byte == static_cast<std::uint8_t>(wanted)) return true;
    }
}

char ModuleCommands::IdLetterFor(const std::string& version) {
    // Tested before the number is taken: characters 1 to 3 of this text are "00.", which reads as
    // 0 and would mean no identity command.
    if (version == "V00.01") return 'i';
    const int n = version.size() > 1 ? std::atoi(version.substr(1, 3).c_str()) : 0;
    if (n < 200) return 0;
    return n <= 221 ? 'I' : 'i';
}

bool ModuleCommands::VersionSteps() {
    if (!Send('v', "writing 'v'")) return false;
    status_("Sent v command");
    if (!Expect('V', "expecting 'V'")) return false;
    status_("Received 'V' from port");
    std::string line;
    const int n = port_.ComReadLine(line, 6);
    if (n < 0) {
        Fail("reading version");
        return false;
    }
    if (n >= 6) {
        Fail("expecting 6 byte version");
        return false;
    }
    // Expect has already consumed the leading 'V', so it is put back in front of at most five
    // characters of the line.
    version_ = "V" + line.substr(0, 5);
    status_("Output PIC Firmware " + version_);
    return true;
}

bool ModuleCommands::ReadModuleVersion() {
    // Resets the letter before the exchange. When the version cannot be read, GetId goes on with
    // 'i' and not with the letter of an earlier firmware.
    idLetter_ = 'i';
    if (!VersionSteps()) return false;
    idLetter_ = IdLetterFor(version_);
    return true;
}

void ModuleCommands::GetVersion() { VersionSteps(); }

void ModuleCommands::GetId() {
    ReadModuleVersion();
    if (idLetter_ == 0) {
        status_("Incompatible firmware - need upgrade!");
        return;
    }
    if (!Send(idLetter_, "writing 'i'")) return;
    status_(Printf("Sent %c command", idLetter_));
    if (!Expect('\r', "expecting CR")) return;
    status_("Received CR from port");
    std::string id;
    if (port_.ComReadLine(id, 25) < 0) {
        Fail("reading ID");
        return;
    }
    status_("KORVO ID = " + id);
}

// Times before the epoch count as the epoch, and parts of a tenth are cut off. Epoch plus 300
// days, 1 h 2 min 3.4 s gives "012C01020304", since 300 is 1 x 256 + 44.
std::string ModuleCommands::TimeDigits(const VRT64& time) {
    const std::int64_t since = std::max<std::int64_t>(0, time.GetValue() - VRTkorvo::Epoch);
    const std::int64_t days = since / VRT64::Day;
    std::int64_t rest = since % VRT64::Day;
    const int hour = static_cast<int>(rest / VRT64::Hour);
    rest %= VRT64::Hour;
    const int minute = static_cast<int>(rest / VRT64::Minute);
    rest %= VRT64::Minute;
    const int second = static_cast<int>(rest / VRT64::Second);
    const int tenths = static_cast<int>(rest % VRT64::Second / 100'000);
    return Printf("%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(days / 256 & 0xFF),
                  static_cast<unsigned>(days % 256), hour, minute, second, tenths);
}

bool ModuleCommands::ParseTimeDigits(const std::string& digits, VRT64& time) {
    if (digits.size() < 12) return false;
    int f[6];
    for (int i = 0; i < 6; ++i) {
        const std::string pair = digits.substr(static_cast<std::size_t>(2 * i), 2);
        char* end = nullptr;
        f[i] = static_cast<int>(std::strtol(pair.c_str(), &end, 16));
        // Both characters must be used up by the number: "1G" stops after the first and is
        // refused.
        if (end != pair.c_str() + 2) return false;
    }
    time = VRT64(VRTkorvo::Epoch + (static_cast<std::int64_t>(f[0]) * 256 + f[1]) * VRT64::Day + f[2] * VRT64::Hour +
                 f[3] * VRT64::Minute + f[4] * VRT64::Second + f[5] * 100'000LL);
    return true;
}

void ModuleCommands::CheckTime() {
    status_("Getting KORVO time - please wait");
    // Starting on a fresh second keeps the floored computer time below close to the real one.
    WaitForNextSecond();
    if (!Send('t', "writing 't'")) return;
    // Taken right after the letter is sent, so the wait for the module's reply does not enter the
    // difference.
    const VRT64 computer = NowSeconds();
    if (!Expect('T', "expecting 'T'")) return;
    status_("Received 'T' from port");
    std::string digits;
    if (port_.ComReadLine(digits, 12) < 0) {
        Fail("reading time");
        return;
    }
    VRT64 module;
    if (!ParseTimeDigits(digits, module)) {
        // A garbled reply is no clock reading.
        status_("Wrong response. Expecting 12 hex digits !");
        return;
    }
    const double d = (module - computer).ToSeconds();
    status_(d >= 0 ? Printf("KORVO fast by %.1f secs", d) : Printf("KORVO slow by %.1f secs", -d));
}

void ModuleCommands::SetTime() {
    status_("Setting KORVO time - please wait");
    if (!Send('T', "sending 'T'")) return;
    if (!Expect('t', "expecting 't'")) return;
    const VRT64 n = NowSeconds();
    // The module's clock starts on 'G', which goes out when the computer's
    // clock reaches N + 2 s: that is the time sent, so both agree then.
    const VRT64 sent = n + 2 * VRT64::Second;
    const std::string digits = TimeDigits(sent);
    if (port_.ComWriteBytes(reinterpret_cast<const std::uint8_t*>(digits.data()), 12) != 12) {
        Fail("writing new time");
        return;
    }
    std::uint8_t byte = 0;
    // Read directly and not through Expect, so that a wrong byte ends the command before 'G'
    // starts the clock.
    if (port_.ComReadByte(byte) != 1) {
        Fail("expecting 't'");
        return;
    }
    if (byte != 't') {
        status_("Wrong response. Expecting 't' !");
        return;
    }
    while (NowSeconds() < sent) WaitForNextSecond();
    if (!Send('G', "writing 'G'")) return;
    // Zero bytes ahead of the answer are skipped; the first other byte decides the result.
    do {
        if (port_.ComReadByte(byte) != 1) {
            Fail("expecting 13");
            return;
        }
    } while (byte == 0);
    status_(byte == 13 ? "KORVO Time Set OK" : "Wrong response. Expecting 13 !");
}
