#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cardreader/CardSectorDecoder.h"
#include "core/VRTkorvo.h"
#include "core/VRcalc.h"
#include "platform/CpuFeatures.h"
#include "tests/support/CardImage.h"

namespace {

using qwtest::CardSector;
namespace E = SectorEvent;

// Decodes the sectors as the download does (one buffer, read index set back
// to 0 per sector, the sector left on -12, -13, -14 and 40) and writes each
// event other than filler as "event@readIndex".
std::string Trace(CardSectorDecoder& d, const std::vector<CardSector>& sectors,
                  const std::function<void(int, std::string&)>& more = {}) {
    std::uint8_t buffer[512];
    std::string out;
    bool attached = false;
    int guard = 0;
    for (const CardSector& s : sectors) {
        std::memcpy(buffer, s.b.data(), 512);
        if (!attached) d.AttachSector(buffer);
        attached = true;
        d.readIndex = 0;
        while (d.readIndex < 512) {
            if (++guard > 100'000) return out + " <no progress>";
            const int e = d.NextEvent();
            if (e == E::Filler) continue;
            out += (out.empty() ? "" : " ") + std::to_string(e) + "@" + std::to_string(d.readIndex);
            if (more) more(e, out);
            if (e == E::CrcMismatch || e == E::BadSectorType || e == E::CrcModeMissing || e == E::Signature)
                d.readIndex = 512;
        }
        out += " |";
    }
    return out;
}

std::string Trace(const std::vector<CardSector>& sectors) {
    CardSectorDecoder d;
    return Trace(d, sectors);
}

TEST(Crc16Ccitt, CatalogueCheckValueAndEmptyRange) {
    const char* check = "123456789";
    VRcalc calc;
    EXPECT_EQ(calc.Crc16Ccitt(reinterpret_cast<const std::uint8_t*>(check), 9), 0x29B1);
    EXPECT_EQ(calc.Crc16Ccitt(reinterpret_cast<const std::uint8_t*>(check), 0), 0);
    EXPECT_EQ(calc.Crc16Ccitt(reinterpret_cast<const std::uint8_t*>(check), -3), 0);

    // Every length to past two sectors, at every vector level, against the
    // bit-by-bit division by 0x1021: short ones, whole and part blocks of 16
    // and 64 bytes; zeros (the start value alone), ones, and random bytes.
    // Each range is a buffer of its own, so that a read past either end is
    // caught by the address checker.
    std::mt19937 random(510);
    for (const int pattern : {0x00, 0xFF, -1}) {
        std::vector<std::uint8_t> bytes(1100);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(pattern >= 0 ? pattern : random());
        for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
            const platform::ScopedVectorLevel atLevel(level);
            std::uint16_t crc = 0xFFFF;
            for (int n = 1; n <= 1100; ++n) {
                crc ^= static_cast<std::uint16_t>(bytes[n - 1] << 8);
                for (int bit = 0; bit < 8; ++bit)
                    crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
                const std::vector<std::uint8_t> range(bytes.begin(), bytes.begin() + n);
                ASSERT_EQ(calc.Crc16Ccitt(range.data(), n), crc)
                    << "length " << n << ", level " << level << ", pattern " << pattern;
            }
        }
    }
}

struct Case {
    const char* name;
    std::function<std::vector<CardSector>()> sectors;
    const char* trace;
};

// The case's name in listings, so that a failing case is found and run by
// its name (ctest shows the parameter after the test's name).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

CardSector Plain(std::uint32_t n = 7) { return CardSector::Data(n, 0xFF); }
CardSector Crc(std::uint32_t n = 7) { return CardSector::Data(n, 0xF1); }

const Case kCases[] = {
    {"HeaderClockIntervals",
     [] {
         return std::vector{Plain().Interval(656, 2).Put({0x03, 0x40, 0x3F}).Interval(1u << 20, 4)};
     },
     "1@6 6@15 50@17 50@18 50@19 50@20 50@24 |"},
    {"CrcSectorWithItsModeRecord", [] { return std::vector{Crc().At(19).Put({0x05}).SealCrc()}; },
     "1@6 6@15 36@19 50@20 |"},
    {"CrcSectorWithoutModeRecord",
     [] {
         return std::vector{Crc().At(15).Put({0xFF, 0xFF, 0xFF, 0xFF}).SealCrc()};
     },
     "-14@0 |"},
    {"ModeRecordCarriesToLaterCrcSectors",
     [] {
         return std::vector{Crc(1).SealCrc(), Crc(2).At(15).Put({0x05, 0xFF, 0xFF, 0xFF}).SealCrc()};
     },
     "1@6 6@15 36@19 | 1@6 6@15 50@16 |"},
    {"PlainSectorTurnsCrcCheckingOff",
     [] {
         return std::vector{Crc(1).SealCrc(), Plain(2), Crc(3).At(15).Put({0xFF, 0xFF, 0xFF, 0xFF}).SealCrc()};
     },
     "1@6 6@15 36@19 | 1@6 6@15 | -14@0 |"},
    // The setting is a record even while wave mode carries into the sector.
    {"CrcModeRecordFoundInWaveMode",
     [] {
         return std::vector{Plain(1).Record(0xFC, 2), Crc(2).Put({0x81}).SealCrc()};
     },
     "1@6 6@15 11@24 | 1@6 6@15 60@16 60@17 60@18 60@20 |"},
    {"CrcMismatch", [] { return std::vector{Crc().SealCrc().At(100).Put({0x05})}; }, "-12@0 |"},
    {"UnknownTypeAndBlankSector",
     [] {
         return std::vector{Plain(1), CardSector::Data(2, 0x00), CardSector()};
     },
     "1@6 6@15 | -13@0 | -13@0 |"},
    {"SignatureBeforeDataThenNotAfter",
     [] {
         return std::vector{CardSector::Signature(99), Plain(1), CardSector::Signature(99)};
     },
     "40@0 | 1@6 6@15 | -13@0 |"},
    {"TableSectorSkippedWhole", [] { return std::vector{CardSector::Table(1)}; }, "45@512 |"},
    // 510-511 = FF FF: records may use byte 511.
    {"PlainSectorUsesLastTwoBytes",
     [] {
         return std::vector{Plain().At(507).Put({0xFA, 0x00, 0x01, 0xFF, 0xFF})};
     },
     "1@6 6@15 20@512 |"},
    {"PlainSectorWithOtherEndStopsAt509",
     [] {
         return std::vector{Plain().At(507).Put({0xFA, 0x00, 0x01, 0xFF, 0x00})};
     },
     "1@6 6@15 -5@512 |"},
    {"TruncatedIdRecord", [] { return std::vector{Plain().At(495).Put({0xFE})}; }, "1@6 6@15 -5@512 |"},
    {"TruncatedClockRecord", [] { return std::vector{Plain().At(504).Put({0xF6})}; }, "1@6 6@15 -5@512 |"},
    {"MissingClosingByte", [] { return std::vector{Plain().At(15).Record(0xF2, 1).At(23).Put({0x00})}; },
     "1@6 6@15 -2@24 |"},
    {"SettingWithBadEndGoesOnAfterCode",
     [] {
         return std::vector{Plain().At(15).Put({0xFA, 0x12, 1, 2, 3, 4, 5, 0x00})};
     },
     "1@6 6@15 -2@16 50@17 50@18 50@19 50@20 50@21 50@22 50@23 |"},
    {"UnknownSettingSkippedWhole",
     [] {
         return std::vector{Plain().At(15).Put({0xFA, 0x07, 1, 2, 3, 0xFF, 0x05})};
     },
     "1@6 6@15 -4@21 50@22 |"},
    {"MalformedIntervalCode",
     [] {
         return std::vector{Plain().At(15).Put({0x85, 0x80, 0x05})};
     },
     "1@6 6@15 -10@17 50@18 |"},
    {"TimePairBothForms",
     [] {
         auto s = Plain();
         s.At(15).Put({0xF7}).Stamp(1, false).Stamp(2);
         s.Put({0xF7, 0x81}).Stamp(3, false).Stamp(4);
         return std::vector{s};
     },
     "1@6 6@15 7@31 7@48 |"},
    {"TimePairMalformed",
     [] {
         return std::vector{Plain().At(15).Put({0xF7, 0x01}).At(30).Put({0x00, 0xFF})};
     },
     "1@6 6@15 -6@16 50@17 50@31 |"},
    {"GpsVersion2", [] { return std::vector{CardSector::Data(1, 0xFF, false).At(6).Record(0xF8, 5).Put({0x82})}; },
     "1@6 8@512 |"},
    {"GpsVersion1HandsOnToClock",
     [] {
         return std::vector{CardSector::Data(1, 0xFF, false).At(6).Record(0xF8, 5).Put({0x01}).At(207).Record(0xF6, 9)};
     },
     "1@6 8@207 6@216 |"},
    {"GpsVersion1WithoutClock",
     [] { return std::vector{CardSector::Data(1, 0xFF, false).At(6).Record(0xF8, 5).Put({0x01})}; }, "1@6 -7@207 |"},
    {"GpsUnknownVersion",
     [] { return std::vector{CardSector::Data(1, 0xFF, false).At(6).Record(0xF8, 5).Put({0x81})}; }, "1@6 -8@512 |"},
    // A version-1 block late in a sector must not send the reading back to 207.
    {"GpsVersion1LateInSector", [] { return std::vector{Plain().At(15).Put({0x05}).At(300).Record(0xF8, 5)}; },
     "1@6 6@15 50@16 -7@512 |"},
    {"ElkBlock",
     [] {
         return std::vector{CardSector::Data(1, 0xFF, false)
                                .At(6)
                                .Record(0xF9, 5)
                                .Put({0xFA, 0x02})
                                .Text("WeatherLogger1")
                                .Put({0xFF})};
     },
     "1@6 9@512 |"},
    {"ElkBlockWithoutHeader", [] { return std::vector{CardSector::Data(1, 0xFF, false).At(6).Record(0xF9, 5)}; },
     "1@6 -11@512 |"},
    {"MoistrixBlock",
     [] {
         return std::vector{CardSector::Data(1, 0xFF, false).At(6).Record(0xFB, 5).At(16).Put({0xFA, 0xFE, 3, 0xFF})};
     },
     "1@6 10@512 |"},
    {"WaveModeAcrossSectors",
     [] {
         // A sample 0xF6 at 24 is not a clock record; at 6 of the next sector it is.
         return std::vector{Plain(1).Record(0xFC, 2).Put({0xF6, 0x81, 0x7F}), Plain(2).Put({0x90, 0x00, 0x05})};
     },
     "1@6 6@15 11@24 60@25 60@26 60@27 | 1@6 6@15 60@16 50@18 |"},
    {"RestartEndsWaveAndIntervals",
     [] {
         return std::vector{Plain(1).Record(0xFC, 2).Put({0x81, 0x00}).Record(0xF1, 3).Put({0x05})};
     },
     "1@6 6@15 11@24 60@25 2@35 50@36 |"},
    {"IdAndSettings",
     [] {
         return std::vector{Plain()
                                .Put({0xFE})
                                .U32(0x11223344)
                                .U32(0x55667788)
                                .Text("AB\x07"
                                      "DEFGH")
                                .Put({0xFF})
                                .Put({0xFA, 0x00, 0xFE, 0x02, 0xFF, 0xFA, 0x01, 0x08, 0xFF})
                                .Put({0xFA, 0x02})
                                .Text("Fourteen chars")
                                .Put({0xFF})
                                .Put({0xFA, 0x03})
                                .Text("X12345")
                                .Put({0xFF})
                                .Put({0xFA, 0x04, 0x01, 0xFF, 0xFA, 0x05, 1, 2, 3, 4, 5, 6, 0xFF})
                                .Put({0xFA, 0x11})
                                .Stamp(7)
                                .Put({0xFA, 0x12, 0x02, 0x18, 0xFC, 0x10, 0x27, 0xFF})
                                .Put({0xFA, 0x14, 0x01, 0x78, 0x56, 0x34, 0x12, 0xFF})};
     },
     "1@6 6@15 13@33 20@38 21@42 22@59 23@68 24@72 25@81 37@91 38@99 39@107 |"},
};

class CardSectorCases : public testing::TestWithParam<Case> {};

TEST_P(CardSectorCases, EventsAndReadPositions) { EXPECT_EQ(Trace(GetParam().sectors()), GetParam().trace); }

INSTANTIATE_TEST_SUITE_P(Card, CardSectorCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(CardSectorDecoder, RecordValues) {
    CardSectorDecoder d;
    auto s = Plain()
                 .Put({0xFE})
                 .U32(0x11223344)
                 .U32(0x55667788)
                 .Text(
                     "AB\x07"
                     "DEFGH")
                 .Put({0xFF})
                 .Put({0xFA, 0x00, 0xFE, 0x02, 0xFF})
                 .Put({0xFA, 0x03})
                 .Text("X12345")
                 .Put({0xFF})
                 .Put({0xFA, 0x12, 0x02, 0x18, 0xFC, 0x10, 0x27, 0xFF})
                 .Put({0xFA, 0x14, 0x01, 0x78, 0x56, 0x34, 0x12, 0xFF})
                 .Record(0xF2, 3 * VRT64::Day + 5 * VRT64::Hour + 1250);
    std::vector<std::string> seen;
    Trace(d, {s}, [&](int e, std::string&) {
        switch (e) {
        case E::SectorHeader: seen.push_back("n=" + std::to_string(d.value3)); break;
        case E::Id: seen.push_back(std::string(d.text) + "/" + std::to_string(d.interval == 0x5566778811223344)); break;
        case E::TwoValues: seen.push_back(std::to_string(d.value1) + "," + std::to_string(d.value2)); break;
        case E::Version: seen.push_back(d.text); break;
        case E::TempHumidity:
            seen.push_back(std::to_string(d.value1) + "," + std::to_string(d.value2) + "," + std::to_string(d.value3));
            break;
        case E::Voltage: seen.push_back(std::to_string(d.value1) + "," + std::to_string(d.value2)); break;
        case E::DataEnd:
            seen.push_back(std::to_string(d.timeB.GetValue()) + "," +
                           std::to_string(d.timeA.GetValue() - VRTkorvo::Epoch));
            break;
        default: break;
        }
    });
    const std::string stamp = std::to_string(3 * VRT64::Day + 5 * VRT64::Hour + 1250);
    EXPECT_EQ(seen, (std::vector<std::string>{"n=7", "AB DEFGH/1", "-2,2", "V-----", "2,-1000,10000", "1,305419896",
                                              stamp + "," + stamp}));
}

TEST(CardSectorDecoder, IntervalsCarryAcrossSectorsAndRestartClearsThem) {
    CardSectorDecoder d;
    std::vector<std::int64_t> intervals;
    Trace(d,
          {Plain(1).Interval(1000, 2).Put({0x40}), Plain(2).Put({0x3F}).Interval(0xFFFFFFFFu, 5),
           Plain(3).Record(0xF1, 1).Put({0x05})},
          [&](int e, std::string&) {
              if (e == E::Interval) intervals.push_back(d.interval);
          });
    EXPECT_EQ(intervals, (std::vector<std::int64_t>{1000, 936, 999, 4294967295, 5}));
    EXPECT_EQ(d.intervalSum, 5);
    EXPECT_EQ(d.previousInterval, 5);
}

TEST(CardSectorDecoder, CrcModeSearchDoesNotCountTheSectorTwice) {
    // The search for the CRC-mode setting decodes the sector's records; the
    // intervals it meets there must enter the sum only once.
    CardSectorDecoder d;
    Trace(d, {Plain(1).Interval(1000, 2), Crc(2).Put({0x05, 0x05}).SealCrc()});
    EXPECT_EQ(d.previousInterval, 1010);
    EXPECT_EQ(d.intervalSum, 1000 + 1005 + 1010);
}

TEST(CardSectorDecoder, CrcBytesComeBackAsFillerAndPayloadSurvivesTheNextRead) {
    CardSectorDecoder d;
    std::uint8_t buffer[512];
    auto s = Crc(1);
    std::memcpy(buffer, s.SealCrc().b.data(), 512);
    d.AttachSector(buffer);
    std::vector<int> tail;
    while (d.readIndex < 512) {
        const int at = d.readIndex;
        const int e = d.NextEvent();
        if (at >= 508) tail.push_back(e);
    }
    EXPECT_EQ(tail, (std::vector<int>{0, 0, 0, 0}));

    auto v2 = CardSector::Data(2, 0xFF, false).At(6).Record(0xF8, 5).Put({0x82, 0xAB, 0xCD});
    std::memcpy(buffer, v2.b.data(), 512);
    d.readIndex = 0;
    EXPECT_EQ(d.NextEvent(), E::SectorHeader);
    EXPECT_EQ(d.NextEvent(), E::GpsBlock);
    std::memset(buffer, 0, 512);
    ASSERT_EQ(d.payloadLength, 496);
    EXPECT_EQ(d.Payload()[0], 0xAB);
    EXPECT_EQ(d.Payload()[1], 0xCD);
    EXPECT_EQ(d.value1, 2);
}

TEST(CardSectorDecoder, SignatureSectorTimes) {
    CardSectorDecoder d;
    std::uint8_t buffer[512];
    // Start 2024-03-01 18:30 (day 8826, hour 6, minute 30), begin 18:00, end 06:00.
    auto s = CardSector::Signature(1234, {30, 6, 8826 & 0xFF, 8826 >> 8}, {0, 0, 0, 6}, {0, 0, 0, 18});
    std::memcpy(buffer, s.b.data(), 512);
    d.AttachSector(buffer);
    ASSERT_EQ(d.NextEvent(), E::Signature);
    EXPECT_EQ(d.value3, 1234u);
    EXPECT_EQ(d.timeA.GetValue(), VRT64(2024, 3, 1, 18, 30, 0, 0).GetValue());
    EXPECT_EQ(d.timeB.GetValue(), 18 * VRT64::Hour);
    EXPECT_EQ(d.timeC.GetValue(), 30 * VRT64::Hour);
    buffer[31] = 'X';  // the decoder compares all 32 characters
    d.AttachSector(buffer);
    EXPECT_EQ(d.NextEvent(), E::BadSectorType);
}

}  // namespace

namespace {

// A sector of one of four kinds (0 plain, 1 with the CRC limit, 2 in wave
// mode, 3 a table sector), its bytes after the fixed ones from `byte`.
CardSector KindOfSector(int kind, const std::function<unsigned()>& byte) {
    CardSector s = kind == 3 ? CardSector::Table(5) : CardSector::Data(7, kind == 1 ? 0xF1 : 0xFF);
    if (kind == 2) s.Put({0xFC}).Stamp(1000);  // wave start: samples from 15 on
    for (int i = s.pos; i < (kind == 1 ? 510 : 512); ++i)
        s.b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte());
    if (kind == 1) s.SealCrc();
    return s;
}

// The same numbers on every platform.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : seed_(seed) {}
    unsigned operator()() {
        seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(seed_ >> 33);
    }

private:
    std::uint64_t seed_;
};

}  // namespace

TEST(CardSectorDecoder, IntervalRunsDecodeAsEventByEvent) {
    platform::ScopedVectorLevel vectors;
    // Random sectors (one-byte changes mostly, any byte now and then, and
    // whole sectors of the largest changes up and down): plain, with the
    // CRC limit, in wave mode and a table sector, decoded event by event,
    // with the runs of one-byte codes taken whole (in pieces of `room`),
    // and by their totals, with and without the vector units. Each
    // interval, its read position, every other event with the members and
    // the members at the end are the same; the totals are those of the
    // intervals.
    Lcg next(99);
    auto members = [](const CardSectorDecoder& d) {
        return " " + std::to_string(d.interval) + " " + std::to_string(d.previousInterval) + " " +
               std::to_string(d.intervalSum) + " " + std::to_string(d.lastCode) + " " + std::to_string(d.recordOffset) +
               "\n";
    };
    const int levels[] = {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512};
    for (int round = 0; round < 400; ++round) {
        const int kind = round % 4;
        const CardSector s = KindOfSector(kind, [&] {
            const unsigned byte = next() % 8 ? next() % 0x80 : next() % 0x100;
            return round % 50 == 48 ? 0x3Fu : round % 50 == 49 ? 0x40u : byte;
        });
        const int room = 1 + round % 40;
        std::vector<std::string> trace;
        for (const int level : levels) {
            vectors.Set(level);
            for (int runs = 0; runs < 3; ++runs) {
                CardSectorDecoder d;
                d.AttachSector(s.b.data());
                d.previousInterval = 100 + round;
                std::string out;
                std::int64_t block[512];
                for (int guard = 0; d.readIndex < 512 && guard < 2000; ++guard) {
                    const int start = d.readIndex;
                    int n = runs == 1 ? d.IntervalRun(block, room) : 0;
                    if (runs == 2) {
                        const CardSectorDecoder::RunTotals run = d.PeekIntervalRun();
                        n = run.count;
                        std::int64_t v = d.previousInterval, least = INT64_MAX, most = INT64_MIN, sum = 0;
                        for (int k = 0; k < n; ++k) {
                            const std::uint8_t b = s.b[static_cast<std::size_t>(start + k)];
                            block[k] = v += b < 0x40 ? b : b - 128;
                            least = std::min(least, v);
                            most = std::max(most, v);
                            sum += v;
                        }
                        if (n > 0) {
                            EXPECT_EQ(run.least, least);
                            EXPECT_EQ(run.most, most);
                            EXPECT_EQ(run.sum, sum);
                            EXPECT_EQ(run.last, v);
                        }
                        // The bounds' totals are the run's, their extremes
                        // outside its own and the least near it.
                        const CardSectorDecoder::RunTotals bounds = d.PeekIntervalRunBounds();
                        EXPECT_EQ(bounds.count, n);
                        if (n > 0) {
                            EXPECT_EQ(bounds.sum, sum);
                            EXPECT_EQ(bounds.last, v);
                            EXPECT_LE(bounds.least, least);
                            EXPECT_GE(bounds.least, least - 512);
                            EXPECT_GE(bounds.most, most);
                        }
                        d.TakeIntervalRun(run);
                    }
                    for (int k = 0; k < n; ++k)
                        out += "50@" + std::to_string(start + k + 1) + " " + std::to_string(block[k]) + "\n";
                    if (n > 0) continue;
                    const int e = d.NextEvent();
                    out += std::to_string(e) + "@" + std::to_string(d.readIndex);
                    out += e == E::Interval ? " " + std::to_string(d.interval) + "\n" : members(d);
                }
                out += "end" + members(d);
                trace.push_back(out);
            }
        }
        vectors.Set(platform::kVectorAvx512);
        for (std::size_t k = 1; k < trace.size(); ++k)
            EXPECT_EQ(trace[k], trace[0]) << "round " << round << " way " << k;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(CardSectorDecoder, WaveSamplesTakenWholeDecodeAsEventByEvent) {
    platform::ScopedVectorLevel vectors;
    // Random sectors of samples with fillers, the 0x00 that ends the wave
    // data and now and then a record byte (in wave mode, plain, a table
    // sector; the limit 509 or 511 as the last two bytes fall): decoded
    // event by event and with the runs of samples taken whole, with and
    // without the vector units, every event, its read position and the
    // members are the same, and a run stands only where samples do. The
    // later rounds hold few ends, so that runs are long and reach the limit.
    Lcg next(11);
    const int levels[] = {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512};
    auto members = [](const CardSectorDecoder& d) {
        return " " + std::to_string(d.readIndex) + " " + std::to_string(d.value1) + " " + std::to_string(d.lastCode) +
               " " + std::to_string(d.recordOffset) + " " + std::to_string(d.waveMode) + "\n";
    };
    const int kinds[] = {2, 2, 0, 3};
    int waveRuns = 0, otherRuns = 0;
    for (int round = 0; round < 200; ++round) {
        const int kind = kinds[round % 4];
        const CardSector s = KindOfSector(kind, [&] {
            const unsigned pick = next() % (round < 100 ? 64 : 1024);
            return pick == 0 ? 0x00u : pick < 6 ? 0xFFu : pick == 6 ? 0xF0u + next() % 16 : 1 + next() % 254;
        });
        std::string trace[2];
        int runs = 0;
        for (int way = 0; way < 4; ++way) {
            // Event by event, then the runs taken whole at each level.
            vectors.Set(levels[std::max(way - 1, 0)]);
            if (way > 1) trace[1].clear();
            CardSectorDecoder d;
            d.AttachSector(s.b.data());
            for (int guard = 0; d.readIndex < 512 && guard < 2000; ++guard) {
                const int start = d.readIndex;
                if (const int n = way > 0 ? d.WaveSampleRun() : 0; n > 0) {
                    ++runs;
                    for (int k = 0; k < n; ++k) {
                        const int b = s.b[static_cast<std::size_t>(start + k)];
                        trace[1] +=
                            "60@" + std::to_string(start + k + 1) + " " + std::to_string((b - 128) * 256) + "\n";
                    }
                    d.TakeWaveSamples(n);
                    continue;
                }
                const int e = d.NextEvent();
                std::string& into = trace[std::min(way, 1)];
                if (e == E::WaveSample)
                    into += "60@" + std::to_string(d.readIndex) + " " + std::to_string(d.value1) + "\n";
                else
                    into += std::to_string(e) + members(d);
            }
            trace[std::min(way, 1)] += "end" + members(d);
            if (way > 0) {
                EXPECT_EQ(trace[1], trace[0]) << "round " << round << " vector level " << levels[way - 1];
            }
        }
        (kind == 2 ? waveRuns : otherRuns) += runs;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(waveRuns, 200);
    EXPECT_EQ(otherRuns, 0);
}

TEST(CardSectorDecoder, FillersSkippedWholeDecodeAsEventByEvent) {
    // Random sectors thick with 0xFF (plain, with the CRC limit, in wave
    // mode, a table sector), decoded event by event and with the fillers
    // stepped over whole: every other event, its read position and the
    // members, and the members at the end, are the same.
    Lcg next(7);
    auto members = [](const CardSectorDecoder& d) {
        return " " + std::to_string(d.readIndex) + " " + std::to_string(d.interval) + " " +
               std::to_string(d.intervalSum) + " " + std::to_string(d.lastCode) + " " + std::to_string(d.recordOffset) +
               " " + std::to_string(d.waveMode) + "\n";
    };
    for (int round = 0; round < 200; ++round) {
        const int kind = round % 4;
        CardSector s = KindOfSector(kind, [&] { return next() % 3 ? 0xFFu : next() % 0x100; });
        std::string trace[2];
        for (int way = 0; way < 2; ++way) {
            CardSectorDecoder d;
            d.AttachSector(s.b.data());
            int fillers = 0;
            for (int guard = 0; d.readIndex < 512 && guard < 2000; ++guard) {
                if (way == 1 && d.SkipFillers() > 0) {
                    ++fillers;
                    continue;
                }
                const int e = d.NextEvent();
                if (e != E::Filler) trace[way] += std::to_string(e) + members(d);
            }
            trace[way] += "end" + members(d);
            if (way == 1 && kind < 2) {
                EXPECT_GT(fillers, 0) << "round " << round;
            }
        }
        EXPECT_EQ(trace[1], trace[0]) << "round " << round;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(CardSectorDecoder, IntervalCodesTakenWholeDecodeAsEventByEvent) {
    platform::ScopedVectorLevel vectors;
    // Random sectors of one-byte changes and longer codes, now and then a
    // damaged code or any byte (plain, with the CRC limit, in wave mode, a
    // table sector, and one in wave mode from its header on, whose codes
    // end at the samples; then plain and with the CRC limit, codes close
    // together and small changes, as calls of frequency-modulated bats
    // leave them, whose intervals mostly stay in the range and now and
    // then fall below it or rise above; then longer codes the most of
    // the codes, up to thirty of them in 64 bytes, now and then all of them
    // just above 2^30 in a range there; last, runs of hundreds of small
    // changes between rare longer codes, drifting out of the range or
    // not), decoded event by event and with the interval codes
    // taken whole, within a range or stepped over, at every vector level:
    // every interval taken lies in the range and the sums are those of the
    // intervals; the events between and the members at the end are the
    // same (stepped over: the other events and their places, and so with
    // the sector's stops made beforehand; taken whole: and so with the
    // sector's stretches made beforehand by a decoder of their own).
    struct Step {
        int e, at;
        std::int64_t v;
        bool operator==(const Step&) const = default;
    };
    auto members = [](const CardSectorDecoder& d) {
        return std::to_string(d.interval) + " " + std::to_string(d.previousInterval) + " " +
               std::to_string(d.intervalSum) + " " + std::to_string(d.lastCode) + " " + std::to_string(d.recordOffset);
    };
    Lcg next(5);
    const int levels[] = {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512};
    int taken = 0, stepped = 0, known = 0;
    for (int round = 0; round < 600; ++round) {
        const bool close = round >= 300 && round < 500, dense = close && round >= 450, huge = dense && round % 3 == 2;
        const bool lengthy = round >= 500;
        const int kind = close || lengthy ? round % 2 : round % 5;
        int data = 0;  // data bytes of a longer code still to come
        auto byte = [&]() -> unsigned {
            if (lengthy) {
                // Runs of hundreds of small changes, drifting down (to below
                // the range), level or up.
                if (data > 0) return --data, next() % 13;
                if (next() % 300 == 0) {
                    const unsigned lead = 0x81 + next() % 12;
                    data = DatIntervalCode::DataBytes(static_cast<std::uint8_t>(lead));
                    return lead;
                }
                if (next() % 3000 == 0) return next() % 0x100;
                return (next() % 7 + 125 + round % 3 - 1) % 0x80;  // changes of -4 to 2, -3 to 3 or -2 to 4
            }
            if (close) {
                // Intervals of longer codes below 1664 and 4 bytes the most.
                if (data > 0) {
                    const int left = --data;
                    return next() % 499 == 0 ? 0x80 + next() % 0x80 : left >= 2 ? 0 : next() % (left ? 13 : 0x80);
                }
                const unsigned pick = next() % 1000;
                if (pick < (dense ? 800u : 150u)) {
                    const unsigned lead = huge               ? 0xE4
                                          : pick % 150 < 120 ? 0x81 + next() % 12
                                                             : 0x80 + 0x20 * (next() % 4);
                    data = DatIntervalCode::DataBytes(static_cast<std::uint8_t>(lead));
                    return lead;
                }
                if (next() % 2000 == 0) return next() % 0x100;
                return (next() % 17 + 120) % 0x80;  // changes of -8 to 8
            }
            if (data > 0) return --data, next() % 97 ? next() % 0x80 : 0x80 + next() % 0x80;
            const unsigned pick = next() % 100;
            if (pick < 6) {
                const unsigned lead = 0x80 + next() % 0x70;
                data = DatIntervalCode::DataBytes(static_cast<std::uint8_t>(lead));
                return lead;
            }
            return pick < 98 ? next() % 0x80 : next() % 0x100;
        };
        CardSector s = KindOfSector(kind % 4, byte);
        if (kind == 4)  // codes from the header on, in place of the clock record
            for (std::size_t at = 6; at < 15; ++at) s.b[at] = static_cast<std::uint8_t>(byte());
        std::int64_t low = round % 3 == 0 ? INT64_MIN : 5, high = round % 3 == 0 ? INT64_MAX : 3000;
        if (huge) low = (std::int64_t{1} << 30) + 200, high = (std::int64_t{1} << 30) + 8000;
        for (const int level : levels) {
            vectors.Set(level);
            std::vector<Step> one, whole, skipping, skippingKnown, wholeKnown;
            std::string oneEnd, wholeEnd, wholeKnownEnd;
            std::uint64_t stops[CardSectorDecoder::kStopWords];
            CardSectorDecoder::KnownStretches stretches;
            std::vector<CardSectorDecoder::KnownStretch> stretchList;
            for (int way = 0; way < 5; ++way) {
                CardSectorDecoder d;
                d.AttachSector(s.b.data());
                if (way == 3) {
                    if (!d.MakesStops()) continue;
                    d.SectorStops(s.b.data(), stops);
                    d.knownStops = stops;
                }
                if (way == 4) {
                    CardSectorDecoder maker;
                    maker.AttachSector(s.b.data());
                    maker.waveMode = kind == 4;
                    maker.FindStretches(low, high, stretches, stretchList);
                    stretches.stretch = stretchList.data();
                    d.knownStretches = &stretches;
                    known += static_cast<int>(stretchList.size());
                }
                d.previousInterval = 40 + round % 70;
                d.waveMode = kind == 4;
                std::size_t a = 0;  // the next step of the event-by-event decoding
                for (int guard = 0; d.readIndex < 512 && guard < 2000; ++guard) {
                    const int start = d.readIndex;
                    if (way == 1 || way == 4) {
                        std::int64_t sum = 7;
                        if (d.TakeIntervalsWithin(low, high, sum) > 0) {
                            ++taken;
                            std::int64_t want = 7;
                            for (; a < one.size() && one[a].at <= d.readIndex; ++a) {
                                EXPECT_EQ(one[a].e, E::Interval) << "round " << round << " at " << one[a].at;
                                EXPECT_TRUE(one[a].v >= low && one[a].v < high) << one[a].v;
                                want += one[a].v;
                                (way == 1 ? whole : wholeKnown).push_back(one[a]);
                            }
                            EXPECT_EQ(sum, want) << "round " << round << " from " << start;
                            continue;
                        }
                    }
                    if ((way == 2 || way == 3) && d.SkipIntervals() > 0) {
                        ++stepped;
                        continue;
                    }
                    const int e = d.NextEvent();
                    const Step step{e, d.readIndex, e == E::Interval ? d.interval : d.value1};
                    (way == 0   ? one
                     : way == 1 ? whole
                     : way == 2 ? skipping
                     : way == 3 ? skippingKnown
                                : wholeKnown)
                        .push_back(step);
                    if (way == 1 || way == 4) ++a;
                }
                (way == 0 ? oneEnd : way == 1 ? wholeEnd : wholeKnownEnd) = members(d);
                if (way == 1) {
                    EXPECT_EQ(whole, one) << "round " << round;
                    EXPECT_EQ(wholeEnd, oneEnd) << "round " << round;
                }
                if (way == 4) {
                    EXPECT_EQ(wholeKnown, one) << "round " << round;
                    EXPECT_EQ(wholeKnownEnd, oneEnd) << "round " << round;
                }
            }
            std::erase_if(one, [](const Step& x) { return x.e == E::Interval; });
            EXPECT_EQ(skipping, one) << "round " << round;
            if (level != platform::kVectorNone) {
                EXPECT_EQ(skippingKnown, one) << "round " << round;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(taken, 300);
    EXPECT_GT(stepped, 300);
    EXPECT_GT(known, 300);
}

TEST(CardSectorDecoder, KnownStretchesAfterRecordsAndFromRunsOfAnyLength) {
    platform::ScopedVectorLevel vectors;
    // Sectors with a CRC (header, clock record, CRC-mode setting), their
    // codes from a run of one-byte changes of many lengths up to a longer
    // code, and records among the codes that the walk making the stretches
    // steps over (a restart, a wave start, a time record and a setting
    // without their closing bytes, a CRC-mode setting), one run that falls
    // below the range, and one that starts just before the limit: the sums
    // taken with the sector's stretches made beforehand, the other events
    // and the members at the end are those taken without them, at every
    // vector level; over the whole range every sum comes from a stretch,
    // and every stretch is taken.
    const auto changes = [](CardSector& s, int count, int step) -> CardSector& {
        for (int k = 0; k < count && s.pos < 509; ++k) s.Put({(step + (k % 3) - 1) & 0x7F});
        return s;
    };
    const auto fill = [&](CardSector& s) {
        while (s.pos <= 495) changes(s, 7, 2).Interval(1000 + static_cast<std::uint32_t>(s.pos), 3);
        s.SealCrc();
    };
    struct Layout {
        const char* name;
        std::function<void(CardSector&)> codes;
    };
    std::vector<Layout> layouts;
    for (const int head : {0, 1, 15, 16, 17, 31, 32, 33, 100})
        layouts.push_back({"head run", [=](CardSector& s) { changes(s, head, 1).Interval(900, 2); }});
    layouts.push_back({"run falling below the range", [&](CardSector& s) { changes(s, 40, -12); }});
    layouts.push_back({"restart", [&](CardSector& s) { changes(s, 20, 1).Record(0xF1, 5'000'000); }});
    layouts.push_back(
        {"time record without its end", [&](CardSector& s) { changes(s, 20, 1).Put({0xF6}).Stamp(6'000'000, false); }});
    layouts.push_back({"CRC-mode setting", [&](CardSector& s) { changes(s, 20, 1).Put({0xFA, 0x10, 0x01, 0xFF}); }});
    layouts.push_back({"setting without its end", [&](CardSector& s) {
                           changes(s, 20, 1).Put({0xFA, 0x10, 0x01, 0x33});
                       }});
    layouts.push_back({"run before the limit", [&](CardSector& s) {
                           changes(s, 20, 1);
                           s.At(501);
                           changes(s, 8, 2).SealCrc();
                       }});
    layouts.push_back({"wave start", [&](CardSector& s) {
                           changes(s, 20, 1).Record(0xFC, 7'000'000);
                           while (s.pos < 509) s.Put({0x60 + s.pos % 50});
                           s.SealCrc();
                       }});
    const int levels[] = {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512};
    const std::int64_t ranges[][2] = {{INT64_MIN, INT64_MAX}, {5, 3000}};
    for (const Layout& layout : layouts) {
        CardSector s = CardSector::Data(7, 0xF1);
        layout.codes(s);
        if (s.pos <= 500) fill(s);
        for (const int level : levels) {
            vectors.Set(level);
            for (const auto& range : ranges) {
                std::string trace[2];
                int fromStretches = 0, sums = 0, made = 0;
                for (const bool known : {false, true}) {
                    CardSectorDecoder::KnownStretches stretches;
                    std::vector<CardSectorDecoder::KnownStretch> list;
                    CardSectorDecoder d;
                    d.AttachSector(s.b.data());
                    if (known) {
                        CardSectorDecoder maker;
                        maker.AttachSector(s.b.data());
                        maker.FindStretches(range[0], range[1], stretches, list);
                        stretches.stretch = list.data();
                        d.knownStretches = &stretches;
                        made = static_cast<int>(list.size());
                    }
                    d.previousInterval = 300;
                    std::string& out = trace[known];
                    for (int guard = 0; d.readIndex < 512 && guard < 2000; ++guard) {
                        const int start = d.readIndex;
                        std::int64_t sum = 0;
                        if (d.TakeIntervalsWithin(range[0], range[1], sum) > 0) {
                            out += "sum@" + std::to_string(start) + "-" + std::to_string(d.readIndex) + " " +
                                   std::to_string(sum) + "\n";
                            if (known) {
                                ++sums;
                                fromStretches += static_cast<int>(stretches.at[start / 64] >> (start % 64) & 1);
                            }
                            continue;
                        }
                        const int e = d.NextEvent();
                        out += std::to_string(e) + "@" + std::to_string(d.readIndex) + "\n";
                    }
                    out += "end " + std::to_string(d.previousInterval) + " " + std::to_string(d.intervalSum) + " " +
                           std::to_string(d.lastCode) + " " + std::to_string(d.recordOffset) + " " +
                           std::to_string(d.waveMode);
                }
                EXPECT_EQ(trace[1], trace[0]) << layout.name << " at level " << level;
                EXPECT_GT(sums, 0) << layout.name;
                if (range[0] == INT64_MIN) {
                    EXPECT_EQ(fromStretches, sums) << layout.name << " at level " << level;
                    EXPECT_EQ(made, sums) << layout.name << " at level " << level;
                }
            }
        }
    }
}
