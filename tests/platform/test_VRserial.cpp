/*
 * Drives the serial port class, first without any device and then against a fake storage module at
 * the other end of a pseudo-terminal. The device pattern is shared by the whole class, so a test
 * that sets it must restore the default afterwards. The port starts closed, must be opened before
 * any transfer and keeps the text of its last error. Most of the timing checks use lower bounds,
 * since a busy machine can make a wait longer but not shorter.
 */
#include "platform/VRserial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/FakeStorageModule.h"

namespace {

using Ms = std::chrono::milliseconds;

// The pattern is the module's own path, without a number in it, so Open(1) and Open(4) reach the
// same device.
class SerialOnPty : public ::testing::Test {
protected:
    void SetUp() override { VRserial::SetDevicePattern(module.DevicePath()); }
    void TearDown() override {
        // Close on a closed port is an error, and some tests leave the port closed.
        if (port.IsOpen()) port.Close();
        VRserial::SetDevicePattern({});
    }
    // Returns just the bytes that came: the buffer is made for count and then cut to what GetBytes
    // delivered, so a time-out without data gives an empty string.
    std::string ReadAll(int count) {
        std::string s(static_cast<std::size_t>(count), '\0');
        const int n = port.GetBytes(reinterpret_cast<std::uint8_t*>(s.data()), count);
        s.resize(static_cast<std::size_t>(n));
        return s;
    }
    // Declared before the port and so destroyed after it.
    qwtest::FakeStorageModule module;
    VRserial port;
};

// Uses the steady clock, so setting the system time during a test cannot change the result.
long ElapsedMs(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return static_cast<long>(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t0).count());
}

}  // namespace

// Ports count from 1 and devices from 0, so port 10 becomes ttyUSB9. A pattern without %d gives
// the same path whatever the port.
TEST(VRserialDevice, PortNumbersMapThroughThePattern) {
    struct Case {
        const char* pattern;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"", 1, "/dev/ttyUSB0"},  // empty restores the default
        {"/dev/ttyUSB%d", 10, "/dev/ttyUSB9"},
        {"/dev/ttyS%d", 1, "/dev/ttyS0"},
        {"/dev/serial/by-id/module", 7, "/dev/serial/by-id/module"},
    };
    for (const auto& c : cases) {
        VRserial::SetDevicePattern(c.pattern);
        EXPECT_EQ(VRserial::DevicePath(c.port), c.path) << c.pattern;
    }
    VRserial::SetDevicePattern({});
}

TEST(VRserialDevice, MissingDeviceFailsWithTheSystemReason) {
    VRserial::SetDevicePattern("/nonexistent/tty%d");
    VRserial port;
    EXPECT_EQ(port.Open(3, 115200), 0);
    EXPECT_FALSE(port.IsOpen());
    // Port 3 maps to tty2, and 2 is also the system's error number for a file that does not exist.
    EXPECT_NE(port.GetErrorText().find("Open() /nonexistent/tty2 LastError 2: "), std::string::npos)
        << port.GetErrorText();
    VRserial::SetDevicePattern({});
}

TEST(VRserialDevice, ClosedPortRefusesEveryOperation) {
    VRserial port;
    std::uint8_t b = 0;
    char line[8];
    struct Case {
        std::function<int()> op;
        int result;
        const char* text;
    };
    // One closed port serves all the cases, so each call must replace the text left by the one
    // before. GetLine fails with -1 because 0 is its answer when no characters came. Purge and
    // Close return nothing, so their wrappers return 0 and only the text is tested.
    const Case cases[] = {
        {[&] { return port.GetByte(b); }, 0, "GetByte() Handle invalid"},
        {[&] { return port.GetBytes(&b, 1); }, 0, "GetBytes() Handle invalid"},
        {[&] { return port.GetLine(line, 4, 10); }, -1, "GetLine() Handle invalid"},
        {[&] { return port.SendByteWithTimeout(1); }, 0, "SendByteWithTimeout() Handle invalid"},
        {[&] { return port.SendBytesWithTimeout(&b, 1); }, 0, "SendBytesWithTimeout() Handle invalid"},
        {[&] { return port.SendBytesSlowly(&b, 1, 0); }, 0, "SendBytesSlowly() Handle invalid"},
        {[&] { return port.SetReadTimeout(5); }, 0, "setTimeouts() Handle invalid"},
        {[&] {
             port.Purge();
             return 0;
         },
         0, "Purge() Handle invalid"},
        {[&] {
             port.Close();
             return 0;
         },
         0, "Close() Handle invalid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.op(), c.result) << c.text;
        EXPECT_EQ(port.GetErrorText(), c.text);
    }
}

TEST_F(SerialOnPty, OpenSetsWriteTimeoutsAndRefusesASecondOpen) {
    ASSERT_EQ(port.Open(4, 1200), 1) << port.GetErrorText();
    // The time allowed per byte depends on the speed: 84 at 1200 baud against 50 at 115200.
    EXPECT_EQ(port.GetWriteTimeoutPerByte(), 84);
    port.Close();
    ASSERT_EQ(port.Open(4, 115200), 1) << port.GetErrorText();
    EXPECT_EQ(port.GetWriteTimeoutPerByte(), 50);
    EXPECT_EQ(port.Open(4, 115200), 0);
    EXPECT_EQ(port.GetErrorText(), "Open() Handle already open");
    EXPECT_FALSE(port.IsOpen());  // the failed call closed it
}

TEST_F(SerialOnPty, BytesGoBothWaysUnchangedInRawMode) {
    ASSERT_EQ(port.Open(1, 115200), 1) << port.GetErrorText();
    module.SetSilent(true);
    // Bytes a cooked terminal would change: CR, LF, XON/XOFF, DEL, 0xFF.
    const std::string all = std::string("\r\n\x11\x13\x7f\xff\x80", 7) + std::string(1, '\0');
    ASSERT_EQ(port.SendStringWithTimeout(all), 1);
    ASSERT_TRUE(module.WaitForReceived(all.size(), 2000));
    EXPECT_EQ(module.Received(), all);
    module.Send(all);
    port.SetReadTimeout(2000);
    EXPECT_EQ(ReadAll(static_cast<int>(all.size())), all);
    // An empty string is refused with an error, whereas SendBytesSlowly accepts a count of zero.
    EXPECT_EQ(port.SendStringWithTimeout(""), 0);
    EXPECT_EQ(port.GetErrorText(), "SendStringWithTimeout() String empty");
}

TEST_F(SerialOnPty, ReadTimeoutsWaitForTheCountOrTheTime) {
    ASSERT_EQ(port.Open(1, 115200), 1);
    std::uint8_t b = 0;
    EXPECT_EQ(port.GetByte(b), 0);  // reads return at once after Open
    port.SetReadTimeout(50);
    long ms = ElapsedMs([&] { EXPECT_EQ(ReadAll(4), ""); });
    // Slightly less than the 50 ms asked for, to allow for timer rounding.
    EXPECT_GE(ms, 45);
    EXPECT_EQ(port.GetErrorText(), "");  // silence is no failure
    // A short answer ends the read at the time-out with what came.
    port.SetReadTimeout(300);
    module.Send("ab");
    EXPECT_EQ(ReadAll(4), "ab");
    // Six bytes are sent and four asked for: the read ends once it has its count, and "ef" stays
    // queued for the next one.
    module.Send("abcdef");
    port.SetReadTimeout(1000);
    EXPECT_EQ(ReadAll(4), "abcd");
    port.SetReadReturnsImmediately();
    // The next read does not wait, so the bytes must have left the module first.
    ASSERT_TRUE(module.WaitUntilSent(1000));
    EXPECT_EQ(ReadAll(4), "ef");
}

TEST_F(SerialOnPty, PurgeDiscardsWhatIsQueued) {
    ASSERT_EQ(port.Open(1, 115200), 1);
    module.Send("stale");
    ASSERT_TRUE(module.WaitUntilSent(1000));
    port.SetReadTimeout(20);
    // Wait until it arrived, by peeking: a byte read proves the rest queued.
    std::uint8_t b = 0;
    // Takes the "s" and leaves "tale" for Purge to discard; without this wait, Purge could run
    // before the bytes arrive.
    ASSERT_EQ(port.GetByte(b), 1);
    port.Purge();
    EXPECT_EQ(ReadAll(4), "");
}

TEST_F(SerialOnPty, GetLineLimitsAndLineEnds) {
    ASSERT_EQ(port.Open(1, 115200), 1);
    char line[2048];
    // 2046 is the largest length accepted. The refusal still writes an empty string, so the buffer
    // never keeps old text.
    EXPECT_EQ(port.GetLine(line, 2047, 10), -1);
    EXPECT_EQ(port.GetErrorText(), "GetLine() Asking too many bytes");
    EXPECT_STREQ(line, "");
    // The carriage return ends the first line and is not stored. What follows a line stays queued,
    // so the next calls continue with "defg" and then "hij". The closing zero comes on top of the
    // maximum, so the buffer needs room for one character more.
    module.Send("abc\rdefghij");
    EXPECT_EQ(port.GetLine(line, 2046, 1000), 3);
    EXPECT_STREQ(line, "abc");
    EXPECT_EQ(port.GetLine(line, 4, 1000), 4);  // stops at the maximum
    EXPECT_STREQ(line, "defg");
    EXPECT_EQ(port.GetLine(line, 10, 50), 3);  // partial line at the time-out
    EXPECT_STREQ(line, "hij");
    EXPECT_EQ(port.GetLine(line, 10, 20), 0);
    EXPECT_STREQ(line, "");
}

TEST_F(SerialOnPty, SendBytesSlowlyPausesAroundEveryByte) {
    ASSERT_EQ(port.Open(1, 115200), 1);
    // With no bytes there are still two pauses, 40 ms less a little slack, and the null pointer is
    // accepted. Three bytes take five pauses, 100 ms, hence the bound of 95.
    EXPECT_GE(ElapsedMs([&] { EXPECT_EQ(port.SendBytesSlowly(nullptr, 0, 20), 1); }), 38);
    const std::uint8_t k[] = {'K', 'F', 'F'};
    EXPECT_GE(ElapsedMs([&] { EXPECT_EQ(port.SendBytesSlowly(k, 3, 20), 1); }), 95);
    ASSERT_TRUE(module.WaitForReceived(3, 1000));
    EXPECT_EQ(module.Received(), "KFF");
}
