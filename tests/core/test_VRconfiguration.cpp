/*
 * Checks that program settings survive a trip through a text file of "key value" lines, and that a
 * failed save leaves the old file whole. The fixture gives each test a scratch folder and a fixed
 * clock, because the defaults include the current time; its helpers write text for Load and return
 * the bytes that Save produced. Small readers of the same line format build and judge those bytes.
 * Later tests bring about failing writes, odd kinds of files and changed environment variables,
 * and put back what they changed in the process.
 */
#include "core/VRconfiguration.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF as given. The stream closes on return, so the bytes are in the file
// before a test loads it.
void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Lines of a settings file, without their CR LF.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        // A last piece without CR LF still counts as a line, while a final CR LF does not start an
        // empty one.
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class ConfigFile : public ::testing::Test {
protected:
    // The clock must be fixed before a VRconfiguration is built; otherwise the saved times would
    // differ from the reference file.
    void SetUp() override {
        platform::SetClockForTesting([] {
            platform::LocalTime t;
            t.year = 2020;
            t.month = 7;
            t.day = 15;
            t.hour = 21;
            t.minute = 30;
            t.second = 45;
            t.microsecond = 123456;
            return t;
        });
    }
    // An empty function takes the fixed clock away again, so that it does not leak into other
    // tests.
    void TearDown() override { platform::SetClockForTesting({}); }
    // Loads the given lines (CR LF) into cfg.
    int LoadText(VRconfiguration& cfg, const std::string& text) {
        const fs::path p = dir / "in.cfg";
        WriteBytes(p, text);
        return cfg.Load(p.string());
    }
    std::string SavedText(const VRconfiguration& cfg) {
        const fs::path p = dir / "out.cfg";
        EXPECT_EQ(cfg.Save(p.string()), 0);
        return qwtest::ReadFile(p);
    }
    // Has to stand before dir, which is initialised from it.
    qwtest::ScratchDir scratch{"config"};
    fs::path dir = scratch.dir();
};

TEST_F(ConfigFile, FreshSaveWritesEveryKeyOnceInFileOrderWithDefaults) {
    VRconfiguration cfg;
    // Save must not write this text; the file still has to equal the one saved from plain
    // defaults.
    cfg.ZCALastFile = "never written";
    const std::string saved = SavedText(cfg);
    EXPECT_EQ(saved, qwtest::ReadFile(fs::path(QW_TEST_DATA) / "core" / "fresh_settings.cfg"));

    const auto lines = SplitLines(saved);
    ASSERT_EQ(lines.size(), 383u);  // the specified keys and "SerialDevice"
    EXPECT_EQ(lines[0], "LastConfig default.cfg");
    EXPECT_EQ(lines[1], "PO_General_MeasureMode 0");
    EXPECT_EQ(std::string(VRconfiguration::kDefaultViewState).size(), 1236u);
    EXPECT_EQ(saved.find('\n') - 1, saved.find('\r'));  // CR LF, never LF alone
}

// "N N ..." with count integers; "-?[0-9]+" separated by single blanks.
bool IsIntegers(const std::string& v, int count) {
    std::istringstream in(v);
    std::string part;
    int n = 0;
    while (std::getline(in, part, ' ')) {
        // A minus counts as a sign only when something follows it, so "-" alone fails the digit
        // test.
        size_t i = part.size() > 1 && part[0] == '-' ? 1 : 0;
        if (i == part.size()) return false;
        for (; i < part.size(); ++i)
            if (part[i] < '0' || part[i] > '9') return false;
        ++n;
    }
    // getline yields no part after a final blank, so that blank has to be looked for here. An
    // empty v has no parts and, for a count above 0, does not get as far as back().
    return n == count && v.back() != ' ';
}

// "YYYYMMDD hhmm ss.dddddd"
bool IsTime(const std::string& v) {
    const std::string shape = "00000000 0000 00.000000";
    if (v.size() != shape.size()) return false;
    // A 0 in the shape stands for any digit; the other places must match exactly.
    for (size_t i = 0; i < v.size(); ++i)
        if (shape[i] == '0' ? (v[i] < '0' || v[i] > '9') : v[i] != shape[i]) return false;
    return true;
}

// Every value changed, by the shape of its default: integer, rectangle,
// size, time or text.
std::string ChangeEveryValue(const std::string& fresh) {
    std::string out;
    int i = 0;
    for (const std::string& line : SplitLines(fresh)) {
        ++i;
        const size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = line.substr(blank + 1);
        std::string changed;
        // The line number goes into the new values, so two keys that swapped their values would
        // show.
        const std::string n = std::to_string(i);
        // The header needs 270 + 5 = 275 characters to be kept. Times end in a number from 10 to
        // 99, which makes six decimals. Rectangles run from n to n + 500 and from -n to 300 - n.
        // That would be 500 wide for an n on the left and 300 high for a -n at the top, which
        // stays above the least size of the main window, 400 by 200.
        if (key == "RecordHeader")
            changed = std::string(270, 'h') + "12345";
        else if (IsTime(value))
            changed = "20210102 0304 05.0000" + std::to_string(10 + i % 90);
        else if (IsIntegers(value, 4))
            changed = n + " -" + n + " " + std::to_string(i + 500) + " " + std::to_string(300 - i);
        else if (IsIntegers(value, 2))
            changed = n + " -" + n;
        else if (IsIntegers(value, 1))
            changed = std::to_string(i % 2 ? -i * 1000 : i);
        else
            changed = "C:\\some folder\\" + n + "\twith tab~ ";
        out += key + " " + changed + "\r\n";
    }
    return out;
}

TEST_F(ConfigFile, SaveThenLoadRestoresEveryKeyButTheResetOnes) {
    VRconfiguration fresh;
    const std::string changed = ChangeEveryValue(SavedText(fresh));

    VRconfiguration cfg;
    ASSERT_EQ(LoadText(cfg, changed), 0);
    const auto want = SplitLines(changed);
    const auto got = SplitLines(SavedText(cfg));
    // The loop indexes both lists, so unequal lengths have to end the test here.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string key = want[i].substr(0, want[i].find(' '));
        // By the end of a complete file these keys are reset whatever their lines said, the first
        // two to 0 and the next two to an empty text.
        if (key == "PO_General_MeasureMode" || key == "DispersalAction")
            EXPECT_EQ(got[i], key + " 0");
        else if (key == "MeasureFile" || key == "ZCALastFile")
            EXPECT_EQ(got[i], key + " ");
        else
            EXPECT_EQ(got[i], want[i]);
    }
    // Negative numbers survive the trip.
    EXPECT_EQ(fresh.GraphTmin, -20);
    EXPECT_EQ(fresh.rslLastUsed, -1);
    VRconfiguration again;
    LoadText(again, SavedText(fresh));
    EXPECT_EQ(again.GraphTmin, -20);
    EXPECT_EQ(again.rslLastUsed, -1);
    EXPECT_EQ(again.State, VRconfiguration::kDefaultViewState);
}

TEST_F(ConfigFile, ResetRulesDependOnHowFarALineRunsThroughTheKeyOrder) {
    // A line is compared with the keys in their order and stops at its own; reset keys passed on
    // the way lose their value. RestoreFiles lies behind the measure mode and the measure file but
    // before DispersalAction, so it resets the first two and leaves the 3. A line that matches no
    // key passes them all. A later LastConfig line stops at once, so the 9 set before it stays.
    struct Case {
        const char* file;
        int measureMode;
        const char* measureFile;
        int dispersalAction;
    };
    // Before loading: measure mode 7, measure file "m", dispersal action 3.
    const Case cases[] = {
        {"LastConfig x\r\n", 7, "m", 3},
        {"QuenfelRegisterFileTypes 0\r\n", 0, "m", 3},
        {"MeasureFile abc\r\n", 0, "abc", 3},
        {"RestoreFiles 0\r\n", 0, "", 3},
        {"DispersalAction 9\r\n", 0, "", 9},
        {"MainFrameRect 1 2 900 800\r\n", 0, "", 0},
        {"PO_General_MeasureMode 5\r\n", 0, "", 0},
        {"NoSuchKey 1\r\n", 0, "", 0},
        {"\r\n", 0, "", 0},
        {"DispersalAction 9\r\nLastConfig y\r\n", 0, "", 9},
        {"DispersalAction 9\r\nRestoreFiles 0\r\n", 0, "", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VRconfiguration cfg;
        // None of the three starts at its reset value, so each reset can be seen.
        cfg.PO_General_MeasureMode = 7;
        cfg.MeasureFile = "m";
        cfg.DispersalAction = 3;
        ASSERT_EQ(LoadText(cfg, c.file), 0);
        EXPECT_EQ(cfg.PO_General_MeasureMode, c.measureMode);
        EXPECT_EQ(cfg.MeasureFile, c.measureFile);
        EXPECT_EQ(cfg.DispersalAction, c.dispersalAction);
    }
}

TEST_F(ConfigFile, LinesAreReadByTheirTypeAndTolerateMalformedValues) {
    VRconfiguration cfg;
    cfg.RestoreFiles = 5;
    ASSERT_EQ(LoadText(cfg,
                       "RestoreFiles\r\n"    // no blank: ignored
                       "Restorefiles 1\r\n"  // wrong case: ignored
                       "TRHOutputPath C:\\Data with blanks\\\r\n"
                       "FilterPath first\r\n"
                       "FilterPath second\r\n"  // the last one counts
                       "FilterFolder \r\n"      // empty text
                       "MapScrollsizeTotal 100 50\r\n"
                       "MapScrollsizePage 77\r\n"       // no blank: cx 0
                       "GraphScrollsizeLine 3 4 5\r\n"  // cy read from "4 5"
                       "BFrect 1 2\r\n"                 // too few numbers
                       "ScanRect  5 6 7\r\n"            // leading blank in the value
                       "WaveGap 12abc\n"                // LF alone ends a line too
                       "MapMag  -5\r\n"
                       "GraphMag abc\r\n"
                       "GraphTmax 99999999999\r\n"
                       "GraphTmin -99999999999\r\n"
                       "ShowAll"),  // last line without line end
              0);
    EXPECT_EQ(cfg.RestoreFiles, 5);
    EXPECT_EQ(cfg.TRHOutputPath, "C:\\Data with blanks\\");
    EXPECT_EQ(cfg.FilterPath, "second");
    EXPECT_EQ(cfg.FilterFolder, "");
    EXPECT_EQ(cfg.MapScrollsizeTotal, (VRconfiguration::Size{100, 50}));
    // Numbers are cut off at blanks from the left and the last field takes the rest, so a lone 77
    // lands in cy and cx is 0. In the same way "1 2" gives a rectangle 1, 0, 0, 2.
    EXPECT_EQ(cfg.MapScrollsizePage, (VRconfiguration::Size{0, 77}));
    EXPECT_EQ(cfg.GraphScrollsizeLine, (VRconfiguration::Size{3, 4}));
    EXPECT_EQ(cfg.BFrect, (VRconfiguration::Rect{1, 0, 0, 2}));
    EXPECT_EQ(cfg.ScanRect, (VRconfiguration::Rect{0, 5, 6, 7}));
    EXPECT_EQ(cfg.WaveGap, 12);
    EXPECT_EQ(cfg.MapMag, -5);
    EXPECT_EQ(cfg.GraphMag, 0);
    // Numbers outside the int range stop at its limits and do not wrap.
    EXPECT_EQ(cfg.GraphTmax, INT32_MAX);
    EXPECT_EQ(cfg.GraphTmin, INT32_MIN);
    EXPECT_EQ(cfg.ShowAll, 1);
}

TEST_F(ConfigFile, MainFrameRectAndRecordHeaderRules) {
    struct RectCase {
        const char* value;
        VRconfiguration::Rect want;
    };
    // The least size is 400 by 200, reached by moving the right and bottom edges: from -50 to 349
    // is 399 wide, so the right edge becomes -50 + 400 = 350. Coordinates are first held within
    // 100000 either way.
    const RectCase rects[] = {
        {"10 10 20 20", {10, 10, 410, 210}},
        {"0 0 999 1200", {0, 0, 999, 1200}},
        {"-50 -60 349 139", {-50, -60, 350, 140}},
        {"", {0, 0, 400, 200}},
        // Values near the int limits are clamped before the size rule adds
        // to them.
        {"2147483600 2147483600 0 0", {100000, 100000, 100400, 100200}},
        {"-2147483648 -2147483648 2147483647 2147483647", {-100000, -100000, 100000, 100000}},
    };
    for (const RectCase& c : rects) {
        SCOPED_TRACE(c.value);
        VRconfiguration cfg;
        LoadText(cfg, std::string("MainFrameRect ") + c.value + "\r\n");
        EXPECT_EQ(cfg.MainFrameRect, c.want);
    }

    // Only a header of exactly 275 characters is kept; a shorter or longer one becomes 275 blanks.
    const std::string exact(275, 'x');
    const std::string headers[][2] = {
        {"abc", std::string(275, ' ')},
        {exact, exact},
        {exact + "y", std::string(275, ' ')},
        {"", std::string(275, ' ')},
    };
    for (const auto& h : headers) {
        VRconfiguration cfg;
        LoadText(cfg, "RecordHeader " + h[0] + "\r\n");
        EXPECT_EQ(cfg.RecordHeader, h[1]);
    }
}

TEST_F(ConfigFile, TimesReadBackAndBadOrEarlyTimesBecomeZero) {
    VRT64 when;
    when.SetDateTime(2020, 7, 15, 21, 30, 45, 123456);
    struct Case {
        const char* value;
        int64_t want;
    };
    const Case cases[] = {
        {"20200715 2130 45.123456", when.GetValue()},
        {"2020/07/15 21:30:45.123456", when.GetValue()},
        {"garbage", 0},
        {"19691231 2359 59.999999", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        VRconfiguration cfg;
        // With 777 as the start, an expected 0 shows that a bad text overwrites the old time.
        cfg.SampStratTotalTdelay = VRT64(int64_t{777});
        LoadText(cfg, std::string("SampStratTotalTdelay ") + c.value + "\r\n");
        EXPECT_EQ(cfg.SampStratTotalTdelay.GetValue(), c.want);
    }

    // A negative time in memory is written as its date and loads as 0.
    VRconfiguration neg;
    // -1 is the last microsecond of 1969, and loading turns times before 1970 into 0.
    neg.LabelCounterFromTime = VRT64(int64_t{-1});
    VRconfiguration back;
    LoadText(back, SavedText(neg));
    EXPECT_EQ(back.LabelCounterFromTime.GetValue(), 0);
    EXPECT_EQ(back.LabelCounterToTime.GetValue(), when.GetValue());
}

TEST_F(ConfigFile, EmptyFileChangesNothingAndMissingFileIsReported) {
    VRconfiguration cfg;
    cfg.PO_General_MeasureMode = 4;
    cfg.DispersalAction = 2;
    const std::string before = SavedText(cfg);
    EXPECT_EQ(LoadText(cfg, ""), 0);
    EXPECT_EQ(SavedText(cfg), before);
    EXPECT_EQ(cfg.Load((dir / "absent.cfg").string()), 1);
    // A folder exists under this name but cannot be read as a file, which counts as missing.
    fs::create_directory(dir / "folder.cfg");
    EXPECT_EQ(cfg.Load((dir / "folder.cfg").string()), 1);
    EXPECT_EQ(SavedText(cfg), before);
}

// A text holding CR or LF (a Linux folder may be named so) would end its
// line and plant keys of its own at the next Load: it is written as the
// key's default instead, and every other key stays as it was.
TEST_F(ConfigFile, TextsWithLineBreaksAreNotWrittenAsLines) {
    VRconfiguration cfg;
    cfg.PathLatestVireta = "/data/x\nRestoreFileNumber 9\nLastConfig evil.cfg";
    cfg.LastConfig = "night.cfg\r";
    cfg.RestoreFileNumber = 3;
    // Bytes outside ASCII are not line breaks and must pass unchanged.
    cfg.PathLatestZCA = "/data/Nacht \xC3\x9C/";
    const std::string text = SavedText(cfg);
    EXPECT_EQ(text.find("evil"), std::string::npos);
    VRconfiguration back;
    // Loading has to replace this with the default, which proves that the key was still written.
    back.PathLatestVireta = "kept?";
    ASSERT_EQ(LoadText(back, text), 0);
    EXPECT_EQ(back.RestoreFileNumber, 3);
    EXPECT_EQ(back.LastConfig, "default.cfg");
    EXPECT_EQ(back.PathLatestVireta, VRconfiguration().PathLatestVireta);
    EXPECT_EQ(back.PathLatestZCA, cfg.PathLatestZCA);
    EXPECT_EQ(SplitLines(text).size(), SplitLines(SavedText(VRconfiguration())).size());

    std::string out;
    EXPECT_FALSE(VRconfiguration::WriteConfigString(out, "Key", "a\rb", "fallback"));
    EXPECT_TRUE(VRconfiguration::WriteConfigString(out, "Key", "ab"));
    EXPECT_EQ(out, "Key fallback\r\nKey ab\r\n");
}

TEST_F(ConfigFile, RecentStateStackKeepsTheLastTen) {
    VRconfiguration cfg;
    // There are ten slots, State0 to State9, so the eleventh push drops s1 and leaves s2 in the
    // last.
    for (int i = 1; i <= 11; ++i) cfg.PushRecentState("s" + std::to_string(i));
    EXPECT_EQ(cfg.State, "s11");
    EXPECT_EQ(cfg.State0, "s11");
    EXPECT_EQ(cfg.State9, "s2");
    // Each pop returns the newest entry and makes it State; after s2 the stack is empty.
    for (int i = 11; i >= 2; --i) {
        EXPECT_EQ(cfg.PopRecentState(), "s" + std::to_string(i));
        EXPECT_EQ(cfg.State, "s" + std::to_string(i));
    }
    EXPECT_EQ(cfg.PopRecentState(), "");
    EXPECT_EQ(cfg.State9, "");
}

// The temporary file is the only place a failed save may touch.
void ExpectOnlyFile(const fs::path& dir, const std::string& name) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A temporary file left behind would be a second name and fail the comparison.
    EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST_F(ConfigFile, FailedWriteLeavesTheOldFileWhole) {
    const fs::path target = dir / "default.cfg";
    const std::string old = "LastConfig old.cfg\r\nRestoreFiles 0\r\n";
    WriteBytes(target, old);

    // A file-size limit makes the write fail part way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that Save can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowering the soft limit alone allows it to be raised again without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    VRconfiguration cfg;
    const int result = cfg.Save(target.string());
    // Back to the old limit before the checks, as the second save below needs it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // 2 means that writing failed part way; the tests below get 1 where the save is refused at the
    // outset.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(qwtest::ReadFile(target), old);
    ExpectOnlyFile(dir, "default.cfg");

    // And a successful save replaces it completely.
    ASSERT_EQ(cfg.Save(target.string()), 0);
    EXPECT_EQ(qwtest::ReadFile(target), qwtest::ReadFile(fs::path(QW_TEST_DATA) / "core" / "fresh_settings.cfg"));
    ExpectOnlyFile(dir, "default.cfg");
}

TEST_F(ConfigFile, SaveIntoMissingFolderFails) {
    VRconfiguration cfg;
    EXPECT_EQ(cfg.Save((dir / "no such folder" / "default.cfg").string()), 1);
    EXPECT_EQ(cfg.Save(""), 1);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ConfigFile, SaveIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
    VRconfiguration cfg;
    if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
    const fs::path target = dir / "default.cfg";
    WriteBytes(target, "LastConfig old.cfg\r\n");
    // Without write permission no new file can be made in the folder, so the save fails before it
    // reaches the old one.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(cfg.Save(target.string()), 1);
    // Given back before the checks, because files in a folder without write permission cannot be
    // removed.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(qwtest::ReadFile(target), "LastConfig old.cfg\r\n");
    ExpectOnlyFile(dir, "default.cfg");
}

// Replacing the settings file must not do what writing it in place would
// refuse: a write-protected file stays (even for root, who could write it),
// another user's file keeps its owner, a link is written through to its
// target, and something that is not a regular file is never replaced.
TEST_F(ConfigFile, SaveRespectsProtectionLinksAndOtherKindsOfFiles) {
    VRconfiguration cfg;
    const std::string old = "LastConfig old.cfg\r\n";
    const std::string fresh = qwtest::ReadFile(fs::path(QW_TEST_DATA) / "core" / "fresh_settings.cfg");

    const fs::path prot = dir / "protected.cfg";
    WriteBytes(prot, old);
    fs::permissions(prot, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(cfg.Save(prot.string()), 1);
    EXPECT_EQ(qwtest::ReadFile(prot), old);

    const fs::path target = dir / "real.cfg";
    const fs::path link = dir / "default.cfg";
    WriteBytes(target, old);
    // A relative link is resolved from its own folder, not from the working directory.
    fs::create_symlink("real.cfg", link);
    ASSERT_EQ(cfg.Save(link.string()), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(qwtest::ReadFile(target), fresh);

    const fs::path fifo = dir / "fifo.cfg";
    // Opening a FIFO for writing normally waits for a reader, so Save has to recognise its kind
    // beforehand.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(cfg.Save(fifo.string()), 1);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // Another user's file that we may write (here world-writable): the new
    // file keeps that owner, group and mode. Only root can make the file.
    const fs::path shared = dir / "shared.cfg";
    WriteBytes(shared, old);
    if (::chown(shared.c_str(), 4242, 4343) != 0) return;  // not root: no other user's file to test with
    ::chmod(shared.c_str(), 0666);
    ASSERT_EQ(cfg.Save(shared.string()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(qwtest::ReadFile(shared), fresh);
    // The same file not writable by others: refused, not rewritten.
    ::chmod(shared.c_str(), 0644);
    // Root can write here in spite of the mode, so this simply restores the old text for the
    // comparison.
    WriteBytes(shared, old);
    EXPECT_EQ(cfg.Save(shared.string()), 1);
    EXPECT_EQ(qwtest::ReadFile(shared), old);
}

// Adds a record of the environment variables that the tests change, since they belong to the whole
// process.
class DataFolder : public ConfigFile {
protected:
    void SetUp() override {
        ConfigFile::SetUp();
        for (const char* v : {"XDG_DATA_HOME", "HOME"}) {
            const char* old = std::getenv(v);
            // An unset variable is kept apart from an empty one, so that it can be unset again.
            // The text is copied because setenv may make the old pointer invalid.
            saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        ConfigFile::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(DataFolder, AlwaysTheUsersDataHomeWhereverTheProgramRuns) {
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    const std::string xdg = (dir / "xdg").string() + "/Quorst/QuenfelW/";
    EXPECT_EQ(VRconfiguration::ChooseDataFolder(), xdg);
    EXPECT_TRUE(fs::is_directory(xdg)) << "made on demand";

    // A relative XDG_DATA_HOME is ignored, as is a missing one.
    const std::string home = (dir / "home").string() + "/.local/share/Quorst/QuenfelW/";
    for (const char* xdgValue : {"relative/share", ""}) {
        SCOPED_TRACE(xdgValue);
        setenv("XDG_DATA_HOME", xdgValue, 1);
        EXPECT_EQ(VRconfiguration::ChooseDataFolder(), home);
    }
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(VRconfiguration::ChooseDataFolder(), home);

    // A data home given by the caller, with or without its '/'.
    EXPECT_EQ(VRconfiguration::ChooseDataFolder((dir / "given").string()),
              (dir / "given").string() + "/Quorst/QuenfelW/");

    // A folder that cannot be made stays the place (the settings cannot be
    // written, and the program says so); it is never the program's folder.
    WriteBytes(dir / "file", "x");
    // A regular file stands where the folder should be, so nothing can be created below it.
    setenv("XDG_DATA_HOME", (dir / "file").c_str(), 1);
    EXPECT_EQ(VRconfiguration::ChooseDataFolder(), (dir / "file").string() + "/Quorst/QuenfelW/");
    EXPECT_FALSE(fs::exists(dir / "file/Quorst"));
}

}  // namespace
