#pragma once
// The window of one zero-crossing call file (or the files of a list): the
// zero-crossing view. It never reads a recording or draws a dot itself: its
// painter (PaintVR) loads, filters and draws on the view's worker, and the
// view posts numbered jobs with heap records (PaintVRdata.h) and takes the
// typed results the painter posts back, by their codes (PaintVRresults.h):
//   progress           prompt paint of the screen copy after a flush, or
//                      invalidate; the recording's reports
//   block32            DisplayData (the mapping of pixels to times,
//                      frequencies and panels), PaintVRfileInfo, the filter
//                      label, the text for the clipboard, PaintVRbuddyResult,
//                      the live reports
//   block256           MeasuredCallReport
// Every posted record belongs to the receiver once taken; records that are
// not taken are freed with their message.
//
// Made by the zero-crossing document template with VRDoc and VRChildFrame.
// UI thread only, except DoWorkerJob (the worker).
#ifndef Q_MOC_RUN
#include "display/DisplayData.h"
#include "display/ui/PaintVR.h"
#include "formats/VRfilterResult.h"
#include "formats/ViretaFile.h"
#endif
#include "display/ui/MeasureSaveTarget.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/SupervisorCode.h"

#include <QPoint>
#include <QMenu>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileSelectorLink;
class QPrinter;
struct ContextMenuEntry;
struct MeasuredCallReport;
struct PaintVRfileInfo;
struct PaintVRliveReport;

class VRView : public QuenfelView, public MeasureSaveTarget {
    Q_OBJECT
    Q_CLASSINFO("QuenfelViewKind", "call")
public:
    // Full-spectrum option bits.
    enum FullSpectrumBits : int { kFsShown = 1, kFsOscillogram = 2, kFsDouble = 4, kFsAllScreen = 8 };
    // The dialog filter of a new call file.
    static constexpr const char* kNewFileFilter = "Vireta files (*.zc)";

    explicit VRView(QWidget* parent = nullptr);
    ~VRView() override;

    // --- life cycle -------------------------------------------------------------
    void OnInitialUpdate() override;

    // --- job posters (each fills the common part first) ---------------------------
    // path empty: the selector's current path. startPosition: the first dot.
    // delayMs: pacing of a held navigation key (0 none).
    void OpenFile(const std::string& path, int startPosition = 0, int delayMs = 0);
    void OpenFileByName(const std::string& path);
    void PostRedraw(int step = 0, int startIndex = 0, int reset = 0, int fileInfo = 0);
    void PostResetBuffers();
    void PostSetFilter(const VRfilter* filter, const std::string& spec, int value, FilterCode code);
    void PostLabel(const std::string& text, HeaderEditCode code);
    void PostKeyStep(int value, NavigateCode code);
    void PostSelectionEdit(const std::string& text, const VRRect& rect, int column, EditRangeCode code);
    void PostMouseAction(int x, int y, const VRRect& rect, const VRRect& previous, MouseTool tool, int options,
                         MouseCode code);
    void PostMeasures(MeasuresCode code);
    void PostSave(const std::string& first, const std::string& second, SaveCode code);
    // Job 2 with the last click point (show, click, widths) or with 0, 0.
    void PostFullSpectrumOption(FullSpectrumCode code);
    void PostFullSpectrumOptionAt(FullSpectrumCode code, QPoint at);
    // The measures bar's "Save": job 18 with SaveCode::kWriteMeasures.
    void SaveMeasures(const std::string& callFileName, const std::string& measurePath) override;

    // --- commands: the zero-crossing view's rows, then the base rows --------------
    const CommandTable<QuenfelView>& Commands() const override;
    static const CommandTable<QuenfelView>& ZcCommands();

    // --- overrides of the base operations -------------------------------------------
    void DoWorkerJob(int job, platform::MessagePayload& record) override;
    void OnWorkerProgress(int value) override;
    void OnWorkerMessage(int code, const std::string& text) override;
    void OnWorkerNotify(int value) override;
    void SendStatusText() override;
    void Redraw() override;
    void EndPendingAction() override;
    void OnExitSizeMove() override;
    void OnViewResized() override;
    void OpenCurrentEntry() override;
    // The last file an open job named.
    std::string ShownFilePath() const override { return shownPath_; }
    void StoreDefaultState() override;
    void RestorePresetScales() override;
    void RestoreFromPresetStore() override;
    void ReloadAndRefresh() override;
    void OnUpdateFilterPane(ViewCmdUI* ui) override;
    void OnUpdateCursorPane(ViewCmdUI* ui) override;
    void GetFileTimePaneText(std::string& out) override;
    void GetDivPaneText(std::string& out) override;
    void GetPointsPaneText(std::string& out) override;
    void OnMouseMove(unsigned flags, QPoint point) override;
    // The drag state machine (VRViewDrag.cpp): a left-button drag in a plot
    // draws a rubber band; on release inside panel 1 the painter applies the
    // mouse tool ("DragAction") to the dots inside or outside it.
    void OnLeftButtonDown(unsigned flags, QPoint point) override;
    void OnLeftButtonUp(unsigned flags, QPoint point) override;
    void OnCaptureChanged(QWidget* newOwner) override;
    void SetDragMagnify() override;
    void SetDragSelect() override;
    void SetDragClearDots() override;
    void SetDragRestoreDots() override;
    void SetDragClearOutside() override;
    // Copy (text on the clipboard) and delete of the calls inside the band;
    // nothing without a band.
    void CopyCalls() override;
    void DeleteCalls() override;
    // The rubber band now (client pixels); empty when none is shown.
    const VRRect& DragRect() const { return dragRect_; }
    bool Dragging() const { return dragActive_; }
    void OnViewFocused() override;
    void OnViewUnfocused() override;
    // The painter sends the file's header and position again (not while
    // recording: the recording's own go to the bar as it records).
    void SendHeader() override;

    // --- context menus, paste of calls, full-spectrum panel (VRViewContext.cpp) ---
    // Right button, once display data has arrived: the menu for the point
    // (the full-spectrum panel, the rubber band, panel 2 by display mode, or
    // panel 1), popped up through the main window's commands.
    void OnContextMenuAt(QWidget* window, QPoint screenPoint) override;
    // The context menus by resource id.
    enum ContextMenuId : int {
        kMenuSlopePanel = 201,
        kMenuTbcPanel = 202,
        kMenuPanel1 = 203,
        kMenuCyclesPanel = 204,
        kMenuRubberBand = 208,
        kMenuCompTruePanel = 252,
        kMenuFullSpectrum = 264,
    };
    // The resource id of the last context menu shown (0: none) and the menu
    // while it is open.
    int LastContextMenuId() const { return contextMenuId_; }
    QMenu* ContextMenu() const { return contextMenu_; }
    // The entries of a context menu by its resource id; empty for an unknown id.
    static std::vector<ContextMenuEntry> ContextMenuEntries(int menuId);
    // Paste (33517): clipboard text that starts with "Vireta ZCA Data"
    // becomes calls of the shown synthesised file at the cursor column.
    void OnPasteCalls();
    static bool ClipboardHoldsCalls();
    // Full-spectrum panel: show at the last click, close, oscillogram or
    // spectrum, double width, all screen.
    void ShowFullSpectrum();
    void CloseFullSpectrum();
    void ShowOscillogram();
    void ShowSpectrum();
    void ToggleFullSpectrumDoubleWidth();
    void ToggleFullSpectrumAllScreen();

    // --- printing (VRViewPrint.cpp) ----------------------------------------------------
    // Print (57607, 57608) through the print dialog; Print Preview (33402).
    // The view's picture fills the page's printable area from its top left,
    // its shape kept: enlarged or reduced, never cut.
    void PrintView() override;
    void PrintPreview() override;
    // The printer the two commands use: the program's (PrintSetup.h), so the
    // choices of Print Setup and of earlier print dialogs stay.
    QPrinter& Printer();
    // Draws the view's picture on one page of the printer.
    void PrintPicture(QPrinter& printer);
    // The preview dialog while it is open (tests).
    QWidget* PreviewDialog() const { return preview_; }

    // --- keys, display modes, smoothing and filters (VRViewDisplay.cpp) ----------
    void OnHomeKey() override;
    void OnEndKey() override;
    void OnLeftKey() override;
    void OnRightKey() override;
    // number: 1..15 steps forward, -1..-15 back, by fifteenths of the plot.
    void OnNumberKey(int number) override;
    void ToggleMeasures() override;
    void ToggleAlternateView() override;
    void CycleAlternateView() override;
    void IncreaseSmoothing() override;
    void DecreaseSmoothing() override;
    void SetBuiltinFilter(int n) override;
    void FilterOff() override;
    void ReloadFilter() override;
    // Load Filter, Load Scan: the file dialog at "FilterPath" ("default.vrf"
    // or "default.vrs" in "FilterFolder" when none was chosen yet); after OK
    // the chosen file filters the view.
    void ChooseFilterFile() override;
    void ChooseScanFile() override;
    void SaveFilterAs() override;
    void NewFilter() override;
    void EditFilter() override;
    void NewScan() override;
    void EditScan() override;
    // A filter edited in the filter editor: shown at once when it is the
    // filter this view uses (the editor's notice to every view).
    void ApplyFilterObject(VRfilter* filter) override;
    void SaveFilter() override;
    // Filter-file commands: enabled once display data shows a filter file
    // (mode -1); Edit Scan once it shows a scan (mode -2).
    void OnUpdateEditFilter(ViewCmdUI* ui) override;
    void OnUpdateSaveFilter(ViewCmdUI* ui) override;
    void OnUpdateSaveFilterAs(ViewCmdUI* ui) override;
    void OnUpdateEditScan(ViewCmdUI* ui) override;
    void EditHeader() override;
    void ShowHeaderBar() override;
    void ShowSlopeView() override;
    void ShowFreqOnly() override;
    void ShowTbcView() override;
    void ShowCyclesView() override;
    void ShowCompTrueView() override;
    void ShowMode8View() override;
    void ApplyDivratioChange() override;
    void OnCyclesSet() override;
    void OnTimeSet() override;
    void OnSmoothingSet() override;
    void OnSlopeAutoSet() override;
    void OnSlopeTransitionsSet() override;
    void OnTbcFrequencyScaleSet() override;
    void OnTbcTimeScaleSet() override;
    void OnTbcMinGapSet() override;
    void OnTbcPixelsPerBarSet() override;
    void OnAltTrueMagnificationSet() override;
    void OnAltCompMagnificationSet() override;
    void ReopenAtStart() override;
    // Smoothing level 0..5 ('z' up, 'Z' down); lives only in the view.
    int SmoothingLevel() const { return smoothing_; }
    int AltViewCyclePosition() const { return altCycle_; }

    // --- file commands: marks, stepping, relabelling, copies (VRViewFiles.cpp) --------
    void ToggleMarkCurrent() override;
    void MarkCurrentCommand() override;
    void UnmarkCurrentCommand() override;
    void ReverseAllMarks() override;
    void ReverseAllCommand() override;
    void ClearAllMarks() override;
    void UnmarkAllCommand() override;
    void MarkAllCommand() override;
    void MarkIfLabelled() override;
    void MarkIfDesiredLabel() override;
    // Marks the entries of which at least one call passes the filter file or
    // scan in force; "Files Marked = %d".
    void MarkIfPassFilterCommand() override;
    void CopyMarked() override;
    void CopyMarkedByTree() override;
    void MoveMarked() override;
    // Replaces the species label "rslReplaceFrom" by "rslReplaceTo" in every
    // marked file; counts only the files rewritten and names those that were
    // not (kRelabelMarked).
    void RelabelMarkedFiles() override;
    void GlobalHeaderChange() override;
    std::intptr_t OnSpeciesCode(platform::MessageEvent& m) override;
    // kWriteHeader: the header bar's 275-character header goes into
    // the current file.
    void ApplyLabel(const char* header) override;
    void DisperseFiles() override;
    void ExportWave() override;
    void SaveFile() override;
    void OpenFileDialog() override;
    void PasteCommand() override;
    void PasteFileList(const std::string& text);
    void OpenHeaderTool() override;
    // The Options sheet: the state is kept before it opens and taken back
    // when it is cancelled (the sheet changes the view while it is open).
    void OnOptions();
    void MakeGpsFile() override;
    // Stepping: while a navigation key repeats, "ChangeFileDelay_ms" paces
    // the openings and a step waits until the last file is drawn.
    void NextFile() override;
    void PreviousFile() override;
    void NextMarkedFile() override;
    void PreviousMarkedFile() override;
    void NextLabelledFile() override;
    void PreviousLabelledFile() override;
    void StepNextFile() override;
    void StepPreviousFile() override;
    void OnCtrlOpenBracket() override;
    void OnCtrlCloseBracket() override;
    bool EntryMarked() const { return entryMarked_ != 0; }

    // --- live recording (VRViewRecording.cpp) ----------------------------------------
    // The recorder posts the recording job on its worker; the record buddy
    // loads each file the recorder saved.
    void StartRecording();
    void StopRecording();
    void BecomeRecorder();
    void BecomeRecordBuddy();
    void OnNewRecordingFile(const std::string& path);
    // A species label for the file being recorded; false when nothing is
    // recorded or the label was dropped (the user is told).
    bool SetRecordingLabel(const std::string& label);
    void PostModuleSettings(int port, int divisionRatio, int sensitivity);
    bool ListsRecordFolder() const;
    bool RecordingActive() const { return recordingActive_ != 0; }
    std::intptr_t OnRecordingCode(platform::MessageEvent& m) override;
    void StopLive() override;
    void OnRecordKey() override;
    void OnSaveKey() override;
    void ShowLastRecording() override;
    // While recording, Esc, F1 to F10 and "S&p List" pick a species label
    // from the quick-entry list for the file being recorded.
    void OnEscapeKey() override;
    void OnFunctionKey(int id) override;
    void SpeciesListCommand() override;
    void ChooseQuickLabel(int column, int row);
    void OnDestroy() override;
    // The unattended supervisor's requests (msgUnattendedSupervisor, codes
    // in display/ui/SupervisorCode.h); the reply is the result.
    std::intptr_t OnSupervisorMessage(platform::MessageEvent& m);
    QObject* Supervisor() const { return supervisor_; }

    // --- results ---------------------------------------------------------------------
    void TakeDisplayData(std::unique_ptr<DisplayData> data);
    void TakeMeasuredCall(std::unique_ptr<MeasuredCallReport> report);
    // Puts back into state_ what the view owns after a painter's state was taken.
    void KeepViewOwned(const VRviewstate& own);
    void CopyTextToClipboard(const std::string& text);
    void UpdateStatusText(const std::string& extra);
    void UpdateTitles();
    void SetShowPath(int active);

    // The cursor read-out of pane 102 for the cursor and drag rectangle now.
    std::string CursorReadout() const;
    // Cursor in client pixels; y = kNoCursor: none.
    static constexpr int kNoCursor = 9999;
    void SetCursorPoint(QPoint p) { cursor_ = p; }
    // Drag rectangle: anchor corner and current corner (client pixels);
    // an empty rectangle (anchor == corner) means none.
    void SetDragCorners(QPoint anchor, QPoint corner);

    // --- read access ---------------------------------------------------------------------
    PaintVR& Painter() { return painter_; }
    bool DataReady() const { return dataReady_ != 0; }
    const DisplayData& Display() const { return display_; }
    int PointsDisplayed() const { return pointsDisplayed_; }
    const std::string& StatusText() const { return statusText_; }
    int FullSpectrumOptions() const { return fullSpectrum_; }

protected:
    void customEvent(QEvent* e) override;
    void OnDraw(QPainter& painter) override;

private:
    void FillJobRecord(PaintVRdata& record);
    template <class T>
    void Post(int job, std::unique_ptr<T> record);
    void PromptPaint();
    // Fills and shows the frame's measures bar when "Measures" is on, else hides it.
    void UpdateMeasureBar();
    void NewEmptyFile();
    void SetDocumentPath(const std::string& path);
    bool InPanel1(QPoint p) const;
    bool InPanel2(QPoint p) const;
    double ColumnTime(int x) const;
    double RowFrequency(int y) const;
    double Panel2Column(int x) const;
    double Panel2Row(int y) const;
    // The frame height for the vertical bit of the display mode, then jobs 4 and 1.
    void ShowModeChange();
    // "ViretaViewState" = the view state's text, then a redraw.
    void StoreStateAndRedraw();
    // The normalised rectangle of two corners clipped to the plot that holds
    // the anchor.
    VRRect DragRectTo(QPoint corner) const;
    void ClearDragRect(bool invalidate);
    // Entry-marked flag from the list, then status text and titles.
    void RefreshMarks();
    void SetEntryMark(int flag);
    // Moves the list with move and opens the new entry; gated: skipped while
    // a repeating key waits for the last file to be drawn.
    void StepTo(int (FileSelectorLink::*move)(), bool gated);
    // The species field of the file on show as it is on disk, trailing
    // blanks removed; false when there is no readable file.
    bool ReadSpeciesField(std::string& field) const;

    PaintVR painter_;
    int pointsDisplayed_ = 0;
    int smoothing_ = 0;
    int altCycle_ = 0;
    std::string statusText_;
    int viewActive_ = 0;
    int entryMarked_ = 0;
    int sourceKind_ = 0;
    ViretaFile headerHolder_;
    VRfilterResult measuredCall_;
    int refilter_ = 1;
    QPoint cursor_{0, kNoCursor};
    QPoint clickPoint_;
    QPoint dragAnchor_;
    QPoint dragCorner_;
    bool dragActive_ = false;
    VRRect dragRect_;
    DisplayData display_;
    std::uint32_t dataTick_ = 0;
    int dataReady_ = 0;
    int fullSpectrum_ = 0;
    unsigned lastJobTick_ = 0;
    std::string shownPath_;
    int contextMenuId_ = 0;
    QPointer<QMenu> contextMenu_;
    QPointer<QWidget> preview_;
    // The species field before the last change made through the species
    // codes, and the file it belongs to (kUndoSpecies).
    std::string speciesUndo_;
    std::string speciesUndoPath_;

private:
    void AnnounceRole();
    void PostRecordingJob(int port, int searchPorts);
    void AskToSearchForModule();
    // The recording did not start (module not found, search cancelled).
    void RecordingNotStarted();
    void ShowRecordingClock(std::int64_t timeUs);
    void TakeLiveReport(const PaintVRliveReport& report);
    void OnRecordingProgress(ProgressCode code);
    // Reports to the supervisor once it made itself known (kSupervisedBy):
    // sent, or posted without data (kStopped and kStarted).
    template <class Code, class... Argument>
    void ReportToSupervisor(Code c, Argument&&... argument) {
        if (supervisor_) platform::Send(supervisor_, msgUnattendedSupervisor, c, std::forward<Argument>(argument)...);
    }
    void PostToSupervisor(platform::MessageCode<void> c);
    void TakeBuddyResult(const struct PaintVRbuddyResult& result);
    int announcing_ = 0;
    std::uint32_t receivedCount_ = 0;
    QPointer<QObject> supervisor_;
};
