/*
 * Runs lists of command-line tokens through the switch parser and compares the resulting settings
 * and hook calls. Log switches and configuration names leave the parser through hooks, while the
 * other results are stored in a StartupSwitches value, so a helper gathers both in one result.
 * Separate checks cover the search for the multi switch, the choice of a file to open and the
 * reading of a leading number, which take tokens or text directly.
 */
#include "app/StartupSwitches.h"

#include <gtest/gtest.h>

namespace {

struct Parsed {
    StartupSwitches v;
    std::vector<std::string> logs;
    std::vector<std::string> configs;
};

// The hooks write into r by reference, so r has to outlive the parse call. A fresh result for each
// call keeps one case's settings out of the next.
Parsed Parse(const std::vector<std::string>& tokens) {
    Parsed r;
    StartupSwitchHooks h;
    h.logSwitch = [&](const std::string& s) { r.logs.push_back(s); };
    h.configName = [&](const std::string& s) { r.configs.push_back(s); };
    ParseStartupSwitches(tokens, r.v, h);
    return r;
}

TEST(StartupSwitches, TableOfSwitches) {
    struct Case {
        // The first token stands for the program name, so the switches under test start at the
        // second.
        std::vector<std::string> tokens;
        std::vector<std::string> logs;
        std::vector<std::string> configs;
        std::string filter;
        int port;
        bool summary;
        int summaryPort;
        bool passFail;
    };
    // A later switch replaces an earlier one even when it is empty: -fX followed by -f leaves no
    // filter. A bare -s turns the summary on with port 0, -s2 also sets port 2, and -sxy turns on
    // nothing.
    const Case cases[] = {
        // Longer prefixes are tested first: the log switches never become "-f" or "-d".
        {{"/opt/q/QuenfelW", "-flogging"}, {"-flogging"}, {}, "", 0, false, 0, false},
        {{"q", "-f1logging"}, {"-f1logging"}, {}, "", 0, false, 0, false},
        {{"q", "-dlogging"}, {"-dlogging"}, {}, "", 0, false, 0, false},
        {{"q", "-loggingExtra"}, {"-logging"}, {}, "", 0, false, 0, false},
        {{"q", "-f/tmp/bats.vrf"}, {}, {}, "/tmp/bats.vrf", 0, false, 0, false},
        {{"q", "-fX", "-f"}, {}, {}, "", 0, false, 0, false},
        {{"q", "-dnight"}, {}, {"night"}, "", 0, false, 0, false},
        {{"q", "-d"}, {}, {}, "", 0, false, 0, false},
        {{"q", "-p5"}, {}, {}, "", 5, false, 0, false},
        {{"q", "-p0"}, {}, {}, "", 0, false, 0, false},
        {{"q", "-p"}, {}, {}, "", 0, false, 0, false},
        {{"q", "-pabc"}, {}, {}, "", 0, false, 0, false},
        {{"q", "-s"}, {}, {}, "", 0, true, 0, false},
        {{"q", "-s2"}, {}, {}, "", 0, true, 2, false},
        {{"q", "-sxy"}, {}, {}, "", 0, false, 0, false},
        {{"q", "-check"}, {}, {}, "", 0, false, 0, true},
        {{"q", "-tester", "-multi", "file.zc"}, {}, {}, "", 0, false, 0, false},
        // The scan stops at the first empty token.
        {{"q", "", "-p7"}, {}, {}, "", 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens.back());
        const Parsed r = Parse(c.tokens);
        EXPECT_EQ(r.logs, c.logs);
        EXPECT_EQ(r.configs, c.configs);
        EXPECT_EQ(r.v.buddyFilterPath, c.filter);
        EXPECT_EQ(r.v.serialPortArg, c.port);
        EXPECT_EQ(r.v.summaryOutput, c.summary);
        EXPECT_EQ(r.v.summaryPort, c.summaryPort);
        EXPECT_EQ(r.v.passFailFolders, c.passFail);
        // No row holds -r or -R, so none of the other switches may start recording.
        EXPECT_FALSE(r.v.recordAtLaunch);
    }
}

TEST(StartupSwitches, RecordingAtLaunch) {
    Parsed r = Parse({"q", "-R"});
    EXPECT_TRUE(r.v.recordAtLaunch);
    EXPECT_FALSE(r.v.nightFolders);
    EXPECT_EQ(r.v.recordingFolder, "");

    // Lower-case -r asks for night folders and -R does not. The folder gets a closing slash if it
    // lacks one, so /a/ is not given a second.
    r = Parse({"q", "-r/data/night"});
    EXPECT_TRUE(r.v.recordAtLaunch);
    EXPECT_TRUE(r.v.nightFolders);
    EXPECT_EQ(r.v.recordingFolder, "/data/night/");

    r = Parse({"q", "-r/a/", "-R/b"});
    EXPECT_FALSE(r.v.nightFolders) << "the last of -r/-R decides";
    EXPECT_EQ(r.v.recordingFolder, "/b/");
}

TEST(StartupSwitches, MultiAndFileToOpen) {
    EXPECT_TRUE(HasMultiSwitch({"q", "-multi"}));
    EXPECT_TRUE(HasMultiSwitch({"q", "x-multiple"})) << "a plain substring search";
    EXPECT_FALSE(HasMultiSwitch({"q", "-Multi"}));
    // The program path is passed over although it is no switch, and a blank inside a file name
    // does not split it.
    EXPECT_EQ(FileToOpenFromTokens({"/usr/bin/QuenfelW", "-p3", "/data/a b.zc"}), "/data/a b.zc");
    EXPECT_EQ(FileToOpenFromTokens({"/usr/bin/QuenfelW", "-multi"}), "");
    EXPECT_EQ(LeadingNumber(" 42abc"), 42);
    EXPECT_EQ(LeadingNumber("-3"), -3);
    // A number too large for int stops at the largest int instead of wrapping round.
    EXPECT_EQ(LeadingNumber("99999999999"), 2147483647);
}

}  // namespace
