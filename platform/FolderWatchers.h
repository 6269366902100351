#pragma once
// Threads that watch folders for entries made, removed or renamed (inotify),
// one thread per folder, at most 32. Each thread calls its callback, on its
// own thread, once per batch of changes it reads; when its folder goes away
// (deleted, moved or unmounted) it calls it once more and ends.
//
// All threads of a set share one stop signal, which StopAll raises and then
// waits, without a time limit, until every thread has ended; a callback must
// therefore never wait for the thread that calls StopAll (post, don't send).
//
// Start, StopAll and Count belong to the owner's thread.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class FolderWatchers {
public:
    static constexpr int kMaxWatchers = 32;

    FolderWatchers() = default;
    ~FolderWatchers();  // StopAll()
    FolderWatchers(const FolderWatchers&) = delete;
    FolderWatchers& operator=(const FolderWatchers&) = delete;

    // Starts a thread watching folder; changed(index) is called after each
    // batch of changes. False (nothing started) when 32 threads run already
    // or the folder cannot be watched.
    bool Start(const std::string& folder, int index, std::function<void(int)> changed);
    // Raises the stop signal, waits for every thread to end and forgets
    // them; Start may be used again afterwards. Does nothing when none runs.
    void StopAll();
    // Number of running (not yet stopped) threads.
    int Count() const { return static_cast<int>(threads_.size()); }

private:
    int stopFd_ = -1;  // eventfd; once written it stays readable for every thread
    std::vector<std::thread> threads_;
};

}  // namespace platform
