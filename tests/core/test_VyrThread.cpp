#include "core/VyrThread.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// A window that records what reaches it; it can be "closed".
struct RecordingWindow : platform::MessageTarget {
    std::mutex m;
    std::vector<platform::PostedMessage> got;
    bool closed = false;
    bool Post(platform::PostedMessage msg) override
    {
        std::lock_guard lock(m);
        if (closed)
            return false;
        got.push_back(std::move(msg));
        return true;
    }
    size_t Count()
    {
        std::lock_guard lock(m);
        return got.size();
    }
};

// A gate a job can wait on until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    void Open()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    void WaitOpen()
    {
        std::unique_lock l(m);
        entered = true;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    void WaitEntered()
    {
        std::unique_lock l(m);
        cv.wait(l, [this] { return entered; });
    }
};

struct Log {
    std::mutex m;
    std::vector<int> order;
    std::thread::id worker;
    bool otherThread = false;
};

void Record(void* target, int code, void* data)
{
    auto* log = static_cast<Log*>(target);
    std::lock_guard l(log->m);
    if (log->order.empty())
        log->worker = std::this_thread::get_id();
    else if (log->worker != std::this_thread::get_id())
        log->otherThread = true;
    log->order.push_back(code);
    delete static_cast<int*>(data);
}

void WaitAtGate(void*, int, void* data)
{
    static_cast<Gate*>(data)->WaitOpen();
}

void DiscardInt(void* data)
{
    delete static_cast<int*>(data);
}
}  // namespace

TEST(VyrThread, RunsJobsOneAtATimeInPostingOrderOnOneThread)
{
    Log log;
    {
        VyrThread t;
        ASSERT_TRUE(t.IsRunning());
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(t.PostJob(&Record, &log, i, new int(i)), 1);
        // The destructor drops what has not started; wait for all first.
        Gate done;
        ASSERT_EQ(t.PostJob([](void*, int, void* g) { static_cast<Gate*>(g)->Open(); }, nullptr, -1, &done), 1);
        std::unique_lock l(done.m);
        done.cv.wait(l, [&] { return done.open; });
    }
    ASSERT_EQ(log.order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(log.order[size_t(i)], i);
    EXPECT_FALSE(log.otherThread);
    EXPECT_NE(log.worker, std::this_thread::get_id());
}

TEST(VyrThread, StopFinishesTheRunningJobDropsTheQueueAndRefusesLaterJobs)
{
    Log log;
    Gate gate;
    VyrThread t;
    ASSERT_EQ(t.PostJob(&WaitAtGate, nullptr, 0, &gate), 1);
    ASSERT_EQ(t.PostJob(&Record, &log, 1, new int(1), &DiscardInt), 1);
    ASSERT_EQ(t.PostJob(&Record, &log, 2, new int(2), &DiscardInt), 1);
    gate.WaitEntered();

    std::thread stopper([&] { t.Stop(); });
    while (!t.IsStopping())
        std::this_thread::yield();
    auto refused = std::make_unique<int>(3);
    EXPECT_EQ(t.PostJob(&Record, &log, 3, refused.get()), 0) << "refused after the stop began";
    gate.Open();  // the running job ends; Stop returns
    stopper.join();

    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(log.order.empty()) << "queued jobs never run";
    EXPECT_EQ(t.PostJob(&Record, &log, 4, nullptr), 0);
    // The refused job's data stayed with us; LeakSanitizer checks that the
    // dropped ones were handed to the discard function.
}

namespace {
struct PostAfterStop {
    VyrThread* thread;
    std::shared_ptr<RecordingWindow> window;
    Gate gate;
    std::vector<bool> results;
};
void PostEverythingWhenStopped(void* target, int, void*)
{
    auto* p = static_cast<PostAfterStop*>(target);
    p->thread->PostNotify(p->window, 1);  // before the stop: arrives
    p->gate.WaitOpen();
    while (!p->thread->IsStopping())
        std::this_thread::yield();
    unsigned char block[256] = {};
    p->results = {p->thread->PostNotify(p->window, 2),       p->thread->PostErrorText(p->window, "e"),
                  p->thread->PostWarningBox(p->window, 3, "w"), p->thread->PostProgress(p->window, 4),
                  p->thread->PostBlock256(p->window, block),  p->thread->PostBlock32(p->window, block),
                  p->thread->PostMessageBox(p->window, 7, "m")};
}
}  // namespace

TEST(VyrThread, NothingPostedAfterTheStopBeganReachesTheWindow)
{
    PostAfterStop p;
    VyrThread t;
    p.thread = &t;
    p.window = std::make_shared<RecordingWindow>();
    ASSERT_EQ(t.PostJob(&PostEverythingWhenStopped, &p, 0, nullptr), 1);
    p.gate.WaitEntered();
    std::thread stopper([&] { t.Stop(); });
    while (!t.IsStopping())
        std::this_thread::yield();
    p.gate.Open();
    stopper.join();
    EXPECT_EQ(p.window->Count(), 1u);
    EXPECT_EQ(p.results, std::vector<bool>(7, false));
}

TEST(VyrThread, PostsCarryTheirCodesAndContents)
{
    VyrThread t;
    auto w = std::make_shared<RecordingWindow>();
    unsigned char b256[256], b32[32];
    for (int i = 0; i < 256; ++i)
        b256[i] = static_cast<unsigned char>(255 - i);
    for (int i = 0; i < 32; ++i)
        b32[i] = static_cast<unsigned char>(i * 3);
    EXPECT_TRUE(t.PostNotify(w, -5));
    EXPECT_TRUE(t.PostErrorText(w, "disk full"));
    EXPECT_TRUE(t.PostWarningBox(w, 33, "careful"));
    EXPECT_TRUE(t.PostProgress(w, VyrThread::kReady));
    EXPECT_TRUE(t.PostBlock256(w, b256));
    EXPECT_TRUE(t.PostBlock32(w, b32));
    EXPECT_TRUE(t.PostMessageBox(w, 44, "hello"));
    EXPECT_FALSE(t.PostNotify(nullptr, 1));

    ASSERT_EQ(w->got.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(w->got[i].id, msgVyrThread);
        EXPECT_EQ(w->got[i].word, i + 1);
    }
    EXPECT_EQ(w->got[0].param, -5);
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

TEST(VyrThread, AbortFlagIsClearedBeforeEachJob)
{
    VyrThread t;
    t.AbortCurrentJob();
    EXPECT_TRUE(t.AbortRequested());
    struct Seen {
        VyrThread* t = nullptr;
        bool abortAtStart = true;
        Gate done;
    } seen;
    seen.t = &t;
    ASSERT_EQ(t.PostJob(
                  [](void* target, int, void*) {
                      auto* s = static_cast<Seen*>(target);
                      s->abortAtStart = s->t->AbortRequested();
                      s->done.Open();
                  },
                  &seen, 0, nullptr),
              1);
    std::unique_lock l(seen.done.m);
    seen.done.cv.wait(l, [&] { return seen.done.open; });
    EXPECT_FALSE(seen.abortAtStart);
}

TEST(VyrThread, AJobMayStopItsOwnWorker)
{
    Log log;
    auto* t = new VyrThread;
    ASSERT_EQ(t->PostJob([](void* th, int, void*) { static_cast<VyrThread*>(th)->Stop(); }, t, 0, nullptr), 1);
    ASSERT_EQ(t->PostJob(&Record, &log, 1, new int(1), &DiscardInt), 1);
    while (!t->IsStopping())
        std::this_thread::yield();
    delete t;  // joins the worker
    EXPECT_TRUE(log.order.empty());
}
