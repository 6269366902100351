/*
 * Turns WAV recordings into interval files: it finds the moments where the sound crosses zero or a
 * threshold and appends the times between them to zc. A single-file run loads the wave, removes
 * its DC offset, may work out a threshold and then calls ConvertLoadedWave; WalkTree does the same
 * work for each WAV below a folder. Both paths meet in RunDetector and Detect, which feed the
 * samples piece by piece to a Detector and write zc out at the end. The members wave and zc are
 * reused from file to file, so zc must be begun afresh before each detection.
 */
#include "tools/WaveToViretaConverter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/FolderTreeMachine.h"
#include "core/PathString.h"
#include "core/TextRules.h"
#include "formats/LeBytes.h"
#include "formats/ZcPointStatus.h"
#include "platform/Clock.h"

namespace {

// Error texts of the readers end in a line feed; the log adds its own.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string BaseName(const std::string& path) {
    PathString p(path);
    return p.GetBaseName();
}

// A name reserved by MakeUniqueFileName that nothing was written into: ours,
// empty, so removing it takes nothing from the user.
void DropReservation(const std::string& path) {
    // lstat looks at the name itself, so a symbolic link fails the regular-file test and stays.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
}

// Both readers give samples on the signed 16-bit scale, so one amplitude level serves either
// width.
struct Sample16 {
    static int Get(const uint8_t* p) { return le::I16(p); }
};
struct Sample8 {
    // 8-bit WAV samples are unsigned with silence at 128: 128 gives 0, 0 gives -32768 and 255
    // gives 32512.
    static int Get(const uint8_t* p) { return (int(*p) - 128) * 256; }
};

// A pass that takes one frame of `stride` bytes a step, at frame k when a
// piece of the data (its bytes from `start`, `length` of them) comes: the
// frame after the last one whole in the piece (at most `frames`), and where
// frame k's channel (at `offset` in the frame) lies in the piece.
uint32_t StepsEnd(uint32_t start, uint32_t length, uint32_t stride, uint32_t frames) {
    // The result is exclusive and counted from the start of the data: start 400, length 400 and
    // stride 4 give 200, so this piece ends with frame 199. The sum is made in 64 bits because
    // start + length may pass 32 bits.
    return uint32_t(std::min<uint64_t>(frames, (uint64_t(start) + length) / stride));
}
// Frame k must not begin before the piece, as the unsigned subtraction would wrap. With stride 4,
// start 400, k 100 and offset 2 the result is piece + 2, the second channel of a 16-bit stereo
// frame.
const uint8_t* StepAt(const uint8_t* piece, uint32_t start, uint32_t k, uint32_t stride, uint32_t offset) {
    return piece + (uint64_t(k) * stride - start) + offset;
}

}  // namespace

WaveToViretaConverter::WaveToViretaConverter(Reporter& r, const std::atomic<int>& c) : reporter(r), cancel(c) {}

int WaveToViretaConverter::AmplitudeFromThreshold(int threshold) {
    return int(double(threshold) / kFullScale * 32767.0 + 0.5);
}

// Sends one text both to the log and to the shown error. It stops nothing by itself, so callers
// return false after it.
void WaveToViretaConverter::Fail(const std::string& text) {
    reporter.LogError(text);
    reporter.ShownError(text);
}

// Opens a new progress scale before a pass. Values are capped at INT32_MAX because the block's
// words are signed 32-bit, and the report timer restarts, so the first position follows one
// interval later.
void WaveToViretaConverter::ProgressRange(int64_t high) {
    WaveProgressBlock b;
    b.code = WaveProgressBlock::kRange;
    b.values[0] = 0;
    b.values[1] = int32_t(std::min<int64_t>(high, INT32_MAX));
    reporter.Block(b);
    lastReport = std::chrono::steady_clock::now();
}

void WaveToViretaConverter::ProgressAt(int64_t position) {
    WaveProgressBlock b;
    b.code = WaveProgressBlock::kPosition;
    b.values[0] = int32_t(std::min<int64_t>(position, INT32_MAX));
    reporter.Block(b);
}

// A true answer uses up the turn by moving lastReport, so ask only where a report is sent straight
// after. The steady clock keeps the interval right when the system time is changed.
bool WaveToViretaConverter::ProgressDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport <= progressInterval) return false;
    lastReport = now;
    return true;
}

// --- single-file runs ---------------------------------------------------------

bool WaveToViretaConverter::LoadWave(const std::string& path) {
    reporter.Log("Loading File\n  " + path, false);
    if (cancel.load()) {
        reporter.LogError("STOP aborted prior to WaveFetchInit");
        reporter.ShownError("Aborted by user");
        return false;
    }
    // The samples stay in the file: each later pass reads them in pieces.
    // As the part-by-part read, which sets no least size: a short WAV
    // whose chunks are whole opens.
    if (!wave.OpenStreamed(path, 0)) {
        Fail("WAV error: " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    // The range here is in bytes; the later passes set their own ranges in frames.
    ProgressRange(wave.GetFileSize());
    WaveProgressBlock b;
    b.code = WaveProgressBlock::kFormat;
    b.values[0] = wave.GetChannelCount();
    b.values[1] = int32_t(wave.GetSampleRate());
    b.values[2] = wave.GetBitsPerSample();
    b.values[3] = int32_t(wave.GetFileSize());
    // The duration needs 64 bits and is split over two words: 5,000,000,000 µs goes out as low
    // word 705,032,704 and high word 1.
    const uint64_t us = uint64_t(wave.GetDuration().GetValue());
    b.values[4] = int32_t(uint32_t(us));
    b.values[5] = int32_t(uint32_t(us >> 32));
    reporter.Block(b);
    return true;
}

// Guards the arithmetic that follows: sample width and channel count make up the stride, which is
// a divisor, and there must be frames to read, either in memory or from the file.
bool WaveToViretaConverter::FormatUsable() const {
    return wave.IsLoaded() && wave.GetBytesPerSample() && wave.GetChannelCount() && wave.GetFrameCount() &&
           (wave.GetSampleData() || wave.IsStreamed());
}

// Channel 0 exists in every usable file; any other value means the second channel. In a mono file
// the second channel's offset would equal the stride, so each read would land in the next frame
// and the last one beyond the data.
bool WaveToViretaConverter::ChannelUsable() {
    if (channel == 0 || wave.GetChannelCount() >= 2) return true;
    Fail("The file has one channel: there is no right channel to convert");
    return false;
}

bool WaveToViretaConverter::RemoveDc() {
    reporter.Log("Removing DC", false);
    if (!FormatUsable()) {
        Fail("Cannot get wav info");
        return false;
    }
    // The width is checked here because Detect treats everything that is not two bytes wide as
    // 8-bit, so 24-bit data would be read as noise.
    if (wave.GetBytesPerSample() != 1 && wave.GetBytesPerSample() != 2) {
        Fail("Invalid number of bytes per sample: only 8- and 16-bit samples are converted");
        return false;
    }
    if (!wave.RemoveDcOffset()) {
        Fail("WAV error: " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    return true;
}

// Estimates a threshold from the recording itself. Each sign change closes a half wave; the larger
// of its peak and the one before goes into a histogram with bins 16 amplitude steps wide, and the
// bin where the running count passes about nine tenths of all changes gives the threshold. The
// result is left in autoThreshold and also reported, -1 meaning none was found.
bool WaveToViretaConverter::ComputeAutoThreshold() {
    reporter.Log("Getting Automatic threshold", false);
    if (!FormatUsable()) {
        Fail("Cannot get wav info");
        return false;
    }
    if (!ChannelUsable()) return false;
    const uint32_t frames = wave.GetFrameCount();
    const uint32_t bps = wave.GetBytesPerSample();
    const uint32_t stride = wave.GetChannelCount() * bps;
    const uint32_t offset = channel ? bps : 0;
    ProgressRange(frames);
    static constexpr int kBins = 2048;
    std::vector<uint32_t> histogram(kBins, 0);
    uint32_t n = 0;
    int previous = 0, peak = 0, lastPeak = 0;
    // k, the peaks and the previous sample live outside the lambda, so a half wave that spans two
    // pieces is measured as one.
    uint32_t k = 0;
    const bool read = wave.ForEachPiece([&](const uint8_t* piece, uint32_t start, uint32_t length) {
        const uint32_t stop = StepsEnd(start, length, stride, frames);
        for (const uint8_t* p = StepAt(piece, start, k, stride, offset); k < stop; ++k, p += stride) {
            const int s = bps == 2 ? Sample16::Get(p) : Sample8::Get(p);
            // Zero counts as positive. As previous starts at 0, a negative first sample is already
            // a change, entered in bin 0 with a peak of 0.
            if ((s < 0 && previous >= 0) || (s >= 0 && previous < 0)) {
                ++n;
                const int bin = std::max(lastPeak, peak) / 16;
                // A sample of -32768 has the peak 32768 and so bin 2048, one past the end. Such a
                // change counts in n but in no bin.
                if (bin < kBins) ++histogram[size_t(bin)];
                lastPeak = peak;
                peak = 0;
            }
            peak = std::max(peak, s < 0 ? -s : s);
            previous = s;
            if (ProgressDue()) ProgressAt(k);
        }
        return true;
    });
    if (!read) {
        Fail("WAV error: " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    autoThreshold = -1;
    // The division comes first and drops the remainder: n = 1005 needs more than 900, while any n
    // below 10 needs more than 0, so the lowest filled bin is taken. Without any sign change no
    // sum exceeds 0 and the result stays -1.
    const uint32_t needed = (n / 10) * 9;
    uint32_t sum = 0;
    for (int j = 0; j < kBins; ++j) {
        sum += histogram[size_t(j)];
        if (sum > needed) {
            // 16 * j is the lower edge of the bin as an amplitude, here scaled to threshold units
            // and rounded: j = 100 gives 1600 and from that 1465.
            autoThreshold = int(16.0 * j / 1.0922333333333334 + 0.5);
            break;
        }
    }
    WaveProgressBlock b;
    b.code = WaveProgressBlock::kAutoThreshold;
    b.values[0] = autoThreshold;
    reporter.Block(b);
    return true;
}

// Converts the wave already open in wave: fills zc's header from the recording's metadata, settles
// the output name and leaves detection and writing to RunDetector. The DC offset is not touched
// here, so callers remove it beforehand.
bool WaveToViretaConverter::ConvertLoadedWave(const std::string& folder, int threshold, int divisionRatio, int naming) {
    if (!wave.Rewind() || !FormatUsable()) {
        Fail("Cannot get wav info");
        return false;
    }
    if (!ChannelUsable()) return false;
    ProgressRange(wave.GetFrameCount());
    // Microseconds per sample in the original sound. A time-expanded recording is slowed down, so
    // its step is divided: 50,000 Hz gives 20 µs, and with an expansion of 10 it gives 2 µs. An
    // expansion below 1 counts as none.
    const double dt = 1000000.0 / wave.GetSampleRate() / (expansion >= 1 ? expansion : 1.0);
    const VRT64 start = RecordingStart();
    wave.MakeNoteText();
    if (!wave.Rewind()) {
        Fail("Could not open WAV file,\n or format incompatible");
        return false;
    }
    RecordingMetadata metadata = wave.GetMetadata();
    // Header and file name must agree, so the start time worked out above replaces the one in the
    // metadata copy.
    metadata.startTime = start;
    if (!zc.BeginIntervals(true, divisionRatio)) {
        Fail("ViretaFile error - " + Trimmed(zc.GetErrorText()));
        return false;
    }
    zc.SetMetadata(metadata);
    if (!zc.WriteExtraHeaderFromMetadata()) {
        Fail("ViretaFile error - " + Trimmed(zc.GetErrorText()));
        return false;
    }
    zc.WriteHeaderTextFromMetadata();
    zc.WritePosition();
    zc.WriteStartTime();

    PathString out(folder);
    out.AddTrailingBackslash();
    // Naming 2 builds the name from the start time; any other value keeps the WAV's base name.
    out += naming == 2 ? ViretaFile::MakeFileName(start, true) : BaseName(wave.GetPathName()) + ".zc";
    // The name is reserved last, so none of the failures above leaves an empty file behind. From
    // here RunDetector removes the reservation if it fails.
    out.MakeUniqueFileName();
    return RunDetector(out, threshold, divisionRatio, dt);
}

// Finds the start time in three steps: the time held by the wave, else the file's modification
// time less the duration, else the present. Modification is taken as the end of the recording, so
// a 10-second file modified at 21:00:10 started at 21:00:00.
VRT64 WaveToViretaConverter::RecordingStart() const {
    VRT64 start = wave.GetStartTime();
    if (start.GetValue() != 0) return start;
    struct stat st {};
    if (::stat(wave.GetPathName().c_str(), &st) == 0) {
        const platform::LocalTime t = platform::LocalTimeOf(st.st_mtim.tv_sec);
        // A local time may carry second 60 for a leap second; it is held at 59.
        start.SetDateTime(t.year, t.month, t.day, t.hour, t.minute, std::min(t.second, 59), 0);
        if (start != VRT64::Invalid) return start - wave.GetDuration();
    }
    return start.SetToNow();
}

// Works out stride, channel offset and amplitude level from the open wave and runs the detector
// that mode selects. lastOutput is set before the result is known, so it also names an output that
// failed.
bool WaveToViretaConverter::RunDetector(const std::string& outputPath, int threshold, int divisionRatio, double dt) {
    lastOutput = outputPath;
    const uint32_t bps = wave.GetBytesPerSample();
    const uint32_t stride = wave.GetChannelCount() * bps;
    const uint32_t offset = channel ? bps : 0;
    const int level = AmplitudeFromThreshold(threshold);
    const PieceSource pieces = [this](const WaveInMem::PieceTaker& take) { return wave.ForEachPiece(take); };
    // The division ratio counts only in full-spectrum mode; the zero-crossing detector stores
    // every confirmed crossing and is given 1.
    const bool ok = Detect(mode == Mode::FullSpectrum, mode == Mode::FullSpectrum ? divisionRatio : 1, offset, bps,
                           level, wave.GetFrameCount(), dt, stride, pieces, outputPath);
    if (!ok) DropReservation(outputPath);
    return ok;
}

bool WaveToViretaConverter::WriteZc(const std::string& outputPath) {
    if (zc.WriteRing(outputPath)) return true;
    Fail("ViretaFile error - " + Trimmed(zc.GetErrorText()));
    return false;
}

namespace {

// The two detectors over one sample width, fed the frames piece by piece
// (a whole recording is one piece). Event times are kept as doubles and
// stored as whole microseconds; each stored event appends the interval from
// the one before (the first from the start of the data). The sample with
// index k stands at (k + 1) * dt, so the one before it at k * dt; times are
// only worked out where a crossing is.
template <class S>
struct Detector {
    // Detect fills the first four fields by position, so their order must stay as it is.
    ViretaFile& zc;
    double dt;
    int a;      // the amplitude threshold
    int n = 1;  // threshold crossings per interval
    // The last stored event in whole microseconds; 0 stands for the start of the data.
    int64_t lastEvent = 0;
    uint32_t k = 0;  // index of the next frame
    // True while waiting for a sample above +a, false while waiting for one below -a; level holds
    // the matching limit and must turn with it.
    bool rising = true;
    int level = 0;
    // Time of the latest sign change not yet confirmed by a sample beyond level; 0 means none.
    double candidate = 0;
    // The previous sample, kept from piece to piece so that a crossing at a border is found.
    int q = 0;
    int count = 0;

    // Rounds the event time, not the interval, so rounding errors do not add up: events at 100.4,
    // 200.8 and 301.2 are stored as intervals of 100, 101 and 100, which still end at 301. False
    // means that zc did not take the interval.
    bool Store(double t) {
        const int64_t event = int64_t(t + 0.5);
        const int64_t interval = event - lastEvent;
        lastEvent = event;
        return zc.AppendInterval(interval, ZcStatusNormal) != 0;
    }

    // The first sample decides which way the detector is armed.
    void Arm(const uint8_t* p) {
        // Later pieces arrive with k above 0 and must keep the state of the one before.
        if (k != 0) return;
        rising = S::Get(p) <= 0;
        level = rising ? a : -a;
    }

    // Stores the times of zero crossings, but only those followed by a swing beyond the threshold.
    // A sign change is just noted in candidate; a sample past level confirms it and turns the
    // direction. Small noise around zero therefore stores nothing, and of several changes before a
    // swing the last one counts.
    template <class Progress>
    bool ZeroCrossings(const uint8_t* p, uint32_t stride, uint32_t frames, Progress&& progress) {
        Arm(p);
        const uint32_t end = k + frames;
        for (; k < end; ++k, p += stride) {
            const int s = S::Get(p);
            if (rising) {
                // Places the crossing on the straight line between the two samples: k = 10, dt =
                // 2, q = -100 and s = 300 give 20 + 0.5 = 20.5. The samples differ in sign, so the
                // divisor cannot be 0.
                if (q < 0 && s >= 0) candidate = double(k) * dt - q * dt / (s - q);
                if (s > level) {
                    // No candidate exists when the data starts at exactly 0 and climbs without
                    // going negative. Nothing is stored then, but the direction still turns.
                    if (candidate != 0 && !Store(candidate)) return false;
                    rising = false;
                    level = -a;
                    candidate = 0;
                }
            } else {
                if (q >= 0 && s < 0) candidate = double(k) * dt - q * dt / (s - q);
                if (s < level) {
                    if (candidate != 0 && !Store(candidate)) return false;
                    rising = true;
                    level = a;
                    candidate = 0;
                }
            }
            q = s;
            // Asking only every 100 frames spares a clock reading for each sample.
            if (k % 100 == 0) progress(k);
        }
        return true;
    }

    // Counts crossings of +a upwards and -a downwards in turn and stores every nth. Rises and
    // falls both count, so n = 8 makes one interval out of four full waves.
    template <class Progress>
    bool ThresholdCrossings(const uint8_t* p, uint32_t stride, uint32_t frames, Progress&& progress) {
        Arm(p);
        const uint32_t end = k + frames;
        for (; k < end; ++k, p += stride) {
            const int s = S::Get(p);
            if (rising ? s > level : s < level) {
                if (++count >= n) {
                    count = 0;
                    // Interpolates to the level rather than to zero: k = 10, dt = 2, level = 500,
                    // q = 100 and s = 900 give 20 + 1 = 21. As q had not yet passed level, s
                    // differs from it.
                    if (!Store(double(k) * dt + double(level - q) * dt / (s - q))) return false;
                }
                // The direction turns at each crossing, stored or not, so a wave must reach the
                // opposite limit before it counts again.
                rising = !rising;
                level = rising ? a : -a;
            }
            q = s;
            if (k % 100 == 0) progress(k);
        }
        return true;
    }

    // One piece of the data (starting at byte `start`, `length` bytes) of
    // `frames` frames in all, from the channel at byte `offset` of a frame.
    template <class Progress>
    bool Piece(bool thresholds, const uint8_t* piece, uint32_t start, uint32_t length, uint32_t offset, uint32_t stride,
               uint32_t frames, Progress&& progress) {
        const uint32_t stop = StepsEnd(start, length, stride, frames);
        // A piece without a new whole frame is no error; true keeps the reading going.
        if (stop <= k) return true;
        const uint8_t* p = StepAt(piece, start, k, stride, offset);
        return thresholds ? ThresholdCrossings(p, stride, stop - k, progress)
                          : ZeroCrossings(p, stride, stop - k, progress);
    }
};

}  // namespace

// Runs either detector over any source of pieces and then writes zc to outputPath. It only appends
// intervals, so the caller must have begun zc and set its header. With no frames the file is still
// written, without intervals.
bool WaveToViretaConverter::Detect(bool thresholds, int divisionRatio, uint32_t offset, uint32_t bytesPerSample,
                                   int level, uint32_t frames, double dt, uint32_t stride, const PieceSource& pieces,
                                   const std::string& outputPath) {
    ProgressRange(frames);
    auto progress = [this](uint32_t k) {
        if (ProgressDue()) ProgressAt(k);
    };
    // A ratio of 0 or less is treated as 1, storing every crossing.
    const int n = std::max(divisionRatio, 1);
    bool ok = true;
    // The source returns false both when reading fails and when the detector stops it. This flag
    // tells the two apart, so the error text is taken from zc or from wave as fits.
    bool failedAppend = false;
    if (frames && stride) {
        // The detector is one object for the whole run; the inner lambda holds it by reference,
        // which carries its state over from piece to piece.
        const auto run = [&](auto detector) {
            return pieces([&](const uint8_t* piece, uint32_t start, uint32_t length) {
                failedAppend = !detector.Piece(thresholds, piece, start, length, offset, stride, frames, progress);
                return !failedAppend;
            });
        };
        if (bytesPerSample == 2)
            ok = run(Detector<Sample16>{zc, dt, level, n});
        else
            ok = run(Detector<Sample8>{zc, dt, level, n});
    }
    if (!ok && failedAppend) {
        Fail("ViretaFile error - " + Trimmed(zc.GetErrorText()));
        return false;
    }
    if (!ok) {
        Fail("WAV error: " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    return WriteZc(outputPath);
}

namespace {

// A buffer of samples in memory as the one piece of a detector's pass.
WaveToViretaConverter::PieceSource OnePiece(const uint8_t* samples, uint32_t frames, uint32_t stride) {
    // The samples are not copied, so the buffer must last until the pass ends, and frames * stride
    // must fit into 32 bits.
    return [=](const WaveInMem::PieceTaker& take) { return take(samples, 0, uint32_t(uint64_t(frames) * stride)); };
}

}  // namespace

// For samples already in memory, given as the address of the first frame. level is a sample
// amplitude, not a threshold as ConvertLoadedWave takes it.
bool WaveToViretaConverter::DetectZeroCrossings(const uint8_t* samples, uint32_t offset, uint32_t bytesPerSample,
                                                int level, uint32_t frames, double dt, uint32_t stride,
                                                const std::string& outputPath) {
    return Detect(false, 1, offset, bytesPerSample, level, frames, dt, stride, OnePiece(samples, frames, stride),
                  outputPath);
}

bool WaveToViretaConverter::CountThresholdCrossings(const uint8_t* samples, int divisionRatio, uint32_t offset,
                                                    uint32_t bytesPerSample, int level, uint32_t frames, double dt,
                                                    uint32_t stride, const std::string& outputPath) {
    return Detect(true, divisionRatio, offset, bytesPerSample, level, frames, dt, stride,
                  OnePiece(samples, frames, stride), outputPath);
}

// --- tree runs ------------------------------------------------------------------

bool WaveToViretaConverter::ConvertTreeFile(const std::string& path, const std::string& folder, int threshold,
                                            int divisionRatio, int naming) {
    // Failures up to the threshold estimate are only logged, while those inside ConvertLoadedWave
    // go through Fail and are shown too.
    if (!wave.OpenStreamed(path)) {
        reporter.LogError("Wav load error - " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    if (wave.GetBytesPerSample() != 1 && wave.GetBytesPerSample() != 2) {
        reporter.LogError("Wav remove DC error - only 8- and 16-bit samples are converted");
        return false;
    }
    if (!wave.RemoveDcOffset()) {
        reporter.LogError("Wav remove DC error - " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    // kAutoThreshold asks for an estimate from this file. The parameter is a local copy, so the
    // next file in the tree gets its own. A negative estimate means the reading failed.
    if (threshold == kAutoThreshold) {
        threshold = wave.EstimatePeakLevel(channel);
        if (threshold < 0) {
            reporter.LogError("Wav auto threshold error - " + Trimmed(wave.TakeErrorText()));
            return false;
        }
    }
    if (!ConvertLoadedWave(folder, threshold, divisionRatio, naming)) return false;
    // Dividing by 300 gives percent: a threshold of 1500 is logged as 5.0%.
    reporter.Log(
        TextRules::Printf("Threshold %.1f%%, File %s", threshold / 300.0, PathString(path).GetFileName().c_str()),
        true);
    return true;
}

void WaveToViretaConverter::RecorderTape(int type, std::string& tape, std::string& line) {
    struct Row {
        int type;
        const char* tape;
        const char* line;
    };
    static constexpr Row rows[] = {
        {2, "Kvin", "Wav from Vireta Kestavine\n"},
        {4, "Tarno", "Wav from Vireta Tarno\n"},
        {5, "Dovra", "Wav from Vireta Dovra\n"},
        {7, "D500x", "Wav from Pettersson D500X\n"},
        {8, "M500", "Wav from Pettersson M500\n"},
        {11, "EM3", "Wav from Wildlife Acoustics EM3\n"},
        {12, "EMT1", "Wav from Wildlife Acoustics EMT1\n"},
        {13, "EMT2", "Wav from Wildlife Acoustics EMT2\n"},
        {14, "EMT2pro", "Wav from Wildlife Acoustics EMT2pro\n"},
        {15, "SM2", "Wav from Wildlife Acoustics SM2\n"},
        {16, "SM3", "Wav from Wildlife Acoustics SM3\n"},
        {17, "SM4", "Wav from Wildlife Acoustics SM4\n"},
    };
    // These values remain for a type not in the table; the empty line tells the caller to log
    // nothing.
    tape = "Unknown";
    line.clear();
    for (const Row& r : rows)
        if (r.type == type) {
            tape = r.tape;
            line = r.line;
        }
}

// Converts one file with no settings from the user: threshold from the file itself, division ratio
// 8, tape name from the recorder type and further header data from the GUANO text if there is any.
bool WaveToViretaConverter::ConvertAutoFile(const std::string& path, const std::string& folder) {
    if (!wave.OpenStreamed(path)) {
        reporter.LogError("Wav load error - " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    if (wave.GetBytesPerSample() != 1 && wave.GetBytesPerSample() != 2) {
        reporter.LogError("Wav remove DC error - only 8- and 16-bit samples are converted");
        return false;
    }
    if (!wave.RemoveDcOffset()) {
        reporter.LogError("Wav remove DC error - " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    std::string tape, line;
    RecorderTape(wave.GetRecorderType(), tape, line);
    if (!line.empty()) reporter.Log(line, true);
    const VRT64 start = RecordingStart();
    if (!zc.BeginIntervals(true, 8)) {
        Fail("ViretaFile error - " + Trimmed(zc.GetErrorText()));
        return false;
    }
    zc.SetStartTime(start);
    const std::string guano = wave.GetGuanoText();
    if (!guano.empty()) {
        if (!zc.SetExtraHeader(guano)) {
            Fail("ViretaFile error - " + Trimmed(zc.GetErrorText()));
            return false;
        }
        zc.ReadGuano();
    }
    PathString out(folder);
    out.AddTrailingBackslash();
    out += BaseName(path) + ".zc";
    zc.SetTape(tape);
    const int threshold = wave.EstimatePeakLevel(channel);
    if (threshold < 0) {
        reporter.LogError("Wav auto threshold error - " + Trimmed(wave.TakeErrorText()));
        return false;
    }
    // Reserved only after the last check that returns from here, since ConvertWaveAuto and
    // RunDetector remove the reservation on their own failures.
    out.MakeUniqueFileName();
    return ConvertWaveAuto(out, threshold);
}

bool WaveToViretaConverter::ConvertWaveAuto(const std::string& outputPath, int threshold) {
    reporter.Log(
        TextRules::Printf("Threshold %.2f%%, File %s", threshold / 300.0, PathString(outputPath).GetFileName().c_str()),
        true);
    // RunDetector has not been reached yet, so these early exits must drop the reserved name
    // themselves.
    if (!wave.Rewind() || !FormatUsable()) {
        Fail("Cannot get wav info");
        DropReservation(outputPath);
        return false;
    }
    if (!ChannelUsable()) {
        DropReservation(outputPath);
        return false;
    }
    // RunDetector picks the detector from the member mode, so full spectrum is set for this call
    // and the user's choice is put back after it.
    const Mode saved = mode;
    mode = Mode::FullSpectrum;
    // The step is the plain sample period; expansion plays no part in automatic runs.
    const bool ok = RunDetector(outputPath, threshold, 8, 1000000.0 / wave.GetSampleRate());
    mode = saved;
    return ok;
}

bool WaveToViretaConverter::MakeOutputFolder(const std::string& path) {
    PathString p(path);
    p.AddTrailingBackslash();
    if (p.FolderExists()) return true;
    // CreateFolderPath returns 0 on success, otherwise the error number shown in both messages.
    if (const int e = p.CreateFolderPath()) {
        reporter.ShownError(TextRules::Printf("Cannot create folder. Err %u", unsigned(e)));
        reporter.LogError(TextRules::Printf("Cannot create folder %s. Err %u", p.c_str(), unsigned(e)));
        return false;
    }
    return true;
}

// Converts every WAV below source, into outputRoot with the same subfolders or, if that is empty,
// into a "_ZC" folder beside each source folder. A file that fails is counted and the walk goes
// on; only a bad start path, an output folder that cannot be made or a stop ends it with false.
bool WaveToViretaConverter::WalkTree(const std::string& source, const std::string& outputRoot, bool autoRun,
                                     int threshold, int divisionRatio, int naming, TreeCounters& counters) {
    counters = {};
    jobStart = lastReport = std::chrono::steady_clock::now();
    FolderTreeMachine walker;
    if (walker.Start(source, "*.wav") < 0) {
        Fail("Invalid startpath");
        return false;
    }
    // Set at the first file of each folder and kept for the files after it.
    std::string outputFolder;
    while (walker.NextFile()) {
        if (walker.newFolder) {
            if (!outputRoot.empty()) {
                PathString root(outputRoot);
                root.AddTrailingBackslash();
                // The part of the folder below the start path: with "/rec/" as the start,
                // "/rec/site1/" gives "site1/". The min keeps substr from throwing when the folder
                // is the shorter string.
                const std::string relative =
                    walker.folder.substr(std::min(walker.folder.size(), walker.startPath.size()));
                outputFolder = root + relative;
                if (!MakeOutputFolder(outputFolder)) return false;
            } else {
                // Files already in an earlier "_ZC" folder are the user's now:
                // a later run writes into a fresh folder beside it.
                PathString inside(walker.folder + "_ZC/");
                if (inside.FolderExists() && !inside.IsFolderEmpty()) inside.MakeUniqueFolderName();
                outputFolder = inside;
                if (!MakeOutputFolder(outputFolder)) return false;
            }
            PathString shown(walker.folder);
            shown.AddTrailingBackslash();
            reporter.Log("Converting wav files from:  \n  " + shown + "\n", true);
            ++counters.folders;
        }
        const bool ok = autoRun ? ConvertAutoFile(walker.path, outputFolder)
                                : ConvertTreeFile(walker.path, outputFolder, threshold, divisionRatio, naming);
        if (!ok) ++counters.errors;
        ++counters.files;
        // Tested after the file is finished and counted, so a stop leaves the totals complete.
        if (cancel.load()) {
            reporter.ShownError("Aborted by user");
            reporter.Log("STOP aborted by user", true);
            return false;
        }
        if (ProgressDue()) {
            WaveProgressBlock b;
            b.code = autoRun ? WaveProgressBlock::kAutoProgress : WaveProgressBlock::kTreeProgress;
            b.files = counters.files;
            b.folders = counters.folders;
            b.errors = counters.errors;
            b.elapsedMs = ElapsedMs();
            reporter.Block(b);
        }
    }
    return true;
}

// Milliseconds since WalkTree set jobStart; 32 bits hold about 49 days before the count wraps.
uint32_t WaveToViretaConverter::ElapsedMs() const {
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - jobStart).count());
}
