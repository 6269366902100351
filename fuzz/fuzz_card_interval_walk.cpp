// The fast walks over a sector's interval codes, at every vector level this
// processor has, against the sector decoded event by event at the plain
// level: the codes taken whole within a range (as the second pass takes
// them), the same with the sector's stretches made beforehand by a decoder
// of their own (as the second pass's reader thread makes them), stepped
// over (as the first pass does) and stepped over by stops made beforehand. Each must give the same events at the same
// places, the same intervals and sums, and leave the decoder as the plain walk does; any difference aborts. The other
// card targets run the machine's own level only, so this is where the AVX2 paths meet mutated input on an AVX-512
// machine.
//
// The input: a byte of settings (bit 0 wave mode, bit 1 the sector's CRC
// taken as checked, bits 2 and 3 the range), three bytes of the interval
// before the sector, then sectors of 512 bytes (the last one padded with
// blanks).
// fuzz-options: -max_len=4100
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cardreader/CardSectorDecoder.h"
#include "platform/CpuFeatures.h"

namespace {

namespace E = SectorEvent;

struct Step {
    int e, at;
    std::int64_t v;
    bool operator==(const Step&) const = default;
};

struct Walk {
    std::vector<Step> steps;
    std::string end;  // the decoder's members at the end
};

[[noreturn]] void Fail(const char* what, int level, std::size_t sector) {
    std::fprintf(stderr, "fuzz: %s differs at vector level %d, sector %zu\n", what, level, sector);
    std::abort();
}

std::string Members(const CardSectorDecoder& d) {
    return std::to_string(d.interval) + " " + std::to_string(d.previousInterval) + " " + std::to_string(d.intervalSum) +
           " " + std::to_string(d.lastCode) + " " + std::to_string(d.recordOffset) + " " + std::to_string(d.readIndex);
}

struct Setup {
    bool wave = false, crcChecked = false;
    std::int64_t previous = 0, low = 0, high = 0;
};

void Start(CardSectorDecoder& d, const std::uint8_t* sector, const Setup& s) {
    d.AttachSector(sector);
    d.readIndex = 0;
    d.previousInterval = s.previous;
    d.waveMode = s.wave;
    d.crcKnownGood = s.crcChecked;
}

// One event by NextEvent; a sector the decoder gives up on ends there.
Step NextStep(CardSectorDecoder& d) {
    const int e = d.NextEvent();
    if (e == E::CrcMismatch || e == E::BadSectorType || e == E::CrcModeMissing || e == E::Signature)
        d.readIndex = CardSectorDecoder::kSectorBytes;
    return {e, d.readIndex, e == E::Interval ? d.interval : d.value1};
}

constexpr int kGuard = 2048;  // events a sector, at the most

Walk EventByEvent(const std::uint8_t* sector, const Setup& s) {
    CardSectorDecoder d;
    Start(d, sector, s);
    Walk w;
    for (int guard = 0; d.readIndex < CardSectorDecoder::kSectorBytes && guard < kGuard; ++guard)
        w.steps.push_back(NextStep(d));
    w.end = Members(d);
    return w;
}

// The codes taken whole within the range (from `known` where it is not
// null), checked against the plain walk as they go.
void TakenWhole(const std::uint8_t* sector, const Setup& s, const Walk& plain, int level, std::size_t n,
                const CardSectorDecoder::KnownStretches* known = nullptr) {
    CardSectorDecoder d;
    Start(d, sector, s);
    d.knownStretches = known;
    std::size_t a = 0;
    for (int guard = 0; d.readIndex < CardSectorDecoder::kSectorBytes && guard < kGuard; ++guard) {
        std::int64_t sum = 3;
        if (d.TakeIntervalsWithin(s.low, s.high, sum) > 0) {
            std::uint64_t want = 3;
            for (; a < plain.steps.size() && plain.steps[a].at <= d.readIndex; ++a) {
                const Step& x = plain.steps[a];
                if (x.e != E::Interval || x.v < s.low || x.v >= s.high) Fail("an interval taken whole", level, n);
                want += static_cast<std::uint64_t>(x.v);
            }
            if (static_cast<std::uint64_t>(sum) != want) Fail("the sum of the intervals taken whole", level, n);
            continue;
        }
        if (a >= plain.steps.size() || !(NextStep(d) == plain.steps[a])) Fail("an event after a walk", level, n);
        ++a;
    }
    if (a != plain.steps.size() || Members(d) != plain.end) Fail("the end of the walk taking codes whole", level, n);
}

// The codes stepped over, by the decoder's own stops or by `stops`.
void SteppedOver(const std::uint8_t* sector, const Setup& s, const std::vector<Step>& others,
                 const std::uint64_t* stops, int level, std::size_t n) {
    CardSectorDecoder d;
    Start(d, sector, s);
    d.knownStops = stops;
    std::vector<Step> steps;
    for (int guard = 0; d.readIndex < CardSectorDecoder::kSectorBytes && guard < kGuard; ++guard) {
        if (d.SkipIntervals() > 0) continue;
        if (const Step x = NextStep(d); x.e != E::Interval) steps.push_back(x);
    }
    if (steps != others)
        Fail(stops ? "the events stepping over by stops made before" : "the events stepping over", level, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Setup s;
    s.wave = data[0] & 1;
    s.crcChecked = data[0] & 2;
    s.previous = std::int64_t{data[1]} | std::int64_t{data[2]} << 8 | std::int64_t{data[3] & 0x7F} << 16;
    switch ((data[0] >> 2) & 3) {
    case 0: s.low = INT64_MIN, s.high = INT64_MAX; break;      // the clock's sum after the data end
    case 1: s.low = 5, s.high = std::int64_t{1} << 31; break;  // the second pass's range
    case 2: s.low = 5, s.high = 3000; break;
    default: s.low = (std::int64_t{1} << 30) + 200, s.high = (std::int64_t{1} << 30) + 8000; break;
    }
    data += 4;
    size -= 4;
    const int machine = platform::MachineVectorLevel();
    platform::ScopedVectorLevel vectors;
    std::uint8_t sector[CardSectorDecoder::kSectorBytes];
    for (std::size_t at = 0, n = 0; at < size; at += sizeof sector, ++n) {
        const std::size_t count = size - at < sizeof sector ? size - at : sizeof sector;
        std::memset(sector, 0x20, sizeof sector);
        std::memcpy(sector, data + at, count);
        vectors.Set(platform::kVectorNone);
        const Walk plain = EventByEvent(sector, s);
        std::vector<Step> others = plain.steps;
        std::erase_if(others, [](const Step& x) { return x.e == E::Interval; });
        for (int level = platform::kVectorNone; level <= machine; ++level) {
            vectors.Set(level);
            if (level != platform::kVectorNone) {
                const Walk own = EventByEvent(sector, s);
                if (own.steps != plain.steps || own.end != plain.end) Fail("the events one by one", level, n);
            }
            TakenWhole(sector, s, plain, level, n);
            CardSectorDecoder::KnownStretches known;
            std::vector<CardSectorDecoder::KnownStretch> stretches;
            CardSectorDecoder finder;
            Start(finder, sector, s);
            finder.FindStretches(s.low, s.high, known, stretches);
            known.stretch = stretches.data();
            TakenWhole(sector, s, plain, level, n, &known);
            SteppedOver(sector, s, others, nullptr, level, n);
            CardSectorDecoder maker;
            if (maker.MakesStops()) {
                std::uint64_t stops[CardSectorDecoder::kStopWords];
                maker.SectorStops(sector, stops);
                SteppedOver(sector, s, others, stops, level, n);
            }
        }
    }
    return 0;
}
