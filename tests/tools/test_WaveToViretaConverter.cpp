#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>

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
                wavefix::Sox(d + "stereo.wav", 384000, "0.01 sine 40000 sine 20000 vol 0.5", 2);
        // 24-bit samples (built by hand: sox writes them in the extensible
        // format, which the reader refuses before the DC step is reached).
        std::vector<int> wide;
        for (int k = 0; k < 3840; ++k)
            wide.push_back(int(4000000 * std::sin(2 * std::numbers::pi * 40000.0 * k / 384000)));
        scratch->Write("t40_24.wav", wavefix::WavBytes(384000, 1, 24, wide));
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
        {"t20.wav", Mode::FrequencyDivided, 8, 1, 20000},   {"t40.wav", Mode::FrequencyDivided, 8, 1, 40000},
        {"t80.wav", Mode::FrequencyDivided, 16, 1, 80000},  {"t20.wav", Mode::FullSpectrum, 8, 1, 20000},
        {"t40.wav", Mode::FullSpectrum, 8, 1, 40000},       {"t80.wav", Mode::FullSpectrum, 8, 1, 80000},
        {"t40.wav", Mode::FullSpectrum, 1, 1, 40000},       {"t80.wav", Mode::FullSpectrum, 10, 1, 80000},
        {"te40.wav", Mode::FullSpectrum, 8, 10, 40000},     {"te20.wav", Mode::FullSpectrum, 16, 10, 20000},
        {"te40.wav", Mode::FrequencyDivided, 8, 10, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.mode == Mode::FullSpectrum ? " FS N=" : " FD N=") + std::to_string(c.n));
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
        {"noise moves the crossing",
         Mode::FrequencyDivided,
         8,
         {0, -5000, -100, 100, -100, 100, 9000, 9000, -9000},
         {55, 85}},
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
        const bool ok =
            c.mode == Mode::FullSpectrum
                ? conv.CountThresholdCrossings(bytes.data(), c.n, 0, 2, 3000, uint32_t(c.samples.size()), 10.0, 2, path)
                : conv.DetectZeroCrossings(bytes.data(), 0, 2, 3000, uint32_t(c.samples.size()), 10.0, 2, path);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Events(path), c.events);
    }
}

// Errors of single-file runs: each with its message, and no ZC file left.
TEST_F(WaveConversion, RefusalsLeaveNoFile) {
    // The right channel of a one-channel file does not exist.
    conv.channel = 1;
    ASSERT_TRUE(conv.LoadWave(scratch->path() + "t40.wav"));
    ASSERT_TRUE(conv.RemoveDc());
    EXPECT_FALSE(conv.ComputeAutoThreshold());
    EXPECT_FALSE(conv.ConvertLoadedWave(out, 3000, 8, 1));
    ASSERT_EQ(reporter.shownErrors.size(), 2u);
    EXPECT_NE(reporter.shownErrors[1].find("one channel"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(out));

    // ... while the right channel of a stereo file is its second channel
    // (sox: left 40 kHz, right 20 kHz).
    conv.mode = Mode::FrequencyDivided;
    ASSERT_TRUE(conv.LoadWave(scratch->path() + "stereo.wav"));
    ASSERT_TRUE(conv.RemoveDc());
    ASSERT_TRUE(conv.ConvertLoadedWave(out, 3000, 8, 1));
    std::vector<int64_t> ev = Events(conv.GetLastOutputPath());
    ASSERT_GT(ev.size(), 10u);
    EXPECT_NEAR(double(ev.back() - ev.front()) / double(ev.size() - 1), 25.0, 0.05);
    conv.channel = 0;
    ASSERT_TRUE(conv.ConvertLoadedWave(out, 3000, 8, 1));
    ev = Events(conv.GetLastOutputPath());
    EXPECT_NEAR(double(ev.back() - ev.front()) / double(ev.size() - 1), 12.5, 0.05);

    // 24-bit samples are refused at the DC step, in both kinds of run.
    reporter.shownErrors.clear();
    ASSERT_TRUE(conv.LoadWave(scratch->path() + "t40_24.wav"));
    EXPECT_FALSE(conv.RemoveDc());
    ASSERT_EQ(reporter.shownErrors.size(), 1u);
    EXPECT_NE(reporter.shownErrors[0].find("bytes per sample"), std::string::npos);
    reporter.logErrors.clear();
    EXPECT_FALSE(conv.ConvertTreeFile(scratch->path() + "t40_24.wav", out, 3000, 8, 1));
    ASSERT_EQ(reporter.logErrors.size(), 1u);
    EXPECT_EQ(reporter.logErrors[0].rfind("Wav remove DC error - ", 0), 0u);

    // Not a WAV at all; and a Stop before the load.
    const std::string junk = scratch->Write("junk.wav", std::string(4096, 'x'));
    EXPECT_FALSE(conv.LoadWave(junk));
    EXPECT_EQ(reporter.shownErrors.back().rfind("WAV error: ", 0), 0u);
    cancel = 1;
    EXPECT_FALSE(conv.LoadWave(scratch->path() + "t40.wav"));
    EXPECT_EQ(reporter.shownErrors.back(), "Aborted by user");
    EXPECT_EQ(reporter.logErrors.back(), "STOP aborted prior to WaveFetchInit");
    cancel = 0;
    // Only the two good stereo conversions were written.
    int files = 0;
    for (const auto& e : fs::directory_iterator(out)) files += e.path().extension() == ".zc";
    EXPECT_EQ(files, 2);
}

// Converting the same recording twice never overwrites the first result.
TEST_F(WaveConversion, SecondConversionGetsANumberedName) {
    Convert("t40.wav", Mode::FullSpectrum, 8, 1);
    const auto first = fs::file_size(out + "t40.zc");
    Convert("t40.wav", Mode::FullSpectrum, 1, 1);
    EXPECT_EQ(conv.GetLastOutputPath(), out + "t40_0001.zc");
    EXPECT_EQ(fs::file_size(out + "t40.zc"), first);
    EXPECT_GT(fs::file_size(out + "t40_0001.zc"), first);
}

// The automatic threshold: none without a sign change; for a clean tone the
// bin of its peak (vol 0.5: about 50 % of full scale).
TEST_F(WaveConversion, AutomaticThreshold) {
    ASSERT_TRUE(conv.LoadWave(scratch->path() + "t40.wav"));
    ASSERT_TRUE(conv.RemoveDc());
    ASSERT_TRUE(conv.ComputeAutoThreshold());
    EXPECT_NEAR(conv.GetAutoThreshold(), 15000, 300);
    const std::string flat = scratch->Write("flat.wav", wavefix::WavBytes(384000, 1, 16, std::vector<int>(1000, 500)));
    ASSERT_TRUE(conv.LoadWave(flat));
    ASSERT_TRUE(conv.ComputeAutoThreshold());
    EXPECT_EQ(conv.GetAutoThreshold(), -1);
    EXPECT_EQ(reporter.blocks.back().code, WaveProgressBlock::kAutoThreshold);
    EXPECT_EQ(reporter.blocks.back().values[0], -1);
}

// GUANO metadata goes into the ZC file's extra header block, in both the
// dialog's conversion and an Auto run (which also names the recorder).
TEST_F(WaveConversion, GuanoIsCarriedOver) {
    // Low noise (+-200, a half wave per sample) and then a 1 ms tone: the
    // Auto run's threshold sits just above the noise.
    std::vector<int> tone;
    for (int k = 0; k < 3840; ++k) tone.push_back(k % 2 ? 200 : -200);
    for (int k = 0; k < 384; ++k) tone.push_back(int(16000 * std::sin(2 * std::numbers::pi * 40000.0 * k / 384000)));
    const std::string guano =
        "GUANO|Version:1.0\nTimestamp:2024-06-01T21:30:00\nLoc Position:52.1 5.2\nMake:Wildlife Acoustics, Inc.\n"
        "Model:Song Meter SM4BAT-FS\nNote:hedge row\n";
    const std::string wav = scratch->Write("g/guano.wav", wavefix::WavBytes(384000, 1, 16, tone, guano));
    conv.mode = Mode::FullSpectrum;
    ASSERT_TRUE(conv.LoadWave(wav));
    ASSERT_TRUE(conv.RemoveDc());
    ASSERT_TRUE(conv.ConvertLoadedWave(out, 3000, 8, 2));
    ViretaFile zc;
    ASSERT_TRUE(zc.Load(conv.GetLastOutputPath()));
    EXPECT_NE(zc.GetGuanoText().find("Note:hedge row"), std::string::npos);
    EXPECT_EQ(PathString(conv.GetLastOutputPath()).GetFileName(), ViretaFile::MakeFileName(zc.GetStartTime(), true));
    EXPECT_EQ(zc.GetStartTime().GetYear(), 2024);

    ASSERT_TRUE(conv.ConvertAutoFile(wav, out));
    ViretaFile autoZc;
    ASSERT_TRUE(autoZc.Load(conv.GetLastOutputPath()));
    EXPECT_NE(autoZc.GetGuanoText().find("Note:hedge row"), std::string::npos);
    int ratio = 0;
    autoZc.GetDivRatio(ratio);
    EXPECT_EQ(ratio, 8);
    std::vector<int64_t> ev = Events(conv.GetLastOutputPath());
    ASSERT_GT(ev.size(), 5u);
    EXPECT_NEAR(double(ev[3] - ev[2]), 100.0, 1.0);
}

// Trains of bat calls over a realistic noise floor, as a detector records
// them: linear 80 -> 30 kHz chirps of 4 ms at half full scale every 100 ms,
// white noise 40 dB under full scale. Converted full spectrum at ratio 8
// with the automatic threshold and read back with the ZC reader, every call
// is there, and every point inside a call has the chirp's frequency.
TEST_F(WaveConversion, CallTrainsOverNoiseKeepEveryCallWithTheAutomaticThreshold) {
    constexpr double kCall = 0.004, kEvery = 0.1, kHigh = 80000, kLow = 30000;
    constexpr int kCalls = 10;
    const auto chirpFrequency = [&](double t) { return kHigh - (kHigh - kLow) * t / kCall; };
    for (const int rate : {250000, 384000}) {
        SCOPED_TRACE(rate);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.01 * 32767);
        std::vector<int> samples;
        for (int k = 0; k < rate * kCalls * kEvery; ++k) {
            const double at = double(k) / rate;
            const double t = std::fmod(at, kEvery) - 0.01;  // each call 10 ms into its slot
            double v = noise(random);
            if (t >= 0 && t < kCall) {
                const double ramp = std::min({1.0, t / 0.0002, (kCall - t) / 0.0002});
                v += 0.5 * 32767 * ramp *
                     std::sin(2 * std::numbers::pi * (kHigh * t - (kHigh - kLow) * t * t / (2 * kCall)));
            }
            samples.push_back(std::clamp(int(std::lround(v)), -32768, 32767));
        }
        const std::string wav =
            scratch->Write("train" + std::to_string(rate) + ".wav", wavefix::WavBytes(uint32_t(rate), 1, 16, samples));
        conv.mode = Mode::FullSpectrum;
        conv.expansion = 1;
        ASSERT_TRUE(conv.LoadWave(wav));
        ASSERT_TRUE(conv.RemoveDc());
        ASSERT_TRUE(conv.ComputeAutoThreshold());
        ASSERT_GT(conv.GetAutoThreshold(), 0);
        EXPECT_LT(conv.GetAutoThreshold(), 3000);  // above the noise, far below the calls
        ASSERT_TRUE(conv.ConvertLoadedWave(out, conv.GetAutoThreshold(), 8, 1));

        ViretaFile zc;
        ASSERT_TRUE(zc.Load(conv.GetLastOutputPath()));
        const int32_t* times = zc.GetTimeArray();
        const int32_t* millihertz = zc.GetFrequencyArray();
        for (int call = 0; call < kCalls; ++call) {
            SCOPED_TRACE(call);
            const double begins = (call * kEvery + 0.01) * 1e6;
            int points = 0, off = 0;
            // Points whose two intervals lie inside the call, at the chirp's
            // frequency in the middle of them.
            for (int i = 2; i < zc.GetPointCount(); ++i) {
                if (times[i - 2] < begins || times[i] > begins + kCall * 1e6) continue;
                const double expected = chirpFrequency(((times[i - 2] + times[i]) / 2.0 - begins) / 1e6);
                ++points;
                off += std::abs(millihertz[i] / 1000.0 - expected) > 0.04 * expected;
            }
            // A chirp of 4 ms from 80 to 30 kHz has 220 cycles: 55 points.
            EXPECT_GE(points, 50);
            EXPECT_EQ(off, 0);
        }
    }
}

// "File time" naming of a WAV that carries no time of its own (no metadata,
// no time in its name): the recording started its duration before the file
// was last written, not when it is converted.
TEST_F(WaveConversion, FileTimeNamingOfAPlainWavTakesTheFilesTime) {
    std::vector<int> tone;
    for (int k = 0; k < 384000; ++k) tone.push_back(int(16000 * std::sin(2 * std::numbers::pi * 40000.0 * k / 384000)));
    const std::string wav = scratch->Write("plain.wav", wavefix::WavBytes(384000, 1, 16, tone));
    std::tm written{};
    written.tm_year = 2024 - 1900;
    written.tm_mon = 5;
    written.tm_mday = 1;
    written.tm_hour = 21;
    written.tm_min = 30;
    written.tm_sec = 6;  // one second after the start: the recording's length
    written.tm_isdst = -1;
    const timespec when[2] = {{std::mktime(&written), 0}, {std::mktime(&written), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, wav.c_str(), when, 0), 0);
    const VRT64 start(2024, 6, 1, 21, 30, 5, 0);

    conv.mode = Mode::FullSpectrum;
    ASSERT_TRUE(conv.LoadWave(wav));
    ASSERT_TRUE(conv.RemoveDc());
    ASSERT_TRUE(conv.ConvertLoadedWave(out, 3000, 8, 2));
    EXPECT_EQ(PathString(conv.GetLastOutputPath()).GetFileName(), ViretaFile::MakeFileName(start, true));
    ViretaFile zc;
    ASSERT_TRUE(zc.Load(conv.GetLastOutputPath()));
    EXPECT_EQ(zc.GetStartTime(), start);

    ASSERT_TRUE(conv.ConvertAutoFile(wav, out));
    ViretaFile autoZc;
    ASSERT_TRUE(autoZc.Load(conv.GetLastOutputPath()));
    EXPECT_EQ(autoZc.GetStartTime(), start);
}

namespace {

std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Tree runs: outside, the output mirrors the folders; inside, each folder
// gets a "_ZC" folder, and a second run never deletes what is in the first
// one (it writes a fresh folder beside it); a file that fails is counted
// and the walk goes on.
TEST_F(WaveConversion, TreeRunsMirrorAndKeepEarlierOutputs) {
    const std::string src = scratch->Folder("tree-" + std::to_string(counter)) + "/";
    fs::copy_file(scratch->path() + "t40.wav", src + "a.wav");
    fs::create_directories(src + "night1/deep");
    fs::copy_file(scratch->path() + "t20.wav", src + "night1/b.WAV");
    fs::copy_file(scratch->path() + "t80.wav", src + "night1/deep/c.wav");
    fs::copy_file(scratch->path() + "t40_24.wav", src + "night1/deep/d.wav");
    scratch->Write(src.substr(scratch->path().size()) + "notes.txt", "keep");

    conv.mode = Mode::FullSpectrum;
    WaveToViretaConverter::TreeCounters n;
    ASSERT_TRUE(conv.WalkTree(src, out, false, 3000, 8, 1, n));
    EXPECT_EQ(n.files, 4);
    EXPECT_EQ(n.folders, 3);
    EXPECT_EQ(n.errors, 1);
    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"a.zc", "night1/b.zc", "night1/deep/c.zc"}));
    std::vector<int64_t> ev = Events(out + "night1/deep/c.zc");
    ASSERT_GT(ev.size(), 5u);
    EXPECT_NEAR(double(ev[4] - ev[3]), 50.0, 1.0);

    // Inside, twice; the user's own file in the first "_ZC" stays.
    ASSERT_TRUE(conv.WalkTree(src, "", false, 3000, 8, 1, n));
    scratch->Write(src.substr(scratch->path().size()) + "_ZC/mine.zc", "user's");
    ASSERT_TRUE(conv.WalkTree(src, "", false, 3000, 8, 1, n));
    const std::vector<std::string> all = FilesBelow(src);
    for (const char* f : {"_ZC/a.zc", "_ZC/mine.zc", "_ZC_0001/a.zc", "night1/_ZC/b.zc", "night1/_ZC_0001/b.zc",
                          "night1/deep/_ZC/c.zc", "night1/deep/_ZC_0001/c.zc", "notes.txt"})
        EXPECT_NE(std::find(all.begin(), all.end(), f), all.end()) << f;
    EXPECT_EQ(reporter.logs.back().find("Threshold 10.0%, File c.wav"), 0u);

    // A start that does not exist.
    EXPECT_FALSE(conv.WalkTree(src + "nowhere/", out, false, 3000, 8, 1, n));
    EXPECT_EQ(reporter.shownErrors.back(), "Invalid startpath");
}

// Stop during a tree run ends it after the file being converted: every ZC
// file there is complete, and nothing else (no temporary or empty file).
TEST_F(WaveConversion, StopLeavesOnlyWholeFiles) {
    const std::string src = scratch->Folder("stop-" + std::to_string(counter)) + "/";
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        fs::copy_file(scratch->path() + "t40.wav", src + name);
    struct StopAfterFirst : wavefix::RecordingReporter {
        std::atomic<int>* cancel = nullptr;
        void Log(const std::string& t, bool s) override {
            RecordingReporter::Log(t, s);
            if (t.rfind("Threshold", 0) == 0) *cancel = 1;  // the first file is done
        }
    } stopper;
    stopper.cancel = &cancel;
    WaveToViretaConverter c(stopper, cancel);
    WaveToViretaConverter::TreeCounters n;
    EXPECT_FALSE(c.WalkTree(src, out, false, 3000, 8, 1, n));
    EXPECT_EQ(n.files, 1);
    EXPECT_EQ(stopper.shownErrors.back(), "Aborted by user");
    EXPECT_EQ(stopper.logs.back(), "STOP aborted by user");
    EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"a.zc"});
    EXPECT_GT(Events(out + "a.zc").size(), 100u);
}

// A tree run reads the recording in pieces: its events are those of the
// detectors run over the whole recording in memory (loaded, DC removed),
// for both modes, both channels and 8- and 16-bit samples, over a recording
// of many pieces whose calls cross the pieces' ends.
TEST_F(WaveConversion, PieceByPieceEqualsTheWholeRecording) {
    conv.Wave().SetPieceBytes(4099);
    const uint32_t frames = 60001;
    std::vector<int> samples;
    std::mt19937 rng(3);
    double phase = 0;
    for (uint32_t k = 0; k < frames; ++k) {
        const bool call = k % 38400 < 7680;  // 20 ms calls every 100 ms at 384 kHz
        if (call) phase += 2 * std::numbers::pi * (80000.0 - 60000.0 * (k % 38400) / 7680) / 384000;
        const int noise = int(rng() % 1024) - 512 + 300;  // off centre
        samples.push_back(noise + (call ? int(12000 * std::sin(phase)) : 0));
        samples.push_back(noise / 2 + (call ? int(9000 * std::cos(phase / 2)) : 0));
    }
    for (int bits : {16, 8}) {
        const std::string wav =
            scratch->Write("pieces" + std::to_string(bits) + ".wav", wavefix::WavBytes(384000, 2, bits, samples));
        WaveInMem whole;
        ASSERT_TRUE(whole.Load(wav));
        ASSERT_TRUE(whole.RemoveDcOffset());
        const uint32_t bps = uint32_t(bits / 8);
        for (Mode mode : {Mode::FullSpectrum, Mode::FrequencyDivided})
            for (int channel : {0, 1}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, channel " + std::to_string(channel));
                conv.mode = mode;
                conv.channel = channel;
                const std::string folder =
                    out + std::to_string(bits) + "_" + std::to_string(int(mode)) + "_" + std::to_string(channel) + "/";
                fs::create_directories(folder);
                ASSERT_TRUE(conv.ConvertTreeFile(wav, folder, 3000, 8, 1));
                const std::vector<int64_t> streamed = Events(conv.GetLastOutputPath());
                ASSERT_TRUE(conv.Zc().BeginIntervals(true, 8));
                const std::string path = folder + "whole.zc";
                const int level = WaveToViretaConverter::AmplitudeFromThreshold(3000);
                const double dt = 1000000.0 / 384000;
                const uint8_t* data = whole.GetSampleData();
                ASSERT_TRUE(mode == Mode::FullSpectrum
                                ? conv.CountThresholdCrossings(data, 8, channel * bps, bps, level,
                                                               whole.GetFrameCount(), dt, 2 * bps, path)
                                : conv.DetectZeroCrossings(data, channel * bps, bps, level, whole.GetFrameCount(), dt,
                                                           2 * bps, path));
                EXPECT_GT(streamed.size(), 200u);
                EXPECT_EQ(streamed, Events(path));
            }
    }
}

// Recordings above the size a whole load takes are converted (this one is
// sparse: its samples lie at the start); a recording cut short between the
// passes over it fails with the read error and leaves no ZC file.
TEST_F(WaveConversion, LargeRecordingsAndOnesCutShort) {
    std::string bytes = wavefix::WavBytes(384000, 1, 16, std::vector<int>(4000, 0));
    for (int k = 0; k < 4000; k += 2) bytes[44 + 2 * size_t(k) + 1] = char(k % 8 < 4 ? 0x40 : 0xC0);
    const uint64_t size = uint64_t(WaveInMem::kMaxFileSize) + 4096;
    const uint32_t junk = uint32_t(size - bytes.size() - 8);
    bytes += "JUNK" + std::string{char(junk), char(junk >> 8), char(junk >> 16), char(junk >> 24)};
    const std::string wav = scratch->Write("large.wav", bytes);
    fs::resize_file(wav, size);
    conv.mode = Mode::FullSpectrum;
    EXPECT_TRUE(conv.ConvertTreeFile(wav, out, 3000, 1, 1));
    EXPECT_EQ(Events(conv.GetLastOutputPath()).size(), 999u);

    const std::string cut = scratch->Write("cut.wav", wavefix::WavBytes(384000, 1, 16, std::vector<int>(4000, 100)));
    ASSERT_TRUE(conv.LoadWave(cut));
    ASSERT_TRUE(conv.RemoveDc());
    fs::resize_file(cut, 1000);
    const std::string folder = out + "cut/";
    fs::create_directories(folder);
    EXPECT_FALSE(conv.ConvertLoadedWave(folder, 3000, 8, 1));
    EXPECT_EQ(reporter.shownErrors.back(), "WAV error: Cannot read file " + cut);
    EXPECT_TRUE(fs::is_empty(folder));
}
