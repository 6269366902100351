/*
 * Checks how hex digit replies become temperature, humidity and dew point, and how the monitor
 * talks to a fake sensor interface over a serial device. The decoding tests call static functions
 * and need no port; the others go through a fixture that opens the monitor on the fake's device.
 * In measuring, 1 means a usable reading, 0 a sensor that failed although the link answered, and
 * -1 a failure of the link or of the reply's form. The status text then names the step that
 * failed, so the tests compare result and text together.
 */
#include "devices/TRHmonitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/FakeSensorInterface.h"

namespace {

// The worked example of a sensor reading: SOT 6400, SORH 1536.
constexpr const char* kExample = "0019E60006AC";

// Each value arrives low byte first and is followed by its CRC: "0019" is 0x1900 = 6400 with CRC
// E6, and "0006" is 0x0600 = 1536 with CRC AC. Crc8 takes the high byte before the low one, the
// reverse of the digits, and its second argument differs between temperature (3) and humidity (5),
// so the two CRCs can't be swapped.
TEST(TRHdecode, WorkedExampleConvertsAndChecksCrcs) {
    EXPECT_EQ(TRHmonitor::Crc8(0, 3, 0x19, 0x00), 0xE6);
    EXPECT_EQ(TRHmonitor::Crc8(0, 5, 0x06, 0x00), 0xAC);
    TRHreading r;
    ASSERT_EQ(TRHmonitor::DecodeReading(kExample, r), 1);
    EXPECT_NEAR(r.temperature, 24.0, 1e-9);
    EXPECT_NEAR(r.humidity, 51.469, 0.0005);
    EXPECT_NEAR(r.dewPoint, 13.38, 0.005);
    // Digits of either case decode alike.
    TRHreading lower;
    ASSERT_EQ(TRHmonitor::DecodeReading("0019e60006ac", lower), 1);
    EXPECT_EQ(lower.humidity, r.humidity);
}

TEST(TRHdecode, HumidityAtOrBelowZeroHasNoDewPoint) {
    // SORH 0 gives a relative humidity of about -4 %: temperature and
    // humidity are kept as measured, the dew point as not measured.
    char digits[13];
    // The CRC is computed for the zero humidity value, as a wrong one would fail the whole reading
    // before the dew point is reached. Ten fixed digits and two for the CRC fill the 13-byte
    // buffer with its terminator.
    std::snprintf(digits, sizeof digits, "0019E60000%02X", TRHmonitor::Crc8(0, 5, 0, 0));
    TRHreading r;
    ASSERT_EQ(TRHmonitor::DecodeReading(digits, r), 1);
    EXPECT_NEAR(r.temperature, 24.0, 1e-9);
    EXPECT_LT(r.humidity, 0.0);
    EXPECT_EQ(r.dewPoint, TRHreading::kFailed);
}

TEST(TRHdecode, BadInputGivesFailedReading) {
    struct Case {
        const char* digits;
        int result;
    } cases[] = {
        {"0019E70006AC", 0},    // temperature CRC off by one
        {"0019E60006AD", 0},    // humidity CRC
        {"00G1E60006AC", 0},    // "G1" reads as 0, then fails the CRC
        {"0019E60006A", -1},    // 11 characters
        {"0019E60006AC0", -1},  // 13
        {"", -1},
    };
    for (const Case& c : cases) {
        TRHreading r;
        // 5.0 is a plausible value, so finding kFailed afterwards proves that the decoder
        // overwrote all three fields. One bad CRC fails the other quantity too, even if its own
        // CRC matches.
        r.temperature = r.humidity = r.dewPoint = 5.0;
        EXPECT_EQ(TRHmonitor::DecodeReading(c.digits, r), c.result) << c.digits;
        EXPECT_EQ(r.temperature, TRHreading::kFailed) << c.digits;
        EXPECT_EQ(r.humidity, TRHreading::kFailed) << c.digits;
        EXPECT_EQ(r.dewPoint, TRHreading::kFailed) << c.digits;
    }
    EXPECT_EQ(TRHmonitor::HexByte("G1"), 0);
    // One bad digit makes the whole pair 0; the good digit is not kept as 0x10.
    EXPECT_EQ(TRHmonitor::HexByte("1G"), 0);
    EXPECT_EQ(TRHmonitor::HexByte("aB"), 0xAB);
    EXPECT_EQ(TRHmonitor::HexByte("abc"), 0);
}

// The device pattern is static and outlives the test, so it is set before Open and cleared in
// TearDown. Keep sensors declared before monitor: members are destroyed in reverse order, so the
// monitor goes while the fake device still exists.
class TRHmonitorOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        VRserial::SetDevicePattern(sensors.DevicePath());
        ASSERT_EQ(monitor.Open(1), 1) << monitor.GetStatusText();
    }
    void TearDown() override { VRserial::SetDevicePattern({}); }

    qwtest::FakeSensorInterface sensors;
    TRHmonitor monitor;
};

TEST_F(TRHmonitorOnPty, ConnectsInitialisesAndMeasures) {
    ASSERT_EQ(monitor.MonitorReconnect(), 1) << monitor.GetStatusText();
    ASSERT_EQ(monitor.InitAllChannels(), 1) << monitor.GetStatusText();
    // The fake counts by index where the monitor takes letters: 0 is 'a', 2 is 'c'.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sensors.InitCount(i), 1);
    sensors.SetRaw(2, 6400, 1536);
    TRHreading r;
    ASSERT_EQ(monitor.Measure('c', r), 1) << monitor.GetStatusText();
    EXPECT_NEAR(r.temperature, 24.0, 1e-9);
    EXPECT_NEAR(r.dewPoint, 13.38, 0.005);
    // A measurement sends the channel letter, then 'R'. Just the last two bytes are compared,
    // because the reconnect and the initialisation have sent bytes before them.
    EXPECT_EQ(sensors.Received().substr(sensors.Received().size() - 2), "cR");
}

TEST_F(TRHmonitorOnPty, CrcErrorIsMeasuredOnceMore) {
    // One spoilt reply is queued; once it is used up the fake answers with its own good reading,
    // which the second read gets.
    sensors.QueueReadReply(0, "Sa" + qwtest::FakeSensorInterface::Digits(6400, 1536, true) + "s");
    TRHreading r;
    ASSERT_EQ(monitor.Measure('a', r), 1) << monitor.GetStatusText();
    EXPECT_NEAR(r.temperature, 24.0, 1e-9);
    EXPECT_EQ(sensors.ReadCount(0), 2);
    EXPECT_EQ(sensors.InitCount(0), 1);  // the repeat initialises first

    // Two bad replies in a row: the sensor failed, no reconnect.
    const std::string bad = "Sa" + qwtest::FakeSensorInterface::Digits(6400, 1536, true) + "s";
    sensors.QueueReadReply(0, bad);
    sensors.QueueReadReply(0, bad);
    // r still holds the good reading from above, so kFailed below shows that a failed measurement
    // doesn't leave old values behind.
    EXPECT_EQ(monitor.Measure('a', r), 0);
    EXPECT_EQ(monitor.GetStatusText(), "Ch a measuring SetValues failure");
    EXPECT_EQ(r.temperature, TRHreading::kFailed);
    EXPECT_EQ(sensors.ProbeCount(), 0);
}

TEST_F(TRHmonitorOnPty, NReplyReinitialisesTheSensor) {
    sensors.SetInitialised(1, false);
    TRHreading r;
    ASSERT_EQ(monitor.Measure('b', r), 1) << monitor.GetStatusText();
    EXPECT_EQ(sensors.InitCount(1), 1);
    EXPECT_EQ(sensors.ReadCount(1), 2);
    // Read 'b', get the refusal, select 'b' again, initialise with 'I', then read without another
    // select.
    EXPECT_EQ(sensors.Received(), "bRbIR");

    // A sensor that refuses to initialise is a sensor failure: result 0.
    sensors.SetInitialised(1, false);
    sensors.SetRefusing(1, true);
    EXPECT_EQ(monitor.Measure('b', r), 0);
    EXPECT_EQ(monitor.GetStatusText(), "Chan b return Y failed");
    EXPECT_EQ(r.humidity, TRHreading::kFailed);
}

TEST_F(TRHmonitorOnPty, CommunicationFailuresReconnect) {
    // A garbled reply: -1, and the link is woken and checked again.
    sensors.QueueReadReply(3, "Xd" + qwtest::FakeSensorInterface::Digits(6400, 1536) + "s");
    TRHreading r;
    // Unlike a CRC error, a reply that doesn't start with 'S' is not measured again within the
    // call: it returns -1 after the probe.
    EXPECT_EQ(monitor.Measure('d', r), -1);
    EXPECT_EQ(monitor.GetStatusText(), "Ch d measuring return not S");
    EXPECT_EQ(sensors.ProbeCount(), 1);

    sensors.QueueReadReply(3, "short");
    EXPECT_EQ(monitor.Measure('d', r), -1);
    EXPECT_EQ(monitor.GetStatusText(), "Ch d measuring GetLine");
}

TEST_F(TRHmonitorOnPty, SelectAndInitFailures) {
    sensors.SetRefusing(2, true);
    EXPECT_EQ(monitor.InitAllChannels(), 0);
    EXPECT_EQ(monitor.GetStatusText(), "Chan c return Y failed");
    EXPECT_EQ(sensors.InitCount(3), 0);  // stops at the first failure

    sensors.SetSilent(true);
    TRHreading r;
    // Silence already fails at selecting the channel, hence -1, where a refusing sensor gives 0.
    // MonitorReconnect reports the same silence as 0.
    EXPECT_EQ(monitor.Measure('b', r), -1);
    EXPECT_EQ(monitor.GetStatusText(), "Ch b got not 1 charmeasuring");
    EXPECT_EQ(monitor.MonitorReconnect(), 0);
    EXPECT_EQ(monitor.GetStatusText(), "MonitorReconnect no response to T");
}

// Without the fixture no port is ever opened, and both calls must return -1 instead of 0, so a
// closed port isn't taken for a failed sensor.
TEST(TRHmonitorClosed, ReportsThePortClosed) {
    TRHmonitor monitor;
    TRHreading r;
    EXPECT_EQ(monitor.Measure('a', r), -1);
    EXPECT_EQ(monitor.GetStatusText(), "Ch a measuring comm not open");
    EXPECT_EQ(monitor.InitChannel('e'), -1);
    EXPECT_EQ(monitor.GetStatusText(), "Chan e comm not opem");
}

}  // namespace
