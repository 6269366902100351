// The zero-crossing view's recorder and record-buddy roles: starting and
// stopping the live recording job, the recorder's reports, and the buddy
// following every file the recorder saves.
#include "display/ui/VRView.h"

#include "display/PaintVRresults.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/FileSelectorLink.h"

#include "core/PathString.h"
#include "core/ProgramLog.h"
#include "core/VRconfiguration.h"
#include "devices/SupervisorCommand.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"

#include <QApplication>

#include <cstdio>

namespace {
// Runs the view in its recorder and record-buddy roles and answers the messages that control them.
// Recording is asynchronous: StartRecording posts a live job, and recordingActive_ follows when
// OnRecordingProgress hears of the start or the stop. Port, clock and module reports arrive
// through TakeLiveReport. OnNewRecordingFile takes each saved file: a buddy loads it, the active
// recorder names it, and another view listing the record folder adds it to its list. While
// supervisor_ is set it is told of these steps, and a failed start asks the user nothing.
bool SameFolder(std::string a, std::string b) {
    auto norm = [](std::string& s) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        // std::tolower is defined only for unsigned char values and EOF, so a byte above 127 needs
        // the inner cast. With the slashes stripped as well, /Rec/Night/ and /rec/night compare
        // equal.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    norm(a);
    norm(b);
    // Two empty paths do not match, so an unset record folder is not taken for the listed one.
    return !a.empty() && a == b;
}
}  // namespace

bool VRView::ListsRecordFolder() const {
    return !state_.IsRecordBuddy && selector_ && SameFolder(selector_->GetBaseFolder(), theConfiguration.RecordPath);
}

void VRView::AnnounceRole() {
    // kRecorderChanged makes OnRecordingCode clear IsRecorder. The flag, set for the length of the
    // call, keeps this view from losing the role it has just taken if its own message reaches it.
    announcing_ = 1;
    SendToMainWindow(ViretaCode::kRecorderChanged);
    announcing_ = 0;
}

void VRView::StartRecording() {
    StopRecording();
    EndPendingAction();
    if (!ListsRecordFolder()) {
        // Done only when the view does not list the record folder yet; a restart in that folder
        // keeps the list and the display settings. The copy is there because Read fills state_
        // from the stored recording state, while IsRecorder must stay as it was so that a change
        // of role is noticed below.
        StoreDefaultState();
        const VRviewstate keep = state_;
        state_.Read(theConfiguration.ViretaRecordingState);
        state_.IsRecorder = keep.IsRecorder;
        state_.IsRecordBuddy = 0;
        if (selector_) {
            selector_->OpenLocation(theConfiguration.RecordPath, 1);
            sourceKind_ = selector_->GetSourceKind();
        }
    }
    if (!state_.IsRecorder) {
        state_.IsRecorder = 1;
        AnnounceRole();
    }
    UpdateStatusText("Looking for KORVO");
    int port = theConfiguration.SerialPort;
    if (CallViewServices::Instance().recordAtLaunch && CallViewServices::Instance().launchPort > 0)
        port = CallViewServices::Instance().launchPort;
    // Ports 1 to 19 are accepted; 0 or 25, for instance, becomes 1. A port given at launch goes
    // through the same check.
    if (port < 1 || port > 19) port = 1;
    UpdateTitles();
    PostRecordingJob(port, 0);
}

// Gathers the recording settings in one job record and gives up its ownership to Post. A normal
// start passes the configured port with searchPorts 0, the search passes 1 and 1. The interval
// count starts again at 0, and dataReady_ at 0 holds back gated steps of a held key.
void VRView::PostRecordingJob(int port, int searchPorts) {
    auto r = std::make_unique<PaintVRliveData>();
    FillJobRecord(*r);
    r->displayMode = PaintVR::kModeLive;
    r->divisionRatio = theConfiguration.RecordDivrat;
    r->scrolling = theConfiguration.RecordScroll;
    r->folder = theConfiguration.RecordPath;
    r->header = theConfiguration.RecordHeader;
    r->maxTimeBetweenCalls = theConfiguration.autoMaxTBC;
    r->slack = theConfiguration.autoSlack;
    r->lineLength = theConfiguration.autoLineLength;
    r->calibrationTone = theConfiguration.RecordUseCalTone;
    r->monitorOnly = theConfiguration.RecordMode;
    r->makeZcFiles = theConfiguration.MakeZCfiles;
    r->seventh = 1;
    r->port = port;
    r->searchPorts = searchPorts;
    lastJobTick_ = TickCount();
    receivedCount_ = 0;
    dataReady_ = 0;
    Post(PaintVR::kJobLive, std::move(r));
}

void VRView::AskToSearchForModule() {
    // Unattended, nobody answers the question: the start failed, and the
    // supervisor tries again.
    if (supervisor_) {
        OnRecordingProgress(ProgressCode::kCancelled);
        return;
    }
    const int answer =
        platform::ShowMessageBox(this, "KORVO not found !\nPress OK to try to find it,\n or press CANCEL.",
                                 platform::BoxIcon::Warning, platform::BoxButtons::OkCancel);
    if (answer == platform::IDOK) {
        // Set before the job is posted: during a search recordingActive_ is still 0, and
        // StopRecording needs this flag to abort.
        searchingPorts_ = 1;
        PostRecordingJob(1, 1);
    } else
        OnRecordingProgress(ProgressCode::kCancelled);
}

void VRView::RecordingNotStarted() {
    // The Record command marked the application as recording when it told
    // this view to start; without a module Record must be offered again.
    if (auto& ended = CallViewServices::Instance().recordingNotStarted) ended();
    PostToSupervisor(SupervisorCode::kStopped);
}

void VRView::StopRecording() {
    // Asks for the end but leaves recordingActive_ set; it falls when kStopped reaches
    // OnRecordingProgress. With neither a recording nor a search, the painter's other work is left
    // alone.
    if (recordingActive_ || searchingPorts_) painter_.Abort();
}

void VRView::BecomeRecorder() {
    state_.IsRecorder = 1;
    if (selector_) {
        selector_->OpenLocation(theConfiguration.RecordPath, 1);
        sourceKind_ = selector_->GetSourceKind();
    }
    UpdateStatusText(std::string());
    AnnounceRole();
    PostRedraw(0, 0, 1, 1);
}

void VRView::BecomeRecordBuddy() {
    // Set before the folder is looked at, so that even with an empty folder OnNewRecordingFile
    // treats the first saved file as one for the buddy.
    state_.IsRecordBuddy = 1;
    if (selector_) {
        selector_->OpenLocation(theConfiguration.RecordPath, 1);
        selector_->SelectLast();
        // A new, empty recording folder (a new night) has nothing to show
        // yet: the buddy waits for the first file instead of naming a
        // missing one in a message box.
        if (selector_->GetEntryCount() == 0) {
            UpdateStatusText(std::string());
            UpdateTitles();
            return;
        }
    }
    OpenFile(selector_ ? selector_->GetCurrentPath() : std::string(), 0, 0);
}

void VRView::ShowLastRecording() { BecomeRecordBuddy(); }

void VRView::OnNewRecordingFile(const std::string& path) {
    if (state_.IsRecordBuddy) {
        if (!selector_) return;
        // Read before LocateFile or GoToFile can move the current entry, since the job carries
        // both the old and the new path.
        const std::string previous = selector_->GetCurrentPath();
        // A file new in the folder listed joins the list; else its folder is
        // listed with it current.
        if (selector_->LocateFile(path, 1) < 0) selector_->GoToFile(path);
        dataReady_ = 0;
        sourceKind_ = selector_->GetSourceKind();
        entryMarked_ = selector_->IsCurrentMarked() ? 1 : 0;
        lastJobTick_ = TickCount();
        fullSpectrum_ &= ~kFsShown;
        shownPath_ = selector_->GetCurrentPath();

        auto r = std::make_unique<PaintVRbuddyData>();
        FillJobRecord(*r);
        r->oldPath = previous;
        r->newPath = shownPath_;
        r->recordBuddy = 1;
        r->updateMode = theConfiguration.RecordBuddyMode;
        r->supervised = supervisor_ ? 1 : 0;
        Post(PaintVR::kJobBuddyLoad, std::move(r));
        UpdateStatusText(std::string());
        UpdateTitles();
    } else if (recordingActive_ && state_.IsRecorder) {
        // The recorder's title names the file saved last.
        const std::string name = PathString::NamePart(path);
        UpdateStatusText(name);
        UpdateTitles();
        ReportToSupervisor(SupervisorCode::kSavedFile, name.c_str());
    } else if (ListsRecordFolder()) {
        if (selector_ && selector_->LocateFile(path, 1) >= 0) {
            UpdateStatusText(std::string());
            UpdateTitles();
        }
    }
}

// Hands the label to the painter, which refuses a second one while the first is still waiting; the
// refusal is logged and shown. An empty label is a valid request too, used to save what is
// recorded so far. Outside a recording the result is false without a message.
bool VRView::SetRecordingLabel(const std::string& label) {
    if (!recordingActive_) return false;
    if (painter_.SetLiveLabel(label)) return true;
    LogEvent("Recording label dropped: one was still waiting for the file being recorded");
    platform::ShowMessageBox(this, "The label was not taken: the one given before is still being written.",
                             platform::BoxIcon::Warning);
    return false;
}

void VRView::PostModuleSettings(int port, int divisionRatio, int sensitivity) {
    // The running job is told to end before the settings are queued. Their outcome comes back as a
    // kModuleSettings report in TakeLiveReport, which passes it to the supervisor.
    painter_.Abort();
    auto r = std::make_unique<PaintVRmoduleData>();
    r->port = port;
    r->divisionRatio = divisionRatio;
    r->sensitivity = sensitivity;
    r->subCode = ModuleCode::kSetAndQuery;
    Post(PaintVR::kJobModuleSettings, std::move(r));
}

std::intptr_t VRView::OnRecordingCode(platform::MessageEvent& m) {
    using namespace ViretaCode;
    switch (static_cast<int>(m.Word())) {
    case kRecorderChanged:
        // Another view has taken the role, so this one gives it up; during its own AnnounceRole
        // the message is ignored.
        if (!announcing_) state_.IsRecorder = 0;
        return 0;
    case kRecordingFilePath:
        if (const char* path = platform::ArgumentOf(m, kRecordingFilePath)) OnNewRecordingFile(path);
        return 0;
    case kIsRecordBuddy: return state_.IsRecordBuddy ? 1 : 0;
    case kIsRecorder: return state_.IsRecorder ? 1 : 0;
    case kBecomeRecordBuddy: BecomeRecordBuddy(); return 1;
    case kBecomeRecorder: BecomeRecorder(); return 1;
    case kSaveRecordedSoFar: SetRecordingLabel(std::string()); return 1;
    case kStartRecording: StartRecording(); return 1;
    case kStopRecording: StopRecording(); return 1;
    default: return 0;
    }
}

void VRView::StopLive() { StopRecording(); }

void VRView::OnRecordKey() { StartRecording(); }

void VRView::OnSaveKey() { SetRecordingLabel(std::string()); }

void VRView::OnEscapeKey() {
    if (recordingActive_)
        ChooseQuickLabel(-1, -1);
    else
        QuenfelView::OnEscapeKey();
}

// The row is the distance from the id of F1: F1 itself gives row 0 and an id two higher gives row
// 2. Outside a recording the key goes to the base class.
void VRView::OnFunctionKey(int id) {
    // F1 to F10 open the list at that row of its first column.
    if (recordingActive_ && id >= cmd::kFunctionKeyF1 && id <= cmd::kFunctionKeyF10)
        ChooseQuickLabel(0, id - cmd::kFunctionKeyF1);
    else
        QuenfelView::OnFunctionKey(id);
}

void VRView::SpeciesListCommand() {
    if (recordingActive_) ChooseQuickLabel(-1, -1);
}

void VRView::ChooseQuickLabel(int column, int row) {
    std::string label;
    const auto& choose = CallViewServices::Instance().chooseQuickLabel;
    // A dialog that was cancelled may already have written into label, so it is emptied; a missing
    // dialog is treated the same way.
    if (!choose || !choose(this, column, row, label)) label.clear();
    update();
    // Cancel still ends the file being recorded, without a label.
    SetRecordingLabel(label);
}

void VRView::OnDestroy() {
    LogEvent("VRView OnDestroy begin");
    // Sent while supervisor_ is still set. Clearing the pointer next means that stopping the
    // recording below no longer reaches a supervisor that has been told the view is going.
    ReportToSupervisor(SupervisorCode::kViewGoing);
    supervisor_ = nullptr;
    if (recordingActive_) StopRecording();
    QuenfelView::OnDestroy();
    // One state is stored per role, and the recorder's wins when both flags are set; a view with
    // neither role stores nothing here.
    if (state_.IsRecorder)
        theConfiguration.StateRecorder = state_.Write();
    else if (state_.IsRecordBuddy)
        theConfiguration.StateBuddy = state_.Write();
    LogEvent("VRView OnDestroy end");
}

void VRView::ShowRecordingClock(std::int64_t timeUs) {
    if (!recordingActive_) return;
    VRT64 t;
    t.SetValue(timeUs);
    char text[96];
    // At 21:07:45 with a ratio of 8 the text starts with "2107:45" and ends with "Div 8"; between
    // them stands whether the intervals are recorded or only monitored.
    std::snprintf(text, sizeof text, "%02d%02d:%02d%s Div %d", t.GetHour(), t.GetMinute(), t.GetSecond(),
                  theConfiguration.RecordMode ? " Monitoring " : " Recording ", theConfiguration.RecordDivrat);
    SendToMainWindow(ViretaCode::kStatusText, text);
}

void VRView::TakeLiveReport(const PaintVRliveReport& r) {
    char text[64];
    switch (r.code) {
    case Block32Code::kTryingPort:
        std::snprintf(text, sizeof text, "Trying port %d", r.port);
        UpdateStatusText(text);
        UpdateTitles();
        break;
    case Block32Code::kConnected:
        // The port that answered is stored, so a module found by a search on port 7 is looked for
        // there at the next start, unless a launch port overrides it.
        theConfiguration.SerialPort = r.port;
        std::snprintf(text, sizeof text, "Port %d", r.port);
        UpdateStatusText(text);
        UpdateTitles();
        break;
    case Block32Code::kNotFoundOnPort: AskToSearchForModule(); break;
    case Block32Code::kClock:
        ShowRecordingClock(r.timeUs);
        // Summed until the supervisor asks with kIntervalCount, which returns the total and sets
        // it back to 0.
        receivedCount_ += r.count;
        break;
    case Block32Code::kModuleSettings: {
        if (r.status != 0) LogEvent("Module settings not applied: " + r.text);
        SupervisorReport report;
        report.divisionRatio = r.divisionRatio;
        report.sensitivity = r.sensitivity;
        report.status = r.status;
        if (r.status != 0) report.errorText = r.text;
        // report is a local passed by address, so the pointer is good only until this case ends
        // and must not be kept. Its errorText is filled only when status is not 0.
        ReportToSupervisor(SupervisorCode::kModuleReport, &report);
        break;
    }
    default: break;
    }
}

// Moves the view between searching, recording and idle. kNotFound and kCancelled end a start that
// failed, and RecordingNotStarted then makes Record available again and posts kStopped to the
// supervisor; kStarted and kStopped bracket the time in which recordingActive_ is 1.
void VRView::OnRecordingProgress(ProgressCode code) {
    switch (code) {
    case ProgressCode::kNotFound:
        searchingPorts_ = 0;
        platform::ShowMessageBox(this,
                                 "Couldn't find KORVO\n\nMake sure:\n1) KORVO is connected to computer\n2) KORVO has "
                                 "no CF card installed\n3) KORVO is turned ON\n4) KORVO shows:\n     Record, Standby "
                                 "LEDs OFF\n     Status, Error LEDs ON",
                                 platform::BoxIcon::Warning);
        RecordingNotStarted();
        break;
    case ProgressCode::kCancelled:
        searchingPorts_ = 0;
        UpdateStatusText("Recording cancelled");
        UpdateTitles();
        RecordingNotStarted();
        break;
    case ProgressCode::kStarted:
        searchingPorts_ = 0;
        recordingActive_ = 1;
        UpdateStatusText(std::string());
        UpdateTitles();
        NoteStateChange();
        PostToSupervisor(SupervisorCode::kStarted);
        break;
    case ProgressCode::kStopped:
        // Cleared before the status line is emptied: a clock report arriving later is dropped by
        // ShowRecordingClock and cannot fill the line again.
        recordingActive_ = 0;
        UpdateStatusText("Recording Stopped");
        UpdateTitles();
        SendToMainWindow(ViretaCode::kStatusText, "");
        NoteStateChange();
        PostToSupervisor(SupervisorCode::kStopped);
        break;
    case ProgressCode::kRestarted:
        // The link restarted the module after an overflow.
        ReportToSupervisor(SupervisorCode::kOverflow);
        break;
    default: break;
    }
}

// ---- the unattended supervisor ------------------------------------------------

void VRView::PostToSupervisor(platform::MessageCode<void> c) {
    // Posted, so the supervisor reacts after the current handler is done. The parameter type
    // admits only codes without an argument, so no pointer has to stay valid until then.
    if (supervisor_) platform::Post(supervisor_.data(), msgUnattendedSupervisor, c);
}

void VRView::TakeBuddyResult(const PaintVRbuddyResult& result) {
    if (!supervisor_ || !state_.IsRecordBuddy) return;
    // Pass and Fail copies are made only when the supervisor keeps those
    // folders.
    // A file that could not be loaded is neither a pass nor a fail.
    if (result.error.empty()) {
        const std::string path = selector_ ? selector_->GetCurrentPath() : std::string();
        // The summary alone decides: empty is a fail, anything else a pass, and a pass sends the
        // summary text as well.
        ReportToSupervisor(result.summary.empty() ? SupervisorCode::kFailFile : SupervisorCode::kPassFile,
                           path.c_str());
        if (!result.summary.empty()) ReportToSupervisor(SupervisorCode::kSummary, result.summary.c_str());
        // The buddy shows the new recording (always, or when it passed):
        // the status says which.
        const int mode = theConfiguration.RecordBuddyMode;
        // Mode 0 names each loaded file and mode 1 only one with a summary; in other modes the
        // status stays as it is.
        if (mode == 0 || (mode == 1 && !result.summary.empty())) {
            UpdateStatusText("RecordBuddy: ");
            UpdateTitles();
        }
    }
    ReportToSupervisor(SupervisorCode::kBuddyError, result.error.c_str());
}

std::intptr_t VRView::OnSupervisorMessage(platform::MessageEvent& m) {
    using namespace SupervisorCode;
    switch (static_cast<int>(m.Word())) {
    case kSupervisedBy: supervisor_ = platform::ArgumentOf(m, kSupervisedBy); return 0;
    case kStart: StartRecording(); return 0;
    case kStop: StopRecording(); return 0;
    case kIntervalCount: {
        // Reading takes the count away: with 40 intervals since the last question the answer is
        // 40, and the next one covers only what comes after.
        const std::uint32_t n = receivedCount_;
        receivedCount_ = 0;
        return static_cast<std::intptr_t>(n);
    }
    case kIsRecording: return recordingActive_ ? 1 : 0;
    case kRecorderFolder: BecomeRecorder(); return 0;
    case kBuddyFolder: BecomeRecordBuddy(); return 0;
    case kBuddyFilter: {
        const char* path = platform::ArgumentOf(m, kBuddyFilter);
        // A missing or empty path leaves the configured filter unchanged.
        if (!path || !*path) return 0;
        theConfiguration.FilterPath = path;
        PathString folder(path);
        folder.RemoveFileName();
        theConfiguration.FilterFolder = folder;
        PostSetFilter(nullptr, theConfiguration.FilterPath, 0, FilterCode::kSpec);
        return 0;
    }
    case kNoIntervals:
        // A minute without intervals: the link is restarted. Only a running
        // recording is: outside the recording window the supervisor sends
        // this every minute too, and it must not start one there.
        if (recordingActive_) {
            painter_.Abort();
            StartRecording();
        }
        return 0;
    case kModuleSettings:
        if (const SupervisorCommand* c = platform::ArgumentOf(m, kModuleSettings))
            PostModuleSettings(c->port, c->divisionRatio, c->sensitivity);
        return 0;
    default: return 0;
    }
}
