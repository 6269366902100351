#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "cardreader/CFCconfiguration.h"
#include "core/VRconfiguration.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::ReadFile;
using qwtest::ScratchDir;

// The file a first run writes: every key at its default, in file order.
const char* const kDefaultFile =
    "MakeZCfilenames 1\r\nLogPath \r\nTimeZone \r\nFilePath \r\nOutPath \r\nNMEAPath \r\n"
    "BatCallPath \r\nFixDatPath \r\nBeginEndAuto 0\r\nautoDivRat 8\r\nautoMaxTBC 5\r\n"
    "autoLineLength 5\r\nautoSmooth 50\r\nDoFolderPerNight 0\r\nDoSaveDataFile 1\r\nMakeOther 1\r\n"
    "MakeStatus 1\r\nMakeTimeCheckFile 0\r\nMakeResynchCheckFile 0\r\nMakeGPScheckFile 0\r\n"
    "MakeStatusExtraDetail 1\r\nDumpBadData 1\r\nMakeVireta 1\r\nDoSaveOnCal 1\r\nMakeZCA 0\r\n"
    "ZCAtype 1\r\nDoUseAuto 1\r\nDelay \r\nBegin \r\nEnd \r\ndelayactivate 0\r\nbeginendactivate 0\r\n"
    "UseCRCs 0\r\nPortNum 3\r\nWindowPosition 0 0 0 0\r\nSampStratDateFirst 0\r\nSampStratDateLast 0\r\n"
    "SampStratDaily 0\r\nSampStratSessionPreset 1\r\nSampStratTotalPreset 1\r\nSampStratTotalUseDelay 0\r\n"
    "SampStratTotalTdelay 19700101 0000 00.000000\r\nSampStratTotalInterval 0\r\nSampStratTotalNdays 1\r\n"
    "SampStratTotalNweeks 1\r\nSampStratTotalNmonths 1\r\nSampStratStartTime 0\r\nSampStratStartOffset 0\r\n"
    "SampStratEndTime 0\r\nSampStratEndOffset 0\r\nSampStratLatitude 0\r\nSampStratLongitude 0\r\n"
    "SampStratTimeZone 0\r\nSampStratBackgroundRate 0\r\nSampStratPeriodFirstDuration 0\r\n"
    "SampStratPeriodFirstPercent 0\r\nSampStratPeriodFirstRate 0\r\nSampStratPeriodMiddleDuration 0\r\n"
    "SampStratPeriodMiddlePercent 0\r\nSampStratPeriodMiddleRate 0\r\nSampStratPeriodLastDuration 0\r\n"
    "SampStratPeriodLastPercent 0\r\nSampStratPeriodLastRate 0\r\nSampStratCapacity 0\r\n"
    "SampStratDetectorType 0\r\nSampStratCurrentAsleep 0\r\nSampStratCurrentAwake 0\r\n"
    "SampStratCurrentSaving 0\r\nSampStrat15minBins00 0\r\nSampStrat15minBins32 0\r\n"
    "SampStrat15minBins64 0\r\nSampStrat15minBySunBins00 0\r\nSampStrat15minBySunBins32 0\r\n"
    "SampStrat15minBySunBins64 0\r\nSampStratUseFlexibleBySun 0\r\nSampStratUseFlexibleByTime 0\r\nSerialDevice \r\n";

TEST(CFCconfiguration, DefaultsAreWrittenAsAllKeysInFixedOrder) {
    ScratchDir dir;
    const std::string path = dir.File("default_pontrix.cfg");
    CFCconfiguration cfg;
    ASSERT_EQ(cfg.Save(path), 0);
    EXPECT_EQ(ReadFile(path), kDefaultFile);
    EXPECT_EQ(CFCconfiguration::KeyNames().size(), 77u);

    // A missing file leaves every default.
    CFCconfiguration loaded;
    EXPECT_EQ(loaded.Load(dir.File("missing.cfg")), 1);
    EXPECT_EQ(loaded.Load(dir.path()), 1) << "a folder is no settings file";
    ASSERT_EQ(loaded.Save(path), 0);
    EXPECT_EQ(ReadFile(path), kDefaultFile);
}

TEST(CFCconfiguration, EveryKeyRoundTripsInOrder) {
    ScratchDir dir;
    // Every key set to a value of its own, unlike its default: each integer
    // key its place in the file, each text its name with blanks in it.
    std::string file;
    int place = 0;
    for (const char* name : CFCconfiguration::KeyNames()) {
        ++place;
        const std::string key(name);
        std::string value;
        if (key == "WindowPosition")
            value = "-12 34 -567890 2000000000";
        else if (key == "SampStratTotalTdelay")
            value = "19691231 2359 59.500000";  // before 1970: kept as it is
        else if (key.find("Path") != std::string::npos || key == "TimeZone" || key == "Delay" || key == "Begin" ||
                 key == "End")
            value = "/media/card/My Logs " + key + " \xfc";
        else
            value = std::to_string(place * (place % 2 ? -1 : 1));
        file += key + ' ' + value + "\r\n";
    }
    const std::string path = dir.Write("in.cfg", file);
    CFCconfiguration cfg;
    ASSERT_EQ(cfg.Load(path), 0);
    EXPECT_EQ(cfg.LogPath, "/media/card/My Logs LogPath \xfc");
    EXPECT_EQ(cfg.PortNum, 34);
    EXPECT_EQ(cfg.SampStratUseFlexibleByTime, 76);
    EXPECT_EQ(cfg.WindowPosition.right, -567890);
    EXPECT_LT(cfg.SampStratTotalTdelay.GetValue(), 0);

    const std::string out = dir.File("out.cfg");
    ASSERT_EQ(cfg.Save(out), 0);
    EXPECT_EQ(ReadFile(out), file);
}

TEST(CFCconfiguration, LineRules) {
    struct Case {
        const char* lines;
        const char* expect;  // the TimeZone / PortNum / FixDatPath after loading
    };
    const Case cases[] = {
        {"TimeZone\r\n", "+2|3|"},                 // key alone: ignored
        {"TimeZone \r\n", "|3|"},                  // key and blank: empty text
        {"PortNum abc\r\n", "+2|0|"},              // letters read as 0 (COM1)
        {"PortNum  -7x\n", "+2|-7|"},              // as atoi: blanks, sign, digits
        {"portnum 7\r\nTIMEZONE 5\r\n", "+2|3|"},  // another case is another key
        {"PortNum 5\r\nPortNum 6\r\n", "+2|6|"},   // the last one counts
        {"FixDatPath C:\\My Cards\\x.dat\r\n", "+2|3|C:\\My Cards\\x.dat"},
        {"Unknown 1\r\n\r\n \r\nPortNum 99999999999", "+2|2147483647|"},  // no final line end
        // A file cut between CR and LF: the CR is a line end, not a byte of
        // the text (Save could never have written a text ending in CR).
        {"FixDatPath /media/card/x.dat\r", "+2|3|/media/card/x.dat"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        CFCconfiguration cfg;
        cfg.TimeZone = "+2";
        ASSERT_EQ(cfg.Load(dir.Write("c.cfg", c.lines)), 0);
        EXPECT_EQ(cfg.TimeZone + "|" + std::to_string(cfg.PortNum) + "|" + cfg.FixDatPath, c.expect);
    }
}

TEST(CFCconfiguration, SamplingStrategyLinesAreTheSameInBothProgramsFiles) {
    // Both programs keep the card's sampling strategy under the same keys, in
    // the same order, written the same way; only the session preset starts
    // differently (none in QuenfelW, the first in pontrix).
    ScratchDir dir;
    auto strategyLines = [](const std::string& file) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; (at = file.find("SampStrat", at)) != std::string::npos; at = file.find('\n', at))
            lines.push_back(file.substr(at, file.find('\n', at) - at));
        return lines;
    };
    CFCconfiguration card;
    VRconfiguration analysis;
    EXPECT_EQ(card.SampStratSessionPreset, 1);
    EXPECT_EQ(analysis.SampStratSessionPreset, 0);
    std::string given;  // each key a value of its own
    for (const std::string key : CFCconfiguration::KeyNames())
        if (key.starts_with("SampStrat"))
            given += key +
                     (key == "SampStratTotalTdelay" ? " 20120506 2103 04.500000" : " " + std::to_string(given.size())) +
                     "\r\n";
    const std::string in = dir.Write("in.cfg", given);
    ASSERT_EQ(card.Load(in), 0);
    ASSERT_EQ(analysis.Load(in), 0);
    ASSERT_EQ(card.Save(dir.File("card.cfg")), 0);
    ASSERT_EQ(analysis.Save(dir.File("analysis.cfg")), 0);
    const auto lines = strategyLines(ReadFile(dir.File("card.cfg")));
    EXPECT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines, strategyLines(ReadFile(dir.File("analysis.cfg"))));
    EXPECT_EQ(lines, strategyLines(given));
}

TEST(CFCconfiguration, SaveFailuresAndTextsThatCannotBeOneLine) {
    ScratchDir dir;
    CFCconfiguration cfg;
    EXPECT_EQ(cfg.Save(dir.path() + "no/such/folder/x.cfg"), 1);

    // A folder name with a line break would plant keys of its own.
    cfg.LogPath = "/media/x\r\nPortNum 7";
    const std::string path = dir.File("x.cfg");
    ASSERT_EQ(cfg.Save(path), 0);
    CFCconfiguration back;
    ASSERT_EQ(back.Load(path), 0);
    EXPECT_EQ(back.LogPath, "");
    EXPECT_EQ(back.PortNum, 3);

    // A file that cannot be replaced keeps its old bytes.
    if (::geteuid() == 0) return;  // root writes anywhere
    const std::string old = dir.Write("ro/default_pontrix.cfg", "PortNum 8\r\n");
    ::chmod((dir.path() + "ro").c_str(), 0555);
    EXPECT_NE(cfg.Save(old), 0);
    ::chmod((dir.path() + "ro").c_str(), 0755);
    EXPECT_EQ(ReadFile(old), "PortNum 8\r\n");
}

}  // namespace
