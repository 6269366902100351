/*
 * Runs a dialog and its worker thread through real event-loop turns: the start handshake, a job
 * that posts one of each report, a worker that does not run, a close during a job, and a stop
 * request made while a job is queued. DoWork of the test dialog runs on the worker and posts; its
 * handlers run on the test thread while qWaitFor pumps events, so the plain members they fill need
 * no lock, while those the worker touches directly are atomic. Each test installs the message box
 * guard before it creates its dialog, so boxes are answered by a callback and do not block.
 */
#include "core/ui/VyrDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace platform;

namespace {
constexpr int kJobReport = 1;
constexpr int kJobLong = 2;
// Lives outside the dialog so that the closing test can still read it after the dialog is deleted.
std::atomic<int> reportJobsRun{0};

// Records what the worker reports; job kJobReport posts one of everything.
class ReportingDialog : public VyrDialog {
public:
    // Set by the start handshake and again by the kReady value that ends a report job. Tests clear
    // it before queueing that job, then wait for it.
    bool ready = false;
    std::vector<int> progress, notify;
    std::vector<std::pair<int, QString>> messages, warnings;
    std::vector<QString> errors;
    std::vector<unsigned char> block;
    std::atomic<bool> longJobRunning{false};
    std::atomic<int> longJobSteps{0};

    // Stops the worker while the members and overrides of this class still exist; in the base
    // destructor a running job would already have lost them.
    ~ReportingDialog() override { StopWorker(); }

    using VyrDialog::worker;

protected:
    void DoWork(int code, platform::MessagePayload& data) override {
        if (code == kJobReport) {
            ++reportJobsRun;
            unsigned char b[256], b32[32] = {};
            // Each byte equals its own index, and the first is zero, so a copy that ends at a zero
            // byte or shifts the block is noticed.
            for (int i = 0; i < 256; ++i) b[i] = static_cast<unsigned char>(i);
            PostWorkerProgress(17);
            link.thread->PostNotify(link.window, 5);
            PostWorkerError("no card");
            // The byte E9 alone is not valid UTF-8. The test expects it to arrive as the UTF-8
            // pair C3 A9, so the text must be decoded from a single-byte character set.
            PostWorkerWarning(3, "low battery \xE9");
            PostWorkerBlock(b);
            link.thread->PostBlock32(link.window, b32);  // nothing handles it; freed
            auto text = data.Take<std::string>();        // the job's record
            PostWorkerMessageBox(9, text ? *text : std::string("no record"));
            // Posted last, so its arrival shows that the reports before it have been delivered.
            link.thread->PostProgress(link.window, VyrThread::kReady);
        } else if (code == kJobLong) {
            longJobRunning = true;
            // Has no end of its own: the loop runs until a cancel is requested, which lets a test
            // keep the worker busy as long as it needs.
            while (!CancelRequested()) {
                ++longJobSteps;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else {
            VyrDialog::DoWork(code, data);
        }
    }
    void OnWorkerReady() override { ready = true; }
    void OnWorkerProgress(int v) override { progress.push_back(v); }
    void OnWorkerNotify(int v) override { notify.push_back(v); }
    void OnWorkerBlock(const unsigned char* b) override { block.assign(b, b + 256); }
};

// Never gets a worker.
class DeadWorkerDialog : public VyrDialog {
public:
    // With the worker stopped this early, exec finds no running thread and takes its start-up
    // failure path.
    DeadWorkerDialog() { worker.Stop(); }
    void TryPosting() {
        PostWorkerProgress(1);
        PostWorkerError("x");
        PostWorkerMessageBox(1, "x");
    }
};
}  // namespace

TEST(VyrDialog, StartHandshakeThenEveryReportArrivesWithItsContents) {
    std::vector<MessageBoxRequest> boxes;
    MessageBoxAnswerGuard guard([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return IDOK;
    });
    ReportingDialog d;
    d.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.ready; }, 5000));
    EXPECT_TRUE(d.progress.empty()) << "the ready value never reaches OnWorkerProgress";

    d.ready = false;
    ASSERT_EQ(d.QueueWork(kJobReport, MessagePayload::Of<std::string>("done")), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.ready; }, 5000));

    EXPECT_EQ(d.progress, std::vector<int>{17});
    EXPECT_EQ(d.notify, std::vector<int>{5});
    ASSERT_EQ(d.block.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(d.block[size_t(i)], i);
    // The default handlers show boxes: error and warning with the warning
    // icon, the message plain.
    ASSERT_EQ(boxes.size(), 3u);
    // The error text gains a prefix on its way to the box; the warning text does not.
    EXPECT_EQ(boxes[0].text, "Error - no card");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes[1].text, QString::fromUtf8("low battery \xC3\xA9"));
    EXPECT_EQ(boxes[1].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes[2].text, "done");
    EXPECT_EQ(boxes[2].icon, BoxIcon::None);
    EXPECT_EQ(boxes[2].buttons, BoxButtons::Ok);
}

TEST(VyrDialog, AWorkerThatDidNotStartKillsTheDialogWithResultZero) {
    std::vector<QString> texts;
    MessageBoxAnswerGuard guard([&](const MessageBoxRequest& r) {
        texts.push_back(r.text);
        return IDOK;
    });
    DeadWorkerDialog d;
    EXPECT_EQ(d.GetRunningThread(), nullptr);
    EXPECT_EQ(d.QueueWork(1, MessagePayload::Of<std::string>("freed by the refusal")), 0);
    EXPECT_EQ(d.exec(), 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Fatal error initializing worker thread\n\nKilling dialog");
    d.TryPosting();
    // Delivers anything TryPosting may have queued for the dialog. Without this the count would
    // stay at 1 even if posts had gone out.
    QCoreApplication::sendPostedEvents(&d);
    EXPECT_EQ(texts.size(), 1u) << "worker-side posting posts nothing";
}

TEST(VyrDialog, ClosingWhileAJobRunsWaitsForItAndDropsWhatWasPosted) {
    MessageBoxAnswerGuard guard([](const MessageBoxRequest&) { return IDOK; });
    auto* d = new ReportingDialog;
    d->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->ready; }, 5000));
    ASSERT_EQ(d->QueueWork(kJobLong), 1);
    ASSERT_EQ(d->QueueWork(kJobReport, MessagePayload::Of<std::string>("dropped")), 1);  // queued behind: never runs
    while (!d->longJobRunning) std::this_thread::yield();
    // Read while the long job holds the worker, so the report job behind it cannot have changed
    // the count yet.
    const int reportsBefore = reportJobsRun;
    // Stop pressed while the destructor waits: the running job sees the flag
    // and ends, so the close returns.
    std::thread stopButton([d] {
        while (!d->worker.IsStopping()) std::this_thread::yield();
        d->OnCancelCommand();
    });
    delete d;
    stopButton.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reportJobsRun, reportsBefore) << "the job queued behind never ran";
    // LeakSanitizer checks that nothing posted or queued was left behind.
}

TEST(VyrDialog, StopPressedWhileTheJobWaitsInTheQueueStillEndsIt) {
    MessageBoxAnswerGuard guard([](const MessageBoxRequest&) { return IDOK; });
    ReportingDialog d;
    d.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.ready; }, 5000));
    // The worker is busy with a first run; the second waits behind it when
    // Stop comes. Both end: the Stop is not forgotten when the second starts.
    ASSERT_EQ(d.QueueWork(kJobLong), 1);
    while (!d.longJobRunning) std::this_thread::yield();
    // The first run has already set this flag, so the next true can come only from the second.
    d.longJobRunning = false;
    ASSERT_EQ(d.QueueWork(kJobLong), 1);
    d.OnCancelCommand();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.longJobRunning.load(); }, 5000)) << "the second job started";
    d.ready = false;
    // Jobs run one after another, so this one gets its turn only after the second long job has
    // ended.
    ASSERT_EQ(d.QueueWork(kJobReport, MessagePayload::Of<std::string>("after")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.ready; }, 5000)) << "the second job ended without another Stop";
}
