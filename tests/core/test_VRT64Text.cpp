/*
 * Checks how VRT64 times become text and how text becomes times again. The tables hold patterns
 * and texts beside the expected string or plain microsecond count, and small helpers build times
 * and parse text into such counts. A time without a date is a span counted from zero. The last
 * test runs one DateTimeText object over a long list of times, where the order matters because a
 * date is kept from call to call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/DateTimeText.h"
#include "core/VRT64.h"

namespace {

using i64 = std::int64_t;
constexpr i64 Inv = VRT64::Invalid;

// 2020-07-15 21:30:45.123456, a Wednesday, day 18458.
const VRT64 Sample(2020, 7, 15, 21, 30, 45, 123456);

// The call starts from a time of 12345, so an expected 0 has to come from the parser and cannot be
// the untouched start value.
i64 Parse(const std::string& pattern, const std::string& text) {
    return VRT64(12345).ParseWithPattern(pattern, text).GetValue();
}

i64 Free(const std::string& text) { return VRT64(12345).ParseText(text).GetValue(); }

i64 At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return VRT64(y, mo, d, h, mi, s, us).GetValue();
}

}  // namespace

TEST(VRT64Format, PatternTable) {
    // The length of a run picks the form: WWW is a short day name, while W and WW stay as plain
    // text. Longer runs can fall back to a shorter form, so YYY prints 20 and hhh prints 21. DDDD
    // is the day count since 1970 in eight digits. A run of d gives that many decimals, six at
    // most.
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"YYYYMMDD hhmm:ss.dddddd", "20200715 2130:45.123456"},
        {"DD MMM YYYY @ hhmm", "15 Jul 2020 @ 2130"},
        {"YYYY-MM-DD hh:mm:ss", "2020-07-15 21:30:45"},
        {"WWWW D MMMM YY", "Wednesday 15 July 20"},
        {"DDDD", "00018458"},
        {"YYYYMMDD_hhmm_ss", "20200715_2130_45"},
        {"hhmm:ss.dd", "2130:45.12"},
        {"YYYY/MM/DD", "2020/07/15"},
        {"hh:mm", "21:30"},
        {"", ""},
        {"Y", "Y"},
        {"W", "W"},
        {"WW", "WW"},
        {"WWW", "Wed"},
        {"YYY", "20"},
        {"DDD M", "15 7"},
        {"h:m:s", "21:30:45"},
        {"hhh", "21"},
        {"ss.d", "45.1"},
        {"ss d", "45 1"},
        {"ss:dd", "45:12"},
        {"dddddddd", "123456"},
        {"ss.ddd", "45.123"},
        {"a.b y", "a.b y"},
        {"hh.mm", "21.30"},
        {"ss. ", "45 "},
    };
    for (const auto& c : cases) EXPECT_EQ(Sample.Format(c.pattern), c.text) << c.pattern;
}

TEST(VRT64Format, NegativeSpansAndOddValues) {
    // One microsecond before 1970 belongs to the previous day, so the split must round down, not
    // towards zero.
    EXPECT_EQ(VRT64(-1).Format("hh:mm"), "23:59");
    EXPECT_EQ(VRT64(-1).Format("YYYY-MM-DD"), "1969-12-31");
    EXPECT_EQ(VRT64(2021, 1, 5, 0, 0, 0, 0).Format("YYYY D/M"), "2021 5/1");
    EXPECT_EQ(VRT64(-5, 3, 1, 0, 0, 0, 0).Format("YYYY YY"), "-005 -5");
    // A fraction that would round up to a whole second shows the largest
    // fraction instead of a wrong second.
    EXPECT_EQ(VRT64(0, 0, 0, 0, 0, 45, 999600).Format("ss.ddd"), "45.999");
    EXPECT_EQ(VRT64(0, 0, 0, 0, 0, 45, 999400).Format("ss.ddd"), "45.999");
    EXPECT_EQ(VRT64(0, 0, 0, 0, 0, 45, 123600).Format("ss.ddd"), "45.124");
    // No month exists for the invalid value: names print as "???".
    EXPECT_EQ(VRT64(Inv).Format("MMM MMMM"), "??? ???");
}

TEST(VRT64Parse, OutputPatternsRoundTrip) {
    const char* patterns[] = {"YYYYMMDD hhmm:ss.dddddd", "YYYY-MM-DD hh:mm:ss", "YYYYMMDD_hhmm_ss",
                              "DD MMM YYYY @ hhmm",      "YYYY/MM/DD",          "YYYYMMDD",
                              "YYMMDD hh:mm:ss",         "YYYY-MM-DD hh:mm:sd"};
    // 1999 and 2069 probe the two-digit year, where 99 means 1999 and 69 means 2069. The 5
    // microseconds need their leading zeros kept.
    const VRT64 times[] = {Sample, VRT64(1999, 12, 31, 23, 59, 59, 5), VRT64(2069, 1, 2, 3, 4, 5, 900000),
                           VRT64(1970, 1, 1, 0, 0, 0, 0)};
    for (const char* p : patterns) {
        for (const VRT64& t : times) {
            std::string text = t.Format(p);
            // The formatter's precision decides what can come back.
            VRT64 expect(t);
            std::string ps(p);
            // The searches tell d, the fraction, from D, the day. A pattern that lacks several
            // letters is cut several times and the coarsest cut decides: YYYYMMDD ends at the
            // start of the day.
            if (ps.find('d') == std::string::npos) expect.TruncateToSpan(VRT64::Second);
            if (ps.find('s') == std::string::npos) expect.TruncateToSpan(VRT64::Minute);
            if (ps.find('h') == std::string::npos) expect.FloorToDay();
            if (ps == "YYYY-MM-DD hh:mm:sd") expect.TruncateToSpan(100000);
            EXPECT_EQ(Parse(p, text), expect.GetValue()) << p << " '" << text << "'";
        }
    }
    // Time-of-day patterns give spans.
    EXPECT_EQ(Parse("hhmm:ss.dd", Sample.Format("hhmm:ss.dd")), 77445120000);
    EXPECT_EQ(Parse("hh:mm", Sample.Format("hh:mm")), 77400000000);
}

// A text that does not fit its pattern gives 0. A pattern that fits but leaves the date
// incomplete, such as YY alone, gives Inv. The case 700101 also gives 0, but as a proper time:
// year 70 means 1970, whose first moment is 0.
TEST(VRT64Parse, WorkedExamples) {
    const struct {
        // A doubled letter needs two digits where a single one takes one or two, so h:mm reads
        // 7:05 as 25500 s and hh:mm refuses it. The pair sd reads seconds and, after a point, up
        // to six decimals; a seventh is dropped, whereas a run of seven d is refused.
        std::string pattern;
        // Text may go on after the pattern is used up. A - in the pattern does not accept a /,
        // while a + accepts either sign, and a minus turns the span negative: -05:30 is -19800 s.
        std::string text;
        // Month 13 and hour 25 are refused, yet a day past the end of its month carries over: 31
        // February 2020 is two days after the 29th, so 2 March.
        i64 value;
    } cases[] = {
        {"YYYY-MM-DD hh:mm:sd", "2020-07-15 21:30:45.5", At(2020, 7, 15, 21, 30, 45, 500000)},
        {"YYYY-MM-DD hh:mm:sd", "2020-07-15 21:30:45.123456", At(2020, 7, 15, 21, 30, 45, 123456)},
        {"YYYY-MM-DD hh:mm:sd", "2020-07-15 21:30:45.1234567", At(2020, 7, 15, 21, 30, 45, 123456)},
        {"YYYY-MM-DD hh:mm:sd", "2020-07-15 21:30:45Z+01", At(2020, 7, 15, 21, 30, 45)},
        {"YYYY-MM-DD hh:mm:sd", "2020-07-15 21:30:45.", 0},  // a last character must be a digit
        {"YYYY-MM-DD hh:mm:sd", "2020-07-15 21:30:45", 0},
        {"YYYY-MM-DD hh:mm:sd", "2020-07-15 21:30:45Z", 0},
        {"YYYY-MM-DD hh:mm:sd", "2020-07-15 21:30:4 7", At(2020, 7, 15, 21, 30, 4)},  // no point, no fraction
        {"+hh:mm", "-05:30", -19800000000},
        {"+hh:mm", "+05:30", 19800000000},
        {"+hhmm", "x0530", 0},
        {"YYYY-M-D", "2020-7-5", At(2020, 7, 5)},
        {"YYYY-M-D", "2020-07-15", At(2020, 7, 15)},
        {"DD MMM YYYY", "15 aug 2020", At(2020, 8, 15)},
        {"YYMMDD hh:mm:ss", "691231 23:59:59", At(2069, 12, 31, 23, 59, 59)},
        {"hh:mm", "7:05", 0},
        {"hh:mm", "7:05x", 0},
        {"h:mm", "7:05", 7 * VRT64::Hour + 5 * VRT64::Minute},
        {"hh", "25", 0},
        {"MMM", "Xyz", 0},
        {"YYMMDD", "700101", 0},
        {"YYMMDD", "690101", At(2069, 1, 1)},
        {"YY", "70", Inv},
        {"DD", "05", Inv},
        {"YYYYMMDDThhmmss?ddd", "20200715T213045.123", At(2020, 7, 15, 21, 30, 45, 123000)},
        {"YYYYMMDDThhmmss?ddd", "20200715T213045,123", At(2020, 7, 15, 21, 30, 45, 123000)},
        {"YYYYMMDD?", "20200715", 0},                     // text shorter than the pattern
        {"h:m:s??", "10:05:07x", At(0, 0, 0, 10, 5, 7)},  // '?' may take the end of the text
        {"h:m:s???", "10:05:07x", 0},                     // but nothing beyond it
        {"", "anything", 0},
        {"YYYY-MM-DD", "2020-07-15 trailing", At(2020, 7, 15)},
        {"YYYY-MM-DD", "2020/07/15", 0},
        {"YYYY-MM-DD", "2020-02-31", At(2020, 3, 2)},
        {"YYYY-MM-DD", "2020-13-01", 0},
        {"hh:mm:ss.ddddddd", "01:02:03.1234567", 0},  // more than six decimals
        {"ss.dd", "05.1x", 0},
        {"ss.dd", "05.12", 5120000},
        {std::string(64, 'x'), std::string(64, 'x'), 0},  // a run longer than 63
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.pattern, c.text), c.value) << "'" << c.pattern << "' on '" << c.text << "'";
}

TEST(VRT64Parse, MonthNames) {
    const char* names[] = {"JAN", "feb", "Mar", "apr", "MAY", "jun", "jul", "AUG", "sep", "Oct", "nov", "dEc"};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(Parse("D MMM YYYY", "1 " + std::string(names[m - 1]) + " 2021"), At(2021, m, 1)) << names[m - 1];
    EXPECT_EQ(Parse("D MMM YYYY", "1 Dez 2021"), At(2021, 12, 1));  // only telling letters count
    // March and May share their first two letters, so the third has to decide, and i fits neither.
    EXPECT_EQ(Parse("D MMM YYYY", "1 Mai 2021"), 0);
    EXPECT_EQ(Parse("D MMM YYYY", "1 Jxx 2021"), 0);
}

TEST(VRT64Parse, FreeText) {
    // The number of digits in a group decides what it adds: eight are a date, four are hours and
    // minutes, two are seconds, six are microseconds. So 45.12 is 45 s plus 12 s, 57000000, and
    // 2130:45 adds a mere 213045 microseconds.
    const struct {
        const char* text;
        // A second blank, a blank at the end or a leading point spoils the whole text and gives 0;
        // so does a group of three digits.
        i64 value;
    } cases[] = {
        {"20200715 2130 45.123456", At(2020, 7, 15, 21, 30, 45, 123456)},
        {"2020/07/15 21:30:45.123456", At(2020, 7, 15, 21, 30, 45, 123456)},
        {"2130 45 20200715", At(2020, 7, 15, 21, 30, 45)},
        {"45.12", 57000000},
        {"20200715 2130:45.123456", At(2020, 7, 15) + 213045 + 123456},
        {"20200715 24", At(2020, 7, 15) + 24000000},
        {"9999", 99 * VRT64::Hour + 99 * VRT64::Minute},
        {"", 0},
        {"2020/0715", 0},
        {"2020/07/15/", 0},
        {"20200715  2130", 0},
        {"20200715 ", 0},
        {".45", 0},
        {"1899/12/31", 0},
        {"20201301", 0},
        {"20200732", 0},
        {"20200715 123", 0},
        {"20200715T2130", 0},
        {"-20200715", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Free(c.text), c.value) << "'" << c.text << "'";
}

TEST(VRT64Parse, Digits) {
    int out = -1;
    EXPECT_TRUE(VRT64::ParseDigits(3, "0427", out));
    EXPECT_EQ(out, 42);
    EXPECT_FALSE(VRT64::ParseDigits(3, "4x2", out));
    EXPECT_FALSE(VRT64::ParseDigits(3, "42", out));  // stops at the terminator
    // The two failed reads above left the last good result in place.
    EXPECT_EQ(out, 42);
    EXPECT_FALSE(VRT64::ParseDigits(10, "9999999999", out));  // does not fit an int
    EXPECT_TRUE(VRT64::ParseDigitsInRange(2, "12", out, 1, 12));
    EXPECT_EQ(out, 12);
    EXPECT_FALSE(VRT64::ParseDigitsInRange(2, "13", out, 1, 12));
    EXPECT_EQ(out, 12);
}

// The kept date must not outlive its day: times that step across midnight
// and back, the ends of a day, and times whose fields Format writes oddly,
// each as Format writes it.
TEST(DateTimeText, ReadsAsFormatAcrossDays) {
    const i64 day = VRT64::Day;
    const i64 midnight = VRT64(2020, 7, 15, 0, 0, 0, 0).GetValue();
    std::vector<i64> times = {midnight,
                              midnight - 1,
                              midnight + day - 1,
                              midnight + day,
                              midnight + 5,
                              Sample.GetValue(),
                              1,
                              -1,
                              -day - 1,
                              VRT64(999, 1, 2, 3, 4, 5, 6).GetValue(),
                              VRT64(12345, 6, 7, 8, 9, 10, 11).GetValue(),
                              VRT64::EarliestDate - 1,
                              VRT64::EarliestDate,
                              Inv,
                              std::numeric_limits<i64>::max(),
                              std::numeric_limits<i64>::min() + 1};
    std::uint64_t x = 1;
    for (int k = 0; k < 3000; ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        times.push_back(midnight + static_cast<i64>((x >> 11) % (3ULL * 365 * 86'400'000'000ULL)) - 365 * day);
    }
    // One object serves the whole list, so a date kept from the previous time would show up as a
    // wrong day in the next text.
    DateTimeText text;
    for (const i64 v : times) {
        std::string out = "x";
        text.Append(out, VRT64(v));
        EXPECT_EQ(out, "x" + VRT64(v).Format("YYYY/MM/DD hh:mm:ss")) << v;
    }
}
