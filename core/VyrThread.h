#pragma once
// One background worker thread with a first-in first-out job queue.
//
// The owner (a dialog, a view, a wizard) embeds a VyrThread; the thread runs
// from construction on. PostJob queues numbered jobs; the worker runs them one
// at a time, strictly in posting order. A job never waits for the UI thread:
// it reports to its owner's window only by posting msgVyrThread messages
// (word = one of the codes below), never by sending.
//
// Threads: the constructor, destructor, Stop, PostJob and AbortCurrentJob
// belong to the owner's thread (PostJob may also be called from a job). The
// Post* operations are for jobs on the worker, but are safe from any thread.
//
// Stop (also run by the destructor) lets the running job finish, drops every
// queued job unrun, refuses later jobs and suppresses every message posted
// from the moment the stop began. A stopped VyrThread does not restart.
#include "core/VyrThreadItem.h"
#include "platform/MessageTarget.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Called on the owner's thread, inside Stop, with the data record of a job
// that was dropped unrun, so that the owner can free it.
using VyrJobDiscard = void (*)(void* data);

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

    // Queues job(target, code, data). Returns 1 when queued: data then belongs
    // to the job (or to discard, when Stop drops the job unrun; with no
    // discard a dropped job's data is left alone). Returns 0 when there is no
    // worker or the stop has begun: nothing is queued and data stays with the
    // caller.
    int PostJob(VyrJobFunction job, void* target, int code, void* data, VyrJobDiscard discard = nullptr);

    // See the top of this file. Waits for the worker without time limit
    // (when called from a job it only begins the stop; the destructor waits).
    void Stop();

    // Raises the abort flag; the worker clears it before each job starts.
    // Jobs that want to end early on request poll AbortRequested().
    void AbortCurrentJob() { abortJob_ = true; }
    bool AbortRequested() const { return abortJob_; }

    // True from successful construction until Stop.
    bool IsRunning() const { return running_; }
    // True once Stop has begun; never cleared.
    bool IsStopping() const { return stopping_; }

    // Posting for jobs. Each posts (never sends) msgVyrThread to window with
    // its code; does nothing and returns false when the window is null, the
    // stop has begun, or the window is gone (the payload is then freed here).
    bool PostNotify(const platform::WindowHandle& window, int value);                           // 1
    bool PostErrorText(const platform::WindowHandle& window, const std::string& text);          // 2
    bool PostWarningBox(const platform::WindowHandle& window, int code, const std::string& text);  // 3
    bool PostProgress(const platform::WindowHandle& window, int value);                         // 4
    bool PostBlock256(const platform::WindowHandle& window, const unsigned char* block);  // 5, 256 bytes copied
    bool PostBlock32(const platform::WindowHandle& window, const unsigned char* block);   // 6, 32 bytes copied
    bool PostMessageBox(const platform::WindowHandle& window, int code, const std::string& text);  // 7

private:
    struct Job {
        VyrJobFunction callback = nullptr;
        void* target = nullptr;
        int code = 0;
        void* data = nullptr;
        VyrJobDiscard discard = nullptr;
    };

    void WorkerLoop();
    bool Post(const platform::WindowHandle& window, int code, std::intptr_t value, platform::MessagePayload payload);

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<Job> queue_;

    // Held while a message is posted and while the stop begins, so that a
    // post either completes before the stop or sees it.
    std::mutex postMutex_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> abortJob_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};
