// The zero-crossing painter's full-spectrum panel: the recording's WAV file
// beside the ZC file, drawn over the dots as an oscillogram or a spectrogram
// around a chosen time.
#include "display/ui/PaintVR.h"

#include "core/PathString.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

// These four bits live in state.FSon. The first three arrive with the settings, while kPanelDrawn
// is set by DrawFullSpectrumPanel itself and tells the next command whether a panel is on screen.
constexpr int kOscillogram = 0x02;
constexpr int kDoubleWide = 0x04;
constexpr int kAllScreen = 0x08;
constexpr int kPanelDrawn = 0x10;

// Half-open test: the right and bottom edges lie outside, so a point at x == r.right does not
// count as a hit.
bool Inside(const VRRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// One sample of a mono 8- or 16-bit recording as a 16-bit value.
int SampleAt(const std::uint8_t* data, int bytesPerSample, std::uint32_t i) {
    // 8-bit samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    if (bytesPerSample == 1) return data[i] * 256 - 32768;
    const std::uint8_t* p = data + 2 * static_cast<size_t>(i);
    // Joins the bytes low byte first and takes the sign from bit 15: FF FF gives -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

// Runs one panel command. Show, move and width commands first set fsRect and the time window
// through SetFullSpectrumWindow and then draw. A command without a case of its own only applies
// the settings and repaints the dots. refilterPending is cleared before TakeSettings, so a value
// found in the default branch was raised after this point.
int PaintVR::OnFullSpectrum(const PaintVRfullSpectrumData& record) {
    refilterPending = 0;
    // Kept from before TakeSettings, which may replace FSon. The decisions below need the panel's
    // previous state, such as whether it was drawn at all.
    const int old = state.FSon;
    TakeSettings(record);
    const int now = state.FSon;
    const bool shown = (old & kPanelDrawn) != 0;
    switch (record.command) {
    case FullSpectrumCode::kShow:
        SetFullSpectrumWindow(now, record.x, record.y);
        DrawFullSpectrumPanel();
        break;
    case FullSpectrumCode::kOscOrSpectrum:
        if (shown) DrawFullSpectrumPanel();
        break;
    case FullSpectrumCode::kClick:
        // A click in the panel picks a new focus frequency from its row. A click elsewhere moves
        // the panel, and the dots are repainted first because the new rectangle need not cover the
        // old one.
        if (shown && Inside(fsRect, record.x, record.y)) {
            OnPanelClick(record.y);
        } else {
            if (shown) PaintPass();
            SetFullSpectrumWindow(state.FSon, record.x, record.y);
            DrawFullSpectrumPanel();
        }
        break;
    case FullSpectrumCode::kWidths:
        if (!shown) break;
        // The new panel may be narrower than the old one, so the dots are repainted before the
        // rectangle changes. Switching to all-screen skips this step.
        if ((old & kAllScreen) && !(now & kAllScreen)) PaintPass();
        if ((old & kDoubleWide) && !(now & kAllScreen)) PaintPass();
        SetFullSpectrumWindow(state.FSon, record.x, record.y);
        DrawFullSpectrumPanel();
        break;
    default:
        if (refilterPending)
            RefilterRecording();
        else if (state.Measures)
            MeasureRecording();
        PaintPass();
        break;
    }
    return 1;
}

// Draws frame, contents and final copy in that order, within the current fsRect. The results of
// the two drawing methods are ignored, so a panel left empty for want of a WAV file still counts
// as drawn and still answers later commands.
void PaintVR::DrawFullSpectrumPanel() {
    const VRPen oldPen = SelectPen(VRPen{0, 1});
    // Restarts the interval, so the first PanelFlush calls do not copy at once because of an old
    // tick.
    lastFlushTick = tickSource();
    DrawPanelFrame();
    PanelFlush();
    if (state.FSon & kOscillogram)
        DrawOscillogram();
    else
        DrawSpectrogram();
    SelectPen(oldPen);
    PanelFinalFlush();
    state.FSon |= kPanelDrawn;
    PostProgress(ProgressCode::kPanelDrawn);
}

void PaintVR::DrawPanelFrame() {
    const VRRect& r = fsRect;
    FillSolidRect(VRRect{r.left, r.top, r.right - 1, r.bottom - 1}, 0x00FFFFFF);
    MoveTo(r.left, r.top);
    LineTo(r.right - 1, r.top);
    LineTo(r.right - 1, r.bottom - 1);
    LineTo(r.left, r.bottom - 1);
    LineTo(r.left, r.top);
    // The same row serves DrawOscillogram as its zero line, so both formulas must stay alike.
    const int middle = (r.top + r.bottom) / 2;
    MoveTo(r.left, middle);
    LineTo(r.right - 1, middle);
}

// Meant to be called after every column: it returns early until more than kFlushIntervalMs has
// passed. The unsigned difference survives a wrap of the tick counter: from FFFFFFF0 to 00000010
// gives 32.
void PaintVR::PanelFlush() {
    if (Aborted()) return;
    const std::uint32_t now = tickSource();
    if (static_cast<std::uint32_t>(now - lastFlushTick) <= static_cast<std::uint32_t>(kFlushIntervalMs)) return;
    // The interval restarts even when the next test skips the copy, so a skipped flush is tried
    // again one interval later, not at the next column.
    lastFlushTick = now;
    if (newDrawing.load() == 0) return;
    CopySurfaceRectToScreenCopy(fsRect);
    newDrawing = 0;
    PostProgress(ProgressCode::kTimedFlush);
}

// Unlike PanelFlush it waits for the hand-over instead of skipping, because no later call would
// show the last columns. An abort or a failed wait leaves the screen copy as it was.
void PaintVR::PanelFinalFlush() {
    if (Aborted() || !WaitForHandOver()) return;
    CopySurfaceRectToScreenCopy(fsRect);
    newDrawing = 0;
    PostProgress(ProgressCode::kFinalFlush);
}

// ---- the WAV file ---------------------------------------------------------------

bool PaintVR::FileExistsAt(const std::string& folder, const std::string& name, std::string* found) {
    namespace fs = std::filesystem;
    // No slash is added here, so a folder that is not empty has to end with one.
    const std::string whole = folder + name;
    if (whole.empty()) return false;
    std::error_code ec;
    // Exact name first; then component by component, letter case ignored.
    if (PathString(whole).FileExists() && !fs::is_directory(whole, ec)) {
        if (found) *found = whole;
        return true;
    }
    // Holds the part of the path already matched, with the spelling found on disk. It is empty for
    // a relative path and otherwise ends with a slash, so the next component can simply be
    // appended.
    std::string resolved = whole[0] == '/' ? "/" : "";
    size_t pos = whole[0] == '/' ? 1 : 0;
    while (pos <= whole.size()) {
        size_t end = whole.find('/', pos);
        if (end == std::string::npos) end = whole.size();
        const std::string part = whole.substr(pos, end - pos);
        const bool last = end == whole.size();
        pos = end + 1;
        // Doubled slashes and "." are skipped. A path that ends in one names a folder, not a file,
        // and is refused.
        if (part.empty() || part == ".") {
            if (last) return false;
            continue;
        }
        std::string next = resolved + part;
        if (!fs::exists(fs::symlink_status(next, ec))) {
            const std::string wanted = PathString::ToLowerAscii(part);
            const std::string parent = resolved.empty() ? "." : resolved;
            bool matched = false;
            // The folder is listed only when the exact component is missing. If two entries differ
            // in letter case alone, the first one listed wins. Errors go to ec, so an unreadable
            // folder ends the loop as no match instead of throwing.
            for (fs::directory_iterator it(parent, ec), stop; !ec && it != stop; it.increment(ec)) {
                const std::string entry = it->path().filename().string();
                if (PathString::ToLowerAscii(entry) == wanted) {
                    next = resolved + entry;
                    matched = true;
                    break;
                }
            }
            if (!matched) return false;
        }
        if (last) {
            if (fs::is_directory(next, ec)) return false;
            if (found) *found = next;
            return true;
        }
        resolved = next + "/";
    }
    return false;
}

// Builds the possible places of the WAV file and loads the first that exists. fsWavePath is
// cleared first, since an empty path is how the drawing methods know that nothing is loaded.
// Without a path or a valid start time there is nothing to search by.
int PaintVR::FindCompanionWave() {
    fsWavePath.clear();
    const std::string& zcPath = file.GetPathName();
    const VRT64 start = file.GetStartTime();
    if (zcPath.empty() || start == 0 || start == VRT64::Invalid) return 0;
    PathString folder(zcPath);
    folder.RemoveFileName();
    PathString base(zcPath);
    base.GetFileName().GetBaseName();
    const std::string F = folder;
    const std::string B = base + ".wav";
    const std::string T = start.Format("YYYY-MM-DD hh-mm-ss") + ".wav";

    // Order matters, as the first existing file ends the search. B is named after the ZC file, T
    // after its start time.
    std::vector<std::pair<std::string, std::string>> candidates = {{F, B}, {F, T}, {F + "_wav/", T}, {F + "_wav/", B}};
    std::string bare = F;
    if (!bare.empty() && bare.back() == '/') bare.pop_back();
    const std::string lowerF = PathString::ToLowerAscii(F);
    if (bare.size() >= 3 && PathString::ToLowerAscii(bare.substr(bare.size() - 3)) == "_zc") {
        PathString P(F);
        P.GetParentFolder();
        candidates.insert(candidates.end(), {{P, T}, {P, B}, {P + "_wav/", T}, {P + "_wav/", B}});
    }
    if (const size_t at = lowerF.find("_zc"); at != std::string::npos) {
        // The folder holding the first "_zc", named up to it: its sibling
        // without the suffix, then with "_wav" instead.
        const size_t nameStart = PathString::LocalFolderPart(std::string_view(lowerF).substr(0, at)).size();
        size_t nameEnd = lowerF.find('/', at);
        if (nameEnd == std::string::npos) nameEnd = lowerF.size();
        const std::string N = lowerF.substr(nameStart, at - nameStart);
        const std::string head = lowerF.substr(0, nameStart);
        const std::string tail = lowerF.substr(nameEnd);
        // For "/data/night_zc/a/" with the name starting after "/data/", N is "night" and tail is
        // "/a/", which gives "/data/night/a/" and then "/data/night_wav/a/". These paths are in
        // lower case and rely on FileExistsAt to find the real spelling.
        candidates.push_back({head + N + tail, B});
        candidates.push_back({head + N + "_wav" + tail, B});
    }
    for (const auto& [where, name] : candidates) {
        std::string found;
        // If this file cannot be loaded, the search still ends here and the later candidates are
        // not tried.
        if (FileExistsAt(where, name, &found)) {
            fsWavePath = found;
            return LoadCompanionWave();
        }
    }
    return 0;
}

// Each failure clears fsWavePath again, so the next drawing starts a new search instead of using a
// half-loaded recording. A file that fails to load is passed over silently; one with several
// channels gets a message, because SampleAt counts samples as mono.
int PaintVR::LoadCompanionWave() {
    if (!fsWave.Load(fsWavePath)) {
        fsWave.TakeErrorText();
        fsWavePath.clear();
        return 0;
    }
    if (fsWave.GetChannelCount() > 1) {
        PostMessageBox(MessageBoxCode::kError, "Wav file has more than one channel");
        fsWavePath.clear();
        return 0;
    }
    fsWave.RemoveDcOffset();
    return 1;
}

// ---- drawings -------------------------------------------------------------------------

int PaintVR::DrawOscillogram() {
    // The recording is searched for on first use and then kept for as long as fsWavePath is
    // filled.
    if (fsWavePath.empty() && !FindCompanionWave()) return 1;
    const std::uint8_t* data = fsWave.GetSampleData();
    const int bytes = static_cast<int>(fsWave.GetBytesPerSample());
    const std::uint32_t rate = fsWave.GetSampleRate();
    const std::uint32_t frames = fsWave.GetFrameCount();
    if (data == nullptr || rate == 0 || (bytes != 1 && bytes != 2) || frames == 0) return 1;
    const double u = 1e6 / rate;
    // Both ends inside the recording: a window that starts beyond the end
    // draws nothing instead of reading past it.
    auto sampleOf = [&](int t) {
        // Rounds to the nearest sample. At 250000 Hz u is 4, so t = 10 gives 2.5 + 0.5 and sample
        // 3.
        const double s = t / u + 0.5;
        return s <= 0 ? std::uint32_t(0) : static_cast<std::uint32_t>(std::min<double>(s, frames));
    };
    const std::uint32_t first = sampleOf(fsStartTime);
    const std::uint32_t last = std::max(first, sampleOf(fsEndTime));

    // Both start values lie outside the 16-bit range, so the first sample replaces them. If no
    // sample is in the window, the two tests below turn them into 1 and -1, which also keeps the
    // divisors from being zero.
    int largest = -120000, smallest = 120000;
    for (std::uint32_t i = first; i < last; ++i) {
        const int v = SampleAt(data, bytes, i);
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
    // A silent stretch has no peak to scale by: draw it flat on the middle line.
    if (largest <= 0) largest = 1;
    if (smallest >= 0) smallest = -1;

    // The two halves are scaled separately to nine tenths of y0. For a panel from row 0 to 400, y0
    // is 200, the highest sample lands on row 20 and the lowest on row 380. The wide type keeps
    // the products from overflowing.
    const long long y0 = (fsRect.top + fsRect.bottom) / 2;
    const double perColumn = fsMicrosecondsPerPixel / u;
    double boundary = first;
    std::uint32_t i = first;
    for (int x = fsRect.left + 1; x <= fsRect.right - 1 && i < last; ++x) {
        // The boundary keeps its fraction, so columns do not drift from the time axis. At 2.5
        // samples per column the stops are 2, 5, 7 and 10. Below one sample per column, some
        // columns get none and stay empty.
        boundary += perColumn;
        const std::uint32_t stop = static_cast<std::uint32_t>(std::clamp<double>(boundary, i, last));
        if (stop <= i) continue;
        int a = -120000, b = 120000;
        for (; i < stop; ++i) {
            const int v = SampleAt(data, bytes, i);
            a = std::max(a, v);
            b = std::min(b, v);
        }
        MoveTo(x, static_cast<int>(y0 - (a * y0 * 9 / largest) / 10));
        LineTo(x, static_cast<int>(y0 + (b * y0 * 9 / smallest) / 10));
        PanelFlush();
        if (Aborted()) break;
    }
    return 1;
}

// Sets block length, row scale and transform size for all columns of one drawing. DrawSpectrogram
// has to check the sample rate, frequency range and row count first, because they are used here as
// divisors and in logarithms.
int PaintVR::PrepareSpectrogram() {
    const double u = 1e6 / fsWave.GetSampleRate();
    const double nyquist = fsWave.GetSampleRate() / 2.0;
    const double focus = fsFocusFrequency > 0 ? fsFocusFrequency : 15000.0;
    const double length = std::sqrt(15000.0 / focus) * 2048.0 / u + 0.5;
    // The block is 2048 microseconds long at a focus of 15000 Hz and shrinks with the square root
    // of the focus. With u = 4 that is 512 samples, and 256 at 60000 Hz. A higher focus thus
    // trades frequency detail for time detail.
    fsBlockLength = static_cast<int>(std::clamp(length, 2.0, 1048576.0));
    const int L = fsBlockLength;
    // Steps back half a block, so the block is centred on the start time unless the recording
    // begins later than that.
    fsFirstSample = std::max<long long>(static_cast<long long>(fsStartTime / u + 0.5) - L / 2, 0);

    const double rows = fsRows;
    double v;
    if (fsLogScale) {
        // On the log scale this is rows per decade and the offset is a logarithm: 10000 to 100000
        // Hz on 300 rows gives 300 and 4. On the linear scale it is rows per hertz and the offset
        // is in rows. OnPanelClick inverts both forms.
        fsRowScale = rows / std::log10(fsMaxFrequency / fsMinFrequency);
        fsRowOffset = std::log10(fsMinFrequency);
        v = std::round(
            std::log2(nyquist / (std::pow(10.0, 1.0 / fsRowScale + fsRowOffset) - std::pow(10.0, fsRowOffset)) + 1));
    } else {
        fsRowScale = rows / (fsMaxFrequency - fsMinFrequency);
        fsRowOffset = -fsRowScale * fsMinFrequency;
        // With 300 rows over 100000 Hz and a Nyquist limit of 125000 Hz the sum is 376, whose log2
        // of about 8.55 rounds to 9. N then starts at 512 and is doubled until a block of L
        // samples fits.
        v = std::round(std::log2(nyquist * fsRowScale + 1));
    }
    // Sizes beyond what a column's transform can sensibly hold are refused
    // like any size the calculator cannot make.
    if (!std::isfinite(v) || v < 0 || v > 24) return 0;
    long long N = 1LL << static_cast<int>(v);
    while (N < L) N *= 2;
    if (N > (1 << 24)) return 0;
    fsFftSize = static_cast<int>(N);
    if (!spectrum.SetSize(fsFftSize)) return 0;
    return spectrum.SetHammingWindow(L);
}

int PaintVR::SpectrumColumn(int x, std::vector<double>& magnitudes) {
    if (!fsWave.Rewind()) return 0;
    const double u = 1e6 / fsWave.GetSampleRate();
    const int N = fsFftSize, L = fsBlockLength;
    long long start = fsFirstSample + std::llround((x - fsRect.left) * static_cast<double>(fsMicrosecondsPerPixel) / u);
    start = std::max<long long>(start, L / 2);
    const std::uint8_t* data = fsWave.GetSampleData();
    const int bytes = static_cast<int>(fsWave.GetBytesPerSample());
    const long long frames = fsWave.GetFrameCount();
    float* in = spectrum.input;
    // The input buffer is shared by all columns. Without this, the padding and any part beyond the
    // recording's end would still hold the previous column.
    std::fill(in, in + N, 0.0f);
    // Centres the block: N = 1024 and L = 512 leave 256 zeros on each side. The window is applied
    // to the block alone.
    const int pad = (N - L) / 2;
    for (int k = 0; k < L && start + k < frames; ++k) {
        const std::uint32_t i = static_cast<std::uint32_t>(start + k);
        in[pad + k] = bytes == 1 ? static_cast<float>((data[i] - 128) * 256 / 32768.0)
                                 : static_cast<float>(SampleAt(data, 2, i) / 32768.0);
    }
    spectrum.ApplyWindow(in + pad, L);
    magnitudes.assign(static_cast<size_t>(N / 2), 0.0);
    spectrum.Run(magnitudes.data());
    return 1;
}

int PaintVR::DrawSpectrogram() {
    if (fsWavePath.empty() && !FindCompanionWave()) return 0;
    const int bytes = static_cast<int>(fsWave.GetBytesPerSample());
    if (fsWave.GetSampleData() == nullptr || fsWave.GetSampleRate() == 0 || (bytes != 1 && bytes != 2)) return 0;
    // A range that is empty or reversed, or a log scale starting at zero or below, has no usable
    // row scale.
    if (!(fsMaxFrequency > fsMinFrequency) || (fsMinFrequency <= 0 && fsLogScale) || fsRows <= 0) return 0;
    if (!PrepareSpectrogram()) return 0;
    const int half = fsFftSize / 2;
    // Width of one bin in hertz; bin b is taken to reach from (b - 0.5) * U to (b + 0.5) * U.
    const double U = fsWave.GetSampleRate() / 2.0 / half;
    std::vector<double> magnitudes;
    for (int x = fsRect.left + 1; x <= fsRect.right - 2; ++x) {
        if (!SpectrumColumn(x, magnitudes)) return 0;
        // Rows rise in frequency, so j only moves forward within a column. The inner loop runs on
        // a copy, because the next row may share the same bins.
        int j = 0;
        for (int k = 0; k < fsRows; ++k) {
            double lo, hi;
            if (fsLogScale) {
                lo = std::pow(10.0, fsRowOffset + k / fsRowScale);
                hi = std::pow(10.0, fsRowOffset + (k + 1) / fsRowScale);
            } else {
                lo = fsMinFrequency + k / fsRowScale;
                hi = fsMinFrequency + (k + 1) / fsRowScale;
            }
            // First bin reaching into the row.
            while (j < half - 1 && (j + 0.5) * U <= lo) ++j;
            double sum = 0, weight = 0;
            int b = j;
            for (; b < half; ++b) {
                const double bl = (b - 0.5) * U, bh = (b + 0.5) * U;
                if (bl >= hi) break;
                // Share of the bin inside the row. With U = 200, a row from 200 to 400 Hz takes
                // half of bin 1 and half of bin 2. Dividing by the summed weight gives a mean, so
                // tall and narrow rows stay comparable.
                const double w = (std::min(bh, hi) - std::max(bl, lo)) / U;
                if (w > 0) {
                    sum += w * magnitudes[static_cast<size_t>(b)];
                    weight += w;
                }
            }
            const double value = weight > 0 ? sum / weight : 0;
            // Five decades span white to black: 0.01 and less is white, 1 gives a grey of about
            // 153, 1000 and more is black. The floor of 1e-300 keeps log10 away from zero.
            const double g = std::clamp((std::log10(std::max(value, 1e-300)) + 2) / 5 * 255, 0.0, 255.0);
            const int grey = 255 - static_cast<int>(g);
            // Row 0, the lowest frequency, is drawn at y = fsRows. The test below keeps dots off
            // the frame.
            const int y = fsRows - k;
            if (y > fsRect.top && y < fsRect.bottom - 1)
                DrawDot(x, y, static_cast<std::uint32_t>(grey | (grey << 8) | (grey << 16)), 1);
            if (b - 1 >= half - 1) break;  // the top bin is reached: the rows above stay white
        }
        PanelFlush();
        if (Aborted()) return 0;
    }
    // The grid lines cross the panel; their labels stay on the view's axis.
    DrawFrequencyGrid(fsRect, layout.freqLabels1Rect);
    return 1;
}

void PaintVR::OnPanelClick(int y) {
    const double c = fsRows + 1 - y;
    // Until a spectrogram has set the row scale, the focus stays as it is. On a linear scale from
    // 0 to 100000 Hz over 300 rows, a click at y = 151 gives c = 150 and 50000 Hz, which
    // PrepareSpectrogram then uses for the block length.
    if (fsRowScale != 0)
        fsFocusFrequency = fsLogScale ? std::pow(10.0, c / fsRowScale + fsRowOffset) : (c - fsRowOffset) / fsRowScale;
    DrawFullSpectrumPanel();
}
