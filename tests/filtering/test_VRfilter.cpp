/*
 * Checks a filter's settings and their text form, a file of "key= value" lines ended by CR LF. The
 * path given to SetPath decides both where Read and Write go and what the filter is called, so the
 * tests set it before either call. The reading tests write raw bytes to a folder of their own,
 * call Read, then compare single fields with the defaults or with the text. Failures show as
 * negative results, with the settings back at their defaults after a failed Read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filtering/VRfilter.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Opens in binary mode so that the bytes reach the disk as given. The cases mix CR LF, bare LF and
// no line end at all, and a text-mode translation could blur those differences. An existing file
// of that name is overwritten, which lets a loop reuse one name.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Cuts at CR LF pairs only, so a bare LF stays inside its line. A final CR LF adds no empty entry:
// "a\r\nb\r\n" gives "a" and "b", and so does "a\r\nb". An empty text gives an empty list, while a
// blank line in the middle gives an empty string.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

}  // namespace

TEST(VRfilter, DefaultsAndDiffersIgnoreNameAndPath) {
    VRfilter a;
    EXPECT_EQ(a.name, "default");
    EXPECT_EQ(a.path, "");
    EXPECT_EQ(a.smooth, 9999);
    EXPECT_EQ(a.maxdur, 999000);
    EXPECT_EQ(a.minS1, -9999000);
    EXPECT_EQ(a.minNcalls, 1);
    EXPECT_EQ(a.Tforcalls, 15000000);
    EXPECT_EQ(a.bodyover, 1000);
    EXPECT_EQ(a.Line1Xvar, "Sc");
    EXPECT_EQ(a.Line2Yvar, "Fc");

    VRfilter b(a);
    // SetPath changes both name and path, and the version is changed as well. Differs still
    // answers 0, so none of the three counts as a difference between filters.
    b.SetPath("/data/filters/pip.vrf");
    b.version = 7;
    EXPECT_EQ(a.Differs(b), 0);
    EXPECT_EQ(a.IsEqual(b), 1);
    b.maxbuzzFmean = 1;  // stored-only fields count too
    EXPECT_EQ(a.Differs(b), 1);
    // Copies everything back first, so that the one field changed next is the sole cause of the
    // difference.
    b = a;
    b.Line2Xvar = "sc";  // names compare exactly
    EXPECT_EQ(a.Differs(b), 1);
}

TEST(VRfilter, SetPathNamesAndNone) {
    VRfilter f;
    f.SetPath("/home/bat/filters/Pipistrelle.vrf");
    EXPECT_EQ(f.name, "Pipistrelle.vrf");
    EXPECT_EQ(f.path, "/home/bat/filters/Pipistrelle.vrf");
    // A path that starts with a drive letter is split at its backslashes, whereas the next path
    // starts with a slash and is split at slashes alone.
    f.SetPath("C:\\Filters\\Noctule.vrf");
    EXPECT_EQ(f.name, "Noctule.vrf");
    // A backslash in a Linux file name is part of the name.
    f.SetPath("/home/bat/filters/Pip\\2.vrf");
    EXPECT_EQ(f.name, "Pip\\2.vrf");
    // Without a folder part the path is not accepted: the name becomes "none" and the path empty.
    // Read and Write then return -1, which sets "no path" apart from the -2 of a file that cannot
    // be opened.
    f.SetPath("nofolder.vrf");
    EXPECT_EQ(f.name, "none");
    EXPECT_EQ(f.path, "");
    EXPECT_EQ(f.Read(), -1);
    EXPECT_EQ(f.Write(), -1);
    f.SetName("Builtin 3, Smooth = 128");
    EXPECT_EQ(f.path, "");
}

TEST(VRfilter, WriteGivesTheExactLinesAndReadsBack) {
    const std::string dir = qwtest::FreshFolder("filtering_vrf_roundtrip");
    VRfilter f;
    f.SetPath(dir + "round.vrf");
    // The values set here differ from the defaults and lie in different parts of the file, so a
    // key written in the wrong place or from the wrong field shows up in the line checks below.
    f.useFc = 1;
    f.minFc = 40000000;
    f.maxFc = 55000000;
    f.maxnegchg = -3000000;
    f.Line1Xvar = "Dur";
    f.Line2Yvar = "Fmean";
    f.minbuzzN = 12;
    f.IsHorseshoeBat = 1;
    ASSERT_EQ(f.Write(), 0);
    EXPECT_EQ(f.version, 3);

    const std::string bytes = qwtest::ReadFile(dir + "round.vrf");
    // The size is unsigned, so size() - 2 would wrap round to a huge number for a shorter file.
    // The test stops here instead.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // No bare LF anywhere.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            EXPECT_EQ(bytes[i - 1], '\r') << "at " << i;
        }
    }
    const std::vector<std::string> lines = SplitCrLf(bytes);
    // Stops the test on a wrong count, since the checks below index up to lines[107]. The count is
    // exact because the closing CR LF adds no line of its own.
    ASSERT_EQ(lines.size(), 108u);
    EXPECT_EQ(lines[0], "version= 3");
    EXPECT_EQ(lines[1], "name= round.vrf");
    EXPECT_EQ(lines[2], "path= " + dir + "round.vrf");
    EXPECT_EQ(lines[3], "IsHorseshoeBat= 1");
    EXPECT_EQ(lines[6], "smooth= 9999");
    EXPECT_EQ(lines[17], "maxnegchg= -3000000");
    EXPECT_EQ(lines[21], "minNtrans= 0");
    EXPECT_EQ(lines[22], "mindur= 0");
    EXPECT_EQ(lines[31], "minFc= 40000000");
    EXPECT_EQ(lines[47], "minS1= -9999000");
    EXPECT_EQ(lines[52], "maxPmc= 9999000");
    EXPECT_EQ(lines[53], "Line1Xvar= Dur");
    EXPECT_EQ(lines[56], "Line2Yvar= Fmean");
    EXPECT_EQ(lines[57], "Line1Min= 0");
    EXPECT_EQ(lines[69], "minNcalls= 1");
    EXPECT_EQ(lines[70], "Tforcalls= 15000000");
    EXPECT_EQ(lines[80], "minbuzzN= 12");
    EXPECT_EQ(lines[86], "maxbuzzFmean= 300000000");
    EXPECT_EQ(lines[87], "useMNC= 0");
    EXPECT_EQ(lines[92], "useFc= 1");
    EXPECT_EQ(lines[107], "useMinTBC= 0");

    // A fresh filter holds the defaults, so equality with f can only come from what was read. Its
    // name comes from SetPath, not from the name line in the file.
    VRfilter back;
    back.SetPath(dir + "round.vrf");
    ASSERT_EQ(back.Read(), 0);
    EXPECT_EQ(back.Differs(f), 0);
    EXPECT_EQ(back.version, 3);
    EXPECT_EQ(back.name, "round.vrf");
}

TEST(VRfilter, LenientReader) {
    const std::string dir = qwtest::FreshFolder("filtering_vrf_lenient");
    // Expected fields after Read. A field that the text does not set must show its default, hence
    // the recurring 999000, 9999 and "Sc".
    struct Case {
        const char* what;
        std::string text;
        int expect;
        std::int32_t mindur, maxdur, useDur, smooth;
        const char* line1x;
    };
    // The key is everything before "=", so "mindur = 500" names the key "mindur " and mindur stays
    // 0. Blanks after "=" are skipped for numbers, and digits count up to the first other
    // character: "1x" gives 1. "x12" gives 0 rather than the default 9999, because the key was
    // found. A text value keeps its trailing blank, as in "Fmax ".
    const Case cases[] = {
        {"version only", "version= 3\r\n", 0, 0, 999000, 0, 9999, "Sc"},
        {"blank before = is another key", "mindur = 500\r\nmaxdur= 7000\r\n", 0, 0, 7000, 0, 9999, "Sc"},
        {"no or many blanks after =", "mindur=500\r\nmaxdur=    7000\r\n", 0, 500, 7000, 0, 9999, "Sc"},
        {"1x reads 1, letter first reads 0", "useDur= 1x\r\nsmooth= x12\r\n", 0, 0, 999000, 1, 0, "Sc"},
        {"LF ends, any order, last wins", "smooth= 3\nmindur= 2\nsmooth= 40\n", 0, 2, 999000, 0, 40, "Sc"},
        {"keys are case-sensitive", "MinDur= 300\r\nSmooth= 2\r\n", 0, 0, 999000, 0, 9999, "Sc"},
        {"name and path lines ignored, text up to line end",
         "name= other.vrf\r\npath= /x/other.vrf\r\nLine1Xvar= Fmax \r\n", 0, 0, 999000, 0, 9999, "Fmax "},
        {"no newline at the end", "mindur= 250", 0, 250, 999000, 0, 9999, "Sc"},
        {"lines without = ignored", "hello\r\n\r\nmindur= 9\r\n", 0, 9, 999000, 0, 9999, "Sc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir + "f.vrf", c.text);
        VRfilter f;
        // Any value but the default will do: a case that expects 9999 fails if Read leaves old
        // settings in place.
        f.smooth = 1;  // Read starts from the defaults
        f.SetPath(dir + "f.vrf");
        EXPECT_EQ(f.Read(), c.expect);
        EXPECT_EQ(f.mindur, c.mindur);
        EXPECT_EQ(f.maxdur, c.maxdur);
        EXPECT_EQ(f.useDur, c.useDur);
        EXPECT_EQ(f.smooth, c.smooth);
        EXPECT_EQ(f.Line1Xvar, c.line1x);
        // Holds also for the case whose text names other.vrf, as the path set by the caller wins
        // over the file's own lines.
        EXPECT_EQ(f.name, "f.vrf");
        EXPECT_EQ(f.path, dir + "f.vrf");
    }
}

TEST(VRfilter, ReadAndWriteFailures) {
    const std::string dir = qwtest::FreshFolder("filtering_vrf_fail");
    VRfilter f;
    f.SetPath(dir + "missing.vrf");
    // Set to show that even a Read that finds no file resets the settings first.
    f.smooth = 5;
    EXPECT_EQ(f.Read(), -2);
    EXPECT_EQ(f.smooth, 9999);  // the defaults stay
    // Write does not create the missing folder; it returns -2.
    f.SetPath(dir + "no_such_folder/x.vrf");
    EXPECT_EQ(f.Write(), -2);
    // A folder where the file should be cannot be opened as a file.
    fs::create_directories(dir + "isafolder.vrf");
    f.SetPath(dir + "isafolder.vrf");
    EXPECT_EQ(f.Read(), -2);
    EXPECT_NE(f.GetErrorText().find("is not a regular file"), std::string::npos);
}

// A horseshoe filter with minFc 0 (a division by zero in its band) or minFc
// above maxFc (a negative band) is refused with a message. Any other filter
// is read as it stands: its Fc limits matter only to the Fc test, which
// with minFc above maxFc simply passes no call.
TEST(VRfilter, RefusesImpossibleFcLimits) {
    const std::string dir = qwtest::FreshFolder("filtering_vrf_refuse");
    struct Case {
        const char* text;
        int ok;
    };
    // The cases sit at the edges of the rule: for a horseshoe filter 0 and -5 are refused but 1 is
    // taken, and minFc equal to maxFc is taken. The same limits pass without IsHorseshoeBat,
    // whether useFc is on or off.
    const Case cases[] = {
        {"IsHorseshoeBat= 1\r\nminFc= 0\r\n", 0},
        {"IsHorseshoeBat= 1\r\nminFc= -5\r\n", 0},
        {"IsHorseshoeBat= 1\r\nminFc= 90000000\r\nmaxFc= 80000000\r\n", 0},
        {"IsHorseshoeBat= 1\r\nminFc= 80000000\r\nmaxFc= 80000000\r\n", 1},
        {"IsHorseshoeBat= 1\r\nminFc= 1\r\n", 1},
        {"minFc= 0\r\n", 1},
        {"useFc= 1\r\nminFc= -5\r\n", 1},
        {"useFc= 1\r\nminFc= 90000000\r\nmaxFc= 80000000\r\n", 1},
        {"useFc= 0\r\nminFc= 90000000\r\nmaxFc= 0\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The leading smooth line shows afterwards whether the file's values were kept (40) or
        // thrown away (9999).
        WriteAll(dir + "hs.vrf", std::string("smooth= 40\r\n") + c.text);
        VRfilter f;
        f.SetPath(dir + "hs.vrf");
        const int r = f.Read();
        if (c.ok) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(f.GetErrorText().empty());
            EXPECT_EQ(f.smooth, 40);
        } else {
            // A refusal has a result of its own, and the message names both the file and the
            // limit. The values read before the refusal must not remain, otherwise a half-loaded
            // filter could be used.
            EXPECT_EQ(r, VRfilter::kReadRefused);
            EXPECT_NE(f.GetErrorText().find("hs.vrf"), std::string::npos);
            EXPECT_NE(f.GetErrorText().find("minimum Fc"), std::string::npos);
            // What remains is the usable default filter.
            EXPECT_EQ(f.smooth, 9999);
            EXPECT_EQ(f.minFc, 4000000);
            EXPECT_EQ(f.CheckLimits(), 1);
        }
    }
}

TEST(VRfilter, LineVariables) {
    // Valid indexes run from 0 to 11. Outside them GetLineVariable returns 0, so callers must test
    // the result before they use info.
    EXPECT_EQ(VRfilter::GetLineVariableCount(), 12);
    LineVariableInfo info;
    EXPECT_EQ(VRfilter::GetLineVariable(12, info), 0);
    EXPECT_EQ(VRfilter::GetLineVariable(-1, info), 0);
    ASSERT_EQ(VRfilter::GetLineVariable(5, info), 1);
    EXPECT_EQ(info.name, "Fk");
    EXPECT_EQ(info.unit, "kHz");
    // Stored values are the shown unit times the scale: 80 kHz is stored as 80000000.
    EXPECT_EQ(info.scale, 1000000);
    ASSERT_EQ(VRfilter::GetLineVariable(11, info), 1);
    EXPECT_EQ(info.name, "S1");
    EXPECT_EQ(info.lowest, -2000000000);
    ASSERT_EQ(VRfilter::GetLineVariable(2, info), 1);
    EXPECT_EQ(info.name, "Dur");
    EXPECT_EQ(info.lowest, 10);
    EXPECT_EQ(info.highest, 1000000);
}
