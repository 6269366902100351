// The card reader's settings file "default_pontrix.cfg": every key's reader
// (numbers, texts, the window rectangle, the delay time) over the defaults,
// then the writer of what was read.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "cardreader/CFCconfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("default_pontrix.cfg", data, size);
    CFCconfiguration config;
    config.Load(path);
    config.Save(fuzz::ScratchDir() + "saved.cfg");
    return 0;
}
