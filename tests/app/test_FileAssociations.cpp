/*
 * Checks the two files that tie recordings to the program, a desktop entry and a MIME package,
 * written below a scratch home folder. CheckAndRepair is run repeatedly on the same folder, and
 * its list of written files shows what it found missing or different.
 */
#include "app/FileAssociations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/core/ScratchFolder.h"
#include "tests/support/FileBytes.h"

namespace {

TEST(FileAssociations, WritesOnceThenFindsNothingToRepair) {
    ScratchFolder home;
    const std::string program = "/opt/Quorst/QuenfelW";
    FileAssociations::Result r = FileAssociations::CheckAndRepair(home.path(), program);
    ASSERT_TRUE(r.Ok()) << r.error;
    // The scratch home starts empty, so both files are new.
    EXPECT_EQ(r.written.size(), 2u);

    r = FileAssociations::CheckAndRepair(home.path(), program);
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.written.empty()) << "a second start finds nothing to repair";

    // Another copy of the program takes the entry over; a damaged package is rewritten.
    r = FileAssociations::CheckAndRepair(home.path(), "/home/u/QuenfelW");
    // Only the entry is rewritten: the program's path matters to it and not to the package.
    EXPECT_EQ(r.written, std::vector<std::string>{FileAssociations::DesktopEntryPath(home.path())});
    // The temporary stream closes at the end of this statement, so the damaged text is in the file
    // before the next check reads it.
    std::ofstream(FileAssociations::MimePackagePath(home.path()), std::ios::trunc) << "<broken";
    r = FileAssociations::CheckAndRepair(home.path(), "/home/u/QuenfelW");
    EXPECT_EQ(r.written, std::vector<std::string>{FileAssociations::MimePackagePath(home.path())});
}

TEST(FileAssociations, GlobsForEveryKind) {
    const std::string xml = FileAssociations::MimePackageText();
    // Samples the numbered extensions at both ends and at the step from 09 to 10, where a lost
    // leading zero would show. They stop at 59, so 60 must be absent.
    for (const char* g : {"*.zc", "*.00#", "*.09#", "*.10#", "*.59#", "*.zca", "*.vrm"})
        EXPECT_NE(xml.find(std::string("<glob pattern=\"") + g + "\"/>"), std::string::npos) << g;
    EXPECT_EQ(xml.find("*.60#"), std::string::npos);
    EXPECT_NE(xml.find("application/x-viretazcafile"), std::string::npos);
}

TEST(FileAssociations, ExecLineQuotesAndReadsBackAnyPath) {
    // The last path holds a quote, dollar sign, backquote, backslash and percent sign, which are
    // special in an Exec line. Reading the path back unchanged proves that escaping and unescaping
    // match.
    for (const std::string path : {"/opt/QuenfelW", "/home/u/my bats/QuenfelW", "/x/a\"b$c`d\\e%f/QuenfelW"}) {
        SCOPED_TRACE(path);
        const std::string entry = FileAssociations::DesktopEntryText(path);
        EXPECT_EQ(FileAssociations::ExecProgramOf(entry), path);
    }
}

TEST(FileAssociations, FailsWhenTheFolderCannotBeWritten) {
    // Permission bits do not hold root back, so the write would succeed and the test would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    ScratchFolder home;
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const FileAssociations::Result r = FileAssociations::CheckAndRepair(home.path(), "/opt/QuenfelW");
    EXPECT_EQ(r.failedStep, 1);
    EXPECT_TRUE(r.written.empty());
    // An empty home path ends at the same step as an unwritable one.
    EXPECT_EQ(FileAssociations::CheckAndRepair("", "/opt/QuenfelW").failedStep, 1);
}

TEST(FileAssociations, FilesValidate) {
    ScratchFolder home;
    // The space in the path makes the validator see a quoted Exec line.
    ASSERT_TRUE(FileAssociations::CheckAndRepair(home.path(), "/opt/my bats/QuenfelW").Ok());
    const std::string desktop = FileAssociations::DesktopEntryPath(home.path());
    // The shell returns nonzero when the tool is absent. The test is then skipped, but only after
    // the files were written successfully.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    EXPECT_EQ(std::system(("desktop-file-validate '" + desktop + "'").c_str()), 0) << qwtest::ReadFile(desktop);
}

}  // namespace
