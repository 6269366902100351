/*
 * Implements the common base of the call views: input and command dispatch, the display state with
 * its undo and presets, the exchange with linked views, and the background worker. Qt events and
 * registered messages become calls to operations, many of them empty here for a derived view to
 * fill in. Setters typically change state_, refresh, and then tell the linked views through the
 * main window. SetDocument and the frame must be in place before OnInitialUpdate, which starts the
 * worker exchange and registers the view. OnDestroy is the counterpart: it stops the worker and
 * saves the state while selector and frame still exist.
 */
#include "display/ui/QuenfelView.h"

#include "core/PathString.h"
#include "core/ProgramLog.h"
#include "core/VRT64.h"
#include "core/VRconfiguration.h"
#include "display/QuenfelViewTables.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/CommandActions.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/QuenfelFrame.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"
#include "platform/ui/WindowMessage.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

// Looks at bit 0 alone, so the result is 0 or 1 whatever the flag held: 0 gives 1, 1 gives 0, 2
// gives 1.
int Inverse(int flag) { return (flag & 1) ^ 1; }

// Changes the letters A to Z and leaves all other bytes as they are, so the result does not depend
// on the locale and the bytes of a multi-byte character stay intact.
std::string ToLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The folder part of a path, ending in its separator; empty without one.
std::string FolderOf(const std::string& path) { return PathString::FolderPart(path); }

// The buttons are those still down after the event. On a left release Qt no longer lists the left
// button, so OnLeftButtonUp gets flags without kMkLButton.
unsigned MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    unsigned f = 0;
    if (buttons & Qt::LeftButton) f |= QuenfelView::kMkLButton;
    if (buttons & Qt::RightButton) f |= QuenfelView::kMkRButton;
    if (buttons & Qt::MiddleButton) f |= QuenfelView::kMkMButton;
    if (mods & Qt::ShiftModifier) f |= QuenfelView::kMkShift;
    if (mods & Qt::ControlModifier) f |= QuenfelView::kMkControl;
    return f;
}

// X11 and Wayland key codes of the digit keys 1..9 on the main block
// (evdev code + 8), which stay the same whatever a layout shifts them to.
int DigitOfScanCode(unsigned scan) { return scan >= 10 && scan <= 18 ? static_cast<int>(scan) - 9 : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// construction and destruction

QuenfelView::QuenfelView(QWidget* parent) : QWidget(parent) {
    // The notify target starts empty (member initialiser).
    if (auto& make = CallViewServices::Instance().makeFileSelector) selector_ = make();

    state_.Read(theConfiguration.State);
    // The flag works once: the next view built keeps the stored path and recorder roles, and
    // clearing it here makes the views after that start without a file and without a role, though
    // with the same scales and colours.
    if (theConfiguration.NextViewUsesState) {
        theConfiguration.NextViewUsesState = 0;
    } else {
        state_.Path.clear();
        state_.IsRecorder = 0;
        state_.IsRecordBuddy = 0;
    }
    // The view needs the keyboard focus for its key handling and its shortcuts; this policy lets
    // it take the focus by click as well as by tabbing.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumSize(200, 100);
}

QuenfelView::~QuenfelView() {
    // The worker may still be in a job that writes the notify target or
    // other members: it stops before any member goes.
    worker_.Stop();
    // Covers a view deleted without passing through the frame's DestroyWindow. After a regular
    // close destroyedOnce_ is set and nothing is saved or reported a second time.
    if (!destroyedOnce_) QuenfelView::OnDestroy();
    LogEvent("QuenfelView DTOR begin");
    LogEvent("QuenfelView DTOR end");
    // The selector goes after OnDestroy because SaveViewState, called from there, still asks it
    // for the current location.
    selector_.reset();
}

// Has to be called before OnInitialUpdate, which compares this path with the one waiting to be
// opened. The document is kept for CloseView, which asks it to close first.
void QuenfelView::SetDocument(QObject* document, const std::string& path) {
    document_ = document;
    documentPath_ = path;
}

QuenfelFrame* QuenfelView::ParentFrame() const {
    // OnInitialUpdate caches the frame. Before that the search climbs the parents, as the view may
    // sit in a container rather than directly in the frame.
    if (parentFrame_) return parentFrame_;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* f = qobject_cast<QuenfelFrame*>(w)) return f;
    return nullptr;
}

QMdiArea* QuenfelView::MdiArea() const {
    QuenfelFrame* f = ParentFrame();
    return f ? f->mdiArea() : nullptr;
}

bool QuenfelView::IsActiveView() const {
    QMdiArea* area = MdiArea();
    QuenfelFrame* f = ParentFrame();
    return area && f && area->activeSubWindow() == f;
}

unsigned QuenfelView::TickCount() {
    using namespace std::chrono;
    // Milliseconds of a steady clock, cut to the width of unsigned: with 32 bits the count wraps
    // after about 49.7 days. The starting point is arbitrary, so just differences between two
    // ticks mean something.
    return static_cast<unsigned>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QObject* QuenfelView::DispatcherWindow() {
    // A view without a top-level parent is its own window(). Null is returned then, so the view
    // does not take itself for the main window and send its messages to itself.
    QWidget* main = window();
    return main && main != this ? main : nullptr;
}

void QuenfelView::OnInitialUpdate() {
    InstallAccelerators();
    parentFrame_ = ParentFrame();
    // Sends the worker its first job, which tells it where to report. A result of 0 means that no
    // worker is running; the view then stays unregistered and its frame is closed.
    if (!PostNotifyTargetJob()) {
        platform::ShowMessageBox(this, "Fatal error initializing worker thread\n\nKilling view",
                                 platform::BoxIcon::Warning);
        // The close waits for the event loop, so the view is not torn down inside its own
        // initialisation. With the frame as context object, the call is dropped if the frame is
        // gone by then.
        if (QuenfelFrame* f = parentFrame_) QTimer::singleShot(0, f, [f] { f->close(); });
        return;
    }
    SendToMainWindow(ViretaCode::kRegisterView, this);
    if (selector_) selector_->SetOwnerWindow(this);
    auto& services = CallViewServices::Instance();
    if (services.pendingOpenPath) {
        const std::string pending = services.pendingOpenPath();
        // Just the document's path is lowered here, so pendingOpenPath has to deliver its path in
        // lower case for the two to match.
        if (!pending.empty() && ToLower(documentPath_) == pending) {
            takesOpenedFiles_ = 1;
            // Clearing the path lets one view claim it. That view answers kIsShellOpened with 1
            // from now on.
            if (services.clearPendingOpenPath) services.clearPendingOpenPath();
        }
    }
}

void QuenfelView::OnDestroy() {
    if (destroyedOnce_) return;
    // Set first, because the messages sent below may lead back here and the destructor asks as
    // well.
    destroyedOnce_ = true;
    LogEvent("QuenfelView OnDestroy begin");
    closing_ = 1;
    EndPendingAction();
    // No job may run while the destructors change the view's type under its
    // virtual calls: the worker ends here, before the frame deletes the view.
    StopWorker();
    LogEvent("QuenfelView OnDestroy sending KillView");
    SendToMainWindow(ViretaCode::kViewClosing, this);
    LogEvent("QuenfelView OnDestroy saving state");
    // Comes while the selector and the parent frame are still there: the location is read from the
    // one and the window rectangle from the other.
    SaveViewState();
    LogEvent("QuenfelView OnDestroy end");
}

// ---------------------------------------------------------------------------
// worker

VyrThread* QuenfelView::GetRunningWorker() { return worker_.IsRunning() ? &worker_ : nullptr; }

void QuenfelView::StopWorker() { worker_.Stop(); }

int QuenfelView::PostJob(int job, platform::MessagePayload record) {
    // The record is moved into the job and belongs to it from here on. The lambda is mutable so
    // that DoWorkerJob can take the contents out of its own copy when it runs on the worker.
    return worker_.PostJob([this, job, r = std::move(record)]() mutable { DoWorkerJob(job, r); });
}

int QuenfelView::PostNotifyTargetJob() {
    VyrThread* running = GetRunningWorker();
    // The item carries the two things the worker needs to report back, its thread object and this
    // view's window handle. DoWorkerJob copies them into notifyTarget_ and answers with kReady,
    // which comes back to OnVyrThreadMessage as progress.
    auto item = std::make_unique<VyrThreadItem>();
    item->thread = running;
    item->window = platform::WindowHandleOf(this);
    if (!running) return 0;
    return PostJob(VyrThread::kStartJob, platform::MessagePayload::Make(std::move(item)));
}

void QuenfelView::DoWorkerJob(int job, platform::MessagePayload& record) {
    // A cancel request applies to the job in progress: the flag is cleared at the start of each
    // job, so an earlier request does not stop the next one.
    jobCancel_ = 0;
    if (job == VyrThread::kStartJob) {
        if (auto item = record.Take<VyrThreadItem>()) notifyTarget_ = *item;
        PostToNotifyTarget(VyrThread::kReady);
    }
}

void QuenfelView::PostToNotifyTarget(int value) {
    // Until the start job has filled in the target its thread is null, and values posted before
    // that are dropped.
    if (notifyTarget_.thread) notifyTarget_.thread->PostProgress(notifyTarget_.window, value);
}

void QuenfelView::CancelWorkerJob() { jobCancel_ = 1; }

// Receives what the worker posted, as a message to this view. The payload cases take ownership of
// the record and check it for null, so a message whose record is absent does no harm; the error
// text alone is still shown then, as a bare "Error - ".
void QuenfelView::OnVyrThreadMessage(int code, std::intptr_t value, platform::MessagePayload& payload) {
    switch (code) {
    case VyrThread::kNotify: OnWorkerNotify(static_cast<int>(value)); break;
    case VyrThread::kErrorText: {
        auto text = payload.Take<std::string>();
        OnWorkerError("Error - " + (text ? *text : std::string()));
        break;
    }
    case VyrThread::kWarningBox: {
        auto item = payload.Take<VyrThreadItem>();
        if (item) OnWorkerWarning(item->code, item->text);
        break;
    }
    case VyrThread::kProgress:
        // Readiness travels under the progress code. This one value is filtered out, so
        // OnWorkerProgress does not see it as an amount of progress.
        if (value == VyrThread::kReady) {
            workerReady_ = true;
            OnWorkerReady();
        } else {
            OnWorkerProgress(static_cast<int>(value));
        }
        break;
    case VyrThread::kBlock256: {
        auto block = payload.Take<VyrThread::Block256>();
        if (block) {
            // Works on a copy so that the posted block is freed before the handler runs, however
            // long the handler takes or whatever it starts.
            const VyrThread::Block256 copy = *block;
            block.reset();
            OnWorkerBlock(copy);
        }
        break;
    }
    case VyrThread::kBlock32: {
        auto block = payload.Take<VyrThread::Block32>();
        if (block) {
            const VyrThread::Block32 copy = *block;
            block.reset();
            OnWorkerBlock32(copy);
        }
        break;
    }
    case VyrThread::kMessageBox: {
        auto item = payload.Take<VyrThreadItem>();
        if (item) OnWorkerMessage(item->code, item->text);
        break;
    }
    default: break;
    }
}

void QuenfelView::OnWorkerProgress(int) {}
void QuenfelView::OnWorkerBlock(const VyrThread::Block256&) {}
void QuenfelView::OnWorkerBlock32(const VyrThread::Block32&) {}
void QuenfelView::OnWorkerNotify(int) {}
void QuenfelView::OnWorkerReady() {}

void QuenfelView::OnWorkerMessage(int, const std::string& text) {
    platform::ShowMessageBox(this, platform::FromMessageBytes(text));
}

void QuenfelView::OnWorkerError(const std::string& text) {
    platform::ShowMessageBox(this, platform::FromMessageBytes(text), platform::BoxIcon::Warning);
}

void QuenfelView::OnWorkerWarning(int, const std::string& text) {
    platform::ShowMessageBox(this, platform::FromMessageBytes(text), platform::BoxIcon::Warning);
}

void QuenfelView::PaintDirect() {}

// ---------------------------------------------------------------------------
// messages

bool QuenfelView::event(QEvent* e) {
    const QEvent::Type type = e->type();
    bool done = false;
    if (type == QEvent::Polish) InstallAccelerators();  // the derived view's table is in place by now
    if (type == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget::event would use Tab to move the focus, and the key would not reach the view's
        // own table. Shift+Tab arrives from Qt as Key_Backtab and still moves the focus, as does
        // Tab with Ctrl or Alt held, if Qt has a use for it.
        if (k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(k);
            done = true;
        }
    }
    if (!done) done = QWidget::event(e);
    // Keys, clicks and messages (linked changes, worker results, the main
    // window's codes) are what changes the view's state between commands.
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusIn: NoteStateChange(); break;
    default:
        // Registered messages are custom events, whose types start at QEvent::User, so a handled
        // message leads to one refresh of the menu and button states without a call in each
        // handler.
        if (type >= QEvent::User) NoteStateChange();
        break;
    }
    return done;
}

void QuenfelView::NoteStateChange() { emit commandStatesChanged(); }

// Sorts the three registered messages by kind and puts each answer into the event, where the
// sender can read it. Anything else goes on to QWidget.
void QuenfelView::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgVireta)) {
        m->SetResult(OnAppMessage(*m));
        return;
    }
    if (auto* m = platform::MessageEvent::Match(e, msgViewState)) {
        m->SetResult(OnViewStateMessage(*m));
        return;
    }
    if (auto* m = platform::MessageEvent::Match(e, msgVyrThread)) {
        OnVyrThreadMessage(static_cast<int>(m->Word()), m->Param(), m->Payload());
        m->SetResult(0);
        return;
    }
    QWidget::customEvent(e);
}

// The return value is the answer the sender gets: mostly 1 for a code that was carried out, 0 for
// an unknown one, and a real yes or no for kIsShellOpened. Codes that switch the file or take the
// focus end a pending action first, so it does not go on with the wrong recording.
std::intptr_t QuenfelView::OnAppMessage(platform::MessageEvent& m) {
    using namespace ViretaCode;
    switch (static_cast<int>(m.Word())) {
    case kFileChosen:
        EndPendingAction();
        OpenCurrentEntry();
        return 1;
    case kOpenPath: {
        const std::string* path = platform::ArgumentOf(m, kOpenPath);
        EndPendingAction();
        // A message without a path becomes an empty one, so GoToFile is still called and reopens
        // what the selector then points to.
        GoToFile(path ? *path : std::string());
        return 1;
    }
    case kSendStatusText: SendStatusText(); return 1;
    case kApplyFilter:
        EndPendingAction();
        ApplyFilterObject(platform::ArgumentOf(m, kApplyFilter));
        return 1;
    case kIsShellOpened: return takesOpenedFiles_ ? 1 : 0;
    case kNextFile:
        EndPendingAction();
        EndPendingAction();
        StepNextFile();
        return 1;
    case kNextFolder:
        EndPendingAction();
        EndPendingAction();
        NextFolder();
        return 1;
    case kPreviousFile:
        EndPendingAction();
        EndPendingAction();
        StepPreviousFile();
        return 1;
    case kPreviousFolder:
        EndPendingAction();
        EndPendingAction();
        PreviousFolder();
        return 1;
    case kStoreLocation: SaveViewState(); return 1;
    case kRelabelMarked:
        EndPendingAction();
        RelabelMarkedFiles();
        return 1;
    case kWriteHeader:
        EndPendingAction();
        ApplyLabel(platform::ArgumentOf(m, kWriteHeader));
        return 1;
    case kReadSpeciesField:
    case kReplaceSpecies:
    case kUndoSpecies:
    case kAddSpecies: return OnSpeciesCode(m);
    // Just marks the view, which makes SetTitles leave the window titles alone; the shutdown
    // itself is done by OnDestroy.
    case kProgramClosing: closing_ = 1; return 1;
    case kTakeFocus:
        EndPendingAction();
        ActivateView();
        return 1;
    case kRecorderChanged:
    case kRecordingFilePath:
    case kIsRecordBuddy:
    case kIsRecorder:
    case kBecomeRecordBuddy:
    case kBecomeRecorder:
    case kSaveRecordedSoFar:
    case kStartRecording:
    case kStopRecording: return OnRecordingCode(m);
    default: return 0;
    }
}

std::intptr_t QuenfelView::OnViewStateMessage(platform::MessageEvent& m) {
    using namespace ViewStateCode;
    if (static_cast<int>(m.Word()) == kStateOf) {
        EndPendingAction();
        // Hands out the address of the live state, not a copy: the receiver sees later changes and
        // must not keep the pointer beyond the view's life. The question is answered even during a
        // broadcast, as it comes before the sending_ test.
        if (const VRviewstate** out = platform::ArgumentOf(m, kStateOf)) *out = &state_;
        return 0;
    }
    // While this view is broadcasting, its own change may come back to it through the main window.
    // Without this test the setter would run again and send again.
    if (sending_) return 0;
    EndPendingAction();
    const int v = static_cast<int>(m.Param());
    switch (static_cast<int>(m.Word())) {
    case kDotSize: SetDotSize(v); break;
    case kDotsPerPixel: SetDotsPerPixel(v); break;
    case kLinkedCode3: OnLinkedCode3(); break;
    case kLinkedCode4: OnLinkedCode4(); break;
    case kLinkedCode5: OnLinkedCode5(); break;
    // Suppresses one later broadcast: the next NotifyLinkedViews of a view with linking on uses
    // the flag up and sends nothing.
    case kSkipNext: skipNext_ = 1; break;
    case kFmax: SetFmax(v); break;
    case kFmin: SetFmin(v); break;
    case kFreqIsLog: SetFreqIsLog(v); break;
    case kReload: ReloadAndRefresh(); break;
    case kCompressed: SetCompressed(v); break;
    case kLinkViews: SetLinkViews(v); break;
    case kMagnification: SetMagnification(v); break;
    case kPixelsBetweenCalls: SetPixelsBetweenCalls(v); break;
    case kRestorePreset: RestoreFromPresetStore(); break;
    case kRetainStatus: SetRetainStatus(v); break;
    case kScaleAbsolute: SetScaleAbsolute(v); break;
    case kDisplaySettings:
        if (const VRviewstate* s = platform::ArgumentOf(m, kDisplaySettings)) ApplyDisplaySettings(s);
        break;
    case kSetState:
        if (const VRviewstate* s = platform::ArgumentOf(m, kSetState)) SetViewState(s);
        break;
    case kWholeFile: ShowWholeFile(); break;
    case kSavePreset: SaveToPresetStore(); break;
    default: break;
    }
    return 0;
}

// With linking off nothing is sent and a pending skipNext_ stays set; with linking on the flag
// swallows exactly one change. The change is passed by address, so it has to stay valid until the
// send returns.
void QuenfelView::NotifyLinkedViews(const ViewStateChange& change) {
    if (!state_.LinkViews) return;
    if (skipNext_) {
        skipNext_ = 0;
        return;
    }
    // Stands just for the length of the send, during which OnViewStateMessage turns incoming
    // changes away.
    sending_ = 1;
    SendToMainWindow(ViretaCode::kViewStateToLinked, &change);
    sending_ = 0;
}

void QuenfelView::SendStatusText() {
    // Taken before the text is made, because GetDrawTimeText shows the time from redrawTick_ to
    // this tick.
    statusTick_ = TickCount();
    std::string text;
    GetDrawTimeText(text);
    SendToMainWindow(ViretaCode::kInfoText, text.c_str());
}

void QuenfelView::ActivateNextView() { SendToMainWindow(ViretaCode::kFocusNextView, this); }

// ---------------------------------------------------------------------------
// states, undo, presets

void QuenfelView::PushUndoState() { undo_.Push(state_); }

void QuenfelView::PopUndoState() {
    auto previous = undo_.Pop();
    // An empty undo stack leaves the view as it is. The popped state is not kept anywhere, so
    // there is no redo.
    if (!previous) return;
    state_ = std::move(*previous);
    // Tests the state just restored, not the one it replaced. A changed scale makes the finished
    // drawing useless, so it is marked before Refresh asks for a redraw.
    if (state_.ScaleChanged) InvalidateDrawing();
    Refresh();
    StoreDefaultState();
}

void QuenfelView::Undo() {
    EndPendingAction();
    PopUndoState();
    Redraw();
}

void QuenfelView::ApplyLoadedState(const VRviewstate& state) {
    // The old state is kept first, so that loading a style can be taken back with Undo like any
    // other change.
    PushUndoState();
    state_ = state;
    if (state_.ScaleChanged) InvalidateDrawing();
    Refresh();
    StoreDefaultState();
}

void QuenfelView::StorePreset() {
    // The first stored preset stays until it is restored; calling again in between does not
    // overwrite it with the changed scales. RestorePresetScales clears the flag, after which a new
    // preset can be stored.
    if (presetStored_) return;
    preset_ = state_;
    presetStored_ = 1;
}

void QuenfelView::RestorePresetScales() {
    if (!presetStored_) return;
    state_ = preset_;
    presetStored_ = 0;
    if (state_.ScaleChanged) InvalidateDrawing();
    Refresh();
}

void QuenfelView::SaveToPresetStore() { presetStore_ = state_; }

// Works on presetStore_, which is separate from the preset_ of StorePreset: there is no flag to
// use up, so the same state can be restored repeatedly. No undo step is pushed.
void QuenfelView::RestoreFromPresetStore() {
    state_ = presetStore_;
    if (state_.ScaleChanged) InvalidateDrawing();
    Refresh();
}

void QuenfelView::SaveViewState() {
    if (selector_) {
        // Set before the location is read, so that the selector knows the present position in the
        // recording when GetLocation is called.
        selector_->SetSubIndex(state_.StartIndex);
        state_.Path = selector_->GetLocation();
        // A list without a current file (a folder without recordings that
        // the user stepped into: its path is the folder's) could not bring
        // the window back: the recording on show can.
        const std::string current = selector_->GetCurrentPath();
        // A current path ending in a slash names a folder, not a recording.
        const bool noFile = current.empty() || current.back() == '/';
        // The position is added as a suffix: a shown file "/d/a" with StartIndex 120 is stored as
        // "/d/a.@120". If no file is shown either, the selector's location stays.
        if (noFile)
            if (const std::string shown = ShownFilePath(); !shown.empty())
                state_.Path = shown + ".@" + std::to_string(state_.StartIndex);
    }
    if (QuenfelFrame* f = ParentFrame()) {
        const QRect r = f->NormalRect();
        // Right and bottom are computed as left plus width and top plus height, because
        // QRect::right() is one less: for left 10 and width 300 it gives 309, while VRRect needs
        // 310 for its Width() to be 300 again.
        state_.RectFrame = VRRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    theConfiguration.PushRecentState(state_.Write());
}

std::string QuenfelView::ShownFilePath() const { return std::string(); }

void QuenfelView::StoreDefaultState() {}

void QuenfelView::PushUndoAndRefresh() {
    PushUndoState();
    Refresh();
}

void QuenfelView::Refresh() {
    // Just the active view may set the default state; otherwise a linked view refreshed in the
    // background would replace it.
    if (IsActiveView()) StoreDefaultState();
    Redraw();
}

// Here a redraw merely stamps the time from which GetDrawTimeText measures. A derived view that
// draws has to keep redrawTick_ up to date as well.
void QuenfelView::Redraw() { redrawTick_ = TickCount(); }

void QuenfelView::NoteRedrawTime(int) { redrawTick_ = TickCount(); }

void QuenfelView::InvalidateDrawing() { drawingComplete_ = 0; }

// ---------------------------------------------------------------------------
// setters

int QuenfelView::DotsPerPixelForId(int id) { return QuenfelViewTables::DotsPerPixelForId(id); }

int QuenfelView::MagnificationForId(int id) { return QuenfelViewTables::MagnificationForId(id); }

// Replaces the whole state without an undo step and without telling the linked views. A null state
// changes nothing but still refreshes.
void QuenfelView::SetViewState(const VRviewstate* state) {
    EndPendingAction();
    if (state) state_ = *state;
    Refresh();
}

// Shows the pattern of the simple setters: end what is pending while the old value still holds,
// store, refresh this view, and tell the linked views last.
void QuenfelView::SetDotSize(int value) {
    EndPendingAction();
    state_.DotSize = value;
    Refresh();
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kDotSize, value));
}

void QuenfelView::SetPixelsBetweenCalls(int value) {
    EndPendingAction();
    state_.PixelsBetweenCalls = value;
    Refresh();
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kPixelsBetweenCalls, value));
}

void QuenfelView::SetScaleAbsolute(int value) {
    EndPendingAction();
    // Pushed before the assignment, since the undo stack has to hold the old value; the other
    // setters that can be undone keep the same order.
    PushUndoState();
    state_.ScaleAbsolute = value;
    Refresh();
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kScaleAbsolute, value));
}

void QuenfelView::SetFmax(int mHz) {
    EndPendingAction();
    state_.Fmax = mHz;
    // Marks the drawing as out of date without redrawing or telling the linked views, so a caller
    // that wants the new limit on screen has to refresh.
    InvalidateDrawing();
}

void QuenfelView::SetFmin(int mHz) {
    EndPendingAction();
    state_.Fmin = mHz;
    // A logarithmic axis cannot start at 0, so its lower limit is held at 10000 or more: a request
    // for 5000 stores 10000, while a linear axis keeps the 5000.
    if (state_.FreqIsLog && state_.Fmin < 10000) state_.Fmin = 10000;
    InvalidateDrawing();
}

void QuenfelView::SetFreqIsLog(int value) {
    EndPendingAction();
    state_.FreqIsLog = value;
    InvalidateDrawing();
}

void QuenfelView::ReloadAndRefresh() { Refresh(); }

void QuenfelView::SetQMagF(int value) {
    EndPendingAction();
    state_.QMagF = value;
}

int QuenfelView::OnLinkedCode5() {
    EndPendingAction();
    return 1;
}

int QuenfelView::OnLinkedCode4() {
    Redraw();
    return 1;
}

int QuenfelView::OnLinkedCode3() {
    Redraw();
    return 1;
}

void QuenfelView::SetLinkViews(int value) {
    EndPendingAction();
    PushUndoState();
    // Whether a view is linked is its own affair: the value is not broadcast, so the other views
    // keep their setting.
    state_.LinkViews = value;
}

void QuenfelView::SetMagnification(int usPerPixel) {
    if (usPerPixel == state_.MicrosecondsPerPixel) return;
    state_.MicrosecondsPerPixel = usPerPixel;
    // Time per pixel and dots per pixel exclude each other, and 0 marks the one not in use.
    // SetDotsPerPixel clears the time scale in the same way, so going from 25000 to dots and back
    // to 25000 passes the equality test above and takes effect.
    state_.DotsPerPixel = 0;
    state_.ShowWholeFile = 0;
    Refresh();
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kMagnification, usPerPixel));
}

void QuenfelView::SetDotsPerPixel(int value) {
    state_.DotsPerPixel = value;
    state_.MicrosecondsPerPixel = 0;
    state_.ShowWholeFile = 0;
    Refresh();
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kDotsPerPixel, value));
}

void QuenfelView::SetCompressed(int value) {
    // Compression applies to the time scale alone. In dots per pixel mode the request is dropped
    // before an undo step is pushed or the linked views are told.
    if (state_.DotsPerPixel) return;
    PushUndoState();
    state_.IsCompressed = value;
    // ShowWholeFile switches compression off, and compression ends the whole-file display in turn,
    // so the two are not on together through these setters.
    if (value) state_.ShowWholeFile = 0;
    Refresh();
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kCompressed, value));
}

void QuenfelView::ToggleCompressed() { SetCompressed(Inverse(state_.IsCompressed)); }

void QuenfelView::ShowWholeFile() {
    // One undo step covers all the fields changed below, so a single Undo brings back the old
    // scale, position and mode together.
    PushUndoState();
    state_.ShowWholeFile = 1;
    state_.StartIndex = 0;
    state_.IsCompressed = 0;
    state_.MicrosecondsPerPixel = 25000;
    state_.DotsPerPixel = 0;
    Refresh();
    // Sends the code without a value: a linked view runs its own ShowWholeFile and starts at its
    // own index 0.
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kWholeFile));
}

void QuenfelView::ApplyDisplaySettings(const VRviewstate* s) {
    EndPendingAction();
    // Copies colours and the off-dots flag one by one instead of the whole state, so the view
    // keeps its file, position and scales. A new display setting has to be added to this list to
    // reach the linked views' states.
    if (!s) return;
    state_.ColourBack = s->ColourBack;
    state_.ColourCursor = s->ColourCursor;
    for (int i = 0; i < 10; ++i) state_.Colour[i] = s->Colour[i];
    for (int i = 0; i < 16; ++i) state_.AttribColor[i] = s->AttribColor[i];
    state_.ColourOnDots = s->ColourOnDots;
    state_.ColourOffDots = s->ColourOffDots;
    state_.ColourMainDots = s->ColourMainDots;
    state_.ColourMeasureBackground = s->ColourMeasureBackground;
    state_.ColourMeasureText = s->ColourMeasureText;
    state_.ColourMeasureTextBackground = s->ColourMeasureTextBackground;
    state_.ColourYbars = s->ColourYbars;
    state_.ColourXbars = s->ColourXbars;
    state_.ColourYscale = s->ColourYscale;
    state_.ColourXscale = s->ColourXscale;
    state_.ColourYaxes = s->ColourYaxes;
    state_.ColourXaxes = s->ColourXaxes;
    state_.ShowOffDots = s->ShowOffDots;
    Refresh();
    // Passes the caller's pointer on, so the settings must stay alive until the linked views have
    // copied from them.
    NotifyLinkedViews(ViewStateChange::Of(ViewStateCode::kDisplaySettings, s));
}

void QuenfelView::SetRetainStatus(int value) {
    EndPendingAction();
    state_.RetainStatus = value;
    // Runs after the new status is in state_, so that a derived view reopens its file under the
    // new setting.
    ReopenAtStart();
}

// ---------------------------------------------------------------------------
// file list

void QuenfelView::OpenCurrentEntry() {
    EndPendingAction();
    // Without a selector, an empty path with index 0 still goes to OpenEntry, so an overriding
    // OpenEntry has to cope with having no file.
    if (selector_)
        OpenEntry(selector_->GetCurrentPath(), selector_->GetSubIndex());
    else
        OpenEntry(std::string(), 0);
}

int QuenfelView::OpenEntry(const std::string&, int) {
    EndPendingAction();
    return 1;
}

void QuenfelView::OpenHere() {
    if (selector_) selector_->Present();
}

void QuenfelView::NextFile() {
    // A result other than 1 means that the selector did not move, for instance for want of a
    // further file. The recording on show then stays and is not read again; the other stepping
    // methods follow the same rule.
    if (selector_ && selector_->SelectNext() == 1) OpenCurrentEntry();
}

void QuenfelView::PreviousFile() {
    if (selector_ && selector_->SelectPrevious() == 1) OpenCurrentEntry();
}

void QuenfelView::NextFolder() {
    if (selector_ && selector_->NextFolder() == 1) OpenCurrentEntry();
}

void QuenfelView::PreviousFolder() {
    if (selector_ && selector_->PreviousFolder() == 1) OpenCurrentEntry();
}

void QuenfelView::GoToFile(const std::string& path) {
    // Unlike the stepping methods this does not look at a result: the selector's current entry is
    // opened whether or not the path was found.
    if (selector_) selector_->GoToFile(path);
    OpenCurrentEntry();
}

void QuenfelView::NextMarkedFile() {
    if (selector_ && selector_->SelectNextMarked() == 1) OpenCurrentEntry();
}

void QuenfelView::PreviousMarkedFile() {
    if (selector_ && selector_->SelectPreviousMarked() == 1) OpenCurrentEntry();
}

void QuenfelView::DeleteMarked() {
    if (selector_) selector_->OnDeleteMarked();
}

// ---------------------------------------------------------------------------
// filters

void QuenfelView::SetBuiltinFilter(int n) {
    if (n == 0) FilterOff();
}

void QuenfelView::FilterOff() {}

void QuenfelView::NewFilter() {
    if (auto& edit = CallViewServices::Instance().editFilterFile) edit(window(), std::string());
}

void QuenfelView::EditFilterFile(const std::string& path) {
    // NewFilter uses an empty path to ask the editor for a new filter. It is refused here, so that
    // a missing name does not open an empty filter in its place.
    if (path.empty()) return;
    if (auto& edit = CallViewServices::Instance().editFilterFile) edit(window(), path);
}

namespace {

// Runs one of the filter-file dialogs; after OK (true) the path and its
// folder are remembered in the settings.
bool RunFilterFileDialog(QWidget* parent, bool save, const QString& filter, const QString& extension) {
    FileDialogRequest request;
    request.save = save;
    request.defaultExtension = extension;
    // The filter, scan and save dialogs all start from this one path, so a choice in one of them
    // is where the next one opens.
    request.initialPath = QFile::decodeName(QByteArray::fromStdString(theConfiguration.FilterPath));
    request.filter = filter;
    request.parent = parent;
    const QString chosen = CallViewServices::RunFileDialog(request);
    // A cancelled dialog returns before the settings are touched, so path and folder keep
    // belonging to the same earlier choice.
    if (chosen.isEmpty()) return false;
    theConfiguration.FilterPath = QFile::encodeName(chosen).toStdString();
    theConfiguration.FilterFolder = FolderOf(theConfiguration.FilterPath);
    return true;
}

}  // namespace

void QuenfelView::ChooseFilterFile() {
    filterDialogAccepted_ = RunFilterFileDialog(this, false, "Filter Files (*.vrf *.VRF)", QString());
}

void QuenfelView::ChooseScanFile() {
    filterDialogAccepted_ = RunFilterFileDialog(this, false, "Scan Files (*.vrs *.VRS)", QString());
}

void QuenfelView::SaveFilterAs() {
    filterDialogAccepted_ = RunFilterFileDialog(this, true, "Filter Files (*.vrf *.VRF)", "vrf");
}

void QuenfelView::ReloadFilter() {}
void QuenfelView::SaveFilter() {}
void QuenfelView::EditFilter() {}
void QuenfelView::OnShowAll() {}
void QuenfelView::OnRetainStatus() {}
void QuenfelView::NewScan() {}
void QuenfelView::EditScan() {}
void QuenfelView::ApplyFilterObject(VRfilter*) {}

void QuenfelView::OpenScanDialog() {
    auto& create = CallViewServices::Instance().createScanDialog;
    // Two failures are told apart: no factory was registered, or the factory ran and gave back no
    // dialog. Each has its own message.
    if (!create) {
        platform::ShowMessageBox(this, "new VRscan() failed");
        return;
    }
    QWidget* dialog = create();
    if (!dialog) {
        platform::ShowMessageBox(this, "Cannot create dialog");
        return;
    }
    dialog->show();
}

void QuenfelView::OnUpdateNewFilter(ViewCmdUI*) {}
void QuenfelView::OnUpdateEditFilter(ViewCmdUI*) {}
void QuenfelView::OnUpdateSaveFilter(ViewCmdUI*) {}
void QuenfelView::OnUpdateSaveFilterAs(ViewCmdUI*) {}
void QuenfelView::OnUpdateNewScan(ViewCmdUI*) {}
void QuenfelView::OnUpdateEditScan(ViewCmdUI*) {}

// ---------------------------------------------------------------------------
// operations whose base does nothing

void QuenfelView::ToggleMarkCurrent() {}
void QuenfelView::ReverseAllMarks() {}
void QuenfelView::ClearAllMarks() {}
void QuenfelView::CopyMarked() {}
void QuenfelView::CopyMarkedByTree() {}
void QuenfelView::MoveMarked() {}
void QuenfelView::SaveFile() {}
void QuenfelView::DisperseFiles() {}
void QuenfelView::ExportWave() {}
void QuenfelView::PrintView() {}
void QuenfelView::PrintPreview() {}
void QuenfelView::MarkIfLabelled() {}
void QuenfelView::MarkIfDesiredLabel() {}
void QuenfelView::OpenFileDialog() {}
void QuenfelView::GenerateMapFile() {}
void QuenfelView::MarkCurrentCommand() {}
void QuenfelView::UnmarkCurrentCommand() {}
void QuenfelView::MarkAllCommand() {}
void QuenfelView::UnmarkAllCommand() {}
void QuenfelView::ReverseAllCommand() {}
void QuenfelView::StepNextFile() {}
void QuenfelView::StepPreviousFile() {}
void QuenfelView::IncreaseSmoothing() {}
void QuenfelView::DecreaseSmoothing() {}
void QuenfelView::OnHomeKey() {}
void QuenfelView::OnEndKey() {}
void QuenfelView::OnLeftKey() {}
void QuenfelView::OnRightKey() {}
void QuenfelView::OnUpKey() {}
void QuenfelView::OnDownKey() {}
// The two page keys act on the filter. ReloadFilter and FilterOff do nothing in this class, so the
// keys show an effect where a derived view supplies them.
void QuenfelView::OnPageUpKey() { ReloadFilter(); }
void QuenfelView::OnPageDownKey() { FilterOff(); }
void QuenfelView::GlobalHeaderChange() {}
void QuenfelView::EditHeader() {}
void QuenfelView::PasteCommand() {}
void QuenfelView::EditSpeciesList() {}
void QuenfelView::ToggleMeasures() {}
void QuenfelView::StopLive() {}
void QuenfelView::ToggleAlternateView() {}
void QuenfelView::CycleAlternateView() {}
void QuenfelView::OnNumberKey(int) { EndPendingAction(); }
void QuenfelView::ShowHeaderBar() {}
void QuenfelView::OnRecordKey() {}
void QuenfelView::OnSaveKey() {}
void QuenfelView::MakeGpsFile() {}
// The drag modes are kept in theConfiguration and not in state_, so a choice holds for all views
// and Undo does not change it.
void QuenfelView::SetDragMagnify() { theConfiguration.DragAction = 1; }
void QuenfelView::SetDragSelect() { theConfiguration.DragAction = 0; }
void QuenfelView::SetDragClearDots() { theConfiguration.DragAction = 2; }
void QuenfelView::SetDragRestoreDots() { theConfiguration.DragAction = 4; }
void QuenfelView::SetDragClearOutside() { theConfiguration.DragAction = 3; }
void QuenfelView::OnEscapeKey() {}
void QuenfelView::OnEnterKey() {}
void QuenfelView::CopyCalls() {}
void QuenfelView::DeleteCalls() {}
void QuenfelView::ApplyDivratioChange() {}
void QuenfelView::OnCyclesSet() {}
void QuenfelView::OnTimeSet() {}
void QuenfelView::OnSmoothingSet() {}
void QuenfelView::OnAltCompMagnificationSet() {}
void QuenfelView::OnAltTrueMagnificationSet() {}
void QuenfelView::MarkIfPassFilterCommand() {}
void QuenfelView::OpenHeaderTool() {}
void QuenfelView::SpeciesListCommand() {}
void QuenfelView::ReopenAtStart() {}
void QuenfelView::ApplyLabel(const char*) {}
void QuenfelView::PreviousLabelledFile() {}
void QuenfelView::NextLabelledFile() {}
void QuenfelView::RelabelMarkedFiles() {}
std::intptr_t QuenfelView::OnSpeciesCode(platform::MessageEvent&) { return 0; }
void QuenfelView::OnSlopeAutoSet() {}
void QuenfelView::OnSlopeTransitionsSet() {}
void QuenfelView::OnTbcFrequencyScaleSet() {}
void QuenfelView::OnTbcTimeScaleSet() {}
void QuenfelView::OnTbcMinGapSet() {}
void QuenfelView::OnTbcPixelsPerBarSet() {}
void QuenfelView::OnShowOffDotsSet() {}
void QuenfelView::ShowSlopeView() {}
void QuenfelView::ShowFreqOnly() {}
void QuenfelView::ShowTbcView() {}
void QuenfelView::ShowCyclesView() {}
void QuenfelView::ShowCompTrueView() {}
void QuenfelView::FitFrameToMode() {}
void QuenfelView::ShowMode8View() {}
void QuenfelView::ShowLastRecording() {}
void QuenfelView::OnLeftButtonDown(unsigned, QPoint) {}
void QuenfelView::OnLeftButtonUp(unsigned, QPoint) {}
void QuenfelView::OnMouseMove(unsigned, QPoint) {}
void QuenfelView::OnCaptureChanged(QWidget*) {}
void QuenfelView::OnContextMenuAt(QWidget*, QPoint) {}
void QuenfelView::OnHorizontalScroll(unsigned, unsigned, QWidget*) {}
void QuenfelView::OnViewFocused() {}
void QuenfelView::OnViewUnfocused() {}
void QuenfelView::SendHeader() {}
void QuenfelView::CalcPositions() {}
void QuenfelView::OutputTimes40T10K() {}
void QuenfelView::OutputDelays() {}
void QuenfelView::FixTimes() {}
void QuenfelView::MakeEmptyFile() {}
void QuenfelView::PurgeOffDots() {}
void QuenfelView::SplitZca() {}
void QuenfelView::ToggleChannelBar() {}
void QuenfelView::OpenTransformDialog() {}
void QuenfelView::SaveToNewZcaFile() {}
void QuenfelView::FindTdas() {}
void QuenfelView::OnCtrlOpenBracket() {}
void QuenfelView::OnCtrlCloseBracket() {}
void QuenfelView::OnUpdateFilterPane(ViewCmdUI*) {}
void QuenfelView::OnUpdateCursorPane(ViewCmdUI*) {}
void QuenfelView::GetFileTimePaneText(std::string& out) { out.clear(); }
void QuenfelView::GetDivPaneText(std::string& out) { out.clear(); }
void QuenfelView::GetPointsPaneText(std::string& out) { out.clear(); }
void QuenfelView::EndPendingAction() {}

void QuenfelView::GetDrawTimeText(std::string& out) {
    // Widened before subtracting, since the ticks are unsigned: a redraw after the status tick
    // must give a negative number, not a huge one. Ticks 5250 and 5000 give 250 ms and "Drawtime:
    // 0.250 s"; 5250 and 5300 give -50 and the label without a time.
    const long long ms = static_cast<long long>(statusTick_) - static_cast<long long>(redrawTick_);
    const VRT64 interval(ms * VRT64::Millisecond);
    if (interval > 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Drawtime: %.3f s", interval.ToSeconds());
        out = buf;
    } else {
        out = "Drawtime: ";
    }
}

// ---------------------------------------------------------------------------
// window

void QuenfelView::ActivateView() {
    if (QuenfelFrame* f = ParentFrame()) {
        if (QMdiArea* area = f->mdiArea()) area->setActiveSubWindow(f);
        f->show();
        f->setFocus();
    }
    // The view takes the focus last, after its frame, because keys go to whichever widget asked
    // for it last.
    setFocus();
}

void QuenfelView::CloseView() {
    // Live recording is stopped and the selector closed while the view is still whole, before
    // anything below starts to destroy it.
    StopLive();
    if (selector_) selector_->DestroyWindow();
    // The document is asked by method name to close and then has charge of closing the view.
    // invokeMethod gives false when the document has no such method, and the frame is closed
    // directly instead. The direct connection makes the call finish before this returns.
    if (document_ && QMetaObject::invokeMethod(document_, "OnCloseDocument", Qt::DirectConnection)) return;
    if (QuenfelFrame* f = ParentFrame()) f->DestroyWindow();
}

void QuenfelView::MoveViewWindow(const QRect& rect) {
    EndPendingAction();
    setGeometry(rect);
    update();
}

void QuenfelView::ApplyClientSize() {
    if (QuenfelFrame* f = ParentFrame()) f->SetClientSize(clientWidth_, clientHeight_);
}

void QuenfelView::OnChooseSize() {
    EndPendingAction();
    int w = clientWidth_;
    int h = clientHeight_;
    if (auto& dialog = CallViewServices::Instance().chooseWindowSize) dialog(this, w, h);
    clientWidth_ = w;
    clientHeight_ = h;
    ApplyClientSize();
}

void QuenfelView::ChoosePlacement() {
    placementFlag_ = 1;
    EndPendingAction();
    auto& dialog = CallViewServices::Instance().choosePlacement;
    // The dialog gives the four edges on a grid of twelfths, and PlacementRect turns them into
    // pixels for the present size of the area, so the same choice suits an area of any size.
    VRRect twelfths;
    if (!dialog || !dialog(this, twelfths)) return;
    placementFlag_ = 0;
    QuenfelFrame* f = ParentFrame();
    QMdiArea* area = MdiArea();
    if (!f || !area) return;
    const QSize fill = area->viewport()->size();
    const VRRect r = QuenfelViewTables::PlacementRect(twelfths.left, twelfths.top, twelfths.right, twelfths.bottom,
                                                      fill.width(), fill.height());
    // A maximised or minimised frame leaves that state first, so that the rectangle set next is
    // its normal one.
    f->showNormal();
    f->setGeometry(r.left, r.top, r.Width(), r.Height());
}

void QuenfelView::OnFillWindow() {
    placementFlag_ = 1;
    EndPendingAction();
    placementFlag_ = 0;
    QuenfelFrame* f = ParentFrame();
    QMdiArea* area = MdiArea();
    if (!f || !area) return;
    f->showNormal();
    f->setGeometry(area->viewport()->rect());
}

void QuenfelView::OnTitleBarCommand() {
    // The recorder and its buddy keep their caption setting, because changing it closes the window
    // and would end the recording with it.
    if (state_.IsRecorder || state_.IsRecordBuddy) return;
    // Changed before the close, since closing through the frame saves state_, and the reopened
    // window takes its caption from the saved state.
    state_.HasTitle = Inverse(state_.HasTitle);
    CloseView();
    if (auto& reopen = CallViewServices::Instance().reopenSavedWindow) reopen();
}

// While placementFlag_ is set, OnViewResized marks the drawing as outdated but does not redraw.
// OnExitSizeMove clears the flag and redraws once; a call without a deferral does nothing.
void QuenfelView::DeferRedraw() { placementFlag_ = 1; }

void QuenfelView::OnExitSizeMove() {
    if (placementFlag_) {
        placementFlag_ = 0;
        Redraw();
    }
}

void QuenfelView::OnViewResized() {
    InvalidateDrawing();
    if (!placementFlag_) Redraw();
}

void QuenfelView::SetTitles(const QString& frameTitle, const QString& mainTitle) {
    // A closing view must not write its name into the main window, where another view's title may
    // already stand.
    if (closing_) return;
    if (QuenfelFrame* f = ParentFrame()) f->setWindowTitle(frameTitle);
    // When the frame is itself the top-level window it has just been given its own title, which
    // this test keeps from being overwritten.
    if (QWidget* main = window(); main && main != this && main != ParentFrame()) main->setWindowTitle(mainTitle);
}

// Handles waiting events for up to 10 ms. Any handler may run inside this call, including those
// that change or close the view, so a caller has to check its state again afterwards.
void QuenfelView::PumpInputMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

// ---------------------------------------------------------------------------
// Qt events -> operations

void QuenfelView::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // Named keys and shifted digits are tried first. What they leave is tried as a character, and
    // what that leaves goes to QWidget, which passes it on to the parent.
    if (OnKeyDown(e->key(), e->isAutoRepeat(), shift, e->nativeScanCode())) {
        e->accept();
        return;
    }
    const QString text = e->text();
    // Shift is left out of the test on purpose of the character itself: a shifted letter is a
    // character of its own, while Ctrl, Alt and Meta combinations belong to shortcuts.
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && text.size() == 1 && text[0].unicode() < 0x80 && OnChar(text[0].unicode())) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void QuenfelView::keyReleaseEvent(QKeyEvent* e) {
    // A held key produces release events between its repeats. They must not reach OnKeyUp, or
    // keyDown_ would be cleared and the repeats would look like new presses.
    if (e->isAutoRepeat()) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    OnKeyUp();
    QWidget::keyReleaseEvent(e);
}

bool QuenfelView::OnKeyDown(int key, bool, bool shiftHeld, unsigned scan) {
    shiftHeld_ = shiftHeld ? 1 : 0;
    // The first press sets keyDown_ with keyHeld_ at 0, and a repeat finds keyDown_ set and raises
    // keyHeld_ to 1. A second key pressed while the first is still down counts as held too.
    if (keyDown_) {
        keyHeld_ = 1;
    } else {
        keyDown_ = 1;
        keyHeld_ = 0;
    }
    void (QuenfelView::*op)() = nullptr;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: op = &QuenfelView::OnEnterKey; break;
    case Qt::Key_Escape: op = &QuenfelView::OnEscapeKey; break;
    case Qt::Key_PageUp: op = &QuenfelView::OnPageUpKey; break;
    case Qt::Key_PageDown: op = &QuenfelView::OnPageDownKey; break;
    case Qt::Key_End: op = &QuenfelView::OnEndKey; break;
    case Qt::Key_Home: op = &QuenfelView::OnHomeKey; break;
    case Qt::Key_Left: op = &QuenfelView::OnLeftKey; break;
    case Qt::Key_Up: op = &QuenfelView::OnUpKey; break;
    case Qt::Key_Right: op = &QuenfelView::OnRightKey; break;
    case Qt::Key_Down: op = &QuenfelView::OnDownKey; break;
    default: break;
    }
    // The navigation keys end here, so they do not reach OnChar as well; Return, for one, would
    // also deliver a character.
    if (op) {
        EndPendingAction();
        (this->*op)();
        return true;
    }
    if (shiftHeld) {
        int digit = 0;
        // With Shift many layouts report the symbol above the digit instead of the digit, so the
        // physical key decides then: scan code 10 is the 1 key and 18 the 9 key.
        if (key >= Qt::Key_1 && key <= Qt::Key_9)
            digit = key - Qt::Key_0;
        else
            digit = DigitOfScanCode(scan);
        if (digit) {
            EndPendingAction();
            // The minus sign tells a shifted digit from a plain one: Shift+3 arrives as -3, while
            // the 3 alone comes through OnChar with the number from the table.
            OnNumberKey(-digit);
            return true;
        }
    }
    return false;
}

void QuenfelView::OnKeyUp() {
    keyDown_ = 0;
    keyHeld_ = 0;
}

bool QuenfelView::OnChar(int character) {
    // OnKeyDown has set the flag earlier in the same key event, so typed characters pass; a
    // character that comes without a key being down is refused.
    if (!keyDown_) return false;
    using A = QuenfelViewTables::CharAction;
    const auto entry = QuenfelViewTables::CharActionFor(character);
    if (entry.action == A::None) return false;
    // The table says for each character whether a pending action ends first, so actions that
    // should leave it running can do so.
    if (entry.endPendingFirst) EndPendingAction();
    switch (entry.action) {
    case A::ActivateNextView: ActivateNextView(); break;
    // Space has two meanings: it stops a recording or a module search in progress, and otherwise
    // switches compressed time. The pending action is ended just in the second case here.
    case A::SpaceKey:
        // The module search ends here too: it is the recording's start.
        if (recordingActive_ || searchingPorts_) {
            StopLive();
        } else {
            EndPendingAction();
            ToggleCompressed();
        }
        break;
    case A::PreviousMarkedFile: PreviousMarkedFile(); break;
    case A::NextMarkedFile: NextMarkedFile(); break;
    case A::NumberKey: OnNumberKey(entry.number); break;
    case A::OpenHere: OpenHere(); break;
    case A::RecordKey: OnRecordKey(); break;
    case A::ShowHeaderBar: ShowHeaderBar(); break;
    case A::CycleAlternateView: CycleAlternateView(); break;
    case A::DecreaseSmoothing: DecreaseSmoothing(); break;
    case A::IncreaseSmoothing: IncreaseSmoothing(); break;
    case A::PreviousFile: PreviousFile(); break;
    case A::NextFile: NextFile(); break;
    case A::ToggleMeasures: ToggleMeasures(); break;
    case A::SaveKey: OnSaveKey(); break;
    case A::EditHeader: EditHeader(); break;
    case A::ToggleAlternateView: ToggleAlternateView(); break;
    case A::OffDots: OnOffDotsCommand(); break;
    case A::PreviousLabelledFile: PreviousLabelledFile(); break;
    case A::NextLabelledFile: NextLabelledFile(); break;
    case A::None: break;
    }
    return true;
}

void QuenfelView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        OnLeftButtonDown(MouseKeyFlags(e->buttons(), e->modifiers()), e->position().toPoint());
    QWidget::mousePressEvent(e);
}

void QuenfelView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        OnLeftButtonUp(MouseKeyFlags(e->buttons(), e->modifiers()), e->position().toPoint());
        // Releasing the button ends the implicit mouse grab.
        if (!(e->buttons() & Qt::LeftButton)) OnCaptureChanged(nullptr);
    }
    QWidget::mouseReleaseEvent(e);
}

void QuenfelView::mouseMoveEvent(QMouseEvent* e) {
    OnMouseMove(MouseKeyFlags(e->buttons(), e->modifiers()), e->position().toPoint());
    QWidget::mouseMoveEvent(e);
}

void QuenfelView::contextMenuEvent(QContextMenuEvent* e) { OnContextMenuAt(this, e->globalPos()); }

void QuenfelView::focusInEvent(QFocusEvent* e) {
    SendToMainWindow(ViretaCode::kViewActivated, this);
    // The focused view's state becomes the program's current one. Views and frames read it when
    // they are built, so a new window starts with the scales and colours of the view used last.
    theConfiguration.State = state_.Write();
    OnViewFocused();
    QWidget::focusInEvent(e);
}

void QuenfelView::focusOutEvent(QFocusEvent* e) {
    OnViewUnfocused();
    QWidget::focusOutEvent(e);
}

void QuenfelView::resizeEvent(QResizeEvent* e) {
    EndPendingAction();
    QWidget::resizeEvent(e);
    QuenfelFrame* f = ParentFrame();
    // The frame's client size can differ from the view's when the view shares a container with
    // other widgets. It is the size shown in the menu and the one SetClientSize works with.
    const QSize client = f ? f->ClientSize() : size();
    clientWidth_ = client.width();
    clientHeight_ = client.height();
    // Must come before OnViewResized: the frame sets placementFlag_ through DeferRedraw, which
    // holds the redraw back until the size settles. A view without a frame redraws at once.
    if (f) f->OnSizing();
    OnViewResized();
}

void QuenfelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OnDraw(painter);
}

void QuenfelView::OnDraw(QPainter&) {}

void QuenfelView::InstallAccelerators() {
    // Called from both OnInitialUpdate and the Polish event; whichever comes first does the work,
    // and a second set of actions would make the shortcuts ambiguous.
    if (acceleratorsInstalled_) return;
    acceleratorsInstalled_ = true;
    for (const auto& [id, key] : CommandActions::Accelerators(Commands())) {
        auto* action = new QAction(this);
        action->setShortcut(key);
        // The shortcut works while the focus is in this view or its children, so several open
        // views can use the same keys without a clash.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] {
            // Goes through the frame so that a shortcut can also reach the frame's own commands; a
            // view without a frame can run just its own.
            if (QuenfelFrame* f = ParentFrame())
                f->RouteCommand(id);
            else
                OnCommand(id);
        });
        addAction(action);
    }
}

// ---------------------------------------------------------------------------
// commands

void QuenfelView::OnEscapeCommand() {
    EndPendingAction();
    OnEscapeKey();
}

void QuenfelView::OnFunctionKeyCommand(int id) {
    EndPendingAction();
    OnFunctionKey(id);
}

// Shifts the id from one range to the other by a fixed offset: kFunctionKeyF1 + 2 becomes kTick1s
// + 2. Both ranges must therefore be consecutive and in the same order.
void QuenfelView::OnFunctionKey(int id) {
    EndPendingAction();
    // F1..F10 are the time-per-tick commands from 1 s to 1 ms.
    OnMagnificationCommand(id + (cmd::kTick1s - cmd::kFunctionKeyF1));
}

// Sorts the id by range and leaves the value to the tables. An id outside all the ranges ends the
// pending action and changes nothing else.
void QuenfelView::OnMagnificationCommand(int id) {
    EndPendingAction();
    if (id >= cmd::kFirstDotsPerPixel && id <= cmd::kLastDotsPerPixel)
        SetDotsPerPixel(DotsPerPixelForId(id));
    else if (id >= cmd::kFirstTimePerTick && id <= cmd::kLastTimePerTick)
        SetMagnification(MagnificationForId(id));
    else if (id == cmd::kWholeFile || id == cmd::kWholeFileAlt)
        ShowWholeFile();
    else if (id == cmd::kCompressedTime || id == cmd::kCompressedTimeAlt)
        ToggleCompressed();
}

void QuenfelView::OnFreqPresetCommand(int id) {
    EndPendingAction();
    // The preset replaces both limits and the axis type together, so the drawing does not pass
    // through a mixture of old and new values.
    const auto preset = QuenfelViewTables::FreqPresetForId(id);
    state_.Fmin = preset.fmin;
    state_.Fmax = preset.fmax;
    state_.FreqIsLog = preset.isLog;
    InvalidateDrawing();
    Refresh();
}

void QuenfelView::OnSmoothingCommand(int id) {
    EndPendingAction();
    PushUndoState();
    if (id == cmd::kSmoothingNone) {
        state_.CYCAverageOver = 0;
        theConfiguration.ViretaViewState = state_.Write();
    } else {
        // The distance from the None item is the smoothing itself: kSmoothingNone + 3 stores 3.
        // The menu ids have to stay consecutive for this.
        state_.CYCAverageOver = id - cmd::kSmoothingNone;
    }
    OnSmoothingSet();
}

void QuenfelView::OnDivratioCommand(int id) {
    EndPendingAction();
    PushUndoState();
    // Stored as the distance from the Original item, so 0 stands for the original ratio.
    // ApplyDivratioChange reads it afterwards and has to come last.
    state_.ChangeDivrat = id - cmd::kDivratioOriginal;
    ApplyDivratioChange();
}

void QuenfelView::OnOffDotsCommand() {
    EndPendingAction();
    state_.ShowOffDots = Inverse(state_.ShowOffDots);
    OnShowOffDotsSet();
    Redraw();
}

void QuenfelView::OnLastRecordingCommand() {
    EndPendingAction();
    // Works as a switch: a view that is already the buddy gives up the role and keeps its present
    // content, while any other takes it and shows the last recording.
    if (state_.IsRecordBuddy) {
        state_.IsRecordBuddy = 0;
        return;
    }
    state_.IsRecordBuddy = 1;
    ShowLastRecording();
}

void QuenfelView::OnCustomFrequency() {
    EndPendingAction();
    auto& dialog = CallViewServices::Instance().chooseFrequencyRange;
    // The dialog edits copies, so cancelling leaves the state untouched even if some values were
    // already changed in it.
    int isLog = state_.FreqIsLog;
    int fmin = state_.Fmin;
    int fmax = state_.Fmax;
    if (!dialog || !dialog(this, isLog, fmin, fmax)) return;
    state_.FreqIsLog = isLog;
    state_.Fmin = fmin;
    state_.Fmax = fmax;
    // The same lower limit as in SetFmin, needed again because the values are stored here without
    // going through that setter.
    if (state_.FreqIsLog && state_.Fmin < 10000) state_.Fmin = 10000;
    Refresh();
}

const CommandTable<QuenfelView>& QuenfelView::Commands() const { return BaseCommands(); }

bool QuenfelView::OnCommand(int id) {
    const CommandTable<QuenfelView>::Row* row = Commands().Handler(id);
    // An unknown id gives false, which lets the frame's RouteCommand try its own table next.
    if (!row) return false;
    // The command may close and delete the view. The QPointer shows that afterwards, so no signal
    // is sent from a deleted object.
    QPointer<QuenfelView> self(this);
    // Rows carrying this flag rely on the pending action being ended for them; a handler without
    // it must do so itself where that matters.
    if (row->item.flags & CommandItem::kPrepareFirst) EndPendingAction();
    row->run(*this, id);
    if (self) NoteStateChange();
    return true;
}

// ---------------------------------------------------------------------------
// item states

void QuenfelView::OnUpdateSizeNow(ViewCmdUI* ui) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d x %d", clientWidth_, clientHeight_);
    ui->SetText(buf);
}

// Ticks an item by comparing the value behind its id with the state. Since SetMagnification and
// SetDotsPerPixel zero each other's field, the tick moves from one range to the other with the
// mode.
void QuenfelView::OnUpdateRange(ViewCmdUI* ui) {
    const int id = ui->id;
    if (id >= cmd::kFirstDotsPerPixel && id <= cmd::kLastDotsPerPixel)
        ui->SetCheck(DotsPerPixelForId(id) == state_.DotsPerPixel);
    else if (id >= cmd::kFirstTimePerTick && id <= cmd::kLastTimePerTick)
        ui->SetCheck(MagnificationForId(id) == state_.MicrosecondsPerPixel);
    else if (id == cmd::kToggleScaleAbsolute)
        ui->SetCheck(state_.ScaleAbsolute != 0);
    else if (id == cmd::kToggleLinkViews)
        ui->SetCheck(state_.LinkViews != 0);
    else if (id == cmd::kRestorePresetScales)
        ui->SetCheck(presetStored_ != 0);
    else if (id == cmd::kToggleMagnifyFrequency)
        ui->SetCheck(state_.QMagF != 0);
    else if (id == cmd::kWholeFile || id == cmd::kWholeFileAlt)
        ui->SetCheck(state_.ShowWholeFile != 0);
    else if (id == cmd::kCompressedTime)
        ui->SetCheck(state_.IsCompressed != 0);
}

bool QuenfelView::OnUpdateCommand(ViewCmdUI& ui) {
    const CommandTable<QuenfelView>::Row* row = Commands().Rule(ui.id);
    // False means that this view has no rule for the item, and the frame's UpdateCommand then asks
    // its own table.
    if (!row) return false;
    row->update(*this, ui);
    return true;
}
