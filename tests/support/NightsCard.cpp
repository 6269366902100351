#include "tests/support/NightsCard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "core/VRT64.h"
#include "platform/SectorBytes.h"
#include "tests/support/CardImage.h"

namespace qwtest {

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr int kWaveRate = 11025;
constexpr int kChunkSectors = 2048;  // written 1 MiB at a time

// The module's bytes, sector after sector, built with CardSector: each
// sector opened with its header and clock record (and, in a CRC sector
// outside wave data, the CRC-mode setting at 15), every record or interval
// code whole inside one sector, the rest of a sector 0xFF filler up to its
// CRC.
class Writer {
public:
    Writer(std::FILE* f, const NightsCardSpec& spec, NightsCardCounts& counts, std::mt19937_64& rng)
        : f_(f), spec_(spec), counts_(counts), rng_(rng) {
        chunk_.reserve(static_cast<std::size_t>(kChunkSectors) * platform::kSectorBytes);
        Add(CardSector::Signature(static_cast<std::uint32_t>(spec.sectors - 1)));
    }

    // False once the card is full: nothing more is written.
    bool Full() const { return counts_.sectors >= spec_.sectors; }
    // The data time: the clock of the next sector opened.
    std::int64_t t = 0;
    std::vector<TrueInterval>* truth = nullptr;  // every interval written, when given
    bool failed = false;

    // The open sector with room for `n` bytes more, a new one opened when
    // needed; null when the card is full.
    CardSector* Room(int n) {
        if (open_ && s_.pos + n <= kEnd) return &s_;
        if (open_) Close();
        if (Full()) return nullptr;
        const std::int64_t clock = SectorClock();
        s_ = CardSector::Data(static_cast<std::uint32_t>(counts_.sectors), Type(), false).At(6).Record(0xF6, clock);
        if (counts_.firstClock == 0) counts_.firstClock = clock;
        counts_.lastClock = clock;
        Stamped(clock);
        if (wave_) {
            s_.Put({0xFF, 0xFF, 0xFF, 0xFF}).At(15);  // samples from 15 on, no CRC-mode setting
            ++counts_.waveSectors;
        } else if (spec_.crc) {
            s_.At(19);  // after the CRC-mode setting
        }
        open_ = true;
        return &s_;
    }
    // What the module's clock reads at data time `us` where it was set
    // right (the restart's time plus the intervals since it at the clock's
    // rate), and with what it gained since (Clock).
    std::int64_t SetClock(std::int64_t us) const {
        return spec_.clockRate == 1.0 ? us
                                      : anchor_ + std::llround(static_cast<double>(us - anchor_) * spec_.clockRate);
    }
    std::int64_t Clock(std::int64_t us) const {
        std::int64_t gained = offsetOn_ ? spec_.clockOffset : 0;
        if (spec_.timePairEvery > 0) gained += spec_.timePairStep * SincePair(us) / spec_.timePairEvery;
        return SetClock(us) + gained;
    }
    std::int64_t Clock() const { return Clock(t); }
    // The clock record of the sector opened now, moved off the clock in
    // every moveClockEvery-th sector.
    std::int64_t SectorClock() {
        const bool moved = spec_.moveClockEvery > 0 && counts_.sectors % spec_.moveClockEvery == 0;
        counts_.movedClocks += moved;
        return Clock() + (moved ? spec_.moveClockBy : 0);
    }
    void Record(int code, std::int64_t us) {
        if (CardSector* s = Room(9)) {
            s->Record(static_cast<std::uint8_t>(code), Stamped(Clock(us)));
            waveSector_ |= code == 0xFC || code == 0xFD;
            waveStart_ |= code == 0xFC;
        }
    }
    // An interval as the module codes it: the change from the one before in
    // one byte where it fits, else the value in the fewest bytes.
    // A time pair due goes before it.
    void Interval(std::int64_t us) {
        const bool pair = spec_.timePairEvery > 0 && SincePair(t) >= spec_.timePairEvery && TimePair(us);
        const std::int64_t change = us - previous_;
        const bool small = change >= -64 && change <= 63;
        const int bytes = small ? 1 : us < (1 << 12) ? 2 : us < (1 << 19) ? 3 : us < (1 << 26) ? 4 : 5;
        // The clock is right from the end of the interval on; a sector the
        // interval opens, written after the pair, takes the clock as set,
        // counted back to the interval's start.
        if (pair) {
            pairFrom_ = t + us;
            pairCarried_ = 0;
            offsetOn_ = false;
        }
        CardSector* s = Room(bytes);
        if (!s) return;
        if (small)
            s->Put({static_cast<int>(change & 0x7F)});
        else
            s->Interval(static_cast<std::uint32_t>(us), bytes);
        counts_.longerCodes += !small;
        previous_ = us;
        t += us;
        ++counts_.intervals;
        if (truth) truth->push_back({t, us, Clock(), SetClock(t)});
    }
    void Restart(std::int64_t at) {
        // The error the clock gained through the night goes on growing
        // from where it stood.
        pairCarried_ = SincePair(t);
        pairFrom_ = at;
        t = anchor_ = at;
        Record(0xF1, t);
        previous_ = 0;
    }
    // The module's settings after a restart: firmware version, division
    // ratio 8, ID.
    void Settings(int night) {
        if (CardSector* s = Room(9 + 4 + 18))
            s->Version(spec_.firmware)
                .Put({0xFA, 0x01, 8, 0xFF})
                .Id(0x4B4F52564F000000ULL | static_cast<unsigned>(night), "SITE0042");
    }
    // A reading time with one temperature and humidity reading (hundredths)
    // and one voltage reading (thousandths), channel 0.
    void Reading(int temperature, unsigned humidity, int millivolts) {
        if (CardSector* s = Room(10 + 8 + 8)) {
            s->ReadingTime(Stamped(Clock())).TempHumidity(0, temperature, humidity).Voltage(0, millivolts);
            ++counts_.readings;
        }
    }
    // A version-1 GPS block in a sector of its own: the block at 6, the
    // clock record at 207, the data going on after it.
    void Gps(const std::string& datum, const std::string& date, const std::string& position) {
        if (open_) Close();
        if (Full()) return;
        s_ = CardSector::GpsV1(static_cast<std::uint32_t>(counts_.sectors), Clock(), SectorClock(), datum, date,
                               position);
        s_.b[5] = Type();
        open_ = true;
        ++counts_.gpsBlocks;
    }
    // Wave data: the start record, `samples` bytes at 11025 a second from
    // offset 15 of each sector on, the 0x00 that ends them and the end record.
    void Wave(int samples) {
        const bool started = Room(9) != nullptr;
        if (started) counts_.waveStarts.push_back({Clock(), SetClock(t), false});
        Record(0xFC, t);
        const std::int64_t start = t;
        wave_ = true;
        ++counts_.waves;
        auto phase = static_cast<std::uint32_t>(rng_());
        for (int i = 0; i < samples; ++i) {
            t = start + static_cast<std::int64_t>(i) * kSecond / kWaveRate;
            CardSector* s = Room(1);
            if (!s) break;
            // A chirp over noise; samples are 1..254 (0x00 ends the data,
            // 0xFF is filler).
            phase += 0x0900'0000u + static_cast<std::uint32_t>(i) * 0x40u;
            const double v =
                100 * std::sin(phase * (2 * std::numbers::pi / 4294967296.0)) + static_cast<double>(rng_() % 41) - 20;
            s->Put({std::clamp(static_cast<int>(v) + 128, 1, 254)});
            waveSector_ = true;
            ++counts_.waveSamples;
        }
        t = start + static_cast<std::int64_t>(samples) * kSecond / kWaveRate;
        if (CardSector* s = Room(1)) s->Put({0x00});
        wave_ = false;
        if (started && Room(9)) counts_.waveStarts.back().ended = true;
        Record(0xFD, t);
    }
    void Finish() {
        if (open_) Close();
        Flush();
    }
    // The rest of the card free sectors, as the module leaves them.
    void LeaveFree() {
        if (open_) Close();
        while (!Full()) Add(CardSector());
    }

private:
    // Records end at 509: a CRC sector's last two bytes are its CRC, and
    // those of a sector without one stay filler.
    static constexpr int kEnd = 510;

    std::int64_t Stamped(std::int64_t stamp) {
        counts_.lastStamp = std::max(counts_.lastStamp, stamp);
        return stamp;
    }
    // Data time since the last time pair, the nights' gaps left out (none
    // before the end of the interval the pair ties the clock to).
    std::int64_t SincePair(std::int64_t us) const { return std::max<std::int64_t>(0, pairCarried_ + (us - pairFrom_)); }
    // A time pair before an interval of `us`: the clock as it stands at
    // the interval's end, and as set. False when the card is full.
    bool TimePair(std::int64_t us) {
        CardSector* s = Room(16);
        if (!s) return false;
        counts_.timePairs.push_back({counts_.sectors, s->pos});
        s->Put({0xF7}).Stamp(Stamped(Clock(t + us)), false).Stamp(Stamped(SetClock(t + us)));
        return true;
    }

    std::uint8_t Type() const { return spec_.crc ? 0xF1 : 0xFF; }
    void Close() {
        if (spec_.crc) s_.SealCrc();
        // A byte changed after the sector was written (past its header, so
        // that the sector still reads as a data sector).
        if (!waveSector_ && spec_.damagedPerMillion > 0 &&
            rng_() % 1'000'000 < static_cast<std::uint64_t>(spec_.damagedPerMillion)) {
            s_.b[20 + rng_() % 480] ^= static_cast<std::uint8_t>(1 + rng_() % 255);
            ++counts_.damaged;
            counts_.damagedSectors.push_back(counts_.sectors);
        } else if ((waveStart_ && spec_.damageWaveStarts) ||
                   std::find(spec_.damageSectors.begin(), spec_.damageSectors.end(), counts_.sectors) !=
                       spec_.damageSectors.end()) {
            s_.b[300] ^= 0x01;
            ++counts_.damaged;
            counts_.damagedSectors.push_back(counts_.sectors);
        }
        Add(s_);
        open_ = false;
        waveSector_ = waveStart_ = false;
    }
    void Add(const CardSector& s) {
        chunk_.insert(chunk_.end(), s.b.begin(), s.b.end());
        ++counts_.sectors;
        if (chunk_.size() >= static_cast<std::size_t>(kChunkSectors) * platform::kSectorBytes) Flush();
    }
    void Flush() {
        if (!chunk_.empty() && std::fwrite(chunk_.data(), 1, chunk_.size(), f_) != chunk_.size()) failed = true;
        chunk_.clear();
    }

    std::FILE* f_;
    const NightsCardSpec& spec_;
    NightsCardCounts& counts_;
    std::mt19937_64& rng_;
    std::vector<std::uint8_t> chunk_;
    CardSector s_;
    bool open_ = false;
    bool wave_ = false;
    bool waveSector_ = false;  // holds wave samples or a wave record
    bool waveStart_ = false;   // holds a wave start record
    std::int64_t previous_ = 0;
    std::int64_t anchor_ = 0;  // the last restart's time
    // The data time the last time pair set the clock at (or the last
    // restart's), and the data time from the pair before to that restart.
    std::int64_t pairFrom_ = 0, pairCarried_ = 0;
    bool offsetOn_ = true;  // no time pair yet
};

// A whole number in [low, high].
std::int64_t Between(std::mt19937_64& rng, std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(high - low + 1));
}

double Uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) / 9007199254740992.0; }

// One call: a run of intervals from 8 / f at the start, lengthening as the
// frequency sweeps down, with a few microseconds of jitter.
void Call(Writer& w, std::mt19937_64& rng, int intervals) {
    const double first = 8e6 / static_cast<double>(Between(rng, 20'000, 120'000));
    const double last = first * (1.0 + 0.5 * Uniform(rng));
    for (int i = 0; i < intervals && !w.Full(); ++i) {
        const double at = first + (last - first) * i / intervals;
        w.Interval(std::max<std::int64_t>(1, std::llround(at) + Between(rng, -3, 3)));
    }
}

// A call of a frequency-modulated bat: a short, steep sweep down, the
// intervals lengthening by a constant factor, and now and then a zero
// crossing unseen (the interval then spans two).
void FmCall(Writer& w, std::mt19937_64& rng, int intervals, double missed) {
    const double first = 8e6 / static_cast<double>(Between(rng, 80'000, 120'000));
    const double last = 8e6 / static_cast<double>(Between(rng, 20'000, 35'000));
    const double step = std::pow(last / first, 1.0 / intervals);
    double at = first;
    for (int i = 0; i < intervals && !w.Full(); ++i, at *= step) {
        const double spans = Uniform(rng) < missed ? 2 : 1;
        w.Interval(std::max<std::int64_t>(1, std::llround(at * spans) + Between(rng, -3, 3)));
    }
}

}  // namespace

NightsCardCounts WriteNightsCard(const std::string& path, const NightsCardSpec& spec,
                                 std::vector<TrueInterval>* truth) {
    NightsCardCounts counts;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || spec.sectors < 2) {
        if (f) std::fclose(f);
        return {};
    }
    std::mt19937_64 rng(spec.seed);
    Writer w(f, spec, counts, rng);
    w.truth = truth;
    for (int night = 0; !w.Full() && (spec.nights == 0 || night < spec.nights); ++night) {
        ++counts.nights;
        const std::int64_t day = spec.firstDay + static_cast<std::int64_t>(night) * spec.daysBetweenNights;
        const std::int64_t start = day * kDay + 8 * kHour + 30 * kMinute + Between(rng, -30, 30) * kMinute;
        const std::int64_t end = start + Between(rng, spec.nightMinutesLow, spec.nightMinutesHigh) * kMinute;
        w.Restart(start);
        w.Settings(night);
        // A fix at the restart, the receiver's clock as the module's.
        {
            const VRT64 when = VRT64(2000, 1, 1, 12, 0, 0, 0) + w.t;
            char date[16], position[64];
            std::snprintf(date, sizeof date, "%02d%02d%02d", when.GetDay(), when.GetMonth(), when.GetYear() % 100);
            std::snprintf(position, sizeof position, "%02d%02d%02d.00,5230.%04dN00115.0000W52,12.5 ", when.GetHour(),
                          when.GetMinute(), when.GetSecond(), night % 10000);
            w.Gps("WGS 84", date, position);
        }
        const double passesPerHour =
            spec.passesPerHourLow + (spec.passesPerHourHigh - spec.passesPerHourLow) * Uniform(rng);
        const double meanSilence = 3600.0 * kSecond / passesPerHour;
        std::int64_t nextReading = w.t;
        std::int64_t nextWave = w.t + static_cast<std::int64_t>(-std::log(1 - Uniform(rng)) * spec.waveEvery);
        while (w.t < end && !w.Full()) {
            if (w.t >= nextReading) {
                const int hourOfNight = static_cast<int>((w.t - start) / kHour);
                w.Reading(1800 - 60 * hourOfNight + static_cast<int>(Between(rng, -20, 20)),
                          static_cast<unsigned>(6500 + 300 * hourOfNight + Between(rng, -50, 50)),
                          static_cast<int>(12'600 - 20 * hourOfNight - night));
                nextReading += spec.readingEvery;
            }
            if (w.t >= nextWave) {
                w.Wave(static_cast<int>(Between(rng, spec.waveSamplesLow, spec.waveSamplesHigh)));
                nextWave = w.t + static_cast<std::int64_t>(-std::log(1 - Uniform(rng)) * spec.waveEvery);
            }
            // The silence before the pass, then its calls, each after the
            // gap from the end of the call before.
            const double silence = -std::log(1 - Uniform(rng)) * meanSilence;
            w.Interval(std::clamp<std::int64_t>(std::llround(silence), kSecond, 30 * kMinute));
            ++counts.passes;
            // No draw for the species where every pass is of long calls, so
            // that such a card keeps its bytes.
            const bool fm = spec.fmPassShare > 0 && Uniform(rng) < spec.fmPassShare;
            counts.fmPasses += fm;
            const int calls = static_cast<int>(Between(rng, spec.callsLow, spec.callsHigh));
            for (int c = 0; c < calls && !w.Full(); ++c) {
                const std::int64_t callStart = w.t;
                if (fm)
                    FmCall(w, rng, static_cast<int>(Between(rng, spec.fmIntervalsLow, spec.fmIntervalsHigh)),
                           spec.fmMissedCrossing);
                else
                    Call(w, rng, static_cast<int>(Between(rng, spec.intervalsLow, spec.intervalsHigh)));
                ++counts.calls;
                if (c + 1 < calls) {
                    const std::int64_t every = Between(rng, spec.callEveryLow, spec.callEveryHigh);
                    w.Interval(std::max<std::int64_t>(5'000, callStart + every - w.t));
                }
            }
        }
        w.Record(spec.nightEnd, w.t);
    }
    w.LeaveFree();
    w.Finish();
    const bool ok = !w.failed && std::fclose(f) == 0;
    if (!ok) return {};
    return counts;
}

}  // namespace qwtest
