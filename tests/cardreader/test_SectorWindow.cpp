#include "cardreader/SectorWindow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cardreader/CardDataFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr std::uint64_t kSector = platform::kSectorBytes;
constexpr std::uint64_t kWindow = SectorWindow::kSectors;

// Byte i of sector n: every sector differs from its neighbours and from
// the same place in the next window.
std::uint8_t ByteOf(std::uint64_t n, std::uint64_t i) { return static_cast<std::uint8_t>(n * 7 + n / 251 + i); }

std::string PatternOf(std::uint64_t bytes) {
    std::string s(bytes, '\0');
    for (std::uint64_t k = 0; k < bytes; ++k) s[k] = static_cast<char>(ByteOf(k / kSector, k % kSector));
    return s;
}

// Null, or why `p` is not sector n as the card holds it.
std::string Wrong(const std::uint8_t* p, std::uint64_t n) {
    if (!p) return "sector " + std::to_string(n) + " missing";
    for (std::uint64_t i = 0; i < kSector; ++i)
        if (p[i] != ByteOf(n, i)) return "sector " + std::to_string(n) + " byte " + std::to_string(i) + " differs";
    return {};
}

// The windows (by their first sectors) the helper's work has reached, told
// by the work itself: a caller that waits for that before it steps into a
// window takes that window from the helper. Without the wait, on a busy
// machine the helper may be woken only after the caller went through the
// window before, and the caller then reads the next one itself.
class WorkSeen {
public:
    void Saw(std::uint64_t first) {
        {
            const std::lock_guard lock(mutex_);
            seen_.insert(first);
        }
        changed_.notify_all();
    }
    // False only past a bound, so that a fault fails the test rather than
    // hanging it.
    bool Wait(std::uint64_t first) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.contains(first); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::uint64_t> seen_;
};

struct PatternCard {
    qwtest::ScratchDir dir{"sectorwindow"};
    std::string path = dir.File("CARD.DAT");
    CardDataFile file;
    explicit PatternCard(std::uint64_t bytes) {
        qwtest::WriteFile(path, PatternOf(bytes));
        EXPECT_TRUE(file.Open(path));
    }
};

// Walks from sector 0 as a pass does, marking each sector it takes; the
// marks must stay while the window does (a pass decodes the sector it
// marked), and the walk ends at the last whole sector.
TEST(SectorWindow, WalksEveryWholeSectorAndKeepsMarksWhileTheWindowStays) {
    const std::uint64_t sizes[] = {0,
                                   100,
                                   5 * kSector,
                                   kWindow * kSector,
                                   (kWindow + 3) * kSector + 100,
                                   (2 * kWindow + kWindow / 2) * kSector + 200,
                                   3 * kWindow * kSector};
    for (const std::uint64_t size : sizes) {
        SCOPED_TRACE(size);
        PatternCard card(size);
        SectorWindow window(card.file);
        const std::uint64_t whole = size / kSector;
        std::uint64_t n = 0;
        for (; n < whole; ++n) {
            std::uint8_t* s = window.Sector(n);
            ASSERT_EQ(Wrong(s, n), "");
            s[0] = static_cast<std::uint8_t>(~s[0]);
            const std::uint64_t start = n - n % kWindow;
            ASSERT_TRUE(window.Holds(start));
            ASSERT_EQ(window.Sector(start)[0], static_cast<std::uint8_t>(~ByteOf(start, 0))) << n;
        }
        EXPECT_EQ(window.Sector(n), nullptr);
        EXPECT_EQ(window.Sector(n + kWindow), nullptr);
        // After the end, the start reads again.
        if (whole) {
            EXPECT_EQ(Wrong(window.Sector(0), 0), "");
        }
    }
}

// Jumps back, forward past the next window, into the middle of the window
// read ahead, into the second window read ahead, and past the end, each
// followed by steps in order.
TEST(SectorWindow, RandomAccessReadsAtOnceAndTheWalkGoesOnFromThere) {
    const std::uint64_t whole = 5 * kWindow + 17;
    PatternCard card(whole * kSector);
    SectorWindow window(card.file);
    const std::uint64_t visits[] = {10,         3 * kWindow + 1, 5, 5 + kWindow,     5 + 2 * kWindow + 40,
                                    whole,      whole - 1,       0, 2 * kWindow + 7, kWindow - 1,
                                    4 * kWindow};
    for (const std::uint64_t at : visits) {
        SCOPED_TRACE(at);
        for (std::uint64_t n = at; n < at + 3; ++n) {
            if (n < whole)
                ASSERT_EQ(Wrong(window.Sector(n), n), "");
            else
                ASSERT_EQ(window.Sector(n), nullptr);
        }
    }
    // Destroyed with a read ahead asked for: the helper is joined.
}

// The card shrinks after it was opened, before the walk: the walk ends at
// the new end, never with wrong bytes, though the windows read ahead were
// asked for by the size at the opening. (A cut while a read is under way
// may give zeros for the bytes cut: the kernel's, not the window's.)
TEST(SectorWindow, FileCutShortAfterOpeningEndsTheWalk) {
    PatternCard card(4 * kWindow * kSector);
    SectorWindow window(card.file);
    const std::uint64_t cut = kWindow + kWindow / 2;
    ASSERT_EQ(::truncate(card.path.c_str(), static_cast<off_t>(cut * kSector)), 0);
    std::uint64_t n = 0;
    for (std::uint8_t* s; (s = window.Sector(n)) != nullptr; ++n) ASSERT_EQ(Wrong(s, n), "");
    EXPECT_EQ(n, cut);
}

// A read that fails (the process's own memory read through /proc at an
// address nothing is mapped at) gives null, before and after good windows.
TEST(SectorWindow, ReadErrorGivesNull) {
    CardDataFile mem;
    if (!mem.Open("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
    // 512-byte aligned, so that one sector number reaches it.
    std::vector<std::uint8_t> bytes(2 * kSector);
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    std::uint8_t* const aligned = bytes.data() + (kSector - at % kSector) % kSector;
    std::memset(aligned, 0x5A, kSector);
    const std::uint64_t n = reinterpret_cast<std::uintptr_t>(aligned) / kSector;

    SectorWindow window(mem);
    EXPECT_EQ(window.Sector(0), nullptr);
    const std::uint8_t* s = window.Sector(n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], 0x5A);
    EXPECT_EQ(s[kSector - 1], 0x5A);
    EXPECT_EQ(window.Sector(0), nullptr);
}

}  // namespace

// The helper's work on a window reaches the caller with it: each window
// the caller gets from the helper was worked on in its slot, from its own
// first sector and over its own bytes; one the caller read itself was not.
TEST(SectorWindow, WorkOnAWindowReadAheadComesWithIt) {
    PatternCard card((3 * kWindow + 10) * kSector);
    struct Done {
        std::uint64_t first = 0;
        int sectors = 0;
        bool bytesRight = false;
    } done[SectorWindow::kSlots];
    WorkSeen worked;
    SectorWindow window(card.file, [&done, &worked](std::uint64_t first, const std::uint8_t* bytes, int sectors,
                                                    int slot, const std::atomic<bool>&) {
        done[slot] = {first, sectors, true};
        for (int k = 0; k < sectors; ++k)
            if (!Wrong(bytes + static_cast<std::uint64_t>(k) * kSector, first + static_cast<std::uint64_t>(k)).empty())
                done[slot].bytesRight = false;
        worked.Saw(first);
    });
    int fromHelper = 0;
    for (std::uint64_t n = 0; n < 3 * kWindow + 10; ++n) {
        // Each window after the first is worked on before the caller
        // steps into it.
        if (n > 0 && n % kWindow == 0) {
            ASSERT_TRUE(worked.Wait(n)) << n;
        }
        ASSERT_EQ(Wrong(window.Sector(n), n), "");
        if (n % kWindow != 0) continue;
        ASSERT_EQ(window.First(), n);
        if (n == 0) {
            EXPECT_EQ(window.Slot(), -1) << "the first window is the caller's own read";
        }
        if (window.Slot() < 0) continue;
        ++fromHelper;
        const Done& d = done[window.Slot()];
        EXPECT_EQ(d.first, n);
        EXPECT_EQ(d.sectors, n < 3 * kWindow ? static_cast<int>(kWindow) : 10);
        EXPECT_TRUE(d.bytesRight);
    }
    EXPECT_EQ(fromHelper, 3);
}

// Work that would go on for ever (it ends only when told to hurry) is told
// so once the caller waits for its window, which then comes at once: the
// caller never waits for more than the read. The caller steps into each
// window after the first once the work on it has begun, so that it waits
// for every one of them.
TEST(SectorWindow, TheCallerWaitingEndsTheWorkOnItsWindow) {
    PatternCard card((4 * kWindow) * kSector);
    std::atomic<int> hurried{0};
    WorkSeen begun;
    SectorWindow window(card.file, [&hurried, &begun](std::uint64_t first, const std::uint8_t*, int, int,
                                                      const std::atomic<bool>& hurry) {
        begun.Saw(first);
        // A bound, so that a fault fails the test rather than hanging it.
        for (int k = 0; k < 20'000 && !hurry.load(); ++k) usleep(1000);
        if (hurry.load()) ++hurried;
    });
    for (std::uint64_t n = 0; n < 4 * kWindow; ++n) {
        if (n > 0 && n % kWindow == 0) {
            ASSERT_TRUE(begun.Wait(n)) << n;
        }
        ASSERT_EQ(Wrong(window.Sector(n), n), "");
    }
    EXPECT_EQ(hurried.load(), 3);
}
