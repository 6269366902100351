// The full-spectrum panel of the zero-crossing painter: finding the WAV file
// beside a ZC file (letter case ignored), the oscillogram over silent and
// short recordings, and spectrogram columns against a plain DFT of the same
// padded, windowed blocks.
#include "display/ui/PaintVR.h"

#include "formats/ViretaFile.h"
#include "formats/Wave.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <numbers>

namespace {

constexpr int kRate = 250000;
// kStart and kStamp name the same moment. The ZC files are written with the one and the
// time-stamped WAV names with the other, so change them together.
const VRT64 kStart = VRT64().SetDateTime(2024, 5, 1, 21, 30, 5, 0);
const char* const kStamp = "2024-05-01 21-30-05";

class PanelPainter : public PaintVR {
public:
    // Code and text are joined with a space, which is why an expected entry reads "0 Wav file
    // ...".
    void PostMessageBox(int code, const std::string& text) override {
        boxes.push_back(std::to_string(code) + " " + text);
    }
    std::vector<std::string> boxes;
};

// A failed ASSERT leaves only this helper; the calling test runs on and fails later on the missing
// folder.
void MakeFolder(const std::string& path) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path))); }

// Six calls sweeping 80 -> 40 kHz at ratio 8, 50 ms apart (300 ms).
std::string WriteZc(const std::string& path) {
    // EXPECT, since the ASSERT macros need a function that returns void and this one returns the
    // path.
    EXPECT_EQ(qwtest::WriteSweepCalls(path, 6, 30, 50000, kStart), "");
    return path;
}

// A 16-bit WAV: a 40 kHz tone up to toneUs, then silence up to lengthUs.
void WriteWav(const std::string& path, int lengthUs, int toneUs, int channels = 1) {
    Wave w;
    ASSERT_EQ(w.Open(path, channels, kRate, 16), 1);
    std::vector<std::uint8_t> bytes;
    // Multiplied in 64 bits: 300000 us times 250000 is 7.5e10, too large for an int. The result is
    // 75000 samples.
    const int n = static_cast<int>(static_cast<long long>(lengthUs) * kRate / 1000000);
    for (int i = 0; i < n; ++i) {
        const double t = i / double(kRate);
        // The peak of 20000 stays inside the 16-bit range, so the tone is never clipped. The
        // sample exactly at toneUs is already silent.
        const int v = t * 1e6 < toneUs ? static_cast<int>(20000 * std::sin(2 * std::numbers::pi * 40000 * t)) : 0;
        // Each channel gets the same value, low byte first, interleaved frame by frame as WAV data
        // requires.
        for (int c = 0; c < channels; ++c) {
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    ASSERT_EQ(w.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size())), 1);
    ASSERT_EQ(w.Close(), 1);
}

// Frequencies are in thousandths of a hertz, so the range is 10 to 200 kHz.
VRviewstate ViewState(int fson) {
    VRviewstate s;
    s.Fmin = 10000000;
    s.Fmax = 200000000;
    s.FreqIsLog = 1;
    // This scale turns an x position into a time: 60 pixels are 30 ms, and the 300 ms ZC file ends
    // at pixel 600 of 800.
    s.MicrosecondsPerPixel = 500;
    s.ScaleAbsolute = 0;
    s.FSon = fson;
    return s;
}

// Buffers and a loaded, painted ZC file, all on the test thread.
void LoadAndPaint(PaintVR& p, const std::string& zc, QImage& window) {
    p.handOverWaitMs = 0;
    auto dc = std::make_unique<PaintVRdata>();
    dc->clientRect = {0, 0, 800, 400};
    dc->state = dc->secondState = ViewState(0);
    p.CreateDCJob(&window, std::move(dc));
    auto load = std::make_unique<PaintVRreallocData>();
    load->clientRect = {0, 0, 800, 400};
    load->state = load->secondState = ViewState(0);
    load->path = zc;
    // As in MakeFolder, a failure here ends only the helper, not the test that called it.
    ASSERT_EQ(p.DoJob(PaintVR::kJobReallocate, std::move(load)), 1);
}

// The result of DoJob is dropped, so the tests judge a command by fsRect, state.FSon and the
// screen copy. The client rectangle is the one used in LoadAndPaint. Closing and switching pass 0,
// 0 as the position.
void Panel(PaintVR& p, FullSpectrumCode command, int fson, int x, int y) {
    auto r = std::make_unique<PaintVRfullSpectrumData>();
    r->clientRect = {0, 0, 800, 400};
    r->state = r->secondState = ViewState(fson);
    r->x = x;
    r->y = y;
    r->command = command;
    p.DoJob(PaintVR::kJobFullSpectrum, std::move(r));
}

// 0 for white, 255 for black, so a greater value means more ink.
int Darkness(const QImage& img, int x, int y) { return 255 - qGray(img.pixel(x, y)); }

}  // namespace

TEST(PaintVRFullSpectrum, CompanionWaveIsFoundWhateverTheLetterCase) {
    struct Case {
        const char* zc;
        const char* wav;  // "" for none; "@" stands for the time stamp
    };
    // The rows cover a WAV named like the ZC file or by its time stamp, beside it or in a _wav
    // subfolder. A folder name containing _ZC also leads one level up: Site_ZC_2024/sub is matched
    // by Site/sub and by SITE_wav/sub, with the subfolder kept.
    const Case cases[] = {
        {"rec/A.zc", "rec/a.WAV"},
        {"rec/A.zc", "rec/@.wav"},
        {"rec/A.zc", "rec/_wav/@.Wav"},
        {"rec/A.zc", "rec/_WAV/A.wav"},
        {"Night_ZC/A.zc", "_Wav/@.WAV"},
        {"Night_ZC/A.zc", "a.wav"},
        {"Site_ZC_2024/sub/A.zc", "Site/sub/a.wav"},
        {"Site_ZC_2024/sub/A.zc", "SITE_wav/sub/A.wav"},
        {"rec/A.zc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zc) + " / " + c.wav);
        // Made inside the loop, so that a WAV written for one row cannot satisfy the next.
        qwtest::ScratchDir dir{"full_spectrum"};
        const std::string root = dir.path();
        const std::string zc = root + c.zc;
        MakeFolder(zc.substr(0, zc.rfind('/')));
        WriteZc(zc);
        std::string wav;
        // An empty name leaves wav empty, and the checks below then expect the result 0 and an
        // empty path.
        if (*c.wav) {
            wav = root + c.wav;
            if (const size_t at = wav.find('@'); at != std::string::npos) wav.replace(at, 1, kStamp);
            MakeFolder(wav.substr(0, wav.rfind('/')));
            WriteWav(wav, 20000, 20000);
        }
        PanelPainter p;
        // The file is only loaded here; the search needs no buffers and no painting.
        ASSERT_EQ(p.file.Load(zc), 1);
        EXPECT_EQ(p.FindCompanionWave(), wav.empty() ? 0 : 1);
        // The path must have the spelling on disk: for the first row rec/a.WAV, not a name built
        // from A.zc.
        EXPECT_EQ(p.fsWavePath, wav);
    }
}

TEST(PaintVRFullSpectrum, StereoWaveIsRefusedWithAMessage) {
    qwtest::ScratchDir dir{"full_spectrum"};
    const std::string root = dir.path();
    WriteZc(root + "A.zc");
    WriteWav(root + "A.wav", 20000, 20000, 2);
    PanelPainter p;
    ASSERT_EQ(p.file.Load(root + "A.zc"), 1);
    // The WAV has the right name and place, so it is the second channel alone that makes the
    // search fail. The path must stay empty as well, or later code could take the file as found.
    EXPECT_EQ(p.FindCompanionWave(), 0);
    EXPECT_TRUE(p.fsWavePath.empty());
    EXPECT_EQ(p.boxes, std::vector<std::string>{"0 Wav file has more than one channel"});
}

TEST(PaintVRFullSpectrum, OscillogramOverToneSilenceAndBeyondTheRecording) {
    qwtest::ScratchDir dir{"full_spectrum"};
    const std::string root = dir.path();
    WriteZc(root + "A.zc");
    // Tone for the first 100 ms, silence to 200 ms; the ZC file runs 300 ms,
    // so its end lies beyond the recording.
    WriteWav(root + "A.wav", 200000, 100000);
    QImage window(1, 1, QImage::Format_RGB32);
    PanelPainter p;
    LoadAndPaint(p, root + "A.zc", window);

    Panel(p, FullSpectrumCode::kShow, 0x02, 60, 200);  // 30 ms: the tone
    ASSERT_FALSE(p.fsRect.IsEmpty());
    EXPECT_EQ(p.fsWavePath, root + "A.wav");
    // The request carried only 0x02; the painter itself adds 0x10 while the panel is shown.
    EXPECT_TRUE(p.state.FSon & 0x10);
    QImage img = p.ScreenCopyImage();
    const VRRect r = p.fsRect;
    // The middle row is the zero line of the oscillogram. The rows tested lie halfway from it to
    // the upper and lower edge, so a mere centre line would not pass.
    const int y0 = (r.top + r.bottom) / 2;
    const int x = (r.left + r.right) / 2;
    EXPECT_GT(Darkness(img, x, y0 - (r.bottom - r.top) / 4), 128);  // tall strokes
    EXPECT_GT(Darkness(img, x, y0 + (r.bottom - r.top) / 4), 128);

    for (const int at : {300, 560}) {  // 150 ms: silence only; 280 ms: past the recording's end
        SCOPED_TRACE(at);
        Panel(p, FullSpectrumCode::kClick, 0x02, at, 200);
        img = p.ScreenCopyImage();
        // The rectangle is read again after each click, because the panel may have moved with the
        // clicked position.
        const VRRect q = p.fsRect;
        const int mid = (q.top + q.bottom) / 2;
        // The columns next to the frame are left out, and the rows lie 3 pixels off the middle, so
        // that neither the border nor the zero line counts as signal.
        for (int col = q.left + 2; col < q.right - 2; col += 7) {
            EXPECT_LT(Darkness(img, col, mid - 3), 16) << col;
            EXPECT_LT(Darkness(img, col, mid + 3), 16) << col;
        }
    }

    Panel(p, FullSpectrumCode::kClose, 0x02, 0, 0);  // closing repaints the dots over the panel
    EXPECT_FALSE(p.state.FSon & 0x10);
}

TEST(PaintVRFullSpectrum, SpectrogramColumnsMatchAPlainDft) {
    qwtest::ScratchDir dir{"full_spectrum"};
    const std::string root = dir.path();
    WriteZc(root + "A.zc");
    // The tone fills the whole 300 ms, so a column's block holds it wherever the panel lies.
    WriteWav(root + "A.wav", 300000, 300000);
    QImage window(1, 1, QImage::Format_RGB32);
    PanelPainter p;
    LoadAndPaint(p, root + "A.zc", window);
    Panel(p, FullSpectrumCode::kShow, 0x00, 100, 200);
    ASSERT_TRUE(p.state.FSon & 0x10);
    ASSERT_GT(p.fsFftSize, 0);

    // The window length follows the focus frequency: 2048 us at 15 kHz, 1024 us at 60 kHz.
    const double focus = p.fsFocusFrequency;
    p.fsFocusFrequency = 15000;
    // PrepareSpectrogram has to run after each change of the focus frequency, since it derives the
    // block length: 512 samples at 15 kHz, 256 at 60 kHz.
    ASSERT_EQ(p.PrepareSpectrogram(), 1);
    EXPECT_EQ(p.fsBlockLength, 2048 * kRate / 1000000);
    p.fsFocusFrequency = 60000;
    ASSERT_EQ(p.PrepareSpectrogram(), 1);
    EXPECT_EQ(p.fsBlockLength, 1024 * kRate / 1000000);

    // Read after the last preparation, so the comparison uses the sizes for 60 kHz that
    // SpectrumColumn now works with.
    const int N = p.fsFftSize, L = p.fsBlockLength;
    const std::uint8_t* data = p.fsWave.GetSampleData();
    for (const int x : {p.fsRect.left + 1, (p.fsRect.left + p.fsRect.right) / 2}) {
        SCOPED_TRACE(x);
        std::vector<double> mags;
        ASSERT_EQ(p.SpectrumColumn(x, mags), 1);
        ASSERT_EQ(static_cast<int>(mags.size()), N / 2);
        // The same block: (N - L) / 2 zeros, L samples / 32768, Hamming window, zeros.
        long long start =
            p.fsFirstSample + std::llround((x - p.fsRect.left) * double(p.fsMicrosecondsPerPixel) * kRate / 1e6);
        // A block never starts before sample L / 2: with L = 256, a start of 0 becomes 128.
        // Without the same limit the two blocks would differ near the start of the recording.
        start = std::max<long long>(start, L / 2);
        std::vector<double> block(static_cast<size_t>(N), 0.0);
        for (int k = 0; k < L; ++k) {
            const long long i = start + k;
            // The cast to 16 bits restores the sign: bytes FF FF give 65535, which becomes -1.
            const double v = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8)) / 32768.0;
            // The window rises from 0.07672 at k = 0 to nearly 1 in the middle and falls back to
            // 0.07672 at k = L - 1.
            block[static_cast<size_t>((N - L) / 2 + k)] =
                v * (0.53836 - 0.46164 * std::cos(2 * std::numbers::pi * k / (L - 1)));
        }
        double peak = 0;
        int peakBin = 0;
        // Each bin costs N steps, so only the bins within 6 of the tone are all checked, the rest
        // in steps of 5. The near range is 13 bins wide, so a step of 5 cannot jump over it and
        // the peak is not missed.
        for (int j = 0; j < N / 2; j += (j > 0 && std::abs(j - 40000 * N / kRate) > 6) ? 5 : 1) {
            double re = 0, im = 0;
            for (int n = 0; n < N; ++n) {
                re += block[n] * std::cos(2 * std::numbers::pi * double(j) * n / N);
                im -= block[n] * std::sin(2 * std::numbers::pi * double(j) * n / N);
            }
            const double expected = std::hypot(re, im);
            // The tolerance has an absolute and a relative part: 0.001 for an empty bin, about 0.1
            // for a magnitude of 100.
            EXPECT_NEAR(mags[j], expected, 1e-3 * (1 + expected)) << "bin " << j;
            if (expected > peak) {
                peak = expected;
                peakBin = j;
            }
        }
        // A bin is kRate / N wide, and the tone need not fall on a bin's centre, so one bin of
        // error is allowed.
        EXPECT_NEAR(peakBin * double(kRate) / N, 40000, double(kRate) / N);
    }

    // Drawn: dark on the tone's row, white well above it.
    p.fsFocusFrequency = focus;
    Panel(p, FullSpectrumCode::kOscOrSpectrum, 0x00, 0, 0);
    const QImage img = p.ScreenCopyImage();
    // Rows are logarithmic and count downwards, so a higher frequency gives a smaller y. From 40
    // to 110 kHz the row moves up by 0.439 times fsRowScale.
    auto yOf = [&](double hz) { return p.fsRows - static_cast<int>((std::log10(hz) - p.fsRowOffset) * p.fsRowScale); };
    const int x = (p.fsRect.left + p.fsRect.right) / 2 + 3;
    EXPECT_GT(Darkness(img, x, yOf(40000) - 2), 150);  // beside the 40k grid line
    EXPECT_LT(Darkness(img, x, yOf(110000)), 60);
    qwtest::SaveShot(img, "zc_full_spectrum_panel.png");
}
