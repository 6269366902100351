#include "cardreader/SectorWindow.h"

#include <system_error>
#include <utility>

#include "cardreader/CardDataFile.h"

SectorWindow::SectorWindow(const CardDataFile& file, Work work, bool readAhead)
    : file_(file), readAhead_(readAhead), bytes_(new std::uint8_t[kWhole]), work_(std::move(work)) {}

SectorWindow::~SectorWindow() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    asked_.notify_one();
    // A read in flight ends first: the helper never writes into freed bytes.
    if (helper_.joinable()) helper_.join();
}

// Moves the window to sector n: the window read ahead when n is in it,
// else the one read now from n.
std::uint8_t* SectorWindow::Move(std::uint64_t n) {
    long got = -1;
    std::uint64_t first = n;
    if (ahead_ && n >= aheadFirst_ && n - aheadFirst_ < kSectors && Collect(got)) {
        std::swap(bytes_, spare_);
        std::swap(bytesSlot_, spareSlot_);
        first = aheadFirst_;
        slot_ = work_ ? bytesSlot_ : -1;
    } else {
        if (ahead_) Collect(got);  // the spare buffer is the caller's again
        got = file_.ReadSectors(n, kSectors, bytes_.get());
        slot_ = -1;
    }
    first_ = first;
    count_ = got < 0 ? 0 : static_cast<std::uint64_t>(got) / platform::kSectorBytes;
    AskAhead();
    return Holds(n) ? bytes_.get() + (n - first_) * platform::kSectorBytes : nullptr;
}

// Hands the spare buffer to the helper for the window after this one, when
// this one is whole and the file goes on past it.
void SectorWindow::AskAhead() {
    const std::uint64_t next = first_ + kSectors;
    if (!readAhead_ || count_ != kSectors || next * platform::kSectorBytes >= file_.SizeBytes()) return;
    if (!helper_.joinable()) {
        if (!spare_) spare_.reset(new std::uint8_t[kWhole]);
        try {
            helper_ = std::thread([this] { ReadAhead(); });
        } catch (const std::system_error&) {
            return;  // no thread to be had: the caller reads every window itself
        }
    }
    {
        const std::lock_guard lock(mutex_);
        job_ = Job::Asked;
        jobFirst_ = next;
        jobBytes_ = spare_.get();
        jobSlot_ = spareSlot_;
    }
    asked_.notify_one();
    ahead_ = true;
    aheadFirst_ = next;
}

// Takes the spare buffer back. True with the bytes the helper read; false
// when the helper had not begun, and the job is withdrawn: on a busy
// machine the helper may not have been woken yet, and reading at once beats
// waiting for it.
bool SectorWindow::Collect(long& got) {
    ahead_ = false;
    std::unique_lock lock(mutex_);
    if (job_ == Job::Asked) {
        job_ = Job::None;
        return false;
    }
    done_.wait(lock, [this] { return job_ == Job::Done; });
    job_ = Job::None;
    got = jobGot_;
    return true;
}

void SectorWindow::ReadAhead() {
    std::unique_lock lock(mutex_);
    for (;;) {
        asked_.wait(lock, [this] { return quit_ || job_ == Job::Asked; });
        if (quit_) return;
        job_ = Job::Reading;
        const std::uint64_t first = jobFirst_;
        std::uint8_t* const into = jobBytes_;
        const int slot = jobSlot_;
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
        if (work_ && got > 0) work_(first, into, static_cast<int>(got / platform::kSectorBytes), slot);
        lock.lock();
        jobGot_ = got;
        job_ = Job::Done;
        done_.notify_one();
    }
}
