// The table of the records whose length is fixed against the decoder that
// reads them, and what makes a record lacking only its closing 0xFF one the
// module could have written.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cardreader/CardSectorDecoder.h"
#include "cardreader/FixedRecords.h"
#include "core/VRT64.h"
#include "tests/support/CardImage.h"

namespace fixed_records {

using qwtest::CardSector;

constexpr std::int64_t kTick = 1250;
constexpr std::int64_t kDay = 86'400'000'000;
constexpr std::int64_t kClock = 8887 * kDay + 20 * 3'600'000'000LL;  // a night of 2024
constexpr int kAt = 15;                                              // after the sector's clock record

// A plain sector with its clock record at kClock and, at kAt, a record of
// `kind` whose fields hold values the module writes (times a tick after
// the clock record, a ratio and a CRC mode at their least, an ID text of
// letters), closed by 0xFF.
CardSector Sector(const FixedRecords::Kind& kind) {
    CardSector s = CardSector::Data(7, 0xFF, false);
    s.At(6).Record(RecordCode::ClockCheck, kClock);
    std::array<std::uint8_t, 32> r{};
    r[0] = kind.code;
    if (kind.second >= 0) r[1] = static_cast<std::uint8_t>(kind.second);
    for (const FixedRecords::Field& f : kind.fields) {
        CardSector stamp;
        stamp.At(0).Stamp(kClock + kTick);
        switch (f.check) {
        case FixedRecords::Check::Stamp:
            for (int i = 0; i < 7; ++i) r[static_cast<std::size_t>(f.at + i)] = stamp.b[static_cast<std::size_t>(i)];
            break;
        case FixedRecords::Check::SixTime:
            for (int i = 0; i < 6; ++i)
                r[static_cast<std::size_t>(f.at + i)] = stamp.b[static_cast<std::size_t>(i + 1)];
            break;
        case FixedRecords::Check::Range: r[f.at] = static_cast<std::uint8_t>(f.low); break;
        case FixedRecords::Check::Printable:
            for (int i = 0; i < f.count; ++i)
                r[static_cast<std::size_t>(f.at + i)] = static_cast<std::uint8_t>('A' + i);
            break;
        case FixedRecords::Check::None: break;
        }
    }
    r[kind.length - 1u] = 0xFF;
    for (int i = 0; i < kind.length; ++i) s.b[static_cast<std::size_t>(kAt + i)] = r[static_cast<std::size_t>(i)];
    return s;
}

std::string Name(const FixedRecords::Kind& kind) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %d", kind.code, kind.second);
    return text;
}

// Every row of the table is what the decoder reads: whole, its event and
// its length; without its closing byte, a missing 0xFF, of the table's
// length and kind; and its event is among the table's.
TEST(FixedRecords, TheTableIsWhatTheDecoderReads) {
    for (const FixedRecords::Kind& kind : FixedRecords::kKinds) {
        const std::string where = Name(kind);
        CardSector s = Sector(kind);
        CardSectorDecoder d;
        d.AttachSector(s.b.data());
        ASSERT_EQ(d.StartSector(), SectorEvent::SectorHeader) << where;
        ASSERT_EQ(d.NextEvent(), SectorEvent::ClockCheck) << where;
        ASSERT_EQ(d.readIndex, kAt) << where;
        EXPECT_EQ(d.NextEvent(), kind.event) << where;
        EXPECT_EQ(d.readIndex, kAt + kind.length) << where;
        EXPECT_TRUE(FixedRecords::IsEvent(kind.event)) << where;
        EXPECT_EQ(d.FixedRecordLength(kAt), kind.length) << where;
        EXPECT_TRUE(FixedRecords::AsWritten(kind, s.b.data(), kAt)) << where;

        // An interval after it: a time pair lacking its 0xFF before filler
        // would read as the long form's malformed one.
        s.b[static_cast<std::size_t>(kAt + kind.length - 1)] = 0x7E;
        s.b[static_cast<std::size_t>(kAt + kind.length)] = 0x03;
        d.AttachSector(s.b.data());
        d.StartSector();
        d.NextEvent();
        EXPECT_EQ(d.NextEvent(), SectorEvent::MissingFF) << where;
        EXPECT_EQ(d.FixedRecordLength(kAt), kind.length) << where;
        const FixedRecords::Kind* found = FixedRecords::Of(s.b.data() + kAt, d.limit - kAt + 1);
        EXPECT_EQ(found, &kind) << where;
    }
    EXPECT_FALSE(FixedRecords::IsEvent(SectorEvent::Interval));
    EXPECT_FALSE(FixedRecords::IsEvent(SectorEvent::GpsBlock));
}

const FixedRecords::Kind& KindOf(std::uint8_t code, int second = -1) {
    for (const FixedRecords::Kind& k : FixedRecords::kKinds)
        if (k.code == code && k.second == second) return k;
    throw std::logic_error("no such kind");
}

// One byte of a record (or of the sector around it) set to a value: could
// the record still be the module's?
TEST(FixedRecords, ARecordIsTheModulesOnlyWhenItsFieldsCouldBe) {
    struct Case {
        const char* what;
        std::uint8_t code;
        int second;
        int offset;  // from the record's code byte (negative: before it)
        int value;
        bool written;
        // A second byte set, where one is not enough (-1: none).
        int also = 0, alsoValue = -1;
    };
    // The high bytes of a time pair's two days: 0x00 puts a time in 2000,
    // 0x21 and 0x23 256 days before and after the sector's clock record.
    constexpr int kPairDays[2] = {7, 14}, kLongPairDays[2] = {8, 15};
    const Case cases[] = {
        {"ticks 79", RecordCode::Restart, -1, 1, 79, true},
        {"ticks 80", RecordCode::Restart, -1, 1, 80, false},
        {"tenths 9", RecordCode::Restart, -1, 2, 9, true},
        {"tenths 10", RecordCode::Restart, -1, 2, 10, false},
        {"seconds 60", RecordCode::ClockCheck, -1, 3, 60, false},
        {"minutes 60", RecordCode::WaveEnd, -1, 4, 60, false},
        {"hours 23", RecordCode::DataEnd, -1, 5, 23, true},
        {"hours 24", RecordCode::DataEnd, -1, 5, 24, false},
        {"a day before the sector's clock", RecordCode::Powerdown, -1, 6, (8886 & 0xFF), false},
        {"256 days after it", RecordCode::Overflow, -1, 7, (8887 + 256) >> 8, false},
        {"a stamp of small changes", RecordCode::CardError, -1, 7, 0x03, false},
        {"a time pair's first time out of range", RecordCode::TimePair, -1, 2, 10, false},
        {"its second time out of range", RecordCode::TimePair, -1, 9, 10, false},
        {"its second time before the clock", RecordCode::TimePair, -1, 13, (8886 & 0xFF), true},
        {"its first time years before the clock", RecordCode::TimePair, -1, kPairDays[0], 0x00, true},
        {"its second time years before it", RecordCode::TimePair, -1, kPairDays[1], 0x00, true},
        {"its first time 256 days after it", RecordCode::TimePair, -1, kPairDays[0], 0x23, true},
        {"its two times years before it", RecordCode::TimePair, -1, kPairDays[0], 0x00, false, kPairDays[1], 0x00},
        {"its two times 256 days after it", RecordCode::TimePair, -1, kPairDays[0], 0x23, false, kPairDays[1], 0x23},
        {"one time 256 days before it, one 256 days after", RecordCode::TimePair, -1, kPairDays[0], 0x21, false,
         kPairDays[1], 0x23},
        {"the long form's second time years before it", RecordCode::TimePair, 0x81, kLongPairDays[1], 0x00, true},
        {"the long form's two times years before it", RecordCode::TimePair, 0x81, kLongPairDays[0], 0x00, false,
         kLongPairDays[1], 0x00},
        {"the long form's second time out of range", RecordCode::TimePair, 0x81, 11, 60, false},
        {"ratio 64", RecordCode::Setting, SettingCode::DivisionRatio, 2, 64, true},
        {"ratio 65", RecordCode::Setting, SettingCode::DivisionRatio, 2, 65, false},
        {"ratio 0", RecordCode::Setting, SettingCode::DivisionRatio, 2, 0, false},
        {"CRC mode 1", RecordCode::Setting, SettingCode::CrcMode, 2, 1, true},
        {"CRC mode 2", RecordCode::Setting, SettingCode::CrcMode, 2, 2, false},
        {"six time bytes' hours 24", RecordCode::Setting, SettingCode::SixTimeBytes, 5, 24, false},
        {"a reading time's minutes 60", RecordCode::Setting, SettingCode::ReadingTime, 5, 60, false},
        {"an ID text's 0x7E", RecordCode::Id, -1, 16, 0x7E, true},
        {"an ID text's 0x7F", RecordCode::Id, -1, 9, 0x7F, false},
        {"an ID text's 0x1F", RecordCode::Id, -1, 12, 0x1F, false},
        {"an ID after intervals", RecordCode::Id, -1, -1, 0x03, false},
        {"two values after intervals", RecordCode::Setting, SettingCode::TwoValues, -1, 0x7B, false},
        {"a voltage after intervals", RecordCode::Setting, SettingCode::Voltage, -1, 0x00, false},
        {"a restart after intervals", RecordCode::Restart, -1, -1, 0x03, true},
        {"a reading time after intervals", RecordCode::Setting, SettingCode::ReadingTime, -1, 0x03, true},
        {"a sector clock out of range: the ranges alone", RecordCode::Restart, -1, -8, 80, true},
    };
    for (const Case& c : cases) {
        const FixedRecords::Kind& kind = KindOf(c.code, c.second);
        CardSector s = Sector(kind);
        s.b[static_cast<std::size_t>(kAt + c.offset)] = static_cast<std::uint8_t>(c.value);
        if (c.alsoValue >= 0) s.b[static_cast<std::size_t>(kAt + c.also)] = static_cast<std::uint8_t>(c.alsoValue);
        if (c.offset == -8) s.b[kAt + 7] = 0x03;  // and the record's day far from it
        EXPECT_EQ(FixedRecords::AsWritten(kind, s.b.data(), kAt), c.written) << c.what;
    }
    // The window of a stamp about the sector's clock record: from the
    // record on, less than 256 days after it.
    const struct {
        const char* what;
        std::int64_t from;  // the stamp less the clock record
        bool written;
    } window[] = {
        {"a stamp at the clock record", 0, true},
        {"255 days after it", 255 * kDay, true},
        {"a tick short of 256 days after it", 256 * kDay - kTick, true},
        {"256 days after it", 256 * kDay, false},
        {"a second before it", -1'000'000, false},
    };
    for (const auto& w : window) {
        const FixedRecords::Kind& restart = KindOf(RecordCode::Restart);
        CardSector s = Sector(restart);
        s.At(kAt).Record(RecordCode::Restart, kClock + w.from);
        EXPECT_EQ(FixedRecords::AsWritten(restart, s.b.data(), kAt), w.written) << w.what;
    }
    // The sector's own clock record is judged by its ranges alone.
    const FixedRecords::Kind& clock = KindOf(RecordCode::ClockCheck);
    CardSector s = Sector(clock);
    EXPECT_TRUE(FixedRecords::AsWritten(clock, s.b.data(), 6));
    s.b[7] = 80;
    EXPECT_FALSE(FixedRecords::AsWritten(clock, s.b.data(), 6));
}

// A stamped record closing its sector (the filler after it) is held to the
// module's clock as it read before the record (as a time pair in the sector
// set it, else the sector's clock record) and to the next sector's clock
// record: within a second of it either way after a record the data go on
// from at once, whatever its own window says; after one that ends the data
// the next record may stand any time later, and contradicts it only where
// it stands more than a second earlier while the clock did not step back
// from where it last read (the time a pair set it to, else the sector's
// readings). Where its own window fails, the next record
// must follow it (an end of the data: from a second before to 256 days
// after). No next record: its own window decides.
TEST(FixedRecords, ARecordClosingItsSectorIsHeldToTheNextClockRecord) {
    const std::int64_t epoch = VRT64(2000, 1, 1, 12, 0, 0, 0).GetValue();
    constexpr std::int64_t kSecond = 1'000'000, kMinute = 60 * kSecond;
    constexpr std::int64_t kNone = INT64_MIN;
    const struct {
        const char* what;
        std::uint8_t code;
        std::int64_t stamp;    // less the sector's clock record
        std::int64_t pairSet;  // a time pair before the record set the clock to this (kNone: no pair)
        std::int64_t next;     // the next sector's clock record less the sector's (kNone: none)
        bool written;
    } cases[] = {
        {"a restart, the next record at its stamp", RecordCode::Restart, kMinute, kNone, kMinute, true},
        {"a restart, the next record a tick short of a second after it", RecordCode::Restart, kMinute, kNone,
         kMinute + kSecond - kTick, true},
        {"a restart, the next record a second after it", RecordCode::Restart, kMinute, kNone, kMinute + kSecond, false},
        {"a restart, the next record a second before it", RecordCode::Restart, kMinute, kNone, kMinute - kSecond, true},
        {"a restart, the next record a tick more than a second before it", RecordCode::Restart, kMinute, kNone,
         kMinute - kSecond - kTick, false},
        {"a restart 64 days on, the next record a minute on", RecordCode::Restart, 64 * kDay, kNone, kMinute, false},
        {"a wave end 64 days on, the next record a minute on", RecordCode::WaveEnd, 64 * kDay, kNone, kMinute, false},
        {"a restart 64 days on, no next record", RecordCode::Restart, 64 * kDay, kNone, kNone, true},
        {"a restart a day before the clock record, the next record at it", RecordCode::Restart, -kDay, kNone, -kDay,
         true},
        {"a restart a day before the clock record, no next record", RecordCode::Restart, -kDay, kNone, kNone, false},
        {"a power-down, the next night 300 days on", RecordCode::Powerdown, kMinute, kNone, 300 * kDay, true},
        {"a power-down, the next record a second before it", RecordCode::Powerdown, kMinute, kNone, kMinute - kSecond,
         true},
        {"a power-down, the next record half a minute before it", RecordCode::Powerdown, kMinute, kNone, kMinute / 2,
         false},
        {"a power-down, the clock stepped back a day", RecordCode::Powerdown, kMinute, kNone, -kDay, true},
        {"a data end 64 days on, the next night a day on", RecordCode::DataEnd, 64 * kDay, kNone, kDay, false},
        {"a power-down a day before the clock record, the next night a day on", RecordCode::Powerdown, -kDay, kNone,
         kDay, true},
        {"a power-down a day before the clock record, the next night 300 days on", RecordCode::Powerdown, -kDay, kNone,
         300 * kDay, false},
        {"a power-down a day before the clock record, no next record", RecordCode::Powerdown, -kDay, kNone, kNone,
         false},
        {"a power-down after a pair set the clock back 15 s, no next record", RecordCode::Powerdown, -10 * kSecond,
         -15 * kSecond, kNone, true},
        {"a power-down after a pair set the clock back 15 s, the next night 300 days on", RecordCode::Powerdown,
         -10 * kSecond, -15 * kSecond, 300 * kDay, true},
        {"a power-down after a pair set the clock back 15 s, the next night a day before", RecordCode::Powerdown,
         -10 * kSecond, -15 * kSecond, -kDay, true},
        {"a power-down before the time a pair set the clock back to", RecordCode::Powerdown, -20 * kSecond,
         -15 * kSecond, kNone, false},
        {"a wave end after a pair set the clock back 15 s, no next record", RecordCode::WaveEnd, -10 * kSecond,
         -15 * kSecond, kNone, true},
        // The clock stepped back from the time the pair set it to, though
        // not from the sector's clock record.
        {"a data end after a pair set the clock two days forward, the next night a day before", RecordCode::DataEnd,
         2 * kDay + 10 * kSecond, 2 * kDay, kDay, true},
        {"a data end a day past the time a pair set the clock forward to, the next night an hour after that time",
         RecordCode::DataEnd, 3 * kDay, 2 * kDay, 2 * kDay + 60 * kMinute, false},
    };
    for (const auto& c : cases) {
        const FixedRecords::Kind& kind = KindOf(c.code);
        CardSector s = CardSector::Data(7, 0xFF, false);
        s.At(6).Record(RecordCode::ClockCheck, kClock);
        int pairAt = 0;
        if (c.pairSet != kNone) {
            pairAt = kAt;
            s.At(kAt).Put({RecordCode::TimePair}).Stamp(kClock, false).Stamp(kClock + c.pairSet);
        }
        const int at = s.pos;
        s.Record(c.code, kClock + c.stamp);
        const std::optional<std::int64_t> next =
            c.next == kNone ? std::nullopt : std::optional(epoch + kClock + c.next);
        EXPECT_EQ(FixedRecords::ClosesAsWritten(kind, s.b.data(), at, pairAt, next), c.written) << c.what;
    }
}

// Where a sector's data begin by its clock record: at 6, or after the
// version-1 GPS block that opens a sector, at 207; a version-2 block fills
// its sector, and a clock record cut or without its 0xFF gives no time.
TEST(FixedRecords, TheSectorsClockIsAt6OrAfterItsGpsBlock) {
    // Module time counts from the epoch the records' stamps count from.
    const std::int64_t epoch = VRT64(2000, 1, 1, 12, 0, 0, 0).GetValue();
    const CardSector plain = CardSector::Data(7, 0xFF, false).At(6).Record(RecordCode::ClockCheck, kClock);
    const CardSector gps = CardSector::GpsV1(8, kClock, kClock + kTick, "WGS 84", "010524", "position");
    CardSector gpsV2 = gps;
    gpsV2.b[15] = 0x82;
    CardSector noEnd = gps;
    noEnd.b[215] = 0x00;
    const struct {
        const char* what;
        const CardSector& sector;
        std::optional<std::int64_t> clock;
    } cases[] = {
        {"clock record at 6", plain, epoch + kClock},
        {"version-1 GPS block", gps, epoch + kClock + kTick},
        {"version-2 GPS block", gpsV2, std::nullopt},
        {"clock record at 207 without its 0xFF", noEnd, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FixedRecords::SectorClock(c.sector.b.data()), c.clock) << c.what;
}

}  // namespace fixed_records
