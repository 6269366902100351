/*
 * Runs folder watchers on real directories and checks what they report, that they stop together
 * and how many fit at once. The first test hands each watcher a callback from Reports, which
 * counts by index under a mutex, then blocks in WaitFor until the count is reached. Only the
 * closing check, that nothing more arrives after StopAll, has to rely on a short sleep.
 */
#include "platform/FolderWatchers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Counts the changes each watcher reports.
struct Reports {
    std::mutex m;
    std::condition_variable cv;
    int counts[2] = {0, 0};

    // The callback captures this, so the Reports object must outlive the watchers; the test
    // declares it before them and so destroys it after them.
    std::function<void(int)> Callback() {
        return [this](int index) {
            std::lock_guard lock(m);
            ++counts[index];
            cv.notify_all();
        };
    }
    // Asks for at least a count, as one change may bring several reports; false means ten seconds
    // passed without enough.
    bool WaitFor(int index, int atLeast) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return counts[index] >= atLeast; });
    }
};

TEST(FolderWatchers, ReportChangesByIndexAndStopTogether) {
    qwtest::ScratchDir dir;
    const std::string a = dir.Folder("a"), b = dir.Folder("b");
    Reports reports;
    platform::FolderWatchers watchers;
    ASSERT_TRUE(watchers.Start(a, 0, reports.Callback()));
    ASSERT_TRUE(watchers.Start(b, 1, reports.Callback()));
    EXPECT_FALSE(watchers.Start(dir.path() + "missing", 1, reports.Callback()));
    EXPECT_EQ(watchers.Count(), 2);

    fs::create_directory(b + "/new");
    ASSERT_TRUE(reports.WaitFor(1, 1));
    fs::rename(a, dir.path() + "a2");  // the folder itself goes: one last report
    ASSERT_TRUE(reports.WaitFor(0, 1));

    watchers.StopAll();
    EXPECT_EQ(watchers.Count(), 0);
    int before;
    {
        std::lock_guard lock(reports.m);
        before = reports.counts[1];
    }
    fs::create_directory(b + "/after");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(reports.m);
    EXPECT_EQ(reports.counts[1], before) << "nothing reported after StopAll";
}

TEST(FolderWatchers, AtMostThirtyTwoAndReusableAfterStop) {
    qwtest::ScratchDir dir;
    platform::FolderWatchers watchers;
    // The same folder is watched every time, so the limit counts watchers and not distinct
    // folders.
    for (int i = 0; i < platform::FolderWatchers::kMaxWatchers; ++i)
        ASSERT_TRUE(watchers.Start(dir.path(), i, [](int) {}));
    EXPECT_FALSE(watchers.Start(dir.path(), 32, [](int) {}));
    watchers.StopAll();
    EXPECT_TRUE(watchers.Start(dir.path(), 0, [](int) {}));
}  // the destructor stops the last one

}  // namespace
