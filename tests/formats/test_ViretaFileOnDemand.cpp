// The ZC file object's frequencies made on demand and its data bytes freed
// after decoding, compared on random recordings with the plain forms: every
// way of asking for frequencies gives what a loop over the decoded times
// gives, and saving or rewriting the header writes the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/ViretaFile.h"
#include "platform/CpuFeatures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ints = std::vector<std::int32_t>;

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A type-132 recording of `points` points written by our own writer: calls
// of slowly changing intervals with gaps, a few long jumps, cleared and
// selected runs; header Divrat `divrat`, RES `res` (the data bytes are
// written unscaled, so another RES scales them when read).
Bytes RandomRecording(std::mt19937& rng, int points, int divrat, int res) {
    Ints times{0};
    std::vector<std::uint8_t> statuses{2};
    std::int32_t interval = 30;
    while (static_cast<int>(times.size()) < points) {
        const unsigned pick = rng() % 200;
        if (pick == 0)
            interval = 2000 + static_cast<std::int32_t>(rng() % 60000);
        else if (pick < 4)
            interval = 1 + static_cast<std::int32_t>(rng() % 5);
        else
            interval = std::clamp<std::int32_t>(interval + static_cast<std::int32_t>(rng() % 9) - 4, 8, 400);
        times.push_back(times.back() + interval);
        const unsigned s = rng() % 50;
        statuses.push_back(s == 0 ? 1 : s == 1 ? 3 : 2);
    }
    ViretaFile f;
    EXPECT_EQ(f.MakeType132Header(0, 0), 1);
    EXPECT_EQ(f.EnsurePointCapacity(static_cast<std::int64_t>(times.size())), 1);
    std::copy(times.begin(), times.end(), f.GetTimeArray());
    std::copy(statuses.begin(), statuses.end(), f.GetStatusArray());
    f.SetPointCount(static_cast<int>(times.size()));
    if (points >= 2) {
        EXPECT_GT(f.EncodeAll(), 0) << f.GetErrorText();
    }
    Bytes bytes(f.GetImage(), f.GetImage() + f.GetHeaderLength());
    ZcFileHeader::WriteWord(bytes.data() + ZcFileHeader::kOffDataOffset, f.GetHeaderLength());
    ZcFileHeader::WriteWord(bytes.data() + ZcFileHeader::kOffRes, res);
    bytes[ZcFileHeader::kOffDivrat] = static_cast<std::uint8_t>(divrat);
    bytes.insert(bytes.end(), f.GetImage() + f.GetDataPosition(),
                 f.GetImage() + f.GetDataPosition() + f.GetDataLength());
    return bytes;
}

// The plain form: one division per point, from the decoded times.
Ints PlainFrequencies(const std::int32_t* t, int n, int divrat) {
    Ints f(static_cast<std::size_t>(n), 0);
    for (int i = 2; i < n; ++i)
        f[i] = ZcFileHeader::FrequencyOfSpan(
            std::int64_t{static_cast<std::uint32_t>(t[i])} - std::int64_t{static_cast<std::uint32_t>(t[i - 2])},
            divrat);
    return f;
}

Ints Prefix(const std::int32_t* a, int n) { return Ints(a, a + n); }

class ViretaFileOnDemand : public ::testing::Test {
protected:
    qwtest::ScratchDir scratch{"zcdemand"};
    std::string dir = scratch.path();
};

TEST_F(ViretaFileOnDemand, EveryWayOfAskingForFrequenciesGivesThePlainValues) {
    std::mt19937 rng(20261213);
    // Several Divrats, RES scaled and not; sizes around the pieces of 1024.
    struct Case {
        int points, divrat, res;
    };
    const Case cases[] = {{2, 8, 25000},     {3, 8, 25000},    {1025, 1, 25000},  {3000, 16, 25000},
                          {5000, 64, 10000}, {2049, 2, 25000}, {1500, 37, 25000}, {40000, 8, 25000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("points " + std::to_string(c.points) + " divrat " + std::to_string(c.divrat) + " res " +
                     std::to_string(c.res));
        const std::string path = dir + "r.zc";
        WriteBytes(path, RandomRecording(rng, c.points, c.divrat, c.res));

        ViretaFile whole;
        ASSERT_EQ(whole.Load(path), 1) << whole.GetErrorText();
        const int n = whole.GetPointCount();
        ASSERT_EQ(n, c.points);
        const Ints plain = PlainFrequencies(whole.Times(), n, c.divrat);
        EXPECT_EQ(Prefix(whole.GetFrequencyArray(), n), plain);

        // Pieces of any size at any place, before and after the array is made.
        ViretaFile pieces;
        ASSERT_EQ(pieces.Load(path), 1);
        for (int made = 0; made < 2; ++made) {
            Ints got(static_cast<std::size_t>(n), -1);
            for (int first = 0; first < n;) {
                const int count = std::min(n - first, 1 + static_cast<int>(rng() % 2500));
                pieces.GetFrequencies(first, count, got.data() + first);
                first += count;
            }
            EXPECT_EQ(got, plain) << "array made: " << made;
            pieces.GetFrequencyArray();
        }

        ViretaFile arrays;
        ASSERT_EQ(arrays.Load(path), 1);
        std::int32_t* t = nullptr;
        std::uint8_t* s = nullptr;
        std::int32_t* f = nullptr;
        int count = 0;
        ASSERT_EQ(arrays.GetArrays(&t, &s, &f, &count), 1);
        ASSERT_EQ(count, n);
        EXPECT_EQ(Prefix(f, n), plain);
    }
}

TEST_F(ViretaFileOnDemand, FrequenciesStayThoseOfTheLoadUntilComputedAgain) {
    std::mt19937 rng(5);
    const std::string a = dir + "a.zc", b = dir + "b.zc";
    WriteBytes(a, RandomRecording(rng, 3000, 8, 25000));
    WriteBytes(b, RandomRecording(rng, 2000, 16, 25000));
    ViretaFile reference;
    ASSERT_EQ(reference.Load(a), 1);
    const int n = reference.GetPointCount();
    const Ints loaded = Prefix(reference.GetFrequencyArray(), n);

    // Times edited through the array, and the Divrat changed, after the
    // load: the load's frequencies until ComputeFrequencies.
    ViretaFile f;
    ASSERT_EQ(f.Load(a), 1);
    std::int32_t* t = f.GetTimeArray();
    for (int i = 10; i < n; ++i) t[i] += 7 * (i % 3);
    ASSERT_EQ(f.SetDivRatio(32), 1);
    EXPECT_EQ(Prefix(f.GetFrequencyArray(), n), loaded);
    Ints piece(100);
    f.GetFrequencies(5, 100, piece.data());
    EXPECT_EQ(piece, Ints(loaded.begin() + 5, loaded.begin() + 105));
    ASSERT_EQ(f.ComputeFrequencies(), 1);
    EXPECT_EQ(Prefix(f.GetFrequencyArray(), n), PlainFrequencies(f.Times(), n, 32));

    // A point count set after the load: the points that stood at the load
    // keep their frequencies.
    ViretaFile shortened;
    ASSERT_EQ(shortened.Load(a), 1);
    shortened.SetPointCount(n - 100);
    EXPECT_EQ(Prefix(shortened.GetFrequencyArray(), n - 100), Ints(loaded.begin(), loaded.end() - 100));

    // A second load whose first never made its frequencies: the second's.
    ViretaFile twice;
    ASSERT_EQ(twice.Load(a), 1);
    ASSERT_EQ(twice.Load(b), 1);
    EXPECT_EQ(Prefix(twice.GetFrequencyArray(), twice.GetPointCount()),
              PlainFrequencies(twice.Times(), twice.GetPointCount(), 16));

    // Turning the arrays into a ring zeroes the frequencies over the whole
    // capacity, made or not.
    ViretaFile ring;
    ASSERT_EQ(ring.Load(a), 1);
    ASSERT_EQ(ring.BeginIntervals(true, 8), 1);
    const std::int32_t* zeros = ring.GetFrequencyArray();
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(Prefix(zeros, ring.GetCapacity()), Ints(static_cast<std::size_t>(ring.GetCapacity()), 0));
}

TEST_F(ViretaFileOnDemand, FreedDataBytesSaveAndRewriteTheSameFiles) {
    std::mt19937 rng(11);
    for (const int res : {25000, 10000}) {
        SCOPED_TRACE("res " + std::to_string(res));
        const Bytes original = RandomRecording(rng, 4000, 8, res);
        for (const char* name : {"kept.zc", "freed.zc"}) WriteBytes(dir + name, original);
        ViretaFile kept, freed;
        ASSERT_EQ(kept.Load(dir + "kept.zc"), 1);
        ASSERT_EQ(freed.Load(dir + "freed.zc"), 1);
        const int headerLength = kept.GetHeaderLength();
        ASSERT_EQ(freed.ReleaseDataBytes(), 1);
        EXPECT_EQ(freed.GetDataLength(), 0);
        EXPECT_EQ(freed.GetHeaderText(), kept.GetHeaderText());
        EXPECT_EQ(std::memcmp(freed.GetImage(), kept.GetImage(), static_cast<std::size_t>(headerLength)), 0);

        // A header edit rewrites the header over the data on disk.
        for (ViretaFile* f : {&kept, &freed}) {
            ASSERT_EQ(f->SetNote("rewritten"), 1);
            ASSERT_EQ(f->RewriteHeader(), 1) << f->GetErrorText();
        }
        EXPECT_EQ(qwtest::ReadBytes(dir + "freed.zc"), qwtest::ReadBytes(dir + "kept.zc"));

        // Saving encodes the points, edited or not; later edits of the
        // header still fit.
        for (ViretaFile* f : {&kept, &freed}) {
            f->GetStatusArray()[17] = ZcStatusCleared;
            ASSERT_EQ(f->Save(), 1) << f->GetErrorText();
            ASSERT_EQ(f->SetExtraHeader("GUANO|Version:1.0\n"), 1);
            ASSERT_EQ(f->Save(), 1) << f->GetErrorText();
        }
        EXPECT_EQ(qwtest::ReadBytes(dir + "freed.zc"), qwtest::ReadBytes(dir + "kept.zc"));

        // Written elsewhere without saving first: the points, not a header
        // alone.
        ViretaFile shown;
        ASSERT_EQ(shown.LoadPoints(dir + "kept.zc"), 1);
        ASSERT_EQ(shown.WriteTo(dir + "copy.zc"), 1) << shown.GetErrorText();
        EXPECT_EQ(qwtest::ReadBytes(dir + "copy.zc"), qwtest::ReadBytes(dir + "kept.zc"));
    }

    // Fewer than two points: nothing to encode them from, the bytes stay.
    WriteBytes(dir + "one.zc", RandomRecording(rng, 1, 8, 25000));
    ViretaFile one;
    ASSERT_EQ(one.Load(dir + "one.zc"), 1);
    const int length = one.GetDataLength();
    EXPECT_EQ(one.ReleaseDataBytes(), 0);
    EXPECT_EQ(one.GetDataLength(), length);
}

// Everything a reader can see of a loaded file, but the times past the
// point count (unspecified).
struct Seen {
    int result, count, capacity, type, headerLength, dataPosition, dataLength;
    std::int64_t duration, start;
    std::string error;
    Ints times, frequencies;
    Bytes statuses, image;
    bool operator==(const Seen&) const = default;
};

Seen Look(ViretaFile& f, int result) {
    Seen s{result,
           f.GetPointCount(),
           f.GetCapacity(),
           f.GetType(),
           f.GetHeaderLength(),
           f.GetDataPosition(),
           f.GetDataLength(),
           f.GetDuration(),
           static_cast<std::int64_t>(f.GetStartTime().GetValue()),
           f.GetErrorText(),
           {},
           {},
           {},
           {}};
    s.times = Prefix(f.Times(), s.count);
    s.statuses.assign(f.GetStatusArray(), f.GetStatusArray() + s.capacity);
    s.frequencies = Prefix(f.GetFrequencyArray(), s.count);
    if (s.headerLength > 0) s.image.assign(f.GetImage(), f.GetImage() + s.headerLength + s.dataLength);
    return s;
}

TEST_F(ViretaFileOnDemand, LoadingPointsInPlaceEqualsLoadingAndFreeingTheBytes) {
    platform::ScopedVectorLevel vectors;
    std::mt19937 rng(77);
    std::vector<std::pair<std::string, Bytes>> files;
    for (int k = 0; k < 6; ++k) {
        const int points = k == 0 ? 2 : 1 + static_cast<int>(rng() % 20000);
        files.emplace_back("2024051" + std::to_string(k) + "_213011.zc",
                           RandomRecording(rng, points, 1 + static_cast<int>(rng() % 64), k % 3 == 2 ? 10000 : 25000));
    }
    const Bytes base = RandomRecording(rng, 3000, 8, 25000);
    const std::size_t header =
        static_cast<std::size_t>(ZcFileHeader::ReadWord(base.data() + ZcFileHeader::kOffDataOffset));
    Bytes cut = base;  // a long code cut off by the end
    cut.push_back(0xE3);
    files.emplace_back("cut.zc", cut);
    Bytes late = Bytes(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(header));
    for (int k = 0; k < 400; ++k)  // absolute values until the time passes 32 bits
        for (const std::uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}) late.push_back(b);
    files.emplace_back("late.zc", late);
    Bytes runs = Bytes(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(header));
    for (const std::uint8_t b : {0x05, 0x06, 0xFD, 0x30, 0x01, 0x02, 0xFB, 0xFF})
        runs.push_back(b);  // a run past the end
    files.emplace_back("runs.zc", runs);
    files.emplace_back("nodata.zc", Bytes(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(header)));
    Bytes badRes = base;
    ZcFileHeader::WriteWord(badRes.data() + ZcFileHeader::kOffRes, 3);
    files.emplace_back("badres.zc", badRes);
    files.emplace_back("short.zc", Bytes(base.begin(), base.begin() + 100));
    Bytes old = Bytes(base.begin(), base.begin() + 288);  // type 131 with the short header
    old[ZcFileHeader::kOffType] = 131;
    ZcFileHeader::WriteWord(old.data() + ZcFileHeader::kOffDataOffset, 288);
    old.insert(old.end(), base.begin() + static_cast<std::ptrdiff_t>(header), base.end());
    files.emplace_back("old.zc", old);

    for (const auto& [name, bytes] : files) WriteBytes(dir + name, bytes);
    const int best = platform::VectorLevel();
    for (int level = platform::kVectorNone; level <= best; ++level) {
        vectors.Set(level);
        for (const auto& [name, bytes] : files) {
            (void)bytes;
            SCOPED_TRACE(name + " at vector level " + std::to_string(level));
            // Each object first held a larger file, as a view does.
            ViretaFile ordinary, inPlace;
            ASSERT_EQ(ordinary.Load(dir + files[1].first), 1);
            ASSERT_EQ(inPlace.LoadPoints(dir + files[1].first), 1);
            const int loaded = ordinary.Load(dir + name);
            if (loaded) ordinary.ReleaseDataBytes();
            const Seen expected = Look(ordinary, loaded);
            const Seen got = Look(inPlace, inPlace.LoadPoints(dir + name));
            EXPECT_TRUE(got == expected) << got.error << " / " << expected.error;
            EXPECT_EQ(got.times, expected.times);
            EXPECT_EQ(got.statuses, expected.statuses);
        }
    }
    vectors.Set(best);

    ViretaFile missing;
    EXPECT_EQ(missing.LoadPoints(dir + "none.zc"), 0);
    EXPECT_EQ(missing.GetErrorText(), "Cannot open for read file " + dir + "none.zc\n");
}

}  // namespace
