#include "devices/MonitorVR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "formats/ZcFileHeader.h"
#include "platform/Clock.h"
#include "tests/support/FakeStorageModule.h"
#include "tests/support/LiveStreamBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

std::atomic<int> wallSeconds{0};
std::atomic<std::uint32_t> tick{0};

const VRT64 kNight(2019, 3, 7, 21, 0, 0, 0);

// The wall clock and the tick count stand still unless a test moves them.
class MonitorVRNight : public ::testing::Test {
protected:
    void SetUp() override {
        wallSeconds = 0;
        tick = 100000;
        platform::SetClockForTesting([] {
            const int s = wallSeconds.load();
            return platform::LocalTime{2019, 3, 7, 21, s / 60, s % 60, 0};
        });
        platform::SetTickCountForTesting([] { return tick.load(); });
        VRserial::SetDevicePattern(module.DevicePath());
        monitor.SetRetryPauseMs(1);
    }
    void TearDown() override {
        monitor.StopAndClose();
        platform::SetClockForTesting({});
        platform::SetTickCountForTesting({});
        VRserial::SetDevicePattern({});
    }
    // Ratio 8, a 500 ms gap ends a call, shape test with sensitivity 50,
    // pulses of 5 smooth intervals, new names, times from the trigger clock.
    void Begin() {
        monitor.Close();
        monitor.ClearStatus();
        monitor.SetRecordingParameters(8, scratch.path(), "", 500000, 0, 1, 50, 5, 1, 0);
        ASSERT_EQ(monitor.Connect(1), 1) << monitor.GetErrorText();
        ASSERT_EQ(monitor.Start(), 1) << monitor.GetErrorText();
    }
    // Polls until `values` values came in all (and the restarts seen), then
    // returns the names reported as saved since the last call.
    std::vector<std::string> PollFor(std::uint32_t values, int restarts = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while ((received < values || seenRestarts < restarts) && std::chrono::steady_clock::now() < end) {
            const int code = monitor.Poll();
            seenRestarts += code == Monitor::kRestarted;
            received += monitor.TakeValueCount();
            TakeSaved();
        }
        std::vector<std::string> out;
        out.swap(saved);
        return out;
    }
    void TakeSaved() {
        std::string name;
        if (monitor.TakeStatusText(name)) saved.push_back(name);
    }
    // The note field as stored: blank-padded to its width.
    static std::string Note(const ViretaFile& f) { return Field(f, ZcFileHeader::kOffNote, ZcFileHeader::kNoteWidth); }
    static std::string Field(const ViretaFile& f, int offset, int width) {
        std::string n(reinterpret_cast<const char*>(f.GetImage()) + offset, static_cast<std::size_t>(width));
        return n.substr(0, n.find('\0'));
    }

    qwtest::ScratchDir scratch{"live"};
    qwtest::FakeStorageModule module;
    MonitorVR monitor;
    std::uint32_t received = 0;
    int seenRestarts = 0;
    std::vector<std::string> saved;
};

bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done())
        if (std::chrono::steady_clock::now() > end)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

std::string Padded(const std::string& note) { return note + std::string(ZcFileHeader::kNoteWidth - note.size(), ' '); }

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

}  // namespace

TEST_F(MonitorVRNight, StreamBecomesCallFilesWithOverflowRestartAndIdleFlush) {
    // Call A, a silence that ends it, call B cut by an overflow; after the
    // restart call C, which only the idle flush ends.
    const auto call = qwtest::TwoPulseCall();
    const auto first = Concat({call, {600000}, call});
    module.QueueBurst(qwtest::LiveValues(first) + qwtest::kLiveOverflow);
    const auto second = Concat({call, {150}});
    module.QueueBurst(qwtest::LiveValues(second) + qwtest::LiveValue(150));
    Begin();

    // A: written when the silence arrives, timed from the start of recording.
    wallSeconds = 90;  // the restart happens at 21:01:30
    auto names = PollFor(static_cast<std::uint32_t>(first.size()), 1);
    ASSERT_EQ(names.size(), 2u);
    ASSERT_TRUE(WaitFor([&] { return module.StartCount() == 2; }));  // 'G' again after the overflow
    ViretaFile a, b;
    ASSERT_EQ(a.Load(names[0]), 1) << a.GetErrorText();
    ASSERT_EQ(b.Load(names[1]), 1) << b.GetErrorText();
    EXPECT_EQ(a.GetStartTime(), kNight);
    EXPECT_EQ(a.GetPointCount(), 43);  // a first point and 42 intervals
    EXPECT_EQ(a.GetDuration(), 16000);
    EXPECT_EQ(std::filesystem::path(names[0]).filename().string(), ViretaFile::MakeFileName(kNight, true));
    // The note was made when recording was set up, before the module's
    // settings were read: blank identity fields.
    EXPECT_EQ(Note(a), Padded(""));
    // B: written at the overflow, its note says so.
    EXPECT_EQ(b.GetStartTime(), kNight + std::int64_t{16000 + 600000});
    EXPECT_EQ(b.GetPointCount(), 43);
    EXPECT_EQ(Field(b, ZcFileHeader::kOffTape, ZcFileHeader::kTapeWidth), "  V1.04b");
    EXPECT_EQ(Note(b), Padded("S= 48 D= 8 DEMO-MODULE-0001 SN001234 Overflow detected"));

    // C: the idle flush needs more than 5 s without a value.
    names = PollFor(static_cast<std::uint32_t>(first.size() + second.size()));
    EXPECT_TRUE(names.empty());
    tick += 5000;
    for (int i = 0; i < 5; ++i) monitor.Poll();
    TakeSaved();
    EXPECT_TRUE(saved.empty());
    tick += 1;
    monitor.Poll();
    TakeSaved();
    ASSERT_EQ(saved.size(), 1u);
    ViretaFile c;
    ASSERT_EQ(c.Load(saved[0]), 1) << c.GetErrorText();
    EXPECT_EQ(c.GetStartTime(), VRT64(2019, 3, 7, 21, 1, 30, 0));  // restarted from the wall clock
    EXPECT_EQ(c.GetPointCount(), 44);
    EXPECT_EQ(Note(c), Padded("S= 48 D= 8 DEMO-MODULE-0001 SN001234 "));
    saved.clear();

    // Stop: nothing held, no file; exactly three files in the folder.
    EXPECT_EQ(monitor.Stop(), 0);
    EXPECT_TRUE(WaitFor([&] { return !module.Streaming(); }));
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(scratch.dir())) files.push_back(e.path().filename());
    EXPECT_EQ(files.size(), 3u);
}

TEST_F(MonitorVRNight, StopWritesTheHeldCall) {
    module.QueueBurst(qwtest::LiveValues(qwtest::TwoPulseCall()) + qwtest::LiveValue(150));
    Begin();
    PollFor(42);
    EXPECT_EQ(monitor.Stop(), 1);
    std::string name;
    ASSERT_EQ(monitor.TakeStatusText(name), 1);
    ViretaFile f;
    ASSERT_EQ(f.Load(name), 1) << f.GetErrorText();
    EXPECT_EQ(f.GetPointCount(), 43);  // 42 intervals after the first point
    EXPECT_EQ(f.GetDuration(), 16000);
    EXPECT_EQ(monitor.TakeStatusText(name), 0);  // no news twice
}

TEST_F(MonitorVRNight, SpeciesLabelGoesIntoTheCallHeldAndASecondIsDropped) {
    module.QueueBurst(qwtest::LiveValues(qwtest::TwoPulseCall()) + qwtest::LiveValue(150));
    Begin();
    PollFor(42);
    EXPECT_EQ(monitor.SetPendingLabel("Ppip"), 1);
    EXPECT_EQ(monitor.SetPendingLabel("Nnoc"), 0);  // dropped: one is pending
    monitor.Poll();
    TakeSaved();
    ASSERT_EQ(saved.size(), 1u);
    ViretaFile f;
    ASSERT_EQ(f.Load(saved[0]), 1) << f.GetErrorText();
    std::string species;
    f.GetSpeciesField(species);
    EXPECT_EQ(species.substr(0, species.find_last_not_of(' ') + 1), "Ppip");
    // Too few intervals held: no file, but news with an empty name.
    EXPECT_EQ(monitor.SetPendingLabel("Nnoc"), 1);
    monitor.Poll();
    std::string name = "unchanged";
    ASSERT_EQ(monitor.TakeStatusText(name), 1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(monitor.Stop(), 0);  // and the label was not carried on
}

TEST_F(MonitorVRNight, HeaderNoteForms) {
    // Before any settings were read: the short form with blank fields.
    monitor.SetRecordingParameters(8, scratch.path(), "", 500000, 0, 1, 50, 5, 1, 0);
    auto& f = monitor.GetRecordingFile();
    EXPECT_EQ(Note(f), Padded(""));  // "%16s %8s %s" of empty fields: blanks only
    Begin();
    monitor.SetHeaderNote(std::string(60, 'x'));
    // Cut to 72 characters, the field's last one stays blank.
    EXPECT_EQ(Note(monitor.GetRecordingFile()), "S= 48 D= 8 DEMO-MODULE-0001 SN001234 " + std::string(35, 'x') + " ");
}

TEST_F(MonitorVRNight, ConnectFailures) {
    module.SetSilent(true);
    EXPECT_EQ(monitor.Connect(1), 0);
    EXPECT_EQ(monitor.GetErrorText(), "KORVO not found");
    EXPECT_FALSE(monitor.IsOpen());
    EXPECT_EQ(module.Received(), "g\rgg\r");  // a probe, the extra 'g', a second probe
    VRserial::SetDevicePattern("/nonexistent/tty%d");
    EXPECT_EQ(monitor.Connect(1), 0);
    EXPECT_EQ(monitor.GetErrorText(), "Cannot open serial port");
}
