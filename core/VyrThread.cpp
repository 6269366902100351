/*
 * Runs queued jobs on one worker thread and lets them report to a window through posted messages.
 * PostJob numbers a job and queues it; WorkerLoop takes it out, publishes its number and runs it.
 * Aborting compares such numbers instead of touching the queue. queueMutex_ guards the queue and
 * numbering, postMutex_ orders message posts against the stop, and Stop takes both to set
 * stopping_.
 */
#include "core/VyrThread.h"

#include <cstring>
#include <system_error>

VyrThread::VyrThread() {
    try {
        thread_ = std::thread([this] { WorkerLoop(); });
        running_ = true;
    } catch (const std::system_error&) {
        // thread_ stays unjoinable here, so a later Stop returns at once.
        running_ = false;
    }
}

VyrThread::~VyrThread() {
    Stop();
    if (thread_.joinable()) thread_.join();  // Stop was begun from a job; finish it here
}

int VyrThread::PostJob(VyrJob job) {
    if (!job || !running_) return 0;
    {
        std::lock_guard lock(queueMutex_);
        // The test before the lock is just a shortcut for running_; this one decides, because Stop
        // sets the flag under the same mutex.
        if (stopping_) return 0;
        // Numbering under the lock keeps queue order and sequence order equal. The first job gets
        // 1, which leaves 0 to mean that no job has started.
        queue_.push_back(Job{std::move(job), ++lastPosted_});
    }
    queueReady_.notify_one();
    return 1;
}

void VyrThread::AbortCurrentJob() {
    std::lock_guard lock(queueMutex_);
    // With job 3 running and 5 posted last, jobs 3 to 5 are marked and job 6 is not.
    abortedThrough_ = lastPosted_;
}

bool VyrThread::AbortRequested() const {
    // Read once so that both tests see the same job. Without the test for 0, an idle worker would
    // report an abort, as 0 <= 0.
    const std::uint64_t running = runningJob_;
    return running != 0 && running <= abortedThrough_;
}

void VyrThread::WorkerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(queueMutex_);
            // The condition is tested under the lock, so spurious wake-ups and notifications sent
            // before the wait do no harm.
            queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;  // what is still queued is dropped by Stop
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // An abort that falls between taking the job out and this line still reaches it, since its
        // number was already covered.
        runningJob_ = job.sequence;
        job.run();
    }  // the job and what it owns go before the next one starts
}

// May run again after a job began the stop: the flag and queue are already settled, and the second
// call does the join.
void VyrThread::Stop() {
    if (!thread_.joinable()) return;
    std::deque<Job> dropped;  // destroyed on this thread when Stop returns
    {
        // Waits for a post in progress to finish. Taking both mutexes in one step avoids a
        // deadlock over their order.
        std::scoped_lock lock(postMutex_, queueMutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    queueReady_.notify_all();
    stopSource_.request_stop();  // ends the running job's waits
    // A thread cannot join itself. running_ stays true in this case until Stop is called from
    // another thread.
    if (std::this_thread::get_id() == thread_.get_id()) {
        // A job stops its own worker: the loop ends when it returns.
    } else {
        thread_.join();
        running_ = false;
    }
}

bool VyrThread::Post(const platform::WindowHandle& window, int code, std::intptr_t value,
                     platform::MessagePayload payload) {
    if (!window) return false;
    // Held across the platform call, so a stop cannot begin between the test and the post.
    std::lock_guard lock(postMutex_);
    if (stopping_) return false;
    return platform::PostMessage(window, msgVyrThread, static_cast<std::uintptr_t>(code), value, std::move(payload));
}

bool VyrThread::PostNotify(const platform::WindowHandle& window, int value) { return Post(window, kNotify, value, {}); }

bool VyrThread::PostErrorText(const platform::WindowHandle& window, const std::string& text) {
    // Spares the copy of the text when the post would be refused; Post repeats the test under its
    // lock.
    if (!window || stopping_) return false;
    return Post(window, kErrorText, 0, platform::MessagePayload::Of<std::string>(text));
}

bool VyrThread::PostWarningBox(const platform::WindowHandle& window, int code, const std::string& text) {
    if (!window || stopping_) return false;
    auto item = std::make_unique<VyrThreadItem>();
    item->code = code;
    item->text = text;
    return Post(window, kWarningBox, 0, platform::MessagePayload::Make(std::move(item)));
}

bool VyrThread::PostProgress(const platform::WindowHandle& window, int value) {
    return Post(window, kProgress, value, {});
}

bool VyrThread::PostBlock256(const platform::WindowHandle& window, const unsigned char* block) {
    if (!window || !block || stopping_) return false;
    auto copy = std::make_unique<Block256>();
    // The caller must supply 256 readable bytes; once copied, its block may change or go away.
    std::memcpy(copy->data(), block, copy->size());
    return Post(window, kBlock256, 0, platform::MessagePayload::Make(std::move(copy)));
}

bool VyrThread::PostBlock32(const platform::WindowHandle& window, const unsigned char* block) {
    if (!window || !block || stopping_) return false;
    auto copy = std::make_unique<Block32>();
    std::memcpy(copy->data(), block, copy->size());
    return Post(window, kBlock32, 0, platform::MessagePayload::Make(std::move(copy)));
}

bool VyrThread::PostMessageBox(const platform::WindowHandle& window, int code, const std::string& text) {
    if (!window || stopping_) return false;
    auto item = std::make_unique<VyrThreadItem>();
    item->code = code;
    item->text = text;
    return Post(window, kMessageBox, 0, platform::MessagePayload::Make(std::move(item)));
}
