/*
 * Runs a dialog's work on its own worker thread and brings the worker's reports back as virtual
 * calls on the UI thread. QueueWork numbers a job and posts it, and the job calls DoWork on the
 * worker. The start job stores link, through which the PostWorker operations then send messages
 * that customEvent passes to OnVyrThreadMessage. Stopping only notes the newest job number, with
 * which a running job compares its own.
 */
#include "core/ui/VyrDialog.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/Windows1252.h"

#include <QTimer>
#include <array>
#include <memory>

VyrDialog::VyrDialog(QWidget* parent) : QDialog(parent) {}

// Queued jobs hold a pointer to this dialog, so the worker has to end before the members are
// destroyed.
VyrDialog::~VyrDialog() { worker.Stop(); }

bool VyrDialog::StartWorker() {
    auto item = std::make_unique<VyrThreadItem>();
    item->thread = GetRunningThread();
    item->window = platform::WindowHandleOf(this);
    if (!item->thread) return false;
    return QueueWork(VyrThread::kStartJob, platform::MessagePayload::Make(std::move(item))) == 1;
}

VyrThread* VyrDialog::GetRunningThread() { return worker.IsRunning() ? &worker : nullptr; }

int VyrDialog::QueueWork(int code, platform::MessagePayload data) {
    VyrThread* t = GetRunningThread();
    if (!t) return 0;
    // Numbers start at 1 and cancelledUpTo_ at 0, so a fresh job is not cancelled. With jobs 1 to
    // 3 queued, Stop stores 3: these three see the request, job 4 does not.
    const std::int64_t seq = ++queuedJobs_;
    return t->PostJob([this, seq, code, record = std::move(data)]() mutable {
        // Set before DoWork, because CancelRequested compares this number while the job runs.
        runningJob_ = seq;
        DoWork(code, record);
    });
}

void VyrDialog::DoWork(int code, platform::MessagePayload& data) {
    if (code != VyrThread::kStartJob) return;
    if (auto owner = data.Take<VyrThreadItem>()) {
        // Copied out of the record, which is freed at the end of this block, so that later jobs
        // can still post through link.
        link = *owner;
        if (link.thread) link.thread->PostProgress(link.window, VyrThread::kReady);
    }
}

void VyrDialog::PostWorkerMessageBox(int code, const std::string& text) {
    if (link.thread) link.thread->PostMessageBox(link.window, code, text);
}

void VyrDialog::PostWorkerProgress(int value) {
    if (link.thread) link.thread->PostProgress(link.window, value);
}

void VyrDialog::PostWorkerBlock(const unsigned char* block256) {
    if (link.thread) link.thread->PostBlock256(link.window, block256);
}

void VyrDialog::PostWorkerWarning(int code, const std::string& text) {
    if (link.thread) link.thread->PostWarningBox(link.window, code, text);
}

void VyrDialog::PostWorkerError(const std::string& text) {
    if (link.thread) link.thread->PostErrorText(link.window, text);
}

void VyrDialog::OnCancelCommand() { cancelledUpTo_ = queuedJobs_.load(); }

void VyrDialog::OnInitDialog() {
    if (StartWorker()) return;
    platform::ShowMessageBox(this, QStringLiteral("Fatal error initializing worker thread\n\nKilling dialog"),
                             platform::BoxIcon::Warning);
    // Ended once the show in progress has completed, so that exec() returns 0.
    QTimer::singleShot(0, this, [this] { done(0); });
}

void VyrDialog::OnWorkerMessage(int, const QString& text) {
    platform::ShowMessageBox(this, text, platform::BoxIcon::None);
}

void VyrDialog::OnWorkerError(const QString& text) { platform::ShowMessageBox(this, text, platform::BoxIcon::Warning); }

void VyrDialog::OnWorkerWarning(int, const QString& text) {
    platform::ShowMessageBox(this, text, platform::BoxIcon::Warning);
}

std::intptr_t VyrDialog::OnVyrThreadMessage(platform::MessageEvent& message) {
    const auto value = static_cast<int>(message.Param());
    switch (message.Word()) {
    case VyrThread::kNotify: OnWorkerNotify(value); break;
    case VyrThread::kErrorText: {
        auto text = message.Payload().Take<std::string>();
        OnWorkerError(QStringLiteral("Error - %1").arg(platform::FromMessageBytes(text ? *text : std::string())));
        break;
    }
    case VyrThread::kWarningBox:
    case VyrThread::kMessageBox: {
        auto item = message.Payload().Take<VyrThreadItem>();
        const int code = item ? item->code : 0;
        const QString text = platform::FromMessageBytes(item ? item->text : std::string());
        // Code and text are copied out by now, so the record is freed before the handler, which
        // may stay in a message box for long.
        item.reset();
        if (message.Word() == VyrThread::kWarningBox)
            OnWorkerWarning(code, text);
        else
            OnWorkerMessage(code, text);
        break;
    }
    case VyrThread::kProgress:
        if (value == VyrThread::kReady)
            OnWorkerReady();
        else
            OnWorkerProgress(value);
        break;
    case VyrThread::kBlock256: {
        // Zero-filled, so that a message without its block still gives the handler 256 readable
        // bytes.
        std::array<unsigned char, 256> copy{};
        if (auto block = message.Payload().Take<VyrThread::Block256>()) copy = *block;
        OnWorkerBlock(copy.data());
        break;
    }
    default:  // 6 and unknown codes: the payload goes with the event
        break;
    }
    return 0;
}

void VyrDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!initialised_) {
        // Set before the call, so that a further show event, even one during OnInitDialog, does
        // not start the worker twice.
        initialised_ = true;
        OnInitDialog();
    }
}

void VyrDialog::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgVyrThread)) {
        m->SetResult(OnVyrThreadMessage(*m));
        return;
    }
    QDialog::customEvent(e);
}
