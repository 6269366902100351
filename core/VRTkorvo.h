#pragma once
// VRTkorvo: the storage module's packed clock, seven byte counters counted
// from 2000-01-01 12:00:00 local time (all fields 0 stand for that instant).
// Converts to VRT64 exactly, and from VRT64 truncated down to the tick
// (1,250 microseconds). Representable: 2000-01-01 12:00:00 up to 65,536 days
// later less one tick (2179-06-07 11:59:59.99875).
//
// A plain value; no operation fails. Times before 2000-01-01 12:00:00 become
// all zeros; times after the last representable tick become that last tick.
#include <cstdint>

#include "core/VRT64.h"

class VRTkorvo {
public:
    // The VRT64 value of 2000-01-01 12:00:00, where all fields are 0.
    static constexpr std::int64_t Epoch = 946'728'000'000'000;
    static constexpr std::int64_t TickMicroseconds = 1'250;

    VRTkorvo() = default;
    explicit VRTkorvo(std::int64_t microseconds);  // SetFromMicroseconds
    VRTkorvo(const VRTkorvo&) = default;
    VRTkorvo& operator=(const VRTkorvo&) = default;
    virtual ~VRTkorvo() = default;

    // Stores the seven values as bytes (low 8 bits), without checks.
    void SetFields(int ticks_, int tenths_, int second_, int minute_, int hour_, int day_, int block_) {
        ticks = static_cast<std::uint8_t>(ticks_);
        tenths = static_cast<std::uint8_t>(tenths_);
        second = static_cast<std::uint8_t>(second_);
        minute = static_cast<std::uint8_t>(minute_);
        hour = static_cast<std::uint8_t>(hour_);
        day = static_cast<std::uint8_t>(day_);
        block = static_cast<std::uint8_t>(block_);
    }
    // Splits a VRT64 value (microseconds since 1970) into the fields.
    void SetFromMicroseconds(std::int64_t microseconds);
    // The VRT64 of the fields as they stand (out-of-range fields simply add
    // their weight).
    // In line: a card's every record carries one.
    VRT64 ToVRT64() const {
        const std::int64_t count =
            (((((std::int64_t{block} * 256 + day) * 24 + hour) * 60 + minute) * 60 + second) * 10 + tenths) * 80 +
            ticks;
        return VRT64(count * TickMicroseconds + Epoch);
    }

    std::uint8_t ticks = 0;   // 0-79, 1.25 ms; 80 make a tenth
    std::uint8_t tenths = 0;  // 0-9
    std::uint8_t second = 0;  // 0-59
    std::uint8_t minute = 0;  // 0-59
    std::uint8_t hour = 0;    // 0-23
    std::uint8_t day = 0;     // 0-255, day within the block
    std::uint8_t block = 0;   // 0-255, block of 256 days
};
