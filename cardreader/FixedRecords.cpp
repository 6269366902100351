#include "cardreader/FixedRecords.h"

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

std::optional<std::int64_t> SectorClock(const std::uint8_t* sector) {
    // A version-1 GPS block (its stamp closed at 14, no version bit at 15)
    // fills the bytes up to 207.
    constexpr int kAfterGpsBlock = 207;
    if (sector[kClockAt] == RecordCode::Gps && sector[14] == 0xFF && !(sector[15] & 0x80))
        return WholeClockRecord(sector + kAfterGpsBlock);
    return ClockAt(sector);
}

bool AsWritten(const Kind& kind, const std::uint8_t* sector, int at) {
    const std::uint8_t* r = sector + at;
    if (kind.afterRecord && (at < 1 || r[-1] != 0xFF)) return false;
    // The sector's own clock record, when it stands whole at 6 and is not
    // this record: what the module's clock read as the sector began.
    const std::optional<std::int64_t> clock = at != kClockAt ? ClockAt(sector) : std::nullopt;
    const bool haveClock = clock.has_value();
    const std::int64_t begun = clock.value_or(0);
    // How many of its times lie where the module's clock stood: no earlier
    // than that record and less than kFar after it.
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

bool NextClockFollows(const Kind& kind, const std::uint8_t* sector, int at, std::int64_t next) {
    constexpr std::int64_t kSecond = 1'000'000;
    const bool endsData = kind.event == SectorEvent::DataEnd || kind.event == SectorEvent::Overflow ||
                          kind.event == SectorEvent::Powerdown || kind.event == SectorEvent::CardError;
    const std::int64_t waited = endsData ? kFar : kSecond;
    for (const Field& f : kind.fields) {
        if (f.check != Check::Stamp) continue;
        const std::uint8_t* p = sector + at + f.at;
        if (!TimeHolds(p, true)) return false;
        const std::int64_t t = Time(p);
        if (next >= t - kSecond && next < t + waited) return true;
    }
    return false;
}

}  // namespace FixedRecords
