// The synthesised WAV file of the dots shown: its zero crossings read back
// from the written file fall on the dots (scaled by the time expansion), and
// the dialogs run on the UI thread before the job is posted.
#include "display/ui/PaintVR.h"

#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/MakeWaveRequest.h"
#include "formats/WaveInMem.h"
#include "formats/ui/WaveDialog.h"
#include "tests/support/ui/QScratchDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class WavePainter : public PaintVR {
public:
    void PostMessageBox(int code, const std::string& text) override {
        boxes.push_back(std::to_string(code) + " " + text);
    }
    std::vector<std::string> boxes;
};

// Dots: two runs of visible dots with lengthening intervals, separated by
// hidden dots. Visible = status >= 2 and a row >= 1.
struct Dots {
    std::vector<std::int32_t> times;
    std::vector<std::int8_t> states;
    std::vector<int> rows;

    void Add(std::int32_t t, bool visible) {
        times.push_back(t);
        states.push_back(visible ? 2 : 1);
        rows.push_back(visible ? 10 : -1);
    }
    void Attach(PaintVR& p) {
        p.dotTimes = times.data();
        p.dotStates = states.data();
        p.dotRow = rows;
        p.dotCount = static_cast<int>(times.size());
        p.state.DivratOriginal = 8;
    }
};

Dots TwoRuns() {
    Dots d;
    std::int32_t t = 1000;
    for (int i = 0; i < 4; ++i, t += 700) d.Add(t, false);
    for (int i = 0; i < 12; ++i, t += 400 + 40 * i)  // run 1: dots 2 .. 15 (starts two before the first visible)
        d.Add(t, true);
    for (int i = 0; i < 6; ++i, t += 900) d.Add(t, false);
    for (int i = 0; i < 10; ++i, t += 600 - 20 * i) d.Add(t, true);
    return d;
}

PaintVRwaveData Settings(const std::string& out, double expansion, int shape = 0) {
    PaintVRwaveData r;
    r.outputPath = out;
    r.divisionRatio = 8;  // the recording's own ratio: one crossing per interval
    r.timeExpansion = expansion;
    r.stretching = 1;
    r.shape = shape;
    return r;
}

std::vector<int> ReadSamples(const std::string& path, WaveInMem& w) {
    EXPECT_TRUE(w.Load(path)) << w.TakeErrorText();
    EXPECT_EQ(w.GetChannelCount(), 1);
    EXPECT_EQ(w.GetSampleRate(), 44100u);
    EXPECT_EQ(w.GetBitsPerSample(), 16);
    std::vector<int> s;
    const std::uint8_t* d = w.GetSampleData();
    for (std::uint32_t i = 0; d && i < w.GetFrameCount(); ++i)
        s.push_back(static_cast<std::int16_t>(d[2 * i] | (d[2 * i + 1] << 8)));
    return s;
}

// Output times (us from the file's first sample) where the signal changes sign.
std::vector<double> Crossings(const std::vector<int>& s, double firstTime) {
    const double period = 1e6 / 44100;
    std::vector<double> at;
    for (size_t i = 1; i < s.size(); ++i) {
        const int a = s[i - 1], b = s[i];
        if ((a > 0 && b <= 0) || (a < 0 && b >= 0)) at.push_back(firstTime + (i - 1 + double(a) / (a - b)) * period);
    }
    return at;
}

}  // namespace

TEST(PaintVRWave, CrossingsFollowTheDotsAtEveryExpansion) {
    qwtest::QScratchDir dir{"paint_wave"};
    const Dots dots = TwoRuns();
    for (const double expansion : {1.0, 10.0}) {
        SCOPED_TRACE(expansion);
        WavePainter p;
        Dots d = dots;
        d.Attach(p);
        const std::string out = dir.filePath("out.wav").toStdString();
        ASSERT_EQ(p.OnMakeWave(Settings(out, expansion)), 1);
        EXPECT_TRUE(p.boxes.empty());
        WaveInMem w;
        const std::vector<int> s = ReadSamples(out, w);
        // The file starts at the first run's first dot (dot 2).
        const std::vector<double> found = Crossings(s, d.times[2] * expansion);

        // Expected: every dot inside a run, except each run's first dot and
        // its last (where the sweep starts and ends at zero).
        std::vector<double> expected;
        for (int k = 3; k < 15; ++k) expected.push_back(d.times[k] * expansion);
        for (int k = 21; k < 31; ++k) expected.push_back(d.times[k] * expansion);
        const double tolerance = 1e6 / 44100;  // one sample
        for (double t : expected) {
            double nearest = 1e18;
            for (double f : found) nearest = std::min(nearest, std::abs(f - t));
            EXPECT_LT(nearest, tolerance) << "dot at " << t;
        }
        // Nothing crosses in the silence between the runs.
        for (double f : found)
            EXPECT_FALSE(f > d.times[15] * expansion + tolerance && f < d.times[20] * expansion - tolerance) << f;
        EXPECT_LE(found.size(), expected.size() + 2);
    }
}

TEST(PaintVRWave, SquareWaveRampsAndEmptyDisplays) {
    qwtest::QScratchDir dir{"paint_wave"};
    const std::string out = dir.filePath("sq.wav").toStdString();
    {
        WavePainter p;
        Dots d = TwoRuns();
        d.Attach(p);
        PaintVRwaveData r = Settings(out, 1.0, 1);
        r.rampUp = 80;
        r.rampDown = 60;
        ASSERT_EQ(p.OnMakeWave(r), 1);
        EXPECT_NEAR(p.waveRampUp, 57.142857, 1e-5);
        EXPECT_NEAR(p.waveRampDown, 42.857143, 1e-5);
        WaveInMem w;
        const std::vector<int> s = ReadSamples(out, w);
        ASSERT_FALSE(s.empty());
        for (int v : s) ASSERT_TRUE(v == 16000 || v == -16000 || v == 0) << v;  // 0 only in the silence between runs
    }
    {
        WavePainter p;
        Dots d;
        for (int i = 0; i < 8; ++i) d.Add(1000 * i, false);
        d.Attach(p);
        ASSERT_EQ(p.OnMakeWave(Settings(out, 1.0)), 1);
        // A header and no samples (too short for the reader, so read by hand).
        std::ifstream in(out, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(36, 8), std::string("data\0\0\0\0", 8));
    }
    {
        WavePainter p;
        Dots d = TwoRuns();
        d.Attach(p);
        EXPECT_EQ(p.OnMakeWave(Settings("/nonexistent-folder/x.wav", 1.0)), 0);
        EXPECT_EQ(p.boxes, std::vector<std::string>{"0 Couldn't open wave file"});
        PaintVRwaveData other = Settings(out, 1.0);
        other.subCode = static_cast<MakeWaveCode>(58);  // no code of this job
        EXPECT_EQ(p.OnMakeWave(other), 0);
    }
}

TEST(MakeWaveRequest, DialogsRunBeforeTheJobIsPosted) {
    EXPECT_EQ(MakeWaveRequest::DefaultOutputName("/data/a.b/file.zc"), "/data/a_b/file_zc.wav");

    theConfiguration = VRconfiguration();
    theConfiguration.WaveDlgDiv = 4;
    std::vector<FileDialogRequest> requests;
    QString answer = "/tmp/chosen.wav";
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest& r) {
        requests.push_back(r);
        return answer;
    };
    int initialDivision = -2;
    MakeWaveRequest::DialogRunner() = [&](WaveDialog& d) {
        initialDivision = d.divisionRatioIndex;
        d.OnAudible();
        d.done(QDialog::Accepted);
        return static_cast<int>(QDialog::Accepted);
    };
    std::vector<int> codes;
    std::unique_ptr<PaintVRjob> posted;
    auto post = [&](int code, std::unique_ptr<PaintVRjob> r) {
        codes.push_back(code);
        posted = std::move(r);
    };
    ASSERT_EQ(MakeWaveRequest::AskAndPost(nullptr, "/data/a.b/file.zc", post), 1);
    EXPECT_EQ(initialDivision, 4);
    EXPECT_EQ(codes, std::vector<int>{PaintVR::kJobMakeWave});
    auto* r = dynamic_cast<PaintVRwaveData*>(posted.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->outputPath, "/tmp/chosen.wav");
    EXPECT_EQ(r->subCode, MakeWaveCode::kWrite);
    EXPECT_EQ(r->divisionRatio, 1);  // "Audible": ratio 1, expansion 1, stretch 1, ramps 10, sine
    EXPECT_EQ(r->timeExpansion, 1);
    EXPECT_EQ(r->rampUp, 10);
    EXPECT_EQ(r->shape, 0);
    EXPECT_EQ(theConfiguration.WaveDlgDiv, 10);
    EXPECT_EQ(r->settings[0], 10);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].initialPath, "/data/a_b/file_zc.wav");
    EXPECT_EQ(requests[0].filter, "Wave Files (*.wav)");

    answer.clear();  // Cancel in the file dialog: no job
    EXPECT_EQ(MakeWaveRequest::AskAndPost(nullptr, "/data/x.zc", post), 0);
    MakeWaveRequest::DialogRunner() = [](WaveDialog&) { return static_cast<int>(QDialog::Rejected); };
    EXPECT_EQ(MakeWaveRequest::AskAndPost(nullptr, "/data/x.zc", post), 0);
    EXPECT_EQ(codes.size(), 1u);

    MakeWaveRequest::DialogRunner() = nullptr;
    CallViewServices::Instance() = CallViewServices();
    theConfiguration = VRconfiguration();
}
