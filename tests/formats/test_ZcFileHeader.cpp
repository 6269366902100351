/*
 * Tests the coding of time intervals as bytes, the frequencies computed from the times, and the
 * names and headers of the files that hold them. Decoding starts at point 0, time 0, and adds an
 * interval per point; a byte below 0x80 changes the previous interval, longer codes give an
 * absolute one, and run codes set the status of points to come. Hand-made cases fix the byte
 * forms, then random data compares encoding with decoding, and the array code at several vector
 * levels with plain scalar results. Times are held as signed 32-bit integers but count as
 * unsigned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/VRcalc.h"
#include "formats/ZcFileHeader.h"
#include "platform/CpuFeatures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;
};

// Decode may leave the arrays longer than the points it found (32768 entries for 20001 points in
// GrowsArraysForLongRecordings), so just the first count entries are copied. With the default res
// of 25000 a raw unit is 1 us.
Decoded DecodeBytes(int type, const Bytes& data, int res = 25000) {
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;
    ZcFileHeader::GrowPointArrays(times, statuses, 1);
    int count = 0;
    EXPECT_TRUE(ZcFileHeader::Decode(type, data.data(), data.size(), res, times, statuses, count));
    Decoded d;
    d.times.assign(times.begin(), times.begin() + count);
    d.statuses.assign(statuses.begin(), statuses.begin() + count);
    return d;
}

struct DecodeCase {
    const char* what;
    int type;
    Bytes data;
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;  // point 0 first
};

TEST(ZcFileHeader, DecodesEveryFileType) {
    const std::uint8_t big[] = {0xDF, 0xFF, 0xFF, 0xFF};  // 2^29 - 1
    Bytes nineBig;
    for (int i = 0; i < 9; ++i) nineBig.insert(nineBig.end(), big, big + 4);
    const std::uint32_t m = (1u << 29) - 1;
    // Multiplies in unsigned arithmetic: 8 * m is 2^32 - 8, which still fits and is stored as -8.
    // A ninth interval would pass 2^32, so the overflow case ends with point 8.
    auto at = [m](std::uint32_t k) { return static_cast<std::int32_t>(k * m); };
    // Changes are 7-bit signed values: 0x7B is 123 - 128 = -5. In the type 131 case 0xE3 0x02
    // marks two points with status 3, then 5 and a change of 6 give intervals 5 and 11, so times 5
    // and 16. Type 130 reads the same 0xE3 as a complete run of three points with status 1, which
    // makes 0x02 an interval. Absolute values use the low five bits of the first byte as their top
    // bits, so 0xA0 0x20 0x00 is 0x2000.
    const DecodeCase cases[] = {
        {"empty type 132", 132, {}, {0}, {2}},
        {"type 130 change to 0 adds no point", 130, {0x05, 0x7B}, {0, 5}, {2, 2}},
        {"type 131 run of status 3", 131, {0xE3, 0x02, 0x05, 0x06}, {0, 5, 16}, {2, 3, 3}},
        {"type 130 one-byte run", 130, {0xE3, 0x02, 0x05, 0x06}, {0, 2, 9, 22}, {2, 1, 1, 1}},
        {"type 130 run 0xE0 names none", 130, {0xE0, 0x05}, {0, 5}, {2, 2}},
        {"type 129 run, change, shifted absolute", 129, {0xF9, 0x05, 0x88, 0x01}, {0, 5, 7}, {2, 1, 2}},
        {"type 129 zero interval adds a point", 129, {0x05, 0x7B}, {0, 5, 5}, {2, 2, 2}},
        {"type 129 absolute cut off", 129, {0x05, 0x80}, {0, 5}, {2, 2}},
        {"run past the last point", 132, {0x05, 0xE1, 0x05, 0x01}, {0, 5, 11}, {2, 2, 1}},
        {"run code at the end", 132, {0x05, 0xE1}, {0, 5}, {2, 2}},
        {"absolute cut off", 132, {0x05, 0xA0, 0x01}, {0, 5}, {2, 2}},
        {"three-byte and four-byte values",
         132,
         {0xA0, 0x20, 0x00, 0xC0, 0x20, 0x00, 0x00},
         {0, 0x2000, 0x2000 + 0x200000},
         {2, 2, 2}},
        {"status 0 and 2 runs", 132, {0xE0, 0x01, 0x05, 0xE2, 0x01, 0x00}, {0, 5, 10}, {2, 0, 2}},
        {"32-bit overflow stop",
         132,
         nineBig,
         {0, at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8)},
         {2, 2, 2, 2, 2, 2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = DecodeBytes(c.type, c.data);
        EXPECT_EQ(d.times, c.times);
        EXPECT_EQ(d.statuses, c.statuses);
    }
}

TEST(ZcFileHeader, ScalesRawValuesByRes) {
    const Decoded d = DecodeBytes(132, {0x01, 0x80, 0x64}, 10000);
    // raw 1 is 2.5 us (rounded up to 3); raw 100 is 250 us.
    EXPECT_EQ(d.times, (std::vector<std::int32_t>{0, 3, 253}));
}

TEST(ZcFileHeader, GrowsArraysForLongRecordings) {
    Bytes data(20000, 0x00);
    // The zero bytes after it are changes of 0, so the interval stays at 5: 20000 codes give 20000
    // points besides point 0, the last at 100000.
    data[0] = 0x05;
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;
    int count = 0;
    ASSERT_TRUE(ZcFileHeader::Decode(132, data.data(), data.size(), 25000, times, statuses, count));
    EXPECT_EQ(count, 20001);
    EXPECT_EQ(times.size(), 32768u);
    EXPECT_EQ(times[20000], 100000);
}

// Status 2 needs no run code, so the output holds nothing but interval codes. Point 0 has no code
// of its own.
Bytes EncodeIntervals(const std::vector<std::int32_t>& intervals) {
    std::vector<std::int32_t> times{0};
    for (auto d : intervals) times.push_back(times.back() + d);
    std::vector<std::uint8_t> statuses(times.size(), 2);
    Bytes out;
    std::string error;
    EXPECT_TRUE(ZcFileHeader::Encode(times.data(), statuses.data(), static_cast<int>(times.size()), out, error))
        << error;
    return out;
}

TEST(ZcFileHeader, EncodesIntervalsInTheShortestForm) {
    // A change reaches from -64 to +63. The interval before the first counts as 0, so 64 is just
    // out of reach and takes a two-byte absolute value, while 63 fits in one byte.
    EXPECT_EQ(EncodeIntervals({64}), (Bytes{0x80, 0x40}));
    EXPECT_EQ(EncodeIntervals({63}), (Bytes{0x3F}));
    // A change of -64 would fit here, but a reader adds no point when a change brings the interval
    // to 0, so the zero is written as an absolute value.
    EXPECT_EQ(EncodeIntervals({64, 0}), (Bytes{0x80, 0x40, 0x80, 0x00}));  // 0 survives reading
    EXPECT_EQ(EncodeIntervals({65, 1}), (Bytes{0x80, 0x41, 0x40}));        // change of -64
    struct Size {
        std::int32_t interval;
        size_t bytes;
    };
    // The limits are those of 13 and 21 value bits. The interval of 20000000 in front takes four
    // bytes, subtracted below, and lies too far from the tested one for a change code.
    for (auto [interval, bytes] : {Size{8191, 2}, {8192, 3}, {2097151, 3}, {2097152, 4}}) {
        const Bytes b = EncodeIntervals({20000000, interval});
        EXPECT_EQ(b.size() - 4, bytes) << interval;
    }
}

TEST(ZcFileHeader, GroupsStatusRunsByTheWritersRule) {
    // Points 1..6, 10 us apart, with statuses 1, 255, 3, 253, 0, 2.
    const std::uint8_t statuses[] = {1, 255, 3, 253, 0, 2};
    auto code = [&](ZcFileHeader::RunRule rule) {
        // The encoder remembers the previous interval and the current run between calls, so one
        // encoder must take the points in order.
        ZcFileHeader::Encoder encoder(rule);
        ZcFileHeader::PointCodes codes;
        Bytes out;
        for (int i = 0; i < 6; ++i) {
            // The callback gives the status k points ahead, and 6 - i is how many points remain,
            // which bounds the search for the end of a run. A run code comes before the interval
            // code of its first point.
            EXPECT_TRUE(encoder.Next(
                10, [&](int k) { return statuses[i + k]; }, 6 - i, codes));
            out.insert(out.end(), codes.bytes, codes.bytes + codes.size);
        }
        return out;
    };
    // Files: 1/255 one cleared run, 3/253 one selected run, 0 no code.
    EXPECT_EQ(code(ZcFileHeader::RunRule::kByClass), (Bytes{0xE1, 2, 0x0A, 0x00, 0xE3, 2, 0x00, 0x00, 0x00, 0x00}));
    // Streams: a run per equal status; 0 is kept as cleared.
    EXPECT_EQ(code(ZcFileHeader::RunRule::kEveryStatus),
              (Bytes{0xE1, 1, 0x0A, 0xE1, 1, 0x00, 0xE3, 1, 0x00, 0xE3, 1, 0x00, 0xE1, 1, 0x00, 0x00}));
}

TEST(ZcFileHeader, RefusesIntervalsThatCannotBeCoded) {
    // The largest absolute value is 2^29 - 1, so 2^29 is the first interval without a code.
    for (std::int64_t big : {std::int64_t{1} << 29, (std::int64_t{1} << 29) + 5}) {
        std::vector<std::int32_t> times{0, 10, static_cast<std::int32_t>(10 + big)};
        std::vector<std::uint8_t> statuses(3, 2);
        // A marker byte: a failed Encode must leave the caller's output as it was.
        Bytes out{0xAA};
        std::string error;
        EXPECT_FALSE(ZcFileHeader::Encode(times.data(), statuses.data(), 3, out, error));
        EXPECT_EQ(out, Bytes{0xAA});
        EXPECT_NE(error.find("cannot be coded"), std::string::npos);
    }
    // A step back of 5 is refused too; as an unsigned difference it would be 2^32 - 5, far beyond
    // 29 bits.
    std::vector<std::int32_t> backwards{0, 10, 5};
    std::vector<std::uint8_t> statuses(3, 2);
    Bytes out;
    std::string error;
    EXPECT_FALSE(ZcFileHeader::Encode(backwards.data(), statuses.data(), 3, out, error));
}

TEST(ZcFileHeader, RandomRoundTripKeepsPointsAndBytes) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 3000);
        std::vector<std::int32_t> times{0};
        std::vector<std::uint8_t> statuses{2};
        std::uint32_t t = 0;
        for (int i = 1; i < n; ++i) {
            std::uint32_t d;
            switch (rng() % 5) {
            case 0: d = rng() % 200; break;
            case 1: d = rng() % 0x2000; break;
            case 2: d = rng() % 0x200000; break;
            case 3: d = rng() % (1u << 22); break;
            default: d = 10 + rng() % 100; break;
            }
            // Added in 64 bits so that the check itself cannot wrap. The recording ends early
            // here, since the decoder stops at the same limit and would return fewer points.
            if (t + static_cast<std::uint64_t>(d) > 0xFFFFFFFFu) break;
            t += d;
            // Times from 2^31 on become negative here; the comparison below still holds because
            // the decoder stores the same bit patterns.
            times.push_back(static_cast<std::int32_t>(t));
            const std::uint8_t pick[] = {1, 2, 2, 3};
            // Long stretches of one status exercise runs longer than 255.
            statuses.push_back(rng() % 50 == 0 || i == 1 ? pick[rng() % 4] : statuses.back());
        }
        Bytes bytes;
        std::string error;
        ASSERT_TRUE(ZcFileHeader::Encode(times.data(), statuses.data(), static_cast<int>(times.size()), bytes, error));
        const Decoded d = DecodeBytes(132, bytes);
        ASSERT_EQ(d.times, times);
        std::vector<std::uint8_t> expected = statuses;
        expected[0] = 2;
        ASSERT_EQ(d.statuses, expected);
        // Encoding the decoded points must give identical bytes, so reading and rewriting data
        // changes nothing.
        Bytes again;
        ASSERT_TRUE(
            ZcFileHeader::Encode(d.times.data(), d.statuses.data(), static_cast<int>(d.times.size()), again, error));
        ASSERT_EQ(again, bytes);
    }
}

// Two intervals make one period, so each frequency needs the time two points back and the first
// two entries are 0. In mHz it is divrat * 10^9 / span: 10^9 / 25 = 40000000. At divrat 1, spans
// below 25 or above 12000 us give 0. 64 * 10^9 / 25 does not fit in 32 bits and is held at the
// largest value.
TEST(ZcFileHeader, ComputesFrequenciesFromTwoIntervalSpans) {
    struct Case {
        std::int32_t span;
        int divrat;
        std::int32_t mHz;
    };
    for (auto c : {Case{25, 1, 40000000}, Case{24, 1, 0}, Case{12000, 1, 83333}, Case{12001, 1, 0},
                   Case{200, 8, 40000000}, Case{25, 64, 2147483647}}) {
        std::int32_t times[3] = {0, c.span / 2, c.span};
        // Preset to -1, so an entry left unwritten would not pass for a computed 0.
        std::int32_t f[3] = {-1, -1, -1};
        ZcFileHeader::ComputeFrequencies(times, 3, c.divrat, f);
        EXPECT_EQ(f[0], 0);
        EXPECT_EQ(f[1], 0);
        EXPECT_EQ(f[2], c.mHz) << c.span;
    }
}

// The point-by-point form of decoding: a sink with only Add and Mark.
struct PlainSink {
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;  // may run past the points
    bool Add(std::uint32_t t) {
        times.push_back(static_cast<std::int32_t>(t));
        // Gives the new point the normal status unless a run has already set one for it.
        if (statuses.size() < times.size()) statuses.push_back(2);
        return true;
    }
    // Sets the statuses of the next n points, starting with the one not yet added. With two points
    // present, Mark(5, 1) fills entries 2 to 6. A later, shorter run replaces just the entries it
    // covers, and the rest of the earlier run stays.
    bool Mark(std::size_t n, std::uint8_t status) {
        if (statuses.size() < times.size() + n) statuses.resize(times.size() + n, 2);
        std::fill_n(statuses.begin() + static_cast<std::ptrdiff_t>(times.size()), n, status);
        return true;
    }
};

// Random data bytes of four kinds: any bytes; changes drifting to 0 and
// below with a few longer codes; calls (small changes around 30 us, runs,
// gaps); and large values that take the running time to its 32-bit limit.
Bytes RandomData(std::mt19937& rng, int kind) {
    Bytes b;
    const std::size_t n = rng() % 3000;
    // Longer codes are added whole, so the data may end up to three bytes past n; n can also be 0,
    // which gives empty data.
    while (b.size() < n) {
        const std::uint32_t r = rng();
        switch (kind) {
        case 0: b.push_back(static_cast<std::uint8_t>(r)); break;
        case 1:
            b.push_back(r % 50 == 0 ? static_cast<std::uint8_t>(0x80 | r >> 8) : static_cast<std::uint8_t>(r % 128));
            break;
        case 2:
            if (r % 97 == 0)
                b.insert(b.end(), {0xE1, static_cast<std::uint8_t>(r >> 8)});
            else if (r % 89 == 0)
                b.insert(b.end(),
                         {static_cast<std::uint8_t>(0xA0 | (r >> 8) % 32), static_cast<std::uint8_t>(r >> 16), 0x1E});
            else
                b.push_back(static_cast<std::uint8_t>((r >> 8) % 9 + 124) & 0x7F);  // -4..+4
            break;
        // The small changes after such a value keep the interval near 2^29, so the running time
        // reaches its limit within about eight points.
        default:
            if (r % 40 == 0)
                b.insert(b.end(), {0xDF, 0xFF, 0xFF, static_cast<std::uint8_t>(r >> 8)});
            else
                b.push_back(static_cast<std::uint8_t>((r >> 8) % 20));
        }
    }
    return b;
}

TEST(ZcFileHeader, ArrayDecodingMatchesThePointByPointForm) {
    platform::ScopedVectorLevel vectors;
    std::mt19937 rng(4711);
    for (int trial = 0; trial < 400; ++trial) {
        // Three types against four kinds of data, so twelve trials in a row meet every pairing.
        const int type = 130 + trial % 3;
        const int res = trial % 7 == 0 ? 10000 : (trial % 11 == 0 ? 50000 : (trial % 13 == 0 ? 0 : 25000));
        const Bytes data = RandomData(rng, trial % 4);
        // Decoded once per trial, as the reference for all vector levels.
        PlainSink plain;
        ASSERT_TRUE(ZcFileHeader::DecodeInto(type, data.data(), data.size(), res, plain));
        for (int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
            SCOPED_TRACE(testing::Message()
                         << "trial " << trial << " type " << type << " res " << res << " vector level " << level);
            vectors.Set(level);
            const Decoded d = DecodeBytes(type, data, res);
            ASSERT_EQ(d.times, plain.times);
            // A run may reach past the last point, so the plain statuses are cut to the number of
            // points before comparing.
            ASSERT_EQ(d.statuses, std::vector<std::uint8_t>(
                                      plain.statuses.begin(),
                                      plain.statuses.begin() + static_cast<std::ptrdiff_t>(plain.times.size())));
        }
    }
}

TEST(ZcFileHeader, FrequenciesOfEveryVectorLevelMatchTheFormula) {
    platform::ScopedVectorLevel vectors;
    std::mt19937 rng(99);
    for (int trial = 0; trial < 300; ++trial) {
        const int divrat = 1 + static_cast<int>(rng() % 64);
        // Counts from 0 to 59 include arrays too short for any frequency and lengths that leave a
        // remainder after whole vectors.
        const int count = static_cast<int>(rng() % 60);
        std::vector<std::int32_t> times(static_cast<std::size_t>(count));
        // Starts 4096 us below 2^32, so ordinary steps soon wrap.
        std::uint32_t t = trial % 5 == 0 ? 0xFFFFF000u : 0;  // some wrap past 2^32
        for (auto& v : times) {
            switch (rng() % 6) {
            case 0: t -= rng() % 100; break;        // backwards
            // Two such steps in a row give a span of 24 to 26, on both sides of the lower limit.
            case 1: t += 12 + rng() % 2; break;     // spans near 25
            case 2: t += 5990 + rng() % 20; break;  // spans near 12000
            case 3: t += rng(); break;              // anything
            default: t += 10 + rng() % 200;
            }
            v = static_cast<std::int32_t>(t);
        }
        // The first two entries stay 0. The spans are 64-bit differences of unsigned times, so a
        // wrapped time gives a large negative span and not a short positive one; the vector code
        // must agree with that.
        std::vector<std::int32_t> expected(times.size());
        for (int i = 2; i < count; ++i)
            expected[static_cast<std::size_t>(i)] = ZcFileHeader::FrequencyOfSpan(
                static_cast<std::int64_t>(static_cast<std::uint32_t>(times[static_cast<std::size_t>(i)])) -
                    static_cast<std::uint32_t>(times[static_cast<std::size_t>(i) - 2]),
                divrat);
        for (int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
            vectors.Set(level);
            std::vector<std::int32_t> f(times.size(), -1);
            ZcFileHeader::ComputeFrequencies(times.data(), count, divrat, f.data());
            ASSERT_EQ(f, expected) << "trial " << trial << " level " << level;
        }
    }
}

TEST(ZcFileHeader, NamesFilesAfterTheirStartTime) {
    struct Case {
        VRT64 time;
        const char* newForm;
        const char* oldForm;
    };
    // The first character counts years from 1990 through 0-9 and A-Z: 2019 is 29 years on, hence
    // T, and 2025 is Z. The month is one character too, with A to C for October to December.
    // Earlier years get '&', and from 2026 both forms give the same long name.
    const Case cases[] = {
        {VRT64(2019, 3, 7, 21, 5, 9, 0), "T3072105_09.zc", "T3072105.09#"},
        {VRT64(1999, 12, 1, 0, 0, 0, 0), "9C010000_00.zc", "9C010000.00#"},
        {VRT64(2010, 11, 30, 23, 59, 58, 0), "KB302359_58.zc", "KB302359.58#"},
        {VRT64(2025, 1, 2, 3, 4, 5, 0), "Z1020304_05.zc", "Z1020304.05#"},
        {VRT64(1989, 5, 1, 0, 0, 0, 0), "&5010000_00.zc", "&5010000.00#"},
        {VRT64(), "00000000_00.zc", "00000000.00#"},
        {VRT64(2026, 3, 15, 21, 30, 7, 0), "_20260315_213007.zc", "_20260315_213007.zc"},
        {VRT64(2027, 12, 31, 23, 59, 59, 999999), "_20271231_235959.zc", "_20271231_235959.zc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZcFileHeader::MakeFileName(c.time, true), c.newForm);
        EXPECT_EQ(ZcFileHeader::MakeFileName(c.time, false), c.oldForm);
    }
    // Long names sort after every coded name (2025 is "Z") and by time among themselves.
    EXPECT_LT(std::string("Z1020304_05.zc"), ZcFileHeader::MakeFileName(VRT64(2026, 1, 1, 0, 0, 0, 0), true));
}

TEST(ZcFileHeader, ReadsCodedNames) {
    struct Case {
        const char* name;
        VRT64 time;
        const char* error;
    };
    // Fields are checked from left to right and the first bad one is reported: X1012460 has hour
    // 24 and minute 60 but names the hour. Lower-case letters are accepted, and a refused name
    // yields a default VRT64.
    const Case cases[] = {
        {"T3072105_09", VRT64(2019, 3, 7, 21, 5, 9, 0), ""},
        {"0A312300_00", VRT64(1990, 10, 31, 23, 0, 0, 0), ""},
        {"k6012215_30", VRT64(2010, 6, 1, 22, 15, 30, 0), ""},
        {"00000000_00", VRT64(), "Filename month not valid\n"},
        {"&1010000_00", VRT64(), "Filename year not valid\n"},
        {"1A000000_00", VRT64(), "Filename day not valid\n"},
        {"X1012460_00", VRT64(), "Filename hour not valid\n"},
        {"X1012360_00", VRT64(), "Filename minute not valid\n"},
        {"X1012359_60", VRT64(), "Filename second not valid\n"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ZcFileHeader::ReadCodedName(c.name, error), c.time) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// Starts from a header that passes and alters one thing per check, so each code from 1 to 7 has a
// single cause. Type 130 is a known type but gives 4 when the other fields stay as they are for
// type 132. A size of 300 holds the header fields but ends before the data offset 336, hence 6.
TEST(ZcFileHeader, ValidatesHeadersInOrder) {
    Bytes h(400, 0);
    ZcFileHeader::WriteWord(h.data(), 282);
    h[3] = 132;
    ZcFileHeader::WriteWord(h.data() + 282, 336);
    ZcFileHeader::WriteWord(h.data() + 284, 25000);
    h[286] = 8;
    EXPECT_EQ(ZcFileHeader::Validate(h.data(), h.size()), 0);
    EXPECT_EQ(ZcFileHeader::Validate(h.data(), 287), 1);
    Bytes bad = h;
    bad[3] = 128;
    EXPECT_EQ(ZcFileHeader::Validate(bad.data(), bad.size()), 2);
    bad = h;
    bad[0] = 0;
    EXPECT_EQ(ZcFileHeader::Validate(bad.data(), bad.size()), 3);
    bad = h;
    bad[3] = 130;
    EXPECT_EQ(ZcFileHeader::Validate(bad.data(), bad.size()), 4);
    bad = h;
    bad[286] = 65;
    EXPECT_EQ(ZcFileHeader::Validate(bad.data(), bad.size()), 5);
    EXPECT_EQ(ZcFileHeader::Validate(h.data(), 300), 6);
    bad = h;
    ZcFileHeader::WriteWord(bad.data() + 284, 0);
    EXPECT_EQ(ZcFileHeader::Validate(bad.data(), bad.size()), 7);
}

TEST(VRcalcZc, DecodesOneValueAtATime) {
    const VRcalc calc;
    const std::uint8_t data[] = {0x05, 0xE3, 0x02, 0x7F, 0x80, 0x10, 0xE1, 0x01, 0xE1, 0x01, 0x03, 0xA0};
    const int length = sizeof data;
    // These variables carry the decoding state from call to call. The test never sets previous
    // again, so the decoder has to keep it up to date.
    int position = 0, status = 2, run = 0;
    std::int64_t previous = 0, result = -1;
    struct Step {
        std::int64_t result;
        int status, run, position;
    };
    const Step steps[] = {
        {5, 2, 0, 1},   // change +5
        {4, 3, 1, 4},   // run of two status-3 values, then change -1
        {16, 3, 0, 6},  // two-byte absolute
        {0, 1, 0, 8},   // run code after run code: 0, nothing more consumed
    };
    for (const auto& s : steps) {
        ASSERT_EQ(calc.DecodeZcInterval(data, length, position, previous, result, status, run), 1);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(status, s.status);
        EXPECT_EQ(run, s.run);
        EXPECT_EQ(position, s.position);
    }
    // The second run code now counts 1; then a change of +3 from 16.
    ASSERT_EQ(calc.DecodeZcInterval(data, length, position, previous, result, status, run), 1);
    EXPECT_EQ(result, 19);
    EXPECT_EQ(status, 1);
    // A three-byte value cut off by the end of the data is not read.
    EXPECT_EQ(calc.DecodeZcInterval(data, length, position, previous, result, status, run), 0);
    EXPECT_EQ(position, 11);
}

}  // namespace
