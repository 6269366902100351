#include "cardreader/StampCheck.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "cardreader/CardSectorDecoder.h"
#include "cardreader/DownloadParts.h"
#include "cardreader/FixedRecords.h"
#include "cardreader/IntervalQueue.h"
#include "cardreader/ResynchRepair.h"
#include "core/TextRules.h"

namespace {

namespace E = SectorEvent;

// What a stamp may stand off the clock records after it beyond their
// ticks, the drift and the device's slack: a second. A stamp changed by
// less dates the data by as little (the interval queue scales it away or pads
// by it at the next pair); what the rule is for are the changes of
// minutes, hours and days that a byte of a time makes.
constexpr std::int64_t kPairMargin = 1'000'000;

// Whether the first event after the record the decoder has just read is an
// interval (fillers and the CRC-mode setting are no events of the data).
bool IntervalNext(const CardSectorDecoder& d) {
    CardSectorDecoder ahead;
    ahead.FollowFrom(d);
    ahead.nextSectors = nullptr;
    while (ahead.readIndex < CardSectorDecoder::kSectorBytes) {
        const int e = ahead.NextEvent();
        if (e != E::Filler && e != E::CrcMode) return e == E::Interval;
    }
    return false;
}

// Moves the walk `ahead` on to the start of `sector`: false where it opens
// with no header. The sector after it is not at hand: a record closing it
// on the filler reads no clock here.
bool IntoSector(CardSectorDecoder& ahead, const std::uint8_t* sector) {
    ahead.buffer = sector;
    ahead.readIndex = 0;
    ahead.nextSectors = nullptr;
    return ahead.StartSector() == E::SectorHeader;
}

// Moves the walk `ahead` on to the start of the sector after the one `d`
// decodes, once (`inNext`): false where there is none, or it opens with no
// header.
bool IntoNextSector(CardSectorDecoder& ahead, const CardSectorDecoder& d, bool& inNext) {
    const std::uint8_t* next = inNext ? nullptr : d.NextSector();
    if (!next) return false;
    inNext = true;
    return IntoSector(ahead, next);
}

// A wave's start: its samples, at kWaveSamplesPerSecond, reach the next
// record that reads the clock (the next sector's clock record, which the
// module writes before that sector's first sample, or the wave's end) at
// the time the stamp and they give, either way within the allowance. That
// reading may be the record a byte changed: past a clock record the next
// one (in the next sector, or the clock record of `further` after it)
// sides with the stamp where the samples reach it from the stamp and not
// from the first.
bool ContradictsWaveStart(const CardSectorDecoder& d, std::int64_t slack, const std::uint8_t* further) {
    // Whether the samples from `from` on reach `reading` off its time.
    const auto apart = [slack](std::int64_t from, std::int64_t reading, std::int64_t samples) {
        const std::int64_t span = samples * 1'000'000 / kWaveSamplesPerSecond, at = from + span;
        const std::int64_t allowance = kPairMargin + ClockAllowance(span, slack);
        return at > reading + allowance || reading > at + allowance;
    };
    const std::int64_t set = d.timeA.GetValue();
    CardSectorDecoder ahead;
    ahead.FollowFrom(d);
    std::int64_t samples = 0;
    // The first reading, where it contradicts the stamp, and the samples
    // up to it.
    std::optional<std::int64_t> first;
    std::int64_t firstSamples = 0;
    bool inNext = false, inFurther = false;
    for (;;) {
        if (ahead.readIndex >= CardSectorDecoder::kSectorBytes) {
            if (!inNext) {
                if (!IntoNextSector(ahead, d, inNext)) return first.has_value();
                continue;
            }
            if (!first || inFurther || !further) return first.has_value();
            inFurther = true;
            if (!IntoSector(ahead, further)) return true;
            continue;
        }
        const int e = ahead.NextEvent();
        if (e == E::WaveSample) {
            ++samples;
            continue;
        }
        if (e == E::Filler || e == E::CrcMode) continue;
        if ((e != E::ClockCheck && e != E::WaveEnd) || AsTaken(ahead, e) != e) return first.has_value();
        const std::int64_t reading = ahead.timeA.GetValue();
        if (first) return apart(set, reading, samples) || !apart(*first, reading, samples - firstSamples);
        if (!apart(set, reading, samples)) return false;
        if (e == E::WaveEnd) return true;
        first = reading;
        firstSamples = samples;
    }
}

// The record after the walk `ahead` that next reads the clock as it runs
// on (a clock record, a wave's start, a data end, a power-down), the
// intervals summed on to it (from `sum`) and whether the data end there (a
// clock record an interval follows, or one of the others): in the walk's
// sector, in the next one while the walk is still in the stamp's, else the
// clock record of `further` where the walk's sector ends. None where
// anything else comes first (a restart, a pair, a wave's data, a damaged
// code or record), as the clock may have been set or the sums are not the
// time that passed.
struct Reading {
    std::int64_t at = 0, sum = 0;
    bool lower = true;
};
std::optional<Reading> NextReading(CardSectorDecoder& ahead, const CardSectorDecoder& d, bool& inNext,
                                   const std::uint8_t* further, std::int64_t sum) {
    for (;;) {
        if (ahead.readIndex >= CardSectorDecoder::kSectorBytes) {
            if (!inNext) {
                if (!IntoNextSector(ahead, d, inNext)) return std::nullopt;
                continue;
            }
            const std::optional<std::int64_t> clock =
                further && further[0] == RecordCode::SectorHeader ? FixedRecords::SectorClock(further) : std::nullopt;
            if (!clock) return std::nullopt;
            return Reading{*clock, sum, true};
        }
        if (ahead.TakeIntervalsWithin(1, kLongInterval, sum) > 0) continue;
        const int e = ahead.NextEvent();
        if ((e == E::ClockCheck || e == E::WaveStart || e == E::DataEnd || e == E::Powerdown) && AsTaken(ahead, e) == e)
            return Reading{ahead.timeA.GetValue(), sum, e != E::ClockCheck || IntervalNext(ahead)};
        if (ahead.waveMode) return std::nullopt;
        if (e == E::Interval) {
            if (ahead.interval <= 0 || ahead.interval >= kLongInterval) return std::nullopt;
            sum += ahead.interval;
        } else if (!LeavesTheClockAlone(e)) {
            return std::nullopt;
        }
    }
}

}  // namespace

bool FirstIntervalWhole(const CardSectorDecoder& d) {
    CardSectorDecoder ahead;
    ahead.FollowFrom(d);
    bool inNext = false;
    for (;;) {
        if (ahead.readIndex >= CardSectorDecoder::kSectorBytes) {
            if (!IntoNextSector(ahead, d, inNext)) return false;
            continue;
        }
        const int e = ahead.NextEvent();
        if (e == E::Interval) return ahead.lastCode < 0;  // a code of its own length
        if (e < 0 || ahead.waveMode) return false;
    }
}

bool ClockContradictsStamp(const CardSectorDecoder& d, int kind, std::int64_t slack, const std::uint8_t* afterNext,
                           const std::uint8_t* further) {
    if (d.crcPassed) return false;
    if (kind == E::WaveStart) return ContradictsWaveStart(d, slack, further);
    if (d.waveMode) return false;
    const bool pair = kind == E::TimePair;
    const std::int64_t set = pair ? ClockAsSet(d.timeA, d.timeB).GetValue() : d.timeA.GetValue();
    CardSectorDecoder ahead;
    ahead.FollowFrom(d);
    bool tied = !pair;  // a pair's own interval was read
    bool inNext = false, inAfterNext = false;
    std::int64_t sum = 0, own = 0;
    // The next pair's first time, read before its own interval, and the
    // time it set the clock to; or a clock record that a record follows
    // (clockRead): read during the interval that ends after that record
    // (gap, once read).
    std::optional<std::int64_t> pairReading;
    std::int64_t pairSet = 0, gap = 0;
    bool clockRead = false;
    // Whether the data from the stamp on end past the reading (upper) or
    // short of it (lower), each beyond the allowance over `summed`.
    const auto contradicts = [&](std::int64_t reading, std::int64_t summed, bool upper, bool lower) {
        const std::int64_t at = set + summed, allowance = kPairMargin + ClockAllowance(summed, slack);
        // A restart's or a wave end's data that run past the reading are
        // the bound's to cut where they pass it (a misread among them looks
        // the same): the stamp itself must not.
        const std::int64_t latest = pair ? at : set;
        return (upper && latest > reading + allowance) || (lower && reading > at + own + own / 90 + allowance);
    };
    for (;;) {
        if (ahead.readIndex >= CardSectorDecoder::kSectorBytes) {
            // The whole next sector read and no record in it read the
            // clock: the pair's own interval opened it, whose clock record
            // took the clock as it stood. The clock record of the sector
            // after it reads the clock as set.
            if (inNext && !inAfterNext && afterNext && tied && !pairReading) {
                inAfterNext = true;
                if (!IntoSector(ahead, afterNext)) return false;
                continue;
            }
            if (inAfterNext || !IntoNextSector(ahead, d, inNext)) return false;
            continue;
        }
        // Runs of intervals of the data summed at once, as the passes take
        // them; one outside the range is judged below.
        if (tied && !pairReading && !inAfterNext && ahead.TakeIntervalsWithin(1, kLongInterval, sum) > 0) continue;
        const int e = ahead.NextEvent();
        if (ahead.waveMode && e != E::WaveStart) return false;
        if (inAfterNext && e != E::ClockCheck && !LeavesTheClockAlone(e)) return false;
        std::int64_t reading = 0;
        bool lower = true, upper = true;
        if (e == E::Interval) {
            // An interval that takes no time, or one the outputs get in
            // pieces: where the clock stands is not told by the sums.
            if (ahead.interval <= 0 || ahead.interval >= kLongInterval) return false;
            if (!tied) {
                tied = true;
                own = std::max<std::int64_t>(ahead.interval, 0);
                continue;
            }
            if (!pairReading) {
                if (ahead.interval > 0) sum += ahead.interval;
                continue;
            }
            // The next pair's own interval: its first time may stand at
            // either end of it too.
            reading = *pairReading;
            upper = false;
            own += std::max<std::int64_t>(ahead.interval, 0);
            if (clockRead) gap = ahead.interval;
        } else if (LeavesTheClockAlone(e) || (clockRead && e == E::TimePair)) {
            // A pair after such a clock record sets the clock at the end of
            // the interval after it: the record's reading is still judged
            // by that interval, not by the pair's own bytes.
            continue;
        } else if (clockRead && e == E::WaveStart) {
            // The data end at the wave's start, no interval after the
            // reading. (A data end or a power-down there is not asked: a
            // night may end so after a silence its data do not hold.)
            reading = *pairReading;
            upper = false;
        } else if (pairReading) {
            return false;  // the next pair's interval is not known
        } else if (e == E::ClockCheck || e == E::WaveStart || e == E::DataEnd || e == E::Powerdown ||
                   e == E::Overflow || e == E::TimePair) {
            if (AsTaken(ahead, e) != e) return false;
            // The sector the pair's own interval opens took the clock as it
            // stood before the pair.
            if (!tied) {
                if (e == E::ClockCheck) continue;
                return false;
            }
            if (e == E::TimePair) {
                pairReading = ahead.timeA.GetValue();
                pairSet = ClockAsSet(ahead.timeA, ahead.timeB).GetValue();
                lower = false;
            }
            reading = ahead.timeA.GetValue();
            if (e == E::ClockCheck && !IntervalNext(ahead)) {
                // A record opens the sector (a reading, a GPS block, a
                // pair): the module read its clock before that record,
                // amid the interval that ends after it, which bounds the
                // reading from above as a pair's own interval does.
                pairReading = reading;
                clockRead = true;
                lower = false;
            }
            if (e == E::Overflow) lower = false;
        } else {
            return false;
        }
        if (contradicts(reading, sum, upper, lower)) {
            // The reading may be the record a byte changed, not the stamp:
            // the stamp is damage only where the clock after that reading
            // agrees with it. A pair's first time is the clock as it stood,
            // which nothing after the pair reads again; the time it set
            // stands beside it, seconds off where the module set its clock
            // and far from it where a byte of either changed.
            if (pairReading && !clockRead) return contradicts(pairSet, sum, upper, lower);
            // The reading is the one off where the next one, read after
            // the data between the two, disagrees with it, and the data from
            // the stamp end at the next one on both sides (not the stamp
            // alone: the further the reading, the less that would tell).
            const std::optional<Reading> next = NextReading(ahead, d, inNext, inAfterNext ? nullptr : further, sum);
            if (!next || !next->lower) return true;
            // A clock record that records follow was read somewhere in the
            // interval after them, which the next reading's sums leave out.
            const std::int64_t between = next->sum - sum, off = next->at - (reading + between);
            const std::int64_t agree = kPairMargin + ClockAllowance(between + gap, slack);
            if (off >= -agree && off <= gap + agree) return true;
            const std::int64_t at = set + next->sum, allowance = kPairMargin + ClockAllowance(next->sum, slack);
            return at > next->at + allowance || next->at > at + own + allowance;
        }
        // At the next pair's first time the data go on to its own interval.
        if (!pairReading || !upper) return false;
    }
}

std::string ContradictedStampLine(std::uint32_t sector, int offset) {
    return TextRules::Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(sector),
                             static_cast<unsigned long>(offset));
}

bool LeavesTheClockAlone(int e) {
    switch (e) {
    case E::Filler:
    case E::CrcMode:
    case E::GpsBlock:
    case E::Id:
    case E::TwoValues:
    case E::DivisionRatio:
    case E::Text:
    case E::Version:
    case E::OneValue:
    case E::SixTimeBytes:
    case E::ReadingTime:
    case E::TempHumidity:
    case E::Voltage: return true;
    default: return false;
    }
}
