#pragma once
// Dialog base for dialogs whose work runs on their own VyrThread.
//
// The worker starts with the dialog. When the dialog is first shown,
// OnInitDialog queues the start job, which hands the worker a link back to
// this window; the worker answers "ready" and OnWorkerReady runs on the UI
// thread. From then on the derived dialog queues its jobs with QueueWork and
// handles them in DoWork (on the worker), each with its typed record (a
// platform::MessagePayload the job owns), and the worker reports through the
// PostWorker* operations, which arrive as calls of the OnWorker* operations
// on the UI thread.
//
// A derived dialog whose jobs touch its own members must call StopWorker()
// first thing in its destructor: the base destructor runs after those
// members are gone.
#include "core/VyrThread.h"
#include "core/VyrThreadItem.h"

#include "platform/MessagePayload.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {
class MessageEvent;
}

class VyrDialog : public QDialog {
    Q_OBJECT
public:
    explicit VyrDialog(QWidget* parent = nullptr);
    ~VyrDialog() override;

    // Queues the start job (code VyrThread::kStartJob) carrying an owner link.
    // False when no worker runs or queueing failed.
    bool StartWorker();
    // The dialog's worker while it runs, else null.
    VyrThread* GetRunningThread();
    // Queues DoWork(code, data) on the worker. 1 when queued: data belongs to
    // the job and is freed with it, also when the dialog closes before it
    // runs. 0 when no worker runs; data is then freed here.
    int QueueWork(int code, platform::MessagePayload data = {});

    // Worker side: each does nothing until the start job has run. Texts are
    // single-byte (Windows-1252).
    void PostWorkerMessageBox(int code, const std::string& text);  // -> OnWorkerMessage
    void PostWorkerProgress(int value);                            // -> OnWorkerProgress
    void PostWorkerBlock(const unsigned char* block256);           // -> OnWorkerBlock
    void PostWorkerWarning(int code, const std::string& text);     // -> OnWorkerWarning
    void PostWorkerError(const std::string& text);                 // -> OnWorkerError

    // Worker thread: true once Stop was pressed (OnCancelCommand) after the
    // running job was queued; long jobs poll it and end early. A Stop reaches
    // the running job and every job queued before it, also one still waiting
    // in the queue, and no job queued after it.
    bool CancelRequested() const { return runningJob_ <= cancelledUpTo_.load(); }

public slots:
    // Bind the dialog's "Stop" button here. See CancelRequested.
    virtual void OnCancelCommand();

protected:
    // Runs once, when the dialog is first shown: StartWorker; when that fails
    // shows "Fatal error initializing worker thread\n\nKilling dialog" and
    // ends the dialog with result 0. Overrides call the base first.
    virtual void OnInitDialog();

    // Worker thread. Performs the start handshake for
    // VyrThread::kStartJob (data holds a VyrThreadItem); ignores other codes.
    // Overrides handle their own codes and pass the rest here. data is the
    // job's own; whatever is left in it is freed when the job ends.
    virtual void DoWork(int code, platform::MessagePayload& data);

    // UI thread.
    virtual void OnWorkerProgress(int value) { (void)value; }
    virtual void OnWorkerBlock(const unsigned char* block256) { (void)block256; }
    virtual void OnWorkerMessage(int code, const QString& text);  // box with OK, no icon
    virtual void OnWorkerNotify(int value) { (void)value; }
    virtual void OnWorkerError(const QString& text);              // warning box; text is "Error - ..."
    virtual void OnWorkerWarning(int code, const QString& text);  // warning box
    virtual void OnWorkerReady() {}

    // Handler of msgVyrThread: dispatches by code, frees the payload. Returns 0.
    std::intptr_t OnVyrThreadMessage(platform::MessageEvent& message);

    // Stops the worker and waits for the running job (see the top).
    void StopWorker() { worker.Stop(); }

    void showEvent(QShowEvent* e) override;
    void customEvent(QEvent* e) override;

    VyrThread worker;
    VyrThreadItem link;  // written by the start job, then read by worker-side posting

private:
    std::atomic<std::int64_t> queuedJobs_{0};
    std::atomic<std::int64_t> cancelledUpTo_{0};
    std::int64_t runningJob_ = 0;  // worker thread only
    bool initialised_ = false;
};
