// The storage module's live byte stream: the decoder, and the decoded
// intervals fed to the call trigger as live recording does (configured as
// the recorder configures it; the files it would write are left to the
// recording file's own tests, since every write is synced to disk).
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "devices/LiveStreamDecoder.h"
#include "formats/CallTrigger.h"

namespace {

constexpr std::int32_t kRing = 16384;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::int32_t> times(kRing);
    static std::vector<std::uint8_t> statuses(kRing);
    const VRT64 start(2024, 6, 15, 21, 30, 7, 0);
    CallTrigger trigger;
    trigger.Configure(false, true, times.data(), statuses.data(), kRing - 1, 40000.0, 15000u * 1000u, kRing, 50, 500, 5,
                      8);
    trigger.SetClock(start);
    LiveStreamDecoder decoder;
    VRT64 from;
    std::int32_t first = 0, last = 0;
    std::uint32_t total = 0;
    auto checkRange = [&] { Check(first >= 0 && first < kRing && last >= 0 && last < kRing, "ring range"); };
    for (std::size_t i = 0; i < size; ++i) {
        switch (decoder.Decode(data[i])) {
        case LiveStreamDecoder::Event::Value: {
            Check(decoder.GetValue() <= 0x7FFFFFFFu, "value beyond 31 bits");
            // Intervals of 2^30 or more reach the trigger in pieces of 2^29.
            std::int64_t v = decoder.GetValue();
            for (; v >= (std::int64_t{1} << 30); v -= std::int64_t{1} << 29)
                if (trigger.AddInterval(from, first, last, total, 1 << 29, 2)) checkRange();
            if (trigger.AddInterval(from, first, last, total, static_cast<std::int32_t>(v), 2)) checkRange();
            break;
        }
        case LiveStreamDecoder::Event::Info: Check(decoder.GetInfoByte() != 0, "information byte 0"); break;
        case LiveStreamDecoder::Event::Overflow:
            if (trigger.TakePending(from, first, last, total)) checkRange();
            trigger.SetClock(start);
            break;
        default: break;
        }
    }
    if (trigger.TakeIfIdle(6000, from, first, last, total)) checkRange();
    if (trigger.TakePending(from, first, last, total)) checkRange();
    return 0;
}
