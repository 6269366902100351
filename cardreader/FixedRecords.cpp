#include "cardreader/FixedRecords.h"

#include <algorithm>

#include "cardreader/ResynchRepair.h"
#include "core/VRTkorvo.h"

namespace FixedRecords {

namespace {

// The kinds told by their code alone (index code - 0xF0), by a setting's
// sub-code, and the time pair's two forms.
struct Index {
    const Kind* byCode[16] = {};
    const Kind* bySetting[SettingCode::Voltage + 1] = {};
    const Kind* pair = nullptr;
    const Kind* longPair = nullptr;
};

constexpr Index MakeIndex() {
    Index x;
    for (const Kind& k : kKinds) {
        if (k.code == RecordCode::Setting)
            x.bySetting[k.second] = &k;
        else if (k.code == RecordCode::TimePair)
            (k.second < 0 ? x.pair : x.longPair) = &k;
        else
            x.byCode[k.code - 0xF0] = &k;
    }
    return x;
}

constexpr Index kIndex = MakeIndex();

// A packed time at p: its ticks when `ticks` (the six time bytes have
// none), then tenths, seconds, minutes and hours; the day takes any value.
bool TimeHolds(const std::uint8_t* p, bool ticks) {
    if (ticks && p[0] > 79) return false;
    const std::uint8_t* q = ticks ? p + 1 : p;
    return q[0] <= 9 && q[1] <= 59 && q[2] <= 59 && q[3] <= 23;
}

// A packed time, in microseconds.
std::int64_t Time(const std::uint8_t* p) {
    VRTkorvo k;
    k.SetFields(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    return k.ToVRT64().GetValue();
}

// Where the module writes each sector's clock record, and how far from it
// a time stamp of the same sector may lie: a card holds one season.
constexpr int kClockAt = 6;
constexpr std::int64_t kFar = std::int64_t{256} * 24 * 3600 * 1'000'000;
// How far the module's records may stand from its clock: a QX2's a second
// either way.
constexpr std::int64_t kSecond = 1'000'000;

}  // namespace

const Kind* Of(const std::uint8_t* r, int room) {
    const std::uint8_t code = r[0];
    if (code < 0xF0) return nullptr;
    const Kind* k = nullptr;
    if (code == RecordCode::Setting) {
        if (room < 2) return nullptr;
        if (r[1] < std::size(kIndex.bySetting)) k = kIndex.bySetting[r[1]];
    } else if (code == RecordCode::TimePair) {
        if (room < 16) return nullptr;
        k = r[15] != 0xFF && r[1] == 0x81 ? kIndex.longPair : kIndex.pair;
    } else {
        k = kIndex.byCode[code - 0xF0];
    }
    return k && k->length <= room ? k : nullptr;
}

namespace {

std::optional<std::int64_t> WholeClockRecord(const std::uint8_t* clock) {
    if (clock[0] != RecordCode::ClockCheck || clock[8] != 0xFF || !TimeHolds(clock + 1, true)) return std::nullopt;
    return Time(clock + 1);
}

}  // namespace

std::optional<std::int64_t> ClockAt(const std::uint8_t* sector) { return WholeClockRecord(sector + kClockAt); }

namespace {

// Where the clock record the data of `sector` begin at stands: at 6, or
// after a version-1 GPS block (its stamp closed at 14, no version bit at
// 15), which fills the bytes up to 207.
int SectorClockAt(const std::uint8_t* sector) {
    constexpr int kAfterGpsBlock = 207;
    return sector[kClockAt] == RecordCode::Gps && sector[14] == 0xFF && !(sector[15] & 0x80) ? kAfterGpsBlock
                                                                                             : kClockAt;
}

}  // namespace

std::optional<std::int64_t> SectorClock(const std::uint8_t* sector) {
    return WholeClockRecord(sector + SectorClockAt(sector));
}

namespace {

// AsWritten with the module's clock as it read before the record given:
// `clock` (none: the stamps' ranges alone).
bool Holds(const Kind& kind, const std::uint8_t* sector, int at, std::optional<std::int64_t> clock) {
    const std::uint8_t* r = sector + at;
    if (kind.afterRecord && (at < 1 || r[-1] != 0xFF)) return false;
    const bool haveClock = clock.has_value();
    const std::int64_t begun = clock.value_or(0);
    // How many of its times lie where the module's clock stood: no earlier
    // than that reading and less than kFar after it.
    int stamps = 0, near = 0;
    for (const Field& f : kind.fields) {
        const std::uint8_t* p = r + f.at;
        switch (f.check) {
        case Check::None: break;
        case Check::Stamp: {
            if (!TimeHolds(p, true)) return false;
            ++stamps;
            if (!haveClock) break;
            const std::int64_t t = Time(p);
            near += t >= begun && t < begun + kFar;
            break;
        }
        case Check::SixTime:
            if (!TimeHolds(p, false)) return false;
            break;
        case Check::Range: {
            const auto v = static_cast<std::int8_t>(p[0]);
            if (v < f.low || v > f.high) return false;
            break;
        }
        case Check::Printable:
            for (int i = 0; i < f.count; ++i)
                if (p[i] < 0x20 || p[i] > 0x7E) return false;
            break;
        }
    }
    // A time pair ties the module's clock to another one, which may be
    // years away when the module's clock was wrong (either of its two
    // times is the far one): one time where the clock stood will do.
    const int needed = kind.code == RecordCode::TimePair ? 1 : stamps;
    return !haveClock || near >= needed;
}

bool EndsData(const Kind& kind) {
    return kind.event == SectorEvent::DataEnd || kind.event == SectorEvent::Overflow ||
           kind.event == SectorEvent::Powerdown || kind.event == SectorEvent::CardError;
}

}  // namespace

bool AsWritten(const Kind& kind, const std::uint8_t* sector, int at) {
    // The sector's own clock record, when it stands whole at 6 and is not
    // this record: what the module's clock read as the sector began.
    return Holds(kind, sector, at, at != kClockAt ? ClockAt(sector) : std::nullopt);
}

bool NextClockFollows(const Kind& kind, const std::uint8_t* sector, int at, std::int64_t next) {
    const std::int64_t waited = EndsData(kind) ? kFar : kSecond;
    for (const Field& f : kind.fields) {
        if (f.check != Check::Stamp) continue;
        const std::uint8_t* p = sector + at + f.at;
        if (!TimeHolds(p, true)) return false;
        const std::int64_t t = Time(p);
        if (next >= t - kSecond && next < t + waited) return true;
    }
    return false;
}

std::int64_t PairSetsClockTo(const std::uint8_t* sector, int at) {
    const std::uint8_t* r = sector + at;
    // A whole pair, which the decoder read there: its form as Of tells it.
    const Kind* kind = Of(r, CardSectorDecoder::kSectorBytes - at);
    const VRT64 a(Time(r + kind->fields[0].at)), o(Time(r + kind->fields[1].at));
    return ClockAsSet(a, o).GetValue();
}

bool ClosesAsWritten(const Kind& kind, const std::uint8_t* sector, int at, int pairAt,
                     std::optional<std::int64_t> next) {
    // The module's clock as it read before the record: as the last time
    // pair before it set it, else as the sector's clock record at 6 (when
    // that stands whole and is not the record itself).
    const std::optional<std::int64_t> clock = at == kClockAt ? std::nullopt
                                              : pairAt > 0   ? std::optional(PairSetsClockTo(sector, pairAt))
                                                             : ClockAt(sector);
    const bool own = Holds(kind, sector, at, clock);
    const bool follows = next && NextClockFollows(kind, sector, at, *next);
    // A record of no stamp, a time pair (the next sector's clock record
    // stands where the interval it ties the clock to begins, which may be
    // a silence of any length) and a sector's own clock record are held to
    // the next record only where their own window fails.
    const bool stamped = kind.fields[0].check == Check::Stamp && kind.code != RecordCode::TimePair;
    const bool sectorsClock = kind.code == RecordCode::ClockCheck && at == SectorClockAt(sector);
    if (!stamped || sectorsClock || !next) return own || follows;
    // The data go on at once after it: the next record follows it within
    // a second, whatever its own window says.
    if (!EndsData(kind)) return follows;
    if (!own && !follows) return false;
    // The module waited any time after it: the next record contradicts it
    // only where it stands more than a second before the stamp while the
    // clock did not step back from where it last read before the record
    // (a clock that steps back is the clock-conflict question's): the time
    // a pair in the sector set it to (forward too: the date put right, or
    // a clock set from its epoch), else the sector's readings.
    const std::int64_t t = Time(sector + at + kind.fields[0].at);
    if (*next >= t - kSecond) return true;
    if (pairAt > 0 && clock) return *next < *clock;
    const std::optional<std::int64_t> begun = SectorClock(sector);
    if (!clock && !begun) return true;
    return *next < std::min(clock.value_or(*begun), begun.value_or(*clock));
}

}  // namespace FixedRecords
