#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/PathString.h"
#include "tests/support/ScratchDir.h"
#include "tests/tools/WaveFixtures.h"
#include "tools/WaveToViretaConverter.h"

namespace fs = std::filesystem;
using wavefix::Events;
using Mode = WaveToViretaConverter::Mode;

namespace {

// The sox recordings, made once for the suite.
class WaveConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<qwtest::ScratchDir>("wavzc");
        const std::string d = scratch->path();
        ready = wavefix::Sox(d + "t20.wav", 384000, "0.02 sine 20000 vol 0.5") &&
                wavefix::Sox(d + "t40.wav", 384000, "0.02 sine 40000 vol 0.5") &&
                wavefix::Sox(d + "t80.wav", 384000, "0.02 sine 80000 vol 0.5") &&
                wavefix::Sox(d + "sweep.wav", 384000, "0.02 sine 20000:80000 vol 0.5") &&
                wavefix::Sox(d + "te40.wav", 44100, "0.2 sine 4000 vol 0.5") &&
                wavefix::Sox(d + "te20.wav", 44100, "0.2 sine 2000 vol 0.5") &&
                wavefix::Sox(d + "stereo.wav", 384000, "0.01 sine 40000 sine 20000 vol 0.5", 2) &&
                wavefix::Sox(d + "t40_24.wav", 384000, "0.01 sine 40000 vol 0.5", 1, 24);
    }
    static void TearDownTestSuite() { scratch.reset(); }

    void SetUp() override {
        if (!ready) GTEST_SKIP() << "sox could not make the recordings";
        out = scratch->Folder("out-" + std::to_string(counter++)) + "/";
    }

    // Opens, removes DC and converts one recording into out; the ZC path.
    std::string Convert(const std::string& name, Mode mode, int n, double e, int threshold = 3000) {
        conv.mode = mode;
        conv.expansion = e;
        EXPECT_TRUE(conv.LoadWave(scratch->path() + name));
        EXPECT_TRUE(conv.RemoveDc());
        EXPECT_TRUE(conv.ConvertLoadedWave(out, threshold, n, 1));
        return conv.GetLastOutputPath();
    }

    static std::unique_ptr<qwtest::ScratchDir> scratch;
    static bool ready;
    static int counter;
    std::string out;
    wavefix::RecordingReporter reporter;
    std::atomic<int> cancel{0};
    WaveToViretaConverter conv{reporter, cancel};
};
std::unique_ptr<qwtest::ScratchDir> WaveConversion::scratch;
bool WaveConversion::ready = false;
int WaveConversion::counter = 0;

}  // namespace

// Tones in both modes and with time expansion: every interval within 1 µs
// of N half periods of the real-time frequency, and the mean much closer.
TEST_F(WaveConversion, TonesGiveIntervalsOfTheirFrequency) {
    struct Case {
        const char* file;
        Mode mode;
        int n;
        double e;
        double frequency;  // real-time Hz
    } cases[] = {
        {"t20.wav", Mode::FrequencyDivided, 8, 1, 20000},  {"t40.wav", Mode::FrequencyDivided, 8, 1, 40000},
        {"t80.wav", Mode::FrequencyDivided, 16, 1, 80000}, {"t20.wav", Mode::FullSpectrum, 8, 1, 20000},
        {"t40.wav", Mode::FullSpectrum, 8, 1, 40000},      {"t80.wav", Mode::FullSpectrum, 8, 1, 80000},
        {"t40.wav", Mode::FullSpectrum, 1, 1, 40000},      {"t80.wav", Mode::FullSpectrum, 10, 1, 80000},
        {"te40.wav", Mode::FullSpectrum, 8, 10, 40000},    {"te20.wav", Mode::FullSpectrum, 16, 10, 20000},
        {"te40.wav", Mode::FrequencyDivided, 8, 10, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.mode == Mode::FullSpectrum ? " FS N=" : " FD N=") +
                     std::to_string(c.n));
        const std::vector<int64_t> ev = Events(Convert(c.file, c.mode, c.n, c.e));
        const double expected = (c.mode == Mode::FullSpectrum ? c.n : 1) / (2 * c.frequency) * 1e6;
        ASSERT_GT(ev.size(), 10u);
        for (size_t i = 1; i < ev.size(); ++i) EXPECT_NEAR(double(ev[i] - ev[i - 1]), expected, 1.0) << i;
        EXPECT_NEAR(double(ev.back() - ev.front()) / double(ev.size() - 1), expected, 0.05);
        // The whole recording is covered: the last event lies within one
        // interval (plus a sample) of its end.
        const double length = 20000;  // real-time microseconds, expanded or not
        EXPECT_GT(double(ev.back()), length - expected - 3);
        EXPECT_LE(double(ev.back()), length + 3);
    }
    EXPECT_TRUE(reporter.logErrors.empty());
}

// A linear 20-80 kHz sweep (sox: "20000:80000"): each confirmed crossing
// stands where the sweep's phase has passed a whole number of half turns
// (one sample later, as the time base counts a sample at its end), and
// consecutive crossings are consecutive half turns.
TEST_F(WaveConversion, SweepFollowsItsLaw) {
    const std::vector<int64_t> ev = Events(Convert("sweep.wav", Mode::FrequencyDivided, 8, 1));
    const double T = 0.02, f1 = 20000, f2 = 80000, dt = 1e6 / 384000, a = (f2 - f1) / (2 * T);
    ASSERT_GT(ev.size(), 1900u);  // 2000 half turns in all
    double previousK = -1;
    for (size_t i = 0; i < ev.size(); ++i) {
        const double te = (double(ev[i]) - dt) / 1e6;
        const double k = std::round(2 * (f1 * te + a * te * te));  // half turns
        const double t = (-f1 + std::sqrt(f1 * f1 + 4 * a * k / 2)) / (2 * a);
        ASSERT_NEAR(double(ev[i]), t * 1e6 + dt, 1.0) << i;
        if (i) {
            ASSERT_EQ(k, previousK + 1) << i;
        }
        previousK = k;
    }
    // Full-spectrum mode, N = 8: every interval spans four periods at the
    // frequency of its middle.
    const std::vector<int64_t> fs = Events(Convert("sweep.wav", Mode::FullSpectrum, 8, 1));
    ASSERT_GT(fs.size(), 100u);
    for (size_t i = 1; i < fs.size(); ++i) {
        const double mid = (fs[i] + fs[i - 1]) / 2e6;
        const double f = f1 + (f2 - f1) * mid / T;
        EXPECT_NEAR(double(fs[i] - fs[i - 1]), 4e6 / f, 1.0) << i;
    }
}

// Hand-made samples for the rules the tones do not show: noise around zero
// only moves the candidate crossing; a signal below the threshold gives
// nothing; a first sample of 0 arms for rising; the first interval runs
// from the start of the data.
TEST_F(WaveConversion, DetectorsOnHandMadeSamples) {
    struct Case {
        const char* what;
        Mode mode;
        int n;
        std::vector<int> samples;
        std::vector<int64_t> events;  // dt = 10 µs per sample
    } cases[] = {
        // rising through zero between samples 2 and 3 (at 30 + 10 * 1/2),
        // noise: -100, 100, -100 before passing +A at sample 6.
        {"noise moves the crossing", Mode::FrequencyDivided, 8,
         {0, -5000, -100, 100, -100, 100, 9000, 9000, -9000}, {55, 85}},
        {"below the threshold nothing", Mode::FrequencyDivided, 8, {0, -2000, 2000, -2000, 2000, -2000}, {}},
        {"first sample positive arms falling", Mode::FrequencyDivided, 8, {5000, 5000, -5000, 5000}, {25, 35}},
        // the level's crossing interpolated: 10 + 3000 / 5000 * 10, ...
        {"FS every crossing with N=1", Mode::FullSpectrum, 1, {0, 5000, -5000, 5000}, {16, 28, 38}},
        {"FS every second with N=2", Mode::FullSpectrum, 2, {0, 5000, -5000, 5000, -5000}, {28, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        for (int s : c.samples) bytes.push_back(uint8_t(s)), bytes.push_back(uint8_t(s >> 8));
        const std::string path = out + "hand.zc";
        fs::remove(path);
        ASSERT_TRUE(conv.Zc().BeginIntervals(true, c.n));
        const bool ok = c.mode == Mode::FullSpectrum
                            ? conv.CountThresholdCrossings(bytes.data(), c.n, 0, 2, 3000, uint32_t(c.samples.size()),
                                                           10.0, 2, path)
                            : conv.DetectZeroCrossings(bytes.data(), 0, 2, 3000, uint32_t(c.samples.size()), 10.0, 2,
                                                       path);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Events(path), c.events);
    }
}
