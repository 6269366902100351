// Moving a ZCA file in time: every data block's start time moves by exactly
// the shift while every other byte stays, a failure part way leaves the file
// byte for byte as it was, and the time at the end of a file name moves
// with it.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ScratchDir.h"
#include "tests/support/FileBytes.h"
#include "tests/zca/ZcaTestSupport.h"
#include "zca/ZCAtimeShift.h"

using namespace zcatest;

namespace {

const VRT64 kStart(2024, 6, 1, 21, 30, 7, 250000);

// Two channels, 3000 records: several data blocks.
std::string Fixture(const qwtest::ScratchDir& dir, const std::string& name) {
    std::vector<Rec> r;
    for (int i = 0; i < 3000; ++i) r.push_back({1000 + i * 137LL, {1 + i % 2}});
    return WriteZca(dir.path() + name, 2, kStart, r);
}

void Overwrite(const std::string& path, long at, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

TEST(ZCAtimeShift, MovesEveryBlockTimeByTheShiftAndNothingElse) {
    qwtest::ScratchDir dir;
    const std::string path = Fixture(dir, "a.zca");
    ASSERT_FALSE(path.empty());
    const std::string before = qwtest::ReadFile(path);
    const Dots dotsBefore = ReadDots(path);
    ASSERT_GT(before.size(), 5u * 512);
    constexpr int64_t kHour = 3600000000LL;
    int64_t calls = 0, total = 0;
    ASSERT_EQ(zcatime::ShiftBlockTimes(path, kHour,
                                       [&](int64_t done, int64_t all) {
                                           calls = done;
                                           total = all;
                                           return true;
                                       }),
              zcatime::ShiftResult::Done);
    EXPECT_EQ(calls, int64_t(before.size() / 512));
    EXPECT_EQ(total, calls);

    const std::string after = qwtest::ReadFile(path);
    ASSERT_EQ(after.size(), before.size());
    int changedBlocks = 0;
    for (size_t b = 0; b < before.size(); b += 512) {
        // Only the 20 characters of a data block's start time may differ.
        const bool data = (uint8_t(before[b + 4]) == 16 || uint8_t(before[b + 4]) == 17) && before[b + 5] == 0;
        for (size_t i = 0; i < 512; ++i)
            if (before[b + i] != after[b + i]) {
                ASSERT_TRUE(data && i >= 8 && i < 28) << "block " << b / 512 << " byte " << i;
            }
        changedBlocks += before.compare(b, 512, after, b, 512) != 0;
    }
    EXPECT_GE(changedBlocks, 3);
    const Dots dotsAfter = ReadDots(path);
    ASSERT_EQ(dotsAfter.size(), dotsBefore.size());
    for (size_t i = 0; i < dotsAfter.size(); ++i) {
        ASSERT_EQ(dotsAfter[i].first - dotsBefore[i].first, kHour) << i;
        ASSERT_EQ(dotsAfter[i].second, dotsBefore[i].second);
    }
    // Back again: the original bytes.
    ASSERT_EQ(zcatime::ShiftBlockTimes(path, -kHour), zcatime::ShiftResult::Done);
    EXPECT_EQ(qwtest::ReadFile(path), before);
}

TEST(ZCAtimeShift, AFailurePartWayLeavesTheFileAsItWas) {
    qwtest::ScratchDir dir;
    const std::string path = Fixture(dir, "a.zca");
    const std::string good = qwtest::ReadFile(path);
    // The last data block's date spoilt: the blocks before it are shifted
    // first, in the copy only.
    const long last = long(good.size()) - 512;
    ASSERT_TRUE(uint8_t(good[size_t(last) + 4]) == 16 || uint8_t(good[size_t(last) + 4]) == 17);
    Overwrite(path, last + 8, "2024O601");
    const std::string spoilt = qwtest::ReadFile(path);
    std::string why;
    EXPECT_EQ(zcatime::ShiftBlockTimes(path, 1000000, {}, &why), zcatime::ShiftResult::FileError);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(qwtest::ReadFile(path), spoilt);

    // Stopped half way: unchanged too, and no temporary file is left.
    Overwrite(path, last + 8, good.substr(size_t(last) + 8, 8));
    EXPECT_EQ(zcatime::ShiftBlockTimes(path, 1000000, [](int64_t done, int64_t) { return done < 3; }),
              zcatime::ShiftResult::Stopped);
    EXPECT_EQ(qwtest::ReadFile(path), good);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    EXPECT_EQ(zcatime::ShiftBlockTimes(dir.path() + "missing.zca", 1), zcatime::ShiftResult::CannotOpen);
}

TEST(ZCAtimeShift, NamesEndingInATimeMoveWithTheShift) {
    constexpr int64_t kHour = 3600000000LL;
    struct Case {
        const char* path;
        int64_t shift;
        const char* expected;
    } cases[] = {
        {"/d/bats 20240601 2130 07.zca", kHour, "/d/bats 20240601 2230 07.zca"},
        {"/d/bats 20240601 2330 07.zca", kHour, "/d/bats 20240602 0030 07.zca"},
        {"/d/x20241231 2359 59.zca", 1000000, "/d/x20250101 0000 00.zca"},
        {"/d/bats 20240601 2130 07.zca", -30 * 60 * 1000000LL, "/d/bats 20240601 2100 07.zca"},
        {"/d/20240601 2130 07.zca", kHour, ""},       // no more than the time
        {"/d/bats 20241301 2130 07.zca", kHour, ""},  // month 13
        {"/d/bats 20240601_2130 07.zca", kHour, ""},  // no blank after the date
        {"/d/bats 18990601 2130 07.zca", kHour, ""},  // before 1900
        {"/d/bats.zca", kHour, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(zcatime::ShiftedPath(c.path, c.shift), c.expected) << c.path;
}

TEST(ZCAtimeShift, OnlyValidTimesAfter1969SeedTheFixer) {
    EXPECT_TRUE(zcatime::CanSeed(VRT64(2024, 6, 1, 21, 30, 7, 0)));
    EXPECT_TRUE(zcatime::CanSeed(VRT64(1970, 1, 1, 0, 0, 0, 0)));
    EXPECT_FALSE(zcatime::CanSeed(VRT64(1969, 12, 31, 23, 59, 59, 0)));
    EXPECT_FALSE(zcatime::CanSeed(VRT64(VRT64::Invalid)));
}
