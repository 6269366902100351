#pragma once
// The records the storage module writes whose length is fixed: their code,
// length, event and the values their fields can hold. The decoder takes
// their lengths from here, the passes the set of their events, and a
// record that lacks only its closing 0xFF in a sector without a CRC is
// trusted as the module's only when it could be the module's (AsWritten):
// a byte changed in interval data forms a record's code with whatever
// interval bytes follow it.
#include <array>
#include <cstdint>
#include <optional>

#include "cardreader/CardSectorDecoder.h"

namespace FixedRecords {

// What a field must hold to be the module's.
enum class Check : std::uint8_t {
    None,
    // A packed time (Stamp: ticks 0-79, tenths 0-9, seconds and minutes
    // 0-59, hours 0-23, then the day's two bytes, which take any value).
    Stamp,
    // Tenths, seconds, minutes and hours as in Stamp, then the day.
    SixTime,
    // A signed byte from low to high.
    Range,
    // `count` characters from 0x20 to 0x7E.
    Printable,
};

struct Field {
    Check check = Check::None;
    std::uint8_t at = 0;     // from the record's code byte
    std::uint8_t count = 0;  // Printable: characters
    std::int8_t low = 0, high = 0;
};

struct Kind {
    std::uint8_t code = 0;
    // The setting's sub-code at offset 1 (code 0xFA), or 0x81 for the long
    // form of the time pair; -1: none.
    std::int16_t second = -1;
    std::uint8_t length = 0;  // code byte and closing 0xFF included
    std::int8_t event = 0;    // what the decoder gives for it whole
    std::array<Field, 2> fields{};
    // Written only right after another record (its closing 0xFF), as the
    // module writes its settings and ID after a restart and its readings
    // after their reading time: the kinds whose values tell too little.
    bool afterRecord = false;
};
namespace detail {
constexpr Field Stamp(std::uint8_t at) { return {Check::Stamp, at, 0, 0, 0}; }
constexpr Field SixTime(std::uint8_t at) { return {Check::SixTime, at, 0, 0, 0}; }
constexpr Field Range(std::uint8_t at, std::int8_t low, std::int8_t high) { return {Check::Range, at, 0, low, high}; }
constexpr Field Printable(std::uint8_t at, std::uint8_t count) { return {Check::Printable, at, count, 0, 0}; }
}  // namespace detail

// Every such kind. A time pair's two forms are two rows; settings of any
// other sub-code, block records and the sector header are of no fixed
// length.
inline constexpr Kind kKinds[] = {
    {RecordCode::Restart, -1, 9, SectorEvent::Restart, {detail::Stamp(1)}},
    {RecordCode::DataEnd, -1, 9, SectorEvent::DataEnd, {detail::Stamp(1)}},
    {RecordCode::Overflow, -1, 9, SectorEvent::Overflow, {detail::Stamp(1)}},
    {RecordCode::CardError, -1, 9, SectorEvent::CardError, {detail::Stamp(1)}},
    {RecordCode::Powerdown, -1, 9, SectorEvent::Powerdown, {detail::Stamp(1)}},
    {RecordCode::ClockCheck, -1, 9, SectorEvent::ClockCheck, {detail::Stamp(1)}},
    {RecordCode::WaveStart, -1, 9, SectorEvent::WaveStart, {detail::Stamp(1)}},
    {RecordCode::WaveEnd, -1, 9, SectorEvent::WaveEnd, {detail::Stamp(1)}},
    {RecordCode::TimePair, -1, 16, SectorEvent::TimePair, {detail::Stamp(1), detail::Stamp(8)}},
    {RecordCode::TimePair, 0x81, 17, SectorEvent::TimePair, {detail::Stamp(2), detail::Stamp(9)}},
    {RecordCode::Setting, SettingCode::TwoValues, 5, SectorEvent::TwoValues, {}, true},
    // The recordings hold ratios of 1 to 64.
    {RecordCode::Setting, SettingCode::DivisionRatio, 4, SectorEvent::DivisionRatio, {detail::Range(2, 1, 64)}, true},
    {RecordCode::Setting, SettingCode::Text, 17, SectorEvent::Text, {}, true},
    {RecordCode::Setting, SettingCode::Version, 9, SectorEvent::Version, {}, true},
    {RecordCode::Setting, SettingCode::OneValue, 4, SectorEvent::OneValue, {}, true},
    {RecordCode::Setting, SettingCode::SixTimeBytes, 9, SectorEvent::SixTimeBytes, {detail::SixTime(2)}, true},
    {RecordCode::Setting, SettingCode::CrcMode, 4, SectorEvent::CrcMode, {detail::Range(2, 0, 1)}, true},
    {RecordCode::Setting, SettingCode::ReadingTime, 10, SectorEvent::ReadingTime, {detail::Stamp(2)}},
    {RecordCode::Setting, SettingCode::TempHumidity, 8, SectorEvent::TempHumidity, {}, true},
    {RecordCode::Setting, SettingCode::Voltage, 8, SectorEvent::Voltage, {}, true},
    {RecordCode::Id, -1, 18, SectorEvent::Id, {detail::Printable(9, 8)}, true},
};

// The length of the kind of code `code` and second byte `second` (-1 for
// the kinds told by their code alone, the short time pair among them); 0:
// none such.
constexpr int Length(std::uint8_t code, int second = -1) {
    for (const Kind& k : kKinds)
        if (k.code == code && k.second == second) return k.length;
    return 0;
}
// The length of the setting of sub-code `sub` (0: no setting of that
// sub-code), by a look-up.
inline constexpr auto kSettingLengths = [] {
    std::array<std::uint8_t, SettingCode::Voltage + 1> lengths{};
    for (const Kind& k : kKinds)
        if (k.code == RecordCode::Setting) lengths[static_cast<std::size_t>(k.second)] = k.length;
    return lengths;
}();
constexpr int SettingLength(std::uint8_t sub) { return sub < kSettingLengths.size() ? kSettingLengths[sub] : 0; }
// Every record of a time stamp has the same length: one constant serves
// the decoder's switch over them.
inline constexpr int kStampedLength = Length(RecordCode::Restart);
// The codes of the records of a time stamp alone (bit code - 0xF0).
inline constexpr std::uint32_t kStampedCodes = [] {
    std::uint32_t bits = 0;
    for (const Kind& k : kKinds)
        if (k.second < 0 && k.code != RecordCode::TimePair && k.code != RecordCode::Id) {
            if (k.length != kStampedLength || k.fields[0].check != Check::Stamp) throw "a stamped record differs";
            bits |= 1u << (k.code - 0xF0);
        }
    return bits;
}();
// The events of these kinds that are not errors (bit e), and whether event
// e is one of them (the card-error record's event is negative).
inline constexpr std::uint64_t kEvents = [] {
    std::uint64_t bits = 0;
    for (const Kind& k : kKinds)
        if (k.event > 0) bits |= std::uint64_t{1} << k.event;
    return bits;
}();
constexpr bool IsEvent(int e) { return e == SectorEvent::CardError || (e > 0 && e < 64 && (kEvents >> e & 1) != 0); }

// The kind of the record whose code byte is r[0], `room` bytes of it
// readable (to the limit): null when it is of no fixed length, or its
// bytes pass the limit. A time pair is of the long form when r[1] is 0x81
// and r[15] is no 0xFF. The closing 0xFF is not looked at.
const Kind* Of(const std::uint8_t* r, int room);
// Whether the record of kind `kind` at offset `at` of `sector` could be
// the module's: every field holds a value the module writes (a time's
// ticks 0-79, tenths 0-9, seconds and minutes 0-59, hours 0-23; a ratio
// of 1 to 64; a CRC mode of 0 or 1; an ID text of characters 0x20 to
// 0x7E), a time stamp lies no earlier than the sector's own clock record
// (at offset 6, when it stands there whole and the record is not it) and
// less than 256 days after it (of a time pair's two times one will do, the
// other any valid time: the pair of a module whose clock was wrong holds
// one time far off), and a kind written only after another record follows
// a 0xFF. Its closing 0xFF is not looked at.
bool AsWritten(const Kind& kind, const std::uint8_t* sector, int at);

// Whether the record of kind `kind` at offset `at` of `sector`, the last
// of its sector, is followed by the module's clock: `next` is the clock
// record of the sector after it, which the module writes at the start of
// that sector's first event. A record after which the data go on at once
// (a restart, a wave's start or end, a reading time, a time pair) stands
// within a second of that record (either way: a QX2's records may stand a
// second apart from its clock); one that ends the data (data end,
// overflow, power-down, card error) stands no later than a second after it
// and less than 256 days before it, the module having waited in between.
// So a record the module stamped after its clock was set back or
// forward, or after the module stood idle, is told from a byte changed
// into a record's code, whose stamp is whatever interval bytes followed it.
// Of a time pair's two times one will do.
bool NextClockFollows(const Kind& kind, const std::uint8_t* sector, int at, std::int64_t next);

// The time the module's clock was set to by the time pair whose code byte
// stands at `at` of `sector`, read whole (of either form): its second
// time, or its first where only that lies in the range of a set clock
// (ClockAsSet).
std::int64_t PairSetsClockTo(const std::uint8_t* sector, int at);

// Whether the record of kind `kind` at offset `at` of `sector`, read whole
// and the last of its sector (the filler closing it) in a sector whose CRC
// did not hold, could be the module's. `pairAt`: where the last time pair
// read whole before it in the sector begins (0: none); `next`: the clock
// record of the next sector (SectorClock), when it stands whole.
// Its own window is AsWritten's, about the module's clock as it read
// before the record: as that pair set it (the clock set back at a pair
// leaves the sector's clock record ahead of the stamps after it), else
// the sector's clock record. A stamped record the module wrote is also
// held to the next clock record, whatever its own window says:
// - one after which the data go on at once (a restart, a wave's start or
//   end, a reading time, a clock record other than the sector's own) is
//   followed by it within a second (NextClockFollows);
// - one that ends the data (data end, overflow, power-down, card error)
//   is followed by a wait of any length: the next record contradicts it
//   only where it stands more than a second before its stamp while the
//   clock did not step back from where it last read before the record (as
//   the pair set it, back or forward; else the sector's readings: the
//   clock-conflict question settles that); where its own window fails, the next record
//   must follow it as NextClockFollows says.
// Where no next clock record stands (the card's end, a damaged record),
// nothing contradicts it and its own window decides. A time pair, the
// sector's own clock record and the records of no stamp are held to the
// next record only where their own window fails: the next sector's record
// after a pair stands where the interval the pair ties the clock to
// begins, which may be a silence of any length.
bool ClosesAsWritten(const Kind& kind, const std::uint8_t* sector, int at, int pairAt,
                     std::optional<std::int64_t> next);

// The time of the clock record at offset 6 of `sector`, where the module
// writes each sector's clock record, when it stands there whole (code,
// a valid time, 0xFF): microseconds of module time (a VRT64's value).
// Else none.
std::optional<std::int64_t> ClockAt(const std::uint8_t* sector);

// The time the data of `sector` begin at, as its clock record gives it:
// the one at 6 (ClockAt), or in a sector that opens with a version-1 GPS
// block the one the block hands on to at 207, when it stands there whole.
// Else none.
std::optional<std::int64_t> SectorClock(const std::uint8_t* sector);

}  // namespace FixedRecords
