/*
 * Checks the program log and the data log by writing into a scratch folder and comparing whole
 * files byte for byte. A test clock supplies the times, so file names, line stamps and computed
 * columns can be spelled out in advance. The log switches, the open logs, the clock and TZ are
 * shared by the whole process, so the fixture sets them before a test and puts them back after it.
 * A log has to be closed before its text is compared.
 */
#include "core/ProgramLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/DataLog.h"
#include "platform/Clock.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator promises no order, and the tests compare whole lists.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Added to the fixed time by the clock function. Atomic because the threaded test has eight
// threads logging, and so possibly reading the clock, at once.
std::atomic<int64_t> clockOffsetUs{0};

class Logs : public ::testing::Test {
protected:
    void SetUp() override {
        // Log times leave out daylight saving; a zone without it keeps the
        // expected texts equal to the clock's fields.
        const char* tz = std::getenv("TZ");
        // Copied into a string because the pointer from getenv may no longer hold the old value
        // once setenv has run.
        savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
        clockOffsetUs = 0;
        SetClock(2020, 7, 15, 21, 31, 5, 123456);
        LoggingEnabled = FlowLoggingEnabled = FilterLoggingEnabled = DataLoggingEnabled = 0;
    }
    void TearDown() override {
        // Log state outlives the fixture object, so a log left open here would carry over into the
        // next test. Closing comes before the clock is reset, so a closing line still gets test
        // time.
        StopDataLog();
        CloseProgramLog();
        LoggingEnabled = FlowLoggingEnabled = FilterLoggingEnabled = DataLoggingEnabled = 0;
        platform::SetClockForTesting({});
        if (savedTz)
            setenv("TZ", savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A fixed clock; Advance() moves it on.
    static void SetClock(int y, int mo, int d, int h, int mi, int s, int us) {
        // The start time is captured by value but the offset is read on each call, so Advance()
        // works without installing the clock again.
        platform::SetClockForTesting([=] {
            // Microseconds since midnight: 21:31:05.123456 gives 77465123456, and an offset of
            // 2000000 turns second 5 into 7. The 60LL keeps the product in 64 bits. The date never
            // rolls over, so offsets must stay short of midnight.
            const int64_t total = ((h * 60LL + mi) * 60 + s) * 1000000 + us + clockOffsetUs.load();
            platform::LocalTime t;
            t.year = y;
            t.month = mo;
            t.day = d;
            t.hour = static_cast<int>(total / 3600000000LL);
            t.minute = static_cast<int>(total / 60000000 % 60);
            t.second = static_cast<int>(total / 1000000 % 60);
            t.microsecond = static_cast<int>(total % 1000000);
            return t;
        });
    }
    static void Advance(int64_t us) { clockOffsetUs += us; }
    qwtest::ScratchDir scratch{"logs"};
    // Must be declared after scratch, since members are initialised in declaration order.
    fs::path dir = scratch.dir();
    std::optional<std::string> savedTz;
};

TEST_F(Logs, WithoutSwitchesNothingIsWritten) {
    LogEvent("event", 3);
    LogFlowF(1, "flow %d", 1);
    LogFilterF(1, "filter %d", 1);
    EXPECT_EQ(StartDataLog(dir.string()), 0);
    LogDataText("INFO overflow");
    LogDataBlock(50);
    StopDataLog();
    EXPECT_FALSE(IsProgramLogOpen());
    EXPECT_TRUE(Names(dir).empty());
    // An unknown switch is refused and opens no file.
    EXPECT_FALSE(ApplyLogSwitch("-multi", dir.string()));
    EXPECT_TRUE(Names(dir).empty());
}

TEST_F(Logs, EachSwitchWritesOnlyItsOwnLines) {
    struct Case {
        const char* sw;
        const char* want;
    };
    const Case cases[] = {
        {"-logging",
         "2131:05.123456 Start logging\r\n"
         "2131:05.123456 @42 event with number\r\n"
         "2131:05.123456 event without number\r\n"},
        {"-flogging",
         "2131:05.123456 Starting f logging\r\n"
         "2131:05.123456 flow 7 x\r\n"
         "flow untimed\r\n"},
        {"-f1logging",
         "2131:05.123456 Starting f1 logging\r\n"
         "2131:05.123456 filter 8\r\n"
         "filter untimed\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sw);
        // Skips the dash, giving a folder such as "logging". Each case needs its own folder
        // because the clock stands still and every log gets the same name.
        const fs::path sub = dir / (c.sw + 1);
        fs::create_directory(sub);
        // Clears the switch of the previous case, whose lines would otherwise show up in this log
        // too.
        LoggingEnabled = FlowLoggingEnabled = FilterLoggingEnabled = 0;
        ASSERT_TRUE(ApplyLogSwitch(c.sw, sub.string()));
        ASSERT_TRUE(IsProgramLogOpen());
        LogEvent("event with number", 42);
        // Number 0 means no number: the line carries no "@0".
        LogEvent("event without number", 0);
        LogFlowF(1, "flow %d %s", 7, "x");
        // A first argument of 0 leaves out the time stamp.
        LogFlowF(0, "flow untimed");
        LogFilterF(1, "filter %d", 8);
        LogFilterF(0, "filter untimed");
        CloseProgramLog();
        ASSERT_EQ(Names(sub), std::vector<std::string>{"20200715_2131_05Log.txt"});
        EXPECT_EQ(qwtest::ReadFile(sub / "20200715_2131_05Log.txt"), c.want);
    }
}

TEST_F(Logs, SecondSwitchKeepsTheOpenLogAndLongTracesStayWhole) {
    ASSERT_TRUE(ApplyLogSwitch("-logging", dir.string()));
    // A file opened now would be named 2131_07, so a second log could not hide behind the first
    // one's name.
    Advance(2000000);
    ASSERT_TRUE(ApplyLogSwitch("-flogging", dir.string()));  // no new file
    const std::string longText(10000, 'q');
    LogFlowF(0, "%s|", longText.c_str());
    CloseProgramLog();
    EXPECT_EQ(Names(dir), std::vector<std::string>{"20200715_2131_05Log.txt"});
    EXPECT_EQ(qwtest::ReadFile(dir / "20200715_2131_05Log.txt"),
              "2131:05.123456 Start logging\r\n"
              "2131:07.123456 Starting f logging\r\n" +
                  longText + "|\r\n");
}

TEST_F(Logs, LinesFromManyThreadsNeverInterleave) {
    LoggingEnabled = 1;
    // Opened directly rather than by a switch, so the file has no start line and every line must
    // come from a thread.
    ASSERT_EQ(OpenProgramLog(dir.string()), 1);
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string text = "thread " + std::to_string(t) + " " + std::string(200, 'a' + t);
            // Counts from 1, because number 0 would drop the "@" that the check below expects.
            for (int i = 0; i < kLines; ++i) LogEvent(text, static_cast<unsigned>(i + 1));
        });
    for (auto& th : threads) th.join();
    CloseProgramLog();

    std::istringstream in(qwtest::ReadFile(dir / "20200715_2131_05Log.txt"));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // "2131:05.123456 @N thread T " + 200 times the thread's letter + CR
        const size_t at = line.find(" thread ");
        ASSERT_NE(at, std::string::npos) << line.substr(0, 80);
        ASSERT_EQ(line.compare(0, 16, "2131:05.123456 @"), 0) << line.substr(0, 80);
        // " thread " is 8 characters long, so at + 8 is the thread's digit. Reading a single digit
        // works only while kThreads is at most 10.
        const int t = line[at + 8] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // getline removes the LF but leaves the CR. A piece of another thread's line would change
        // the letters or the length.
        EXPECT_EQ(line.substr(at + 9), " " + std::string(200, static_cast<char>('a' + t)) + "\r");
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(Logs, ProgramLogOpensInFolderGivenWithoutSlash) {
    std::string folder = dir.string();
    ASSERT_NE(folder.back(), '/');
    EXPECT_EQ(OpenProgramLog(folder), 1);
    EXPECT_TRUE(fs::exists(dir / "20200715_2131_05Log.txt"));
    EXPECT_EQ(OpenProgramLog((dir / "missing").string()), 0);
    // The log opened above is gone as well: a failed open leaves none open.
    EXPECT_FALSE(IsProgramLogOpen());
}

TEST_F(Logs, PurgeDeletesExactlyTheOldLogFiles) {
    // Zero microseconds put the seven-day limit exactly on 20200708 21:31:05, so the two names
    // around it differ by one second only.
    SetClock(2020, 7, 15, 21, 31, 5, 0);
    const char* doomed[] = {
        "20200101_0000_00Log.txt",
        "20200101_0000_00_DLog.txt",
        "20200708_2131_04Log.txt",  // seven days and one second
        "20200101_0000_00LOG.TXT",
    };
    const char* kept[] = {
        "20200714_2131_05Log.txt",       // yesterday
        "20200708_2131_05Log.txt",       // exactly seven days
        "20300101_0000_00Log.txt",       // in the future
        "MyLog.txt",                     // no time at all
        "20201399_0000_00Log.txt",       // no such date
        "20200101_0000_00 copyLog.txt",  // more than a log name
        "20200101_0000_00Log.txt.bak",
        "x20200101_0000_00Log.txt",
        "20200101_0000_00.txt",
        "notes.txt",
    };
    for (const char* n : doomed) std::ofstream(dir / n) << "x";
    for (const char* n : kept) std::ofstream(dir / n) << "x";
    fs::create_directory(dir / "20190101_0000_00Log.txt");  // a folder is never touched
    // A link with an old log's name stays, and so does its target.
    fs::create_symlink(dir / "notes.txt", dir / "20190101_0000_01Log.txt");

    LoggingEnabled = 1;
    // Opening the log is what triggers the purge.
    ASSERT_EQ(OpenProgramLog(dir.string()), 1);

    std::vector<std::string> want(std::begin(kept), std::end(kept));
    want.push_back("20190101_0000_00Log.txt");
    want.push_back("20190101_0000_01Log.txt");
    want.push_back("20200715_2131_05Log.txt");  // the new log
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(dir), want);
}

TEST_F(Logs, DataLogLinesAndName) {
    DataLoggingEnabled = 1;
    ASSERT_EQ(StartDataLog(dir.string() + "/"), 1);
    // Block sizes count as microseconds. The fourth column is the total minus the time since the
    // start, in milliseconds: 1000 - 500 = 500.0, later 1000.1 - 2000 = -999.9. The last is 8000 /
    // (previous + current block): 8000 / (40 + 50) = 88.89. The second and fifth blocks would give
    // 0.01 and 400.00 that way, but 0.00 is expected for both.
    const struct {
        int64_t n;
        int64_t at;  // microseconds after the start
    } blocks[] = {{1000000, 500000}, {40, 1000000}, {50, 1000000}, {10, 2000000}, {10, 2000000}};
    for (const auto& b : blocks) {
        // Turns a time since the start into a step from the current offset; equal times give a
        // step of 0.
        Advance(b.at - clockOffsetUs);
        LogDataBlock(b.n);
    }
    LogDataText("INFO half full");
    Advance(1000000);
    StopDataLog();
    LogDataBlock(5);  // closed: ignored

    ASSERT_EQ(Names(dir), std::vector<std::string>{"20200715_2131_05_DLog.txt"});
    EXPECT_EQ(qwtest::ReadFile(dir / "20200715_2131_05_DLog.txt"),
              "Started recording at 20200715 2131:05.123456\r\n"
              "2131:05.623456    1000000       1.000000      500.0    0.00\r\n"
              "2131:06.123456         40       1.000040        0.0    0.00\r\n"
              "2131:06.123456         50       1.000090        0.1   88.89\r\n"
              "2131:07.123456         10       1.000100     -999.9  133.33\r\n"
              "2131:07.123456         10       1.000110     -999.9    0.00\r\n"
              "2131:07.123456 INFO half full\r\n"
              "Stopped recording at 20200715 2131:08.123456\r\n");

    // A new data log starts its total afresh but keeps the previous interval.
    Advance(60000000);
    ASSERT_EQ(StartDataLog(dir.string()), 1);
    LogDataBlock(90);  // 8000 / (10 + 90)
    StopDataLog();
    // The fourth column starts afresh too: 0.09 ms minus no elapsed time rounds to 0.1.
    EXPECT_EQ(qwtest::ReadFile(dir / "20200715_2132_08_DLog.txt"),
              "Started recording at 20200715 2132:08.123456\r\n"
              "2132:08.123456         90       0.000090        0.1   80.00\r\n"
              "Stopped recording at 20200715 2132:08.123456\r\n");
}

}  // namespace
