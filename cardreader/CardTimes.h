#pragma once
// The monitoring times as the signature sector stores them, packed from the
// main dialog's pickers: start delay (36-39), begin (40-43), end (44-47) and
// time zone in minutes (56-57). Shared by Set, Erase and Initialise CF.
// Pure functions; any thread.
#include <cstdint>
#include <string>

namespace card {

struct CardTimeFields {
    std::uint32_t delay = 0;  // days x 65536 + hours x 256 + minutes
    std::uint32_t begin = 0;  // hours from noon x 2^24 + minutes x 2^16 + seconds x 2^8
    std::uint32_t end = 0;
    std::int16_t zoneMinutes = 0;
};

// The delay for a start `milliseconds` after 2000-01-01 12:00:00, rounded
// to the nearest second first. A start before that base packs as 0 and one
// past 65535 days as the last day.
std::uint32_t PackDelay(std::int64_t milliseconds);

// Begin and end from two clock times of day (milliseconds from midnight).
// Both are counted from noon; when the end is not after the begin (within
// half a second) the window would cross midday: both become 0 and
// `crossesMidday` is set (the caller warns).
void PackWindow(int beginMs, int endMs, std::uint32_t& begin, std::uint32_t& end, bool& crossesMidday);
// One clock time of day (milliseconds from midnight), hours counted from noon.
std::uint32_t PackTimeOfDay(int ms);

// The warning shown when the window crosses midday.
inline constexpr const char* kWindowWarning = "Start must precede finish!\n\rActive time must not cross midday.";

// The time-zone text read as hours the way the C library's atof reads it:
// within -12..12, hours x 3600 rounded to whole seconds (halves away from
// zero), else 0.
int TimeZoneSeconds(const std::string& text);
// What the sector stores: seconds / 60, toward zero.
inline std::int16_t TimeZoneMinutes(const std::string& text) {
    return static_cast<std::int16_t>(TimeZoneSeconds(text) / 60);
}

// Writes the four fields into sector 0 (512 bytes), little-endian.
void PutTimeFields(std::uint8_t* sector0, const CardTimeFields& f);

}  // namespace card
