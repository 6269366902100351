#include "cardreader/CardSecondPass.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "cardreader/CardDataFile.h"
#include "cardreader/CardDownload.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/DownloadOutputs.h"
#include "cardreader/FixedRecords.h"
#include "cardreader/IntervalQueue.h"
#include "cardreader/ResynchRepair.h"
#include "cardreader/SectorWindow.h"
#include "cardreader/StampCheck.h"
#include "core/TextRules.h"

namespace {

namespace E = SectorEvent;

// At most one interval for each byte of a sector.
constexpr int kSectorIntervals = CardSectorDecoder::kSectorBytes;

using TextRules::Printf;

// Whether the second pass must know the data clock (or end the recording)
// at this event: intervals held after damaged sectors are placed first.
bool NeedsDataClock(int e) {
    switch (e) {
    case SectorEvent::Restart:
    case SectorEvent::DataEnd:
    case SectorEvent::Overflow:
    case SectorEvent::Powerdown:
    case SectorEvent::TimePair:
    case SectorEvent::WaveStart:
    case SectorEvent::WaveSample:
    case SectorEvent::WaveEnd:
    case SectorEvent::DivisionRatio: return true;
    default: return e < 0;
    }
}

// Whether the first event after the record just read is an interval
// (fillers and the CRC-mode setting are no events of the data): read by a
// decoder of its own over the same bytes, the pass's left as it is.
bool IntervalFollows(const CardSectorDecoder& d) {
    CardSectorDecoder ahead;
    ahead.FollowFrom(d);
    while (ahead.readIndex < CardSectorDecoder::kSectorBytes) {
        const int e = ahead.NextEvent();
        if (e != E::Filler && e != E::CrcMode) return e == E::Interval;
    }
    return false;
}

// What the window's helper thread works out for the second pass as it
// reads the sectors ahead: the stretches of interval codes the pass's data
// clock takes, which are most of its work on a card whose calls are short.
// The pass and the helper then share the card between two processors. It
// outlives the window, whose thread writes it.
class AheadStretches {
public:
    SectorWindow::Work Work() {
        return [this](std::uint64_t, const std::uint8_t* bytes, int sectors, int slot, const std::atomic<bool>& hurry) {
            Slot& into = slots_[slot];
            into.list.clear();
            into.sectors.resize(SectorWindow::kSectors);
            bool late = false;  // the pass waits: the rest of the window is its own
            for (int k = 0; k < sectors; ++k) {
                const std::uint8_t* s = bytes + std::size_t{platform::kSectorBytes} * static_cast<std::size_t>(k);
                Sector& sector = into.sectors[k];
                sector.first = into.list.size();
                sector.made = false;
                late = late || hurry.load(std::memory_order_relaxed);
                // A sector the pass may mark (one not yet a data sector) is
                // the pass's too.
                if (late || s[0] != 0xF0) continue;
                decoder_.buffer = s;
                decoder_.FindStretches(5, kLongInterval, sector.known, into.list);
                sector.made = true;
            }
            for (int k = 0; k < sectors; ++k) into.sectors[k].known.stretch = into.list.data() + into.sectors[k].first;
        };
    }
    // The stretches of sector n of the window, or null.
    const CardSectorDecoder::KnownStretches* For(const SectorWindow& window, std::uint64_t n) const {
        if (window.Slot() < 0 || !window.Holds(n)) return nullptr;
        const Sector& sector = slots_[window.Slot()].sectors[n - window.First()];
        return sector.made ? &sector.known : nullptr;
    }

private:
    struct Sector {
        CardSectorDecoder::KnownStretches known;
        std::size_t first = 0;  // its first stretch in the slot's list
        bool made = false;
    };
    struct Slot {
        std::vector<Sector> sectors;
        std::vector<CardSectorDecoder::KnownStretch> list;
    };
    CardSectorDecoder decoder_;  // the helper thread's
    Slot slots_[SectorWindow::kSlots];
};

// Whether the sorted `list` the first pass noted holds `key`, asked with
// keys in rising order: `run` keeps the place reached.
template <class T>
bool HoldsInOrder(const std::vector<T>& list, std::size_t& run, const T& key) {
    while (run < list.size() && list[run] < key) ++run;
    return run < list.size() && list[run] == key;
}

}  // namespace

CardSecondPass::CardSecondPass(DownloadRun& run, RecordingSink* sink, bool hand, CardInput& input,
                               const DataExtent& extent, ClockSpan& clocks, DownloadOutputs& outputs,
                               OutputNames& names)
    : v_(run.v),
      ask_(run.ask),
      out_(run.out),
      stop_(run.stop),
      sink_(sink),
      hand_(hand),
      input_(input),
      extent_(extent),
      clocks_(clocks),
      outputs_(outputs),
      names_(names) {}

void CardSecondPass::Reset() {
    counter_ = 0;
    crcRun_ = pastClockRun_ = stampRun_ = lateClockRun_ = 0;
    dataClock_ = recordingClock_ = VRT64(0);
    resynch_ = 0;
    resumeAtPair_ = false;
    timeA_ = timeO_ = timeI_ = VRT64(0);
    setTimeKnown_ = true;
    divRatio_ = v_.autoDivRat;
    dataEnded_ = overflow_ = false;
    waveOpen_ = false;
    headerMark_ = false;
    night_ = {};
    firmware_ = "      ";
    outputFailed_ = false;
    damage_.afterDamage = damage_.resumePending = damage_.placing = false;
    damage_.cut = damage_.pairPending = damage_.baseLost = damage_.settle = false;
    damage_.held.clear();
    damage_.heldSum = 0;
}

bool CardSecondPass::Log(std::string_view text, VRT64 t) { return outputs_.Log(text, t); }

void CardSecondPass::LogOpenSector(bool wave) {
    char* line = outputs_.StatusLine();
    if (!line) return;
    if (wave) {
        std::memcpy(line, "Open Wave Sector ", 17);
        line += 17;
    } else {
        std::memcpy(line, "Open Sector ", 12);
        line += 12;
    }
    outputs_.EndStatusLine(sectorNumber_.Put(line, input_.lastSectorNumber));
}

char* CardSecondPass::SectorNumberText::Put(char* at, std::uint32_t sector) {
    if (sector != next_ || !CountUp()) Make(sector);
    next_ = std::uint64_t{sector} + 1;
    std::memcpy(at, field_, sizeof field_);
    return at + width_;
}

bool CardSecondPass::SectorNumberText::CountUp() {
    // The last place always holds a digit: nine times in ten the only one
    // that changes.
    if (char& last = field_[width_ - 1]; last != '9') {
        ++last;
        return true;
    }
    for (int i = width_ - 1; i >= 0; --i) {
        char& c = field_[i];
        if (c == '9') {
            c = '0';
            continue;
        }
        c = c == ' ' ? '1' : static_cast<char>(c + 1);
        return true;
    }
    return false;  // it outgrew its field
}

void CardSecondPass::SectorNumberText::Make(std::uint32_t sector) {
    width_ = sector < 10'000'000 ? 7 : sector < 100'000'000 ? 8 : sector < 1'000'000'000 ? 9 : 10;
    std::memset(field_, ' ', sizeof field_);
    char* p = field_ + width_;
    do {
        *--p = static_cast<char>('0' + sector % 10);
        sector /= 10;
    } while (sector != 0);
}

const std::uint8_t* CardSecondPass::NextSector() {
    return window_ && counter_ + 1 < extent_.totalSectors ? window_->Peek(counter_ + 1, nextOwn_) : nullptr;
}

int CardSecondPass::PastClockIn(std::uint64_t n) {
    // Asked in rising order, as the first pass noted them.
    const auto& past = extent_.pastClock;
    while (pastClockRun_ < past.size() && past[pastClockRun_].first < n) ++pastClockRun_;
    return pastClockRun_ < past.size() && past[pastClockRun_].first == n ? past[pastClockRun_++].second : kNoCut;
}

bool CardSecondPass::StampContradicted(std::uint64_t n, int offset) {
    return HoldsInOrder(extent_.contradictedStamps, stampRun_, std::pair{n, offset});
}

bool CardSecondPass::LateClock(std::uint64_t n) { return HoldsInOrder(extent_.lateClocks, lateClockRun_, n); }

bool CardSecondPass::CrcSeenGood(std::uint64_t n) {
    // The second pass asks in rising order.
    const auto& crcGood_ = extent_.crcGood;
    while (crcRun_ < crcGood_.size() && crcGood_[crcRun_].second <= n) ++crcRun_;
    return crcRun_ < crcGood_.size() && crcGood_[crcRun_].first <= n;
}

CardSecondPass::Flow CardSecondPass::Run() {
    Log("\nPass 2\n");
    counter_ = 0;
    resynch_ = 0;
    headerMark_ = false;
    dataEnded_ = false;
    waveOpen_ = false;
    damage_.afterDamage = damage_.resumePending = damage_.placing = false;
    damage_.cut = damage_.pairPending = damage_.baseLost = damage_.settle = false;
    damage_.held.clear();
    damage_.heldSum = 0;
    input_.dec->AttachSector(input_.sector);
    crcRun_ = pastClockRun_ = stampRun_ = lateClockRun_ = 0;
    resumeAtPair_ = false;
    // Without recordings the data clock takes the intervals' sums, and the
    // helper works out the stretches it takes.
    AheadStretches ahead;
    SectorWindow window(*input_.card, hand_ ? SectorWindow::Work{} : ahead.Work());
    // The stretches given to the decoder die with `ahead`.
    const PassHandIns handIns(*input_.dec, this, window_, window);
    Throttle progress;
    std::int64_t intervals[kSectorIntervals];
    const bool hand = hand_;
    while (!stop_->load()) {
        ++counter_;
        // Sectors the first pass stepped over hold data that are lost: what
        // follows them is placed as after a damaged sector.
        const std::uint64_t lostFirst = counter_;
        int lost = 0;
        if (extent_.skipLength && counter_ == extent_.skipFirst) {
            lost = extent_.skipLength;
            counter_ += static_cast<std::uint64_t>(lost);
        }
        std::uint8_t* sector =
            counter_ >= extent_.totalSectors || counter_ == extent_.endSector ? nullptr : window.Sector(counter_);
        if (!sector) break;
        if (sector[0] == card::kBlank && extent_.recovery) {
            sector[0] = 0xF0;
        } else if (counter_ > 1 && sector[0] != 0xF0) {
            // Before the end of the data: the first pass stepped over it, as
            // over the run above.
            if (const Flow f = LostSectors(counter_, 1); f != Flow::Go) return f;
            continue;
        } else if (sector[0] < 0xF0) {
            break;
        }
        if (lost)
            if (const Flow f = LostSectors(lostFirst, lost); f != Flow::Go) return f;
        if (counter_ % 10 == 0 && progress.Due())
            ask_.Message(Printf("Pass 2 Sector number %12lu", static_cast<unsigned long>(counter_)));
        CardSectorDecoder& d = *input_.dec;
        d.buffer = sector;
        d.readIndex = 0;
        d.crcKnownGood = sector[0] == 0xF0 && CrcSeenGood(counter_);
        d.knownStretches = ahead.For(window, counter_);
        // Where the first pass found this sector's intervals run past the
        // next sector's clock record (a cut): the sector is read up to that
        // code as it is, and on from it as after a cut (Cut).
        int cutAt = PastClockIn(counter_), sectorLimit = 0;
        while (d.readIndex < platform::kSectorBytes) {
            int e = E::Interval;
            int count = 0;
            if (d.readIndex == 0) {
                e = d.StartSector();
                if (cutAt != kNoCut) {
                    sectorLimit = d.limit;
                    d.limit = std::min(d.limit, cutAt - 1);
                }
            } else if (d.AtRecord()) {
                // Records go straight to their decoding.
                e = d.TakeRecord();
            } else {
                // The common case, kept out of the general event path: a
                // run of one-byte interval codes, or an interval of a
                // longer code. The first interval after a
                // resynchronisation record is not. Fillers tell nothing.
                if (const int skipped = d.SkipFillers(); skipped > 0) {
                    // The limit stands just before a cut: the walk reaches
                    // it here, as past the limit, and no other way (no cut
                    // stands past any place).
                    if (d.readIndex - skipped >= cutAt) {
                        const std::string line = PastClockLine(input_.lastSectorNumber, cutAt);
                        d.readIndex = cutAt;
                        cutAt = PastClockIn(counter_);
                        d.limit = std::min(sectorLimit, cutAt - 1);
                        if (const Flow f = Cut(line); f != Flow::Go) return f;
                    }
                    continue;
                }
                if (waveOpen_) {
                    if (const int samples = d.WaveSampleRun(); samples > 0) {
                        if (v_.makeOther)
                            for (int k = 0; k < samples; ++k)
                                sink_->WaveSample(static_cast<std::int16_t>((d.buffer[d.readIndex + k] - 128) * 256));
                        d.TakeWaveSamples(samples);
                        continue;
                    }
                }
                if (!hand && resynch_ != 1 && !(damage_.resumePending | damage_.placing | damage_.pairPending)) {
                    // Nothing takes the intervals themselves: the data clock
                    // takes their sum, up to one that must be logged.
                    std::int64_t sum = 0;
                    const bool clocked = !dataEnded_;
                    if (d.TakeIntervalsWithin(clocked ? 5 : INT64_MIN, clocked ? kLongInterval : INT64_MAX, sum) > 0) {
                        if (clocked) dataClock_ += sum;
                        continue;
                    }
                }
                bool noRun = false;
                if (!hand && resynch_ != 1 && !(damage_.placing | damage_.pairPending)) {
                    // Nothing takes the intervals themselves: the data clock
                    // takes their sum, unless one of them must be logged.
                    CardSectorDecoder::RunTotals run = d.PeekIntervalRunBounds();
                    if (run.count > 0 && !dataEnded_ && (run.least < 5 || run.most >= kLongInterval))
                        run = d.PeekIntervalRun();  // the bounds cannot tell: the run's own extremes do
                    if (run.count > 0 && (dataEnded_ || (run.least >= 5 && run.most < kLongInterval))) {
                        if (!dataEnded_) dataClock_ += run.sum;
                        d.TakeIntervalRun(run);
                        continue;
                    }
                    noRun = run.count == 0;
                }
                count = resynch_ != 1 && !noRun ? d.IntervalRun(intervals, kSectorIntervals) : 0;
                if (count == 0) e = d.NextEvent();
            }
            if (count == 0 && e == E::Interval && resynch_ != 1) {
                intervals[0] = d.interval;
                count = 1;
            }
            if (count > 0) {
                // The data after damage or a cut, seldom: one test.
                if (damage_.cut | damage_.pairPending | damage_.resumePending | damage_.placing) {
                    if (damage_.cut) continue;  // stepped over
                    if (damage_.pairPending) {
                        if (const Flow f = AfterCutPair(count); f != Flow::Go) return f;
                        continue;
                    }
                    if (damage_.resumePending && count == 1 && d.lastCode < 0) {
                        // A code of its own length gives the interval whole.
                        damage_.resumePending = false;
                        damage_.placing = true;
                    }
                    if (damage_.placing) {
                        Hold(intervals, count, d.readIndex - count + 1);
                        continue;
                    }
                }
                if (!dataEnded_ && !TakeIntervals(intervals, count, d.readIndex - count + 1)) {
                    outputFailed_ = true;
                    return Flow::Abort;
                }
                continue;
            }
            // A sector's header, clock record and CRC-mode setting, the
            // records of every sector, cost no dispatch: they are taken here
            // alone.
            Flow f = Flow::Go;
            e = AsTaken(d, e);
            if (e == E::SectorHeader)
                f = SectorHeader();
            else if (e == E::ClockCheck)
                f = ClockCheck();
            else if (e == E::CrcMode)
                CrcModeSetting();
            else if (damage_.cut)
                f = AfterCut(e);
            else
                f = SecondPassEvent(e);
            if (f != Flow::Go) return f;
            if (outputs_.StatusFailed()) return Flow::Abort;
            if (resynch_ == 2) {
                resynch_ = 0;
                Log(Printf("Resynch  I,O @  %+9.3f, %+9.3f", (timeI_.GetValue() - timeO_.GetValue()) / 1e6,
                           (timeA_.GetValue() - timeO_.GetValue()) / 1e6),
                    timeO_);
            }
        }
        if (cutAt != kNoCut && !damage_.afterDamage) {
            // Fillers up to a cut carried the walk past it: the rest of the
            // sector is lost there, the cut's line says where.
            if (const Flow f = LostSector(PastClockLine(input_.lastSectorNumber, cutAt)); f != Flow::Go) return f;
        }
        if (damage_.cut | damage_.pairPending) {
            // No record after the cut read the clock: the data go on from
            // the next sector's clock record, as after damage.
            damage_.cut = damage_.pairPending = damage_.baseLost = false;
            damage_.afterDamage = true;
        }
    }
    if (damage_.placing && !stop_->load()) return Place(std::nullopt) == Flow::Go ? Flow::EndPass : Flow::Abort;
    return Flow::EndPass;
}

bool CardSecondPass::TakeIntervals(const std::int64_t* v, int count, int after) {
    // The clock stays in a register and the outputs get the intervals in
    // blocks; a short or long one is logged in its place, between the
    // blocks, as the outputs may log too. Without recording outputs nothing
    // takes intervals.
    const bool hand = hand_;
    // Mostly none is short or long, and then the clock takes their sum
    // (which overflows where a step would, all being positive).
    std::int64_t sum = 0, outside = 0;
    for (int k = 0; k < count; ++k) {
        sum += v[k];
        outside |= (v[k] - 5) | (kLongInterval - 1 - v[k]);  // negative outside [5, 2^31)
    }
    if (outside >= 0) {
        dataClock_ += sum;
        return !hand || sink_->Intervals(v, count);
    }
    VRT64 clock = dataClock_;
    int from = 0;  // the first interval not yet handed on
    for (int k = 0; k < count; ++k) {
        if (v[k] > 0)  // one of zero or less is nothing: it takes no time
            clock += v[k];
        if (v[k] >= 5 && v[k] < kLongInterval) continue;
        if (hand && k > from && !sink_->Intervals(v + from, k - from)) return false;
        from = k;
        SmallData(v[k], after + k);
    }
    dataClock_ = clock;
    return !hand || sink_->Intervals(v + from, count - from);
}

void CardSecondPass::SmallData(std::int64_t v, int after) {
    // Pieces this short are suspicious: the log says where they stand.
    ForEachIntervalPiece(v, [&](std::int64_t p) {
        if (p < 5)
            Log(Printf("Small Data, Sector %lu Offset %lu Value %ld",
                       static_cast<unsigned long>(input_.lastSectorNumber), static_cast<unsigned long>(after),
                       static_cast<long>(p)),
                input_.dec->timeA);
    });
}

void CardSecondPass::CloseOutputs(bool flush) {
    if (flush) sink_->CloseOutputs();
}

void CardSecondPass::ErrorEnding(const std::string& line) {
    if (!line.empty()) Log(line, LineClock());
    dataEnded_ = true;
    resynch_ = 0;
    sink_->CloseOutputs();
}

VRT64 CardSecondPass::LineClock() {
    // The data clock runs on the intervals from the stamp that last set
    // it, and pairs since may have set the module's clock back (or it ran
    // slow): a line where the data break off is dated no later than the
    // next sector's clock record, where it stands after the sector's own.
    const std::uint8_t* next = NextSector();
    if (!next || next[0] != RecordCode::SectorHeader) return dataClock_;
    const std::optional<std::int64_t> ends = FixedRecords::SectorClock(next);
    const std::optional<std::int64_t> begun = FixedRecords::SectorClock(input_.dec->buffer);
    if (!ends || !begun || *ends < *begun || *ends >= dataClock_.GetValue()) return dataClock_;
    return VRT64(*ends);
}

CardSecondPass::Flow CardSecondPass::SecondPassEvent(int e) {
    CardSectorDecoder& d = *input_.dec;
    // A record whose time the clock after it contradicts, with the first
    // pass's line: a pair is read past, as if it were not there; at a
    // restart or a wave's end the data are cut (a wave's samples are
    // written at the next sector's clock record, as where its end was
    // lost); a wave's start loses the rest of its sector.
    if (SetsATime(e) && !extent_.contradictedStamps.empty() && StampContradicted(counter_, d.readIndex)) {
        const std::string line = ContradictedStampLine(input_.lastSectorNumber, d.readIndex);
        if (e == E::WaveStart) {
            // The wave goes on from the next sector's clock record, named
            // by it, as where its start was lost.
            d.readIndex = platform::kSectorBytes;
            return LostSector(line);
        }
        if (e == E::WaveEnd && waveOpen_) {
            // The wave's samples are the module's: written as they stand,
            // ended on the data clock, as where a wave's end was lost.
            if (const Flow f = EndWave(dataClock_); f != Flow::Go) return f;
        }
        if (e != E::TimePair) return Cut(line);
        Log(line, dataClock_);
        return Flow::Go;
    }
    if (damage_.placing && NeedsDataClock(e))
        if (const Flow f = Place(std::nullopt); f != Flow::Go) return f;
    switch (e) {
    case E::Restart: damage_.resumePending = false; return Restart(d.timeA);
    case E::DataEnd:
    case E::Powerdown:
        damage_.resumePending = false;
        CloseOutputs(!dataEnded_);
        dataEnded_ = true;
        Log(e == E::DataEnd ? "Data Ends" : "Powerdown");
        break;
    case E::Overflow:
        damage_.resumePending = false;
        overflow_ = true;
        CloseOutputs(true);
        dataEnded_ = true;
        Log("Overflow");
        break;
    case E::CardError: ErrorEnding("Card Error Reported"); break;
    case E::TimePair:
        // Among changes that cannot be decoded its place in the data is not
        // known; the restart after them starts the clock afresh.
        if (damage_.resumePending) break;
        timeA_ = d.timeA;
        // The time the clock was left at, as the first pass counts from it:
        // of a pair with one time far outside the years a set clock reads,
        // the plausible one (nothing is dated by the other).
        timeO_ = ClockAsSet(d.timeA, d.timeB);
        // Where that is the first time, the clock after the pair holds a
        // time it was set to that no byte tells (the first ran fast or slow
        // up to the pair): tied to the first, the queue would spread that
        // error over the data on both sides of it; they wait for the next
        // pair instead.
        setTimeKnown_ = timeO_ == d.timeB;
        resynch_ = 1;
        // Data that ended (at an error, or a record that ends them) and go
        // on here without a restart: the data clock stood still since, and
        // the pair gives their time (ResumeAtPair).
        resumeAtPair_ = dataEnded_ && !waveOpen_;
        dataEnded_ = false;
        break;
    case E::WaveStart:
        damage_.resumePending = false;
        StartWave(d.timeA);
        break;
    case E::WaveSample:
        if (!waveOpen_) {
            ErrorEnding(Printf("Bad Command, Sector %lu Offset %lu",
                               static_cast<unsigned long>(input_.lastSectorNumber),
                               static_cast<unsigned long>(d.readIndex)));
        } else if (v_.makeOther) {
            sink_->WaveSample(static_cast<std::int16_t>(d.value1));
        }
        break;
    case E::WaveEnd:
        if (waveOpen_) {
            damage_.resumePending = false;
            return EndWave(d.timeA);
        }
        break;
    case E::Id: OnId(); break;
    case E::DivisionRatio: return NewDivisionRatio();
    case E::Version:
        firmware_ = d.text;
        sink_->Firmware(firmware_);
        Log("Firmware version " + firmware_);
        break;
    case E::CrcMode: CrcModeSetting(); break;
    case E::ReadingTime: outputs_.ReadingTime(d.timeA); break;
    case E::TempHumidity: outputs_.OnTempHumidity(d); break;
    case E::Voltage: outputs_.OnVoltage(d); break;
    case E::Interval:
        if (!dataEnded_) return SingleInterval();
        break;
    case E::Signature: d.readIndex = platform::kSectorBytes; break;
    default:
        if (e < 0) return DamagedData(e);
        break;
    }
    return Flow::Go;
}

void CardSecondPass::CrcModeSetting() {
    if (input_.dec->value1 == 1) Log("Using CRC 16 bit CCITT");
}

CardSecondPass::Flow CardSecondPass::SectorHeader() {
    CardSectorDecoder& d = *input_.dec;
    // Its number and the intervals after it are no more to be trusted than
    // a header of a type no sector has.
    if (HeaderInsideSector(d)) return SecondPassEvent(E::BadHeaderType);
    input_.lastSectorNumber = d.value3;
    headerMark_ = true;
    if (damage_.afterDamage | damage_.settle) {
        SettleWaveMode(d);
        damage_.settle = false;
    }
    return Flow::Go;
}

CardSecondPass::Flow CardSecondPass::OpenSector() {
    // A sector's clock record: the sector opens in the status file, and
    // after a damaged sector the data go on from here. Data held since the
    // damage end where this sector begins: their restart is logged before
    // the sector opens, which it does once.
    CardSectorDecoder& d = *input_.dec;
    headerMark_ = false;
    // A record the clock records after it show read late (the first
    // pass's clock conflict) sets no time: the data after damage go on as
    // after a cut, from the first record in the sector that reads the
    // clock, or from a later sector's clock record.
    const bool late = (damage_.afterDamage | damage_.placing | damage_.resumePending) && !extent_.lateClocks.empty() &&
                      LateClock(counter_);
    if (damage_.afterDamage && late) {
        damage_.afterDamage = false;
        LogOpenSector(waveOpen_);
        // A wave whose end was lost is written as it stands, ended on the
        // data clock (never later than the clock).
        if (waveOpen_)
            if (const Flow f = EndWave(dataClock_); f != Flow::Go) return f;
        return Cut("");
    }
    if (damage_.afterDamage) {
        damage_.afterDamage = false;
        const Flow f = AfterDamage(d.timeA);
        if (f != Flow::Go) return f;
    } else if (damage_.placing) {
        // The clock record holds the start of the sector's first event: the
        // crossing the held intervals end at only when that event is an
        // interval; before a record the pause is not known.
        const Flow f = Place(!late && IntervalFollows(d) ? std::optional<VRT64>(d.timeA) : std::nullopt);
        if (f != Flow::Go) return f;
    } else if (damage_.resumePending && !late) {
        damage_.resumeClock = d.timeA;  // nearer the data that will resume
    }
    if (clocks_.firstClock.GetValue() == 0) clocks_.firstClock = d.timeA;
    clocks_.lastClock = d.timeA;
    LogOpenSector(waveOpen_);
    return Flow::Go;
}

CardSecondPass::Flow CardSecondPass::NewDivisionRatio() {
    // The module's ratio for the calls that follow; the recordings hold
    // ratios of 1 to 64 only, and the dialog's own value stays.
    const int ratio = input_.dec->value1;
    if (ratio < 1 || ratio > 64) {
        Log(Printf("Divratio %d ignored, still %d", ratio, divRatio_));
        return Flow::Go;
    }
    Log(Printf("Divratio set to %d", ratio));
    if (ratio != divRatio_) {
        divRatio_ = ratio;
        if (!dataEnded_ && !sink_->DivisionRatio()) return Flow::Abort;
    }
    return Flow::Go;
}

CardSecondPass::Flow CardSecondPass::SingleInterval() {
    // An interval the run paths did not take: the first after a
    // resynchronisation record, or a longer code.
    CardSectorDecoder& d = *input_.dec;
    if (resynch_ == 1 && d.interval > 0) {
        const std::int64_t first = d.interval < kLongInterval ? d.interval : std::int64_t{0x3F000000};
        if (resumeAtPair_)
            if (const Flow f = ResumeAtPair(first); f != Flow::Go) return f;
        // I is taken after the first piece the outputs get.
        timeI_ = dataClock_ + first;
        const auto c = static_cast<std::int64_t>(clocks_.gpsCorrection);
        if (setTimeKnown_) sink_->Resynchronise(timeA_ - c, timeO_ - c, timeI_ - c);
        resynch_ = 2;
    }
    if (!TakeIntervals(&d.interval, 1, d.readIndex)) {
        outputFailed_ = true;
        return Flow::Abort;
    }
    return Flow::Go;
}

CardSecondPass::Flow CardSecondPass::ResumeAtPair(std::int64_t first) {
    // The pair ties the clock as set (O) to the end of its first piece: the
    // recording goes on from where that piece begins, as after damage (the
    // gap is the ZCA file's, the texts stay), and the resynchronisation
    // then finds the data clock on the pair's time.
    resumeAtPair_ = false;
    const VRT64 a = timeA_, o = timeO_;
    const Flow f = Restart(o - first, true);
    timeA_ = a;
    timeO_ = o;
    resynch_ = 1;
    return f;
}

CardSecondPass::Flow CardSecondPass::DamagedData(int e) {
    // What the second pass could not read, a whole sector or the rest of
    // one from an error in its data on: the outputs end here, and the next
    // good sector's clock record says where the data go on. A record that
    // lacks only its closing byte ends the data, as the card-error record
    // does, and no more.
    CardSectorDecoder& d = *input_.dec;
    const auto sectorText = [this](const char* format) { return Printf(format, static_cast<unsigned long>(counter_)); };
    std::string line;
    switch (e) {
    case E::CrcMismatch:
    case E::BadSectorType: line = sectorText("Bad Checksum, sector# %lu"); break;
    case E::CrcModeMissing: line = sectorText("Bad file structure, sector# %lu"); break;
    case E::BadInterval:
        line = Printf("Bad Transition Data, Sector %lu Offset %lu Value %ld",
                      static_cast<unsigned long>(input_.lastSectorNumber), static_cast<unsigned long>(d.readIndex),
                      static_cast<long>(d.lastCode));
        break;
    default:
        line = Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(input_.lastSectorNumber),
                      static_cast<unsigned long>(d.readIndex));
        if (const int end = AfterRecordLackingItsEnd(d, e)) {
            // Up to the next restart or time pair, read from just after it;
            // data going on after damage end here too, whether or not a
            // code has yet given an interval whole (what was held is
            // placed before).
            ErrorEnding(line);
            damage_.resumePending = false;
            d.readIndex = end;
            return Flow::Go;
        }
        if (!ErrorInSectorData(d, e)) return Flow::Go;
        break;
    }
    d.readIndex = platform::kSectorBytes;
    return LostSector(line);
}

CardSecondPass::Flow CardSecondPass::Cut(const std::string& line) {
    if (damage_.placing)
        if (const Flow f = Place(std::nullopt); f != Flow::Go) return f;
    ErrorEnding(line);
    damage_.resumePending = damage_.pairPending = false;
    damage_.cut = damage_.baseLost = damage_.settle = true;
    return Flow::Go;
}

CardSecondPass::Flow CardSecondPass::AfterCut(int e) {
    CardSectorDecoder& d = *input_.dec;
    switch (e) {
    case E::Restart:
    case E::WaveStart:
        // The data go on: the restart's recording, or the wave's file
        // (after its end the intervals wait for a code that gives one
        // whole, EndWave).
        damage_.cut = false;
        return SecondPassEvent(e);
    case E::TimePair:
        damage_.cut = false;
        damage_.pairPending = true;
        damage_.pairClock = ClockAsSet(d.timeA, d.timeB);
        return Flow::Go;
    case E::BadInterval:
    case E::BeyondLimit:
        // A code the misread left broken: the rest of the sector is not
        // read, and the cut has said so.
        d.readIndex = platform::kSectorBytes;
        return Flow::Go;
    default: return SecondPassEvent(e);
    }
}

CardSecondPass::Flow CardSecondPass::AfterCutPair(int count) {
    // The first of the `count` intervals decoded is the one the pair ties
    // the clock as set to the end of. Given whole by a code of its own
    // length, the data go on from its end; else it builds on the lost
    // base, and the data wait for a code that gives an interval whole,
    // counted on from the clock as set (as the first pass counts them).
    damage_.pairPending = false;
    if (count == 1 && input_.dec->lastCode < 0) return Restart(damage_.pairClock, true);
    damage_.resumePending = true;
    damage_.resumeClock = damage_.pairClock;
    return Flow::Go;
}

CardSecondPass::Flow CardSecondPass::LostSectors(std::uint64_t first, int count) {
    for (int k = 0; k < count; ++k) {
        const auto n = static_cast<unsigned long>(first + static_cast<std::uint64_t>(k));
        if (const Flow f = LostSector(Printf("Lost sector, sector# %lu", n)); f != Flow::Go) return f;
    }
    return Flow::Go;
}

CardSecondPass::Flow CardSecondPass::LostSector(const std::string& line) {
    if (damage_.placing)
        if (const Flow f = Place(std::nullopt); f != Flow::Go) return f;
    ErrorEnding(line);
    damage_.resumePending = false;
    damage_.afterDamage = true;
    return Flow::Go;
}

void CardSecondPass::StartWave(VRT64 t) {
    resynch_ = 0;
    CloseOutputs(!dataEnded_);
    dataEnded_ = true;
    const VRT64 named = t - static_cast<std::int64_t>(clocks_.gpsCorrection);
    if (v_.makeOther) sink_->WaveStart(out_ + named.Format("YYYYMMDD hhmm ss") + ".wav");
    waveOpen_ = true;
    Log("Wave Data starts");
}

CardSecondPass::Flow CardSecondPass::EndWave(VRT64 t) {
    waveOpen_ = false;
    Log("Wave Data ends");
    recordingClock_ = t - static_cast<std::int64_t>(clocks_.gpsCorrection);
    if (!sink_->WaveEnd(night_.folder.empty() ? out_ : night_.folder, recordingClock_)) return Flow::Abort;
    dataClock_ = t;
    dataEnded_ = false;
    timeA_ = timeO_ = timeI_ = t;
    Log("Restart after wave data");
    if (damage_.baseLost) {
        // The wave began after a cut: the intervals after it build on a
        // base that was lost, and wait for a code that gives one whole.
        damage_.baseLost = false;
        dataEnded_ = true;
        damage_.resumePending = true;
        damage_.resumeClock = t;
    }
    return Flow::Go;
}

CardSecondPass::Flow CardSecondPass::AfterDamage(VRT64 t) {
    // t: the clock record of the first good sector after the damage.
    if (input_.dec->waveMode) {
        // Wave data whose start was lost: the samples kept go into a file of
        // their own, named by the time of the first of them.
        if (!waveOpen_) StartWave(t);
        return Flow::Go;
    }
    if (waveOpen_) {
        // The wave data ended in the lost bytes: what was read is written.
        const Flow f = EndWave(t);
        if (f != Flow::Go) return f;
        dataEnded_ = true;  // until the data after the damage can be placed
    }
    damage_.resumePending = true;
    damage_.resumeClock = t;
    return Flow::Go;
}

void CardSecondPass::Hold(const std::int64_t* v, int count, int after) {
    for (int k = 0; k < count; ++k) {
        damage_.held.push_back(v[k]);
        if (v[k] > 0) damage_.heldSum += v[k];
        if (v[k] < 5 || v[k] >= kLongInterval) SmallData(v[k], after + k);
    }
}

CardSecondPass::Flow CardSecondPass::Place(std::optional<VRT64> clock) {
    // The held intervals end at the clock record; without one they start
    // at the clock record of the sector they began in. Recording starts
    // again at the crossing that ends the first of them, the first whose
    // interval is known: the crossing before it is only where the lost
    // changes end, and a recording's first point is no call's point.
    damage_.placing = false;
    const VRT64 end = clock ? *clock : damage_.resumeClock + damage_.heldSum;
    const std::int64_t first = std::max<std::int64_t>(damage_.held.front(), 0);
    const Flow f = Restart(end - damage_.heldSum + first, true);
    if (f == Flow::Go) {
        dataClock_ = end;
        const int rest = static_cast<int>(damage_.held.size()) - 1;
        if (rest > 0 && hand_ && !sink_->Intervals(damage_.held.data() + 1, rest)) {
            outputFailed_ = true;
            return Flow::Abort;
        }
    }
    damage_.held.clear();
    damage_.heldSum = 0;
    return f;
}

CardSecondPass::Flow CardSecondPass::Restart(VRT64 t, bool afterDamage) {
    damage_.baseLost = false;
    CloseOutputs(true);
    if (headerMark_) {
        headerMark_ = false;
        LogOpenSector(false);
    }
    recordingClock_ = t - static_cast<std::int64_t>(clocks_.gpsCorrection);
    const int night = recordingClock_.GetNightNumber();
    const bool newNight = !night_.have || night != night_.number;
    if (night_.folder.empty()) night_.folder = out_;
    if (v_.makeVireta) {
        if (!v_.doFolderPerNight) {
            night_.folder = out_;
        } else if (newNight) {
            VRT64 n;
            n.SetNightNumber(night);
            night_.folder = out_ + n.Format("YYYYMMDD") + "/";
            // A folder of that night made earlier (a clock that stepped
            // back, or a download into the same place) is used as it is.
            if (::mkdir(night_.folder.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(night_.folder))) {
                ask_.Warn("Error creating directory\n\rProcess aborted");
                return Flow::Abort;
            }
        }
    }
    // The lost bytes leave a gap, which the outputs take as an overflow's.
    const RestartCause cause = afterDamage ? RestartCause::Damage
                               : overflow_ ? RestartCause::Overflow
                                           : RestartCause::Record;
    if (!sink_->Restart(night_.folder, recordingClock_, cause, newNight)) return Flow::Abort;
    dataClock_ = t;
    dataEnded_ = false;
    timeA_ = timeO_ = timeI_ = t;
    resynch_ = 0;
    Log(afterDamage ? "Restart after damaged sector" : overflow_ ? "Overflow Restart" : "Restart", dataClock_);
    // Data going on after damage is no restart of the module's: as after
    // wave data, its next restart record is still the overflow's.
    if (!afterDamage) overflow_ = false;
    night_.number = night;
    night_.have = true;
    return Flow::Go;
}

void CardSecondPass::OnId() {
    CardSectorDecoder& d = *input_.dec;
    std::uint8_t bytes[8];
    const auto word = static_cast<std::uint64_t>(d.interval);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    const std::string text(d.text);
    const char kind = firmware_.size() > 1 ? firmware_[1] : 0;
    std::string line, spec, note;
    if (kind == '2') {
        note = firmware_;
        line = "ID " + text;
    } else if (kind == '3') {
        note = firmware_;
        spec = Printf("%02X%02X%02X%02X%02X%02X%02X%02X", bytes[7], bytes[6], bytes[5], bytes[4], bytes[3], bytes[2],
                      bytes[1], bytes[0]);
        line = "ID " + spec + " " + text;
    } else if (kind == '4' || kind == '5') {
        note = firmware_;
        spec.assign(reinterpret_cast<const char*>(bytes), 8);
        line = "ID " + spec + " " + text;
    } else {
        line = "ID Unknown  " + text;
    }
    const std::string clean = SanitizeId(text);
    sink_->Id(note, spec, clean.substr(0, 8), text);
    Log(line);
    if (names_.renameBase.empty()) names_.renameBase = out_ + clean;
    names_.idName = Printf("%8s", text.c_str());
}
