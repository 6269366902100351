/*
 * Runs the monitor against a simulated module behind a terminal device, so that real serial reads,
 * writes and time-outs take part. A test sets the module's replies or queues stream bytes, calls
 * the monitor and compares its return codes, error text and queues, often with the bytes the
 * module received. The device pattern is shared state outside the monitor, so it is set before a
 * port is opened and put back after the test.
 */
#include "devices/Monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "core/DataLog.h"
#include "core/ProgramLog.h"
#include "tests/support/FakeStorageModule.h"
#include "tests/support/LiveStreamBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

class MonitorOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        VRserial::SetDevicePattern(module.DevicePath());
        ASSERT_EQ(monitor.OpenPort(1), 1) << monitor.GetErrorText();
    }
    void TearDown() override { VRserial::SetDevicePattern({}); }

    // Polls until the predicate holds or two seconds have passed; returns
    // the poll codes seen other than 1 (no byte).
    std::vector<int> PollUntil(const std::function<bool(const std::vector<int>&)>& done) {
        // The predicate also runs before the first poll, on an empty list, so one that uses back()
        // must test for empty first. A time-out is not reported here; it shows when the caller
        // compares the codes.
        std::vector<int> codes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done(codes) && std::chrono::steady_clock::now() < end) {
            const int code = monitor.ReadStream();
            if (code != Monitor::kNoByte) codes.push_back(code);
        }
        return codes;
    }

    // The order matters: the module is built first and destroyed last, so the monitor never
    // outlives its device.
    qwtest::FakeStorageModule module;
    Monitor monitor;
};

}  // namespace

TEST_F(MonitorOnPty, QuerySettingsReadsEveryField) {
    module.SetSensitivity(0x3C);
    module.SetDivRatio(16);
    ASSERT_EQ(monitor.QuerySettings(), 1) << monitor.GetErrorText();
    const ModuleSettings& s = monitor.GetModuleSettings();
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.version, "V1.04b");
    EXPECT_EQ(s.identity, "DEMO-MODULE-0001");
    EXPECT_EQ(s.secondIdentity, "SN001234");
    EXPECT_EQ(s.sensitivity, 0x3C);
    EXPECT_EQ(s.divisionRatio, 16);
    // The g ends any streaming and the CR checks that a module answers, before one letter asks for
    // each reply.
    EXPECT_EQ(module.Received(), "g\rvikl");
    int div = 0, sens = 0;
    ASSERT_EQ(monitor.GetSettings(div, sens), 1);
    EXPECT_EQ(div, 16);
    EXPECT_EQ(sens, 0x3C);
}

TEST_F(MonitorOnPty, OlderModuleRepliesAreAccepted) {
    // The version reply is seven bytes either way, and a CR at its end is not kept. An absent
    // first identity field is filled with blanks to its full width of 16.
    module.SetVersionReply("V2.00ab");      // a seventh character in place of CR
    module.SetIdentityReply("SN009876\r");  // second field only
    ASSERT_EQ(monitor.QuerySettings(), 1) << monitor.GetErrorText();
    EXPECT_EQ(monitor.GetModuleSettings().version, "V2.00ab");
    EXPECT_EQ(monitor.GetModuleSettings().identity, std::string(16, ' '));
    EXPECT_EQ(monitor.GetModuleSettings().secondIdentity, "SN009876");
}

TEST_F(MonitorOnPty, BadQueryRepliesLeaveTheSettingsInvalid) {
    struct Case {
        std::function<void()> arrange;
        const char* text;
    };
    const Case cases[] = {
        {[&] { module.SetVersionReply("X1.04b\r"); }, "No valid response to v"},
        {[&] { module.SetVersionReply("V1.0\r"); }, "No valid response to v"},
        {[&] { module.SetIdentityReply("\rSHORT\r"); }, "No valid response to i"},
        {[&] { module.SetSilent(true); }, "No KORVO found"},
    };
    for (const auto& c : cases) {
        // The good query shows that the round before was undone, and it sets valid to 1, so the 0
        // checked below must come from the failed query.
        ASSERT_EQ(monitor.QuerySettings(), 1);
        c.arrange();
        EXPECT_EQ(monitor.QuerySettings(), 0);
        EXPECT_EQ(monitor.GetErrorText(), c.text);
        EXPECT_EQ(monitor.GetModuleSettings().valid, 0);
        module.SetVersionReply("V1.04b\r");
        module.SetIdentityReply("\rDEMO-MODULE-0001 SN001234\r");
        module.SetSilent(false);
    }
}

TEST_F(MonitorOnPty, SetSettingsClampsAndSendsSlowly) {
    // The arguments are division ratio, then sensitivity, but the sensitivity is sent first, with
    // K. Both are clamped and go out as two hex digits: 300 becomes 255 or FF, and 100 becomes 64
    // or 40.
    ASSERT_EQ(monitor.SetSettings(100, 300), 1) << monitor.GetErrorText();
    EXPECT_EQ(module.Received(), "g\rKFFL40");
    EXPECT_EQ(module.Sensitivity(), 0xFF);
    EXPECT_EQ(module.DivRatio(), 64);
    ASSERT_EQ(monitor.SetSettings(0, -5), 1);
    EXPECT_EQ(module.Sensitivity(), 0);
    EXPECT_EQ(module.DivRatio(), 1);
    module.SetSetReply("");
    EXPECT_EQ(monitor.SetSettings(8, 16), 0);
    EXPECT_EQ(monitor.GetErrorText(), "No reply from K");
    module.SetSetReply("x");
    EXPECT_EQ(monitor.SetSettings(8, 16), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Incorrect reply to K");
}

// The probe reads its answer with time-outs of its own: 100 ms, then 300 ms
// for a first read that got nothing; after a first piece that is no answer,
// 500 ms. A late reply and a second piece come halfway through the read
// meant to catch them, so that a busy machine's delays (on either side of
// the terminal) do not move them into another read.
TEST_F(MonitorOnPty, ProbeReplies) {
    // The delays are midpoints: 250 lies between 100 and 100 + 300, and 350 between 100 and 100 +
    // 500. Of the wrong first pieces here, only the one of two characters gets a second try.
    struct Case {
        std::string first;
        int delayMs;
        std::string later;
        int result;
        std::string text;
    };
    const std::string noise(70, 'x');
    const Case cases[] = {
        {"?\r", 0, "", 1, ""},
        {"?", 0, "", 1, ""},
        {"?\rjk", 0, "", 1, ""},
        {"z?", 0, "", 1, ""},
        {"?\r", 250, "", 1, ""},          // caught by the second, longer read
        {"ab", 0, noise + "?\r", 1, ""},  // second try, past 64 bytes
        {"ab", 0, "?", 1, ""},
        {"ab", 0, "", 0, "Received 0 chars on 2nd try"},
        {"ab", 0, "zzz", 0, "No valid reply in 3 chars on 2nd try"},
        {"abcd", 0, "", 0, "Bad return to CR, too few chars for 2nd try"},
        {"abc", 0, "", 0, "Bad return to CR, too few chars for 2nd try"},
        {"", 0, "", 0, "Bad return to CR, too few chars for 2nd try"},
    };
    for (const auto& c : cases) {
        module.SetProbeReply(c.first, c.delayMs, c.later, 350);
        EXPECT_EQ(monitor.Probe(), c.result) << c.first << " + " << c.later;
        if (!c.result) {
            EXPECT_EQ(monitor.GetErrorText(), c.text) << c.first << " + " << c.later;
        }
        // A later piece still under way would be read as the answer to the next case.
        ASSERT_TRUE(module.WaitUntilSent(2000));
    }
}

TEST_F(MonitorOnPty, StreamDecodesValuesAndRestartsAfterOverflow) {
    // 389, 0, 640, 5, overflow; after the restart 5 and 6.
    module.QueueBurst(std::string("\x85\x03\x80\x00\x80\x05\x85\x80\x80\x80", 10));
    module.QueueBurst("\x85\x86\x80");
    ASSERT_EQ(monitor.Start(), 1);
    const std::vector<int> codes = PollUntil(
        [](const std::vector<int>& seen) { return std::count(seen.begin(), seen.end(), int{Monitor::kValue}) == 6; });
    // Code 9 is a byte that completes nothing, 14 a value, 11 the overflow and 12 the restart,
    // which sends the second G. A value is reported on the lead byte after it: 85 and 03 give 9
    // each, then 80 gives 14 for 389.
    EXPECT_EQ(codes, (std::vector<int>{9, 9, 14, 9, 14, 9, 14, 14, 9, 11, 12, 9, 14, 14}));
    EXPECT_EQ(module.Received(), "GG");
    // PopValue returns 0 for an empty queue, so a measured 0 has to be changed to stay visible.
    for (int v : {389, 1, 640, 5, 5, 6}) EXPECT_EQ(monitor.PopValue(), v);  // a 0 comes out as 1
    EXPECT_EQ(monitor.PopValue(), 0);
}

TEST_F(MonitorOnPty, AFastBurstArrivesWholeAndInOrder) {
    // 30,000 values of one to three bytes, far more than the terminal and
    // the value queue hold at once; the display side drains as it goes.
    std::vector<int> sent;
    // The product stays below 2^31, and values below 300000 need at most three groups of seven
    // bits. The extra 1 queued behind them is not expected back: its lead byte only releases the
    // last value.
    for (int i = 0; i < 30000; ++i) sent.push_back((i * 7919) % 300000);
    module.QueueBurst(qwtest::LiveValues(sent) + qwtest::LiveValue(1));
    ASSERT_EQ(monitor.Start(), 1);
    std::vector<int> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        monitor.ReadStream();
        for (int v = monitor.PopValue(); v != 0; v = monitor.PopValue()) got.push_back(v);
    }
    for (int& v : sent) v = v == 0 ? 1 : v;
    EXPECT_EQ(got, sent);
}

TEST_F(MonitorOnPty, InformationBytesAreQueued) {
    // The length is given because the text holds a zero byte. 80 81 opens information mode and 00
    // closes it, so 87 is a value again and the last 80 releases it.
    module.QueueBurst(std::string("\x80\x81\x12\x9A\x00\x87\x80", 7));
    ASSERT_EQ(monitor.Start(), 1);
    const std::vector<int> codes =
        PollUntil([](const std::vector<int>& seen) { return !seen.empty() && seen.back() == Monitor::kValue; });
    EXPECT_EQ(codes, (std::vector<int>{9, 9, 13, 13, 9, 9, 14}));
    EXPECT_EQ(monitor.PopValue(), 7);
    EXPECT_EQ(monitor.PopInfoByte(), 0x12);
    EXPECT_EQ(monitor.PopInfoByte(), 0x9A);
    EXPECT_EQ(monitor.PopInfoByte(), 0);
}

TEST_F(MonitorOnPty, OperationsRefusedInTheWrongState) {
    EXPECT_EQ(monitor.OpenPort(1), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Port already open");
    EXPECT_EQ(monitor.Stop(), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Already not recording");
    ASSERT_EQ(monitor.Start(), 1);
    EXPECT_EQ(monitor.Start(), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Already recording");
    EXPECT_EQ(monitor.QuerySettings(), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Recording");
    EXPECT_EQ(monitor.SetSettings(8, 8), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Still recording");
    EXPECT_EQ(monitor.Close(), 0);  // streaming: stays open
    EXPECT_TRUE(monitor.IsOpen());
    EXPECT_EQ(monitor.StopAndClose(), 1);
    EXPECT_FALSE(monitor.IsOpen());
    // The bytes cross the terminal in their own time, even after the port is closed, hence the
    // wait. Just the start and the stop arrive, so the refused calls sent nothing.
    ASSERT_TRUE(module.WaitForReceived(2, 1000));
    EXPECT_EQ(module.Received(), "Gg");
    EXPECT_FALSE(module.Streaming());
    EXPECT_EQ(monitor.ReadStream(), Monitor::kPortClosed);
    EXPECT_EQ(monitor.StopAndClose(), 0);
    EXPECT_EQ(monitor.Start(), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Serial port not open");
    EXPECT_EQ(monitor.QuerySettings(), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Serial Port not open");
}

TEST_F(MonitorOnPty, OverlongValuesAreDroppedWithANoteInTheDataLog) {
    qwtest::ScratchDir scratch{"dlog"};
    DataLoggingEnabled = 1;
    ASSERT_EQ(StartDataLog(scratch.path()), 1);
    // 7, then a run of 40 groups (far past 32 bits), then 9 and 10.
    module.QueueBurst("\x87" + std::string(1, '\x81') + std::string(39, '\x01') + "\x89\x8A\x80\x80\x80");
    ASSERT_EQ(monitor.Start(), 1);
    const std::vector<int> codes =
        PollUntil([](const std::vector<int>& seen) { return !seen.empty() && seen.back() == Monitor::kOverflow; });
    // The log is stopped before its file is read. The switch is global, so it is put back for the
    // tests that follow.
    StopDataLog();
    DataLoggingEnabled = 0;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int{Monitor::kValue}), 3);
    for (int v : {7, 9, 10}) EXPECT_EQ(monitor.PopValue(), v);
    EXPECT_EQ(monitor.PopValue(), 0);
    std::string log;
    for (const auto& e : std::filesystem::directory_iterator(scratch.dir())) {
        std::ifstream in(e.path(), std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(log.find("INFO value of more than 31 bits dropped"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO overflow"), std::string::npos);
}

TEST(MonitorPort, MissingDeviceFailsToOpen) {
    // Without the fixture nothing resets the pattern, so the test does it itself. It uses only
    // EXPECT, so a failed check still reaches that last line.
    VRserial::SetDevicePattern("/nonexistent/tty%d");
    Monitor m;
    EXPECT_EQ(m.OpenPort(1), 0);
    EXPECT_EQ(m.GetErrorText(), "Port open failed");
    VRserial::SetDevicePattern({});
}
