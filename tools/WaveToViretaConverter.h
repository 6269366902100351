#pragma once
// Conversion of WAV recordings into ZC call files: the engine behind the
// "Convert WAV file to Vireta" dialog.
//
// Two kinds of recording:
// - FrequencyDivided: a detector's divided-down output recorded as sound.
//   Every zero crossing that the signal confirms by passing the threshold
//   of the same sign becomes one interval (one per half cycle).
// - FullSpectrum: ultrasound sampled directly (real time or time-expanded).
//   Every crossing of the positive or negative threshold level is counted;
//   every N-th count becomes one interval (N = the division ratio).
//
// Units: thresholds T in hundredths of a per mille of full scale (30000 =
// 100 %; kAutoThreshold asks for one per file in tree runs); times and
// intervals in microseconds of real time; the time-expansion factor E
// divides the WAV's time base.
//
// Reporting goes through a Reporter (the dialog's worker posts it on to the
// window): status texts, log lines, log errors (logged, the run marked),
// shown errors (status line and warning box), progress and the format and
// counters blocks. All operations run on one thread (the dialog's worker);
// the cancel flag may be set from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/ViretaFile.h"
#include "formats/WaveInMem.h"
#include "tools/WaveProgressBlock.h"

class WaveToViretaConverter {
public:
    enum class Mode { FrequencyDivided, FullSpectrum };
    static constexpr int kAutoThreshold = 32000;
    static constexpr int kFullScale = 30000;

    class Reporter {
    public:
        virtual ~Reporter() = default;
        virtual void Status(const std::string& text) { (void)text; }
        virtual void Log(const std::string& text, bool stamped) { (void)text, (void)stamped; }
        // "Error " + text goes into the log and the run is marked.
        virtual void LogError(const std::string& text) { (void)text; }
        // "Error - " + text shows in the status line and a warning box.
        virtual void ShownError(const std::string& text) { (void)text; }
        virtual void Block(const WaveProgressBlock& block) { (void)block; }
    };

    // reporter and cancel stay owned by the caller and must outlive this object.
    WaveToViretaConverter(Reporter& reporter, const std::atomic<int>& cancel);

    // Options of the next operation (the dialog's preset and controls).
    Mode mode = Mode::FrequencyDivided;
    double expansion = 1.0;  // E, at least 1
    int channel = 0;         // 0 left, 1 right
    std::chrono::milliseconds progressInterval{100};

    // --- single-file runs -------------------------------------------------
    bool LoadWave(const std::string& path);
    bool RemoveDc();
    bool ComputeAutoThreshold();
    int GetAutoThreshold() const { return autoThreshold; }  // -1 when unset
    void ResetAutoThreshold() { autoThreshold = -1; }
    // naming: 1 the WAV's name, 2 the start time (new naming form). The
    // start time is the one the WAV's metadata or name give; a WAV without
    // one started its duration before its file was last written (a recorder
    // closes the file as the recording ends); the clock is the last resort.
    bool ConvertLoadedWave(const std::string& folder, int threshold, int divisionRatio, int naming);

    // --- tree runs ----------------------------------------------------------
    bool ConvertTreeFile(const std::string& path, const std::string& folder, int threshold, int divisionRatio,
                         int naming);
    bool ConvertAutoFile(const std::string& path, const std::string& folder);
    bool ConvertWaveAuto(const std::string& outputPath, int threshold);

    struct TreeCounters {
        int files = 0, folders = 0, errors = 0;
    };
    // Walks every "*.wav" below source (ending in '/'). outputRoot empty: each
    // folder's outputs go into a "_ZC" folder inside it (a fresh one when a
    // "_ZC" folder with files is there already); else into the mirrored
    // folder under outputRoot. autoRun: ConvertAutoFile per file, else
    // ConvertTreeFile with the given options. False when the walk could not
    // run to its end (bad start, folder not made, or stopped).
    bool WalkTree(const std::string& source, const std::string& outputRoot, bool autoRun, int threshold,
                  int divisionRatio, int naming, TreeCounters& counters);
    // Makes the folder (every missing level) when missing; an existing one is
    // used as it is.
    bool MakeOutputFolder(const std::string& path);
    // Milliseconds since the last WalkTree began.
    uint32_t ElapsedMs() const;

    // --- detectors ------------------------------------------------------------
    // Hands a pass's pieces of the data to a taker, as WaveInMem::ForEachPiece.
    using PieceSource = std::function<bool(const WaveInMem::PieceTaker& take)>;
    // samples: the first frame; offset: byte offset of the channel in a frame;
    // level: A, the amplitude threshold; dt: microseconds per sample;
    // stride: bytes from one frame to the next (a stride of 0 finds nothing).
    bool DetectZeroCrossings(const uint8_t* samples, uint32_t offset, uint32_t bytesPerSample, int level,
                             uint32_t frames, double dt, uint32_t stride, const std::string& outputPath);
    bool CountThresholdCrossings(const uint8_t* samples, int divisionRatio, uint32_t offset, uint32_t bytesPerSample,
                                 int level, uint32_t frames, double dt, uint32_t stride, const std::string& outputPath);

    // A from T: T / 30000 of full scale (32767), rounded.
    static int AmplitudeFromThreshold(int threshold);
    // The ZC header's tape text and the log line for a recorder type code;
    // "Unknown" and an empty line for a type not in the table.
    static void RecorderTape(int recorderType, std::string& tape, std::string& logLine);

    // The ZC file the last conversion wrote (or tried to write).
    const std::string& GetLastOutputPath() const { return lastOutput; }

    WaveInMem& Wave() { return wave; }
    ViretaFile& Zc() { return zc; }

private:
    bool FormatUsable() const;
    bool ChannelUsable();
    VRT64 RecordingStart() const;
    bool RunDetector(const std::string& outputPath, int threshold, int divisionRatio, double dt);
    bool WriteZc(const std::string& outputPath);
    // Either detector (thresholds: FullSpectrum's) over the frames that
    // pieces hands over; then the ZC file is written.
    bool Detect(bool thresholds, int divisionRatio, uint32_t offset, uint32_t bytesPerSample, int level,
                uint32_t frames, double dt, uint32_t stride, const PieceSource& pieces, const std::string& outputPath);
    void Fail(const std::string& text);  // log error and shown error
    void ProgressRange(int64_t high);
    void ProgressAt(int64_t position);
    bool ProgressDue();

    Reporter& reporter;
    const std::atomic<int>& cancel;
    WaveInMem wave;
    ViretaFile zc;
    int autoThreshold = -1;
    std::string lastOutput;
    std::chrono::steady_clock::time_point lastReport;
    std::chrono::steady_clock::time_point jobStart;
};
