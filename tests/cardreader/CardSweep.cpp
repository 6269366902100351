/*
 * Measures how a card download holds up when single bytes of a generated card are changed, and how
 * exact it is on cards left as written. Sweep downloads each card of Cards unchanged as a
 * baseline, lets Sites list the codes worth changing, then downloads one copy per changed byte and
 * has Judge set it against the baseline. SweepUndamaged builds cards from a shape and a seed and
 * has JudgeUndamaged hold them to the writer's own intervals. Both fill a Result, which Add
 * merges, Serialise and Parse carry as tab-separated text and Report prints; Compare sets the rows
 * of two runs side by side.
 */
#include "tests/cardreader/CardSweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "cardreader/CardSectorDecoder.h"
#include "cardreader/FixedRecords.h"
#include "tests/cardreader/DatedDownload.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace card_sweep {

using clock_bound::kSecond;
using clock_bound::kTick;
// Times and steps in this code are microseconds, so a timePairStep of 200'000 is 0.2 s and kMinute
// is sixty times kSecond.
constexpr std::int64_t kMinute = 60 * kSecond;

// The order of the list matters: UndamagedCard takes the first card as the base of its "nights"
// shapes and the last one as its "busy" shape. A card added at either end would change what those
// shapes write.
std::vector<SweepCard> Cards() {
    qwtest::NightsCardSpec base;
    base.sectors = 300;
    base.crc = false;
    // The writer damages nothing itself, so that a difference from the baseline can come from the
    // one byte Sweep changes.
    base.damagedPerMillion = 0;
    // Nights of an hour or so, a pass a minute or two, short waves: a
    // few nights a card, with every kind of record among the calls.
    base.nightMinutesLow = 50;
    base.nightMinutesHigh = 80;
    base.passesPerHourLow = 20;
    base.passesPerHourHigh = 60;
    base.callsLow = 3;
    base.callsHigh = 12;
    base.intervalsLow = 30;
    base.intervalsHigh = 150;
    base.waveEvery = 25 * kMinute;
    base.waveSamplesLow = 1500;
    base.waveSamplesHigh = 3000;
    std::vector<SweepCard> cards;
    {
        // The clock runs fast and is set back 0.2 s every two minutes.
        SweepCard c{"pairs-back", base, 0};
        c.spec.seed = 3;
        c.spec.timePairEvery = 2 * kMinute;
        // A positive step stands for a clock that has gained and is set back, a negative one for a
        // clock that has lost and is set forward.
        c.spec.timePairStep = 200'000;
        cards.push_back(c);
    }
    {
        // The clock runs slow and is set forward 0.3 s every three
        // minutes; each night ends with a data end, the last one on a
        // card whose sectors after it are free.
        SweepCard c{"pairs-forward", base, 0};
        c.spec.seed = 4;
        c.spec.timePairEvery = 3 * kMinute;
        c.spec.timePairStep = -300'000;
        c.spec.nightEnd = 0xF2;
        // A count of nights stops the writer before the card is full. Left at 0, the writer fills
        // the card, and JudgeUndamaged then looks for a last pass cut by the card's end.
        c.spec.nights = 3;
        cards.push_back(c);
    }
    {
        // A QX2's clock records, every seventh 0.9 s ahead of its clock.
        SweepCard c{"qx2", base, kSecond};
        c.spec.seed = 5;
        c.spec.firmware = "V40505";
        c.spec.moveClockEvery = 7;
        // The 0.9 s lead stays below the one second of slack given to this card, which Sweep adds
        // to the allowance of each changed sector.
        c.spec.moveClockBy = 900'000;
        cards.push_back(c);
    }
    {
        // A few passes a night, whole nights a month apart: sectors of
        // many minutes.
        SweepCard c{"sparse", base, 0};
        c.spec.seed = 6;
        c.spec.nightMinutesLow = 8 * 60;
        c.spec.nightMinutesHigh = 10 * 60;
        c.spec.passesPerHourLow = 2;
        c.spec.passesPerHourHigh = 6;
        c.spec.callsLow = 2;
        c.spec.callsHigh = 6;
        c.spec.intervalsLow = 20;
        c.spec.intervalsHigh = 80;
        c.spec.waveEvery = 3 * 60 * kMinute;
        c.spec.daysBetweenNights = 30;
        cards.push_back(c);
    }
    {
        // A busy site: part of one night, its calls running to the end
        // of the card's last sector.
        SweepCard c{"busy", base, 0};
        c.spec.seed = 7;
        c.spec.nightMinutesLow = 8 * 60;
        c.spec.nightMinutesHigh = 10 * 60;
        c.spec.passesPerHourLow = 100;
        c.spec.passesPerHourHigh = 200;
        c.spec.callsLow = 5;
        c.spec.callsHigh = 40;
        c.spec.intervalsLow = 50;
        c.spec.intervalsHigh = 400;
        cards.push_back(c);
    }
    return cards;
}

namespace {

// The cards the reproducers of the download's faults were found on: a
// time pair every five minutes of data stepping the clock 0.5 s, a wave
// every 40 minutes, a few passes an hour of short calls.
qwtest::NightsCardSpec PairCard(std::uint32_t seed) {
    qwtest::NightsCardSpec spec;
    spec.sectors = 150;
    spec.seed = seed;
    spec.crc = false;
    spec.damagedPerMillion = 0;
    spec.timePairEvery = 5 * kMinute;
    spec.timePairStep = 500'000;
    spec.waveEvery = 40 * kMinute;
    spec.waveSamplesLow = 2000;
    spec.waveSamplesHigh = 6000;
    spec.passesPerHourLow = 1;
    spec.passesPerHourHigh = 3;
    spec.callsLow = 2;
    spec.callsHigh = 4;
    spec.intervalsLow = 20;
    spec.intervalsHigh = 40;
    return spec;
}

}  // namespace

// SweepUndamaged goes round this list, one seed per round: with twelve shapes, card 13 (counted
// from 0) is entry 13 % 12 = 1, "pairs-back", with seed 13 / 12 + 1 = 2. Inserting or reordering
// names therefore changes which card a number stands for. Each name needs a branch in
// UndamagedCard.
std::vector<std::string> Shapes() {
    return {"pairs",        "pairs-back", "pairs-forward", "sparse", "busy-sparse", "short-nights",
            "long-sectors", "nights",     "busy",          "qx2",    "crc",         "drift"};
}

// The same shape and seed give the same spec, which is what lets one failing card be made again
// from the two. An unknown shape comes back with an empty name in place of an error.
SweepCard UndamagedCard(const std::string& shape, std::uint32_t seed) {
    // What varies with the seed and the shape beside the card's own draws
    // (so that two shapes of one seed differ in more than their clocks).
    std::uint32_t ofShape = 17;
    // The sum wraps at 32 bits, which unsigned arithmetic allows, and the cast keeps the result
    // the same where char is signed. For "qx2" it runs 17, 640, 19960, 618810.
    for (const char c : shape) ofShape = ofShape * 31 + static_cast<unsigned char>(c);
    // The standard fixes the output of mt19937 for a given seed, so these draws repeat on any
    // platform.
    std::mt19937 draw(seed * 7919u + ofShape);
    // Both ends are included: between(1, 5) adds a remainder of 0 to 4 to 1. The plain remainder
    // is used with a fixed generator, whereas the results of std::uniform_int_distribution differ
    // between libraries. Each call uses up one draw, so adding or reordering calls in a branch
    // gives other cards for the same seeds.
    const auto between = [&](int low, int high) { return low + static_cast<int>(draw() % (high - low + 1)); };
    // Both start from PairCard with the same seed and differ just in the time pairs, which are
    // turned off in plain.
    qwtest::NightsCardSpec pairs = PairCard(seed), plain = PairCard(seed);
    plain.timePairEvery = 0;
    plain.timePairStep = 0;
    // The sweep's own cards, cut short: nights of an hour with every
    // kind of record among the calls.
    qwtest::NightsCardSpec nights = Cards().front().spec;
    nights.seed = seed;
    nights.sectors = 150;
    // The first card of Cards steps its clock every two minutes. The pairs are turned off here so
    // that "nights", "qx2" and "crc" are judged without clock steps.
    nights.timePairEvery = 0;
    nights.timePairStep = 0;
    // Odd seeds end their nights with 0xF5 and even ones with 0xF2, so consecutive rounds of the
    // shapes take both endings.
    nights.nightEnd = seed % 2 ? 0xF5 : 0xF2;
    SweepCard card{shape, plain, 0};
    if (shape == "pairs") {
        card.spec = pairs;
    } else if (shape == "pairs-back" || shape == "pairs-forward") {
        // A pair every one to five minutes, the clock gaining or losing
        // 0.1 to 0.5 s over each; some nights end with a data end.
        card.spec = pairs;
        card.spec.timePairEvery = between(1, 5) * kMinute;
        // A draw of 3 gives 300'000 us for "pairs-back" and -300'000 us for "pairs-forward".
        card.spec.timePairStep = between(1, 5) * 100'000 * (shape == "pairs-back" ? 1 : -1);
        card.spec.passesPerHourLow = between(1, 10);
        // Drawn on top of the low end, so the range is never empty: a low of 4 gives a high of 5
        // to 24.
        card.spec.passesPerHourHigh = card.spec.passesPerHourLow + between(1, 20);
        card.spec.nightEnd = draw() % 2 ? 0xF5 : 0xF2;
    } else if (shape == "sparse") {
        card.spec = plain;
    } else if (shape == "busy-sparse") {
        card.spec = plain;
        card.spec.sectors = 200;
        card.spec.passesPerHourLow = 3;
        card.spec.passesPerHourHigh = 8;
        card.spec.callsLow = 2;
        card.spec.callsHigh = 6;
        card.spec.intervalsLow = 20;
        card.spec.intervalsHigh = 80;
    } else if (shape == "short-nights") {
        card.spec = plain;
        card.spec.waveEvery = 600 * kMinute;
        card.spec.passesPerHourLow = 0.5;
        card.spec.passesPerHourHigh = 2;
        card.spec.callsLow = 2;
        card.spec.callsHigh = 3;
        card.spec.intervalsLow = 20;
        card.spec.intervalsHigh = 30;
    } else if (shape == "long-sectors") {
        // A pass every hour or few: sectors of hours, the card's last one
        // among them, nights days apart.
        card.spec = plain;
        card.spec.sectors = 100;
        card.spec.passesPerHourLow = 0.2;
        card.spec.passesPerHourHigh = 1;
        card.spec.callsLow = 2;
        card.spec.callsHigh = 3;
        card.spec.intervalsLow = 20;
        card.spec.intervalsHigh = 30;
        card.spec.waveEvery = 300 * kMinute;
        card.spec.daysBetweenNights = between(1, 30);
        card.spec.nightEnd = draw() % 2 ? 0xF5 : 0xF2;
    } else if (shape == "nights") {
        card.spec = nights;
        // Seeds 3, 6, 9 and so on stop after two nights. For the other seeds the count stays as
        // the first card of Cards has it.
        if (seed % 3 == 0) card.spec.nights = 2;  // the card's sectors after them free
    } else if (shape == "busy") {
        // The busy card of the sweep, with its seed replaced and its 300 sectors cut to 150.
        card.spec = Cards().back().spec;
        card.spec.seed = seed;
        card.spec.sectors = 150;
    } else if (shape == "qx2") {
        card.spec = nights;
        card.spec.firmware = "V40505";
        card.spec.moveClockEvery = between(3, 9);
        // A lead of 0.1 to 0.9 s on every third to ninth clock record, which the second of slack
        // set below covers.
        card.spec.moveClockBy = between(1, 9) * 100'000;
        card.slack = kSecond;
    } else if (shape == "crc") {
        card.spec = nights;
        card.spec.crc = true;
    } else if (shape == "drift") {
        // The interval counter up to 1 % fast or slow against the clock.
        card.spec = plain;
        card.spec.passesPerHourLow = 3;
        card.spec.passesPerHourHigh = 20;
        // The draw of -10 to 10 gives rates from 0.99 to 1.01. A draw of 0 is a card without
        // drift. SweepUndamaged widens the download's slack by the distance from 1.
        card.spec.clockRate = 1.0 + between(-10, 10) / 1000.0;
    } else {
        // SweepUndamaged takes the empty name as a sign not to write a card, and reports the case
        // as one that could not be written.
        card.name.clear();  // no such shape
    }
    return card;
}

// The damage is put in by the card's writer, not by this code. With a rate above 0, JudgeUndamaged
// still counts the damage lines but does not fail the card for them; its other checks apply in
// full.
SweepCard DamagedCard(std::uint32_t seed, int perMillion) {
    SweepCard card;
    card.name = "plain";
    card.spec.sectors = 6000;
    card.spec.seed = seed;
    card.spec.crc = false;
    card.spec.damagedPerMillion = perMillion;
    return card;
}

// The text goes into a failure's spec, so that the report shows what the failing card was made of.
// Settings that are off are left out, so a short text means a plain card.
std::string Describe(const qwtest::NightsCardSpec& s) {
    std::ostringstream out;
    out << "seed " << s.seed << ", " << s.sectors << " sectors" << (s.crc ? ", CRC" : "") << ", firmware "
        << s.firmware;
    if (s.nights > 0) out << ", " << s.nights << " nights";
    // The hex setting stays on a stream until it is changed, hence the std::dec before the numbers
    // that follow. The int cast makes the byte print as a number; as a character type it would
    // print as a letter.
    out << ", nights of " << s.nightMinutesLow << "-" << s.nightMinutesHigh << " min " << s.daysBetweenNights
        << " days apart ending 0x" << std::hex << std::uppercase << int{s.nightEnd} << std::dec << ", "
        << s.passesPerHourLow << "-" << s.passesPerHourHigh << " passes an hour, " << s.callsLow << "-" << s.callsHigh
        << " calls, " << s.intervalsLow << "-" << s.intervalsHigh << " intervals";
    if (s.fmPassShare > 0) out << ", FM share " << s.fmPassShare;
    // Whole seconds: the integer division drops any rest of a second.
    out << ", a wave every " << s.waveEvery / kSecond << " s of " << s.waveSamplesLow << "-" << s.waveSamplesHigh
        << " samples";
    if (s.clockRate != 1.0) out << ", clock rate " << s.clockRate;
    if (s.timePairEvery > 0)
        out << ", a time pair every " << s.timePairEvery / kSecond << " s stepping " << s.timePairStep << " us";
    if (s.clockOffset != 0) out << ", clock offset " << s.clockOffset << " us";
    if (s.moveClockEvery > 0)
        out << ", every " << s.moveClockEvery << "th clock record " << s.moveClockBy << " us ahead";
    return out.str();
}

namespace {

// The names double as the kinds that Options::kinds filters on and that the tallies are kept by,
// so renaming one makes its rows in an older run unmatched in Compare. Interval, WaveSample and
// Filler are among the events that give null; Sites handles the intervals itself and makes no site
// of the other two.
const char* KindName(int event) {
    switch (event) {
    case SectorEvent::Restart: return "restart";
    case SectorEvent::DataEnd: return "data end";
    case SectorEvent::Overflow: return "overflow";
    case SectorEvent::Powerdown: return "power-down";
    case SectorEvent::ClockCheck: return "clock record";
    case SectorEvent::TimePair: return "time pair";
    case SectorEvent::WaveStart: return "wave start";
    case SectorEvent::WaveEnd: return "wave end";
    case SectorEvent::Id: return "id";
    case SectorEvent::TwoValues: return "two values";
    case SectorEvent::DivisionRatio: return "division ratio";
    case SectorEvent::Text: return "text";
    case SectorEvent::Version: return "version";
    case SectorEvent::OneValue: return "one value";
    case SectorEvent::ReadingTime: return "reading time";
    case SectorEvent::TempHumidity: return "temp/humidity";
    case SectorEvent::Voltage: return "voltage";
    default: return nullptr;
    }
}

// A range that starts at 512 is empty and counts as filler, so a code that ends exactly at the
// sector's end is treated as one with filler behind it.
bool FillerFrom(const std::uint8_t* s, int at) {
    for (int k = at; k < 512; ++k)
        if (s[k] != 0xFF) return false;
    return true;
}

}  // namespace

// Walks the card in sector order and lists the codes to change. Both vectors may be null. Where
// given, they get one entry per interval and per wave start in card order, so that entry k of
// intervalSectors is the sector of the writer's interval k, as long as the decoder and the writer
// agree on the count.
std::vector<Site> Sites(const std::string& bytes, std::vector<std::uint64_t>* intervalSectors,
                        std::vector<std::uint64_t>* waveSectors) {
    std::vector<Site> sites;
    CardSectorDecoder d;
    // A last piece shorter than 512 bytes is not counted, so the walk never reads past the string.
    const std::uint64_t sectors = bytes.size() / 512;
    bool attached = false;
    // Sector 0 is passed over, and so are sectors that do not begin with a sector header, such as
    // free ones.
    for (std::uint64_t n = 1; n < sectors; ++n) {
        const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data() + n * 512);
        if (s[0] != RecordCode::SectorHeader) continue;
        // AttachSector is called for the first sector with a header alone. For the later ones just
        // the buffer and the read index are replaced, and whatever else the decoder holds carries
        // over from sector to sector.
        if (!attached) {
            d.AttachSector(s);
            attached = true;
        }
        d.buffer = s;
        d.readIndex = 0;
        // Reset for each sector, so a clock record or time pair at the end of one sector does not
        // give its name to the first interval of the next.
        int previous = -1;          // the event before
        Site lastInterval;          // the sector's last interval code
        bool intervalLast = false;  // and nothing but filler after it
        while (d.readIndex < 512) {
            const int from = d.readIndex;
            const int e = d.NextEvent();
            const int to = d.readIndex;
            // A decoder that does not move forward ends the sector's walk; without this the loop
            // would run forever on the same byte.
            if (to <= from) break;
            // All intervals go into intervalSectors, but just those next to a clock record, a time
            // pair or the sector's end become sites. Changing each interval would swamp the other
            // kinds.
            if (e == SectorEvent::Interval) {
                if (intervalSectors) intervalSectors->push_back(n);
                const Site here{n, from, to - from, "", {}};
                if (previous == SectorEvent::ClockCheck || previous == SectorEvent::TimePair) {
                    Site s2 = here;
                    s2.kind = previous == SectorEvent::ClockCheck ? "interval after clock" : "interval after pair";
                    sites.push_back(s2);
                }
                // Overwritten by each interval, so after the walk it holds the sector's last one.
                // An interval ending at 510 sets the flag if bytes 510 and 511 are 0xFF; one with
                // another record behind it clears it. The same interval can also have been filed
                // as one after a clock record.
                lastInterval = here;
                intervalLast = FillerFrom(s, to);
            } else if (const char* kind = KindName(e)) {
                Site site{n, from, to - from, kind, {}};
                // For each field checked as a stamp, the offset five past the field's start is
                // kept. It counts from the start of the record, not of the sector: a stamp at 2
                // gives 7. Sweep compares it with its own position inside the site.
                if (const FixedRecords::Kind* k = FixedRecords::Of(s + from, 512 - from))
                    for (const FixedRecords::Field& f : k->fields)
                        if (f.check == FixedRecords::Check::Stamp) site.dayBytes.push_back(f.at + 5);
                // The suffix makes a kind of its own, so a record that ends its sector's data is
                // sampled and tallied apart from the same record amid data. Clock records keep one
                // name in both places.
                if (e != SectorEvent::ClockCheck && FillerFrom(s, to)) site.kind += " on the filler";
                sites.push_back(site);
                if (e == SectorEvent::WaveStart && waveSectors) waveSectors->push_back(n);
            }
            // Filler and wave samples are not remembered, so an interval that follows a clock
            // record with wave samples between them still counts as one after the clock.
            if (e != SectorEvent::Filler && e != SectorEvent::WaveSample) previous = e;
        }
        // Filed after the sector's other sites, and with its kind set here, since the copy kept
        // during the walk has none.
        if (intervalLast) {
            lastInterval.kind = "interval before clock";
            sites.push_back(lastInterval);
        }
    }
    return sites;
}

// The bytes to try in place of old, each with the label it is reported under. The sums wrap at
// 256, so +1 on FF gives 00. Sweep calls this twice for each byte, to count the cases and then to
// run them, and its sampling needs the same list both times.
std::vector<std::pair<std::string, std::uint8_t>> Values(std::uint8_t old, bool dayByte) {
    std::vector<std::pair<std::string, std::uint8_t>> values = {{"+1", static_cast<std::uint8_t>(old + 1)},
                                                                {"-1", static_cast<std::uint8_t>(old - 1)},
                                                                {"^40", static_cast<std::uint8_t>(old ^ 0x40)},
                                                                {"00", 0x00},
                                                                {"FF", 0xFF}};
    if (dayByte) {
        values.emplace_back("day+16", static_cast<std::uint8_t>(old + 16));
        values.emplace_back("day-16", static_cast<std::uint8_t>(old - 16));
    }
    // Keeps the first label of each new value and drops what would leave the byte as it is. For an
    // old byte of 00, "+1" gives 01, "-1" gives FF and "^40" gives 40; "00" changes nothing and
    // "FF" repeats "-1", so three cases remain.
    std::vector<std::pair<std::string, std::uint8_t>> kept;
    for (const auto& v : values)
        if (v.second != old &&
            std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second == v.second; }))
            kept.push_back(v);
    return kept;
}

// Sums the counts and appends the failures and rows in the order of the calls, so merging the same
// results in the same order gives the same report.
void Result::Add(const Result& other) {
    undamaged = undamaged || other.undamaged;
    cases += other.cases;
    for (const auto& [kind, t] : other.byKind) {
        Tally& mine = byKind[kind];
        mine.cases += t.cases;
        mine.failed += t.failed;
        for (const auto& [check, n] : t.byCheck) mine.byCheck[check] += n;
    }
    for (const auto& [check, n] : other.byCheck) byCheck[check] += n;
    failures.insert(failures.end(), other.failures.begin(), other.failures.end());
    rows.insert(rows.end(), other.rows.begin(), other.rows.end());
    // Each job of Sweep downloads the unchanged cards itself and meets the same faults, so a text
    // already held is not added again.
    for (const std::string& f : other.baselineFaults)
        if (std::find(baselineFaults.begin(), baselineFaults.end(), f) == baselineFaults.end())
            baselineFaults.push_back(f);
}

namespace {

// Declared ahead because Sweep also measures its unchanged cards with it, while the definition
// stands further down.
std::vector<std::pair<std::string, std::string>> JudgeUndamaged(
    const SweepCard& card, const qwtest::NightsCardCounts& made, const std::vector<qwtest::TrueInterval>& truth,
    const std::vector<std::uint64_t>& sectorOf, const std::vector<std::uint64_t>& places,
    const std::vector<std::int64_t>& clocks, const clock_bound::Dated& d, Measures& m);

// Takes an absolute time. The writer's times count from clock_bound::kEpoch, so callers add that
// first; the first point of a call file is absolute already.
std::string At(std::int64_t t) { return VRT64(t).Format("YYYY-MM-DD hh:mm:ss.ddd"); }

// An empty list stands for no filter and takes everything.
bool Has(const std::vector<std::string>& list, const std::string& x) {
    return list.empty() || std::find(list.begin(), list.end(), x) != list.end();
}

// Made once per card and read for each of its changed copies. The order of wavs matters, because
// Judge pairs entry k with the sector of wave start k.
struct Baseline {
    clock_bound::Dated dated;
    std::map<std::int64_t, std::int64_t> fileAt;  // truth index -> first point
    std::vector<std::string> wavs;                // in time order
    std::size_t endedWaves = 0;                   // the writer's waves that have their end record
};

// What one changed card's download did against the unchanged card's:
// each check that failed, with what failed.
std::vector<std::pair<std::string, std::string>> Judge(const SweepCard& card, const Site& site,
                                                       const std::vector<qwtest::TrueInterval>& truth,
                                                       const std::vector<std::uint64_t>& intervalSectors,
                                                       const std::vector<std::uint64_t>& waveSectors,
                                                       const Baseline& base, const clock_bound::Dated& c,
                                                       std::int64_t allowance, bool intervalBytes, Measures& m) {
    const clock_bound::Dated& b = base.dated;
    std::vector<std::pair<std::string, std::string>> failed;
    // The measures are plain counts, kept for Compare to set against another run. The failures
    // that follow are relative: a count no higher than the unchanged card's passes, so a fault the
    // baseline already has is not charged to the changed byte.
    m.notFinished = c.result != "Finished";
    m.lateCalls = c.late;
    m.lateLines = c.lateLines;
    m.outside = c.beyondCard + c.beforeCard;
    m.lines = c.damageLines + c.lostSectorLines;
    if (c.result != "Finished") failed.emplace_back("finished", c.result);
    if (c.late > b.late) failed.emplace_back("late call", c.firstLateCall);
    if (c.lateLines > b.lateLines) failed.emplace_back("late line", c.firstLateLine);
    if (c.beyondCard + c.beforeCard > b.beyondCard + b.beforeCard) failed.emplace_back("outside span", c.firstOutside);
    // The sectors the change touches: its own, and the next where the
    // change can carry into its intervals (each one-byte code is a change
    // from the interval before).
    std::set<std::uint64_t> touched{site.sector};
    if (intervalBytes) touched.insert(site.sector + 1);
    // Marks the writer's intervals that some call file of the changed card holds. It does not
    // matter which file: points that ended up in a differently divided file are not lost.
    std::vector<bool> covered(truth.size(), false);
    for (const clock_bound::DatedCallFile& f : c.callList)
        for (std::int64_t k = f.coveredFrom; k < f.coveredTo && k < static_cast<std::int64_t>(truth.size()); ++k)
            covered[static_cast<std::size_t>(k)] = true;
    // Goes by the unchanged card's files, not by the writer's intervals, so points that even the
    // baseline download leaves out are not counted as lost.
    long lost = 0;
    std::string firstLost;
    for (const clock_bound::DatedCallFile& f : b.callList) {
        if (f.truthIndex < 0) continue;
        // The file's points are taken as consecutive intervals from its first one, cut off at the
        // end of the writer's list. Files that matched no interval were passed over above.
        const auto from = static_cast<std::size_t>(f.truthIndex),
                   to = std::min(truth.size(), from + static_cast<std::size_t>(f.points));
        // The sectors come from the decoder's walk, which may have found fewer intervals than the
        // writer made. Such files cannot be placed and are left out, which also keeps the lookups
        // below in range.
        if (to > intervalSectors.size()) continue;
        bool near = false;
        // One interval in a touched sector excuses the whole file. With a change in sector 40 that
        // can carry over, 40 and 41 are touched: a file running from 39 into 40 is excused, one
        // that lies wholly in 42 must be complete.
        for (std::size_t k = from; k < to && !near; ++k) near = touched.count(intervalSectors[k]) > 0;
        if (near) continue;
        long here = 0;
        for (std::size_t k = from; k < to; ++k) here += !covered[k];
        if (here > 0 && firstLost.empty())
            firstLost = std::to_string(here) + " of the " + std::to_string(f.points) + " points of " + f.name +
                        " (sector " + std::to_string(intervalSectors[from]) + ")";
        lost += here;
    }
    m.lost = lost;
    if (lost > 0) failed.emplace_back("points lost", std::to_string(lost) + " points: " + firstLost);
    // Outputs that moved: a call file further from where the unchanged
    // card's download (or the writer) put its points than the changed
    // sector's allowance, a WAV, ZCA file or folder the unchanged card's
    // download did not write.
    std::string moved;
    for (const clock_bound::DatedCallFile& f : c.callList) {
        if (f.truthIndex < 0) continue;
        const auto it = base.fileAt.find(f.truthIndex);
        // A file that starts at the same interval as one of the baseline's is held to where that
        // one began. A file with a new start has no counterpart and is held to the writer's time
        // for the interval.
        const std::int64_t ref = it != base.fileAt.end()
                                     ? it->second
                                     : clock_bound::kEpoch + truth[static_cast<std::size_t>(f.truthIndex)].end;
        if (std::llabs(f.first - ref) > allowance) {
            moved = f.name + " at " + At(f.first) + " for " + At(ref);
            break;
        }
    }
    std::vector<std::string> newWavs;
    // Looks for outputs under names the baseline does not have. A new WAV name is noted in any
    // case, as it rules out the check for lost WAV files below.
    for (const auto& [name, t] : c.others) {
        if (b.others.count(name)) continue;
        if (name.ends_with(".wav")) newWavs.push_back(name);
        bool near = false;
        // A new name is accepted if the baseline has an output with the same last four characters
        // at nearly the same time. The extra second is there because a WAV file's name cuts its
        // start to whole seconds, so a shift of a tick can change the name. The size tests keep
        // the subtraction from going below zero for short names.
        for (const auto& [other, u] : b.others)
            near = near || (other.substr(other.size() >= 4 ? other.size() - 4 : 0) ==
                                name.substr(name.size() >= 4 ? name.size() - 4 : 0) &&
                            std::llabs(t - u) <= allowance + kSecond);
        if (!near && moved.empty()) moved = name + " not written from the unchanged card";
    }
    // A move fails only when the download reported no more damage lines than for the unchanged
    // card. With an additional line the user was told, and the move is not silent. The measure is
    // a flag of 0 or 1, not a count.
    if (!moved.empty() && c.damageLines + c.lostSectorLines <= b.damageLines + b.lostSectorLines) {
        m.moved = 1;
        failed.emplace_back("silent move", moved);
    }
    // WAV files of waves that start outside the touched sectors (a wave
    // the card's end cut, the last, has none).
    if (base.wavs.size() == base.endedWaves && base.endedWaves <= waveSectors.size() && newWavs.empty()) {
        // WAV file k belongs to wave start k just because the counts agree, which the condition
        // above makes sure of. The increment comes last in the chain, so it counts the lost files
        // alone, and the first of them adds the one failure.
        for (std::size_t k = 0; k < base.wavs.size(); ++k)
            if (!touched.count(waveSectors[k]) && !c.others.count(base.wavs[k]) && m.wavLost++ == 0)
                failed.emplace_back(
                    "wav lost", base.wavs[k] + " (its wave starts in sector " + std::to_string(waveSectors[k]) + ")");
    }
    (void)card;
    return failed;
}

}  // namespace

// Every job writes the selected cards and downloads them unchanged for itself, then takes its
// share of the changed bytes. The shares fit together only if all jobs run with the same options
// apart from the job number. The stride and the number of jobs are divisors and must not be 0.
Result Sweep(const Options& options) {
    Result result;
    qwtest::ScratchDir dir("card-sweep");
    for (SweepCard card : Cards()) {
        if (!Has(options.cards, card.name)) continue;
        if (options.sectors > 0) card.spec.sectors = options.sectors;
        const std::string path = dir.File(card.name + ".dat"), changed = dir.File(card.name + "-changed.dat");
        std::vector<qwtest::TrueInterval> truth;
        const qwtest::NightsCardCounts made = qwtest::WriteNightsCard(path, card.spec, &truth);
        // A card that did not come out at the asked size gives no cases; it is reported with the
        // baseline faults and the sweep goes on to the next card.
        if (made.sectors != card.spec.sectors) {
            result.baselineFaults.push_back(card.name + ": the card could not be written");
            continue;
        }
        const std::string bytes = qwtest::ReadFile(path);
        std::vector<std::uint64_t> intervalSectors, waveSectors;
        const std::vector<Site> sites = Sites(bytes, &intervalSectors, &waveSectors);
        // Entry k of both lists is meant to be the same interval, so different counts are
        // reported. The sweep still runs, and Judge leaves out the files it cannot place.
        if (intervalSectors.size() != truth.size())
            result.baselineFaults.push_back(card.name + ": the decoder walks " +
                                            std::to_string(intervalSectors.size()) + " intervals of the writer's " +
                                            std::to_string(truth.size()));
        std::vector<std::uint64_t> places;
        // The two lists run in parallel: clocks[i] is the time of the clock record in sector
        // places[i].
        const std::vector<std::int64_t> clocks = clock_bound::ClockRecords(path, &places);
        // The same options serve the baseline and the changed copies. The path of the unchanged
        // card and the damaged sector are filled in after the baseline has been downloaded.
        clock_bound::DatedOptions dated;
        dated.keepOutputs = true;
        dated.loose = true;
        dated.slack = card.slack;
        dated.lastStamp = made.lastStamp;
        Baseline base;
        base.dated = clock_bound::DownloadDated(path, truth, dated);
        {
            const clock_bound::Dated& b = base.dated;
            // Collects everything wrong with the unchanged download into one text. It does not
            // stop the sweep, since Judge looks for what is worse than the baseline.
            std::string fault;
            if (b.result != "Finished") fault += " ends \"" + b.result + "\";";
            if (b.late + b.lateLines + b.beyondCard + b.beforeCard > 0) fault += " " + b.firstLate + ";";
            if (b.damageLines + b.lostSectorLines > 0) {
                fault += " " + std::to_string(b.damageLines + b.lostSectorLines) + " damage lines:";
                // Splitting at the line feed leaves a carriage return at the end of each line,
                // which the substr takes off.
                std::istringstream in(b.status);
                for (std::string line; std::getline(in, line);)
                    if (line.find("Bad ") != std::string::npos || line.find("Lost sector") != std::string::npos)
                        fault += " \"" + line.substr(0, line.find_last_not_of("\r") + 1) + "\"";
                fault += ";";
            }
            if (b.matched < b.callFiles)
                fault += " " + std::to_string(b.callFiles - b.matched) + " call files unmatched;";
            if (!fault.empty()) result.baselineFaults.push_back(card.name + " unchanged:" + fault);
            // Unmatched files get no entry, so Judge falls back on the writer's time for an
            // interval that is not found here.
            for (const clock_bound::DatedCallFile& f : b.callList)
                if (f.truthIndex >= 0) base.fileAt[f.truthIndex] = f.first;
            for (const auto& [name, t] : b.others)
                if (name.ends_with(".wav")) base.wavs.push_back(name);
            base.endedWaves = static_cast<std::size_t>(
                std::count_if(made.waveStarts.begin(), made.waveStarts.end(), [](const auto& w) { return w.ended; }));
        }
        // The unchanged card measured as an undamaged one, by one process.
        if (options.rows && options.job == 0 && options.sector < 0) {
            Measures m;
            const auto failed = JudgeUndamaged(card, made, truth, intervalSectors, places, clocks, base.dated, m);
            // Dashes stand in for the sector, offset, byte and kind, so Compare finds this row by
            // its type and card name.
            result.rows.push_back(Row("unchanged", card.name, "-", "-", "-", "-", m,
                                      failed.empty() ? "" : failed.front().first + ": " + failed.front().second));
        }
        if (options.progress)
            options.progress(card.name + ": " + std::to_string(made.sectors) + " sectors, " +
                             std::to_string(made.nights) + " nights, " + std::to_string(sites.size()) + " sites, " +
                             std::to_string(base.dated.callFiles) + " call files, " +
                             std::to_string(made.timePairs.size()) + " time pairs, " + std::to_string(made.waves) +
                             " waves");
        dated.truthCard = path;
        // The cases of each kind on this card, and every how many of them
        // are taken where a few a kind are asked for.
        std::map<std::string, long> ofKind, taken, stampedOfKind, stampedTaken;
        // A first pass that counts the cases of each kind. The picks further down are spread over
        // the whole card, and for that the totals have to be known before the first case is run.
        // The calls of Values must match those of the second pass.
        for (const Site& site : sites) {
            stampedOfKind[site.kind] += !site.dayBytes.empty();
            for (int k = 0; k < site.length; ++k) {
                const auto old =
                    static_cast<std::uint8_t>(bytes[site.sector * 512 + static_cast<std::size_t>(site.offset + k)]);
                const bool day = std::find(site.dayBytes.begin(), site.dayBytes.end(), k) != site.dayBytes.end();
                ofKind[site.kind] += static_cast<long>(Values(old, day).size());
            }
        }
        // Numbers the card's cases for the stride and the jobs. It goes up before the sampling is
        // decided, so a case keeps its number whatever perKind and dayChanges are. The filter by
        // kind comes earlier and does change the numbers.
        long index = -1;
        for (const Site& site : sites) {
            if (!Has(options.kinds, site.kind)) continue;
            // The changed sector's allowance: its ticks and drift, and the
            // clock records' own slack.
            std::int64_t allowance = 3 * kTick + card.slack;
            // Adds a ninetieth of the time to the next clock record: records 180 s apart give 2 s
            // on top of the three ticks and the slack. The last record has no next one and gets no
            // addition, and a clock set back between the two counts as 0.
            const auto own = std::find(places.begin(), places.end(), site.sector);
            if (own != places.end() && own + 1 != places.end()) {
                const std::size_t i = static_cast<std::size_t>(own - places.begin());
                allowance += std::max<std::int64_t>(clocks[i + 1] - clocks[i], 0) / 90;
            }
            // Whether this site's last stamp is one whose day is moved.
            bool dayMoved = false;
            if (options.dayChanges > 0 && !site.dayBytes.empty()) {
                // Takes the middle of each run of every stamped sites. With 12 sites and 3 changes
                // wanted, every is 4 and the sites numbered 2, 6 and 10 are picked. The max keeps
                // the divisor at 1 when there are fewer sites than changes asked for.
                const long every = std::max(1L, stampedOfKind[site.kind] / options.dayChanges);
                dayMoved = stampedTaken[site.kind]++ % every == every / 2;
            }
            for (int k = 0; k < site.length; ++k) {
                // The position in the file: sector 3, offset 20 and k = 2 give 3 * 512 + 22 =
                // 1558.
                const std::size_t at = site.sector * 512 + static_cast<std::size_t>(site.offset + k);
                const auto old = static_cast<std::uint8_t>(bytes[at]);
                const bool day = std::find(site.dayBytes.begin(), site.dayBytes.end(), k) != site.dayBytes.end();
                for (const auto& [how, to] : Values(old, day)) {
                    ++index;
                    if (options.perKind > 0 || options.dayChanges > 0) {
                        // The same spacing for the sampled cases: 700 cases with perKind 50 give
                        // every = 14 and the picks 7, 21, 35 and so on, fifty in all. The inner
                        // max avoids a division by zero when only day changes are asked for.
                        const long every = std::max(1L, ofKind[site.kind] / std::max(1, options.perKind));
                        const bool sampled = options.perKind > 0 && taken[site.kind]++ % every == every / 2;
                        // With no stamp the value is -2 and not -1, because k is also compared
                        // with lastDay + 1, and -1 would match the site's first byte there.
                        const int lastDay = site.dayBytes.empty() ? -2 : site.dayBytes.back();
                        // The day cases are a step of 16 either way in the last stamp's day byte,
                        // and a step of -1 in the byte after it. They are run in addition to the
                        // sampled ones.
                        const bool moved = dayMoved && ((k == lastDay && (how == "day+16" || how == "day-16")) ||
                                                        (k == lastDay + 1 && how == "-1"));
                        if (!sampled && !moved) continue;
                    }
                    // First the stride thins the cases, then the jobs deal out what is left. With
                    // stride 10 and first 3 the cases 3, 13, 23, 33 and 43 remain; among four
                    // jobs, job 0 runs 3 and 43, job 1 runs 13, and so on.
                    if (index % options.stride != options.first % options.stride) continue;
                    // The jobs share the cases the stride takes, in turn.
                    if (index / options.stride % options.jobs != options.job) continue;
                    // The limit holds for all cards together, but for each job on its own.
                    if (options.maxCases > 0 && result.cases >= options.maxCases) break;
                    // A sector of 0 or more asks for one exact case, named by sector, offset and
                    // new byte. It still has to get through the sampling, the stride and the job's
                    // share above to be reached.
                    const bool replay = options.sector >= 0;
                    if (replay && (static_cast<std::uint64_t>(options.sector) != site.sector ||
                                   options.offset != site.offset + k || options.value != to))
                        continue;
                    // A fresh copy for each case, so changes never add up: the file differs from
                    // the unchanged card in this one byte.
                    std::string copy = bytes;
                    copy[at] = static_cast<char>(to);
                    qwtest::WriteFile(changed, copy);
                    dated.damaged = {site.sector};
                    const clock_bound::Dated c = clock_bound::DownloadDated(changed, truth, dated);
                    // Decides whether Judge also excuses the sector after the changed one. A
                    // restart record's byte turned into 00 counts as reaching into the intervals,
                    // the same byte turned into FF does not; a change at an interval does with
                    // either value.
                    const bool intervalBytes = site.kind.starts_with("interval") || to < 0xF0;
                    Measures m;
                    const auto failed =
                        Judge(card, site, truth, intervalSectors, waveSectors, base, c, allowance, intervalBytes, m);
                    if (options.rows) {
                        char value[8];
                        std::snprintf(value, sizeof value, "%02X", to);
                        result.rows.push_back(Row(
                            "case", card.name, std::to_string(site.sector), std::to_string(site.offset + k), value,
                            site.kind, m, failed.empty() ? "" : failed.front().first + ": " + failed.front().second));
                    }
                    ++result.cases;
                    // Prints the download's own messages for a replayed case, so its outcome can
                    // be followed without keeping the status file.
                    if (replay && options.progress) {
                        std::istringstream in(c.status);
                        for (std::string line; std::getline(in, line);)
                            if (line.find("Bad ") != std::string::npos || line.find("Lost") != std::string::npos ||
                                line.find("Conflict") != std::string::npos ||
                                line.find("Restart") != std::string::npos || line.find("Resynch") != std::string::npos)
                                options.progress("  " + line.substr(0, line.find_last_not_of("\r") + 1));
                    }
                    // The failed count goes up once per case, the counts by check once per failed
                    // check. A case that fails two checks adds 1 to the first and 2 to the others,
                    // so the columns of the report need not add up to its failed column.
                    Tally& t = result.byKind[site.kind];
                    ++t.cases;
                    t.failed += !failed.empty();
                    for (const auto& [check, what] : failed) {
                        ++t.byCheck[check];
                        ++result.byCheck[check];
                        result.failures.push_back(
                            {card.name, site.kind, how, site.sector, site.offset + k, old, to, check, what, ""});
                    }
                    if (options.progress && result.cases % 500 == 0)
                        options.progress(std::to_string(result.cases) + " cases, " +
                                         std::to_string(result.failures.size()) + " failed checks");
                }
            }
        }
    }
    return result;
}

namespace {

// The lines of a status file that report damage.
std::vector<std::string> DamageLines(const std::string& status) {
    // Takes in the restarts after a damaged sector as well, which the baseline text in Sweep does
    // not quote. JudgeUndamaged counts these lines instead of using the download's own damage
    // counters.
    std::vector<std::string> lines;
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.find("Bad ") != std::string::npos || line.find("Lost sector") != std::string::npos ||
            line.find("Restart after damaged sector") != std::string::npos)
            lines.push_back(line.substr(0, line.find_last_not_of("\r") + 1));
    return lines;
}

// An undamaged card's download against the writer's truth: each check
// that failed, with what failed. `sectorOf`: the sector of each of the
// writer's intervals; `places` and `clocks`: the card's clock records.
std::vector<std::pair<std::string, std::string>> JudgeUndamaged(
    const SweepCard& card, const qwtest::NightsCardCounts& made, const std::vector<qwtest::TrueInterval>& truth,
    const std::vector<std::uint64_t>& sectorOf, const std::vector<std::uint64_t>& places,
    const std::vector<std::int64_t>& clocks, const clock_bound::Dated& d, Measures& m) {
    using clock_bound::kEpoch;
    // Unlike in Judge there is no baseline to compare with: any late call, late line, output
    // outside the span or unmatched file is a failure in itself.
    std::vector<std::pair<std::string, std::string>> failed;
    m.notFinished = d.result != "Finished";
    m.lateCalls = d.late;
    m.lateLines = d.lateLines;
    m.outside = d.beyondCard + d.beforeCard;
    if (d.result != "Finished") failed.emplace_back("finished", d.result);
    // Counted on every card, but made a failure just where the writer put in no damage. The count
    // is used again below to decide whether a cut last pass may be looked for.
    m.lines = static_cast<long>(DamageLines(d.status).size());
    if (const std::vector<std::string> lines = DamageLines(d.status);
        !lines.empty() && card.spec.damagedPerMillion == 0)
        failed.emplace_back("damage line",
                            std::to_string(lines.size()) + " lines, the first \"" + lines.front() + "\"");
    if (d.late > 0) failed.emplace_back("late call", std::to_string(d.late) + " call files: " + d.firstLateCall);
    if (d.lateLines > 0) failed.emplace_back("late line", std::to_string(d.lateLines) + " lines: " + d.firstLateLine);
    if (d.beyondCard + d.beforeCard > 0)
        failed.emplace_back("outside span",
                            std::to_string(d.beyondCard + d.beforeCard) + " outputs: " + d.firstOutside);
    if (d.matched < d.callFiles)
        failed.emplace_back("not written", std::to_string(d.callFiles - d.matched) + " of " +
                                               std::to_string(d.callFiles) + " call files");
    // What a download may stand off the writer's clock in a sector: the
    // records' ticks, a QX2's second, and the drift between the interval
    // counter and the clock over the sector (the last one's to the end of
    // the data).
    const auto ofSector = [&](std::size_t i) {
        // The last record has no successor, so its span runs to the writer's last interval; truth
        // must therefore not be empty. The writer's times need kEpoch added, while the clock
        // records have it already. Records 450 s apart add 5 s to the allowance.
        const std::int64_t span = (i + 1 < clocks.size() ? clocks[i + 1] : kEpoch + truth.back().clock) - clocks[i];
        return 3 * kTick + card.slack + std::max<std::int64_t>(span, 0) / 90;
    };
    // Goes from an interval to its sector and from there to the sector's clock record. The binary
    // search needs places in ascending order. Intervals past the decoder's list and sectors
    // without a record get the ticks and slack alone.
    const auto allowance = [&](std::size_t k) {
        if (k < sectorOf.size()) {
            const auto own = std::lower_bound(places.begin(), places.end(), sectorOf[k]);
            if (own != places.end() && *own == sectorOf[k])
                return ofSector(static_cast<std::size_t>(own - places.begin()));
        }
        return 3 * kTick + card.slack;
    };
    // A stamp's: that of the sector whose clock record it follows.
    const auto allowanceAt = [&](std::int64_t stamp) {
        // The search finds the first record later than the stamp, and the one before it is the
        // stamp's own. With records at 100, 200 and 300, a stamp of 200 belongs to the second. A
        // stamp before the first record gets the smallest allowance.
        const auto next = std::upper_bound(clocks.begin(), clocks.end(), stamp);
        return next == clocks.begin() ? 3 * kTick + card.slack
                                      : ofSector(static_cast<std::size_t>(next - clocks.begin()) - 1);
    };
    // Every interval of the writer's in a call file, and each file where
    // the writer's clock put its first point: between the clock as it
    // stood, as set right and the count of intervals since the night's
    // restart (which a drifting clock leaves behind: the count is judged
    // sector by sector, and may lag).
    std::vector<bool> covered(truth.size(), false);
    long moved = 0;
    std::string firstMoved;
    for (const clock_bound::DatedCallFile& f : d.callList) {
        for (std::int64_t k = f.coveredFrom; k < f.coveredTo && k < static_cast<std::int64_t>(truth.size()); ++k)
            covered[static_cast<std::size_t>(k)] = true;
        if (f.truthIndex < 0) continue;
        const auto k = static_cast<std::size_t>(f.truthIndex);
        const std::int64_t tolerance = allowance(k);
        // The window spans all three of the writer's times, widened on both sides. With a clock of
        // 10.0 s, a set time of 9.8 s, an end of 10.1 s and a tolerance of 0.5 s, a file may start
        // from 9.3 to 10.6 s.
        const std::int64_t low = kEpoch + std::min({truth[k].clock, truth[k].set, truth[k].end}) - tolerance,
                           high = kEpoch + std::max({truth[k].clock, truth[k].set, truth[k].end}) + tolerance;
        if (f.first < low || f.first > high) {
            if (firstMoved.empty())
                firstMoved = f.name + " at " + At(f.first) + ", the writer's clock " + At(kEpoch + truth[k].clock) +
                             " (set " + At(kEpoch + truth[k].set) + ")";
            ++moved;
        }
    }
    m.moved = moved;
    if (moved > 0) failed.emplace_back("call moved", std::to_string(moved) + " call files: " + firstMoved);
    // The files' own rules leave out a few intervals where a file ends
    // and the next starts at a silence (a pass's last crossings, the
    // silence itself and a call's first crossing) or at the data's end:
    // a run of at most five that holds or touches an interval of a second
    // or more, or the last interval, is theirs; any other interval not in
    // a file is lost.
    // The pass the card's end cuts (from the last silence on, where the
    // writer filled the card) is counted apart where none of it is in a
    // file and no damage was reported.
    std::size_t lastPass = truth.size();
    if (card.spec.nights == 0 && m.lines == 0) {
        // Steps back over the intervals under a second until the one before k is a silence. With
        // 1000 intervals and the last silence at 979, k stops at 980. If none from 979 on is in a
        // file, lastPass becomes 979 and the measure 21. Where no silence is found, k reaches 0
        // and nothing is set apart.
        std::size_t k = truth.size();
        while (k > 0 && truth[k - 1].us < kSecond) --k;
        if (k > 0 &&
            std::none_of(covered.begin() + static_cast<std::ptrdiff_t>(k - 1), covered.end(), [](bool c) { return c; }))
            lastPass = k - 1;
    }
    // The size of truth stands for no cut pass. A pass that is set apart is reported here under
    // its own check and kept out of the search for lost points below.
    if (lastPass < truth.size()) {
        m.lastPass = static_cast<long>(truth.size() - lastPass);
        failed.emplace_back("last pass", std::to_string(m.lastPass) + " intervals from " +
                                             At(kEpoch + truth[lastPass].clock) + " to the card's end");
    }
    long lost = 0;
    std::string firstLost;
    // Goes from run to run of intervals that no file holds, not interval by interval, since
    // whether a run may be left out depends on its length and its neighbours.
    for (std::size_t k = 0; k < lastPass;) {
        if (covered[k]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < lastPass && !covered[end]) ++end;
        // A run that reaches the end of the writer's list is let off as one at the data's end.
        // Where a last pass was set apart the search stops before that, but the interval it starts
        // with is itself a silence and is looked at below.
        bool silence = end == truth.size();
        // Looks one interval past each end of the run: for the run 10 to 12, end is 13 and the
        // intervals 9 to 13 are examined. The start at 0 and the bound on i keep this inside the
        // list.
        for (std::size_t i = k > 0 ? k - 1 : 0; i <= end && i < truth.size(); ++i)
            silence = silence || truth[i].us >= kSecond;
        // Both conditions must hold for a run to be excused, so six intervals are lost even beside
        // a silence, and a single one is lost if no silence is near.
        if (end - k > 5 || !silence) {
            if (firstLost.empty())
                firstLost = std::to_string(end - k) + " from the interval of " + std::to_string(truth[k].us) +
                            " us ending at " + At(kEpoch + truth[k].clock) +
                            (k < sectorOf.size() ? " in sector " + std::to_string(sectorOf[k]) : std::string());
            lost += static_cast<long>(end - k);
        }
        k = end;
    }
    m.lost = lost;
    if (lost > 0)
        failed.emplace_back("points lost", std::to_string(lost) + " of " + std::to_string(truth.size()) +
                                               " intervals, the first " + firstLost);
    // A WAV file for every wave the module ended, named by its start
    // (whole seconds cut), as near the writer's clock as a call file.
    std::vector<std::int64_t> wavs;
    for (const auto& [name, t] : d.others)
        if (name.ends_with(".wav")) wavs.push_back(t);
    // The search for each wave below is a binary one and needs the times in order; the outputs are
    // listed by name, not by time.
    std::sort(wavs.begin(), wavs.end());
    // Each WAV file can answer for one wave. Without the marks, two waves close together could
    // both be matched to the same file and a missing one would go unseen.
    std::vector<bool> used(wavs.size(), false);
    long wavLost = 0;
    std::string firstWav;
    long waves = 0;
    for (const qwtest::NightsCardCounts::Stamp& w : made.waveStarts) {
        if (!w.ended) continue;  // cut by the card's end
        ++waves;
        const std::int64_t tolerance = allowanceAt(kEpoch + w.clock);
        // The low end lies a second further down because the time in the name is cut to whole
        // seconds: a wave started at 12.7 s is named 12.
        const std::int64_t low = kEpoch + std::min(w.clock, w.set) - kSecond - tolerance,
                           high = kEpoch + std::max(w.clock, w.set) + tolerance;
        bool found = false;
        // Takes the earliest file in the window that is still free, so later files are left for
        // later waves.
        for (std::size_t i = std::lower_bound(wavs.begin(), wavs.end(), low) - wavs.begin();
             !found && i < wavs.size() && wavs[i] <= high; ++i)
            if (!used[i]) used[i] = found = true;
        if (!found) {
            if (firstWav.empty()) firstWav = "the wave started at " + At(kEpoch + w.clock);
            ++wavLost;
        }
    }
    m.wavLost = wavLost;
    if (wavLost > 0)
        failed.emplace_back("wav lost", std::to_string(wavLost) + " of " + std::to_string(waves) + " waves (" +
                                            std::to_string(wavs.size()) + " WAV files), " + firstWav);
    return failed;
}

}  // namespace

// The index, stride and jobs share the cards out as Sweep shares its cases, but here a case is a
// whole card and nothing is changed in it after it is written.
Result SweepUndamaged(const Options& options) {
    Result result;
    result.undamaged = true;
    qwtest::ScratchDir dir("card-sweep-undamaged");
    std::vector<std::pair<std::string, std::uint32_t>> cards;
    const std::vector<std::string> shapes = Shapes();
    // A count of damaged cards comes first, then a single shape with its seed, and last the round
    // of all shapes. The earlier choice makes the later options irrelevant.
    if (options.damaged > 0)
        for (int k = 1; k <= options.damaged; ++k) cards.emplace_back("plain", static_cast<std::uint32_t>(k));
    else if (!options.shape.empty())
        cards.emplace_back(options.shape, options.seed);
    else
        for (int k = 0; k < options.undamaged; ++k)
            cards.emplace_back(shapes[static_cast<std::size_t>(k) % shapes.size()],
                               static_cast<std::uint32_t>(static_cast<std::size_t>(k) / shapes.size() + 1));
    // One file name for all cards: each card overwrites the one before, so they have to be handled
    // one after another within a process.
    const std::string path = dir.File("card.dat");
    long index = -1;
    for (const auto& [shape, seed] : cards) {
        // Goes up before the filter by name, so a card keeps its number, and with it its job,
        // whichever shapes are selected.
        ++index;
        if (!Has(options.cards, shape) || index % options.stride != options.first % options.stride ||
            index / options.stride % options.jobs != options.job)
            continue;
        if (options.maxCases > 0 && result.cases >= options.maxCases) break;
        const SweepCard card =
            options.damaged > 0 ? DamagedCard(seed, options.damagedPerMillion) : UndamagedCard(shape, seed);
        const std::string spec = Describe(card.spec);
        // Counted before the card is written, so one that cannot be written shows up as a failed
        // case and does not vanish from the totals.
        ++result.cases;
        Tally& t = result.byKind[shape];
        ++t.cases;
        std::vector<qwtest::TrueInterval> truth;
        const qwtest::NightsCardCounts made =
            card.name.empty() ? qwtest::NightsCardCounts{} : qwtest::WriteNightsCard(path, card.spec, &truth);
        std::vector<std::pair<std::string, std::string>> failed;
        // An unknown shape ends here too: no card was written for it, so truth is still empty. It
        // also guards JudgeUndamaged, which reads the last entry of truth.
        if (made.sectors != card.spec.sectors || truth.empty()) {
            failed.emplace_back("finished", "the card could not be written");
        } else {
            std::vector<std::uint64_t> sectorOf, places;
            // Called just for the sector of each interval; the sites themselves are not needed, as
            // no byte is changed.
            Sites(qwtest::ReadFile(path), &sectorOf);
            const std::vector<std::int64_t> clocks = clock_bound::ClockRecords(path, &places);
            clock_bound::DatedOptions dated;
            dated.keepOutputs = true;
            dated.loose = true;
            dated.lastStamp = made.lastStamp;
            dated.damaged = made.damagedSectors;
            // A drifting clock's records stand off the count by what the
            // drift makes of a night (the count is held to them sector by
            // sector): so much more is allowed past them.
            dated.slack = card.slack + std::llround(std::abs(1 - card.spec.clockRate) *
                                                    static_cast<double>(card.spec.nightMinutesHigh * kMinute));
            // Each output against the clock records about the module's
            // clock where the writer's interval ends, not its data time (a
            // drifting clock's records stand off the count).
            std::vector<qwtest::TrueInterval> byClock = truth;
            // Done on a copy, because JudgeUndamaged still needs the real end times: it accepts a
            // file between the writer's clock, set time and end.
            for (qwtest::TrueInterval& i : byClock) i.end = i.clock;
            // The slack set above is wider for a drifting clock, by 5 minutes for a rate off by 1
            // % and nights of 500 minutes. JudgeUndamaged takes card.slack instead and so judges
            // the call files more narrowly.
            const clock_bound::Dated d = clock_bound::DownloadDated(path, byClock, dated);
            Measures m;
            failed = JudgeUndamaged(card, made, truth, sectorOf, places, clocks, d, m);
            if (options.rows)
                result.rows.push_back(Row(options.damaged > 0 ? "damaged" : "card", shape, std::to_string(seed), "-",
                                          "-", shape, m,
                                          failed.empty() ? "" : failed.front().first + ": " + failed.front().second));
            // A card asked for by its shape is described in full, with its damage lines; in a
            // longer run that would bury the progress lines.
            if (!options.shape.empty() && options.progress) {
                options.progress(shape + ", " + spec + ": " + std::to_string(d.callFiles) + " call files, " +
                                 std::to_string(d.waveFiles) + " WAV files, " + std::to_string(truth.size()) +
                                 " intervals, " + std::to_string(made.timePairs.size()) + " time pairs");
                for (const std::string& line : DamageLines(d.status)) options.progress("  " + line);
            }
        }
        t.failed += !failed.empty();
        for (const auto& [check, what] : failed) {
            ++t.byCheck[check];
            ++result.byCheck[check];
            // The kind "undamaged" tells Report to read value as the seed and to print the spec in
            // place of a sector and bytes, which are 0 here.
            result.failures.push_back({shape, "undamaged", std::to_string(seed), 0, 0, 0, 0, check, what, spec});
        }
        if (options.progress && result.cases % 100 == 0)
            options.progress(std::to_string(result.cases) + " cards, " + std::to_string(result.failures.size()) +
                             " failed checks");
    }
    return result;
}

namespace {

// A field of a serialised line: no tabs or line ends in it.
std::string Field(std::string text) {
    // A tab or line end inside a text would shift the columns or split the line when it is read
    // back, so each one becomes a space.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

// Always returns at least one field, an empty one for an empty line, which is why Parse can look
// at the first field without a test. Empty fields are kept, so a row whose last text is empty
// still has its full number of columns.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> p;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        p.push_back(line.substr(from, tab - from));
    p.push_back(line.substr(from));
    return p;
}

// The measures by name, in the order of a row.
const char* const kMeasures[] = {"not finished", "late calls",   "late lines",   "outside span", "points lost",
                                 "WAV lost",     "silent moves", "damage lines", "last pass"};
// The order here must match kMeasures and the columns of rows written earlier; swapping two would
// make Compare set different measures against each other. The index is not checked and has to be
// from 0 to kMeasureCount - 1.
long* MeasureAt(Measures& m, int i) {
    long* const all[] = {&m.notFinished, &m.lateCalls, &m.lateLines, &m.outside, &m.lost,
                         &m.wavLost,     &m.moved,     &m.lines,     &m.lastPass};
    return all[i];
}
// Has to agree with the length of both lists above. It also sets the width of a row, so a new
// measure makes Compare pass over rows written before it.
constexpr int kMeasureCount = 9;

}  // namespace

// Six columns that name the case, nine measures and the text of the first failure: sixteen in all,
// the number Compare asks for.
std::string Row(const std::string& type, const std::string& card, const std::string& sector, const std::string& offset,
                const std::string& value, const std::string& kind, const Measures& m, const std::string& what) {
    std::string row = type + "\t" + card + "\t" + sector + "\t" + offset + "\t" + value + "\t" + Field(kind);
    // MeasureAt hands out pointers for writing and cannot take the const argument.
    Measures copy = m;
    for (int i = 0; i < kMeasureCount; ++i) row += "\t" + std::to_string(*MeasureAt(copy, i));
    return row + "\t" + Field(what);
}

// Sets the cases found in both texts side by side and lists those where some measure went up. What
// got better, and cases in one text alone, change nothing but the two totals in the first line.
std::string Compare(const std::string& older, const std::string& newer, int listed, long* worse) {
    struct Case {
        Measures m;
        std::string what;
    };
    // Rows by their case: type, card, sector, offset, new byte.
    const auto read = [](const std::string& text) {
        std::map<std::string, Case> rows;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> p = Fields(line);
            // Rows with another number of columns are passed over without a message, such as those
            // of a run with fewer measures, and show up just as a lower total.
            if (p.size() != 7 + kMeasureCount) continue;
            Case c;
            for (int i = 0; i < kMeasureCount; ++i)
                *MeasureAt(c.m, i) = std::atol(p[6 + static_cast<std::size_t>(i)].c_str());
            c.what = p.back();
            // The kind is part of the key as well, so a byte whose site has another kind in the
            // two runs is not compared. If a key comes twice, the later row stands.
            rows[p[0] + "\t" + p[1] + "\t" + p[2] + "\t" + p[3] + "\t" + p[4] + "\t" + p[5]] = c;
        }
        return rows;
    };
    const std::map<std::string, Case> a = read(older), b = read(newer);
    std::ostringstream out, list;
    std::map<std::string, long> byMeasure, byType;
    long shared = 0, cases = 0;
    for (const auto& [key, n] : b) {
        const auto o = a.find(key);
        if (o == a.end()) continue;
        ++shared;
        // Damage lines count against the newer build only on a card the
        // module wrote as it is: on a changed one a line is its due.
        const bool card = key.starts_with("card\t");
        Measures om = o->second.m, nm = n.m;
        std::string how;
        for (int i = 0; i < kMeasureCount; ++i) {
            // The damage lines are found by their address in nm, not by a fixed index. The rows of
            // type "case", "unchanged" and "damaged" leave this measure out.
            if (!card && MeasureAt(nm, i) == &nm.lines) continue;
            const long x = *MeasureAt(om, i), y = *MeasureAt(nm, i);
            // For all measures less is better, so a value that stayed or fell is not mentioned; 2
            // -> 5 is.
            if (y <= x) continue;
            ++byMeasure[kMeasures[i]];
            how += std::string(how.empty() ? "" : ", ") + kMeasures[i] + " " + std::to_string(x) + " -> " +
                   std::to_string(y);
        }
        if (how.empty()) continue;
        ++cases;
        ++byType[key.substr(0, key.find('\t'))];
        // The limit shortens the list alone; the counts by measure and by type go on over all
        // cases.
        if (cases <= listed) {
            std::string shown = key;
            std::replace(shown.begin(), shown.end(), '\t', ' ');
            list << "WORSE " << shown << ": " << how << (n.what.empty() ? "" : " (" + n.what + ")") << "\n";
        }
    }
    out << shared << " cases in both (" << a.size() << " older, " << b.size() << " newer), " << cases
        << " worse in the newer";
    for (const auto& [type, n] : byType) out << "; " << type << ": " << n;
    out << "\n";
    for (const auto& [measure, n] : byMeasure) out << "  " << measure << ": " << n << "\n";
    out << list.str();
    if (cases > listed) out << "... and " << cases - listed << " more\n";
    // The count is handed back for callers that want a number, and the pointer may be null.
    if (worse) *worse = cases;
    return out.str();
}

std::string Report(const Result& result, int listed) {
    std::ostringstream out;
    char line[512];
    // The columns depend on the sweep, as the two kinds of run have different lists of checks. A
    // check missing from the chosen list gets no column, though its failures are still listed
    // below the table.
    std::vector<const char*> checks(std::begin(kChecks), std::end(kChecks));
    if (result.undamaged) checks.assign(std::begin(kCardChecks), std::end(kCardChecks));
    std::snprintf(line, sizeof line, "%-32s %8s %8s", result.undamaged ? "shape" : "kind",
                  result.undamaged ? "cards" : "cases", "failed");
    out << line;
    // Headings are right-aligned to twelve characters like the numbers below: "points lost" has
    // eleven and gets one space more. The min keeps the unsigned subtraction from wrapping for a
    // longer name.
    for (const char* check : checks)
        out << " " << std::string(12 - std::min<std::size_t>(12, std::string(check).size()), ' ') << check;
    out << "\n";
    for (const auto& [kind, t] : result.byKind) {
        std::snprintf(line, sizeof line, "%-32s %8ld %8ld", kind.c_str(), t.cases, t.failed);
        out << line;
        for (const char* check : checks) {
            // Looked up with find because the result is const; a check that never failed for this
            // kind has no entry and is printed as 0.
            const auto it = t.byCheck.find(check);
            std::snprintf(line, sizeof line, " %12ld", it == t.byCheck.end() ? 0L : it->second);
            out << line;
        }
        out << "\n";
    }
    // A Result keeps no total of failed cases, so it is added up from the kinds.
    long failedCases = 0;
    for (const auto& [kind, t] : result.byKind) failedCases += t.failed;
    std::snprintf(line, sizeof line, "%-32s %8ld %8ld", "all", result.cases, failedCases);
    out << line;
    for (const char* check : checks) {
        const auto it = result.byCheck.find(check);
        std::snprintf(line, sizeof line, " %12ld", it == result.byCheck.end() ? 0L : it->second);
        out << line;
    }
    out << "\n";
    for (const std::string& f : result.baselineFaults) out << "baseline: " << f << "\n";
    int n = 0;
    for (const Failure& f : result.failures) {
        // After the listed number has been printed, one line counts the rest: of 10 failures with
        // listed = 3, three are shown and then "7 more".
        if (n++ >= listed) {
            out << "... and " << result.failures.size() - static_cast<std::size_t>(listed) << " more failed checks\n";
            break;
        }
        if (f.kind == "undamaged") {
            out << "FAIL " << f.card << " seed " << f.value << ": " << f.check << ": " << f.what << " [" << f.spec
                << "]\n";
            continue;
        }
        std::snprintf(line, sizeof line, "FAIL %s sector %llu offset %d %02X->%02X (%s, %s): %s: ", f.card.c_str(),
                      static_cast<unsigned long long>(f.sector), f.offset, f.from, f.to, f.kind.c_str(),
                      f.value.c_str(), f.check.c_str());
        // The failure's text goes straight to the stream, since it can be of any length, while the
        // fixed buffer cuts off what does not fit.
        out << line << f.what << "\n";
    }
    return out.str();
}

// One record to a line, with its type first. Parse needs the same number of fields for each type,
// so a field added here has to be added to its size test there, or the lines are dropped.
std::string Serialise(const Result& result) {
    std::ostringstream out;
    if (result.undamaged) out << "undamaged\n";
    out << "cases\t" << result.cases << "\n";
    for (const auto& [kind, t] : result.byKind) {
        out << "kind\t" << kind << "\t" << t.cases << "\t" << t.failed << "\n";
        for (const auto& [check, n] : t.byCheck) out << "kindcheck\t" << kind << "\t" << check << "\t" << n << "\n";
    }
    for (const auto& [check, n] : result.byCheck) out << "check\t" << check << "\t" << n << "\n";
    // Eleven fields with the type. The two bytes are written as decimal numbers and read back as
    // such, although Report shows them in hex.
    for (const Failure& f : result.failures)
        out << "fail\t" << f.card << "\t" << f.kind << "\t" << f.value << "\t" << f.sector << "\t" << f.offset << "\t"
            << f.from << "\t" << f.to << "\t" << f.check << "\t" << Field(f.what) << "\t" << Field(f.spec) << "\n";
    for (const std::string& f : result.baselineFaults) out << "baseline\t" << f << "\n";
    for (const std::string& row : result.rows) out << "row\t" << row << "\n";
    return out.str();
}

// Lines of an unknown type or with a wrong number of fields are ignored. A field that should be a
// number and is not makes std::stol throw, so the text has to come from Serialise.
Result Parse(const std::string& text) {
    Result r;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Handled before the split, because a row has tabs of its own: all that follows the first
        // four characters is kept as it is, ready for Compare.
        if (line.starts_with("row\t")) {
            r.rows.push_back(line.substr(4));
            continue;
        }
        const std::vector<std::string> p = Fields(line);
        if (p[0] == "undamaged") {
            r.undamaged = true;
        } else if (p[0] == "cases" && p.size() == 2) {
            r.cases = std::stol(p[1]);
        } else if (p[0] == "kind" && p.size() == 4) {
            r.byKind[p[1]].cases = std::stol(p[2]);
            r.byKind[p[1]].failed = std::stol(p[3]);
        } else if (p[0] == "kindcheck" && p.size() == 4) {
            // The entry for the kind is made on first use, so it does not matter whether its
            // "kind" line came before.
            r.byKind[p[1]].byCheck[p[2]] = std::stol(p[3]);
        } else if (p[0] == "check" && p.size() == 3) {
            r.byCheck[p[1]] = std::stol(p[2]);
        } else if (p[0] == "fail" && p.size() == 11) {
            r.failures.push_back({p[1], p[2], p[3], std::stoull(p[4]), std::stoi(p[5]), std::stoi(p[6]),
                                  std::stoi(p[7]), p[8], p[9], p[10]});
        } else if (p[0] == "baseline" && p.size() == 2) {
            r.baselineFaults.push_back(p[1]);
        }
    }
    return r;
}

}  // namespace card_sweep
