/*
 * Connects a call view's window to the painter that runs on its worker thread. User actions and
 * document changes become typed job records that Post queues; DoWorkerJob hands them to the
 * painter on the worker, and the painter's answers come back through customEvent. TakeDisplayData
 * copies an answer into display_, from which the panes and the cursor readout take their values.
 * dataReady_ guards that copy: posting a load, redraw or buffer reset clears it, and the next
 * display data sets it again. state_ travels out with the jobs and is replaced by the state in the
 * answers, apart from the few fields KeepViewOwned puts back. Where buffers must be renewed, that
 * job is posted ahead of the load or redraw that draws into them.
 */
#include "display/ui/VRView.h"

#include "display/MeasuredCallReport.h"
#include "core/TextRules.h"
#include "display/PaintVRresults.h"
#include "display/ui/CallFileCheck.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/MeasureWindow.h"
#include "display/ui/QuenfelFrame.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRDoc.h"

#include "core/ProgramLog.h"
#include "core/VRconfiguration.h"
#include "core/VyrThread.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"
#include "platform/ui/WindowMessage.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// "%6.3f %03d" of a time in seconds: milliseconds with three decimals, then
// the microseconds beyond the millisecond. Both come from the time rounded
// to whole microseconds, so a difference such as 0.01 s that floating point
// holds as 0.0099999... reads "0.010 000", never "0.009 1000".
void SplitSeconds(double t, double& shown, int& micro) {
    // For t = 1.234567 total is 1234567, micro 567 and shown 1.234. A negative t gives a negative
    // micro, since % takes the sign of its left operand; the drag readout therefore passes the
    // absolute difference.
    const long long total = std::llround(t * 1e6);
    micro = static_cast<int>(total % 1000);
    shown = static_cast<double>(total - micro) / 1e6;
}

// An index outside the vector gives T(), which is 0 for the double arrays. That also covers the
// time before the first display data, when the vectors are still empty.
template <class T>
T ValueAt(const std::vector<T>& v, int index) {
    return index >= 0 && index < static_cast<int>(v.size()) ? v[static_cast<size_t>(index)] : T();
}

// Right and bottom are exclusive: a rectangle from 10 to 20 holds 10 through 19. An empty
// rectangle holds no point, so nothing counts as inside a plot that was not laid out.
bool Inside(const VRRect& r, QPoint p) {
    return !r.IsEmpty() && p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

}  // namespace

// ---------------------------------------------------------------------------
// construction and destruction

VRView::VRView(QWidget* parent) : QuenfelView(parent) {
    // Bit 0x80 of the stored type is dropped, so a stored 0x81 starts the view as 0x01.
    displayMode_ = theConfiguration.ViewType & ~0x80;
    placementFlag_ = 0;
    initialised_ = 0;
    // Without tracking, Qt sends move events only while a button is down, and the readout has to
    // follow the bare pointer too.
    setMouseTracking(true);
    painter_.AttachWorker(&worker_);  // before any job: aborts reach the queued jobs
}

VRView::~VRView() {
    // The abort comes before the stop, so that a drawing in progress is told to end before the
    // worker is waited for.
    painter_.Abort();
    StopWorker();
    LogEvent("VRView DTOR filename: " + (selector_ ? selector_->GetCurrentPath() : std::string()));
    // The worker runs DoWorkerJob on this object and works through painter_, so it has to be gone
    // before the members are torn down.
    StopThread(5000);
    LogEvent("VRView DTOR Worker stopped");
    // Copied out first, because the assignment below empties the record that holds it.
    const std::string label = display_.filterLabel;
    display_ = DisplayData();
    LogEvent("VRView DTOR major structures deleted");
    // Only a label that came with current display data is stored. While a load or redraw is still
    // unanswered, the configured filter stays as it was.
    if (dataReady_ == 1) {
        theConfiguration.FilterString = label;
        LogEvent("VRView DTOR Filter string stored");
    }
}

void VRView::OnInitialUpdate() {
    QuenfelView::OnInitialUpdate();
    // Without a worker the view stays uninitialised, and Redraw and the resize handlers then post
    // no jobs.
    if (!WorkerReady() && !GetRunningWorker()) return;
    const std::string location = !state_.Path.empty() ? state_.Path : DocumentPath();
    if (selector_) selector_->OpenLocation(location, 1);
    // Qt stacks override cursors, so each one set needs its own restore. A return added between
    // here and the end of the method would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Caps the time scale from above only: 30000 becomes 25000, while 500 stays 500.
    state_.MicrosecondsPerPixel = std::min(state_.MicrosecondsPerPixel, 25000);
    UpdateMeasureBar();
    // Tested ahead of the recording roles, so a launch that records at once starts with an empty
    // filter, whatever role the state holds. The empty string is what PostSetFilter sends below.
    if (CallViewServices::Instance().recordAtLaunch) {
        state_.FilterString.clear();
    } else if (state_.IsRecordBuddy) {
        if (selector_) {
            selector_->OpenLocation(theConfiguration.RecordPath, 1);
            selector_->SelectLast();
            sourceKind_ = selector_->GetSourceKind();
            SetDocumentPath(selector_->GetCurrentPath());
        }
    } else if (state_.IsRecorder) {
        if (selector_) {
            selector_->OpenLocation(theConfiguration.RecordPath, 1);
            sourceKind_ = selector_->GetSourceKind();
        }
        UpdateStatusText(std::string());
        headerHolder_.SetHeaderText(theConfiguration.RecordHeader);
    } else if (!selector_ || selector_->GetCurrentPath().empty()) {
        NewEmptyFile();
    }
    // Set only now, so that size changes during the set-up above, such as the measure bar
    // appearing, post no jobs for a view that has no file yet.
    initialised_ = 1;
    // The order matters: buffers first, then the file that is drawn into them, then the filter
    // kept in the state.
    PostResetBuffers();
    OpenFile(selector_ ? selector_->GetCurrentPath() : std::string(), selector_ ? selector_->GetSubIndex() : 0, 0);
    PostSetFilter(nullptr, state_.FilterString, 0, FilterCode::kSpec);
    QApplication::restoreOverrideCursor();
}

void VRView::SetDocumentPath(const std::string& path) {
    // The cast gives null for a missing document or one of another class, and then only the base
    // class is told the path.
    if (auto* doc = qobject_cast<VRDoc*>(Document())) doc->SetPathName(path);
    SetDocument(Document(), path);
}

// Asks for a name and writes a starter file of five equal intervals there. A cancelled dialog or a
// failed step returns early and leaves the document and the selector as they were.
void VRView::NewEmptyFile() {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = QStringLiteral("zc");
    request.initialPath = QFile::decodeName(QByteArray::fromStdString(theConfiguration.PathNewVireta));
    request.filter = QString::fromLatin1(kNewFileFilter);
    request.parent = this;
    const QString chosen = CallViewServices::RunFileDialog(request);
    if (chosen.isEmpty()) return;
    const std::string path = QFile::encodeName(chosen).toStdString();
    // Remembered before anything is written, so the next dialog starts from this choice even when
    // the file could not be made.
    theConfiguration.PathNewVireta = path;
    ViretaFile file;
    if (file.BeginIntervals(true, 8) != 1) return;
    for (int k = 0; k < 5; ++k) file.AppendInterval(10, 2);
    if (file.WriteRing(path) != 1) return;  // the document stays without a file
    SetDocumentPath(path);
    if (selector_) selector_->GoToFile(path);
}

// ---------------------------------------------------------------------------
// job posting

void VRView::FillJobRecord(PaintVRdata& r) {
    // Copies the view's settings into the record at the time of posting. Changes made on the
    // window's side afterwards do not reach a job already queued; they need a new one.
    r.clientRect = VRRect{0, 0, width(), height()};
    r.displayMode = displayMode_;
    r.plotDirection = 0;
    r.refilter = refilter_;
    r.state = state_;
    r.secondState = secondState_;
    r.fileMarked = entryMarked_;
    r.sourceKind = sourceKind_;
}

// The record must derive from PaintVRjob, and its ownership passes to the queue, so a caller
// cannot use it after posting.
template <class T>
void VRView::Post(int job, std::unique_ptr<T> record) {
    // Held as the base type, so that the worker takes every kind alike.
    PostJob(job, platform::MessagePayload::Make<PaintVRjob>(std::move(record)));
}

void VRView::OpenFile(const std::string& path, int startPosition, int delayMs) {
    // From here until the new display data arrives, the panes and the readout stop using display_,
    // whose arrays belong to the drawing being replaced.
    dataReady_ = 0;
    std::string p = path;
    if (selector_) {
        // An empty path stands for the selector's current entry. The source kind and the mark are
        // taken from the selector in either case, so it should already stand on the file being
        // opened.
        if (p.empty()) p = selector_->GetCurrentPath();
        sourceKind_ = selector_->GetSourceKind();
        entryMarked_ = selector_->IsCurrentMarked() ? 1 : 0;
    }
    // A path that ends in '/' names a folder and does not replace the file shown: "/calls/a.zc" is
    // taken over, "/calls/" leaves the earlier value.
    if (!p.empty() && p.back() != '/') shownPath_ = p;
    lastJobTick_ = TickCount();
    NoteRedrawTime(0);
    fullSpectrum_ &= ~kFsShown;
    auto r = std::make_unique<PaintVRreallocData>();
    FillJobRecord(*r);
    r->startIndex = startPosition;
    r->delayMs = delayMs;
    r->dataTick = dataTick_;
    r->path = p;
    Post(PaintVR::kJobReallocate, std::move(r));
}

void VRView::OpenFileByName(const std::string& path) {
    // An empty path posts the job without a record, which is the form SendHeader uses. The
    // painter's side of this job thus has to cope with a missing record.
    if (path.empty()) {
        PostJob(PaintVR::kJobOpenFile);
        return;
    }
    auto r = std::make_unique<PaintVRpathData>();
    r->path = path;
    Post(PaintVR::kJobOpenFile, std::move(r));
}

void VRView::PostRedraw(int step, int startIndex, int reset, int fileInfo) {
    // Clears the flag before the snapshot is posted, so cursor values are not read from arrays
    // that the coming drawing will replace.
    dataReady_ = 0;
    auto r = std::make_unique<PaintVRscrollData>();
    FillJobRecord(*r);
    r->step = step;
    r->startIndex = startIndex;
    r->reset = reset;
    r->fileInfo = fileInfo;
    // The qualification is needed: a plain Redraw() would call the override in this class, which
    // calls PostRedraw again without end.
    QuenfelView::Redraw();
    Post(PaintVR::kJobScroll, std::move(r));
}

void VRView::PostResetBuffers() {
    dataReady_ = 0;
    // The plain base record is enough here, as DoWorkerJob casts to exactly that type for this
    // job. It asks for no drawing itself, so callers follow it with PostRedraw or OpenFile;
    // dataReady_ stays 0 until one of those is answered.
    auto r = std::make_unique<PaintVRdata>();
    FillJobRecord(*r);
    Post(PaintVR::kJobCreateDC, std::move(r));
}

void VRView::PostSetFilter(const VRfilter* filter, const std::string& spec, int value, FilterCode code) {
    auto r = std::make_unique<PaintVRfilterData>();
    // With no filter given, the record keeps its default one and the spec or value carries the
    // request, as in OnInitialUpdate with kSpec. dataReady_ is left alone, because the painter may
    // decline the filter and then no new data would come to set it again.
    if (filter) r->filter = *filter;
    r->spec = spec;
    r->value = value;
    r->subCode = code;
    // The drawing is timed from the painter's answer that it took the filter
    // (Block32Code::kFilterLabel): a filter it leaves (an edited filter of another file, or
    // one that is no change) draws nothing, and the draw time shown stays.
    Post(PaintVR::kJobSetFilter, std::move(r));
}

void VRView::PostLabel(const std::string& text, HeaderEditCode code) {
    auto r = std::make_unique<PaintVRlabelData>();
    r->text = text;
    // The setting is read here and travels with the record, so a later change to it does not
    // affect a label already queued.
    r->allowDuplicates = theConfiguration.AllowDuplicateSpeciesLabels;
    r->subCode = code;
    Post(PaintVR::kJobHeaderEdit, std::move(r));
}

void VRView::PostKeyStep(int value, NavigateCode code) {
    auto r = std::make_unique<PaintVRnavigateData>();
    r->flag = value;
    r->subCode = code;
    NoteRedrawTime(0);  // a step draws the screen it lands on
    Post(PaintVR::kJobNavigate, std::move(r));
}

void VRView::PostSelectionEdit(const std::string& text, const VRRect& rect, int column, EditRangeCode code) {
    auto r = std::make_unique<PaintVReditData>();
    r->text = text;
    r->rect = rect;
    r->column = column;
    r->subCode = code;
    Post(PaintVR::kJobEditRange, std::move(r));
}

void VRView::PostMouseAction(int x, int y, const VRRect& rect, const VRRect& previous, MouseTool tool, int options,
                             MouseCode code) {
    // Carries its own fields only, without the snapshot from FillJobRecord. A change to state_
    // since the last job that took one is therefore not part of this job.
    auto r = std::make_unique<PaintVRmouseData>();
    r->x = x;
    r->y = y;
    r->rect = rect;
    r->previousRect = previous;
    r->tool = tool;
    r->options = options;
    r->subCode = code;
    Post(PaintVR::kJobDragRect, std::move(r));
}

void VRView::PostMeasures(MeasuresCode code) {
    auto r = std::make_unique<PaintVRmeasuresData>();
    r->subCode = code;
    Post(PaintVR::kJobMeasuresSwitch, std::move(r));
}

// What the two strings mean depends on the code. For kWriteMeasures they are the call file name
// and then the path for the measures, in the order SaveMeasures passes them.
void VRView::PostSave(const std::string& first, const std::string& second, SaveCode code) {
    auto r = std::make_unique<PaintVRsaveData>();
    r->first = first;
    r->second = second;
    r->subCode = code;
    Post(PaintVR::kJobSave, std::move(r));
}

void VRView::PostFullSpectrumOption(FullSpectrumCode code) { PostFullSpectrumOptionAt(code, clickPoint_); }

void VRView::PostFullSpectrumOptionAt(FullSpectrumCode code, QPoint at) {
    // Takes the full snapshot like a redraw but leaves dataReady_ as it is, so the readout goes on
    // working from the present arrays.
    auto r = std::make_unique<PaintVRfullSpectrumData>();
    FillJobRecord(*r);
    r->x = at.x();
    r->y = at.y();
    r->command = code;
    Post(PaintVR::kJobFullSpectrum, std::move(r));
}

// ---------------------------------------------------------------------------
// worker side

void VRView::DoWorkerJob(int job, platform::MessagePayload& record) {
    // Cleared at the start of each job, so a value left from the previous one does not carry over.
    jobCancel_ = 0;
    // The start job brings the target for the answers. It is stored here and in the painter before
    // kReady is posted, since that message already goes to it.
    if (job == VyrThread::kStartJob) {
        if (auto item = record.Take<VyrThreadItem>()) {
            notifyTarget_ = *item;
            painter_.SetNotifyTarget(*item);
        }
        PostToNotifyTarget(VyrThread::kReady);
        return;
    }
    std::unique_ptr<PaintVRjob> r = record.Take<PaintVRjob>();
    switch (job) {
    case PaintVR::kJobCreateDC: {
        // For a moment both pointers hold the same object. r gives it up only when the cast
        // succeeded; otherwise d is null and r still frees the record. Nothing that returns or
        // throws may come between the cast and the release.
        std::unique_ptr<PaintVRdata> d(dynamic_cast<PaintVRdata*>(r.get()));
        if (d) {
            r.release();
            painter_.CreateDCJob(this, std::move(d));
        }
        return;
    }
    // These jobs go to the painter with their record, which may be null. A job code missing from
    // this list is dropped by the default branch, so a new one has to be added here as well.
    case PaintVR::kJobRepaint:
    case PaintVR::kJobScroll:
    case PaintVR::kJobFullSpectrum:
    case PaintVR::kJobReallocate:
    case PaintVR::kJobBuddyLoad:
    case PaintVR::kJobLoadWithKind:
    case PaintVR::kJobOpenFile:
    case PaintVR::kJobHeaderEdit:
    case PaintVR::kJobSetFilter:
    case PaintVR::kJobNavigate:
    case PaintVR::kJobEditRange:
    case PaintVR::kJobDragRect:
    case PaintVR::kJobMeasuresSwitch:
    case PaintVR::kJobSave:
    case PaintVR::kJobMakeWave:
    case PaintVR::kJobModuleSettings:
    case PaintVR::kJobLive: painter_.DoJob(job, std::move(r)); return;
    default: return;  // unknown codes: nothing here
    }
}

// ---------------------------------------------------------------------------
// results

void VRView::customEvent(QEvent* e) {
    // Matched first and answered through the event itself, so that the sender gets the handler's
    // result.
    if (auto* m = platform::MessageEvent::Match(e, msgUnattendedSupervisor)) {
        m->SetResult(OnSupervisorMessage(*m));
        return;
    }
    // The painter's results travel as typed records in the block messages;
    // the base handles the other worker messages.
    if (auto* m = platform::MessageEvent::Match(e, msgVyrThread)) {
        const int word = static_cast<int>(m->Word());
        const std::intptr_t code = m->Param();
        platform::MessagePayload& payload = m->Payload();
        // Two kinds of record share this message word. A payload holding VyrThread::Block32
        // belongs to the base class and falls through to it at the end; anything else is one of
        // the painter's typed records.
        if (word == VyrThread::kBlock32 && !payload.Holds<VyrThread::Block32>()) {
            m->SetResult(0);
            // A long beyond int is none of the codes.
            switch (std::in_range<int>(code) ? static_cast<Block32Code>(code) : Block32Code{}) {
            case Block32Code::kDisplayData:
                // The arrays are taken over before the paint is prompted, so that the readout
                // matches the picture by the time it is on the screen.
                if (auto data = payload.Take<DisplayData>()) {
                    TakeDisplayData(std::move(data));
                    PromptPaint();
                }
                return;
            case Block32Code::kFileInfo:
                if (auto info = payload.Take<PaintVRfileInfo>())
                    if (auto& show = CallViewServices::Instance().showFileInfo) show(this, *info);
                return;
            case Block32Code::kFilterLabel:
                // The painter took a filter and draws with it now.
                NoteRedrawTime(0);
                if (auto label = payload.Take<std::string>()) {
                    // Written to both places: the configuration keeps it as the last filter, and
                    // state_ sends it along with the next snapshot.
                    theConfiguration.FilterString = *label;
                    state_.FilterString = *label;
                }
                return;
            case Block32Code::kTryingPort:
            case Block32Code::kConnected:
            case Block32Code::kNotFoundOnPort:
            case Block32Code::kClock:
            case Block32Code::kModuleSettings:
                if (auto report = payload.Take<PaintVRliveReport>()) TakeLiveReport(*report);
                return;
            case Block32Code::kBuddyResult:
                if (auto result = payload.Take<PaintVRbuddyResult>()) TakeBuddyResult(*result);
                return;
            case Block32Code::kClipboardText:
                if (auto text = payload.Take<std::string>()) CopyTextToClipboard(*text);
                return;
            default: payload.Reset(); return;
            }
        }
        // The same split as for kBlock32: a VyrThread::Block256 payload is left to the base class.
        if (word == VyrThread::kBlock256 && !payload.Holds<VyrThread::Block256>()) {
            m->SetResult(0);
            if (code == MeasuredCallReport::kCode) {
                if (auto report = payload.Take<MeasuredCallReport>()) TakeMeasuredCall(std::move(report));
            }
            // Frees a record whose code is not known here. After a successful Take there is
            // nothing left to free.
            payload.Reset();
            return;
        }
    }
    QuenfelView::customEvent(e);
}

void VRView::TakeDisplayData(std::unique_ptr<DisplayData> data) {
    if (!data) return;
    // Vectors keep their capacity: a smaller record keeps the larger buffers.
    display_.columnTimes.assign(data->columnTimes.begin(), data->columnTimes.end());
    display_.panel2ColumnValues.assign(data->panel2ColumnValues.begin(), data->panel2ColumnValues.end());
    display_.rowFrequencies.assign(data->rowFrequencies.begin(), data->rowFrequencies.end());
    display_.panel2RowValues.assign(data->panel2RowValues.begin(), data->panel2RowValues.end());
    display_.freqScale = data->freqScale;
    display_.freqOffset = data->freqOffset;
    display_.panel1Rect = data->panel1Rect;
    display_.plot1Rect = data->plot1Rect;
    display_.timeLabels1Rect = data->timeLabels1Rect;
    display_.freqLabels1Rect = data->freqLabels1Rect;
    display_.panel2Rect = data->panel2Rect;
    display_.plot2Rect = data->plot2Rect;
    display_.timeLabels2Rect = data->timeLabels2Rect;
    display_.freqLabels2Rect = data->freqLabels2Rect;
    // Keeps the state this drawing was made with, while state_ may be edited afterwards. Redraw
    // compares the two to find out whether the frequency axis has changed.
    display_.state = data->state;
    display_.secondState = data->secondState;
    // "Measures" and the recording roles are the view's: a result the
    // painter made before they changed must not turn them back.
    const VRviewstate own = state_;
    state_ = data->state;
    KeepViewOwned(own);
    secondState_ = data->secondState;
    display_.startTime = data->startTime;
    display_.filterText = data->filterText;
    display_.filterLabel = data->filterLabel;
    display_.filterMode = data->filterMode;
    // Notes when this answer arrived; OpenFile sends the value along with the next load.
    dataTick_ = TickCount();
    dataReady_ = 1;
}

void VRView::KeepViewOwned(const VRviewstate& own) {
    // These fields are set on the window's side and survive each answer. Any further field the
    // view alone decides must be added here, or the next result overwrites it with an older value.
    state_.Measures = own.Measures;
    state_.IsRecorder = own.IsRecorder;
    state_.IsRecordBuddy = own.IsRecordBuddy;
}

void VRView::TakeMeasuredCall(std::unique_ptr<MeasuredCallReport> report) {
    SendStatusText();
    pointsDisplayed_ = report->dotsShown;
    const VRviewstate own = state_;
    state_ = report->state;
    KeepViewOwned(own);
    measuredCall_.Assign(report->result);
    // The report is freed before the windows are updated, so anything needed from it has to be
    // copied out above.
    report.reset();
    // Tests the view's own flag, which KeepViewOwned has just put back, and not the value that
    // came with the report. A report that arrives after Measures was switched off does not open
    // the bar again.
    if (state_.Measures) UpdateMeasureBar();
    UpdateTitles();
    SendStatusText();
}

void VRView::UpdateMeasureBar() {
    auto* frame = qobject_cast<VRChildFrame*>(ParentFrame());
    // A view whose parent is not a VRChildFrame has no measure bar, and the call does nothing.
    if (!frame) return;
    if (state_.Measures)
        if (auto* bar = qobject_cast<MeasureWindow*>(frame->MeasureBar())) bar->ShowCall(state_, measuredCall_);
    // Called for both values: switching Measures off needs the 0 to hide the window, though no
    // call is filled in then.
    frame->ShowMeasureWindow(state_.Measures ? 1 : 0);
}

void VRView::SaveMeasures(const std::string& callFileName, const std::string& measurePath) {
    PostSave(callFileName, measurePath, SaveCode::kWriteMeasures);
}

void VRView::CopyTextToClipboard(const std::string& text) {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) return;
    // Latin-1 maps each byte to the character of the same number. Because the text passes through
    // c_str(), it ends at the first zero byte.
    clipboard->setText(QString::fromLatin1(text.c_str()));
}

void VRView::PromptPaint() {
    // repaint() paints before it returns, so the frame is on the screen when ViewDrewFrame reports
    // it; update() would only queue the painting. A hidden view paints nothing but still reports.
    if (painter_.newDrawing == 0) {
        if (isVisible()) repaint();
        painter_.ViewDrewFrame();
    }
}

void VRView::OnDraw(QPainter& p) {
    if (painter_.buffersReady) {
        painter_.DrawToDC(p);
        if (!dragRect_.IsEmpty()) {
            // The rubber band inverts what lies under its frame.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(QColor(Qt::white));
            p.setBrush(Qt::NoBrush);
            // QPainter's outline reaches one pixel beyond the size it is given. For left 10 and
            // right 20 a width of 9 covers pixels 10 to 19, which keeps the frame within the
            // exclusive right and bottom edges.
            p.drawRect(dragRect_.left, dragRect_.top, dragRect_.Width() - 1, dragRect_.Height() - 1);
            // The painter belongs to the caller, and later drawing with it must not invert the
            // picture.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        return;
    }
    // Nothing drawn yet: the background colour of the view state (0x00BBGGRR).
    const auto c = static_cast<std::uint32_t>(state_.ColourBack);
    // The lowest byte is red: 0x00FF8000 gives red 0, green 128 and blue 255.
    p.fillRect(rect(), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
}

void VRView::OnWorkerProgress(int value) {
    const auto code = static_cast<ProgressCode>(value);
    switch (code) {
    case ProgressCode::kNotFound:
    case ProgressCode::kCancelled:
    case ProgressCode::kStarted:
    case ProgressCode::kStopped:
    case ProgressCode::kRestarted: OnRecordingProgress(code); break;
    case ProgressCode::kTimedFlush:
    // A flush is painted at once and reported to the painter. The two codes below only queue an
    // update, which Qt merges with others waiting.
    case ProgressCode::kFinalFlush: PromptPaint(); break;
    case ProgressCode::kInvalidate:
    case ProgressCode::kDragFrame: update(); break;
    default: break;
    }
}

void VRView::OnWorkerNotify(int value) {
    const auto code = static_cast<NotifyCode>(value);
    if (code == NotifyCode::kMemoryError)
        platform::ShowMessageBox(this, "Memory error", platform::BoxIcon::Warning);
    else if (code == NotifyCode::kNotValid)
        platform::ShowMessageBox(this, "Not Valid error", platform::BoxIcon::Warning);
}

void VRView::OnWorkerMessage(int code, const std::string& text) {
    switch (static_cast<MessageBoxCode>(code)) {
    case MessageBoxCode::kError:
    case MessageBoxCode::kMemory:
    case MessageBoxCode::kLinkError: platform::ShowMessageBox(this, platform::FromMessageBytes(text)); break;
    case MessageBoxCode::kStatus: SendToMainWindow(ViretaCode::kStatusText, text.c_str()); break;
    case MessageBoxCode::kViewState: {
        // Only the active view's state becomes the stored default, so views in the background do
        // not overwrite each other's. Record windows and ordinary views keep separate defaults.
        if (IsActiveView()) {
            if (state_.IsRecorder)
                theConfiguration.ViretaRecordingState = text;
            else
                theConfiguration.ViretaViewState = text;
        }
        break;
    }
    case MessageBoxCode::kLoaded:
        // The load of a file: "" when it loaded, else the file engine's
        // reason, which the user gets in words of theirs, naming the file.
        if (!text.empty() && !closing_) {
            const QString path =
                QFile::decodeName(QByteArray::fromStdString(selector_ ? selector_->GetCurrentPath() : DocumentPath()));
            const QString message = CallFileCheck::FromLoadError(path, text);
            LogEvent("Not loaded: " + message.toStdString());
            // The trailing space matters: UpdateStatusText sees it and adds no further gap before
            // the path.
            UpdateStatusText("Not opened: ");
            UpdateTitles();
            // Unattended, nobody answers a box: the supervisor logs it.
            if (supervisor_) {
                const std::string text = message.toStdString();
                ReportToSupervisor(SupervisorCode::kBuddyError, text.c_str());
                break;
            }
            platform::ShowMessageBox(this, message, platform::BoxIcon::Warning);
            break;
        }
        // Reached with an empty text after a good load, or with the error text when the view is
        // closing, in which case no box is opened over it.
        UpdateStatusText(text);
        UpdateTitles();
        break;
    // Stored whether or not this view is active, unlike kViewState above.
    case MessageBoxCode::kRecorderState: theConfiguration.ViretaRecordingState = text; break;
    case MessageBoxCode::kFileSaved:
        // A file was saved: every call view hears of it through the main window.
        if (!text.empty()) SendToMainWindow(ViretaCode::kRecordingFilePath, text.c_str());
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// status text, titles, panes

void VRView::UpdateStatusText(const std::string& extra) {
    // Composes statusText_ only; the window shows it once UpdateTitles runs. The first matching
    // role gives the prefix, so a record buddy keeps its own even during a recording. A marked
    // file in an idle record window with the extra "Trying port 4" reads "Record Window:  Trying
    // port 4  /c/a.zc  [+]".
    std::string s;
    if (state_.IsRecordBuddy)
        s = "Last Recording:  ";
    else if (recordingActive_)
        s = theConfiguration.RecordMode ? "Monitoring Now. Last file:   " : "Recording Now. Last file:    ";
    else if (state_.IsRecorder)
        s = "Record Window:  ";
    s += extra;
    const std::string path = selector_ ? selector_->GetCurrentPath() : DocumentPath();
    // The location title is put before the path only in a view without focus whose source kind is
    // 2; in the other cases the path stands alone.
    const std::string shown =
        !viewActive_ && sourceKind_ == 2 && selector_ ? selector_->GetLocationTitle() + " - " + path : path;
    // A progress text ("Trying port 4") stands apart from the path.
    if (!extra.empty() && extra.back() != ' ' && !shown.empty()) s += "  ";
    s += shown;
    if (entryMarked_) s += "  [+]";
    statusText_ = s;
}

void VRView::UpdateTitles() {
    // Both titles are paths (the status text is a path after texts of
    // ours): file-system bytes, UTF-8 on Linux.
    const std::string title = selector_ ? selector_->GetLocationTitle() : std::string();
    SetTitles(QFile::decodeName(QByteArray::fromStdString(statusText_)),
              QFile::decodeName(QByteArray::fromStdString(title)));
}

void VRView::SetShowPath(int active) {
    viewActive_ = active;
    UpdateStatusText(std::string());
    UpdateTitles();
}

void VRView::OnViewFocused() {
    QuenfelView::OnViewFocused();
    SetShowPath(1);
    SendHeader();
}

void VRView::SendHeader() {
    // The empty name posts kJobOpenFile without a record. During a recording nothing is sent, so
    // giving the view focus does not put a file job in the recording's way.
    if (!recordingActive_) OpenFileByName(std::string());
}

void VRView::OnViewUnfocused() {
    QuenfelView::OnViewUnfocused();
    SetShowPath(0);
}

void VRView::SendStatusText() {
    QuenfelView::SendStatusText();
    // Mode 1024 lasts only until the status text is sent; then everything but bit 0x80 is cleared.
    // 1152 becomes 128, 1024 becomes 0, and other modes stay as they are.
    if ((displayMode_ & ~0x80) == 1024) displayMode_ &= 0x80;
}

void VRView::OnUpdateFilterPane(ViewCmdUI* ui) {
    // While new data is awaited the pane is left untouched and keeps its text, whereas the file
    // time below is handed out empty.
    if (dataReady_ == 1) ui->SetText("Filter: " + display_.filterText);
}

void VRView::GetFileTimePaneText(std::string& out) {
    out.clear();
    if (dataReady_ != 1) return;
    const VRT64& t = display_.startTime;
    out = "Filetime: " + TextRules::Printf("%4d%02d%02d %02d%02d %02d", t.GetYear(), t.GetMonth(), t.GetDay(),
                                           t.GetHour(), t.GetMinute(), t.GetSecond());
}

void VRView::GetDivPaneText(std::string& out) {
    // Both ratios appear only when a change is switched on and really differs: 8 shown as 16 reads
    // "Div: 8/16", otherwise it is "Div: 8".
    if (state_.ChangeDivrat && state_.DivratOriginal != state_.DivratDisplay)
        out = TextRules::Printf("Div: %d/%d", state_.DivratOriginal, state_.DivratDisplay);
    else
        out = TextRules::Printf("Div: %d", state_.DivratOriginal);
}

void VRView::GetPointsPaneText(std::string& out) {
    out = TextRules::Printf("N points displayed: %12d", pointsDisplayed_);
}

void VRView::OnUpdateCursorPane(ViewCmdUI* ui) {
    if (dataReady_ != 1) return;
    // OnMouseMove stores this y when the pointer is outside both plots, and the pane is then
    // disabled.
    if (cursor_.y() == kNoCursor) {
        ui->Enable(false);
        return;
    }
    ui->Enable(true);
    const std::string text = CursorReadout();
    // During a drag an empty readout leaves the last measurement standing; without a drag the
    // empty text clears the pane.
    if (!text.empty() || !dragActive_) ui->SetText(text);
}

void VRView::SetDragCorners(QPoint anchor, QPoint corner) {
    dragAnchor_ = anchor;
    dragCorner_ = corner;
    // Equal corners mean a press without movement, which is no drag, so the readout goes on
    // showing the single point.
    dragActive_ = anchor != corner;
}

// This array is indexed by the window's x directly, while the three below subtract an edge first.
// With plot1Rect.top at 20, y = 25 reads rowFrequencies[5]. The bases have to agree with how the
// painter fills the arrays.
double VRView::ColumnTime(int x) const { return ValueAt(display_.columnTimes, x); }
double VRView::RowFrequency(int y) const { return ValueAt(display_.rowFrequencies, y - display_.plot1Rect.top); }
// Counts from the left edge of the whole panel, although InPanel2 tests the plot rectangle inside
// it.
double VRView::Panel2Column(int x) const { return ValueAt(display_.panel2ColumnValues, x - display_.panel2Rect.left); }
double VRView::Panel2Row(int y) const { return ValueAt(display_.panel2RowValues, y - display_.plot2Rect.top); }
bool VRView::InPanel1(QPoint p) const { return Inside(display_.plot1Rect, p); }
bool VRView::InPanel2(QPoint p) const { return Inside(display_.plot2Rect, p); }

// Gives the values under the pointer, or the differences between the two corners while a drag is
// active. An empty string means there is nothing to show, either outside the plots or in a mode
// without a readout; kModeVertical is masked off, as it does not change the text.
std::string VRView::CursorReadout() const {
    const int mode = displayMode_ & ~kModeVertical;
    double shown = 0;
    int micro = 0;
    if (!dragActive_) {
        if (InPanel1(cursor_)) {
            SplitSeconds(ColumnTime(cursor_.x()), shown, micro);
            return TextRules::Printf("%6.3f %03ds %5.1fkHz st= %5d", shown, micro, RowFrequency(cursor_.y()),
                                     state_.StartIndex);
        }
        if (InPanel2(cursor_)) {
            const double c = Panel2Column(cursor_.x());
            const double d = Panel2Row(cursor_.y());
            switch (mode) {
            case kModeSlope:
                SplitSeconds(c, shown, micro);
                return TextRules::Printf("%6.3f %03ds %7.1f OPS", shown, micro, d);
            case kModeTbc: return std::string();
            case kModeCycles:
                // The same column value is scaled in two ways: 2500000 reads 2.50c when cycles are
                // shown, and 2500 reads 2.50mS when they are not.
                return state_.CYCIsCycles ? TextRules::Printf("%5.2fc  %5.1fkHz", c / 1e6, d)
                                          : TextRules::Printf("%5.2fmS  %5.1fkHz", c / 1000, d);
            case kModeCompTrue:
                SplitSeconds(c, shown, micro);
                return TextRules::Printf("%6.3f %03ds %5.1fkHz st= %5d", shown, micro, d, state_.StartIndex);
            default: break;
            }
        }
        return std::string();
    }
    // The slope is log2(f1 / f2) / (t2 - t1), in octaves per second and positive for a falling
    // frequency. From 80 kHz at 0.010 s to 40 kHz at 0.014 s it is 1 / 0.004 = 250. Dragging the
    // other way flips both signs and gives 250 again.
    auto slopeText = [&](double t1, double t2, double f1, double f2) {
        const double dt = t2 - t1;
        const double df = std::fabs(f1 - f2);
        SplitSeconds(std::fabs(dt), shown, micro);
        // A vertical drag has no duration to divide by, so the start index takes the place of the
        // slope.
        if (dt == 0) return TextRules::Printf("%6.3f %03ds %5.1fkHz st= %5d", shown, micro, df, state_.StartIndex);
        const double s = (std::log(f1 / f2) / std::log(2.0)) / dt;
        // Fewer decimals as the slope grows keep positive values within five characters: 9.50,
        // then 95.0, then 250. Negative slopes all take this first format.
        if (s < 10) return TextRules::Printf("%6.3f %03ds %5.1fkHz  %5.2f OPS", shown, micro, df, s);
        if (s < 100) return TextRules::Printf("%6.3f %03ds %5.1fkHz  %5.1f OPS", shown, micro, df, s);
        return TextRules::Printf("%6.3f %03ds %5.1fkHz  %5.0f OPS", shown, micro, df, s);
    };
    // The panel is decided by where the drag began, so the kind of measurement does not change
    // when the pointer leaves that panel.
    if (InPanel1(dragAnchor_))
        return slopeText(ColumnTime(dragAnchor_.x()), ColumnTime(dragCorner_.x()), RowFrequency(dragAnchor_.y()),
                         RowFrequency(dragCorner_.y()));
    if (InPanel2(dragAnchor_)) {
        switch (mode) {
        case kModeCycles: {
            const int w = display_.plot2Rect.Width();
            // The ends are put in order so that the share does not depend on the direction of the
            // drag. A plot without width gives 0 and avoids the division.
            const int lo = std::min(dragAnchor_.x(), dragCorner_.x());
            const int hi = std::max(dragAnchor_.x(), dragCorner_.x());
            const double share = w > 0 ? 100.0 * (Panel2Column(hi) - Panel2Column(lo)) / w : 0.0;
            return TextRules::Printf("%5.1fkHz  %5.1f%%",
                                     std::fabs(Panel2Row(dragAnchor_.y()) - Panel2Row(dragCorner_.y())), share);
        }
        case kModeCompTrue:
            return slopeText(Panel2Column(dragAnchor_.x()), Panel2Column(dragCorner_.x()), Panel2Row(dragAnchor_.y()),
                             Panel2Row(dragCorner_.y()));
        default: break;
        }
    }
    return std::string();
}

void VRView::OnMouseMove(unsigned flags, QPoint point) {
    QuenfelView::OnMouseMove(flags, point);
    if (dataReady_ != 1) return;
    // A point outside both plots is replaced by the kNoCursor marker, which OnUpdateCursorPane and
    // the readout below test for.
    cursor_ = InPanel1(point) || InPanel2(point) ? point : QPoint(0, kNoCursor);
    if (dragActive_) {
        dragRect_ = DragRectTo(point);
        // dragActive_ is not worked out again here, so a drag that comes back to its anchor goes
        // on as a drag.
        dragCorner_ = point;
        update();
    }
    const std::string text = cursor_.y() == kNoCursor ? std::string() : CursorReadout();
    // Sent on each move while data is ready, with an empty text when the pointer is outside both
    // plots.
    SendToMainWindow(ViretaCode::kReadoutText, text.c_str());
}

// ---------------------------------------------------------------------------
// base operations

void VRView::Redraw() {
    // Before OnInitialUpdate has finished there is no file to draw, so the request is dropped.
    if (!initialised_) return;
    const VRviewstate& shown = display_.state;
    // Compares the wanted frequency axis with the one last drawn. Only a change of limits or of
    // the log scale renews the buffers; other changes of state need just the redraw.
    if (state_.Fmin != shown.Fmin || state_.Fmax != shown.Fmax || state_.FreqIsLog != shown.FreqIsLog)
        PostResetBuffers();
    PostRedraw();
}

void VRView::EndPendingAction() {
    // Keys and commands end a drawing in progress; a recording ends only
    // through Stop (Esc and the function keys label it instead).
    if (!recordingActive_) painter_.Abort();
}

void VRView::OnExitSizeMove() {
    // While the flag is set, OnViewResized posts nothing. The new size is dealt with once here, so
    // a long resize does not queue buffers and a drawing for each step.
    if (!placementFlag_) return;
    placementFlag_ = 0;
    if (initialised_) {
        PostResetBuffers();
        PostRedraw(0, state_.StartIndex);
    }
}

void VRView::OnViewResized() {
    InvalidateDrawing();
    if (!placementFlag_ && initialised_) {
        PostResetBuffers();
        // Passes the present start index, so the same place in the file stays in view at the new
        // size.
        PostRedraw(0, state_.StartIndex);
    }
}

// The empty path makes OpenFile use the selector's current entry.
void VRView::OpenCurrentEntry() { OpenFile(std::string()); }

void VRView::StoreDefaultState() {
    if (state_.IsRecorder)
        theConfiguration.ViretaRecordingState = state_.Write();
    else
        theConfiguration.ViretaViewState = state_.Write();
}

void VRView::RestorePresetScales() { PostRedraw(); }

void VRView::RestoreFromPresetStore() { QuenfelView::RestoreFromPresetStore(); }

void VRView::ReloadAndRefresh() {
    // The qualified name runs the base class's version and bypasses the override above, which
    // would post a load of the file.
    QuenfelView::OpenCurrentEntry();
    PostRedraw();
    Refresh();
}

// The recording job posters live in VRViewRecording.cpp.
template void VRView::Post<PaintVRliveData>(int, std::unique_ptr<PaintVRliveData>);
// Post is defined in this file, so other source files can link only to the instantiations spelled
// out here. A further record type posted from elsewhere needs its own line; the types posted in
// this file are instantiated by their use.
template void VRView::Post<PaintVRmoduleData>(int, std::unique_ptr<PaintVRmoduleData>);
template void VRView::Post<PaintVRbuddyData>(int, std::unique_ptr<PaintVRbuddyData>);
