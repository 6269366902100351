#include "core/VRTkorvo.h"

namespace {
constexpr std::int64_t BlockMicroseconds = 256 * VRT64::Day;
constexpr std::int64_t TenthMicroseconds = 100'000;
// 2179-06-07 11:59:59.99875, the last tick the seven bytes can hold.
constexpr std::int64_t LastTick = VRTkorvo::Epoch + 256 * BlockMicroseconds - VRTkorvo::TickMicroseconds;
}  // namespace

VRTkorvo::VRTkorvo(std::int64_t microseconds) { SetFromMicroseconds(microseconds); }

void VRTkorvo::SetFromMicroseconds(std::int64_t v) {
    if (v < Epoch) {
        SetFields(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    // Beyond the last tick the block no longer fits its byte: hold the
    // latest time the counters can express rather than wrap to 2000.
    std::int64_t d = (v > LastTick ? LastTick : v) - Epoch;
    auto take = [&d](std::int64_t unit) {
        auto q = static_cast<std::uint8_t>(d / unit);
        d %= unit;
        return q;
    };
    block = take(BlockMicroseconds);
    day = take(VRT64::Day);
    hour = take(VRT64::Hour);
    minute = take(VRT64::Minute);
    second = take(VRT64::Second);
    tenths = take(TenthMicroseconds);
    ticks = take(TickMicroseconds);
}
