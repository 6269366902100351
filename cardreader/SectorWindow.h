#pragma once
// Walks a card data file by sectors through a window of consecutive
// sectors, so that a pass over a card costs one read per window rather
// than one per sector. While the caller works through one window, a
// helper thread reads the two that follow into buffers of their own;
// stepping into the next one takes its buffer, so no byte is copied twice.
// Two windows ahead, not one: a helper that slept after its last window
// may be woken late (on a virtual machine, later than a fast pass takes
// for a window), and the window after next gives it that time. Any other
// sector outside the window is read at once on the caller's thread, and
// the reading ahead starts again after it.
//
// One caller thread per object. The helper thread starts with the first
// read ahead (never for a file of a window or less) and is stopped and
// joined by the destructor: nothing outlives the window.
//
// The helper may also work on each window it reads, for the caller, before
// handing it over: what it finds goes into the caller's own place for that
// buffer (its slot, 0 to kSlots - 1), which the caller reads once the
// window is its.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/SectorBytes.h"

class CardDataFile;

class SectorWindow {
public:
    // Work on a window the helper read: its first sector, its bytes, the
    // sectors read whole, the slot of the buffer they are in, and a flag
    // that turns true once the caller waits for this window: work the
    // caller can do as well is then left to it for the rest of the
    // window, which the helper hands over at once. So the helper does as
    // much of that work as it can while the caller is busy, and the caller
    // never waits for more than the read.
    using Work = std::function<void(std::uint64_t first, const std::uint8_t* bytes, int sectors, int slot,
                                    const std::atomic<bool>& hurry)>;

    // The file must stay open while the window lives. Without `readAhead`
    // the caller reads every window itself, for a caller that has no other
    // work to do meanwhile and so gains nothing from a second thread.
    explicit SectorWindow(const CardDataFile& file, Work work = {}, bool readAhead = true);
    ~SectorWindow();
    SectorWindow(const SectorWindow&) = delete;
    SectorWindow& operator=(const SectorWindow&) = delete;

    // Sector n (512 bytes), or null when it cannot be read whole (past the
    // end of the file, or a read error). The bytes are the caller's to read
    // and change until a call for a sector outside the window: a pass may
    // mark the sector it decodes, and the mark stays while the window does.
    std::uint8_t* Sector(std::uint64_t n) {
        return Holds(n) ? bytes_ + (n - first_) * platform::kSectorBytes : Move(n);
    }

    // Sector n without moving the window: its bytes in the window (marks
    // included), else read into `own` (512 bytes) now, on the caller's
    // thread. Null when it cannot be read whole.
    const std::uint8_t* Peek(std::uint64_t n, std::uint8_t* own) const {
        return Holds(n) ? bytes_ + (n - first_) * platform::kSectorBytes : ReadOutside(n, own);
    }

    // True when sector n is in the window: Sector(n) then neither reads nor
    // ends the life of bytes handed out before.
    bool Holds(std::uint64_t n) const { return n >= first_ && n - first_ < count_; }

    // The window's first sector, and the slot the helper's work on it went
    // into (-1: the caller's thread read it, and nothing was worked out).
    std::uint64_t First() const { return first_; }
    int Slot() const { return slot_; }

    static constexpr int kSectors = 1024;  // sectors a window
    static constexpr int kSlots = 3;       // buffers: the window and the two read ahead

private:
    static constexpr long kWhole = long{kSectors} * platform::kSectorBytes;
    static constexpr int kAhead = kSlots - 1;

    static constexpr int kKernelAhead = 4;  // windows the kernel is asked to read beyond the helper's
    static constexpr int kLook = 30;        // microseconds the caller looks for a window before it sleeps

    std::uint8_t* Move(std::uint64_t n);
    const std::uint8_t* ReadOutside(std::uint64_t n, std::uint8_t* own) const;
    void AskAhead();
    bool Collect(int slot, long& got);
    void DropAhead();
    void ReadAhead();

    const CardDataFile& file_;
    const bool readAhead_;
    // The caller's thread only: the buffers (the others made with the
    // helper), the window's, and those handed to the helper, the oldest
    // first. No buffer is cleared: only the sectors read are looked at.
    std::unique_ptr<std::uint8_t[]> buffers_[kSlots];
    std::uint8_t* bytes_ = nullptr;  // the window's bytes, in buffer current_
    int current_ = 0;
    int slot_ = -1;  // current_, when the helper worked on the window
    std::uint64_t first_ = 0, count_ = 0;
    int ahead_[kAhead] = {}, aheadCount_ = 0;
    std::uint64_t aheadEnd_ = 0;  // the sector after the last window asked for

    // Shared with the helper, under mutex_. The helper writes a buffer
    // only between taking its job (Asked -> Reading) and finishing it
    // (Reading -> Done); the caller leaves a buffer alone from asking until
    // Collect has seen Done, or has withdrawn a job not yet taken.
    std::mutex mutex_;
    std::condition_variable asked_, done_;
    enum class Job { None, Asked, Reading, Done };
    struct SlotJob {
        Job job = Job::None;
        std::uint64_t first = 0;
        long got = 0;
        // Done, for the caller's look without the lock.
        std::atomic<bool> done{false};
    } slots_[kSlots];
    const Work work_;  // the helper's only
    bool quit_ = false;
    // The caller waits for the window the helper works on. Set by the
    // caller under mutex_, cleared by the helper as it takes a job.
    std::atomic<bool> hurry_{false};
    std::uint64_t kernelAsked_ = 0;  // the helper's own: the end of the sectors the kernel was asked to read
    std::thread helper_;
};
