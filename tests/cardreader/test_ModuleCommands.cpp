/*
 * Runs ModuleCommands and the CommFile port beneath it against a fake storage module reached
 * through VRserial's device pattern. A test sets the fake's replies, issues a command, then checks
 * the status text it ended with and the letters the fake received. The fixture passes the port a
 * callback that runs while a command waits, so a test can step in during the wait. Received()
 * accumulates over a whole test, so later expectations include earlier letters.
 */
#include "cardreader/ModuleCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeStorageModule.h"

namespace {

class ModuleOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        // The pattern must be in place before init, which opens the device it names. If the ASSERT
        // fails, gtest skips the test body but still runs TearDown.
        VRserial::SetDevicePattern(module.DevicePath());
        ASSERT_EQ(port.init([this] { Pumped(); }, 1, 115200), 0) << port.GetLastErrorText();
    }
    // The pattern is static and would outlive this fixture's module.
    void TearDown() override { VRserial::SetDevicePattern({}); }
    void Pumped() {
        ++pumps;
        // Calling an empty std::function throws, and most tests set no hook.
        if (onPump) onPump();
    }
    std::string Last() const { return statuses.empty() ? std::string() : statuses.back(); }

    // Members are destroyed in reverse order, so commands goes before the port it was given, and
    // the port before the module.
    qwtest::FakeStorageModule module;
    CommFile port;
    int pumps = 0;
    std::function<void()> onPump;
    std::vector<std::string> statuses;
    ModuleCommands commands{port, [this](const std::string& t) { statuses.push_back(t); }};
};

}  // namespace

TEST(CommFile, ClosedAndAbsentPorts) {
    CommFile port;
    std::uint8_t b = 0;
    std::string text;
    EXPECT_EQ(port.ComReadByte(b), -1);
    EXPECT_EQ(port.GetLastErrorText(), "CommFile::ComReadByte - port not initialised");
    EXPECT_EQ(port.ComReadLine(text, 10), -1);
    EXPECT_EQ(port.GetLastErrorText(), "CommFile::ComReadLine - port not initialised");
    EXPECT_EQ(port.ComWriteBytes(&b, 1), -1);
    EXPECT_EQ(port.GetLastErrorText(), "CommFile::ComWriteBytes - port not initialised");
    // The port is still closed here, yet the length is what gets reported: it is checked first.
    EXPECT_EQ(port.ComReadLine(text, 2048), -1);
    EXPECT_EQ(port.GetLastErrorText(), "CommFile::ComReadLine - must ask for <2048 bytes");
    VRserial::SetDevicePattern("/nonexistent/tty%d");
    EXPECT_EQ(port.init({}, 3, 115200), 1);
    EXPECT_EQ(port.GetLastErrorText(), "CommFile::init - CreateFile failed");
    VRserial::SetDevicePattern({});
}

TEST_F(ModuleOnPty, ReadLineKeepsTheLastCharacters) {
    const struct {
        std::string line;
        int len, count;
        std::string text;
    } cases[] = {{"abcdefghijklmnopqrstuvwxyz0123", 25, 30, "fghijklmnopqrstuvwxyz0123"}, {"abc", 6, 3, "abc"}};
    // The result counts the whole line without its CR, even when the text is cut: 30 characters
    // arrive, the last 25 are kept and 30 is returned.
    for (const auto& c : cases) {
        module.Send(c.line + "\r");
        std::string text;
        EXPECT_EQ(port.ComReadLine(text, c.len), c.count);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(ModuleOnPty, VersionAndIdentity) {
    commands.GetVersion();
    EXPECT_EQ(Last(), "Output PIC Firmware V1.04b");

    // The two bytes before the 'V' are skipped, leaving the six-byte version V2100a, which selects
    // 'I'.
    module.SetVersionReply("xxV2100a\r");
    commands.GetId();
    EXPECT_EQ(commands.IdLetter(), 'I');
    EXPECT_EQ(Last(), "KORVO ID = DEMO-MODULE-0001 SN001234");
    EXPECT_EQ(module.Received(), "vvI");

    // Too old for an identity: nothing more is sent.
    module.SetVersionReply("V1.04b\r");
    commands.GetId();
    EXPECT_EQ(Last(), "Incompatible firmware - need upgrade!");
    EXPECT_EQ(module.Received(), "vvIv");

    // Seven characters before the CR instead of six: the status is the port's own error plus what
    // was expected.
    module.SetVersionReply("V123456\r");
    commands.GetVersion();
    EXPECT_EQ(Last(), port.GetLastErrorText() + " [expecting 6 byte version]");
}

TEST(ModuleCommands, IdLetterByFirmware) {
    const struct {
        const char* version;
        // 0 means that no identity is requested. The switch from 'I' back to 'i' lies between V221
        // and V222.
        char letter;
    } cases[] = {{"V00.01", 'i'}, {"V150ab", 0},   {"V200ab", 'I'}, {"V210ab", 'I'},
                 {"V221ab", 'I'}, {"V222ab", 'i'}, {"V230ab", 'i'}, {"V1.04b", 0}};
    for (const auto& c : cases) EXPECT_EQ(ModuleCommands::IdLetterFor(c.version), c.letter) << c.version;
    VRT64 t;
    ASSERT_TRUE(
        ModuleCommands::ParseTimeDigits("0102030405"
                                        "06",
                                        t));
    EXPECT_EQ(ModuleCommands::TimeDigits(t), "010203040506");
    // Each pair of digits is one byte: 01 02 is day 1 * 256 + 2 = 258 from noon on 2000-01-01,
    // then come hour, minute, second and 6 tenths.
    EXPECT_EQ(t, VRT64(2000, 1, 1, 12, 0, 0, 0) + 258 * VRT64::Day + 3 * VRT64::Hour + 4 * VRT64::Minute +
                     5 * VRT64::Second + std::int64_t{600'000});
    EXPECT_FALSE(ModuleCommands::ParseTimeDigits("01020304zz06", t));
}

// A module that answers the version but not the identity keeps the command
// waiting until the port is closed under it.
TEST_F(ModuleOnPty, ClosingThePortEndsAWait) {
    module.SetVersionReply("V230ab\r");
    module.SetIdentityReply("");
    onPump = [this] {
        // V230 selects 'i', so "vi" shows that the identity request is out. Closing earlier would
        // end the version wait instead.
        if (module.Received() == "vi" && pumps > 20) port.close();
    };
    commands.GetId();
    EXPECT_EQ(Last(), "CommFile::ComReadByte - ReadFile failed [expecting CR]");
}

TEST_F(ModuleOnPty, CheckTimeReportsFastOrSlow) {
    const struct {
        std::int64_t offset;
        const char* text;
    } cases[] = {{-2'500'000, "KORVO slow by 2.5 secs"}, {1'000'000, "KORVO fast by 1.0 secs"}};
    for (const auto& c : cases) {
        // The offset is in microseconds and its sign picks the word: -2,500,000 gives "slow by
        // 2.5".
        module.SetClockOffset(c.offset);
        commands.CheckTime();
        EXPECT_EQ(Last(), c.text);
    }
}

TEST_F(ModuleOnPty, SetTimeSendsTheTimeAndStartsTheModule) {
    commands.SetTime();
    EXPECT_EQ(Last(), "KORVO Time Set OK");
    const std::string digits = module.SetTimeDigits();
    EXPECT_EQ(module.Received(), "T" + digits + "G");
    EXPECT_EQ(module.StartCount(), 1);
    // 'G' went out when the computer's clock reached the time sent.
    VRT64 sent;
    ASSERT_TRUE(ModuleCommands::ParseTimeDigits(digits, sent));
    const VRT64 now = VRT64().SetToNow();
    // The clock is read after SetTime returns, so a 'G' sent well ahead of its time would leave
    // sent later than now.
    EXPECT_LE(sent, now);
    EXPECT_LT((now - sent).GetValue(), VRT64::Second);

    module.SetTimeReply("x");
    commands.SetTime();
    EXPECT_EQ(Last(), "Wrong response. Expecting 't' !");
}
