#pragma once
// One background worker thread with a first-in first-out job queue.
//
// The owner (a dialog, a view, a wizard) embeds a VyrThread; the thread runs
// from construction on. PostJob queues jobs (VyrJob: a callable that owns
// whatever it carries); the worker runs them one at a time, strictly in
// posting order. A job never waits for the UI thread: it reports to its
// owner's window only by posting msgVyrThread messages (word = one of the
// codes below), never by sending.
//
// Threads: the constructor, destructor, Stop and PostJob belong to the
// owner's thread (PostJob may also be called from a job). AbortCurrentJob
// and the Post* operations are safe from any thread; AbortRequested is for
// the running job.
//
// Stop (also run by the destructor) lets the running job finish, drops every
// queued job unrun, refuses later jobs and suppresses every message posted
// from the moment the stop began. A stopped VyrThread does not restart.
//
// Abort: AbortCurrentJob marks the running job and every job queued before
// the call; each of them sees AbortRequested() true when it polls, however
// late it starts. A job posted after the call is not affected.
#include "core/VyrJob.h"
#include "core/VyrThreadItem.h"
#include "platform/MessageTarget.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

class VyrThread {
public:
    // Word parameters of msgVyrThread and what the long parameter / payload is.
    enum Code : int {
        kNotify = 1,      // long = an integer
        kErrorText = 2,   // payload std::string, the error text
        kWarningBox = 3,  // payload VyrThreadItem {code, text}
        kProgress = 4,    // long = an integer; kReady means the start handshake is done
        kBlock256 = 5,    // payload Block256, a copy of the poster's block
        kBlock32 = 6,     // payload Block32, a copy of the poster's block
        kMessageBox = 7,  // payload VyrThreadItem {code, text}
    };
    static constexpr int kStartJob = 0x800000;  // job code of the start handshake
    static constexpr int kReady = 0x800001;     // progress value answering it

    using Block256 = std::array<unsigned char, 256>;
    using Block32 = std::array<unsigned char, 32>;

    // Starts the worker. When the thread cannot be created IsRunning() is
    // false and every PostJob returns 0.
    VyrThread();
    // Stop(), which waits for the running job without time limit.
    ~VyrThread();

    VyrThread(const VyrThread&) = delete;
    VyrThread& operator=(const VyrThread&) = delete;

    // Queues job. Returns 1 when queued: the job and what it owns are then the
    // worker's, destroyed after it ran or, when Stop drops it unrun, on the
    // thread that runs Stop. Returns 0 when the job is empty, there is no
    // worker or the stop has begun: nothing is queued and the job (with what
    // it owns) is destroyed before PostJob returns.
    int PostJob(VyrJob job);

    // See the top of this file. Waits for the worker without time limit
    // (when called from a job it only begins the stop; the destructor waits).
    void Stop();

    // Asks the running job and every job queued so far to end early (see
    // the top of this file). Any thread.
    void AbortCurrentJob();
    // Polled by the running job: true when AbortCurrentJob was called after
    // this job was posted. Outside a job it answers for the last job started.
    bool AbortRequested() const;

    // Ends a job's wait for another thread as soon as the stop begins: wait
    // on a std::condition_variable_any with this token.
    std::stop_token StopToken() const { return stopSource_.get_token(); }

    // True from successful construction until Stop.
    bool IsRunning() const { return running_; }
    // True once Stop has begun; never cleared.
    bool IsStopping() const { return stopping_; }

    // Posting for jobs. Each posts (never sends) msgVyrThread to window with
    // its code; does nothing and returns false when the window is null, the
    // stop has begun, or the window is gone (the payload is then freed here).
    bool PostNotify(const platform::WindowHandle& window, int value);                              // 1
    bool PostErrorText(const platform::WindowHandle& window, const std::string& text);             // 2
    bool PostWarningBox(const platform::WindowHandle& window, int code, const std::string& text);  // 3
    bool PostProgress(const platform::WindowHandle& window, int value);                            // 4
    bool PostBlock256(const platform::WindowHandle& window, const unsigned char* block);  // 5, 256 bytes copied
    bool PostBlock32(const platform::WindowHandle& window, const unsigned char* block);   // 6, 32 bytes copied
    bool PostMessageBox(const platform::WindowHandle& window, int code, const std::string& text);  // 7

private:
    struct Job {
        VyrJob run;
        std::uint64_t sequence = 0;  // 1, 2, ... in posting order
    };

    void WorkerLoop();
    bool Post(const platform::WindowHandle& window, int code, std::intptr_t value, platform::MessagePayload payload);

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<Job> queue_;
    std::uint64_t lastPosted_ = 0;  // sequence of the newest job; guarded by queueMutex_

    // Held while a message is posted and while the stop begins, so that a
    // post either completes before the stop or sees it.
    std::mutex postMutex_;

    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> runningJob_{0};      // sequence of the job started last
    std::atomic<std::uint64_t> abortedThrough_{0};  // jobs up to this sequence are aborted
    std::stop_source stopSource_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};
