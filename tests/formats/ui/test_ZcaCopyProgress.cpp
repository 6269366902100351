/*
 * Writes a small one-channel recording, reopens it and runs both copy functions on it, checking
 * their return values. After the purged copy it also looks for the new file and for a progress
 * window left open.
 */
#include "formats/ui/ZcaCopyProgress.h"

#include "formats/ZCAfile.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
fs::path Scratch() { return fs::path(qwtest::FreshFolder("zcacopy")).parent_path(); }

// A one-channel file of `count` dots 50 µs apart.
std::string WriteRegular(const fs::path& p, int count) {
    const VRT64 t0(2021, 6, 1, 21, 5, 9, 0);
    ZCAfile w;
    w.SetFileName(p.string());
    ChannelData c;
    c.SetDivisionRatio(16);
    w.AddChannel(c);
    EXPECT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(t0);
    // The start record comes first, so the file holds count + 1 records: 3000 gives 3001, the last
    // one 150 ms after t0.
    for (int i = 1; i <= count; ++i) w.WriteRecordAtTime(t0 + int64_t(50) * i);
    EXPECT_EQ(w.CloseWrite(), 0);
    return p.string();
}
}  // namespace

// The progress window follows the copy and is gone when it returns; the copy
// itself is the engine's.
TEST(ZcaCopyProgress, CopiesRunBehindAProgressWindowThatCloses) {
    const auto dir = Scratch();
    ZCAfile source;
    source.SetFileName(WriteRegular(dir / "night.zca", 3000));
    ASSERT_EQ(source.Open(), 1);

    // Stays -1 unless a visible window still holds a progress bar; a bar standing at 0 would be
    // noticed too.
    int maxSeen = -1;
    ASSERT_EQ(SavePurgedCopyWithProgress(source), 1);
    EXPECT_TRUE(fs::exists(dir / "night_Purged.zca"));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* bar = w->findChild<QProgressBar*>(); bar && w->isVisible()) maxSeen = bar->value();
    EXPECT_EQ(maxSeen, -1) << "the progress window stays open after the copy";

    ASSERT_EQ(SaveSectionWithProgress(source, 0, 4000), 1);
    fs::remove_all(dir);
}
