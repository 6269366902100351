#include "cardreader/SectorWindow.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "cardreader/CardDataFile.h"

SectorWindow::SectorWindow(const CardDataFile& file, Work work, bool readAhead)
    : file_(file), readAhead_(readAhead), work_(std::move(work)) {
    buffers_[0].reset(new std::uint8_t[kWhole]);
    bytes_ = buffers_[0].get();
}

SectorWindow::~SectorWindow() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    asked_.notify_one();
    // A read in flight ends first: the helper never writes into freed bytes.
    if (helper_.joinable()) helper_.join();
}

const std::uint8_t* SectorWindow::ReadOutside(std::uint64_t n, std::uint8_t* own) const {
    return file_.ReadSector(n, own) == platform::kSectorBytes ? own : nullptr;
}

// Moves the window to sector n: the window read ahead when n is in the
// first of those, else the one read now from n.
std::uint8_t* SectorWindow::Move(std::uint64_t n) {
    long got = -1;
    std::uint64_t first = n;
    bool worked = false;
    if (aheadCount_ > 0) {
        const int next = ahead_[0];
        const std::uint64_t nextFirst = aheadEnd_ - std::uint64_t{kSectors} * static_cast<unsigned>(aheadCount_);
        if (n >= nextFirst && n - nextFirst < kSectors) {
            // Its buffer is the caller's now, read or withdrawn; a job after
            // it stays with the helper.
            for (int k = 1; k < aheadCount_; ++k) ahead_[k - 1] = ahead_[k];
            --aheadCount_;
            current_ = next;
            bytes_ = buffers_[next].get();
            if (Collect(next, got)) {
                first = nextFirst;
                worked = true;
            }
        } else {
            DropAhead();
        }
    }
    if (!worked) got = file_.ReadSectors(n, kSectors, bytes_);
    slot_ = worked && work_ ? current_ : -1;
    first_ = first;
    count_ = got < 0 ? 0 : static_cast<std::uint64_t>(got) / platform::kSectorBytes;
    if (aheadCount_ == 0) aheadEnd_ = first_ + kSectors;
    AskAhead();
    return Holds(n) ? bytes_ + (n - first_) * platform::kSectorBytes : nullptr;
}

// Hands buffers to the helper for the windows after this one, up to kAhead
// of them, when this one is whole and the file goes on past them.
void SectorWindow::AskAhead() {
    if (!readAhead_ || count_ != kSectors) return;
    while (aheadCount_ < kAhead && aheadEnd_ * platform::kSectorBytes < file_.SizeBytes()) {
        if (!helper_.joinable()) {
            try {
                helper_ = std::thread([this] { ReadAhead(); });
            } catch (const std::system_error&) {
                return;  // no thread to be had: the caller reads every window itself
            }
        }
        // A buffer neither the window's nor asked for.
        int free = 0;
        const auto taken = [this](int slot) {
            for (int k = 0; k < aheadCount_; ++k)
                if (ahead_[k] == slot) return true;
            return slot == current_;
        };
        while (taken(free)) ++free;
        if (!buffers_[free]) buffers_[free].reset(new std::uint8_t[kWhole]);
        {
            const std::lock_guard lock(mutex_);
            slots_[free].job = Job::Asked;
            slots_[free].done.store(false, std::memory_order_relaxed);
            slots_[free].first = aheadEnd_;
        }
        asked_.notify_one();
        ahead_[aheadCount_++] = free;
        aheadEnd_ += kSectors;
    }
}

// Takes a buffer back. True with the bytes the helper read; false when the
// helper had not begun, and the job is withdrawn: on a busy machine the
// helper may not have been woken yet, and reading at once beats waiting
// for it.
bool SectorWindow::Collect(int slot, long& got) {
    std::unique_lock lock(mutex_);
    SlotJob& s = slots_[slot];
    if (s.job == Job::Asked) {
        s.job = Job::None;
        return false;
    }
    if (s.job != Job::Done) {
        hurry_.store(true, std::memory_order_relaxed);
        // Told to hurry, the helper hands the window over within a sector's
        // work, or a read: a short look without sleeping saves the wake,
        // which on a virtual machine takes tens of microseconds.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kLook);
        while (!s.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        }
        lock.lock();
    }
    done_.wait(lock, [&s] { return s.job == Job::Done; });
    s.job = Job::None;
    got = s.got;
    return true;
}

// Takes back every buffer handed to the helper, for a window elsewhere.
void SectorWindow::DropAhead() {
    long got = 0;
    for (int k = 0; k < aheadCount_; ++k) Collect(ahead_[k], got);
    aheadCount_ = 0;
}

void SectorWindow::ReadAhead() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The oldest job asked for: windows are asked for in rising order.
        int slot = -1;
        asked_.wait(lock, [this, &slot] {
            slot = -1;
            for (int k = 0; k < kSlots; ++k)
                if (slots_[k].job == Job::Asked && (slot < 0 || slots_[k].first < slots_[slot].first)) slot = k;
            return quit_ || slot >= 0;
        });
        if (quit_) return;
        SlotJob& s = slots_[slot];
        s.job = Job::Reading;
        hurry_.store(false, std::memory_order_relaxed);
        const std::uint64_t first = s.first;
        std::uint8_t* const into = buffers_[slot].get();
        lock.unlock();
        // For a card still on its slow medium the kernel reads the windows
        // after this one meanwhile. Only those not asked for yet: asking
        // again costs a walk of the page cache for nothing.
        std::uint64_t from = first + kSectors;
        const std::uint64_t end = from + std::uint64_t{kKernelAhead} * kSectors;
        if (kernelAsked_ > from && kernelAsked_ <= end) from = kernelAsked_;
        if (from < end) file_.ReadSoon(from, end - from);
        kernelAsked_ = end;
        const long got = file_.ReadSectors(first, kSectors, into);
        if (work_ && got > 0) work_(first, into, static_cast<int>(got / platform::kSectorBytes), slot, hurry_);
        lock.lock();
        s.got = got;
        s.job = Job::Done;
        s.done.store(true, std::memory_order_release);
        done_.notify_one();
    }
}
