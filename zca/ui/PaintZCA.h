#pragma once
// The painter of the ZCA view: draws a multi-channel ZCA file as frequency
// against time, one filter engine per channel, in true time or compressed
// time (silences shrunk to one empty column), into the base's surface, and
// copies finished parts to the screen copy at most once per 26 ms.
//
// Threads: OpenFile, StartTransform, PaintNow, TakeReport and ClearReport on
// the view's thread; PaintJob on the view's worker. The pending report is the
// only state shared between them and is guarded by its own lock; Suspend
// and Resume write a flag the pass reads.
//
// Progress codes posted through the notify target: 1 a timed flush copied
// drawing to the screen copy, 2 the final flush did.
//
// Units: times in microseconds (VRT64), frequencies in millihertz, offsets
// are byte positions in the file. Colours 0x00BBGGRR.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "display/VRHorScale.h"
#include "display/VRRect.h"
#include "display/VRviewstate.h"
#include "display/ui/PaintQuenfel.h"
#include "filtering/VRfilterSlave.h"
#include "formats/VRfilterResult.h"
#include "formats/ZCAfile.h"
#include "zca/ZCAtransform.h"

// What the painter leaves for the view; each field with its flag.
struct ZCApaintReport {
    int pending = 0;
    int measures = 0;
    int measuresFlag = 0;
    VRviewstate state;
    VRfilterResult result;
    int resultFlag = 0;
    std::string text;
    int textFlag = 0;
    int rangeLow = 0, rangeHigh = 0;
    int rangeFlag = 0;
    int scrollPosition = 0;  // 0..32767
    int scrollFlag = 0;
};

// The layout the view gives before each pass (pixels of the surface).
struct ZCApaintLayout {
    VRRect plotRect;
    VRRect gridRect;       // grid lines span it
    VRRect gridLabelRect;  // frequency labels stand at its left edge
    VRRect timeBandRect;
    int labelWidth = 32;
    int textHeight = 16;
    int axisY = 0;  // dots at or below this row are not drawn
    int leftColumn = 0;
    int rightColumn = 0;
    struct Tick {
        int y;
        std::string label;
    };
    std::vector<Tick> ticks;  // at most 128 are drawn
    double frequencyScale = 1;
    double frequencyOffset = 0;
};

struct ZCAchannel {
    int divisionRatio = 8;
    int longest = 12000;
    int shortest = 48;
    uint32_t colour = 0;
    std::string name;
};

class ZCAtransformer;

// What the painter's progress posts tell the view: the screen copy was
// written, so the window is to be painted.
enum class ZcaProgressCode : int {
    kTimedFlush = 1,  // a timed flush while drawing
    kFinalFlush = 2,  // the flush at the end of a pass
};

class PaintZCA : public PaintQuenfel {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kFlushIntervalMs = 25;  // a timed flush needs more than this since the last

    PaintZCA();
    ~PaintZCA() override;

    // 1 when the file is ready for painting (left closed; the next pass
    // reopens it), else 0 with the reason in TakeErrorText (empty when the
    // file's own reader kept it, see File().TakeErrorText()). state.StartIndex
    // becomes startOffset (a byte offset, as a pass seeks it) when the file
    // reaches it, else the offset of the data's first record; opening again
    // at the StartIndex an opening left shows the same records.
    int OpenFile(const std::string& path, double startOffset);
    void PaintJob();  // worker: timed flushes while drawing, final flush at the end
    void PaintNow();  // caller's thread: plain flushes
    void Suspend() { suspended = 1; }
    void Resume();
    // Collects the dots of the displayed span into the transform engine
    // through the Find TDAs dialog, enters transform mode and shows the
    // dialog. Nothing when no file is open.
    void StartTransform();
    // The Find TDAs dialog, made hidden on first use; the painter owns it.
    ZCAtransformer& Transformer();
    bool HasTransformer() const { return transformer != nullptr; }
    bool TakeReport(ZCApaintReport& out);
    void ClearReport();
    void ReportFilterResult(const VRviewstate& s, const VRfilterResult& r);
    void ReportScrollPosition(int position);
    void ReportMeasures(int value);
    std::string FormatStartTime() const { return openedTime.Format("YYYYMMDD hhmm ss"); }
    // The path of the file the last successful OpenFile opened, as given
    // (the file system's bytes): state.StartIndex is an offset into it.
    // Empty before the first.
    const std::string& OpenedPath() const { return openedPath; }
    int FrequencyToY(int frequency) const;

    void TimedFlush() override;
    void FinalFlush() override;

    std::string TakeErrorText();

    // --- set by the view before each pass ---
    ZCApaintLayout layout;
    VRviewstate state;
    std::vector<ZCAchannel> channels;  // index 1..count
    int mode = 0;                      // 0 normal, 1 transform

    // --- results of the last pass ---
    // One entry per column from the left to the right column: the smallest
    // offset of a dot drawn there (largest offset + 1 where none was).
    const std::vector<int>& ColumnTable() const { return columnTable; }
    int DotsDrawn() const { return dotsDrawn; }
    VRT64 DisplayStart() const { return displayStart; }
    VRT64 DisplayEnd() const { return displayEnd; }
    ZCAfile& File() { return file; }
    ZCAtransform& Transform() { return transform; }
    VRfilterSlave& Engine(int channel) { return *engines[static_cast<size_t>(channel - 1)]; }
    int ChannelCount() const { return static_cast<int>(engines.size()); }

    // Transform display: the shift-all value, Show All and the current
    // channel come from the dialog.
    int shiftAll = 0;
    bool showAll = true;

    // Milliseconds for the flush throttle; tests replace it.
    std::uint32_t (*tickSource)() = &SteadyTicks;
    static std::uint32_t SteadyTicks();

    std::atomic<int> suspended{0};

private:
    struct Sink {
        PaintZCA* painter;
        int channel;
    };
    struct ChannelPass {
        bool shown = false;
        VRT64 lastRecord;
        VRT64 dotTime;
        int dotsSeen = 0;
        bool inRun = false;
        int column = 0;
        VRT64 nextColumn;
        int64_t accumulated = 0;
    };
    static int DotCallback(VRfilterSlave* engine, Sink* s);
    int DrawChannelDots(VRfilterSlave& engine, int channel);
    int CollectDots(VRfilterSlave& engine, int channel);
    void Pass(bool onWorker);
    void DrawFrequencyGrid();
    void DrawChannels();
    int DrawTransformDots();
    void InitEngines(const VRT64& start, bool forTransform);
    void FeedRecord(const VRT64& recordTime, int offset);
    void MarkColumn(int column, int offset);
    void FlushNow(bool onWorker);

    ZCAfile file;
    std::vector<std::unique_ptr<VRfilterSlave>> engines;
    std::vector<Sink> sinks;
    ZCAtransform transform;
    std::unique_ptr<ZCAtransformer> transformer;
    VRHorScale timeScale;
    VRfilterResult averaged;
    std::vector<int> columnTable;

    std::mutex reportMutex;
    ZCApaintReport report;

    VRT64 openedTime, displayStart, displayEnd;
    std::string openedPath;
    double openedOffset = 0;
    int dotsDrawn = 0;
    int stillDrawing = 0;
    int currentOffset = 0, largestOffset = 0;
    int64_t usPerPixel = 1;
    VRT64 latestDrawn;
    int64_t transformSpan = 0;
    ChannelPass pass[kMaxChannels + 1];
    std::string errorText;
};
