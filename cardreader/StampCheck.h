#pragma once
// Whether the module's clock, where it is read after a record that sets
// the time the data are dated by (a time pair, a restart, a wave's end),
// agrees with that time. A record whose time is wrong (one byte of it
// changed after the module wrote it) would date everything after it by
// that time until the next restart, and the interval queue would pad or
// cut the data to it at the next pair; the bound of each sector holds the
// data to the clock record after them only where they run late, and a
// record that ends a sector's data leaves nothing to pass it.
#include <cstdint>
#include <string>

#include "cardreader/CardSectorDecoder.h"

// Whether event e is a record that sets the time the data after it are
// dated by (a time pair, a restart, a wave's start or end): the records
// ClockContradictsStamp judges.
constexpr bool SetsATime(int e) {
    return e == SectorEvent::TimePair || e == SectorEvent::Restart || e == SectorEvent::WaveStart ||
           e == SectorEvent::WaveEnd;
}

// Whether a record after the whole record of event `kind` (a time pair, a
// restart, a wave's start or end, as AsTaken gave it) that the decoder has just
// read contradicts the time it set (T: a pair's ClockAsSet of its two
// times, else its stamp). A restart's or a wave end's data run from T; a
// pair ties the clock to the end of the first interval after it (I, its
// own). From there the intervals are summed (S) up to the first record
// that reads the clock, in the record's sector or in the next one
// (NextSector): a clock record (not the one of a sector that a pair's own
// interval opens, which took the clock as it stood), a wave's start, a
// data end, a power-down, an overflow, or the next pair's first time. The
// data do not end later than that reading allows (T + S no later than it;
// after a restart or a wave's end T itself, as the bound of each sector
// cuts data after it that run past the clock where they pass it),
// nor earlier (the reading no later than T + I + S: the pair, or the module
// that made the card, may have read the clock at the start of its interval
// rather than at its end), each beyond an allowance of a second besides the
// ticks, drift and slack of LatestInSector (two ticks, S/90 and `slack`):
// the rule is for the minutes, hours and days a changed byte of a time
// makes. The earlier side is asked where the reading stands at the end of
// the data: a clock record that an interval follows (the module writes it
// at the start of the sector's first event), a wave's start, a data end, a
// power-down, and the next pair's first time with that pair's own interval
// (in which it stands) added. A clock record that a record follows (a
// reading, a GPS block, a pair) was read amid the interval that ends after
// those records: it is held to the data with that interval added (a pair
// there sets the clock only at that interval's end, and its own times are
// not read), or where a wave's start comes first, to the data as they end
// there. The drift over the intervals so
// added (1/90 of them) is allowed besides. After an overflow data may have been lost: only the first side
// holds. Nothing contradicts a record in a
// sector whose CRC held (as the module wrote it), nor where no such record
// can be read first: the card's end, a damaged code or record, a restart
// or wave end (after which the clock may have been set), an interval of
// zero or less or one the outputs take in pieces (2^31 us and more), the
// end of the next sector. The intervals are decoded on the decoder's base:
// the caller asks only where it is known, or where the first interval after
// the record gives it afresh (FirstIntervalWhole). A wave's start is held to the
// next sector's clock record or the wave's end by its samples, both ways,
// within the same allowance; where that is a clock record, the next
// reading (the wave's end, or the clock record of `further`) must side
// with it, as below. A pair that closes its sector (its own
// interval opens the next one, whose clock record took the clock as it
// stood, and no record in that sector reads the clock) is held to the
// clock record of the sector after it, `afterNext` (its bytes; null: not
// at hand), as the next sector's data counted from the time it set reach
// it.
// A reading that contradicts the stamp may itself be the record a byte
// changed, not the stamp: the stamp is damage only where the clock read
// after that reading does not side with it. After a clock record, a wave's
// start, a data end or a power-down, the next of these (in the same walk,
// or the clock record of `further`, the sector after the next, where the
// walk's sector ends) sides with the stamp where it stands off the first
// reading by more than the allowance over the data between the two and
// the data from the stamp end at it within theirs, on both sides; where
// none such can be read, or the data may end before it, the first reading
// decides. After a pair's first time, the time that pair set the clock to
// must contradict the stamp too: it stands seconds from the first where
// the module set its clock, and far from it where a byte of either changed.
bool ClockContradictsStamp(const CardSectorDecoder& d, int kind, std::int64_t slack,
                           const std::uint8_t* afterNext = nullptr, const std::uint8_t* further = nullptr);

// Whether the first interval after the record the decoder has just read (in
// its sector or the next) is given whole by a code of its own length, so
// that the intervals after it decode alike on any base: then the clock may
// judge the time the record sets where the base before it was lost.
bool FirstIntervalWhole(const CardSectorDecoder& d);

// The status line of such a record: as a record the module cannot have
// written, at the offset just after it.
std::string ContradictedStampLine(std::uint32_t sector, int offset);

// Whether event e neither reads the module's clock nor sets the time the
// data are counted from: the filler, the settings, the ID, a GPS block, a
// reading and its time.
bool LeavesTheClockAlone(int e);
