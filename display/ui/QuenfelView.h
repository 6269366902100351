#pragma once
// The common base of the call views (the zero-crossing view and the
// multi-channel view). It owns no recording: it turns every command, key,
// mouse action and message that reaches a call view into a call of one of
// its virtual operations, and gives each operation a base behaviour, often
// nothing. Derived views override what they need; a command that neither
// takes does nothing.
//
// The view is a QWidget placed in a QuenfelFrame (a QMdiSubWindow) inside
// the main window's MDI area. It talks to the main window with msgVireta
// sent to its top-level window (the dispatcher), and receives msgVireta,
// msgViewState and msgVyrThread itself.
//
// Routing: OnCommand(id) and OnUpdateCommand(ui) are the entry points of
// menus, tool bars and accelerators. Both search the view's command table
// (Commands()): a derived view returns its own table, whose rows come before
// the base rows (BaseCommands()); the first row that holds the id wins. The
// same rows give the menu texts, tool-bar looks and accelerators. Keys:
// accelerators are shortcuts with the view as their context; other keys go
// through OnKeyDown and OnChar. After every command, key, mouse click and
// message the view emits commandStatesChanged, so that whoever shows its
// items updates their states at once. Undo: setters that save a state keep
// at most 32 earlier states.
//
// Threads: everything runs on the UI thread except DoWorkerJob and
// PostToNotifyTarget, which run on the view's worker. The worker lives from
// the constructor to OnDestroy or the destructor (whose first step stops it;
// a view class deleted without OnDestroy calls StopWorker first in its own
// destructor, as VRView does, since a job's virtual call must not meet a base
// destructor); results come back only as posted
// msgVyrThread messages, whose payloads are freed after their handler.
// moc cannot parse the C++20 headers behind the view state.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#include "display/ViewUndoList.h"
#endif
#include "core/VyrThread.h"
#include "core/VyrThreadItem.h"
#include "display/CommandTable.h"
#include "display/ViewCmdUI.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class FileSelectorLink;
class QuenfelFrame;
class QMdiArea;
class VRfilter;

class QuenfelView : public QWidget {
    Q_OBJECT
public:
    // Mouse key flags of the mouse operations (window-system values).
    enum MouseFlags : unsigned {
        kMkLButton = 0x1,
        kMkRButton = 0x2,
        kMkShift = 0x4,
        kMkControl = 0x8,
        kMkMButton = 0x10
    };
    // Display-mode bits.
    enum DisplayModeBits : int {
        kModeSlope = 0x01,
        kModeTbc = 0x02,
        kModeCycles = 0x04,
        kMode8 = 0x08,
        kModeCompTrue = 0x10,
        kModeVertical = 0x80
    };

    // Reads the configuration's State; keeps it whole when the restoring flag
    // (NextViewUsesState) is set and clears that flag, else empties Path and
    // the recorder and buddy roles. Starts the worker.
    explicit QuenfelView(QWidget* parent = nullptr);
    ~QuenfelView() override;

    // --- first update and destruction ---
    // Notes the frame, posts the start job (a failure shows "Fatal error
    // initializing worker thread\n\nKilling view" and closes the frame once
    // this returns), registers with the main window (kRegisterView), owns the file
    // selector, takes the pending open path. Derived views call it first.
    virtual void OnInitialUpdate();
    // Closing flag, EndPendingAction, stops the worker, unregisters (code
    // 29), SaveViewState. Called once, by the frame before it goes (or by the
    // destructor).
    virtual void OnDestroy();

    // --- the document (any object with an invokable OnCloseDocument) ---
    void SetDocument(QObject* document, const std::string& path);
    const std::string& DocumentPath() const { return documentPath_; }
    QObject* Document() const { return document_; }

    // --- routing entry points ---
    // Runs the handler of the first row of Commands() that holds id (ending
    // the pending action first where the row says so). True when a row took
    // the command (the frame gets it otherwise).
    bool OnCommand(int id);
    // Sets what the first rule of Commands() for ui.id says; false when the
    // view has no rule for it.
    bool OnUpdateCommand(ViewCmdUI& ui);
    // The commands of this kind of view. A derived view returns its own
    // table with BaseCommands() as its base.
    virtual const CommandTable<QuenfelView>& Commands() const;
    // The commands every call view has.
    static const CommandTable<QuenfelView>& BaseCommands();
    // Tells the listeners of commandStatesChanged that item states may
    // have changed.
    void NoteStateChange();

    // --- the virtual operations, in their contract order ---
    // Worker thread. record is the job's own typed record (empty for jobs
    // without one); what is left in it is freed when the job ends.
    virtual void DoWorkerJob(int job, platform::MessagePayload& record);
    virtual void CancelWorkerJob();
    virtual void OnWorkerProgress(int value);
    virtual void OnWorkerBlock(const VyrThread::Block256& block);
    virtual void OnWorkerBlock32(const VyrThread::Block32& block);
    virtual void OnWorkerMessage(int code, const std::string& text);
    virtual void OnWorkerNotify(int value);
    virtual void OnWorkerError(const std::string& text);
    virtual void OnWorkerWarning(int code, const std::string& text);
    virtual void OnWorkerReady();
    virtual void PaintDirect();
    // The selector's location (or, when its list has no current file, that
    // of the file on show) and the frame rectangle into the state, whose
    // text goes onto the saved-window list.
    virtual void SaveViewState();
    // The path of the file the view shows now; empty: none (the base).
    virtual std::string ShownFilePath() const;
    virtual void StoreDefaultState();
    virtual void PushUndoAndRefresh();
    virtual void StorePreset();
    virtual void RestorePresetScales();
    virtual void SaveToPresetStore();
    virtual void RestoreFromPresetStore();
    virtual void Refresh();
    virtual int DotsPerPixelForId(int id);
    virtual int MagnificationForId(int id);
    virtual void NotifyLinkedViews(const ViewStateChange& change);
    virtual void OpenCurrentEntry();
    virtual int OpenEntry(const std::string& path, int subIndex);
    virtual void SetViewState(const VRviewstate* state);
    virtual void SetDotSize(int value);
    virtual void SetPixelsBetweenCalls(int value);
    virtual void SetScaleAbsolute(int value);
    virtual void SetFmax(int mHz);
    virtual void SetFmin(int mHz);
    virtual void SetFreqIsLog(int value);
    virtual void ReloadAndRefresh();
    virtual void SetQMagF(int value);
    virtual int OnLinkedCode5();
    virtual int OnLinkedCode4();
    virtual int OnLinkedCode3();
    virtual void SetLinkViews(int value);
    virtual void ActivateView();
    virtual void CloseView();
    virtual void MoveViewWindow(const QRect& rect);
    virtual void InvalidateDrawing();
    virtual void SetMagnification(int usPerPixel);
    virtual void SetDotsPerPixel(int value);
    virtual void OnFunctionKey(int id);
    virtual void ApplyClientSize();
    virtual void SetBuiltinFilter(int n);
    virtual void FilterOff();
    virtual void NewFilter();
    virtual void ChooseFilterFile();
    virtual void ChooseScanFile();
    virtual void ReloadFilter();
    virtual void SaveFilter();
    virtual void SaveFilterAs();
    virtual void EditFilter();
    virtual void EditFilterFile(const std::string& path);
    virtual void OnShowAll();
    virtual void OnRetainStatus();
    virtual void NewScan();
    virtual void OpenScanDialog();
    virtual void EditScan();
    virtual void ApplyFilterObject(VRfilter* filter);
    virtual void OnUpdateNewFilter(ViewCmdUI* ui);
    virtual void OnUpdateEditFilter(ViewCmdUI* ui);
    virtual void OnUpdateSaveFilter(ViewCmdUI* ui);
    virtual void OnUpdateSaveFilterAs(ViewCmdUI* ui);
    virtual void OnUpdateNewScan(ViewCmdUI* ui);
    virtual void OnUpdateEditScan(ViewCmdUI* ui);
    virtual void ToggleMarkCurrent();
    virtual void ReverseAllMarks();
    virtual void ClearAllMarks();
    virtual void CopyMarked();
    virtual void CopyMarkedByTree();
    virtual void MoveMarked();
    virtual void SaveFile();
    virtual void DisperseFiles();
    virtual void ExportWave();
    virtual void PrintView();
    virtual void PrintPreview();
    virtual void MarkIfLabelled();
    virtual void MarkIfDesiredLabel();
    virtual void OpenFileDialog();
    virtual void GenerateMapFile();
    virtual void MarkCurrentCommand();
    virtual void UnmarkCurrentCommand();
    virtual void MarkAllCommand();
    virtual void UnmarkAllCommand();
    virtual void ReverseAllCommand();
    virtual void OpenHere();
    virtual void NextFile();
    virtual void PreviousFile();
    virtual void StepNextFile();
    virtual void StepPreviousFile();
    virtual void NextFolder();
    virtual void PreviousFolder();
    virtual void GoToFile(const std::string& path);
    virtual void NextMarkedFile();
    virtual void PreviousMarkedFile();
    virtual void IncreaseSmoothing();
    virtual void DecreaseSmoothing();
    virtual void OnHomeKey();
    virtual void OnEndKey();
    virtual void OnLeftKey();
    virtual void OnRightKey();
    virtual void OnUpKey();
    virtual void OnDownKey();
    virtual void OnPageUpKey();
    virtual void OnPageDownKey();
    virtual void DeleteMarked();
    virtual void GlobalHeaderChange();
    virtual void Undo();
    virtual void EditHeader();
    virtual void PasteCommand();
    virtual void EditSpeciesList();
    virtual void ToggleMeasures();
    virtual void StopLive();
    // Codes of live recording from the main window (kRecorderChanged,
    // kRecordingFilePath, kIsRecordBuddy, kIsRecorder, kBecomeRecordBuddy,
    // kBecomeRecorder, kSaveRecordedSoFar, kStartRecording, kStopRecording);
    // 0 for a view without recording.
    virtual std::intptr_t OnRecordingCode(platform::MessageEvent& /*m*/) { return 0; }
    virtual void SetCompressed(int value);
    virtual void ToggleCompressed();
    virtual void ActivateNextView();
    virtual void ToggleAlternateView();
    virtual void CycleAlternateView();
    virtual void OnNumberKey(int number);
    virtual void ShowHeaderBar();
    virtual void OnRecordKey();
    virtual void OnSaveKey();
    virtual void MakeGpsFile();
    virtual void SetDragMagnify();
    virtual void SetDragSelect();
    virtual void SetDragClearDots();
    virtual void SetDragRestoreDots();
    virtual void SetDragClearOutside();
    virtual void OnEscapeKey();
    virtual void OnEnterKey();
    virtual void ShowWholeFile();
    virtual void CopyCalls();
    virtual void DeleteCalls();
    virtual void ApplyDivratioChange();
    virtual void OnCyclesSet();
    virtual void OnTimeSet();
    virtual void OnSmoothingSet();
    virtual void OnAltCompMagnificationSet();
    virtual void OnAltTrueMagnificationSet();
    virtual void MarkIfPassFilterCommand();
    virtual void OpenHeaderTool();
    virtual void SpeciesListCommand();
    virtual void ReopenAtStart();
    virtual void ApplyLabel(const char* label);  // 275-character header text
    virtual void PreviousLabelledFile();
    virtual void NextLabelledFile();
    // kRelabelMarked: relabel the marked files.
    virtual void RelabelMarkedFiles();
    // Codes of the species bar: kReadSpeciesField (fill in the current
    // file's species field), kReplaceSpecies (the new field), kUndoSpecies
    // (undo the last species change), kAddSpecies (a label to add). Each
    // replies 0; the base view has no file.
    virtual std::intptr_t OnSpeciesCode(platform::MessageEvent& m);
    virtual void OnSlopeAutoSet();
    virtual void OnSlopeTransitionsSet();
    virtual void OnTbcFrequencyScaleSet();
    virtual void OnTbcTimeScaleSet();
    virtual void OnTbcMinGapSet();
    virtual void OnTbcPixelsPerBarSet();
    virtual void OnShowOffDotsSet();
    virtual void ShowSlopeView();
    virtual void ShowFreqOnly();
    virtual void ShowTbcView();
    virtual void ShowCyclesView();
    virtual void ShowCompTrueView();
    virtual void FitFrameToMode();
    virtual void ShowMode8View();
    virtual void ShowLastRecording();
    virtual void OnLeftButtonDown(unsigned flags, QPoint point);
    virtual void OnLeftButtonUp(unsigned flags, QPoint point);
    virtual void OnMouseMove(unsigned flags, QPoint point);
    virtual void OnCaptureChanged(QWidget* newOwner);
    virtual void OnContextMenuAt(QWidget* window, QPoint screenPoint);
    virtual void OnHorizontalScroll(unsigned code, unsigned position, QWidget* scrollBar);
    virtual void ApplyDisplaySettings(const VRviewstate* state);
    virtual void OnViewFocused();
    virtual void OnViewUnfocused();
    // Has the header bar show what this view's file says: a call file's
    // header and position; nothing for a ZCA file, which has no call-file
    // header. The main window asks whenever the view's window comes to the
    // front, with the focus or without it (a file handed over while the
    // program is behind other windows). The base sends nothing.
    virtual void SendHeader();
    virtual void CalcPositions();
    virtual void OutputTimes40T10K();
    virtual void OutputDelays();
    virtual void FixTimes();
    virtual void MakeEmptyFile();
    virtual void PurgeOffDots();
    virtual void SplitZca();
    virtual void ToggleChannelBar();
    virtual void OpenTransformDialog();
    virtual void SaveToNewZcaFile();
    virtual void FindTdas();
    virtual void OnCtrlOpenBracket();
    virtual void OnCtrlCloseBracket();
    virtual void OnUpdateFilterPane(ViewCmdUI* ui);
    virtual void OnUpdateCursorPane(ViewCmdUI* ui);
    virtual void SendStatusText();
    virtual void GetFileTimePaneText(std::string& out);
    virtual void GetDrawTimeText(std::string& out);
    virtual void GetDivPaneText(std::string& out);
    virtual void GetPointsPaneText(std::string& out);
    virtual void NoteRedrawTime(int unused);
    virtual void Redraw();
    virtual void EndPendingAction();
    virtual void OnExitSizeMove();
    virtual void OnUpdateSizeNow(ViewCmdUI* ui);
    virtual void OnEscapeCommand();
    virtual void OnMagnificationCommand(int id);
    virtual void OnFunctionKeyCommand(int id);
    virtual void OnFreqPresetCommand(int id);
    virtual void OnUpdateRange(ViewCmdUI* ui);
    virtual void OnViewResized();
    virtual void ChoosePlacement();

    // --- non-virtual members of the routing ---
    // Keys as the window system delivers them; true when the view took it
    // (else the default processing runs). nativeScanCode lets Shift+digit
    // be recognised by the key whatever character the layout shifts it to.
    bool OnKeyDown(int qtKey, bool autoRepeat, bool shiftHeld, unsigned nativeScanCode = 0);
    void OnKeyUp();
    bool OnChar(int character);
    void OnSmoothingCommand(int id);
    void OnDivratioCommand(int id);
    void OnOffDotsCommand();
    void OnLastRecordingCommand();
    void OnCustomFrequency();
    void SetRetainStatus(int value);

    // --- life cycle, worker, messages ---
    int PostNotifyTargetJob();
    VyrThread* GetRunningWorker();
    void StopWorker();
    // Queues a job on the view's worker; DoWorkerJob runs it. 1 when queued:
    // record belongs to the job and is freed with it, also when the worker
    // stops before running it. Else 0, and record is freed here.
    int PostJob(int job, platform::MessagePayload record = {});
    void PostToNotifyTarget(int value);  // worker thread
    std::intptr_t OnAppMessage(platform::MessageEvent& m);
    std::intptr_t OnViewStateMessage(platform::MessageEvent& m);
    void OnVyrThreadMessage(int code, std::intptr_t value, platform::MessagePayload& payload);

    // --- states ---
    void PushUndoState();
    void PopUndoState();
    void ApplyLoadedState(const VRviewstate& state);

    // --- window ---
    void OnChooseSize();
    void OnFillWindow();
    void OnTitleBarCommand();
    void DeferRedraw();
    void SetTitles(const QString& frameTitle, const QString& mainTitle);
    void PumpInputMessages();
    // Sends code c of msgVireta with its argument to the main window (the
    // top-level window); 0 without one.
    template <class Code, class... Argument>
    std::intptr_t SendToMainWindow(Code c, Argument&&... argument) {
        QObject* main = DispatcherWindow();
        return main ? platform::Send(main, msgVireta, c, std::forward<Argument>(argument)...) : 0;
    }
    QObject* DispatcherWindow();

    // --- helper thread: nothing starts one, so there is never one to stop,
    // to wait for or to be busy (kept for the derived views) ---
    int StopThread(int milliseconds) { return WaitHelperThread(milliseconds); }
    int WaitHelperThread(int) { return 1; }
    int IsWorkerBusy() const { return 0; }

    // --- read access ---
    VRviewstate& State() { return state_; }
    const VRviewstate& State() const { return state_; }
    const ViewUndoList& UndoList() const { return undo_; }
    int DisplayMode() const { return displayMode_; }
    void SetDisplayMode(int mode) { displayMode_ = mode; }
    bool DrawingComplete() const { return drawingComplete_ != 0; }
    void SetDrawingComplete(bool on) { drawingComplete_ = on ? 1 : 0; }
    bool IsClosing() const { return closing_ != 0; }
    bool RedrawDeferred() const { return placementFlag_ != 0; }
    bool WorkerReady() const { return workerReady_; }
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    void SetRecordingActive(bool on) { recordingActive_ = on ? 1 : 0; }
    FileSelectorLink* Selector() const { return selector_.get(); }
    QuenfelFrame* ParentFrame() const;
    QMdiArea* MdiArea() const;
    // True when this view's frame is the MDI area's active window.
    bool IsActiveView() const;
    // Milliseconds of the redraw and status ticks (a steady clock).
    void SetTicksForTesting(unsigned redraw, unsigned status) {
        redrawTick_ = redraw;
        statusTick_ = status;
    }
    static unsigned TickCount();

    // The accelerators of Commands() as shortcuts of this view (once; done
    // when the view is first polished or updated, after construction).
    void InstallAccelerators();

signals:
    // A command, key, mouse click or message has reached the view: the
    // states of its items may have changed.
    void commandStatesChanged();

protected:
    // True when the last filter or scan file dialog ended with OK.
    bool filterDialogAccepted_ = false;

    bool event(QEvent* e) override;
    void customEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // Drawing of the view; nothing in the base (derived views copy their
    // painter's screen copy).
    virtual void OnDraw(QPainter& painter);

    // Members, roles as documented above.
    std::atomic<int> jobCancel_{0};
    VyrThread worker_;
    VyrThreadItem notifyTarget_;  // written only by the start job
    int takesOpenedFiles_ = 0;
    VRviewstate state_;
    VRviewstate secondState_;
    VRviewstate presetStore_;
    VRviewstate preset_;
    ViewUndoList undo_;
    int presetStored_ = 0;
    int sending_ = 0;
    int skipNext_ = 0;
    std::unique_ptr<FileSelectorLink> selector_;
    QPointer<QuenfelFrame> parentFrame_;
    int initialised_ = 0;
    int mcValue1_ = 0;
    int mcValue2_ = 0;
    int keyDown_ = 0;
    int keyHeld_ = 0;
    int shiftHeld_ = 0;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int placementFlag_ = 0;
    int recordingActive_ = 0;
    // A search of the ports for the module is running (Stop ends it).
    int searchingPorts_ = 0;
    int drawingComplete_ = 0;
    int displayMode_ = 0;
    int closing_ = 0;
    unsigned redrawTick_ = 0;
    unsigned statusTick_ = 0;

private:
    bool destroyedOnce_ = false;
    bool workerReady_ = false;
    bool acceleratorsInstalled_ = false;
    QPointer<QObject> document_;
    std::string documentPath_;
};
