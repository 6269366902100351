#include "devices/DailyLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/ScratchDir.h"
#include "tests/support/FileBytes.h"

namespace {

platform::LocalTime At(int y, int mo, int d, int h, int mi, int s, int us = 0) { return {y, mo, d, h, mi, s, us}; }

class DailyLogTest : public ::testing::Test {
protected:
    qwtest::ScratchDir dir{"dlog"};
    platform::LocalTime now = At(2024, 3, 5, 14, 7, 9);
    DailyLog log{[this] { return now; }};
};

TEST_F(DailyLogTest, NamesTheDaysFileFromPrefixAndDateWithOrWithoutTheTrailingSlash) {
    const std::string folder = dir.path().substr(0, dir.path().size() - 1);  // no '/'
    const struct {
        std::string folder;
        std::string prefix;
        const char* name;
    } cases[] = {{folder, "", "Log20240305.txt"},
                 {folder + "/", "", "Log20240305.txt"},
                 {folder, "NightLog", "NightLog20240305.txt"},
                 {folder + "/", "Summary", "Summary20240305.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.SetFolderAndPrefix(c.folder, c.prefix);
        EXPECT_EQ(log.Folder(), dir.path());
        EXPECT_EQ(log.TodayPath(), dir.path() + c.name);
    }
    // SetFolder drops a prefix set before.
    log.SetFolder(folder);
    EXPECT_EQ(log.Prefix(), "");
}

TEST_F(DailyLogTest, AppendsStampedWholeLinesAndKeepsWhatWasThere) {
    log.SetFolder(dir.path());
    const std::string path = dir.path() + "Log20240305.txt";
    { std::ofstream(path) << "earlier\n"; }
    EXPECT_EQ(log.Log("Activating"), 1);
    EXPECT_EQ(log.LogError("x"), 1);
    EXPECT_EQ(log.AppendLine("plain"), 1);
    // Each line is on disk at once: the file is closed after it.
    EXPECT_FALSE(log.IsOpen());
    // A text file of the program: CR LF ends every line, also one within a
    // text; what was there stays as it was.
    EXPECT_EQ(log.AppendLine("two\nlines"), 1);
    EXPECT_EQ(qwtest::ReadFile(path),
              "earlier\n20240305 1407:09 Activating\r\n240305 1407:09 ERROR x\r\nplain\r\ntwo\r\nlines\r\n");
}

TEST_F(DailyLogTest, LinesEitherSideOfMidnightGoToTwoFiles) {
    log.SetFolderAndPrefix(dir.path(), "NightLog");
    now = At(2024, 3, 5, 23, 59, 59, 900000);
    ASSERT_EQ(log.Log("before"), 1);
    now = At(2024, 3, 6, 0, 0, 0, 100000);
    ASSERT_EQ(log.Log("after"), 1);
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "NightLog20240305.txt"), "20240305 2359:59 before\r\n");
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "NightLog20240306.txt"), "20240306 0000:00 after\r\n");
}

TEST_F(DailyLogTest, FailuresLeaveAClearErrorAndNoFile) {
    // No folder yet.
    EXPECT_EQ(log.Log("x"), 0);
    EXPECT_EQ(log.ErrorText(), "Path not set");
    // A folder that is not there.
    log.SetFolder(dir.path() + "gone");
    EXPECT_EQ(log.Log("x"), 0);
    EXPECT_EQ(log.ErrorText(), "OpenForWrite failed");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "gone"));
    // Writing without opening, and writing to the open file only.
    EXPECT_EQ(log.WriteLine("x"), 0);
    EXPECT_EQ(log.ErrorText(), "File not open for writing");
    EXPECT_EQ(log.LogToOpen("x"), 0);
    // The day's name taken by a FIFO: refused at once rather than waiting
    // for a reader.
    log.SetFolder(dir.path());
    ASSERT_EQ(::mkfifo((dir.path() + "Log20240305.txt").c_str(), 0600), 0);
    EXPECT_EQ(log.Log("x"), 0);
    EXPECT_EQ(log.ErrorText(), "OpenForWrite failed");
    // The folder comes back: the next line is written.
    std::filesystem::remove(dir.path() + "Log20240305.txt");
    EXPECT_EQ(log.Log("back"), 1);
    EXPECT_EQ(log.ErrorText(), "");
}

TEST_F(DailyLogTest, LogToOpenWritesIntoTheOpenFileOnly) {
    log.SetFolder(dir.path());
    ASSERT_TRUE(log.OpenForWrite());
    EXPECT_EQ(log.WriteLine(""), 1);
    EXPECT_EQ(log.LogToOpen("Activating"), 1);
    EXPECT_EQ(log.Close(), 1);
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "Log20240305.txt"), "\r\n20240305 1407:09 Activating\r\n");
}

}  // namespace
