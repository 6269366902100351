#include "core/TextRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Through(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Through(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = TextRules::VPrintf(format, args);
    va_end(args);
    return text;
}

}  // namespace

// A caller's own "..." formats to any length: a 2000-byte path is not cut.
TEST(TextRules, VPrintfKeepsALongPathWhole) {
    const std::string path = "/" + std::string(1999, 'p');
    EXPECT_EQ(Through("Cannot open file %s\n", path.c_str()), "Cannot open file " + path + "\n");
    EXPECT_EQ(Through("%d-%s", 7, ""), "7-");
    EXPECT_EQ(Through("%s", ""), "");
    // Around the length a text is first formatted into.
    for (const std::size_t length : {254u, 255u, 256u, 257u}) {
        const std::string text(length, 't');
        EXPECT_EQ(Through("%s", text.c_str()), text);
        EXPECT_EQ(TextRules::Printf("%s%d", text.c_str(), 5), text + "5");
    }
}

// CR LF and LF end a line; a lone CR, even at the very end, is text; the
// last line needs no end.
TEST(TextRules, ReadLineEndsLinesAtLfWithTheCrBeforeIt) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case kCases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\r\n", {"a\rb"}},
        {"a\nb\r", {"a", "b\r"}},
        {"a\r\r\nb\n\n", {"a\r", "b", ""}},
        {"\r\n", {""}},
        {"", {}},
        {"x\ty \x80\r\n", {"x\ty \x80"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::string bytes = c.bytes;
        std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> lines;
        std::string line;
        int r;
        while ((r = TextRules::ReadLine(f, line)) == 1) lines.push_back(line);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(lines, c.lines);
        std::fclose(f);
    }
}

// A line longer than the caller keeps is cut, and the next line starts
// where it should.
TEST(TextRules, ReadLineKeepsAtMostWhatIsAsked) {
    std::string bytes = "abcdef\r\ng";
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(f, nullptr);
    std::string line;
    EXPECT_EQ(TextRules::ReadLine(f, line, 3), 1);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(TextRules::ReadLine(f, line, 3), 1);
    EXPECT_EQ(line, "g");
    EXPECT_EQ(TextRules::ReadLine(f, line, 3), 0);
    std::fclose(f);
}

// Every LF of a text file is stored as CR LF, a CR before it included, and
// nothing else is touched.
TEST(TextRules, WithCrLfStoresEveryLineFeedAsCrLf) {
    const std::pair<std::string, std::string> kCases[] = {
        {"", ""},
        {"a", "a"},
        {"\n", "\r\n"},
        {"a\nb\n\n", "a\r\nb\r\n\r\n"},
        {"a\r\nb\rc", "a\r\r\nb\rc"},
        {std::string("x\0\n\x80", 4), std::string("x\0\r\n\x80", 5)},
    };
    for (const auto& [text, stored] : kCases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(TextRules::WithCrLf(text), stored);
        std::string out = "head\n";
        TextRules::AppendWithCrLf(out, text);
        EXPECT_EQ(out, "head\n" + stored);
    }
}

// The hand-made "%.*f" gives printf's bytes: the readings' values (a whole
// number of hundredths or thousandths, negative too), the ties that round
// to even, a negative zero, widths of every number of digits, the extremes
// of the double, and random bit patterns at every precision.
TEST(TextRules, AppendFixedWritesWhatPrintfWrites) {
    const auto printed = [](double value, int decimals) {
        char text[400];
        const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return std::string(text, static_cast<std::size_t>(n));
    };
    const auto check = [&printed](double value, int decimals) {
        std::string out = "x";
        TextRules::AppendFixed(out, value, decimals);
        if (out != "x" + printed(value, decimals)) ADD_FAILURE() << value << " at " << decimals << ": " << out;
    };
    for (int k = -300'000; k <= 300'000; ++k) {
        check(k / 100.0, 1);
        check(k / 100.0 - 256, 1);
        check(k / 1000.0, 2);
    }
    for (const double v : {0.0,         -0.0,
                           0.05,        -0.05,
                           0.15,        0.25,
                           -0.25,       0.5,
                           1.5,         2.5,
                           -2.5,        9.95,
                           99.95,       999.5,
                           1e15 + 0.5,  1e22,
                           1e300,       -1.7976931348623157e308,
                           4.9e-324,    -2.2250738585072014e-308,
                           HUGE_VAL,    -HUGE_VAL,
                           std::nan("")})
        for (int decimals = 0; decimals <= 17; ++decimals) check(v, decimals);
    std::uint64_t bits = 0x9E3779B97F4A7C15ULL;
    for (int k = 0; k < 20'000; ++k) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        check(v, k % 18);
    }
}
