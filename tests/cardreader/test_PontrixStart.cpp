/*
 * Checks what the card reader sets up around its operations: command line switches turned into a
 * sector limit, the log file, the gate that admits one operation at a time, and the passage of
 * settings into the dialog values and back. The log tests freeze the platform clock, so file names
 * and line stamps can be compared as exact text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardreader/CardGate.h"
#include "cardreader/PontrixCommandLine.h"
#include "cardreader/PontrixDlgValues.h"
#include "cardreader/PontrixLog.h"
#include "platform/Clock.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

TEST(PontrixCommandLine, CardSizeLimit) {
    struct Case {
        std::vector<std::string> tokens;
        std::uint64_t freeSectors;
    };
    // A megabyte is 2048 sectors of 512 bytes, so 1.5 gives 3072. A result of 0 means no limit,
    // which is also where zero, negative and unreadable numbers end. An exponent is not accepted:
    // 1e3 does not count as 1000 or as 1.
    const Case cases[] = {
        {{"/opt/pontrix", "-d512"}, 1048576},
        {{"/opt/pontrix", "-d1.5"}, 3072},
        {{"/opt/pontrix", "-d+2"}, 4096},
        {{"/opt/pontrix", "-d0"}, 0},
        {{"/opt/pontrix", "-d-3"}, 0},
        {{"/opt/pontrix", "-d"}, 0},
        {{"/opt/pontrix", "-dabc"}, 0},
        {{"/opt/pontrix", "-d1e3"}, 0},
        {{"/opt/pontrix", "-d4", "-dabc"}, 8192},         // a token without a number changes nothing
        {{"/opt/pontrix", "-d4", "-d1"}, 2048},           // the last one counts
        {{"/home/me/my tools/-d7"}, 0},                   // the program path is no switch
        {{"/opt/pontrix", "-d99999999999999999999"}, 0},  // beyond counting: no limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens.back());
        EXPECT_EQ(FreeSectorLimit(PontrixCommandLine::Parse(c.tokens).cardSizeLimitMb), c.freeSectors);
    }
    // The switch has to be spelled in full: "-log" is not counted.
    EXPECT_EQ(PontrixCommandLine::Parse({"p", "-logging"}).loggingSwitches, 1);
    EXPECT_EQ(PontrixCommandLine::Parse({"p", "-log", "-d5"}).loggingSwitches, 0);
}

class PontrixLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The last field is microseconds. The log cuts it to milliseconds without rounding, so
        // 127900 appears as .127.
        platform::SetClockForTesting([] { return platform::LocalTime{2026, 3, 7, 14, 5, 33, 127900}; });
    }
    // The test clock is global to the process and would otherwise stay frozen for later tests.
    void TearDown() override { platform::SetClockForTesting({}); }
};

TEST_F(PontrixLogFile, LogIsNamedByItsStartAndAppendsLines) {
    qwtest::ScratchDir dir;
    PontrixLog log;
    log.WriteLogLine("before");  // logging off: nothing
    EXPECT_TRUE(qwtest::FilesIn(dir.path()).empty());

    log.Start(dir.path());
    EXPECT_EQ(log.Path(), dir.path() + "20260307_1405_33Log.txt");
    log.WriteLogLine("Done OnreadVireta", 42);
    // Start writes the InitInstance line itself. The optional number goes between the stamp and
    // the text as "@42".
    EXPECT_EQ(qwtest::ReadFile(log.Path()), "1405:33.127 InitInstance\r\n1405:33.127 @42 Done OnreadVireta\r\n");

    // A second start in the same second appends to the same file.
    PontrixLog again;
    again.Start(dir.path());
    // 25 characters are the first line up to and including its CR.
    EXPECT_EQ(qwtest::ReadFile(log.Path()).substr(0, 25), "1405:33.127 InitInstance\r");
    EXPECT_EQ(qwtest::FilesIn(dir.path()).size(), 1u);

    // A log that cannot be opened drops its lines.
    PontrixLog lost;
    lost.Start(dir.path() + "missing/");
    lost.WriteLogLine("dropped");
    // Start does not create the folder it is given.
    EXPECT_FALSE(qwtest::Exists(dir.path() + "missing"));
}

TEST(CardGate, OneOperationAtATime) {
    CardGate gate;
    EXPECT_FALSE(gate.IsBusy());
    ASSERT_TRUE(gate.Enter("Download"));
    EXPECT_FALSE(gate.Enter("Erase")) << "no Erase inside a Download";
    // A refused Enter leaves the holder unchanged. Leave takes no name, so only the operation
    // whose Enter succeeded should call it.
    EXPECT_EQ(gate.Holder(), "Download");
    gate.Leave();
    EXPECT_TRUE(gate.Enter("Erase"));
    EXPECT_EQ(gate.Holder(), "Erase");
}

TEST(PontrixDlgValues, DialogKeysGoBackAndTheOthersStayAsLoaded) {
    CFCconfiguration cfg;
    cfg.FixDatPath = "kept";
    cfg.MakeTimeCheckFile = 1;
    cfg.SampStratCurrentAwake = 77;
    cfg.DoSaveDataFile = 0;
    cfg.UseCRCs = 1;
    cfg.WindowPosition = {10, 20, 30, 40};
    cfg.PortNum = 6;
    cfg.Begin = "19:30:00";

    PontrixDlgValues v = PontrixDlgValues::FromSettings(cfg);
    EXPECT_EQ(v.portIndex, 6);
    EXPECT_EQ(v.useCRCs, 0) << "the CRC option starts at 0 in every run";
    EXPECT_EQ(v.windowLeft, 10);
    v.windowLeft = 111;
    v.windowTop = 222;
    v.portIndex = 1;

    // ToSettings writes only part of the configuration, so it must be given one that already holds
    // the loaded values. FixDatPath and the other fields it does not write survive only because
    // out starts as a copy of cfg.
    CFCconfiguration out = cfg;
    v.ToSettings(out);
    EXPECT_EQ(out.PortNum, 1);
    EXPECT_EQ(out.Begin, "19:30:00");
    // DoSaveDataFile was loaded as 0 and not touched since, yet it goes back as 1.
    EXPECT_EQ(out.DoSaveDataFile, 1);
    EXPECT_EQ(out.UseCRCs, 0);
    EXPECT_EQ(out.FixDatPath, "kept");
    EXPECT_EQ(out.MakeTimeCheckFile, 1);
    EXPECT_EQ(out.SampStratCurrentAwake, 77);
    EXPECT_EQ(out.WindowPosition.left, 111);
    EXPECT_EQ(out.WindowPosition.top, 222);
    // Only left and top come from the dialog values. Right and bottom keep their loaded 30 and 40,
    // even though the corner moved to 111, 222.
    EXPECT_EQ(out.WindowPosition.right, 30);
    EXPECT_EQ(out.WindowPosition.bottom, 40);
}

}  // namespace
