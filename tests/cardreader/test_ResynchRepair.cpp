#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "cardreader/ResynchRepair.h"
#include "core/VRT64.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;

constexpr std::int64_t kSecond = 1'000'000;
const VRT64 kEpoch(2000, 1, 1, 12, 0, 0, 0);
// Good times in 2012 (half a second after the full second), bad ones in 2001.
const std::int64_t kGood = (VRT64(2012, 5, 6, 21, 0, 0, 500000) - kEpoch).GetValue();
const std::int64_t kBad = (VRT64(2001, 3, 1, 3, 0, 0, 250000) - kEpoch).GetValue();

std::string Image(const std::vector<CardSector>& sectors) {
    std::string b;
    for (const auto& s : sectors) b.append(reinterpret_cast<const char*>(s.b.data()), s.b.size());
    return b;
}

// A card whose stamps read `early` + t up to the resynchronisation record
// (A = `a` + 5 s, O = `o` + 5 s), `late` + t after it. The clock record at
// the start of the record's own sector reads `ownClock` + 3 s.
std::vector<CardSector> Card(std::int64_t early, std::int64_t a, std::int64_t o, std::int64_t ownClock,
                             std::int64_t late) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    CardSector s1 = CardSector::Data(1, 0xFF, false).At(6).Record(0xF6, early);
    s1.Record(0xF1, early + kSecond).Interval(1000, 2).Interval(3000, 2).Record(0xF2, early + 2 * kSecond);
    v.push_back(s1);
    CardSector s2 = CardSector::Data(2, 0xFF, false).At(6).Record(0xF6, ownClock + 3 * kSecond);
    s2.Record(0xF1, early + 4 * kSecond).Interval(777, 2);
    s2.Put({0xF7}).Stamp(a + 5 * kSecond, false).Stamp(o + 5 * kSecond);
    s2.Record(0xF1, late + 6 * kSecond);
    v.push_back(s2);
    CardSector s3 = CardSector::Data(3, 0xFF, false).At(6).Record(0xF6, late + 7 * kSecond);
    s3.Put({0xF7, 0x81}).Stamp(late + 8 * kSecond, false).Stamp(late + 8 * kSecond);  // both good: nothing
    v.push_back(s3);
    return v;
}

TEST(ResynchRepair, ShiftsExactlyTheStampsSinceTheLastResynchronisation) {
    struct Case {
        const char* name;
        std::vector<CardSector> in, want;
        int corrections;
    };
    const Case cases[] = {
        // A in 2001, O in 2012: the stamps before it move by O - A; the clock
        // record at the start of the record's own sector stays as it is.
        {"bad first time", Card(kBad, kBad, kGood, kBad, kGood), Card(kGood, kGood, kGood, kBad, kGood), 1},
        // O bad, A good: the stamps carry O's error.
        {"bad second time", Card(kBad, kGood, kBad, kBad, kGood), Card(kGood, kGood, kGood, kBad, kGood), 1},
        // Both plausible: nothing changes.
        {"both good", Card(kBad, kGood, kGood, kBad, kGood), Card(kBad, kGood, kGood, kBad, kGood), 0},
    };
    for (const Case& c : cases) {
        qwtest::ScratchDir dir;
        const std::string in = dir.File("DATA.DAT"), out = dir.File("Batfile2.dat");
        qwtest::WriteCardImage(in, c.in);
        const std::atomic<int> stop{0};
        const ResynchRepairResult r = RepairResynchTimes(in, out, stop);
        ASSERT_TRUE(r.written) << c.name << ": " << r.message;
        EXPECT_EQ(r.corrections, c.corrections) << c.name;
        EXPECT_EQ(r.sectors, 3u) << c.name;
        EXPECT_EQ(qwtest::ReadFile(out), Image(c.want)) << c.name;
    }
}

TEST(ResynchRepair, HalfSecondIsPackedAsFiveTenthsAndNoTicks) {
    // kGood lies 0.5 s after its full second: its first two bytes.
    CardSector s;
    s.At(0).Stamp(kGood);
    EXPECT_EQ(s.b[0], 0);
    EXPECT_EQ(s.b[1], 5);
    qwtest::ScratchDir dir;
    const std::string in = dir.File("DATA.DAT"), out = dir.File("fixed.dat");
    qwtest::WriteCardImage(in, Card(kBad, kBad, kGood, kBad, kGood));
    const std::atomic<int> stop{0};
    ASSERT_TRUE(RepairResynchTimes(in, out, stop).written);
    const std::string fixed = qwtest::ReadFile(out);
    // The restart record of sector 1 (code at 15, time from 16): 1.5 s.
    EXPECT_EQ(static_cast<std::uint8_t>(fixed[512 + 16]), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(fixed[512 + 17]), 5);
}

TEST(ResynchRepair, FileWithoutResynchronisationIsCopiedAndErrorsAreReported) {
    qwtest::ScratchDir dir;
    std::vector<CardSector> plain{CardSector::Signature(0)};
    plain.push_back(CardSector::Data(1, 0xFF, false).At(6).Record(0xF6, kBad).Record(0xF1, kBad).Interval(900, 2));
    plain.push_back(CardSector::Data(2));
    const std::string in = dir.File("DATA.DAT"), out = dir.File("copy.dat");
    qwtest::WriteCardImage(in, plain);
    std::atomic<int> stop{0};
    ASSERT_TRUE(RepairResynchTimes(in, out, stop).written);
    EXPECT_EQ(qwtest::ReadFile(out), Image(plain));

    // Stopped: no copy. Not a card file, or none: the message says so.
    stop = 1;
    const std::string stopped = dir.File("stopped.dat");
    EXPECT_FALSE(RepairResynchTimes(in, stopped, stop).written);
    EXPECT_FALSE(qwtest::Exists(stopped));
    stop = 0;
    qwtest::WriteFile(dir.File("junk.dat"), std::string(1024, 'x'));
    EXPECT_EQ(RepairResynchTimes(dir.File("junk.dat"), dir.File("o1.dat"), stop).message, "ERROR - Bad input file");
    EXPECT_EQ(RepairResynchTimes(dir.File("none.dat"), dir.File("o2.dat"), stop).message, "Couldn't open input file");
    EXPECT_FALSE(qwtest::Exists(dir.File("o1.dat")));
}

}  // namespace
