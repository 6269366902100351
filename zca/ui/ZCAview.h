#pragma once
// The window of one multi-channel ZCA file: frequency against time, one
// colour per channel, painted by PaintZCA on the view's worker from the file
// on disk (never held whole). A strip under the plot holds the time axis; a
// click there jumps to that place. The frame's scroll bar spans the whole
// file. The view keeps its display settings under the settings key
// ZCAViewState, with its place (StartIndex, a byte offset) and the file that
// place is in (Path): the next ZCA window takes the settings whatever its
// file, the place only on the same file. Its file and frame go onto the
// saved-window list as a call view's do (QuenfelView::SaveViewState), so the
// window reopens at the next start at its own place.
//
// Paint requests (Redraw) stop a pass that is still drawing, lay out when
// needed and post a new pass; a pass that cannot be stopped abandons the
// request. Commands, keys and mouse tools are in ZCAviewCommands.cpp.
//
// Threads: everything on the UI thread except the paint pass (job 1), which
// runs on the view's worker; the view reads the painter's results only when
// no pass runs.
//
// Units: times in microseconds (VRT64), frequencies in millihertz unless
// said otherwise, offsets are byte positions in the file.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#include "formats/VRfilterResult.h"
#endif
#include "display/VRRect.h"
#include "display/ui/QuenfelView.h"
#include "zca/ZcaFrequencyLayout.h"
#include "zca/ui/PaintZCA.h"

#include <QFont>
#include <QMenu>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class DocTemplateRegistry;
class QMdiArea;
class ZCAframe;

class ZCAview : public QuenfelView {
    Q_OBJECT
    Q_CLASSINFO("QuenfelViewKind", "zca")
public:
    static constexpr int kTemplate = 181;
    static constexpr int kPaintJob = 1;
    static constexpr int kWaitMs = 5000;

    // Registers the ZCA document template: the factory makes document,
    // frame and view in the area that area() gives.
    static void RegisterTemplate(DocTemplateRegistry& templates, std::function<QMdiArea*()> area);
    // Document, frame and view for path in area; the view, or null.
    static ZCAview* MakeWindow(QMdiArea* area, const QString& path);

    explicit ZCAview(QWidget* parent = nullptr);
    ~ZCAview() override;

    void OnInitialUpdate() override;
    void OnDestroy() override;
    const CommandTable<QuenfelView>& Commands() const override;
    static const CommandTable<QuenfelView>& ZcaCommands();

    // --- the layout and its scales ---
    struct Tick {
        int row = 0;  // 0 ends the table
        std::string label;
    };
    // Lays out for the current client size; false when the plot would be
    // smaller than 40 pixels either way (nothing is painted then; the next
    // resize lays out again).
    bool ComputeLayout();
    int FrequencyToRow(double mHz) const;
    double RowToFrequency(int row) const;   // kHz
    double RowToMilliHertz(int row) const;  // the mouse tools' f(y)
    int IntervalToRow(int interval, int divisionRatio) const;
    void BuildFrequencyTicks();
    const std::vector<Tick>& Ticks() const { return ticks_; }
    const VRRect& PlotRect() const { return plotRect_; }
    const VRRect& TimeStrip() const { return timeStrip_; }
    int PlotLeft() const { return plotLeft_; }
    int PlotRight() const { return plotRight_; }
    double Scale() const { return scale_; }
    double Offset() const { return offset_; }

    // --- paint requests ---
    void Redraw() override;
    // Waits for a running pass to stop (asking the user after each 5 s);
    // false when the user gave up, and the caller then abandons its work.
    // Every change of the file or of the channels' filter engines waits
    // first: the pass reads both.
    bool WaitForWorker();
    // Held by a command that uses the file on the view thread: its progress
    // and message boxes run the event loop, and a pass started from there
    // would move the same reader under it (on the worker, or nested on this
    // thread). A paint asked for while the file is held runs once the last
    // hold ends.
    class FileHold {
    public:
        explicit FileHold(ZCAview& view) : view_(view) { ++view_.fileHolds_; }
        ~FileHold();
        FileHold(const FileHold&) = delete;
        FileHold& operator=(const FileHold&) = delete;

    private:
        ZCAview& view_;
    };
    // How long WaitForWorker waits before it asks (kWaitMs; tests shorten it).
    static int& WorkerWaitMs();
    bool PassRunning() const { return passRunning_.load(); }
    int PassesDone() const { return passesDone_; }
    bool PaintingAllowed() const { return paintingAllowed_ != 0; }
    bool LayoutValid() const { return layoutValid_ != 0; }
    PaintZCA& Painter() { return painter_; }

    // --- what the display shows ---
    VRT64 DisplayStart() const { return displayStart_; }
    VRT64 DisplayEnd() const { return displayEnd_; }
    int DotsDisplayed() const { return dotsDisplayed_; }
    int ChannelCount() { return painter_.ChannelCount(); }
    bool TransformMode() const { return transformMode_ != 0; }
    int SmoothingLevel() const { return smoothingLevel_; }
    const VRRect& Selection() const { return selection_; }
    // The file offset the display would start at for a pixel column: the
    // first record drawn there (0 left of the plot).
    int ColumnEntry(int column) const;
    const std::string& FilePath() const { return path_; }
    const std::string& Title() const { return title_; }

    // Opens path at a byte offset through the painter; 1 done, else 0.
    int OpenPath(const std::string& path, double offset);
    void ReportCursor();
    std::string CursorPaneText() const;
    std::string FilterPaneText();

    // --- operations of the base view ---
    void DoWorkerJob(int job, platform::MessagePayload& record) override;
    void OnWorkerProgress(int value) override;
    void PaintDirect() override;
    void StoreDefaultState() override;
    void RestorePresetScales() override;
    void Refresh() override;
    void ApplyDisplaySettings(const VRviewstate* state) override;
    void SendStatusText() override;
    void EndPendingAction() override {}
    void OpenCurrentEntry() override;
    std::string ShownFilePath() const override { return path_; }

    void OnHomeKey() override;
    void OnEndKey() override;
    void OnEscapeKey() override;
    void OnNumberKey(int number) override;
    void IncreaseSmoothing() override;
    void DecreaseSmoothing() override;
    void ToggleMeasures() override;
    void Undo() override;
    void OpenFileDialog() override;

    void SetBuiltinFilter(int n) override;
    void FilterOff() override;
    void ChooseFilterFile() override;
    void ReloadFilter() override;
    void EditFilter() override;
    void ApplyFilterObject(VRfilter* filter) override;
    void OnUpdateEditFilter(ViewCmdUI* ui) override;

    void OnLeftButtonDown(unsigned flags, QPoint point) override;
    void OnLeftButtonUp(unsigned flags, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point) override;
    void OnCaptureChanged(QWidget* newOwner) override;
    // The right button: inside the selection the section commands, elsewhere
    // in the plot the view's settings (time per tick, compressed, scales,
    // size, off dots), outside the plot nothing.
    void OnContextMenuAt(QWidget* window, QPoint screenPoint) override;
    // The context menu open now (it deletes itself when closed), or null.
    QMenu* ContextMenu() const { return contextMenu_; }
    void OnHorizontalScroll(unsigned code, unsigned position, QWidget* scrollBar) override;

    void FixTimes() override;
    void MakeEmptyFile() override;
    void PurgeOffDots() override;
    void SplitZca() override;
    void ToggleChannelBar() override;
    void OpenTransformDialog() override;
    void SaveToNewZcaFile() override;
    void FindTdas() override {}
    void OnOptions();
    // The passes over the whole file (ZCAviewExports.cpp).
    void GenerateMapFile();
    void OutputDelays();
    void Output40T10kTimes();
    void CalcPositions();

    void OnUpdateFilterPane(ViewCmdUI* ui) override;
    void OnUpdateCursorPane(ViewCmdUI* ui) override;
    void GetFileTimePaneText(std::string& out) override;
    void GetDivPaneText(std::string& out) override;
    void GetPointsPaneText(std::string& out) override;
    // A ZCA file has no call-file header: the header bar ends any editing
    // and is emptied.
    void SendHeader() override;

    // Codes of msgVireta the ZCA view answers itself (kZcaUpdateStates,
    // kZcaRefresh, kLeaveTransform..kShowChannel); the rest go to the base.
    std::intptr_t OnZcaMessage(platform::MessageEvent& m);

protected:
    void customEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void OnDraw(QPainter& painter) override;

private:
    ZCAframe* Frame() const;
    bool PrepareLayout();
    void GiveLayoutToPainter();
    void PaintOnWorker();
    void PaintOnViewThread();
    bool PaintHeldBack();
    void TakePainterState();
    void OnPassDone();
    void UpdateChannelBar();
    void ComposeTitle();
    void EraseSelection();
    void ApplyFilterSpec(const std::string& spec, bool fromOtherWindow = false);
    void FinishFilterCommand(bool fromOtherWindow);
    void SaveOldFilterString();
    void AddFrequencyTick(int hertz);
    void RunMouseTool(int x1, int y1, int x2, int y2);
    // The file object with its data open for reading; false (and told) when
    // it cannot be opened.
    bool FileReady();
    void ReportCopy(int result, const std::string& what);
    void LeaveTransform();
    struct ZcaFrequencyLayout PassLayout();
    void RunArrayPass(const std::function<int(const struct ZcaPassContext&)>& pass);

    PaintZCA painter_;
    std::atomic<bool> passRunning_{false};
    std::mutex passMutex_;
    std::condition_variable passDone_;
    int passesDone_ = 0;
    int fileHolds_ = 0;
    bool paintHeldBack_ = false;

    int ready_ = 0;
    int paintingAllowed_ = 0;
    int layoutValid_ = 0;
    int layoutOk_ = 0;
    std::string path_;
    std::string title_;

    std::atomic<bool> stopFlag_{false};  // set by a key or click; ends the long passes
    int cursorRow_ = 9999;
    int cursorColumn_ = 9999;
    VRRect client_, plotRect_, timeStrip_;
    int labelWidth_ = 32, labelHeight_ = 16;
    QFont font_;
    int plotLeft_ = 0, plotRight_ = 0, plotHeight_ = 0;
    ZcaFrequencyLayout axis_;        // the frequency side of the layout; no channel table
    double scale_ = 1, offset_ = 0;  // axis_'s, kept for the many rows asked for
    std::vector<Tick> ticks_;
    std::vector<int> columnTable_;  // index: column - plot left
    std::vector<uint32_t> rowColours_;
    int transformMode_ = 0;
    int smoothingLevel_ = 0;
    int scrollPosition_ = 0;
    VRT64 scrollTarget_;
    VRT64 displayStart_, displayEnd_, thumbTime_;
    int startOfData_ = 0;
    int dotsDisplayed_ = 0;
    int dragging_ = 0;
    QPoint dragStart_, dragCurrent_;
    VRRect selection_;
    QPointer<QMenu> contextMenu_;
    VRfilterResult measuredCall_;
    int viewType_ = 0;
    // What transform mode saved to restore when it ends.
    int savedFmax_ = 0, savedFmin_ = 0, savedLog_ = 0, savedUsPerPixel_ = 0, savedDotSize_ = 0;
};
