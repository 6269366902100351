/*
 * Checks that setting the times in a card file and erasing the card change the bytes they should
 * and no others. Card images are built in memory, written to a scratch folder and handed to
 * CardEraser, then the files before and after are compared byte by byte. An erase may change the
 * time fields in sector 0 and the first byte of each data sector; it also empties the log folders
 * beside the card file, unless it is stopped or finds no free sector. A stop flag, set beforehand
 * or raised from the progress callback, ends an erase early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "cardreader/CardEraser.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;

// The last value can be followed into the file: -300 is 0xFED4 in 16 bits, stored low byte first,
// so offset 56 holds 0xD4 and offset 57 holds 0xFE.
const card::CardTimeFields kTimes{0x00030507u, 0x06000000u, 0x12000000u, -300};

// The byte offsets where two images differ (and a length change as -1).
std::vector<long> Diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Only the common length is compared, so images of unequal size still give their differing
    // offsets after the -1. Offsets come out ascending, and callers must list what they expect in
    // that order.
    std::vector<long> d;
    if (a.size() != b.size()) d.push_back(-1);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) d.push_back(static_cast<long>(i));
    return d;
}

// The offsets of the time fields in sector 0 whose value changes.
std::vector<long> TimeFieldChanges(const std::vector<std::uint8_t>& before) {
    // The fields are put into a copy and the copy is diffed, so a time byte that already holds its
    // new value is left out, just as it is when the files are compared.
    std::vector<std::uint8_t> after = before;
    card::PutTimeFields(after.data(), kTimes);
    return Diff(before, after);
}

// Sector 0 comes first, then tables, data and blanks, so the first data sector is number tables +
// 1. Data types alternate between 0xFF and 0xF1, so an erase that handled only one of them would
// fail.
std::vector<CardSector> Card(int tables, int data, int blanks) {
    std::vector<CardSector> v{CardSector::Signature(static_cast<std::uint32_t>(tables + data + blanks))};
    for (int i = 0; i < tables; ++i) v.push_back(CardSector::Table(static_cast<std::uint32_t>(i + 1)));
    for (int i = 0; i < data; ++i)
        v.push_back(CardSector::Data(static_cast<std::uint32_t>(tables + i + 1), i % 2 ? 0xF1 : 0xFF));
    v.resize(v.size() + static_cast<std::size_t>(blanks));
    return v;
}

TEST(CardEraser, SetWritesOnlyTheTimeFields) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("DATA.DAT");
    qwtest::WriteCardImage(path, Card(0, 0, 8));
    const auto before = qwtest::ReadBytes(path);

    const CardEraser::Result r = CardEraser::SetTimes(path, kTimes);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Begin an End times set");
    const auto after = qwtest::ReadBytes(path);
    EXPECT_EQ(Diff(before, after), TimeFieldChanges(before));
    EXPECT_EQ(after[56], 0xD4);
    EXPECT_EQ(after[57], 0xFE);
}

TEST(CardEraser, RefusesFilesThatAreNotCardFiles) {
    qwtest::ScratchDir dir;
    const std::string bad = dir.Write("bad.dat", std::string(1024, 'x'));
    const std::string shortFile = dir.Write("short.dat", "Dravelin");
    std::atomic<int> stop{0};
    const struct {
        std::string path, message;
    } cases[] = {{bad, "ERROR - Bad file"},
                 {shortFile, "ERROR - Couldn't read first 32 bytes"},
                 {dir.path() + "missing.dat", "Couldn't open file"},
                 {dir.Folder("folder"), "Couldn't open file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Only two of the paths are readable files. Their bytes must be unchanged after both
        // calls, so a refusal has to come before the times are written.
        const bool file = c.path == bad || c.path == shortFile;
        const auto before = file ? qwtest::ReadFile(c.path) : std::string();
        EXPECT_EQ(CardEraser::SetTimes(c.path, kTimes).message, c.message);
        EXPECT_EQ(CardEraser::Erase(c.path, kTimes, stop, {}).message, c.message);
        if (file) {
            EXPECT_EQ(qwtest::ReadFile(c.path), before);
        }
    }
}

// The number in the message is the first free sector: with 3 tables and 4 data sectors, data fills
// sectors 4 to 7 and the message names 8. Without data no number is given, even after 512 tables.
TEST(CardEraser, EraseBlanksTheFirstByteOfEachDataSectorUpToTheFreePart) {
    const struct {
        int tables, data;
        std::string message;
    } cases[] = {
        {0, 5, "Disk Erased to Sector 6"},
        {0, 0, "Disk Erased"},
        {512, 0, "Disk Erased"},
        {3, 4, "Disk Erased to Sector 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + " " + std::to_string(c.tables));
        qwtest::ScratchDir dir;
        const std::string path = dir.File("card/DATA.DAT");
        qwtest::WriteCardImage(path, Card(c.tables, c.data, 3));
        dir.Write("card/log/a.log");
        dir.Write("card/logs/b.log");
        dir.Folder("card/logs/keep");
        dir.Write("card/Backup.log");
        const auto before = qwtest::ReadBytes(path);

        std::atomic<int> stop{0};
        const CardEraser::Result r = CardEraser::Erase(path, kTimes, stop, {});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.message, c.message);
        std::vector<long> expected = TimeFieldChanges(before);
        // Appended after the sector 0 offsets to keep the list ascending. With 3 tables the first
        // one is 4 * 512 = 2048.
        for (int i = 0; i < c.data; ++i) expected.push_back(static_cast<long>(c.tables + 1 + i) * 512);
        EXPECT_EQ(Diff(before, qwtest::ReadBytes(path)), expected);
        // Files directly in log and logs go, but a subfolder stays, and so does a .log file next
        // to the card file.
        EXPECT_TRUE(qwtest::FilesIn(dir.path() + "card/log").empty());
        EXPECT_EQ(qwtest::FilesIn(dir.path() + "card/logs"), std::vector<std::string>{"keep"});
        EXPECT_TRUE(qwtest::Exists(dir.path() + "card/Backup.log"));
    }
}

TEST(CardEraser, AFullCardIsFreedButReportedAndKeepsItsLogs) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("DATA.DAT");
    // No blank sector follows the data, so the search for the free part runs off the end of the
    // file. By then all four data sectors are blanked, yet the result is a failure.
    qwtest::WriteCardImage(path, Card(0, 4, 0));
    dir.Write("log/a.log");
    std::atomic<int> stop{0};
    const CardEraser::Result r = CardEraser::Erase(path, kTimes, stop, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "ERROR - couldn't read from next sector");
    const auto after = qwtest::ReadBytes(path);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(after[static_cast<std::size_t>(n) * 512], 0x20) << n;
    EXPECT_TRUE(qwtest::Exists(dir.path() + "log/a.log"));
}

TEST(CardEraser, StopBeforeTheFirstSectorLeavesTheDataAndLogs) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("DATA.DAT");
    qwtest::WriteCardImage(path, Card(0, 4, 2));
    dir.Write("log/a.log");
    const auto before = qwtest::ReadBytes(path);
    // The flag is up before the call, yet the time fields still change: they are written before
    // the stop takes effect.
    std::atomic<int> stop{1};
    const CardEraser::Result r = CardEraser::Erase(path, kTimes, stop, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Erasure cancelled at Sector 0");
    EXPECT_EQ(Diff(before, qwtest::ReadBytes(path)), TimeFieldChanges(before));
    EXPECT_TRUE(qwtest::Exists(dir.path() + "log/a.log"));
}

// An Erase stopped at any point (as a kill would leave it) is finished by
// the next one: no data sector is left behind a blank first data sector.
TEST(CardEraser, AnEraseRunAgainAfterAStopFinishesTheJob) {
    const int data = 3000;  // progress every 1024 sectors: several stops
    // Each round uses a new card and stops one progress call later. Once stopAt exceeds the calls
    // a whole erase makes, the first run completes and the loop ends.
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE(stopAt);
        qwtest::ScratchDir dir;
        const std::string path = dir.File("DATA.DAT");
        std::vector<CardSector> card = Card(2, data, 2);
        card.insert(card.begin() + 1500, CardSector::Table(3));  // a table among the data stays
        qwtest::WriteCardImage(path, card);
        std::atomic<int> stop{0};
        int calls = 0;
        const CardEraser::Result first =
            CardEraser::Erase(path, kTimes, stop, [&](const std::string&) { stop = ++calls == stopAt; });
        stop = 0;
        const CardEraser::Result again = CardEraser::Erase(path, kTimes, stop, {});
        EXPECT_TRUE(again.ok);
        const std::vector<std::uint8_t> after = qwtest::ReadBytes(path);
        int left = 0;
        // Counts sectors that began with 0xF0 and now have the wrong first byte. The tables at 1,
        // 2 and 1500 must keep 0xF0; the others must read 0x20 wherever the first run stopped.
        for (std::size_t n = 1; n < card.size(); ++n)
            if (card[n].b[0] == 0xF0 && after[n * 512] != (n == 1500 || n <= 2 ? 0xF0 : 0x20)) ++left;
        EXPECT_EQ(left, 0);
        if (first.ok) break;
        EXPECT_EQ(first.message.rfind("Erasure cancelled at Sector ", 0), 0u) << first.message;
    }
}

}  // namespace
