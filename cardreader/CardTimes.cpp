/*
 * Turns delays, daily start and end times and a time zone text into packed integers, and writes
 * such fields into a sector buffer. Times of day are repacked to count from noon, so a window is
 * judged within a noon-to-noon day.
 */
#include "cardreader/CardTimes.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace card {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Milliseconds counted from noon, 0 .. one day less a millisecond.
std::int64_t FromNoon(int ms) { return ((std::int64_t{ms} - kDayMs / 2) % kDayMs + kDayMs) % kDayMs; }

}  // namespace

std::uint32_t PackDelay(std::int64_t milliseconds) {
    if (milliseconds <= 0) return 0;
    // Rounds to the nearest second, but leftover seconds are then dropped: 90,061,000 ms gives 1
    // day, 1 hour, 1 minute, packed as 65793.
    const std::int64_t seconds = (milliseconds + 500) / 1000;
    std::int64_t days = seconds / 86400;
    const std::int64_t hours = seconds % 86400 / 3600;
    const std::int64_t minutes = seconds % 3600 / 60;
    if (days > 0xFFFF) days = 0xFFFF;
    return static_cast<std::uint32_t>(days * 65536 + hours * 256 + minutes);
}

std::uint32_t PackTimeOfDay(int ms) {
    const std::int64_t s = ((std::int64_t{ms} / 1000) % 86400 + 86400) % 86400;
    // Hours count from noon: 13:30 packs as hour 1, minute 30.
    const auto hour = static_cast<std::uint32_t>((s / 3600 + 12) % 24);
    const auto minute = static_cast<std::uint32_t>(s % 3600 / 60);
    const auto second = static_cast<std::uint32_t>(s % 60);
    return (hour << 24) | (minute << 16) | (second << 8);
}

void PackWindow(int beginMs, int endMs, std::uint32_t& begin, std::uint32_t& end, bool& crossesMidday) {
    // An end less than half a second after the begin, counted from noon, also lands here; 11:00 to
    // 13:00 gives 1 h minus 23 h.
    crossesMidday = FromNoon(endMs) - FromNoon(beginMs) < 500;
    if (crossesMidday) {
        begin = end = 0;
        return;
    }
    begin = PackTimeOfDay(beginMs);
    end = PackTimeOfDay(endMs);
}

int TimeZoneSeconds(const std::string& text) {
    // atof in the "C" locale, whatever locale the program runs in.
    static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const double h = c ? ::strtod_l(text.c_str(), nullptr, c) : std::strtod(text.c_str(), nullptr);
    // The negated test also rejects NaN.
    if (!(h >= -12.0 && h <= 12.0)) return 0;
    return static_cast<int>(std::round(h * 3600.0));
}

void PutTimeFields(std::uint8_t* sector0, const CardTimeFields& f) {
    PutU32(sector0 + 36, f.delay);
    PutU32(sector0 + 40, f.begin);
    PutU32(sector0 + 44, f.end);
    // Negative minutes wrap to two's complement: -300 is stored as D4 FE.
    const auto z = static_cast<std::uint16_t>(f.zoneMinutes);
    sector0[56] = static_cast<std::uint8_t>(z & 0xFF);
    sector0[57] = static_cast<std::uint8_t>(z >> 8);
}

}  // namespace card
