// Every output of whole downloads of generated cards, byte for byte: the
// download hands intervals to the recording outputs in blocks and walks a
// sector's interval codes in one loop, and neither may change a byte of any
// file it writes. The cards hold several nights, resynchronisations, short
// and long intervals, GPS, readings, wave data, CRC sectors and damaged
// sectors; the reference is a hash of every file the download wrote before
// intervals went out in blocks. The first cards hold intervals of zero or
// less, which take no time: their references changed when those stopped
// moving the data clock. The cards that hold none keep the references of
// the download before that. The cards with sectors the passes step over
// changed theirs when what follows a lost sector stopped being decoded on
// the intervals it held and came to be placed by the clock records. The
// status files of the cards with damaged or stepped-over sectors changed
// when each sector stepped over came to be named and a sector whose clock
// record places the data after damage to be opened once. Every card's
// references changed when its broken interval code came to end the
// recording as damage, the data going on from the next sector, rather than
// ending the data up to the next resynchronisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/DownloadOutputs.h"
#include "cardreader/DownloadRecorder.h"
#include "cardreader/PontrixDlgValues.h"
#include "core/TextRules.h"
#include "platform/CpuFeatures.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NightsCard.h"
#include "tests/support/ScratchDir.h"

// A namespace of its own: the card tests are built together.
namespace download_outputs {

using qwtest::CardSector;
namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;

// splitmix64: the same numbers on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = s_ += 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t s_;
};

struct Plan {
    std::uint64_t seed;
    int nights;
    int sectorsPerNight;
    int damagedRun;  // damaged sectors in a row in the first night (0: none)
    bool overflow;   // the first night ends in an overflow, the second in a powerdown
    bool positive;   // every interval above 0: none that takes no time
};

// Data sectors of random records after the clock record. Intervals are
// mostly one-byte changes, some in runs that reach short (under 5 us) and
// (unless the plan keeps every one positive) zero or negative values, some multi-byte codes up to 2^32 - 1 us (long
// ones go out in pieces); resynchronisation pairs, readings, a GPS sector, wave data and CRC sectors among them.
class CardMaker {
public:
    explicit CardMaker(const Plan& p) : p_(p), rng_(p.seed) {}

    std::vector<CardSector> Make() {
        v_.push_back(CardSector::Signature(0));
        for (int night = 0; night < p_.nights; ++night) {
            clock_ = night * 24 * kHour + 8 * kHour + rng_.Below(3600) * kSecond;
            for (int k = 0; k < p_.sectorsPerNight; ++k) {
                if (night == 0 && k == 5)
                    for (int d = 0; d < p_.damagedRun; ++d) Damaged();
                if (k == 7) Gps();
                if (night == p_.nights - 1 && k == 9) Wave();
                const bool last = k == p_.sectorsPerNight - 1;
                std::uint8_t ending = 0xF2;
                if (p_.overflow && night == 0)
                    ending = 0xF3;
                else if (p_.overflow && night == 1)
                    ending = 0xF5;
                // A broken interval code: the data go on from the next
                // sector, as after a damaged one.
                DataSector(k == 0, last ? ending : 0, night == 0 && k == p_.sectorsPerNight - 3);
            }
        }
        v_.resize(v_.size() + 2);  // free sectors
        return v_;
    }

private:
    CardSector Start(bool crc) {
        CardSector s = CardSector::Data(number_++, crc ? 0xF1 : 0xFF, false);
        s.At(6).Record(0xF6, clock_);
        if (crc) s.At(19);
        return s;
    }

    void DataSector(bool restart, std::uint8_t ending, bool broken) {
        const bool crc = number_ % 3 == 1;
        CardSector s = Start(crc);
        if (number_ == 2) s.Version("V30000").Id(0x0102030405060708ULL, "GEN00001");
        if (restart) {
            s.Record(0xF1, clock_);
            if (p_.positive) prev_ = 0;  // the first change after a restart is to 0
        }
        const int end = 470;  // room for the longest item and the ending
        while (s.pos < end) Item(s, end);
        if (broken) s.Put({0x85, 0x80});
        if (ending) s.Record(ending, clock_);
        if (crc) s.SealCrc();
        v_.push_back(s);
        clock_ += 200 * 1000;
    }

    void Item(CardSector& s, int end) {
        const int pick = rng_.Below(100);
        if (pick < 70) {
            // A run of one-byte changes; now and then one that goes short.
            for (int n = 1 + rng_.Below(60); n > 0 && s.pos < end; --n) {
                int change = rng_.Below(128) - 64;
                if (rng_.Below(40) == 0)
                    change = static_cast<int>(std::clamp<std::int64_t>(3 - prev_, -64, 63));
                else if (prev_ + change < 20 && rng_.Below(4))
                    change = -change;
                if (p_.positive) {
                    change = std::min(change, 63);  // -64 turned round is no change the card can hold
                    if (prev_ + change < 1) change = static_cast<int>(1 - prev_);
                }
                prev_ += change;
                clock_ += std::max<std::int64_t>(prev_, 0);
                s.Put({change & 0x7F});
            }
        } else if (pick < 88) {
            const int bytes = 2 + (rng_.Below(10) == 0 ? 1 + rng_.Below(3) : 0);
            const std::uint64_t top = bytes == 5 ? 0xFFFFFFFFULL : (std::uint64_t{1} << (7 * bytes - 2)) - 1;
            std::uint64_t us = rng_.Next() % (top + 1);
            if (rng_.Below(15) == 0) us = static_cast<std::uint64_t>(rng_.Below(5));  // 0 to 4 us
            if (p_.positive && us == 0) us = 1;
            s.Interval(static_cast<std::uint32_t>(us), bytes);
            prev_ = static_cast<std::int64_t>(us);
            clock_ += prev_;
        } else if (pick < 93) {
            // Resynchronisation: the module clock a little ahead of the data.
            const std::int64_t a = clock_ + rng_.Below(1000);
            s.Put({0xF7}).Stamp(a, false).Stamp(a + rng_.Below(20000) - 10000);
        } else if (pick < 97) {
            s.ReadingTime(clock_)
                .TempHumidity(rng_.Below(3), 1500 + rng_.Below(1500), static_cast<unsigned>(rng_.Below(10000)))
                .Voltage(rng_.Below(2), 3000 + rng_.Below(600));
        } else {
            s.Put({0xFF});
        }
    }

    void Damaged() {
        CardSector s;
        s.b.fill(0x00);
        s.b[0] = 0x13;
        v_.push_back(s);
        ++number_;
    }

    void Gps() {
        CardSector s = CardSector::GpsV1(number_++, clock_ + 2 * kSecond, clock_, "WGS 84", "020100",
                                         "083000.00,5130.0000N00010.0000W52,12.5 ");
        s.At(216);
        while (s.pos < 480) Item(s, 480);
        v_.push_back(s);
        clock_ += 200 * 1000;
    }

    // A wave start and samples, a second sector of samples, and the wave
    // end in place of the clock record of the sector after them.
    void Wave() {
        CardSector s = Start(false);
        s.Record(0xFC, clock_);
        for (int sector = 0; sector < 2; ++sector) {
            while (s.pos < 510) s.Put({1 + rng_.Below(254)});
            v_.push_back(s);
            clock_ += 100 * 1000;
            s = Start(false).At(15);
        }
        CardSector end = CardSector::Data(number_++, 0xFF, false);
        end.At(6).Record(0xFD, clock_);
        for (int i = 0; i < 100; ++i) end.Put({rng_.Below(64)});
        v_.push_back(end);
        prev_ = 0;
    }

    Plan p_;
    Rng rng_;
    std::vector<CardSector> v_;
    std::uint32_t number_ = 1;
    std::int64_t clock_ = 0;
    std::int64_t prev_ = 0;
};

// True when no data sector holds an interval of zero or less.
bool AllIntervalsPositive(const std::vector<CardSector>& sectors) {
    CardSectorDecoder d;
    std::uint8_t sector[512];
    d.AttachSector(sector);
    for (std::size_t n = 1; n < sectors.size(); ++n) {
        if (sectors[n].b[0] != 0xF0) continue;
        std::memcpy(sector, sectors[n].b.data(), sizeof sector);
        d.readIndex = 0;
        while (d.readIndex < 512) {
            const int e = d.NextEvent();
            if (e == SectorEvent::Interval && d.interval <= 0) return false;
            if (d.readIndex == 0)  // a sector the decoder leaves
                break;
        }
    }
    return true;
}

struct QuietAsker : DownloadAsker {
    int Ask(const std::string&, Buttons) override { return kYes; }
    void Warn(const std::string&) override {}
    void Message(const std::string&) override {}
};

std::uint64_t Fnv1a(const std::string& bytes, std::uint64_t h = 0xCBF29CE484222325ULL) {
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ULL;
    return h;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Every file below `out` as "relative path: hash" lines, sorted, with the
// scratch folder's name and the program version taken out of the contents.
std::string Listing(const std::string& out, const std::string& scratch) {
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        if (!e.is_regular_file()) continue;
        std::string bytes = Replace(qwtest::ReadFile(e.path().string()), scratch, "<scratch>/");
        const std::size_t v = bytes.find("Pontrix version: ");
        if (v != std::string::npos) bytes.erase(v, bytes.find('\n', v) - v);
        char hash[20];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(bytes)));
        lines.push_back(fs::relative(e.path(), out).string() + ": " + hash);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// Downloads `card` into the folder's out/ (with the recordings, of ZCA
// kind zcaType + 1, when `recording`, and the card copy): the hash of the
// run's result and what it wrote, which `listing` receives.
std::string DownloadHash(const std::string& card, qwtest::ScratchDir& dir, bool recording, int zcaType,
                         std::string& listing) {
    PontrixDlgValues v;
    v.filePath = card;
    v.batCallPath = dir.Folder("out") + "/";
    v.timeZone = "0";
    v.makeVireta = recording;
    v.makeZCA = recording;
    v.zcaType = zcaType;
    v.makeOther = 1;
    v.makeStatus = 1;
    v.doFolderPerNight = 1;
    v.doSaveDataFile = 1;
    QuietAsker ask;
    DownloadRecorder recorder;
    std::atomic<int> stop{0};
    const std::string result = CardDownload(v, ask, recording ? &recorder : nullptr).Run(stop);
    listing = "result: " + result + "\n" + Listing(v.batCallPath, dir.path());
    char hash[20];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(listing)));
    return hash;
}

struct Case {
    Plan plan;
    int zcaType;       // -1: no recording outputs (the passes' text files only)
    int tailBytes;     // a partial sector after the last whole one
    std::string hash;  // of the listing
};

TEST(CardDownloadOutputs, GeneratedCardsGiveTheSameBytes) {
    platform::ScopedVectorLevel vectors;
    const Case cases[] = {
        {{1, 3, 30, 1, false, false}, 1, 0, "d1e178ced9325d2c"},
        {{2, 2, 40, 2, true, false}, 0, 0, "8874c5c3d309ff11"},
        {{3, 2, 25, 0, false, false}, 2, 0, "e8680014cd254665"},
        {{4, 3, 30, 1, true, false}, -1, 0, "ef5408d0edceea73"},
        {{5, 2, 40, 2, false, false}, -1, 300, "4d537f5e9013545a"},
        {{6, 2, 25, 0, true, false}, 1, 511, "4d25a550d2effa52"},
        // Cards of several read windows: the sectors are read ahead.
        {{7, 3, 2500, 2, false, false}, 1, 0, "bb9cf1ecf04200d7"},
        {{8, 2, 2600, 1, true, false}, -1, 300, "e1891ad41685f892"},
        // Cards without intervals of zero or less.
        {{9, 3, 30, 1, false, true}, 1, 0, "57c2f76c0b1debfc"},
        {{10, 2, 40, 2, true, true}, 0, 0, "6a6f80077f2789b8"},
        {{11, 2, 25, 0, false, true}, 2, 0, "95e6452e4088f446"},
        {{12, 2, 30, 1, true, true}, -1, 0, "f013f298074f869c"},
    };
    // Every vector level decodes the interval runs to the same bytes.
    for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512})
        for (const Case& c : cases) {
            vectors.Set(level);
            qwtest::ScratchDir dir{"bytes"};
            const std::string card = dir.File("card/CARD.DAT");
            std::vector<CardSector> sectors = CardMaker(c.plan).Make();
            ASSERT_EQ(AllIntervalsPositive(sectors), c.plan.positive) << "seed " << c.plan.seed;
            if (c.tailBytes)  // the data run to the partial sector
                sectors.resize(sectors.size() - 2);
            qwtest::WriteCardImage(card, sectors);
            if (c.tailBytes) {
                std::FILE* f = std::fopen(card.c_str(), "ab");
                ASSERT_TRUE(f);
                ASSERT_EQ(std::fwrite(sectors[3].b.data(), 1, c.tailBytes, f), std::size_t(c.tailBytes));
                std::fclose(f);
            }
            std::string listing;
            const std::string hash = DownloadHash(card, dir, c.zcaType >= 0, std::max(c.zcaType, 0), listing);
            vectors.Set(platform::kVectorAvx512);
            EXPECT_EQ(hash, c.hash) << "seed " << c.plan.seed << ", vector level " << level << "\n" << listing;
        }
}

// A card of a season's mix of species (most passes of frequency-modulated
// bats, whose short calls leave short runs between longer codes), with
// damaged sectors, gives the same bytes at every vector level, and the same
// as before the short runs took a path of their own.
TEST(CardDownloadOutputs, MixedSpeciesCardGivesTheSameBytes) {
    platform::ScopedVectorLevel vectors;
    // The passes' text files alone (the second pass then takes the
    // intervals' sums only), and with the recordings.
    for (const auto& [recording, expected] : {std::pair{false, "9570a8a8378ab264"}, {true, "feb3170df0754dbf"}})
        for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
            vectors.Set(level);
            qwtest::ScratchDir dir{"bytes"};
            const std::string card = dir.File("card/DATA.DAT");
            qwtest::NightsCardSpec spec;
            spec.sectors = 2048;
            spec.seed = 3;
            spec.fmPassShare = 0.93;
            spec.damagedPerMillion = 3000;
            ASSERT_EQ(qwtest::WriteNightsCard(card, spec).sectors, spec.sectors);
            std::string listing;
            const std::string hash = DownloadHash(card, dir, recording, 1, listing);
            vectors.Set(platform::kVectorAvx512);
            EXPECT_EQ(hash, std::string(expected)) << "vector level " << level << "\n" << listing;
        }
}

// The status lines' time stamps are made by hand, the date kept while the
// day stays: each must read as the format made it, across days that come
// back, the ends of a day and of a second, and dates printf pads oddly.
TEST(CardDownloadOutputs, StatusTimeStampsReadAsTheFormatMadeThem) {
    struct SilentAsker : DownloadAsker {
        int Ask(const std::string&, Buttons) override { return kOk; }
        void Warn(const std::string&) override {}
        void Message(const std::string&) override {}
    } ask;
    const qwtest::ScratchDir dir("stamps");
    PontrixDlgValues v;
    DownloadRun run{v, ask, nullptr, dir.path()};
    OutputNames names;
    ReadingChannels channels;
    constexpr std::int64_t kDay = 24 * kHour;
    const std::int64_t noon2000 = VRT64(0).SetDate(2000, 1, 1).GetValue() + 12 * kHour;
    std::vector<std::int64_t> times = {noon2000,
                                       noon2000 + 1,
                                       noon2000 + 12 * kHour - 1,
                                       noon2000 + 12 * kHour,
                                       noon2000 + 1,  // a day back
                                       noon2000 + 59 * kSecond + 999'999,
                                       noon2000 + 365 * kDay + 7 * kHour + 123'456,
                                       -1,
                                       -kDay,
                                       1,
                                       VRT64(0).SetDate(999, 7, 4).GetValue() + 5,
                                       VRT64(0).SetDate(12345, 12, 31).GetValue() + 9,
                                       VRT64::EarliestDate - 1,
                                       VRT64::EarliestDate,
                                       std::numeric_limits<std::int64_t>::max(),
                                       std::numeric_limits<std::int64_t>::min() + 1};
    Rng rng(7);
    for (int k = 0; k < 2000; ++k)
        times.push_back(noon2000 + static_cast<std::int64_t>(rng.Next() % (40ULL * 365 * kDay)));
    std::string expected;
    {
        DownloadOutputs outputs(run, names, channels);
        std::string message;
        ASSERT_TRUE(outputs.OpenStatus(message)) << message;
        for (const std::int64_t value : times) {
            const VRT64 t(value);
            const double seconds = t.GetSecond() + t.GetMicrosecond() / 1e6;
            expected += TextRules::Printf("@ %d/%02d/%02d %02d:%02d:%09.6f  x\n", t.GetYear(), t.GetMonth(), t.GetDay(),
                                          t.GetHour(), t.GetMinute(), seconds);
            ASSERT_TRUE(outputs.Log("x", t));
        }
        outputs.CloseFiles(true);
    }
    const std::string status = qwtest::ReadFile(names.statusPath);
    ASSERT_GE(status.size(), expected.size());
    EXPECT_EQ(status.substr(status.size() - expected.size()), expected);
}

}  // namespace download_outputs
