/*
 * Exercises VyrThread, a worker that runs posted jobs in order on one thread and posts messages to
 * a window. Gates hold a job at a known point, so the tests can queue, abort or stop around it
 * without relying on timing. A recording window keeps what was delivered, a log keeps the order of
 * jobs, and a counter of live objects shows when captured data is freed. Stop waits for the
 * running job, so tests that hold a job at a gate call Stop from a second thread, then open the
 * gate and join.
 */
#include "core/VyrThread.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// A window that records what reaches it; it can be "closed".
struct RecordingWindow : platform::MessageTarget {
    // Guards got and closed, since posts can come from the worker while the test thread counts.
    std::mutex m;
    std::vector<platform::PostedMessage> got;
    bool closed = false;
    bool Post(platform::PostedMessage msg) override {
        std::lock_guard lock(m);
        // The message was passed by value, so refusing it here also destroys its payload.
        if (closed) return false;
        got.push_back(std::move(msg));
        return true;
    }
    size_t Count() {
        std::lock_guard lock(m);
        return got.size();
    }
};

// A gate a job can wait on until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Stays true once set, so a job that arrives after Open passes straight through.
    bool open = false;
    bool entered = false;
    void Open() {
        std::lock_guard l(m);
        open = true;
        // Notifying under the lock keeps a waiter from returning, and perhaps ending the gate's
        // life, before notify_all is done.
        cv.notify_all();
    }
    void WaitOpen() {
        std::unique_lock l(m);
        // Announced before the wait, under the same lock. Once WaitEntered returns, the job is
        // known to be running and no longer in the queue.
        entered = true;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    void WaitEntered() {
        std::unique_lock l(m);
        cv.wait(l, [this] { return entered; });
    }
};

// Filled in by the jobs made by Record. The first job stores its thread id, and otherThread stays
// true once a later job has run on a different one.
struct Log {
    std::mutex m;
    std::vector<int> order;
    std::thread::id worker;
    bool otherThread = false;
};

// A job that notes its number on the worker.
VyrJob Record(Log& log, int number) {
    // The job holds only a reference, so the log must outlive the worker.
    return [&log, number] {
        std::lock_guard l(log.m);
        if (log.order.empty())
            log.worker = std::this_thread::get_id();
        else if (log.worker != std::this_thread::get_id())
            log.otherThread = true;
        log.order.push_back(number);
    };
}

// Counts how many of its kind are alive, so a test sees a record freed.
struct Tracked {
    // Atomic because records are created on the test thread and may be freed on the worker.
    static inline std::atomic<int> alive{0};
    // Only this constructor counts up; a copy would count down without having counted up. The
    // tests therefore hold records by unique_ptr.
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};
}  // namespace

TEST(VyrThread, RunsJobsOneAtATimeInPostingOrderOnOneThread) {
    Log log;
    {
        VyrThread t;
        ASSERT_TRUE(t.IsRunning());
        // PostJob returns 1 for an accepted job and 0 for a refused one.
        for (int i = 0; i < 200; ++i) ASSERT_EQ(t.PostJob(Record(log, i)), 1);
        // The destructor drops what has not started; wait for all first.
        Gate done;
        // Posted last, so with jobs running in order this gate opens only after all 200 records
        // are written.
        ASSERT_EQ(t.PostJob([&done] { done.Open(); }), 1);
        std::unique_lock l(done.m);
        done.cv.wait(l, [&] { return done.open; });
    }
    // Read without the log's mutex because the worker ended with the block above.
    ASSERT_EQ(log.order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(log.order[size_t(i)], i);
    EXPECT_FALSE(log.otherThread);
    EXPECT_NE(log.worker, std::this_thread::get_id());
}

TEST(VyrThread, EveryJobFreesWhatItOwnsWhetherItRanWasDroppedOrWasRefused) {
    Log log;
    Gate gate;
    {
        VyrThread t;
        // Occupies the worker so that the next two jobs are certain to be still queued when the
        // stop comes.
        ASSERT_EQ(t.PostJob([&gate] { gate.WaitOpen(); }), 1);
        auto ran = std::make_unique<Tracked>();
        // The record belongs to the job's own capture, so it lives exactly as long as the job
        // object does.
        ASSERT_EQ(t.PostJob([&log, r = std::move(ran)] { log.order.push_back(1); }), 1);
        ASSERT_EQ(t.PostJob([&log, r = std::make_unique<Tracked>()] { log.order.push_back(2); }), 1);
        gate.WaitEntered();
        EXPECT_EQ(Tracked::alive.load(), 2);

        // Stop cannot return while the gate holds the running job. Calling it on this thread would
        // block before gate.Open is reached.
        std::thread stopper([&] { t.Stop(); });
        while (!t.IsStopping()) std::this_thread::yield();
        EXPECT_EQ(t.PostJob([r = std::make_unique<Tracked>()] {}), 0) << "refused after the stop began";
        gate.Open();  // the running job ends; Stop returns
        stopper.join();

        EXPECT_FALSE(t.IsRunning());
        EXPECT_TRUE(log.order.empty()) << "queued jobs never run";
        EXPECT_EQ(Tracked::alive.load(), 0) << "dropped and refused jobs freed their records";
        EXPECT_EQ(t.PostJob([] {}), 0);
        EXPECT_EQ(t.PostJob(VyrJob()), 0);
    }

    // A job that runs frees its record once it returns.
    VyrThread t;
    Gate done;
    ASSERT_EQ(t.PostJob([r = std::make_unique<Tracked>()] {}), 1);
    // Opens the gate only after the previous job is finished with. A count of 0 afterwards shows
    // that the worker destroys a job before it starts the next one.
    ASSERT_EQ(t.PostJob([&done] { done.Open(); }), 1);
    std::unique_lock l(done.m);
    done.cv.wait(l, [&] { return done.open; });
    EXPECT_EQ(Tracked::alive.load(), 0);
}

namespace {
// Shared between the test and its job. It is created before the VyrThread in the test, so it is
// destroyed after the worker has ended.
struct PostAfterStop {
    VyrThread* thread;
    std::shared_ptr<RecordingWindow> window;
    Gate gate;
    std::vector<bool> results;
};
// Runs as a job on the worker. It sends one notice, waits until the stop has begun, then tries
// each of the seven kinds of post and keeps their results.
void PostEverythingWhenStopped(PostAfterStop* p) {
    p->thread->PostNotify(p->window, 1);  // before the stop: arrives
    p->gate.WaitOpen();
    while (!p->thread->IsStopping()) std::this_thread::yield();
    unsigned char block[256] = {};
    p->results = {p->thread->PostNotify(p->window, 2),          p->thread->PostErrorText(p->window, "e"),
                  p->thread->PostWarningBox(p->window, 3, "w"), p->thread->PostProgress(p->window, 4),
                  p->thread->PostBlock256(p->window, block),    p->thread->PostBlock32(p->window, block),
                  p->thread->PostMessageBox(p->window, 7, "m")};
}
}  // namespace

TEST(VyrThread, NothingPostedAfterTheStopBeganReachesTheWindow) {
    PostAfterStop p;
    VyrThread t;
    p.thread = &t;
    p.window = std::make_shared<RecordingWindow>();
    ASSERT_EQ(t.PostJob([&p] { PostEverythingWhenStopped(&p); }), 1);
    // The first notice has been sent by now, because the job posts it before it reaches the gate.
    p.gate.WaitEntered();
    std::thread stopper([&] { t.Stop(); });
    while (!t.IsStopping()) std::this_thread::yield();
    p.gate.Open();
    stopper.join();
    // The one message is the notice sent before the stop; the seven later posts must each return
    // false and leave nothing behind.
    EXPECT_EQ(p.window->Count(), 1u);
    EXPECT_EQ(p.results, std::vector<bool>(7, false));
}

TEST(VyrThread, PostsCarryTheirCodesAndContents) {
    VyrThread t;
    auto w = std::make_shared<RecordingWindow>();
    unsigned char b256[256], b32[32];
    // Differing bytes, falling here and rising by 3 below, so that a shifted or cut copy would
    // fail the comparison.
    for (int i = 0; i < 256; ++i) b256[i] = static_cast<unsigned char>(255 - i);
    for (int i = 0; i < 32; ++i) b32[i] = static_cast<unsigned char>(i * 3);
    // Posting needs no running job; these calls come from the test thread. Their order matters, as
    // the loop below expects the words 1 to 7 in this sequence.
    EXPECT_TRUE(t.PostNotify(w, -5));
    EXPECT_TRUE(t.PostErrorText(w, "disk full"));
    EXPECT_TRUE(t.PostWarningBox(w, 33, "careful"));
    EXPECT_TRUE(t.PostProgress(w, VyrThread::kReady));
    EXPECT_TRUE(t.PostBlock256(w, b256));
    EXPECT_TRUE(t.PostBlock32(w, b32));
    EXPECT_TRUE(t.PostMessageBox(w, 44, "hello"));
    // A missing window is reported as false and adds no entry, so the count below stays 7.
    EXPECT_FALSE(t.PostNotify(nullptr, 1));

    ASSERT_EQ(w->got.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(w->got[i].id, msgVyrThread);
        EXPECT_EQ(w->got[i].word, i + 1);
    }
    EXPECT_EQ(w->got[0].param, -5);
    // Each kind has its own payload type: plain text for an error, a VyrThreadItem with code and
    // text for the boxes, and a byte array for the blocks. Notices and progress put their number
    // in param.
    EXPECT_EQ(*w->got[1].payload.Get<std::string>(), "disk full");
    EXPECT_EQ(w->got[2].payload.Get<VyrThreadItem>()->code, 33);
    EXPECT_EQ(w->got[2].payload.Get<VyrThreadItem>()->text, "careful");
    EXPECT_EQ(w->got[3].param, VyrThread::kReady);
    EXPECT_EQ(0, std::memcmp(w->got[4].payload.Get<VyrThread::Block256>()->data(), b256, 256));
    EXPECT_EQ(0, std::memcmp(w->got[5].payload.Get<VyrThread::Block32>()->data(), b32, 32));
    EXPECT_EQ(w->got[6].payload.Get<VyrThreadItem>()->code, 44);
    EXPECT_EQ(w->got[6].payload.Get<VyrThreadItem>()->text, "hello");

    w->closed = true;  // a window that has gone: payloads freed by the poster (LSan)
    EXPECT_FALSE(t.PostErrorText(w, "lost"));
    EXPECT_FALSE(t.PostBlock256(w, b256));
}

TEST(VyrThread, AnAbortReachesTheRunningJobAndEveryJobQueuedBeforeIt) {
    // Jobs 1 and 2 wait in the queue behind a held job when the abort comes;
    // job 3 is posted after it. The abort must not be lost when 1 and 2 start.
    VyrThread t;
    Gate gate;
    // Starts at -1, so a job that never ran cannot be mistaken for one that saw no abort.
    std::vector<int> seen(4, -1);
    Gate done;
    ASSERT_EQ(t.PostJob([&] {
        gate.WaitOpen();
        seen[0] = t.AbortRequested();
    }),
              1);
    for (int i = 1; i <= 2; ++i) ASSERT_EQ(t.PostJob([&, i] { seen[size_t(i)] = t.AbortRequested(); }), 1);
    // Job 0 must be running before the abort, so that the abort meets one running job and two
    // queued ones.
    gate.WaitEntered();
    t.AbortCurrentJob();
    ASSERT_EQ(t.PostJob([&] {
        seen[3] = t.AbortRequested();
        done.Open();
    }),
              1);
    gate.Open();
    {
        std::unique_lock l(done.m);
        done.cv.wait(l, [&] { return done.open; });
    }
    // The first three jobs were accepted before the abort and see it; the last was posted
    // afterwards and does not.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 0}));

    // An abort with nothing queued touches no later job.
    t.AbortCurrentJob();
    // Starts true, so the final check passes only if the job ran and found no abort.
    bool later = true;
    Gate again;
    ASSERT_EQ(t.PostJob([&] {
        later = t.AbortRequested();
        again.Open();
    }),
              1);
    std::unique_lock l(again.m);
    again.cv.wait(l, [&] { return again.open; });
    EXPECT_FALSE(later);
}

TEST(VyrThread, TheStopEndsAJobsWaitOnItsToken) {
    VyrThread t;
    std::mutex m;
    // The plain condition_variable has no wait that takes a stop token; this type does.
    std::condition_variable_any cv;
    Gate waiting;
    std::atomic<bool> ended{false};
    ASSERT_EQ(t.PostJob([&] {
        std::unique_lock l(m);
        waiting.Open();
        // Nothing ever makes this true: only the stop ends the wait.
        cv.wait(l, t.StopToken(), [] { return false; });
        ended = true;
    }),
              1);
    {
        // Waits until the job has started. A stop that came earlier would drop it from the queue,
        // and ended would stay false.
        std::unique_lock l(waiting.m);
        waiting.cv.wait(l, [&] { return waiting.open; });
    }
    t.Stop();  // would never return if the wait did not end
    EXPECT_TRUE(ended);
}

TEST(VyrThread, AJobMayStopItsOwnWorker) {
    Log log;
    // Allocated by hand so that the test decides when the destructor runs, after the worker has
    // stopped itself.
    auto* t = new VyrThread;
    Gate posted;  // the stop waits until the second job is queued, however slow the machine
    ASSERT_EQ(t->PostJob([t, &posted] {
        posted.WaitOpen();
        // Called on the worker itself, so Stop has to return here without waiting for the running
        // job, which is its own caller.
        t->Stop();
    }),
              1);
    const int second = t->PostJob(Record(log, 1));
    posted.Open();
    // The second job was accepted, yet it was still queued when the stop began, so it is dropped
    // and the log stays empty.
    EXPECT_EQ(second, 1);
    while (!t->IsStopping()) std::this_thread::yield();
    delete t;  // joins the worker
    EXPECT_TRUE(log.order.empty());
}
