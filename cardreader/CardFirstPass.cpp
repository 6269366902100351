#include "cardreader/CardFirstPass.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "cardreader/CardDataFile.h"
#include "cardreader/CardDownload.h"
#include "cardreader/CardScan.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/DownloadOutputs.h"
#include "cardreader/FixedRecords.h"
#include "cardreader/ResynchRepair.h"
#include "cardreader/SectorWindow.h"
#include "cardreader/StampCheck.h"
#include "core/TextRules.h"

namespace {

namespace E = SectorEvent;

using TextRules::Printf;

// The records that set the first pass's count again, and those after which
// it no longer follows the clock (besides the card-error record).
constexpr std::uint64_t kSetsTheCount =
    std::uint64_t{1} << E::Restart | std::uint64_t{1} << E::WaveEnd | std::uint64_t{1} << E::TimePair;
constexpr std::uint64_t kLeavesTheClock = std::uint64_t{1} << E::WaveStart | std::uint64_t{1} << E::DataEnd |
                                          std::uint64_t{1} << E::Overflow | std::uint64_t{1} << E::Powerdown;
// A reading's time, which reads the clock without setting the count.
constexpr std::uint64_t kReadsTheClock = std::uint64_t{1} << E::ReadingTime;

}  // namespace

void SettleWaveMode(CardSectorDecoder& d) {
    const std::uint8_t* b = d.buffer;
    if (b[5] == 0xF1) d.waveMode = b[6] == 0xF6 && !(b[15] == 0xFA && b[16] == 0x10 && b[17] == 0x01 && b[18] == 0xFF);
}

std::string PastClockLine(std::uint32_t sector, int offset) {
    return Printf("Bad Transition Time, Sector %lu Offset %lu", static_cast<unsigned long>(sector),
                  static_cast<unsigned long>(offset));
}

// StartSector reads a sector's own header, whose code byte is at offset 0
// (record offset 1); a header further on is read as any other record.
bool HeaderInsideSector(const CardSectorDecoder& d) { return d.recordOffset != 1; }

int AfterRecordLackingItsEnd(const CardSectorDecoder& d, int e) {
    if (e != E::MissingFF) return 0;
    const int at = d.recordOffset - 1;  // the record's code byte
    if (at <= 0 || at > d.limit) return 0;
    const std::uint8_t* r = d.buffer + at;
    const FixedRecords::Kind* kind = FixedRecords::Of(r, d.limit - at + 1);
    // A sector whose CRC holds is as the module wrote it: a changed byte
    // would have failed the CRC. A record that has its 0xFF was taken for
    // one lacking it as it closes on the filler where the module would not
    // have written it (ClosesOnFillerUnlikeTheModule).
    if (!kind || r[kind->length - 1] == 0xFF || (!d.crcPassed && !FixedRecords::AsWritten(*kind, d.buffer, at)) ||
        d.HeaderBegins(at + 1, at + kind->length, false))
        return 0;
    return at + kind->length;
}

bool ErrorInSectorData(const CardSectorDecoder& d, int e) {
    return e >= E::BlockNoHeader && e <= E::BadHeaderType && e != E::CardError && AfterRecordLackingItsEnd(d, e) == 0;
}

namespace {
std::optional<std::int64_t> NextClockStandsApart(const CardSectorDecoder& d);
}  // namespace

bool RecordOnFillerNotTheModules(const CardSectorDecoder& d) {
    for (int i = d.readIndex; i < CardSectorDecoder::kSectorBytes; ++i)
        if (d.buffer[i] != RecordCode::Filler) return false;
    const int at = d.recordOffset - 1;  // the record's code byte
    const FixedRecords::Kind* kind = at > 0 ? FixedRecords::Of(d.buffer + at, d.readIndex - at) : nullptr;
    if (!kind) return false;
    // The module's clock right after the record: the next sector's clock
    // record.
    const std::uint8_t* next = d.NextSector();
    const std::optional<std::int64_t> clock =
        next && next[0] == RecordCode::SectorHeader ? FixedRecords::SectorClock(next) : std::nullopt;
    if (FixedRecords::ClosesAsWritten(*kind, d.buffer, at, d.pairAt, clock)) return false;
    // Where the next record is the one off, the record is judged by its
    // own window alone.
    return !NextClockStandsApart(d) || !FixedRecords::ClosesAsWritten(*kind, d.buffer, at, d.pairAt, std::nullopt);
}

bool HeaderBeginsInsideRecord(const CardSectorDecoder& d) {
    const int at = d.recordOffset - 1;
    const int length = d.FixedRecordLength(at);
    return length > 0 && d.HeaderBegins(at + 1, at + length, true);
}

// The intervals from the decoder's place to the end of its sector (rest),
// and, when `next` is given, those of that sector, the one after it
// (next), summed as the first pass counts them, on the base the decoder
// stands on: none when anything but intervals, fillers and records that
// leave the count as it is stands among them (a restart, a wave, a time
// pair, an end of the data, a damaged code), as the sums would not be the
// time that passed.
struct IntervalsAhead {
    std::int64_t rest = 0, next = 0;
};
std::optional<IntervalsAhead> SumIntervalsAhead(const CardSectorDecoder& d, const std::uint8_t* next) {
    if (d.waveMode) return std::nullopt;
    CardSectorDecoder ahead;
    ahead.FollowFrom(d);
    IntervalsAhead sums;
    for (std::int64_t* sum : {&sums.rest, &sums.next}) {
        if (sum == &sums.next) {
            if (!next) break;
            ahead.buffer = next;
            ahead.readIndex = 0;
            if (ahead.StartSector() != E::SectorHeader) return std::nullopt;
        }
        while (ahead.readIndex < CardSectorDecoder::kSectorBytes) {
            const int e = ahead.NextEvent();
            if (e == E::Interval) {
                if (ahead.interval > 0) *sum += ahead.interval;
            } else if (e != E::ClockCheck && !LeavesTheClockAlone(e)) {
                return std::nullopt;
            }
            if (ahead.waveMode) return std::nullopt;
        }
    }
    return sums;
}

namespace {

// Whether the wave end the decoder has just read whole stands where its
// sector's own clock record and the samples before it place it: the sector
// holds wave samples from its start (offset 15, after the record) to the
// 0x00 that ends them just before the record, so that one changed byte of
// the stamp or of the clock record shows as a second or more between them.
bool WaveEndPlacedBySamples(const CardSectorDecoder& d) {
    const int at = d.recordOffset - 1;  // the record's code byte
    constexpr int kFirstSample = 15;
    if (d.buffer[at] != RecordCode::WaveEnd || at <= kFirstSample || d.buffer[at - 1] != 0x00) return false;
    const std::optional<std::int64_t> begun = FixedRecords::ClockAt(d.buffer);
    if (!begun) return false;
    for (int i = kFirstSample; i < at - 1; ++i)
        if (d.buffer[i] == 0x00 || d.buffer[i] == RecordCode::Filler) return false;
    const std::int64_t span = std::int64_t{at - 1 - kFirstSample} * VRT64::Second / kWaveSamplesPerSecond;
    const std::int64_t placed = *begun + span, stamp = d.timeA.GetValue();
    return std::llabs(stamp - placed) <= VRT64::Second + ClockAllowance(span, 0);
}

// The next sector's clock record, where it stands apart from the wave end
// the decoder has just read and the data after it to its sector's end: the
// wave end stands where its own sector places it (WaveEndPlacedBySamples),
// and the next record a second and more off where the two put it. Then it
// is the record that is off, not the wave end.
std::optional<std::int64_t> NextClockStandsApart(const CardSectorDecoder& d) {
    if (d.crcPassed || !WaveEndPlacedBySamples(d)) return std::nullopt;
    const std::uint8_t* next = d.NextSector();
    const std::optional<std::int64_t> clock =
        next && next[0] == RecordCode::SectorHeader ? FixedRecords::SectorClock(next) : std::nullopt;
    const std::optional<IntervalsAhead> ahead = clock ? SumIntervalsAhead(d, nullptr) : std::nullopt;
    if (!ahead) return std::nullopt;
    const std::int64_t ends = d.timeA.GetValue() + ahead->rest;
    if (std::llabs(*clock - ends) <= VRT64::Second + ClockAllowance(ahead->rest, 0)) return std::nullopt;
    return clock;
}

}  // namespace

// The intervals from the decoder's place up to the first record further in
// its sector that reads the module's clock after them (a clock record, a
// restart, a time pair's first time: the clock as it stood, a wave's start,
// an end of the data), and that record's time: none when no such record,
// whole and as both passes take it, comes before the sector's end or a
// damaged code.
struct ClockAhead {
    std::int64_t sum = 0, clock = 0;
};
std::optional<ClockAhead> SumIntervalsToClockAhead(const CardSectorDecoder& d) {
    if (d.waveMode) return std::nullopt;
    CardSectorDecoder ahead;
    ahead.FollowFrom(d);
    ClockAhead found;
    while (ahead.readIndex < CardSectorDecoder::kSectorBytes) {
        const int e = ahead.NextEvent();
        switch (e) {
        case E::Interval:
            if (ahead.interval > 0) found.sum += ahead.interval;
            break;
        case E::ClockCheck:
        case E::Restart:
        case E::TimePair:
        case E::WaveStart:
        case E::DataEnd:
        case E::Overflow:
        case E::Powerdown:
            if (AsTaken(ahead, e) != e) return std::nullopt;
            found.clock = ahead.timeA.GetValue();
            return found;
        default:
            if (e < 0) return std::nullopt;
            break;
        }
    }
    return std::nullopt;
}

// What the window's helper thread works out for the first pass as it reads
// the sectors ahead, in place of the pass's own work: whether each data
// sector's CRC holds, and where the walk over its interval codes stops
// (over the bytes as read: a sector the pass marks gets neither). It
// outlives the window, whose thread writes it.
class AheadSectors {
public:
    AheadSectors() {
        for (Slot& slot : slots_) {
            slot.known.resize(SectorWindow::kSectors);
            if (decoder_.MakesStops()) slot.stops.resize(SectorWindow::kSectors);
        }
    }
    SectorWindow::Work Work() {
        return [this](std::uint64_t, const std::uint8_t* bytes, int sectors, int slot, const std::atomic<bool>& hurry) {
            Slot& into = slots_[slot];
            const bool stops = !into.stops.empty();
            for (int k = 0; k < sectors; ++k) {
                // The pass waits: the rest of the window is its own.
                if (hurry.load(std::memory_order_relaxed)) {
                    std::fill(into.known.begin() + k, into.known.begin() + sectors, 0);
                    break;
                }
                const std::uint8_t* s = bytes + std::size_t{platform::kSectorBytes} * static_cast<std::size_t>(k);
                decoder_.buffer = s;
                const bool data = s[0] == 0xF0;
                // A sector without a CRC has its intervals decoded, not
                // stepped over, where the pass can time it: no stops.
                const bool stepped = data && stops && s[5] != SectorType::WithoutCrc;
                into.known[k] = static_cast<char>((data && s[5] == 0xF1 && decoder_.CheckCrc(1) ? kCrcHolds : 0) |
                                                  (stepped ? kStops : 0));
                if (stepped) decoder_.SectorStops(s, into.stops[k].words);
            }
        };
    }
    // Sets for sector n of the window what the helper saw: that its CRC
    // holds, and its stops.
    void Give(const SectorWindow& window, std::uint64_t n, CardSectorDecoder& d) const {
        d.crcKnownGood = false;
        d.knownStops = nullptr;
        if (window.Slot() < 0) return;
        const Slot& slot = slots_[window.Slot()];
        const std::size_t k = n - window.First();
        d.crcKnownGood = slot.known[k] & kCrcHolds;
        if (slot.known[k] & kStops) d.knownStops = slot.stops[k].words;
    }

private:
    static constexpr char kCrcHolds = 1, kStops = 2;
    struct Stops {
        std::uint64_t words[CardSectorDecoder::kStopWords];
    };
    struct Slot {
        std::vector<char> known;
        std::vector<Stops> stops;  // none below the AVX2 level
    };
    CardSectorDecoder decoder_;  // the helper thread's
    Slot slots_[SectorWindow::kSlots];
};

CardFirstPass::CardFirstPass(DownloadRun& run, CardInput& input, DataExtent& extent, ClockSpan& clocks,
                             ReadingChannels& channels, DownloadOutputs& outputs)
    : ask_(run.ask),
      stop_(run.stop),
      input_(input),
      extent_(extent),
      clocks_(clocks),
      channels_(channels),
      outputs_(outputs) {}

void CardFirstPass::Reset() {
    deviceKind_ = 0;
    order_ = {};
    clockOrder_ = {};
    gpsOffsets_.clear();
    afterDamage_ = false;
    time_ = {};
    current_ = 0;
}

bool CardFirstPass::Log(std::string_view text, VRT64 t) { return outputs_.Log(text, t); }

bool CardFirstPass::StatusFailed() const { return outputs_.StatusFailed(); }

double CardFirstPass::GpsCorrectionUs() const {
    if (gpsOffsets_.empty()) return 0;
    std::vector<double> sorted = gpsOffsets_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t k = sorted.size();
    const double median = k % 2 ? sorted[k / 2] : (sorted[k / 2 - 1] + sorted[k / 2]) / 2;
    return median * 1'000'000.0;
}

CardFirstPass::Flow CardFirstPass::Run(std::uint64_t start, int deviceKind) {
    deviceKind_ = deviceKind;
    slack_ = ClockSlack(deviceKind);
    Log("\nPass 1\n");
    gpsOffsets_.clear();
    AheadSectors ahead;
    SectorWindow window(*input_.card, ahead.Work());
    // The stops given to the decoder die with `ahead`.
    const PassHandIns handIns(*input_.dec, this, window_, window);
    Throttle progress;
    DataStart dataStart(start);
    // A data sector, or an erased one while erased data are read back; the
    // never-written tail is neither, so a recovery ends where it begins.
    auto holdsData = [this](const std::uint8_t* s) { return s[0] == 0xF0 || (extent_.recovery && IsErased(s)); };
    for (std::uint64_t n = start; !stop_->load(); ++n) {
        std::uint8_t* sector = n < extent_.totalSectors ? window.Sector(n) : nullptr;
        if (!sector) return EndOfData(n);
        const bool atDataStart = dataStart.At(n, sector);
        if (sector[0] != 0xF0) {
            if (atDataStart && IsErased(sector)) {
                const bool recover = extent_.recovery || ask_.Ask("CF card has been erased.\nRecover erased data ?",
                                                                  DownloadAsker::Buttons::YesNo) == DownloadAsker::kYes;
                if (!recover) {
                    extent_.endSector = 0;
                    return Flow::EndPass;
                }
                extent_.recovery = 1;
                sector[0] = 0xF0;
            } else if (n > 1 && holdsData(sector)) {
                sector[0] = 0xF0;
            } else if (n > 1 || card::IsBlankSector(sector)) {
                // Damaged or blank sectors: step over a run of one or two; a
                // third in a row ends the data at the first of them.
                extent_.endSector = n;
                bool found = false;
                for (int k = 1; k <= 2 && !found; ++k) {
                    sector = window.Sector(n + k);
                    if (!sector) return EndOfData(n);
                    if (holdsData(sector)) {
                        sector[0] = 0xF0;
                        time_.base.known = time_.base.afterPair = false;
                        extent_.skipFirst = n;
                        extent_.skipLength = k;
                        extent_.endSector = DataExtent::kNoSector;
                        n += static_cast<std::uint64_t>(k);
                        found = true;
                    }
                }
                if (!found) return EndOfData(n);
            }
        }
        if (n % 10 == 0 && progress.Due())
            ask_.Message(Printf("Pass 1 Sector number %12lu", static_cast<unsigned long>(n)));
        CardSectorDecoder& d = *input_.dec;
        d.buffer = sector;
        d.readIndex = 0;
        current_ = n;
        ahead.Give(window, n, d);
        if (const Flow f = Take(n, d.StartSector()); f != Flow::Go) return f;
        if (!d.crcPassed && d.readIndex < platform::kSectorBytes && TimeSector(window, n, sector)) {
            if (const Flow f = TimedSector(n); f != Flow::Go) return f;
            continue;
        }
        // Its intervals are stepped over, not decoded.
        time_.base.known = time_.base.afterPair = false;
        while (d.readIndex < platform::kSectorBytes) {
            // Most events are intervals, which this pass does not need (nor
            // their values: the second pass decodes afresh), and fillers;
            // the records between them go straight to their decoding.
            int e = E::Interval;
            if (d.AtRecord())
                e = d.TakeRecord();
            else if (d.SkipIntervals() > 0 || d.SkipFillers() > 0)
                continue;
            else if (const int samples = d.WaveSampleRun(); samples > 0)
                d.TakeWaveSamples(samples);
            else
                e = d.NextEvent();
            if (const Flow f = Take(n, e); f != Flow::Go) return f;
        }
        if (d.crcPassed && sector[0] == 0xF0) extent_.NoteCrcGood(n);
    }
    return Flow::EndPass;
}

const std::uint8_t* CardFirstPass::SectorAt(std::uint64_t n, std::uint8_t* own) const {
    return window_ && n < extent_.totalSectors ? window_->Peek(n, own) : nullptr;
}

const std::uint8_t* CardFirstPass::NextSector() { return SectorAt(current_ + 1, nextOwn_); }

bool CardFirstPass::TimeSector(SectorWindow& window, std::uint64_t n, const std::uint8_t* sector) {
    // The next sector in the window, or read by itself at the window's end
    // (the window's bytes stay where they are).
    const std::uint8_t* next = window.Peek(n + 1, nextOwn_);
    if (!next || next[0] != RecordCode::SectorHeader) return TimeLastSector(n, sector);
    if (next[5] != SectorType::WithCrc && next[5] != SectorType::WithoutCrc) return false;
    // Each clock record is read once: as the next sector's, then as its own.
    const std::optional<std::int64_t> begun =
        time_.nextSector == n ? time_.nextClock : FixedRecords::SectorClock(sector);
    const std::optional<std::int64_t> ends = FixedRecords::SectorClock(next);
    time_.nextSector = n + 1;
    time_.nextClock = ends;
    if (!begun || !ends) return false;
    const std::optional<std::int64_t> latest = LatestInSector(*begun, *ends, slack_);
    if (!latest) return false;
    StartCount(n, *begun, *latest);
    return true;
}

bool CardFirstPass::TimeLastSector(std::uint64_t n, const std::uint8_t* sector) {
    // The pass ends after this sector where none of the three after it
    // holds data (Run steps over a run of one or two that do not).
    for (std::uint64_t k = 1; k <= 3; ++k) {
        const std::uint8_t* s = SectorAt(n + k, k == 1 ? nextOwn_ : afterNextOwn_);
        if (!s) break;
        if (s[0] == RecordCode::SectorHeader || (extent_.recovery && IsErased(s))) return false;
    }
    const std::optional<std::int64_t> begun =
        time_.nextSector == n ? time_.nextClock : FixedRecords::SectorClock(sector);
    time_.nextSector = n + 1;
    time_.nextClock.reset();
    // The span that waits for the record after it is kept once that
    // record did not step back (ClockTest drops it where it did).
    SectorTime::Spans& spans = time_.spans;
    if (spans.waitingAt + 1 < n) {
        spans.longest = std::max(spans.longest, spans.waiting);
        spans.waiting = 0;
    }
    if (!begun || spans.longest <= 0) return false;
    StartCount(n, *begun, SectorBound(*begun));
    return true;
}

void CardFirstPass::StartCount(std::uint64_t n, std::int64_t begun, std::int64_t latest) {
    const CardSectorDecoder& d = *input_.dec;
    // The sector before, when it was the last one timed and counted whole:
    // where its count ended (its clock record is read again when asked).
    time_.previousWholeSector = time_.wholeSector;
    time_.previousEnd = time_.at;
    time_.wholeSector = time_.base.known ? n : kNoSector;
    time_.at = begun;
    time_.latest = latest;
    time_.anchored = true;
    time_.judged = time_.raised = time_.cut = false;
    // The count starts just after the sector's header (HeldToTheirEnd).
    time_.start.previousInterval = d.previousInterval;
    time_.start.waveMode = d.waveMode;
    time_.start.base = time_.base;
}

std::int64_t CardFirstPass::SectorBound(std::int64_t begun) const {
    // The next sector's clock record, or past the card's last one twice the
    // longest span the clock ran between two readings: the card's longest
    // silence may stand in its last sector, and a misread there runs on for
    // minutes to days. The count never steps back from either.
    return *LatestInSector(begun, time_.nextClock ? *time_.nextClock : begun + 2 * time_.spans.longest, slack_);
}

CardFirstPass::Flow CardFirstPass::TimedSector(std::uint64_t n) {
    CardSectorDecoder& d = *input_.dec;
    while (d.readIndex < platform::kSectorBytes) {
        int e = E::Interval;
        if (d.AtRecord()) {
            e = d.TakeRecord();
        } else if (d.SkipFillers() > 0) {
            continue;
        } else if (const int samples = d.WaveSampleRun(); samples > 0) {
            d.TakeWaveSamples(samples);
            continue;
        } else if (time_.base.known ? TakeTimedIntervals(n) : time_.cut ? d.SkipIntervals() > 0 : SkipLostIntervals()) {
            continue;
        } else {
            e = d.NextEvent();
        }
        if (e == E::Interval) {
            CountInterval(n);
            continue;
        }
        // Most records leave the count alone: one test.
        if ((static_cast<unsigned>(e) >= 64 || ((kSetsTheCount | kLeavesTheClock | kReadsTheClock) >> e & 1)) &&
            !CountsAt(n, e)) {
            if (StatusFailed()) return Flow::Abort;
            continue;
        }
        if (const Flow f = Take(n, e); f != Flow::Go) return f;
    }
    return Flow::Go;
}

bool CardFirstPass::CountsAt(std::uint64_t n, int e) {
    CardSectorDecoder& d = *input_.dec;
    if (time_.cut && (e == E::BadInterval || e == E::BeyondLimit)) {
        // A code the misread left broken: the rest of the sector is not
        // read, and the cut has said so.
        d.readIndex = platform::kSectorBytes;
        return false;
    }
    if (e == E::ReadingTime) {
        if (AsTaken(d, e) != e) return true;
        ClockRead(n, d.timeA.GetValue(), d.timeA.GetValue());
        // Past the card's last clock record the bound follows the clock as
        // the sector's records last read it; a reading sets no count, so it
        // only moves the bound on.
        if (!time_.nextClock) time_.latest = std::max(time_.latest, SectorBound(d.timeA.GetValue()));
        return true;
    }
    if (e == E::WaveEnd && AsTaken(d, e) == e) {
        // A clock record off by a changed byte names no file: the status
        // file takes the record before it where it is the card's last.
        if (const std::optional<std::int64_t> apart = NextClockStandsApart(d)) {
            clocks_.apart = VRT64(*apart);
            clocks_.beforeApart = clockOrder_.prev;
        }
    }
    if (SetsATime(e) && StampContradicted(n, e)) return false;
    if (e == E::CardError || (e >= 0 && e < 64 && ((kSetsTheCount | kLeavesTheClock) >> e & 1))) {
        if ((e == E::DataEnd || e == E::Powerdown) && !HeldToTheirEnd(n, e)) return false;
        CountAtRecord(e);
    }
    return true;
}

void CardFirstPass::CountAtRecord(int e) {
    CardSectorDecoder& d = *input_.dec;
    if (e < 0 || !(kSetsTheCount >> e & 1) || (e == E::TimePair && AsTaken(d, e) != e)) {
        time_.wholeSector = kNoSector;
        // The module may stand idle any time after the end of its data.
        if (e == E::WaveStart)
            ClockRead(current_, d.timeA.GetValue(), d.timeA.GetValue());
        else if (e != E::TimePair)
            time_.spans.readIn = kNoSector;
        return;
    }
    time_.at = e == E::TimePair ? ClockAsSet(d.timeA, d.timeB).GetValue() : d.timeA.GetValue();
    time_.anchor = time_.at;
    time_.anchored = false;
    time_.cut = false;
    const std::int64_t lead =
        e == E::TimePair ? std::max<std::int64_t>(0, time_.at - std::min(d.timeA.GetValue(), d.timeB.GetValue())) : 0;
    // The clock as the record left it: of a pair's two times the earlier,
    // where it lies where a set clock reads (a clock never set reads 2000).
    const std::int64_t read = lead > 0 && PlausibleClockTime(VRT64(time_.at - lead)) ? time_.at - lead : time_.at;
    // A pair's clock as it stood (its first time) follows the clock's last
    // reading; a restart may follow any time the module stood idle.
    ClockRead(current_, e == E::TimePair ? d.timeA.GetValue() : e == E::Restart ? INT64_MIN : time_.at, read);
    if (!time_.nextClock) {
        // The card's last sector: bounded from the clock as the record read
        // it, not from the sector's clock record, which a pair or restart
        // may leave far behind.
        time_.latest = SectorBound(read);
        time_.raised = false;
    } else if (time_.raised) {
        time_.latest = SectorBound(*FixedRecords::SectorClock(d.buffer));
        time_.raised = false;
    }
    if (e == E::Restart) time_.base.known = true;
    if (e == E::TimePair) {
        // The pair ties the clock to the end of the first interval after
        // it, which is not counted (SkipLostIntervals).
        time_.base.afterPair = true;
        time_.base.knownAfterPair = time_.base.known;
        time_.base.known = false;
        time_.wholeSector = kNoSector;
    }
    time_.start = {d.readIndex, d.previousInterval, d.waveMode, time_.base, lead};
}

void CardFirstPass::ClockRead(std::uint64_t n, std::int64_t asStood, std::int64_t asSet) {
    SectorTime::Spans& spans = time_.spans;
    // The span since the clock was last read in the sector, or since its
    // clock record where nothing in it ended the data before: the longest
    // the module ran between two readings of its clock.
    std::optional<std::int64_t> from;
    if (spans.readIn == n)
        from = spans.lastRead;
    else if (clockOrder_.endSector != n)
        from = FixedRecords::SectorClock(input_.dec->buffer);
    if (from && asStood != INT64_MIN && asStood - *from > spans.longest && PlausibleClockTime(VRT64(*from)) &&
        PlausibleClockTime(VRT64(asStood)))
        spans.longest = asStood - *from;
    spans.lastRead = asSet;
    spans.readIn = n;
}

bool CardFirstPass::StampContradicted(std::uint64_t n, int e) {
    CardSectorDecoder& d = *input_.dec;
    // Its intervals are summed on the count's base, which must be known (a
    // restart sets it; a wave's samples need none; a code of its own length
    // first after the record gives it afresh).
    if ((!time_.base.known && e != E::Restart && e != E::WaveStart && !FirstIntervalWhole(d)) || time_.base.afterPair ||
        AsTaken(d, e) != e)
        return false;
    // A pair that closes its sector is held to the clock record of the
    // sector after the next; a reading that contradicts any stamp is held
    // to the clock read after it, there at the furthest.
    const std::uint8_t* const further = SectorAt(n + 2, afterNextOwn_);
    const std::uint8_t* afterNext = nullptr;
    const std::uint8_t* const end = d.buffer + d.limit + 1;
    if (e == E::TimePair &&
        (d.buffer + d.readIndex >= end ||
         std::all_of(d.buffer + d.readIndex, end, [](std::uint8_t b) { return b == RecordCode::Filler; })))
        afterNext = further;
    if (!ClockContradictsStamp(d, e, slack_, afterNext, further) || (e == E::WaveEnd && NextClockStandsApart(d)))
        return false;
    Log(ContradictedStampLine(input_.lastSectorNumber, d.readIndex));
    extent_.contradictedStamps.emplace_back(n, d.readIndex);
    if (e == E::WaveStart) {
        // Its samples are no interval codes to step over: the rest of the
        // sector is lost, and the wave goes on from the next sector's clock
        // record, as where its start was lost.
        d.readIndex = platform::kSectorBytes;
        Damaged();
    } else if (e != E::TimePair) {
        // Nothing in the sector after it can be dated: as after a cut.
        Damaged();
        time_.cut = true;
    }
    return true;
}

bool CardFirstPass::SkipLostIntervals() {
    // The interval after a time pair is decoded alone, and not counted.
    if (time_.base.afterPair) return false;
    // Changes on a lost interval are stepped over: the longer code after
    // them gives an interval whole.
    if (input_.dec->SkipIntervalRun() == 0) return false;
    time_.wholeSector = kNoSector;
    return true;
}

bool CardFirstPass::TakeTimedIntervals(std::uint64_t n) {
    CardSectorDecoder& d = *input_.dec;
    // Where the decoder stands, so that the intervals can be counted one by
    // one where their sum passes the bound.
    const int readIndex = d.readIndex, recordOffset = d.recordOffset;
    const std::int64_t interval = d.interval, previous = d.previousInterval, intervalSum = d.intervalSum;
    const std::int8_t lastCode = d.lastCode;
    std::int64_t sum = 0;
    const int taken = d.TakeIntervalsWithin(1, INT64_MAX, sum);
    if (taken == 0) return false;
    if (sum <= time_.latest - time_.at) {
        time_.at += sum;
        return true;
    }
    d.readIndex = readIndex;
    d.recordOffset = recordOffset;
    d.interval = interval;
    d.previousInterval = previous;
    d.intervalSum = intervalSum;
    d.lastCode = lastCode;
    const int end = readIndex + taken;
    while (d.readIndex < end && d.NextEvent() == E::Interval && CountInterval(n)) {
    }
    return true;
}

bool CardFirstPass::CountInterval(std::uint64_t n) {
    CardSectorDecoder& d = *input_.dec;
    if (time_.base.afterPair) {
        // The pair's own interval: its base is what it was before the pair.
        time_.base.afterPair = false;
        time_.base.known = time_.base.knownAfterPair || d.lastCode < 0;
        return true;
    }
    if (time_.cut) return true;                   // stepped over (Cut)
    if (d.lastCode < 0) time_.base.known = true;  // a longer code gives its interval whole
    if (!time_.base.known) time_.wholeSector = kNoSector;
    if (!time_.base.known || d.interval <= 0) return true;
    time_.at += d.interval;
    if (time_.at <= time_.latest || ClockAccountsFor(n)) return true;
    PastTheClock(n, d.recordOffset);
    return false;
}

void CardFirstPass::PastTheClock(std::uint64_t n, int offset) {
    Log(PastClockLine(input_.lastSectorNumber, offset));
    extent_.pastClock.emplace_back(n, offset);
    // The intervals after it are stepped over; its records are read on.
    Damaged();
    time_.cut = true;
}

bool CardFirstPass::HeldToTheirEnd(std::uint64_t n, int e) {
    const CardSectorDecoder& d = *input_.dec;
    // Most such records end a night's data on the clock: no further look.
    // One that both passes take as damage has no stamp to hold them to.
    const std::int64_t stamp = d.timeA.GetValue();
    if (time_.at <= stamp + ClockAllowance(0, slack_) || AsTaken(d, e) != e) return true;
    const std::int64_t from = time_.anchored ? *FixedRecords::SectorClock(d.buffer) : time_.anchor;
    const std::int64_t lead = time_.anchored ? 0 : time_.start.lead;
    const std::optional<std::int64_t> latest = LatestInSector(from, stamp, slack_);
    if (!latest || time_.at - lead <= *latest) return true;
    // The intervals counted since the count last started, decoded again up
    // to the record, as CountInterval counted them: the first whose count
    // passes the bound. The count may have been placed afresh on the way
    // (ClockAccountsFor): it is taken back from where it stands now.
    CardSectorDecoder again;
    again.FollowFrom(d);
    // A timed sector's count starts after its header, which StartSector
    // read (six bytes), or after the record that set it again.
    again.readIndex = time_.anchored ? 6 : time_.start.readIndex;
    again.previousInterval = time_.start.previousInterval;
    again.waveMode = time_.start.waveMode;
    SectorTime::Base counting = time_.start.base;
    struct Counted {
        int offset;
        std::int64_t sum;
    };
    std::vector<Counted> counted;
    std::int64_t sum = 0;
    const int end = d.recordOffset - 1;  // the record's code byte
    while (again.readIndex < end) {
        const int e = again.NextEvent();
        if (e < 0) return true;
        if (e != E::Interval) continue;
        if (counting.afterPair) {
            counting.afterPair = false;
            counting.known = counting.knownAfterPair || again.lastCode < 0;
            continue;
        }
        if (again.lastCode < 0) counting.known = true;
        if (!counting.known || again.interval <= 0) continue;
        sum += again.interval;
        counted.push_back({again.recordOffset, sum});
    }
    const std::int64_t base = time_.at - lead - sum;
    const auto past =
        std::find_if(counted.begin(), counted.end(), [&](const Counted& c) { return base + c.sum > *latest; });
    if (past == counted.end()) return true;
    PastTheClock(n, past->offset);
    return false;
}

bool CardFirstPass::ClockAccountsFor(std::uint64_t n) {
    CardSectorDecoder& d = *input_.dec;
    const std::int64_t begun = *FixedRecords::SectorClock(d.buffer);
    const std::int64_t anchor = time_.anchored ? begun : time_.anchor;
    // A record further in the sector read the clock as it stood after
    // these data (the clock was set back at a time pair, or moved before a
    // night's restart): they are held to it, up to that record.
    if (const std::optional<ClockAhead> ahead = SumIntervalsToClockAhead(d)) {
        const std::optional<std::int64_t> latest = LatestInSector(anchor, ahead->clock, slack_);
        if (latest && *latest > time_.latest && time_.at + ahead->sum <= *latest) {
            time_.latest = *latest;
            time_.raised = true;
            return true;
        }
    }
    // A clock record standing apart from the records on either side, once
    // a sector: a bound set here holds for the rest of it. The data on
    // both sides of the record agree on where it should stand, and the
    // whole sector fits the record after it when counted from there.
    if (time_.judged || !time_.nextClock) return false;
    time_.judged = true;
    const std::int64_t next = *time_.nextClock;
    // How far past the record after a sector its data may end (the bound
    // less that record).
    const auto allowance = [this](std::int64_t begun, std::int64_t after) {
        const std::optional<std::int64_t> latest = LatestInSector(begun, after, slack_);
        return latest ? *latest - after : std::optional<std::int64_t>{};
    };
    // This sector's own record read late: the sector before, counted whole,
    // ended well short of it, and counted on from there the whole of this
    // sector fits the next record.
    if (time_.anchored && time_.previousWholeSector + 1 == n) {
        const std::uint8_t* previous = n > 0 ? SectorAt(n - 1, afterNextOwn_) : nullptr;
        const std::optional<std::int64_t> previousBegun = previous ? FixedRecords::SectorClock(previous) : std::nullopt;
        const std::optional<std::int64_t> before =
            previousBegun ? allowance(*previousBegun, begun) : std::optional<std::int64_t>{};
        const std::optional<std::int64_t> latest =
            previousBegun ? LatestInSector(*previousBegun, next, slack_) : std::nullopt;
        const std::optional<IntervalsAhead> rest = SumIntervalsAhead(d, nullptr);
        const std::int64_t at = time_.previousEnd + (time_.at - begun);
        // A record read late by a changed byte stands off by as much on
        // both sides: counted on from there, the sector ends at the next
        // record within the allowance either way (two misreads, one in each
        // sector, would not agree so).
        if (before && latest && rest && begun > time_.previousEnd + *before && at + rest->rest <= *latest &&
            at + rest->rest >= 2 * next - *latest) {
            time_.at = at;
            time_.latest = *latest;
            time_.raised = true;
            return true;
        }
    }
    // The next sector's record read early: counted from it, that sector's
    // own data fall well short of the record after it, and the data of
    // this sector end no later than the record after it less those data.
    const std::uint8_t* afterNext = SectorAt(n + 2, afterNextOwn_);
    const std::optional<std::int64_t> after =
        afterNext && afterNext[0] == RecordCode::SectorHeader ? FixedRecords::SectorClock(afterNext) : std::nullopt;
    if (!after) return false;
    const std::optional<IntervalsAhead> ahead = SumIntervalsAhead(d, SectorAt(n + 1, nextOwn_));
    const std::optional<std::int64_t> nextAllowance = allowance(next, *after);
    if (!ahead || !nextAllowance || next + ahead->next >= *after - *nextAllowance) return false;
    // Where the next sector began, by its data and the record after it.
    const std::int64_t placed = *after - ahead->next;
    const std::optional<std::int64_t> latest = LatestInSector(anchor, placed, slack_);
    // Both sides agree on where the record should stand: this sector's
    // data end there too, within the allowance either way.
    const std::int64_t ends = time_.at + ahead->rest;
    if (!latest || ends > *latest + ahead->next / 90 || ends < 2 * placed - (*latest + ahead->next / 90)) return false;
    time_.latest = *latest + ahead->next / 90;
    time_.raised = true;
    return true;
}

CardFirstPass::Flow CardFirstPass::EndOfData(std::uint64_t n) {
    // Read back erased data end where the card was never written (or where
    // it ends): the status file says where, and neither pass decodes the
    // free tail.
    if (extent_.recovery) Log(Printf("Erased data recovered up to sector %lu", static_cast<unsigned long>(n - 1)));
    return Flow::EndPass;
}

CardFirstPass::Flow CardFirstPass::Take(std::uint64_t n, int e) {
    // The events this pass does nothing with (intervals, settings and
    // records of the recordings) cost no call.
    constexpr std::uint64_t kUnnoted =
        std::uint64_t{1} << E::Filler | std::uint64_t{1} << E::WaveStart | std::uint64_t{1} << E::WaveEnd |
        std::uint64_t{1} << E::Id | std::uint64_t{1} << E::TwoValues | std::uint64_t{1} << E::DivisionRatio |
        std::uint64_t{1} << E::Text | std::uint64_t{1} << E::Version | std::uint64_t{1} << E::OneValue |
        std::uint64_t{1} << E::SixTimeBytes | std::uint64_t{1} << E::CrcMode | std::uint64_t{1} << E::ReadingTime |
        std::uint64_t{1} << E::TableSector | std::uint64_t{1} << E::Interval | std::uint64_t{1} << E::WaveSample;
    if (e == E::Interval) return Flow::Go;
    e = AsTaken(*input_.dec, e);
    // A sector's header and clock record, the records of every sector,
    // cost no dispatch either: they are taken here alone.
    const Flow f = e == E::SectorHeader                       ? SectorHeader(n)
                   : e == E::ClockCheck                       ? ClockTest(n)
                   : e < 0 || e >= 64 || !(kUnnoted >> e & 1) ? FirstPassEvent(n, e)
                                                              : Flow::Go;
    if (f != Flow::Go) return f;
    return StatusFailed() ? Flow::Abort : Flow::Go;
}

CardFirstPass::Flow CardFirstPass::FirstPassEvent(std::uint64_t n, int e) {
    CardSectorDecoder& d = *input_.dec;
    switch (e) {
    case E::Restart:
    case E::DataEnd:
    case E::Overflow:
    case E::Powerdown:
    case E::TimePair:
        // The clock set, or stopped: the sector's span is not one of data.
        time_.spans.brokenAt = n;
        if (e != E::TimePair) clockOrder_.endSector = n;
        if (e == E::TimePair) {
            // How far the sector's pairs set the clock back.
            const std::int64_t back = d.timeA.GetValue() - ClockAsSet(d.timeA, d.timeB).GetValue();
            if (clockOrder_.pairSector != n) clockOrder_.setBack = 0;
            clockOrder_.pairSector = n;
            clockOrder_.setBack += std::max<std::int64_t>(back, 0);
        }
        break;
    case E::GpsBlock: GpsBlock(); break;
    case E::ElkBlock:
        if (std::strcmp(d.text, "ELK ascii dump") == 0) {
            outputs_.WriteElkText(d.Payload());
            Log(Printf("Open Elk Sector %7lu", static_cast<unsigned long>(input_.lastSectorNumber)));
        }
        break;
    case E::MoistrixBlock:
        if (d.value1 == 4 && d.value2 == 0) {
            Log(Printf("Open Moistrix Sector %7lu", static_cast<unsigned long>(input_.lastSectorNumber)));
            outputs_.WriteMoistrixText(d.Payload(), d.epoch);
        } else {
            Log(Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(input_.lastSectorNumber),
                       static_cast<unsigned long>(d.readIndex)));
        }
        break;
    case E::TempHumidity:
        channels_.maxThChannel = std::max(channels_.maxThChannel, d.value1 + 1);
        if (InRangeTemperature(d.value2 / 100.0)) channels_.anyTemperature = true;
        if (InRangeHumidity(d.value3 / 100.0)) channels_.anyHumidity = true;
        break;
    case E::Voltage:
        if (InRangeVoltage(d.value2 / 1000.0) && d.value1 + 1 > channels_.maxVoltChannel)
            channels_.maxVoltChannel = d.value1 + 1;
        break;
    case E::CrcMismatch:
    case E::BadSectorType:
        Log(Printf("Bad Sector, sector# %lu", static_cast<unsigned long>(n)));
        d.readIndex = platform::kSectorBytes;
        Damaged();
        break;
    case E::CrcModeMissing:
        Log(Printf("Bad Missing items, sector# %lu", static_cast<unsigned long>(n)));
        d.readIndex = platform::kSectorBytes;
        Damaged();
        break;
    default:
        if (e >= E::BlockNoHeader && e <= E::BadHeaderType)
            Log(Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(input_.lastSectorNumber),
                       static_cast<unsigned long>(d.readIndex)));
        if (ErrorInSectorData(d, e)) {
            // The rest of the sector is misread too.
            d.readIndex = platform::kSectorBytes;
            Damaged();
        } else if (const int end = AfterRecordLackingItsEnd(d, e)) {
            d.readIndex = end;  // the record is all there
        } else if (e == E::Signature) {
            d.readIndex = platform::kSectorBytes;
        }
        break;
    }
    return Flow::Go;
}

CardFirstPass::Flow CardFirstPass::SectorHeader(std::uint64_t n) {
    CardSectorDecoder& d = *input_.dec;
    if (HeaderInsideSector(d)) return FirstPassEvent(n, E::BadHeaderType);
    const std::uint32_t s = d.value3;
    // Sectors that gave no header (damaged, or stepped over) count by
    // their place on the card: their own numbers cannot be trusted.
    const auto expected = static_cast<std::uint32_t>(order_.prevNumber + (n - order_.prevAt));
    if (s != 0 && order_.prevNumber != 0 && s != expected && order_.ask) {
        const int a = ask_.Ask(Printf("Non-sequential Sector Number\nPrev sector = %d\nCurrent sector = %d\n\n"
                                      "Maybe best to run Disk Fixer and start again\n\n"
                                      "YES to see this message each time this happens (results may be "
                                      "corrupted)\nNO to continue automatically (results may be "
                                      "corrupted)\nCANCEL to quit the download\n",
                                      static_cast<int>(order_.prevNumber), static_cast<int>(s)),
                               DownloadAsker::Buttons::YesNoCancel);
        if (a == DownloadAsker::kCancel) return Flow::Abort;
        if (a == DownloadAsker::kNo) order_.ask = false;
    }
    order_.prevNumber = s;
    order_.prevAt = n;
    input_.lastSectorNumber = s;
    if (afterDamage_) {
        afterDamage_ = false;
        SettleWaveMode(d);
    }
    return Flow::Go;
}

CardFirstPass::Flow CardFirstPass::ClockTest(std::uint64_t n) {
    const VRT64 t = input_.dec->timeA;
    if (clocks_.firstClock.GetValue() == 0) clocks_.firstClock = t;
    clocks_.lastClock = t;
    Flow flow = Flow::Go;
    if (clockOrder_.havePrev) {
        if (ClockStepsBack(clockOrder_.prev.GetValue(), t.GetValue(), ClockSlack(deviceKind_))) {
            // The record before was read late, or this one early: the span
            // up to the record before is none of the module's.
            if (n == time_.spans.waitingAt + 1) time_.spans.waiting = 0;
            NoteLateClock(n);
            if (extent_.recovery && t.GetValue() < clocks_.firstClock.GetValue()) {
                extent_.endSector = n;
                flow = Flow::EndPass;
            } else {
                bool ignore = clockOrder_.ignoreConflicts;
                if (!ignore) {
                    ignore = ask_.Ask(
                                 "Clock conflict\nIgnore ?\n\nClick YES to ignore this contention but risk "
                                 "conflicting filenames\nClick NO to process only to this point and avoid "
                                 "possible conflict",
                                 DownloadAsker::Buttons::YesNo) == DownloadAsker::kYes;
                    clockOrder_.ignoreConflicts = ignore;
                }
                const unsigned long s = input_.lastSectorNumber;
                if (ignore) {
                    Log(Printf("Clock Conflict in Sector %7lu, Ignored", s));
                } else {
                    Log(Printf("Clock Conflict in Sector %7lu, Not ignored", s));
                    extent_.endSector = n;
                    flow = Flow::EndPass;
                }
            }
        }
    }
    // The span of the sector before, where it is the longest so far (few
    // sectors: the rest cost a comparison).
    if (const std::int64_t span = t.GetValue() - clockOrder_.prev.GetValue(); span > time_.spans.longest)
        LongerSpan(n, span);
    clockOrder_.havePrev = true;
    clockOrder_.prev = t;
    return flow;
}

void CardFirstPass::NoteLateClock(std::uint64_t n) {
    const std::int64_t t = input_.dec->timeA.GetValue(), slack = ClockSlack(deviceKind_);
    const auto clockOf = [this](std::uint64_t k) {
        const std::uint8_t* s = SectorAt(k, afterNextOwn_);
        return s && s[0] == RecordCode::SectorHeader ? FixedRecords::SectorClock(s) : std::nullopt;
    };
    const std::uint64_t before = n - 1;
    const std::int64_t prev = clockOrder_.prev.GetValue();
    if (n < 2 || clockOrder_.endSector == before || FixedRecords::SectorClock(input_.dec->buffer) != t ||
        clockOf(before) != prev)
        return;
    // A second more, as for the stamps: a record off by less costs the
    // data a second at most.
    const std::int64_t from = prev - (clockOrder_.pairSector == before ? clockOrder_.setBack : 0) - VRT64::Second;
    if (!ClockStepsBack(from, t, slack)) return;
    const std::optional<std::int64_t> earlier = clockOf(n - 2);
    bool late = earlier && !ClockStepsBack(*earlier, t, slack);
    if (!late) {
        const std::optional<std::int64_t> after = clockOf(n + 1);
        late = after && ClockStepsBack(from, *after, slack);
    }
    if (late) extent_.lateClocks.push_back(before);
}

void CardFirstPass::LongerSpan(std::uint64_t n, std::int64_t span) {
    SectorTime::Spans& spans = time_.spans;
    if (spans.waitingAt < n) {
        spans.longest = std::max(spans.longest, spans.waiting);
        spans.waiting = 0;
    }
    if (!clockOrder_.havePrev || n == 0) return;
    // A sector in which the clock was set: its span from the clock as last
    // read in it.
    const std::int64_t from = spans.brokenAt != n - 1 ? clockOrder_.prev.GetValue()
                              : spans.readIn == n - 1 ? spans.lastRead
                                                      : INT64_MAX;
    if (from == INT64_MAX || clockOrder_.prev.GetValue() + span - from <= spans.longest) return;
    // The span from the record of the sector before to this sector's own:
    // both where the module writes them.
    const std::uint8_t* previous = SectorAt(n - 1, afterNextOwn_);
    if (!previous || FixedRecords::SectorClock(previous) != clockOrder_.prev.GetValue() ||
        FixedRecords::SectorClock(input_.dec->buffer) != clockOrder_.prev.GetValue() + span)
        return;
    spans.waiting = clockOrder_.prev.GetValue() + span - from;
    spans.waitingAt = n;
}

void CardFirstPass::GpsBlock() {
    CardSectorDecoder& d = *input_.dec;
    const VRT64 t = d.timeA;
    const int version = d.value1;
    VRT64 gpsFixTime;
    if (!outputs_.GpsBlock(d.Payload(), version, input_.lastSectorNumber, gpsFixTime)) return;
    // Every block is logged; one without a fix shows its time against 0.
    const double offset = static_cast<double>(t.GetValue() - gpsFixTime.GetValue()) / 1e6;
    if (gpsFixTime.GetValue() != 0) gpsOffsets_.push_back(offset);
    Log(Printf("GPS sector %8lu   OP-GPS = %+13.6f s", static_cast<unsigned long>(input_.lastSectorNumber), offset));
}
