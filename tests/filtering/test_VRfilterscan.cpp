/*
 * Checks how one tab-separated scan line becomes a filter step and how a list of such steps is
 * saved to and loaded from a scan file. The line parser is tested alone with a table of inputs;
 * the list is then written, compared byte for byte and read back into a second object. The last
 * test feeds hand-made files to the reader and checks both its return code and how many steps
 * remain. Tests that touch the disk work in a folder of their own, and a path has to be set before
 * reading or writing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "filtering/VRfilterscan.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps each CR and LF exactly as given, which the line-end cases rely on. The stream
// closes on return, so the bytes are in the file before a scan reads it.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

const std::string kHead = "Rodorir Scanfile version 2.0\r\nby file\r\n";

}  // namespace

TEST(VRfilteraction, ParseLineCases) {
    struct Case {
        const char* line;
        int valid;
        std::int32_t action, mode;
        const char* filter;
        const char* label;
    };
    // A rejected line can still leave fields behind: with an empty filter name the label "A" is
    // stored, while with only two TABs both texts stay empty. An empty label alone does not make a
    // step invalid.
    const Case cases[] = {
        {"Exclude\tnoise.vrf\t\tName", 1, 2, 258, "noise.vrf", ""},
        {"Keep\tsub/pip.vrf\tPip \tNone\r\n", 1, 4, 257, "sub/pip.vrf", "Pip "},
        {"Subset\ta.vrf\tA\tName\textra", 1, 3, 257, "a.vrf", "A"},  // "Name\textra" is no mode word
        {"Frobnicate\ta.vrf\tA\tName", 1, 1, 258, "a.vrf", "A"},     // unknown action: Reload
        {"Reload\t\tA\tNone", 0, 1, 257, "", "A"},                   // no filter file
        {"Reload\ta.vrf\tA", 0, 1, 257, "", ""},                     // two TABs only
        {"", 0, 1, 257, "", ""},
        {"reload\ta.vrf\tA\tnone", 1, 1, 257, "a.vrf", "A"},  // words are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        VRfilteraction a;
        a.ParseLine(c.line);
        EXPECT_EQ(a.IsValid(), c.valid);
        EXPECT_EQ(a.Action, c.action);
        EXPECT_EQ(a.LabelMode, c.mode);
        EXPECT_EQ(a.FilterFile, c.filter);
        EXPECT_EQ(a.OutputLabel, c.label);
    }
    VRfilteraction a;
    std::string text = "keep";
    // The two getters treat unknown values differently: mode 7 leaves the caller's text as it was,
    // while action 9 overwrites it with "None".
    a.LabelMode = 7;
    a.GetLabelModeText(text);
    EXPECT_EQ(text, "keep");
    a.Action = 9;
    a.GetActionText(text);
    EXPECT_EQ(text, "None");
}

TEST(VRfilterscan, WriteReadRoundTrip) {
    const std::string dir = qwtest::FreshFolder("filtering_vrs_round");
    VRfilterscan scan;
    scan.SetPath(dir + "night.vrs");
    EXPECT_EQ(scan.name, "night.vrs");
    const char* actions[] = {"Reload", "Subset", "Exclude", "Keep"};
    for (int i = 0; i < 4; ++i) {
        VRfilteraction a;
        a.Reset();
        a.SetActionFromText(actions[i]);
        a.FilterFile = "f" + std::to_string(i) + ".vrf";
        // Odd steps get a label and mode 258, even ones neither: step 1 is written with "Ppip" and
        // "Name", step 0 with an empty field and "None".
        a.OutputLabel = i % 2 ? "Ppip" : "";
        a.LabelMode = i % 2 ? 258 : 257;
        scan.Add(a);
    }
    ASSERT_EQ(scan.Write(), 0);
    EXPECT_EQ(qwtest::ReadFile(dir + "night.vrs"), kHead +
                                                       "Reload\tf0.vrf\t\tNone\r\nSubset\tf1.vrf\tPpip\tName\r\n"
                                                       "Exclude\tf2.vrf\t\tNone\r\nKeep\tf3.vrf\tPpip\tName\r\n");

    VRfilterscan back;
    back.SetPath(dir + "night.vrs");
    ASSERT_EQ(back.Read(), 0);
    // Stops the test on a wrong count, so that GetAt below is not called past the end.
    ASSERT_EQ(back.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(back.GetAt(i).Action, scan.GetAt(i).Action);
        EXPECT_EQ(back.GetAt(i).FilterFile, scan.GetAt(i).FilterFile);
        EXPECT_EQ(back.GetAt(i).OutputLabel, scan.GetAt(i).OutputLabel);
        EXPECT_EQ(back.GetAt(i).LabelMode, scan.GetAt(i).LabelMode);
    }
}

TEST(VRfilterscan, ReadCodesKeepPartialSteps) {
    const std::string dir = qwtest::FreshFolder("filtering_vrs_codes");
    const std::string good = "Reload\ta.vrf\tA\tNone\r\n";
    struct Case {
        const char* what;
        std::string text;
        int code;
        int steps;
    };
    // Steps read before a bad line stay in the list although the code is -5: three good lines and
    // then a blank one leave 3, and the good line after it is not added.
    const Case cases[] = {
        {"header only", kHead, 0, 0},
        {"LF line ends", "Rodorir Scanfile version 2.0\nby file\nReload\ta.vrf\tA\tNone\n", 0, 1},
        {"last line without end", kHead + good + "Keep\tb.vrf\tB\tName", 0, 2},
        {"blank after header text", "Rodorir Scanfile version 2.0 \r\nby file\r\n" + good, -5, 0},
        {"wrong second line", "Rodorir Scanfile version 2.0\r\nby folder\r\n" + good, -5, 0},
        {"empty file", "", -5, 0},
        {"blank line after three steps", kHead + good + good + good + "\r\n" + good, -5, 3},
        {"invalid step in the middle", kHead + good + "Reload\t\tA\tNone\r\n" + good, -5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir + "s.vrs", c.text);
        VRfilterscan scan;
        scan.Add(VRfilteraction());  // Read starts from an empty list
        scan.SetPath(dir + "s.vrs");
        EXPECT_EQ(scan.Read(), c.code);
        EXPECT_EQ(scan.GetCount(), c.steps);
    }

    VRfilterscan scan;
    scan.Add(VRfilteraction());
    EXPECT_EQ(scan.Read(), -1);
    EXPECT_EQ(scan.GetCount(), 1);  // no path: the steps stay
    EXPECT_EQ(scan.Write(), -1);
    scan.SetPath(dir + "missing.vrs");
    EXPECT_EQ(scan.Read(), -2);
    // The parent folder is never created, so the file cannot be opened for writing.
    scan.SetPath(dir + "no_folder/x.vrs");
    EXPECT_EQ(scan.Write(), -2);
    fs::create_directories(dir + "folder.vrs");
    scan.SetPath(dir + "folder.vrs");
    EXPECT_EQ(scan.Read(), -2);  // a folder cannot be opened as a file
    // Only the name is checked here: a drive colon and a backslash both end the folder part.
    scan.SetPath("C:scan.vrs");
    EXPECT_EQ(scan.name, "scan.vrs");
    scan.SetPath("D:\\Scans\\bats.vrs");
    EXPECT_EQ(scan.name, "bats.vrs");
}
