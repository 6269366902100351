// The zero-crossing painter object: construction, job dispatch, settings
// hand-over, the dot arrays and the two flushes.
#include "display/ui/PaintVR.h"

#include "core/VyrThread.h"
#include "platform/MessageTarget.h"
#include "platform/RegisteredMessages.h"

#include <QPaintDevice>

#include <algorithm>
#include <chrono>
#include <stop_token>

// Runs the painter's jobs on the view's worker and carries the pictures to the view. DoJob picks a
// handler by job code and, for jobs that change the plot, follows it with a paint pass;
// CreateDCJob prepares the buffers and the label size. The two flushes copy the surface to the
// screen copy, clear newDrawing and post progress, and ViewDrewFrame sets the flag again from the
// UI thread. Abort ends a running job at its next check and wakes a flush that waits on handOver_.
std::uint32_t PaintVR::SteadyTicks() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Both callbacks hold this painter's address, so the destructor has to take them back.
PaintVR::PaintVR() {
    EnsureDotCapacity(16384);
    engine.SetResultCallback(this, &PaintVR::EngineResultSink);
    engine.SetNotifier([this](const std::string& text) { PostWarningBox(WarningBoxCode::kWarning, text); });
}

// The engine is a member and is destroyed after this body, so it is detached first; otherwise a
// message during its teardown could call into a painter already half gone.
PaintVR::~PaintVR() {
    abortRequested = 1;
    engine.SetNotifier(nullptr);
    engine.SetResultCallback(nullptr);
}

VRFont PaintVR::ScaleFont() { return VRFont{"Courier", 9, 7, 100}; }

bool PaintVR::Stopping() const { return notifyTarget.thread != nullptr && notifyTarget.thread->IsStopping(); }

// Combines the painter's own flag with the worker's per-job abort. Relaxed order is enough, as the
// flag only asks for a stop and publishes no other data.
bool PaintVR::Aborted() const {
    return abortRequested.load(std::memory_order_relaxed) != 0 || (worker_ != nullptr && worker_->AbortRequested());
}

void PaintVR::Abort() {
    // With a worker the request must live there: abortRequested is cleared when a job starts, so
    // it could not stop jobs still queued.
    if (worker_)
        worker_->AbortCurrentJob();
    else
        abortRequested = 1;
    // Taking the lock once orders the abort before a waiting flush's next
    // look at its condition, so the notification cannot slip past it.
    { std::lock_guard lock(handOverMutex_); }
    handOver_.notify_all();
}

void PaintVR::ViewDrewFrame() {
    {
        std::lock_guard lock(handOverMutex_);
        newDrawing = 1;
    }
    handOver_.notify_all();
}

void PaintVR::PostTyped(int word, int code, platform::MessagePayload payload) {
    if (notifyTarget.thread == nullptr || !notifyTarget.window || notifyTarget.thread->IsStopping()) return;
    platform::PostMessage(notifyTarget.window, msgVyrThread, static_cast<std::uintptr_t>(word), code,
                          std::move(payload));
}

void PaintVR::PostTyped(Block32Code code, platform::MessagePayload payload) {
    PostTyped(VyrThread::kBlock32, static_cast<int>(code), std::move(payload));
}

int PaintVR::Painted(int result) {
    if (result) PaintPass();
    return result;
}

int PaintVR::DoJob(int code, std::unique_ptr<PaintVRjob> record) {
    abortRequested = 0;
    // record keeps ownership until return, so handlers only borrow the data. A dynamic_cast of a
    // null pointer gives null, so a missing record ends like one of the wrong type.
    PaintVRjob* r = record.get();
    switch (code) {
    case kJobRepaint: PaintPass(); return 1;
    case kJobReallocate:
        if (auto* d = dynamic_cast<PaintVRreallocData*>(r)) {
            const int result = OnReallocate(*d);
            if (result) PaintPass();
            return result;
        }
        return 0;
    case kJobBuddyLoad:
        if (auto* d = dynamic_cast<PaintVRbuddyData*>(r)) return OnBuddyLoad(*d);
        return 0;
    case kJobLoadWithKind:
        if (auto* d = dynamic_cast<PaintVRloadKindData*>(r)) return OnLoadWithKind(*d);
        return 0;
    case kJobOpenFile: {
        auto* d = dynamic_cast<PaintVRpathData*>(r);
        return OnOpenFile(d ? d->path : std::string());
    }
    case kJobSetFilter:
        if (auto* d = dynamic_cast<PaintVRfilterData*>(r)) return OnSetFilter(*d);
        return 0;
    case kJobScroll:
        if (auto* d = dynamic_cast<PaintVRscrollData*>(r)) return Painted(OnScroll(*d));
        return 0;
    case kJobHeaderEdit:
        if (auto* d = dynamic_cast<PaintVRlabelData*>(r)) return OnHeaderEdit(*d);
        return 0;
    case kJobNavigate:
        if (auto* d = dynamic_cast<PaintVRnavigateData*>(r)) return Painted(OnNavigate(*d));
        return 0;
    case kJobEditRange:
        if (auto* d = dynamic_cast<PaintVReditData*>(r)) return Painted(OnEditRange(*d));
        return 0;
    case kJobDragRect:
        if (auto* d = dynamic_cast<PaintVRmouseData*>(r)) return Painted(OnDragRect(*d));
        return 0;
    case kJobMeasuresSwitch:
        if (auto* d = dynamic_cast<PaintVRmeasuresData*>(r)) return Painted(OnMeasuresSwitch(*d));
        return 0;
    case kJobSave:
        if (auto* d = dynamic_cast<PaintVRsaveData*>(r)) return OnSave(*d);
        return 0;
    case kJobFullSpectrum:
        if (auto* d = dynamic_cast<PaintVRfullSpectrumData*>(r)) return OnFullSpectrum(*d);
        return 0;
    case kJobMakeWave:
        if (auto* d = dynamic_cast<PaintVRwaveData*>(r)) return OnMakeWave(*d);
        return 0;
    case kJobLive:
        if (auto* d = dynamic_cast<PaintVRliveData*>(r)) return OnLive(*d);
        return 0;
    case kJobModuleSettings:
        if (auto* d = dynamic_cast<PaintVRmoduleData*>(r)) return OnModuleSettings(*d);
        return 0;
    case kJobCreateDC:
        // Needs the view's window: the view runs CreateDCJob itself.
        return 0;
    default:
        // Scrolling, full-spectrum, editing, saving, wave and live jobs belong
        // to the painter's navigation, spectrum and live work; codes 8-10,
        // 21, 22, 0 and unknown codes are accepted and do nothing.
        return 0;
    }
}

int PaintVR::CreateDCJob(const QPaintDevice* window, std::unique_ptr<PaintVRdata> record) {
    abortRequested = 0;
    if (!record) return 0;
    // If the buffers cannot be made, w and h stay 0 and OnCreateDC is still called with the
    // settings.
    int w = 0, h = 0;
    if (!CreateBuffers(window, record->clientRect)) {
        PostMessageBox(MessageBoxCode::kError, "DC initialisation failed");
    } else {
        const VRFont font = ScaleFont();
        const VRFont old = SelectFont(font);
        w = surface->TextWidth("000k");
        h = font.height;
        SelectFont(old);
        if (w <= 0) {
            w = 32;
            h = 16;
        }
    }
    return OnCreateDC(*record, w, h);
}

void PaintVR::TakeSettings(const PaintVRdata& record) {
    // Updated only on a real change, so repeated jobs with the same rectangle keep the last
    // different one.
    if (!(record.clientRect == clientRect)) previousClientRect = clientRect;
    clientRect = record.clientRect;
    // Removes bit 0x80 so that the rest can be compared with Mode: 0x88 becomes 8, kModeZoom.
    displayMode = record.displayMode & ~0x80;
    plotDirection = record.plotDirection;
    state = record.state;
    secondState = record.secondState;
    // Integer magnification arithmetic can reach 0 microseconds per pixel;
    // one is the finest scale there is.
    for (VRviewstate* s : {&state, &secondState}) {
        if (fileDivrat) {
            s->DivratOriginal = fileDivrat;
            s->ApplyChangeDivrat();
        }
        s->MicrosecondsPerPixel = std::max(s->MicrosecondsPerPixel, 1);
        s->MicrosecondsPerPixelAlt = std::max(s->MicrosecondsPerPixelAlt, 1);
        s->MicrosecondsPerPixelAltTrue = std::max(s->MicrosecondsPerPixelAltTrue, 1);
        s->MicrosecondsPerPixelAltComp = std::max(s->MicrosecondsPerPixelAltComp, 1);
        s->ClampForDrawing();
    }
    refilterPending = record.refilter != 0;
}

// Grows only: a smaller request keeps the present table and its rows.
int PaintVR::EnsureDotCapacity(int n) {
    if (n <= 0) return 0;
    if (dotCapacity >= n) return 1;
    // The rows are made a block at a time as they are read (DotRows).
    dotRow.Reset(n);
    dotCapacity = n;
    return 1;
}

void PaintVR::TimedFlush() {
    if (Aborted()) return;
    const std::uint32_t now = tickSource();
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x00000014
    // gives 36 ms. Exactly 25 ms is still too soon.
    if (static_cast<std::uint32_t>(now - lastFlushTick) <= static_cast<std::uint32_t>(kFlushIntervalMs)) return;
    lastFlushTick = now;
    if (newDrawing.load() == 0) return;
    CopySurfaceToScreenCopy();
    // Cleared before the post: the view may answer at once, and a later clear would wipe out its
    // ViewDrewFrame.
    newDrawing = 0;
    PostProgress(ProgressCode::kTimedFlush);
}

bool PaintVR::WaitForHandOver() {
    const std::stop_token stop = notifyTarget.thread ? notifyTarget.thread->StopToken() : std::stop_token();
    std::unique_lock lock(handOverMutex_);
    // The wait ends on a drawn frame, an abort, a stop request or the timeout. Without a thread
    // the empty token never asks for a stop, and a negative wait counts as 0.
    handOver_.wait_for(lock, stop, std::chrono::milliseconds(std::max(handOverWaitMs, 0)),
                       [this] { return newDrawing.load() != 0 || Aborted(); });
    // A stop fails the wait only if the last frame is still undrawn; with newDrawing at 1 the
    // final picture may still go out.
    if (newDrawing.load() == 0 && Stopping()) return false;
    return !Aborted();  // handed over, or waited long enough
}

void PaintVR::PauseUnlessAborted(int ms) {
    const std::stop_token stop = notifyTarget.thread ? notifyTarget.thread->StopToken() : std::stop_token();
    std::unique_lock lock(handOverMutex_);
    // newDrawing is left out of the condition, so a ViewDrewFrame wakes this wait but does not end
    // it.
    handOver_.wait_for(lock, stop, std::chrono::milliseconds(std::max(ms, 0)), [this] { return Aborted(); });
}

void PaintVR::FinalFlush() {
    if (Aborted() || !WaitForHandOver()) return;
    CopySurfaceToScreenCopy();
    newDrawing = 0;
    PostProgress(ProgressCode::kFinalFlush);
}
