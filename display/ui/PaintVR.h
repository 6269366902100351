#pragma once
// The painter and data holder of the zero-crossing call view. It owns the
// loaded ZC file, the filter engine that marks every dot as passing or not,
// the per-dot and per-pixel arrays, the panel layout and the frequency and
// time scales, and draws the view's picture on the view's worker thread.
//
// Jobs: the view posts (code, record) to its VyrThread; its job slot hands
// them to DoJob on the worker, which owns and frees the record (a
// PaintVRjob of the type the code expects; any other is ignored).
//
// Results reach the view only by posting through the notify target, each
// with its code (display/PaintVRresults.h): progress after a flush wrote the
// screen copy, the display data and the smaller records as block32, the
// measured calls as block256 (MeasuredCallReport), message boxes with their
// texts, and a warning box for the engine's messages.
// Every payload is typed (platform::MessagePayload) and owned by the view
// once taken.
//
// Threads: everything runs on the worker except AttachWorker, Abort,
// ViewDrewFrame and the base's DrawToDC / CopyToWindow, which the UI thread
// calls.
// Abort: the view attaches its worker before posting the first job; an abort
// then reaches the running job and every job queued before it (a job posted
// afterwards runs in full), however late they start.
// Hand-over: the worker writes the screen copy only while newDrawing is 1
// and then clears it; the view sets it again (ViewDrewFrame) after drawing
// the screen copy into its window. The final flush waits for it on a
// condition variable, at most handOverWaitMs, and ends its wait at once on
// an abort or when the worker's stop begins.
#include "display/DotPlot.h"
#include "display/DotRowTable.h"
#include "display/DotRows.h"
#include "display/FrequencyAxis.h"
#include "display/PanelLayout.h"
#include "display/PaintVRdata.h"
#include "display/PaintVRresults.h"
#include "display/SlopeAxis.h"
#include "display/VRHorScale.h"
#include "display/VRVertScale.h"
#include "display/VRviewstate.h"
#include "display/ui/PaintQuenfel.h"

#include "core/RingStack.h"
#include "core/VRT64.h"
#include "devices/MonitorVR.h"
#include "core/VRcalc.h"
#include "filtering/VRfilterSlave.h"
#include "formats/VRfilterResult.h"
#include "formats/ViretaFile.h"
#include "formats/Wave.h"
#include "formats/WaveInMem.h"
#include "display/SpectrumCalc.h"
#include "platform/MessagePayload.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct DisplayData;
class VyrThread;

class PaintVR : public PaintQuenfel {
public:
    // Job codes the dispatcher knows.
    enum Job : int {
        kJobScroll = 1,
        kJobFullSpectrum = 2,
        kJobRepaint = 3,
        kJobCreateDC = 4,
        kJobReallocate = 5,
        kJobBuddyLoad = 6,
        kJobLoadWithKind = 7,
        kJobOpenFile = 11,
        kJobHeaderEdit = 12,
        kJobSetFilter = 13,
        kJobNavigate = 14,
        kJobEditRange = 15,
        kJobDragRect = 16,
        kJobMeasuresSwitch = 17,
        kJobSave = 18,
        kJobMakeWave = 19,
        kJobLive = 20,
        kJobModuleSettings = 23,
    };
    // Display modes (bit 0x80 removed).
    enum Mode : int {
        kModeFreq = 0,
        kModeSlope = 1,
        kModeTbc = 2,
        kModeCycles = 4,
        kModeZoom = 8,
        kModeCompTrue = 16,
        kModeLive = 256,
        kModeLiveRing = 1024
    };
    static constexpr int kHandOverWaitMs = 2000;
    static constexpr int kFlushIntervalMs = 25;  // a timed flush needs more than this since the last

    PaintVR();
    ~PaintVR() override;

    // --- UI thread -----------------------------------------------------------
    // The worker that runs this painter's jobs; set once, before the first
    // job is posted to it.
    void AttachWorker(VyrThread* worker) { worker_ = worker; }
    // Asks the running job and every job queued before this call to stop at
    // their next check, and ends a final flush's wait for the hand-over. A
    // painter without an attached worker (driven directly, without a queue)
    // has only the running call to stop.
    void Abort();
    // The view drew the screen copy into its window: the next frame may come.
    void ViewDrewFrame();

    // --- worker: dispatch --------------------------------------------------------
    // Runs job code with its record (null for jobs without one). Returns the
    // handler's result (0 for jobs that are ignored or whose record is of the
    // wrong type).
    int DoJob(int code, std::unique_ptr<PaintVRjob> record);
    // Job 4 as the view runs it on the worker: buffers for the window's
    // client rectangle, the label cell measured on "000k" in the scale font
    // (32 x 16 when it cannot be measured), then OnCreateDC. A failure to
    // make the buffers posts message box kError "DC initialisation failed".
    int CreateDCJob(const QPaintDevice* window, std::unique_ptr<PaintVRdata> record);
    // The scale font of every axis label: "Courier", 9 pixels high, 7 wide, weight 100.
    static VRFont ScaleFont();

    // --- flushes (worker) --------------------------------------------------------
    void TimedFlush() override;
    void FinalFlush() override;

    // --- results to the view (worker) -------------------------------------------
    // The base's posts take the codes as numbers; this painter names them.
    using PaintQuenfel::PostMessageBox;
    using PaintQuenfel::PostNotify;
    using PaintQuenfel::PostProgress;
    using PaintQuenfel::PostWarningBox;
    void PostProgress(ProgressCode code) { PostProgress(static_cast<int>(code)); }
    void PostNotify(NotifyCode code) { PostNotify(static_cast<int>(code)); }
    void PostMessageBox(MessageBoxCode code, const std::string& text) { PostMessageBox(static_cast<int>(code), text); }
    void PostWarningBox(WarningBoxCode code, const std::string& text) { PostWarningBox(static_cast<int>(code), text); }

    // --- settings and loading (worker) --------------------------------------
    void TakeSettings(const PaintVRdata& record);
    int LoadFile(const std::string& path);
    int Load(const std::string& path, int startIndex);
    void ResetPosition();
    int CalcMetrics();
    void ComputeDotPositions();
    static int EngineResultSink(VRfilterSlave* engine, PaintVR* p);
    std::string GetFilterSummaryText() const;
    void PostFileInfo();
    int EnsureDotCapacity(int n);

    // --- job handlers (worker) ----------------------------------------------------
    int OnCreateDC(const PaintVRdata& record, int textWidth, int textHeight);
    int OnReallocate(const PaintVRreallocData& record);
    int OnBuddyLoad(const PaintVRbuddyData& record);
    int OnLoadWithKind(const PaintVRloadKindData& record);
    int OnOpenFile(const std::string& path);
    int OnSetFilter(const PaintVRfilterData& record);
    // FilterCode::kSmoothSections: marks the dots of the loaded file's smooth sections (16
    // inside, 1 outside) and paints; 0 without dots or divide ratio, or
    // when the measurer fails (its reason goes to a warning box).
    int MeasureSmoothSections();

    // --- navigation, dot edits, clipboard, save (worker) ------------------------
    // Each returns 1 when the dispatcher should paint, else 0.
    int OnScroll(const PaintVRscrollData& record);
    int OnHeaderEdit(const PaintVRlabelData& record);
    int OnNavigate(const PaintVRnavigateData& record);
    int OnEditRange(const PaintVReditData& record);
    int OnDragRect(const PaintVRmouseData& record);
    int OnMeasuresSwitch(const PaintVRmeasuresData& record);
    int OnSave(const PaintVRsaveData& record);
    // 1 when something changed (rectangles in client pixels).
    int ApplyMouseTool(VRRect rect, const VRRect& previous, MouseTool tool);
    void SaveStateBeforeZoom();
    void PostStateText();
    // Builds the copy text of the dots in the rectangle and posts it as
    // block32 Block32Code::kClipboardText (a std::string); also returned.
    std::string CopyToClipboardText(int left, int top, int right, int bottom);
    // 1 when the run was inserted and the file saved (failures are shown).
    int PasteFromClipboardText(const std::string& text, int column);
    // 1 when dots were cleared; 0 when intervals were removed or nothing happened.
    int RemoveData(int left, int top, int right, int bottom);
    // Appends the measured calls shown to the measure file; 1 done, 0 after
    // posting the failure.
    int WriteMeasures(const std::string& fileName, const std::string& path);
    int TidySpeciesField();

    // --- main pass (worker) --------------------------------------------------------
    void PaintPass();
    // "Whole file": the time per pixel that puts the recording's last dot in
    // the plot's last column (true time only, not while live).
    void FitWholeFile();
    void PlotDots();
    void DrawTimeAxis(const VRRect& panel, int x0, int x1, int y);
    void LayoutFrequencyAxis();
    void BuildRowColours();
    void BuildRowFrequencies();
    void SetDotMargins();
    void DrawFrequencyGrid(const VRRect& area, const VRRect& labels, bool shifted = false);
    void ApplyChangeDivrat();
    int FrequencyToRow(double mHz) const { return axis.FrequencyToRow(mHz); }
    double RowToFrequency(int row) const { return axis.RowToFrequency(row); }
    void PlotLiveRing();

    // --- live recording (worker, except SetLiveLabel) -------------------------
    // Job 20: connect, then draw the live stream until the view aborts.
    int OnLive(const PaintVRliveData& record);
    bool OnLiveStart(const PaintVRliveData& record);
    void OnLiveRun();
    int PrepareLiveDisplay();
    void DrawLiveInterval(int intervalUs, int reset);
    void ScrollLive(int columns);
    void ClearLiveColumn(int x);
    void EraseLiveDot(int x, int row);
    void PostLiveTime();
    // UI thread: a species label for the call being recorded; false when the
    // label was dropped (one still pending) or nothing is being recorded.
    bool SetLiveLabel(const std::string& label);
    // Job 23.
    int OnModuleSettings(const PaintVRmoduleData& record);
    void ModuleSetAndQuery(int port, int divisionRatio, int sensitivity);
    void PaintZoomPanels();
    void PaintCompressedAndTruePanels();
    void PostPassReport();
    void FinishPass();
    void FillDisplayData(DisplayData& data) const;

    // --- alternate views and engine runs (worker) ----------------------------------
    void LayoutSlopeScale();
    void DrawSlopeScale();
    void PlotSlopes();
    void LayoutTbcScale();
    void DrawTbcScale() { DrawSlopeScale(); }
    void PlotTbcHistogram();
    void PlotFrequencyDistribution();
    void PlotZoomedCall();
    int SmoothForSlope(std::vector<double>& f, std::vector<double>& s);
    void SetFullSpectrumWindow(int options, int column, int row);
    bool FirstKeptCallInView(VRfilterResult& out);
    bool NextKeptCallInView(VRfilterResult& out);
    int RefilterRecording();
    void MeasureRecording();
    int OnMeasureResult(VRfilterResult* target);
    static int OnMeasureResultDone(VRfilterSlave* engine, PaintVR* painter);

    // --- full-spectrum panel (worker) ----------------------------------------------
    // Job 2 (commands 70 show, 71 close, 72 kind changed, 73 click, 74 width); 1.
    int OnFullSpectrum(const PaintVRfullSpectrumData& record);
    void DrawFullSpectrumPanel();
    void DrawPanelFrame();
    int DrawOscillogram();  // 1
    int DrawSpectrogram();  // 1 drawn, 0 not
    // Looks for the recording's WAV file beside the ZC file (names compared
    // case-blind); 1 found and loaded into fsWave, 0 not.
    int FindCompanionWave();
    // True when folder + name names a file; each path component may differ
    // in letter case. found, when given, receives the path as it exists.
    static bool FileExistsAt(const std::string& folder, const std::string& name, std::string* found = nullptr);
    int LoadCompanionWave();  // 1 or 0 (fsWavePath emptied)
    void OnPanelClick(int y);
    void PanelFlush();
    void PanelFinalFlush();
    // Sets the row mapping and FFT size of the spectrogram; 0 when the
    // spectrum calculator refuses the size.
    int PrepareSpectrogram();
    // Magnitudes (fsFftSize / 2) of the padded, windowed block of column x;
    // 0 when the WAV reader cannot be rewound.
    int SpectrumColumn(int x, std::vector<double>& magnitudes);

    // --- synthesised WAV file (worker) -----------------------------------------------
    // Job 19: writes the dots shown as a WAV file; 1 written, 0 nothing.
    int OnMakeWave(const PaintVRwaveData& record);
    void WaveFillTo(int k);
    void SynthesiseRange(int first, int end);
    void SynthesiseSegment(double b, double U, double D, double L, double m, double o, double r);
    void SynthesiseSine(double b, double U1, double D1, double L1, double M, double O, double q, double u, double K);
    void SynthesiseSquare(double M, double O, double q, double u, double K);

    // --- hand-over flags (both threads) ------------------------------------------
    // The abort of a painter without an attached worker; cleared when its
    // next job starts.
    std::atomic<int> abortRequested{0};
    // Written under handOverMutex_ by ViewDrewFrame, so a waiting flush wakes.
    std::atomic<int> newDrawing{1};

    // How long the end of a pass waits for the view's hand-over (ms).
    int handOverWaitMs = kHandOverWaitMs;
    // Millisecond tick source of the timed flush (tests replace it).
    std::uint32_t (*tickSource)() = &SteadyTicks;
    static std::uint32_t SteadyTicks();

    // --- state the passes use (worker) ---------------------------------------------
    VRviewstate state;
    VRviewstate secondState;
    VRviewstate zoomBackupState;
    int zoomBackupTaken = 0;
    int displayMode = 0;
    int plotDirection = 0;
    PanelLayout layout;
    FrequencyAxis axis;
    DotRowTable rowTable;
    SlopeAxis slope;
    VRHorScale timeScale;
    VRVertScale frequencyScale;
    VRT64 firstShownTime;
    VRT64 lastShownTime;
    ViretaFile file;
    VRfilterSlave engine;
    VRcalc calc;
    RingStack liveRing;  // newest interval on top
    std::atomic<int> liveActive{0};
    int liveDivRatio = 16;
    int livePort = 0;
    int liveScrolling = 1;
    VRRect liveStripRect;
    int liveColumn = 0;
    int liveRow = 0;
    int liveRightLimit = 0;
    int liveColumnDots = 1;
    int liveLastSecond = -1;
    int livePreviousInterval = 0;
    int liveDotsSinceFlush = 0;
    // Once this many dots came without a flush, every dot asks for one (the
    // timed flush then copies at most every 26 ms).
    int liveFlushLimit = 32;
    std::int64_t liveAccumulatorUs = 0;
    std::string liveFolder;
    MonitorVR monitor;

    // Per dot (pointing into the file's arrays, or the live arrays).
    const std::int32_t* dotTimes = nullptr;
    std::int8_t* dotStates = nullptr;
    // The live arrays' frequencies; the file's are asked of the file when
    // needed (DotFrequencies), so that a file shown without them never
    // holds them.
    const std::int32_t* dotFrequencies = nullptr;
    int dotFrequenciesFromFile = 0;
    const std::int32_t* DotFrequencies() { return dotFrequenciesFromFile ? file.GetFrequencyArray() : dotFrequencies; }
    DotRows dotRow;
    int dotCount = 0;
    int dotCapacity = 0;
    int dotBuffersReady = 0;
    int layoutValid = 0;
    int dotPositionsValid = 0;
    // Per pixel.
    std::vector<int> columnFirstDot;
    std::vector<double> rowFrequencies;
    std::vector<std::uint32_t> rowColours;
    std::vector<int> liveColumnRows;

    int refilterPending = 0;
    int fileInfoPending = 0;
    // The division ratio of the file taken over last (0: none). The view's
    // state, which every job brings, is that of whatever window it started
    // from until the file's ratio has come back to it; the data's ratio is
    // this one.
    int fileDivrat = 0;
    int dotsShown = 0;
    double distributionPeak = 0;
    VRRect clientRect;
    VRRect previousClientRect;
    VRRect allocatedClientRect;
    int labelWidth = 0;
    int fontHeight = 0;
    std::string fsWavePath;
    // Full-spectrum window.
    int fsStartTime = 0, fsEndTime = 0, fsMicrosecondsPerPixel = 0, fsLogScale = 0, fsRows = 0;
    VRRect fsRect;
    double fsMinFrequency = 0, fsMaxFrequency = 0, fsFocusFrequency = 0;
    WaveInMem fsWave;
    SpectrumCalc spectrum;
    double fsRowScale = 0, fsRowOffset = 0;
    int fsFftSize = 0;
    int fsBlockLength = 0;        // samples windowed per spectrogram column
    long long fsFirstSample = 0;  // sample of the first column's block centre, less half a block
    // Synthesis parameters and running state (job 19).
    double waveDivision = 1, waveExpansion = 1, waveStretch = 1, waveRampUp = 0, waveRampDown = 0;
    int waveShapeSquare = 0;
    double waveAmplitude = 16000.0;
    static constexpr double kWaveSamplePeriod = 1e6 / 44100.0;  // us
    double waveTime = 0;                                        // output time, us
    double wavePhase = 0;                                       // degrees
    Wave waveOut;
    std::vector<std::int16_t> waveBuffer;
    int waveFailed = 0;
    // Result of the last PaintVRdata refilter flag etc.
    int badYbarTable = 0;

private:
    class PassSink;
    friend class PassSink;

    // Posts a typed record as a block message (word 5 or 6, long code);
    // nothing while the worker stops. Any record type.
    void PostTyped(int word, int code, platform::MessagePayload payload);
    void PostTyped(Block32Code code, platform::MessagePayload payload);
    // Waits for the view's hand-over; false when an abort or the worker's
    // stop ended the wait. After handOverWaitMs it gives up waiting and
    // returns true (the screen copy is lock-guarded, so writing it is safe).
    bool WaitForHandOver();
    // Waits ms milliseconds unless an abort or the worker's stop comes first.
    void PauseUnlessAborted(int ms);
    bool Stopping() const;
    bool Aborted() const;
    int TakeOverFile(int& failure);  // 1 done; failure 1 memory, 2 layout
    // After points were inserted or removed: the arrays again, filtered.
    void TakeOverEditedFile();
    bool DotVisible(int index) const;
    int Painted(int result);          // runs the main pass when result is 1
    int ColumnDot(int column) const;  // columnFirstDot, column clamped
    void Relayout();
    void DrawDotColoured(int column, int row, int dotState);
    std::uint32_t StateColour(int dotState, bool& drawable) const;
    void FeedEngine();
    void ResetSinkBookkeeping();
    void PlotSlopesVariant();

    // Engine sink bookkeeping.
    int sinkReceived = 0;
    int sinkWarnArmed = 1;
    int sinkFileNumber = 0;
    VRfilterResult* measureTarget = nullptr;

    VyrThread* worker_ = nullptr;
    std::mutex handOverMutex_;
    std::condition_variable_any handOver_;  // woken by ViewDrewFrame and Abort
};
