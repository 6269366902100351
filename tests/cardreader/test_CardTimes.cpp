/*
 * Checks how clock windows, delays and time zone text become packed card fields. Times of day go
 * in as milliseconds. Window ends and the delay come out as 32-bit words, the zone as signed
 * minutes, and the last test places all four in a 512-byte buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cardreader/CardTimes.h"

namespace {

constexpr int H(int h, int m = 0, int s = 0) { return ((h * 60 + m) * 60 + s) * 1000; }

TEST(CardTimes, WindowIsCountedFromNoonAndMustNotCrossIt) {
    struct Case {
        int begin, end;
        bool warn;
        // Hours, minutes and seconds since noon fill the top three bytes: 20:30:15 is 8:30:15
        // after noon, so 08 1E 0F 00.
        std::uint32_t packedBegin, packedEnd;
    } cases[] = {
        // An evening-to-morning night: 18:00 is 6 hours after noon.
        {H(18), H(6), false, 0x06000000u, 0x12000000u},
        {H(20, 30, 15), H(4, 5, 6), false, 0x081E0F00u, 0x10050600u},
        // A day window crosses midday: warned, both 0.
        {H(6), H(18), true, 0, 0},
        {H(18), H(18), true, 0, 0},
        {H(12), H(11, 59, 59), false, 0x00000000u, 0x173B3B00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begin);
        // Starting at 1 shows that a refused window gets its zeros written.
        std::uint32_t b = 1, e = 1;
        bool warn = false;
        card::PackWindow(c.begin, c.end, b, e, warn);
        EXPECT_EQ(warn, c.warn);
        EXPECT_EQ(b, c.packedBegin);
        EXPECT_EQ(e, c.packedEnd);
    }
}

TEST(CardTimes, DelayPacksDaysHoursMinutes) {
    constexpr std::int64_t day = 86'400'000;
    EXPECT_EQ(card::PackDelay(0), 0u);
    EXPECT_EQ(card::PackDelay(-5 * day), 0u);
    EXPECT_EQ(card::PackDelay(3 * day + H(5, 7)), 3u * 65536 + 5 * 256 + 7);
    // Rounded to the nearest second first: 59.5 s more makes a minute.
    EXPECT_EQ(card::PackDelay(H(0, 1, 59) + 500), 2u);
    // 70000 days exceed the 16-bit day field, which must stop at 65535; wrapping would give 4464.
    EXPECT_EQ(card::PackDelay(70000 * day) >> 16, 0xFFFFu);
}

TEST(CardTimes, TimeZoneTextAsAtofReadsIt) {
    const struct {
        const char* text;
        int minutes;
    } cases[] = {{"-5", -300}, {"9.5", 570}, {"  +2xyz", 120}, {"12", 720}, {"-12", -720},
                 {"13", 0},    {"abc", 0},   {"", 0},          {"nan", 0},  {"0.0083", 0}};
    // 0.0083 h is 29.88 s, less than a whole minute, hence 0.
    for (const auto& c : cases) EXPECT_EQ(card::TimeZoneMinutes(c.text), c.minutes) << c.text;
    // Seconds rounded halves away from zero before the division.
    EXPECT_EQ(card::TimeZoneSeconds("-0.000139"), -1);
}

TEST(CardTimes, FieldsGoLittleEndianAtTheirOffsets) {
    std::uint8_t s[512];
    // The filler exposes a write outside the fields, at 35, 48 or 58.
    std::fill(std::begin(s), std::end(s), 0x20);
    card::PutTimeFields(s, {0x04030201u, 0x08070605u, 0x0C0B0A09u, -300});
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s[36 + i], i + 1);
    // -300 is 0xFED4 in 16 bits, low byte first.
    EXPECT_EQ(s[56], 0xD4);
    EXPECT_EQ(s[57], 0xFE);
    EXPECT_EQ(s[35], 0x20);
    EXPECT_EQ(s[48], 0x20);
    EXPECT_EQ(s[58], 0x20);
}

}  // namespace
