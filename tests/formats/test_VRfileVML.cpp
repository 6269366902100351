/*
 * Checks that VRfileVML writes its measurement lines byte for byte and reads them back. Measures
 * are integers in the result and decimal numbers in the file, so a round trip loses the digits
 * behind the last printed one. On writing, a folder header comes first, then a file name, then the
 * records of that file. On reading, ReadRecord passes over heads and unusable lines by itself
 * until it has a record or the end. The last test compares FormatRecord with lines made by
 * snprintf over many values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "formats/VRfileVML.h"

using testfiles::FreshDir;
using testfiles::Slurp;
using testfiles::Spit;

namespace {

// Makes a record that differs from others only in the three arguments. Values are 1000 or
// 1,000,000 times the printed number: Dur 4321 is written as 4.32, Fmax 81234567 as 81.23.
// FileName is set to show that the writer takes the name from SetFileName instead.
VRfilterResult Call(int st, int dur, int tbc) {
    VRfilterResult r;
    r.st = st;
    r.Dur = dur;
    r.TBC = tbc;
    r.Fmax = 81234567;
    r.Fmin = 40004999;
    r.Fmean = 55555555;
    r.Tknee = 1234;
    r.Fknee = 60000001;
    r.Qk = 2345;
    r.Tc = 3456;
    r.Fc = 42100000;
    r.Dc = 2222;
    r.S1 = -1234;
    r.Sc = 567890;
    r.Qual = 12;
    r.Pmc = 92949;
    r.FileName = "ignored by the writer";
    return r;
}

// Allows half a step of the last printed digit. Two decimals of a value over 1000 make steps of
// 10, so 5 is allowed; over 1,000,000 the step is 10,000, so 5000; Pmc with one decimal has steps
// of 100, so 50. st is printed as an integer and must be equal.
void ExpectWithin(const VRfilterResult& got, const VRfilterResult& want) {
    // Two decimals of the printed unit, one for Pmc.
    EXPECT_EQ(got.st, want.st);
    EXPECT_NEAR(got.Dur, want.Dur, 5);
    EXPECT_NEAR(got.TBC, want.TBC, 5);
    EXPECT_NEAR(got.Fmax, want.Fmax, 5000);
    EXPECT_NEAR(got.Fmin, want.Fmin, 5000);
    EXPECT_NEAR(got.Fmean, want.Fmean, 5000);
    EXPECT_NEAR(got.Tknee, want.Tknee, 5);
    EXPECT_NEAR(got.Fknee, want.Fknee, 5000);
    EXPECT_NEAR(got.Qk, want.Qk, 5);
    EXPECT_NEAR(got.Tc, want.Tc, 5);
    EXPECT_NEAR(got.Fc, want.Fc, 5000);
    EXPECT_NEAR(got.Dc, want.Dc, 5);
    EXPECT_NEAR(got.S1, want.S1, 5);
    EXPECT_NEAR(got.Sc, want.Sc, 5);
    EXPECT_NEAR(got.Qual, want.Qual, 5);
    EXPECT_NEAR(got.Pmc, want.Pmc, 50);
}

}  // namespace

TEST(VRfileVML, WriteExactLinesAndReadBack) {
    std::string dir = FreshDir("vml_rt");
    std::string p = dir + "scan_VML.txt";
    VRfilterResult a = Call(17, 4321, 98765), b = Call(-3, 12, 0);
    {
        VRfileVML w;
        // Before a file is open the writer's calls return 0 and leave no trace in the file
        // compared below.
        EXPECT_EQ(w.SetFileName("x"), 0);
        EXPECT_EQ(w.WriteHeader("/d/"), 0);
        EXPECT_EQ(w.WriteRecord(a), 0);
        ASSERT_EQ(w.OpenForWrite(p), 1);
        ASSERT_EQ(w.WriteHeader("/data/site1/"), 1);
        ASSERT_EQ(w.SetFileName("a.zc"), 1);
        ASSERT_EQ(w.WriteRecord(a), 1);
        // A second header in the same file starts a new section with a blank line, its root line
        // and the column line again.
        ASSERT_EQ(w.WriteHeader("/data/site2/"), 1);
        ASSERT_EQ(w.SetFileName("20200715_213045_long.zc"), 1);
        ASSERT_EQ(w.WriteRecord(b), 1);
        ASSERT_TRUE(w.Close());
    }
    const std::string cols =
        "    Filename\t    st\t    Dur\t      TBC\t     Fmax\t   Fmin\t  Fmean\t    Tk\t     Fk\t"
        "     Qk\t    Tc\t     Fc\t     Dc\t      S1\t      Sc\t  Qual\t    Pmc\r\n";
    EXPECT_EQ(Slurp(p), "Vireta Measurements File\r\n\r\n!/data/site1/\r\n" + cols +
                            "        a.zc\t    17\t   4.32\t    98.77\t  81.23\t  40.00\t  55.56\t  1.23\t"
                            "  60.00\t   2.35\t  3.46\t  42.10\t   2.22\t   -1.23\t  567.89\t  0.01\t   92.9\t\r\n"
                            "\r\n!/data/site2/\r\n" +
                            cols +
                            "20200715_213045_long.zc\t    -3\t   0.01\t     0.00\t  81.23\t  40.00\t  55.56\t"
                            "  1.23\t  60.00\t   2.35\t  3.46\t  42.10\t   2.22\t   -1.23\t  567.89\t  0.01\t"
                            "   92.9\t\r\n");

    VRfileVML r;
    ASSERT_EQ(r.OpenForRead(p), 1);
    // The root line is not read on opening but by the first ReadRecord, on its way to the first
    // data line.
    EXPECT_FALSE(r.HasRootLine());
    VRfilterResult got;
    ASSERT_EQ(r.ReadRecord(got), 1);
    EXPECT_TRUE(r.HasRootLine());
    EXPECT_EQ(got.FileName, "        a.zc");  // untrimmed: the padding stays
    ExpectWithin(got, a);
    // The blank line, root line and column line of the second section are passed over in this one
    // call.
    ASSERT_EQ(r.ReadRecord(got), 1);
    EXPECT_EQ(got.FileName, "20200715_213045_long.zc");
    ExpectWithin(got, b);
    // Reading on at the end stays at 0.
    EXPECT_EQ(r.ReadRecord(got), 0);
    EXPECT_EQ(r.ReadRecord(got), 0);
}

// Names of every length up to past the room kept for them in the line:
// padded to 12, then whole, and the rest of the line the same.
TEST(VRfileVML, FormatRecordKeepsNamesOfEveryLength) {
    const VRfilterResult a = Call(17, 4321, 98765);
    std::string base;
    VRfileVML::FormatRecord(base, "x", a);
    // The line from the first tab on, which must not depend on the name.
    const std::string rest = base.substr(base.find('\t'));
    for (std::size_t n = 0; n <= 80; ++n) {
        std::string name;
        for (std::size_t k = 0; k < n; ++k) name += static_cast<char>('a' + k % 26);
        // Text already in the string must stay, as FormatRecord appends.
        std::string line = "kept";
        VRfileVML::FormatRecord(line, name, a);
        EXPECT_EQ(line, "kept" + std::string(n < 12 ? 12 - n : 0, ' ') + name + rest) << n;
    }
}

TEST(VRfileVML, ReaderMapsColumnsByName) {
    std::string dir = FreshDir("vml_cols");
    std::string p = dir + "m_VML.txt";
    Spit(p,
         "  Vireta Measurements File  \r\n"
         "a.zc\t5\t1.00\r\n"                 // before any column line: not a record
         "Filename\tSc\tExtra\tst\tDur\r\n"  // other order, an unknown column, most missing
         "b.zc\t-1.23\tzz\t7\t2.5\r\n"
         "c.zc\t1.23\tzz\tx\t2.5\r\n"  // st not integer text: skipped
         "Filename\tst\t12\tDur\r\n"   // numeric field: not a column line
         "d.zc\t1.23\t\t8\t0.004\r\n");
    VRfileVML r;
    ASSERT_EQ(r.OpenForRead(p), 1);
    VRfilterResult got;
    ASSERT_EQ(r.ReadRecord(got), 1);
    EXPECT_EQ(got.FileName, "b.zc");
    EXPECT_EQ(got.st, 7);
    EXPECT_EQ(got.Sc, -1229);  // -1230 + 0.5, truncated toward zero
    EXPECT_EQ(got.Dur, 2500);
    EXPECT_EQ(got.Fmax, 0);  // no such column
    // One call skips both the line with the bad st and the refused column line.
    ASSERT_EQ(r.ReadRecord(got), 1);
    // The refused column line leaves the earlier columns in force: 1.23 is still Sc, the empty
    // field is Extra, and st is 8.
    EXPECT_EQ(got.FileName, "d.zc");
    EXPECT_EQ(got.st, 8);
    // 1230 + 0.5 is cut to 1230; the same step is what makes the negative value above come out one
    // off.
    EXPECT_EQ(got.Sc, 1230);
    EXPECT_EQ(got.Dur, 4);
    EXPECT_EQ(r.ReadRecord(got), 0);
}

TEST(VRfileVML, OpenForReadNeedsTheKindLine) {
    std::string dir = FreshDir("vml_kind");
    Spit(dir + "bad.txt", "Vireta List File\r\n");
    Spit(dir + "empty.txt", "");
    VRfileVML r;
    EXPECT_EQ(r.OpenForRead(dir + "bad.txt"), 0);
    // A file of the wrong kind is not left open, and the same object can try the next one.
    EXPECT_FALSE(r.IsOpenForReading());
    EXPECT_EQ(r.OpenForRead(dir + "empty.txt"), 0);
    EXPECT_EQ(r.OpenForRead(dir + "missing.txt"), 0);
}

namespace {

// The data line as printf writes it: "%6d" for st, "%<width>.<decimals>f"
// of the measure over its divisor for the others.
struct Column {
    // A pointer to member, so one loop can set or print every measure.
    std::int32_t VRfilterResult::*field;
    double divisor;
    int width, decimals;
};
// The order is that of the columns in the file; a changed column must be changed here as well.
constexpr Column kColumns[15] = {
    {&VRfilterResult::Dur, 1e3, 7, 2},   {&VRfilterResult::TBC, 1e3, 9, 2},   {&VRfilterResult::Fmax, 1e6, 7, 2},
    {&VRfilterResult::Fmin, 1e6, 7, 2},  {&VRfilterResult::Fmean, 1e6, 7, 2}, {&VRfilterResult::Tknee, 1e3, 6, 2},
    {&VRfilterResult::Fknee, 1e6, 7, 2}, {&VRfilterResult::Qk, 1e3, 7, 2},    {&VRfilterResult::Tc, 1e3, 6, 2},
    {&VRfilterResult::Fc, 1e6, 7, 2},    {&VRfilterResult::Dc, 1e3, 7, 2},    {&VRfilterResult::S1, 1e3, 8, 2},
    {&VRfilterResult::Sc, 1e3, 8, 2},    {&VRfilterResult::Qual, 1e3, 6, 2},  {&VRfilterResult::Pmc, 1e3, 7, 1},
};

// Builds the expected line apart from FormatRecord, so the two can be compared. Pmc 92949 over
// 1000 with width 7 and one decimal gives "   92.9".
std::string PrintfLine(const std::string& name, const VRfilterResult& r) {
    // Room for the longest name used below, 300 characters, with its tab and number; snprintf
    // would cut a longer one.
    char field[512];
    std::snprintf(field, sizeof field, "%12s\t%6d", name.c_str(), r.st);
    std::string line = field;
    for (const Column& c : kColumns) {
        std::snprintf(field, sizeof field, "\t%*.*f", c.width, c.decimals, r.*c.field / c.divisor);
        line += field;
    }
    return line + "\t\r\n";
}

}  // namespace

TEST(VRfileVML, DataLinesAreThoseOfPrintf) {
    // Every field at each value: small numbers of both signs (values that
    // print as -0.00), every exact half (0.125 rounds to even) and the
    // doubles just off a half, the ends of the 32-bit range and a spread of
    // values between.
    std::vector<std::int32_t> values;
    for (std::int32_t v = -3000; v <= 3000; ++v) values.push_back(v);
    // 99995000 over 1,000,000 is 99.995, where rounding can carry into a new digit.
    for (std::int64_t v : {std::int64_t{INT32_MIN}, std::int64_t{INT32_MIN} + 1, std::int64_t{INT32_MAX},
                           std::int64_t{INT32_MAX} - 1, std::int64_t{2147480005}, std::int64_t{-2147475000},
                           std::int64_t{99995000}, std::int64_t{99999999}, std::int64_t{-99995000}})
        values.push_back(static_cast<std::int32_t>(v));
    // A fixed seed gives the same values on each run, so a failure can be repeated. The product
    // wraps round, which is defined for unsigned numbers.
    std::uint64_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto v = static_cast<std::int32_t>(seed >> 32);
        // The steps are one unit of the last printed digit: 10 for two decimals over 1000, 100 for
        // the one decimal of Pmc, 10,000 for two decimals over 1,000,000.
        for (std::int64_t step : {10, 100, 10000})
            for (std::int64_t off : {step / 2 - 1, step / 2, step / 2 + 1}) {
                // The division cuts toward zero, so the offset is added away from zero: -1234567
                // with step 10,000 gives -1230000, then -1235000, which is exactly half a step. 64
                // bits keep the sum from overflowing near the ends of the range.
                const std::int64_t base = v / step * step;
                values.push_back(static_cast<std::int32_t>(base + (v < 0 ? -off : off)));
            }
        // Shifts of 0 to 30 places give numbers from ten digits down to one.
        values.push_back(static_cast<std::int32_t>(v >> (i % 31)));
    }
    int differing = 0;
    for (std::int32_t v : values) {
        VRfilterResult r;
        r.st = v;
        // The same value in all fields takes each one through every divisor and width.
        for (const Column& c : kColumns) r.*c.field = v;
        std::string line;
        VRfileVML::FormatRecord(line, "name", r);
        const std::string want = PrintfLine("name", r);
        // Only the first 10 differing lines are printed, but all are counted for the check after
        // the loop; 36,010 values could otherwise flood the output.
        if (line != want && ++differing <= 10) ADD_FAILURE() << v << "\n" << line << want;
    }
    EXPECT_EQ(differing, 0);
    // Names of every length round the 12 columns and past 64 characters,
    // each line appended behind the last.
    std::string lines, want;
    for (const std::size_t length : {0, 1, 11, 12, 13, 64, 65, 300}) {
        VRfilterResult r;
        r.st = -static_cast<std::int32_t>(length);
        // The largest value, 1234567 * 301 = 371,604,667, still fits in 32 bits.
        for (const Column& c : kColumns) r.*c.field = 1234567 * static_cast<std::int32_t>(length + 1);
        const std::string name(length, static_cast<char>('a' + length % 26));
        VRfileVML::FormatRecord(lines, name, r);
        want += PrintfLine(name, r);
    }
    EXPECT_EQ(lines, want);
}
