// Replies of the temperature and humidity sensor interface: every 12
// characters of the input are decoded as a reading's hexadecimal digits, and
// the whole input once (other lengths must be refused, not read past).
// fuzz-options: -max_len=256
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "devices/TRHmonitor.h"

namespace {
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

void DecodeAndCheck(std::string_view digits) {
    TRHreading r;
    const int result = TRHmonitor::DecodeReading(digits, r);
    Check(result >= -1 && result <= 1, "result out of range");
    Check(digits.size() == 12 || result == -1, "wrong length accepted");
    if (result != 1) {
        Check(r.temperature == TRHreading::kFailed && r.humidity == TRHreading::kFailed &&
                  r.dewPoint == TRHreading::kFailed,
              "failed reading not marked");
        return;
    }
    // 16-bit raw values keep the conversions finite.
    Check(std::isfinite(r.temperature) && std::isfinite(r.humidity), "conversion not finite");
    Check(r.temperature >= -40.0 && r.temperature <= 0.01 * 65535 - 40.0 + 1e-9, "temperature out of range");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DecodeAndCheck(text);
    for (std::size_t at = 0; at + 12 <= size; at += 12) DecodeAndCheck(text.substr(at, 12));
    for (std::size_t at = 0; at + 2 <= size; at += 2) {
        const int byte = TRHmonitor::HexByte(text.substr(at, 2));
        Check(byte >= 0 && byte <= 255, "HexByte out of range");
    }
    return 0;
}
