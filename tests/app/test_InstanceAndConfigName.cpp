/*
 * Checks two kinds of names: the one that tells whether two program starts are the same instance,
 * and the one of the current configuration. The instance name is a fixed base followed by the
 * program path in a common spelling, from which a file name is then made. The configuration name
 * is kept in global variables together with its folder, so the fixture sets them up and puts them
 * back around each test.
 */
#include "app/ConfigurationName.h"
#include "app/InstanceName.h"
#include "core/VRconfiguration.h"

#include <gtest/gtest.h>

#include "tests/core/ScratchFolder.h"

namespace {

const std::string kBase = "QuenfelW-4C7E2A19-B35D-4F08-9E61-7A2D0C5B83F4";

TEST(InstanceName, LowerCasedSlashedAndCut) {
    EXPECT_EQ(MakeInstanceMutexName("/opt/Quenfel/QuenfelW"), kBase + "/opt/quenfel/quenfelw");
    EXPECT_EQ(MakeInstanceMutexName("C:\\Program Files\\QuenfelW.exe"), kBase + "c:/program files/quenfelw.exe");
    // Paths that differ only in case are one instance; other folders are not.
    EXPECT_EQ(MakeInstanceMutexName("/a/QuenfelW"), MakeInstanceMutexName("/A/quenfelw"));
    EXPECT_NE(MakeInstanceMutexName("/a/QuenfelW"), MakeInstanceMutexName("/b/QuenfelW"));
    // Long paths sharing their first 259 - 45 characters count as one.
    const std::string longA = "/" + std::string(300, 'x') + "/a";
    const std::string longB = "/" + std::string(300, 'x') + "/b";
    // The base takes 45 characters and leaves 214 for the path, so the different endings after 300
    // letters are cut off.
    EXPECT_EQ(MakeInstanceMutexName(longA).size(), 259u);
    EXPECT_EQ(MakeInstanceMutexName(longA), MakeInstanceMutexName(longB));

    const std::string file = InstanceFileName(MakeInstanceMutexName("/opt/q/QuenfelW"));
    // The file name is always 17 characters longer than the base, however long the path is, and a
    // slash in it would point into another folder.
    EXPECT_EQ(file.size(), kBase.size() + 17);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file, InstanceFileName(MakeInstanceMutexName("/OPT/Q/quenfelw")));
    EXPECT_NE(file, InstanceFileName(MakeInstanceMutexName("/opt/r/QuenfelW")));
}

class ConfigName : public ::testing::Test {
protected:
    void SetUp() override {
        // Names are looked up in this folder, so it must be set before SetConfigurationName is
        // called.
        theDefaultFolder = data.path();
        data.Write("night.cfg", "LastConfig x\r\n");
        data.Write("default.cfg", "");
    }
    void TearDown() override {
        theDefaultFolder.clear();
        theConfigFolder.clear();
        theConfigName = "default";
    }
    ScratchFolder data;
    ScratchFolder elsewhere;
};

TEST_F(ConfigName, TableOfNames) {
    struct Case {
        std::string text;
        // Skips the check that the file exists: "missing" is then accepted, and without it the
        // name falls back to "default". An empty name is refused either way.
        bool skipTest;
        bool result;
        std::string name;
    };
    const Case cases[] = {
        {"night", false, true, "night"},
        {"night.cfg", false, true, "night"},
        {"/somewhere/else/night.cfg", false, true, "night"},  // only the base name counts
        {"D:\\Configs\\night.cfg", false, true, "night"},     // a Windows path from an old file
        {"missing", false, false, "default"},
        {"missing", true, true, "missing"},
        {"", true, false, "default"},
        {".cfg", true, false, "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Values that no case expects, so a call that left either variable alone would be noticed.
        theConfigName = "before";
        theConfigFolder = "/nowhere/";
        EXPECT_EQ(SetConfigurationName(c.text, c.skipTest), c.result);
        EXPECT_EQ(theConfigName, c.name);
        EXPECT_EQ(theConfigFolder, data.path()) << "a configuration always lives in the data folder";
    }
    EXPECT_EQ(CurrentConfigurationPath(), data.path() + "default.cfg");
}

TEST_F(ConfigName, FileInAnotherFolderLooksInTheDataFolder) {
    // The file exists, but not in the data folder, so it must not be found through its path.
    elsewhere.Write("only-here.cfg", "");
    EXPECT_FALSE(SetConfigurationName(elsewhere.path() + "only-here.cfg", false));
    EXPECT_EQ(theConfigName, "default");
}

TEST(RestoreFileNumber, ClampedToTen) {
    // Only the upper end is limited; zero and negative numbers pass through unchanged.
    const std::pair<int, int> cases[] = {{25, 10}, {10, 10}, {3, 3}, {0, 0}, {-2, -2}};
    for (auto [in, out] : cases) EXPECT_EQ(ClampRestoreFileNumber(in), out) << in;
}

}  // namespace
