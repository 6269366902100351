/*
 * Plans which five-minute slots of each noon-to-noon night are recorded and writes the plan as one
 * table sector per night. ComputeSamplingRatio first runs through all nights to add up the wanted
 * seconds and compares them with the battery. BeginTables then rewinds with the resulting ratio,
 * and each NextNight call leaves one finished sector in sectorBuffer. The report methods decode
 * such sectors through the same buffer and counters, so a report must not be mixed with a table
 * run. SetSectorLayout has to come before tables are made, since it sets how many nights there
 * are.
 */
#include "cardreader/SamplingStrategy.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "core/TextRules.h"
#include "core/VRTkorvo.h"

namespace {

constexpr std::int64_t kDay = VRT64::Day;
constexpr std::int64_t kHalfDay = VRT64::HalfDay;
constexpr std::int64_t kHour = VRT64::Hour;
constexpr std::int64_t kMinute = VRT64::Minute;
constexpr std::int64_t kSlot = SamplingStrategy::kSlotSpan;
constexpr int kSlotBase = 96;  // first slot code in a table sector
constexpr int kSlotEnd = kSlotBase + SamplingStrategy::kSlots;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

using TextRules::Printf;

// A double truncated into int, saturating instead of overflowing.
int ToInt(double x) {
    // False for a value that is not a number, which becomes 0.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

// Least significant byte first, whatever the byte order of the computer; GetU32 reads it back.
void PutInt(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = u & 0xFF;
    p[1] = (u >> 8) & 0xFF;
    p[2] = (u >> 16) & 0xFF;
    p[3] = (u >> 24) & 0xFF;
}

std::uint32_t GetU32(const std::uint8_t* p) {
    // The top byte is widened to unsigned first, because shifting it by 24 as an int could reach
    // the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

VRT64 FloorDay(VRT64 t) { return t.FloorToDay(); }

// The remainder of a negative time is negative, so a day is added: one hour before midnight, -1 h,
// gives 23 h.
std::int64_t TimeOfDay(std::int64_t us) {
    std::int64_t r = us % kDay;
    return r < 0 ? r + kDay : r;
}

// "DD MMM YYYY"; "?? ??? ????" for a time with no calendar date.
std::string DateText(const VRT64& t) {
    int y = 0, m = 0, d = 0;
    if (t == VRT64::Invalid || !t.GetDateFields(y, m, d) || m < 1 || m > 12) return "?? ??? ????";
    return Printf("%02d %s %04d", d, kMonths[m - 1], y);
}

// "hhmm" of a time of day.
std::string HourMinute(std::int64_t us) {
    const std::int64_t t = TimeOfDay(us);
    return Printf("%02d%02d", static_cast<int>(t / kHour), static_cast<int>(t % kHour / kMinute));
}

// "hhmm:ss" of a time of day.
std::string HourMinuteSecond(std::int64_t us) {
    const std::int64_t t = TimeOfDay(us);
    return Printf("%02d%02d:%02d", static_cast<int>(t / kHour), static_cast<int>(t % kHour / kMinute),
                  static_cast<int>(t % kMinute / VRT64::Second));
}

const char* WeekdayName(int w) { return w >= 1 && w <= 7 ? kWeekdays[w - 1] : ""; }

// Bin i becomes bit i % 32 of word i / 32: bin 40 is bit 8 of the second word. UnpackMasks uses
// the same rule.
void PackMasks(const std::array<int, SamplingStrategy::kBins>& bins, std::uint32_t& m0, std::uint32_t& m1,
               std::uint32_t& m2) {
    std::uint32_t m[3] = {0, 0, 0};
    for (int i = 0; i < SamplingStrategy::kBins; ++i)
        if (bins[i]) m[i / 32] |= 1u << (i % 32);
    m0 = m[0];
    m1 = m[1];
    m2 = m[2];
}

void UnpackMasks(std::array<int, SamplingStrategy::kBins>& bins, std::uint32_t m0, std::uint32_t m1, std::uint32_t m2) {
    const std::uint32_t m[3] = {m0, m1, m2};
    for (int i = 0; i < SamplingStrategy::kBins; ++i) bins[i] = (m[i / 32] >> (i % 32)) & 1u ? 1 : 0;
}

// Days from 1970 of the card's night number (counted from 2000-01-01 12:00).
VRT64 NoonOfCardNight(int night) {
    VRT64 t;
    t.SetNightNumber(night);
    // Passed on as it is, because adding days would turn the invalid mark into an ordinary time.
    if (t == VRT64::Invalid) return t;
    return t + static_cast<std::int64_t>(SamplingStrategy::kCardEpochDays) * kDay;
}

// The inverse of the step above, from a time to the card's own night count.
int CardNightOf(const VRT64& t) { return t.GetNightNumber() - SamplingStrategy::kCardEpochDays; }

}  // namespace

const int SamplingStrategy::kCapacities[kCapacityCount] = {
    100,  130,  170,  200,   280,   350,   450,   600,   750,   1000,  1300,  1700,  2000,   2800,   3500,
    4500, 6000, 7500, 10000, 13000, 17000, 20000, 28000, 35000, 45000, 60000, 75000, 100000, 130000, 170000,
};

SamplingStrategy::SamplingStrategy() {
    Init(platform::kSectorBytes);
    SetCurrents();
}

void SamplingStrategy::Init(int bytes) {
    sectorBytes = bytes;
    Reset();
}

// Clears dates, position, bins and sector counts. The presets, capacity and detector type keep
// their values.
void SamplingStrategy::Reset() {
    firstDate = startTime = lastDate = VRT64();
    zoneMinutes = 0;
    latitude = longitude = 0;
    sunBins.fill(0);
    timeBins.fill(0);
    dataSectors = totalSectors = tableSectors = 0;
}

void SamplingStrategy::GetTimeBinMasks(std::uint32_t& m0, std::uint32_t& m1, std::uint32_t& m2) const {
    PackMasks(timeBins, m0, m1, m2);
}

void SamplingStrategy::SetTimeBinMasks(std::uint32_t m0, std::uint32_t m1, std::uint32_t m2) {
    UnpackMasks(timeBins, m0, m1, m2);
}

void SamplingStrategy::GetSunBinMasks(std::uint32_t& m0, std::uint32_t& m1, std::uint32_t& m2) const {
    PackMasks(sunBins, m0, m1, m2);
}

void SamplingStrategy::SetSunBinMasks(std::uint32_t m0, std::uint32_t m1, std::uint32_t m2) {
    UnpackMasks(sunBins, m0, m1, m2);
}

int SamplingStrategy::GetTimeBin(int i) const { return i >= 0 && i < kBins ? timeBins[i] : 0; }

void SamplingStrategy::SetTimeBin(int i, int flag) {
    if (i >= 0 && i < kBins) timeBins[i] = flag ? 1 : 0;
}

int SamplingStrategy::GetSunBin(int i) const { return i >= 0 && i < kBins ? sunBins[i] : 0; }

void SamplingStrategy::SetSunBin(int i, int flag) {
    if (i >= 0 && i < kBins) sunBins[i] = flag ? 1 : 0;
}

void SamplingStrategy::GetPosition(int& latitudeE6, int& longitudeE6, int& zone) const {
    // Positions are exchanged in millionths of a degree. Rounding matters: a value divided and
    // multiplied again can land just below the whole number, and truncation would lose one unit at
    // each save.
    latitudeE6 = ToInt(RoundHalfAway(latitude * 1'000'000.0));
    longitudeE6 = ToInt(RoundHalfAway(longitude * 1'000'000.0));
    zone = zoneMinutes;
}

void SamplingStrategy::SetPosition(int latitudeE6, int longitudeE6, int zone) {
    latitude = latitudeE6 / 1'000'000.0;
    longitude = longitudeE6 / 1'000'000.0;
    zoneMinutes = zone;
}

void SamplingStrategy::GetPositionDegrees(double& lat, double& lon, double& zoneHours) const {
    lat = latitude;
    lon = longitude;
    zoneHours = zoneMinutes / 60.0;
}

void SamplingStrategy::SetPositionDegrees(double lat, double lon, double zoneHours) {
    latitude = lat;
    longitude = lon;
    // The zone is kept in whole minutes: 5.5 hours is stored as 330.
    zoneMinutes = ToInt(RoundHalfAway(zoneHours * 60.0));
}

int SamplingStrategy::GetTotalSettings(int& delayOn, VRT64& delay, int& interval, int& days, int& weeks,
                                       int& months) const {
    delayOn = useDelay;
    delay = delayDate;
    interval = intervalKind;
    days = dayCount;
    weeks = weekCount;
    months = monthCount;
    return 1;
}

void SamplingStrategy::SetTotalSettings(int delayOn, const VRT64& delay, int interval, int days, int weeks,
                                        int months) {
    useDelay = delayOn;
    delayDate = delay;
    intervalKind = interval;
    dayCount = days;
    weekCount = weeks;
    monthCount = months;
}

void SamplingStrategy::SetSectorLayout(int total, int table) {
    totalSectors = total;
    tableSectors = table;
    // Sector 0 holds the signature and the tables follow it. With 1000 sectors and 100 tables, 899
    // remain for data and the first of them is sector 101.
    dataSectors = total - table - 1;
    firstDataSector = table + 1;
}

// The currents are in amperes, to match the battery charge in coulombs. They depend on the
// detector type, so the calculations call this again before using them.
void SamplingStrategy::SetCurrents() {
    switch (detectorType) {
    case 1:
        currentAsleep = 0.0001;
        currentAwake = 0.04;
        currentSaving = 0.15;
        break;
    case 2:
        currentAsleep = 0.0001;
        currentAwake = 0.065;
        currentSaving = 0.15;
        break;
    default:
        currentAsleep = 0.00025;
        currentAwake = 0.007;
        currentSaving = 0.012;
        break;
    }
}

// Altitudes in degrees: sunrise or sunset, then civil, nautical and astronomical twilight. The
// numbering mirrors evening and morning, so that 1 pairs with 8 and 4 with 5.
double SamplingStrategy::SunAltitudeForEvent(int kind) {
    switch (kind) {
    case 1:
    case 8: return -0.83333;
    case 2:
    case 7: return -6.0;
    case 3:
    case 6: return -12.0;
    case 4:
    case 5: return -18.0;
    default: return 0.0;
    }
}

// --- calendar ---------------------------------------------------------------

VRT64 SamplingStrategy::AddDays(const VRT64& t, int n) {
    if (t == VRT64::Invalid) return t;
    VRT64 r = t;
    // Multiplied in double because n near the int limits gives about 1.8e20 microseconds, more
    // than 64 bits hold.
    r += static_cast<double>(n) * static_cast<double>(kDay);
    return r;
}

VRT64 SamplingStrategy::AddWeeks(const VRT64& t, int n) {
    if (t == VRT64::Invalid) return t;
    VRT64 r = t;
    r += static_cast<double>(n) * 7.0 * static_cast<double>(kDay);
    return r;
}

// Moves the date by whole months and puts the time of day back at the end. A time that cannot be
// moved is returned unchanged.
VRT64 SamplingStrategy::AddMonths(const VRT64& t, int n) {
    if (t == VRT64::Invalid) return t;
    VRT64 date = t;
    date.FloorToDay();
    VRT64 time = t;
    time.ReduceToTimeOfDay();
    int year = 0, month = 0, day = 0;
    if (!date.GetDateFields(year, month, day)) return t;
    // In 64 bits: n near the int limits must not wrap the month count.
    const long long m = static_cast<long long>(month) + n;
    long long y = year;
    int target = 0;
    if (m >= 1 && m <= 12) {
        target = static_cast<int>(m);
    } else if (m > 12) {
        // Month 25 means January two years on: (25 - 1) / 12 adds 2 years and 24 % 12 + 1 gives 1.
        y += (m - 1) / 12;
        target = static_cast<int>((m - 1) % 12 + 1);
    } else {
        // Month 0 is December of the year before. From January, 13 months back gives -12, which is
        // December two years earlier.
        y -= 1 + (-m) / 12;
        target = static_cast<int>(12 - (-m) % 12);
    }
    if (y < -4715 || y > 290000) return t;
    VRT64 r;
    r.SetDate(static_cast<int>(y), target, day);
    if (r == VRT64::Invalid) return t;
    // A day that the target month lacks may carry the date into the next month, and this walks it
    // back to the month's last day. Day 31 in a February of 28 days needs three steps, so four are
    // enough.
    for (int guard = 0; r.GetMonth() != target && guard < 4; ++guard) r = AddDays(r, -1);
    return r + time;
}

// --- the period and the nights ------------------------------------------------

void SamplingStrategy::ComputePeriod(const VRT64& clock, VRT64& first, VRT64& start, VRT64& last) {
    first = clock;
    start = clock;
    last = FloorDay(clock) + kHalfDay;
    switch (totalPreset) {
    case kUntilBatteryDies: last = AddMonths(last, 12); break;
    case kTodayOnly:
        // Counted from midnight, so that slots earlier on the same day belong to the period as
        // well.
        first = FloorDay(clock);
        last = AddDays(last, 1);
        break;
    case kTwoDays: last = AddDays(last, 2); break;
    case kFourDays: last = AddDays(last, 4); break;
    case kOneWeek: last = AddWeeks(last, 1); break;
    case kTwoWeeks: last = AddWeeks(last, 2); break;
    case kOneMonth: last = AddMonths(last, 1); break;
    case kTwoMonths: last = AddMonths(last, 2); break;
    case kFourMonths: last = AddMonths(last, 4); break;
    case kSixMonths: last = AddMonths(last, 6); break;
    case kManual:
        if (useDelay) {
            // A delay moves the start and the base of the end, while first stays at the clock.
            // Nights before the delayed start therefore still get tables, with empty slots.
            start = delayDate + kHalfDay;
            last = start;
        }
        if (intervalKind == kDays)
            last = AddDays(last, dayCount);
        else if (intervalKind == kWeeks)
            last = AddWeeks(last, weekCount);
        else if (intervalKind == kMonths)
            last = AddMonths(last, monthCount);
        break;
    default: break;
    }
}

// Rewinds the run to the current night and clears the sums that BuildNightTable adds up. It must
// come before every pass over the nights, since a finished pass leaves the night counter at its
// limit.
int SamplingStrategy::PrepareFirstNight(int factorOn, double factor) {
    slotSeconds.fill(0);
    slotNights.fill(0);
    recordingFactorOn = 0;
    recordingFactor = 1.0;
    // The endless preset ignores the factor and keeps full slots.
    if (totalPreset != kUntilBatteryDies && factorOn) {
        recordingFactorOn = 1;
        recordingFactor = factor;
    }
    wantedSeconds = 0;
    now.SetToNow();
    generatedAt = now;
    ComputePeriod(now, firstDate, startTime, lastDate);
    // Goes back to the latest noon, where the current night began: 10:00 on the 10th gives noon of
    // the 9th, 15:00 gives noon of the 10th.
    now = FloorDay(now - kHalfDay) + kHalfDay;
    currentNight = now;
    // The card's night number is its block of 256 days and the day within it: block 34, day 200 is
    // night 8904.
    nightNumber = VRTkorvo(now.GetValue()).block * 256 + VRTkorvo(now.GetValue()).day;
    nightsGenerated = 0;
    runningSector = reportSeconds = reportMaxSectors = reportUsed = 0;
    tableSectorNumber = 1;
    // Starts at the first data sector; NextNight adds each night's share to it.
    lastSectorTonight = tableSectors + 1;
    return 1;
}

// Marks the slots from the one holding the start up to, but not including, the one holding the
// end. 18:07 to 19:07 gives slots 73 to 84, which is 18:05 to 19:05. Parts outside the night are
// cut off.
void SamplingStrategy::FillSlotRange(int slots[kSlots], const VRT64& noon, const VRT64& from, const VRT64& to) {
    // Truncated towards zero, as the division of the two spans does.
    const std::int64_t lo = (from - noon).GetValue() / kSlot;
    const std::int64_t hi = (to - noon).GetValue() / kSlot;
    for (std::int64_t i = std::max<std::int64_t>(lo, 0); i < hi && i < kSlots; ++i) slots[i] = kSlotSeconds;
}

// Marks the slots wanted for one night before the period and the battery are applied. It returns 0
// when the night has no valid date or its sun times cannot be used.
int SamplingStrategy::FillNightSlots(int slots[kSlots], int night) {
    // The sun of the night's own date: the card counts nights from 2000.
    const VRT64 noon = NoonOfCardNight(night);
    VRT64 sunset, sunrise;
    if (totalPreset == kUntilBatteryDies) {
        std::fill(slots, slots + kSlots, kSlotSeconds);
        return 1;
    }
    std::fill(slots, slots + kSlots, 0);
    if (noon == VRT64::Invalid) return 0;
    const VRT64 midnight = noon + kHalfDay;
    if (NeedsPosition()) {
        // The sun calculation is given the longitude with its sign reversed, and the zone in
        // hours.
        if (sun.SetLocation(latitude, -longitude, zoneMinutes / 60.0) != 0) return 0;
        const double altitude = SunAltitudeForEvent(1);
        VRT64 day = FloorDay(noon);
        double set = 0, rise = 0;
        sun.SetDate(day);
        // Results below -900 are taken as no rise or set on that day. The others are fractions of
        // a day and are added to the date.
        if (sun.RiseSet(altitude, set, rise) != 0 || set < -900 || rise < -900) return 0;
        sunset = day;
        sunset += set * static_cast<double>(kDay);
        // Sunset belongs to the evening's date and sunrise to the next one, so the sun is asked a
        // second time.
        day = day + kDay;
        sun.SetDate(day);
        if (sun.RiseSet(altitude, set, rise) != 0 || set < -900 || rise < -900) return 0;
        sunrise = day;
        sunrise += rise * static_cast<double>(kDay);
        // Here day is the midnight in the middle of the night. Sunset must fall between noon and
        // midnight and sunrise between midnight and the next noon; a zone that does not fit the
        // position can break this order and fails the night.
        if (!(noon <= sunset && sunset <= day && day <= sunrise && sunrise <= noon + kDay)) return 0;
    }
    // Presets 2 to 8 use sunset or sunrise, so NeedsPosition must be true for them, as for the
    // bins by sun below; otherwise both times are still at their initial value.
    switch (sessionPreset) {
    case 1: FillSlotRange(slots, noon, noon, noon + kDay); break;
    case 2: FillSlotRange(slots, noon, sunset, sunrise); break;
    case 3: FillSlotRange(slots, noon, sunset, sunset + kHour); break;
    case 4: FillSlotRange(slots, noon, sunset, sunset + 2 * kHour); break;
    case 5:
        FillSlotRange(slots, noon, sunset, sunset + kHour);
        FillSlotRange(slots, noon, midnight - 30 * kMinute, midnight + 30 * kMinute);
        FillSlotRange(slots, noon, sunrise - kHour, sunrise);
        break;
    case 6:
        FillSlotRange(slots, noon, sunset, sunset + 2 * kHour);
        FillSlotRange(slots, noon, midnight - kHour, midnight + kHour);
        FillSlotRange(slots, noon, sunrise - 2 * kHour, sunrise);
        break;
    case 7:
        FillSlotRange(slots, noon, sunset - kHour, sunset + kHour);
        FillSlotRange(slots, noon, sunrise - kHour, sunrise + kHour);
        break;
    case 8:
        FillSlotRange(slots, noon, noon, sunset);
        FillSlotRange(slots, noon, sunrise, noon + kDay);
        break;
    default: break;
    }
    if (useFlexibleBySun) {
        const int s = static_cast<int>(std::clamp<std::int64_t>((sunset - noon).GetValue() / kSlot, 0, kSlots - 1));
        const int r = static_cast<int>(std::clamp<std::int64_t>((sunrise - noon).GetValue() / kSlot, 0, kSlots - 1));
        for (int k = 0; k < kBins; ++k) {
            if (!sunBins[k]) continue;
            // Bins 0 to 47 surround sunset and 48 to 95 sunrise, three slots each. Bin 0 begins 72
            // slots, or six hours, before sunset and bin 24 begins in the slot of sunset itself;
            // bin 72 does the same for sunrise.
            const int first = k < 48 ? s - 72 + 3 * k : r - 72 + 3 * (k - 48);
            for (int i = first; i < first + 3; ++i)
                if (i >= 0 && i < kSlots) slots[i] = kSlotSeconds;
        }
    }
    // Adds to what the preset and the sun bins marked. Bins count quarter hours from noon, so bin
    // 24 covers slots 72 to 74, from 18:00 to 18:15.
    if (useFlexibleByTime) {
        for (int k = 0; k < kBins; ++k)
            if (timeBins[k]) slots[3 * k] = slots[3 * k + 1] = slots[3 * k + 2] = kSlotSeconds;
    }
    return 1;
}

// Cuts one night's slots to the period, scales them by the recording factor and adds them to the
// running sums. It returns 0 when the slots of a night that is needed cannot be found.
int SamplingStrategy::BuildNightTable(int slots[kSlots], const VRT64& slot0, int night) {
    VRT64 start;
    if (totalPreset == kUntilBatteryDies || totalPreset == kTodayOnly) {
        // These presets begin at midnight of the first date, whatever the time of the clock.
        start = FloorDay(firstDate);
    } else {
        start = startTime > firstDate ? startTime : firstDate;
        // Rounded down so that the slot already running counts: a start at 15:07 takes the slot
        // from 15:05.
        start.FloorToSpan(kSlot);
    }
    nightUsed = 0;
    secondsTonight = 0;
    // A strategy with an end grants nothing after it: the module records on
    // whatever night a table grants, so slots kept past the end would have
    // it record night after night until the card is full. Only the endless
    // preset keeps every night (the battery ends it).
    const bool endless = totalPreset == kUntilBatteryDies;
    // A night wholly outside the period is not sampled, so its sun is never
    // asked for: a polar day or night there fails nothing.
    if (slot0 + kDay <= start || (!endless && slot0 >= lastDate)) {
        std::fill(slots, slots + kSlots, 0);
        return 1;
    }
    if (!FillNightSlots(slots, night)) return 0;
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i] == 0) continue;
        const VRT64 t = slot0 + static_cast<std::int64_t>(i) * kSlot;
        const bool inPeriod = t < lastDate;
        if (t < start || (!endless && !inPeriod)) {
            slots[i] = 0;
            continue;
        }
        nightUsed = 1;
        // Added before the factor is applied: this sum is what the user asked for, and the ratio
        // is measured against it.
        if (inPeriod) wantedSeconds += slots[i];
        // A ratio of 0.5 leaves 150 of the 300 seconds in each marked slot.
        if (recordingFactorOn) slots[i] = ToInt(recordingFactor * 300.0);
        // With the endless preset, slots past the last date stay in the table but are left out of
        // the sums.
        if (inPeriod) {
            secondsTonight += slots[i];
            slotSeconds[i] += slots[i];
            slotNights[i] += 1;
        }
    }
    return 1;
}

// Runs through every remaining night for its sums, and so uses them up: PrepareFirstNight must
// rewind before tables can be taken from NextNight.
int SamplingStrategy::ComputeTotals() {
    for (;;) {
        const int r = NextNight();
        if (r < 0) return 0;
        if (r == 0) break;
    }
    // In 64 bits: a far delay date must not wrap the day count.
    const double days = static_cast<double>(lastDate.GetDayNumber() - firstDate.GetDayNumber());
    periodSeconds = ToInt(days * 86400.0);
    SetCurrents();
    // The extra charge of saving one sector compared with just staying awake. For the default
    // detector it is (0.012 - 0.007) / 20 = 0.00025 coulombs, and dividing by 0.007 - 0.00025
    // gives about 0.037 s of recording lost per sector.
    chargePerSector = (currentSaving - currentAwake) / 20.0;
    const double awakeOverAsleep = currentAwake - currentAsleep;
    lostSecondsPerSector = awakeOverAsleep > 0 ? chargePerSector / awakeOverAsleep : 0.0;
    return 1;
}

// Finds the share of the wanted seconds that the battery can pay for. The trial pass at full
// length supplies the wanted seconds and the period; the charge is then divided between recording
// and sleeping.
int SamplingStrategy::ComputeSamplingRatio(double& ratio) {
    sectorsPerSecond = 0;
    lostSecondsPerSector = 0;
    // Neutral values for the trial pass: NextNight already divides by the granted seconds, which
    // are not known yet.
    grantedSeconds = 1;
    freeSectors = 0;
    const double charge = capacity * 3.6;  // mAh to coulombs
    if (totalPreset == kUntilBatteryDies) {
        ratio = 1.0;
        freeSectors = dataSectors;
        sectorsPerSecond = 100.0;
        wantedSeconds = grantedSeconds = 31'557'600;
        return 1;
    }
    if (!PrepareFirstNight(1, 1.0) || !ComputeTotals()) return 0;
    SetCurrents();
    const double period = periodSeconds;
    const double wanted = wantedSeconds;
    // The time the battery lasts when the module stays awake. If the period is no longer than
    // this, sleeping need not be considered.
    const double awakeLimit = currentAwake > 0 ? charge / currentAwake : 0.0;
    double afford = awakeLimit;
    if (period > awakeLimit) {
        const double span = currentAwake - currentAsleep;
        // Solves charge = afford x awake + (period - afford) x asleep. With 1000 mAh, or 3600
        // coulombs, 30 days and the default detector, sleeping through takes 648 coulombs and the
        // rest pays for about 437333 s awake.
        afford = span > 0 ? std::max(0.0, (charge - period * currentAsleep) / span) : 0.0;
    }
    // Compared in double: a large battery affords more seconds than an int holds.
    grantedSeconds = wantedSeconds;
    double spare = 0;
    // When the battery covers everything wanted, the charge left over pays for sectors saved
    // without loss of recording time. Otherwise the granted seconds are cut: 437333 of 1000000
    // wanted gives a ratio of about 0.437.
    if (std::trunc(afford) > wanted)
        spare = std::max(0.0, charge - ((period - wanted) * currentAsleep + wanted * currentAwake));
    else
        grantedSeconds = ToInt(afford);
    freeSectors = chargePerSector > 0 ? std::min(ToInt(spare / chargePerSector), dataSectors) : 0;
    freeSectors = std::max(freeSectors, 0);
    // A battery that affords nothing grants no sectors rather than dividing by zero.
    sectorsPerSecond = grantedSeconds > 0 ? static_cast<double>(dataSectors) / grantedSeconds : 0.0;
    // With nothing wanted the ratio is 1, which avoids a division by zero.
    ratio = wantedSeconds != 0 ? static_cast<double>(grantedSeconds) / wantedSeconds : 1.0;
    return 1;
}

// --- tables -----------------------------------------------------------------

int SamplingStrategy::EncodeSlotSeconds(int seconds) {
    if (seconds <= 0) return 0;
    if (seconds <= 240) return seconds;
    if (seconds <= 300) return 180 + seconds / 4;
    return 255;
}

int SamplingStrategy::DecodeSlotSeconds(int code) {
    code &= 0xFF;
    // The inverse of the encoding: 241 gives 244 and 255 gives 300.
    return code <= 240 ? code : 4 * code - 720;
}

std::int32_t SamplingStrategy::PackDate(const VRT64& t) {
    int y = 0, m = 0, d = 0;
    if (t == VRT64::Invalid || !t.GetDateFields(y, m, d)) return 0;
    // Year in the upper half, then a byte each for month and day: 10 March 2024 is 0x07E8030A. A
    // time without a date packs to 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(y) << 16) + m * 256 + d;
}

VRT64 SamplingStrategy::UnpackDate(std::int32_t packed) {
    VRT64 t;
    t.SetDate(packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF);
    return t;
}

// Prepares a table run; afterwards NextNight is called once for each sector until it returns 0.
int SamplingStrategy::BeginTables() {
    if (totalPreset == kUntilBatteryDies) {
        PrepareFirstNight(1, 1.0);
        const double days = static_cast<double>(lastDate.GetDayNumber() - firstDate.GetDayNumber());
        // The endless preset skips the battery calculation: the whole period counts as wanted and
        // as granted.
        periodSeconds = wantedSeconds = grantedSeconds = ToInt(days * 86400.0);
        sectorsPerSecond = 100.0;
        freeSectors = dataSectors;
        SetCurrents();
        chargePerSector = (currentSaving - currentAwake) / 20.0;
        lostSecondsPerSector = chargePerSector / (currentAwake - currentAsleep);
        return 1;
    }
    double ratio = 0;
    if (!ComputeSamplingRatio(ratio)) return 0;
    // The trial pass has used up all nights, so the run is rewound here, this time with the ratio
    // that fits the battery.
    return PrepareFirstNight(1, ratio);
}

// Builds the table sector of the current night and moves on to the next. It returns 1 when a
// sector is ready, 0 when all table sectors are done and -1 when the night's slots could not be
// found; the night counters then stay where they are.
int SamplingStrategy::NextNight() {
    if (nightsGenerated >= tableSectors) return 0;
    weekday = currentNight.GetWeekday();
    int slots[kSlots];
    if (!BuildNightTable(slots, currentNight, nightNumber)) return -1;
    std::uint8_t* b = sectorBuffer.data();
    std::fill(b, b + platform::kSectorBytes, 0xFF);
    // RepairResynchTimes stops copying at a sector without this lead byte.
    b[0] = 0xF0;
    PutInt(b + 1, tableSectorNumber);
    b[5] = 0xFF;
    b[6] = 0xF6;
    const VRTkorvo k(generatedAt.GetValue());
    const std::uint8_t stamp[7] = {k.ticks, k.tenths, k.second, k.minute, k.hour, k.day, k.block};
    std::copy(stamp, stamp + 7, b + 7);
    b[14] = 0xFF;
    b[15] = 0xFA;
    b[16] = 0x0A;
    b[17] = 0xFF;
    // The words from offset 64 to 92 and the slot codes from 96 on are read back at the same
    // offsets by the report methods, so both sides must change together.
    PutInt(b + 64, nightNumber);
    PutInt(b + 68, weekday);
    PutInt(b + 72, PackDate(NoonOfCardNight(nightNumber)));
    PutInt(b + 76, nightUsed);
    int free = 0;
    if (totalPreset == kUntilBatteryDies) {
        lastSectorTonight = dataSectors;
        free = freeSectors;
    } else {
        // In double: seconds times sectors overflows an int on a large card.
        free = grantedSeconds > 0 ? ToInt(static_cast<double>(secondsTonight) / grantedSeconds * freeSectors) : 0;
        const double next =
            static_cast<double>(lastSectorTonight) + static_cast<double>(ToInt(sectorsPerSecond * secondsTonight));
        // The end moves on by tonight's expected sectors. From sector 101, 36000 s at 0.01 sectors
        // per second end at 461; the result is capped at the number of data sectors.
        lastSectorTonight = ToInt(std::min(next, static_cast<double>(dataSectors)));
    }
    PutInt(b + 80, free);
    // Stored in microseconds; the reports divide by 1000 to show milliseconds.
    PutInt(b + 84, ToInt(lostSecondsPerSector * 1'000'000.0));
    PutInt(b + 92, lastSectorTonight);
    int sum = 0;
    for (int i = 0; i < kSlots; ++i) {
        const int code = EncodeSlotSeconds(slots[i]);
        b[kSlotBase + i] = static_cast<std::uint8_t>(code);
        // Adds the decoded value and not the planned one, so that the stored total matches what
        // the rounded codes grant.
        sum += DecodeSlotSeconds(code);
    }
    PutInt(b + 88, sum);
    tableSectorNumber += 1;
    currentNight = currentNight + kDay;
    nightNumber += 1;
    nightsGenerated += 1;
    return 1;
}

// Builds an average night for the signature sector. Each offset here is 64 less than the one where
// the signature report reads the same value, so this block belongs at offset 64 of that sector.
int SamplingStrategy::GenerateDefaultTable() {
    double ratio = 0;
    if (!ComputeSamplingRatio(ratio)) return 0;
    const int granted = grantedSeconds;
    const int free = freeSectors;
    if (!PrepareFirstNight(1, ratio) || !ComputeTotals()) return 0;
    const std::int64_t days = lastDate.GetDayNumber() - firstDate.GetDayNumber();
    periodSeconds = ToInt(static_cast<double>(days) * 86400.0);
    std::uint8_t* b = sectorBuffer.data();
    std::fill(b, b + platform::kSectorBytes, 0xFF);
    int sum = 0;
    for (int i = 0; i < kSlots; ++i) {
        const int code =
            slotNights[i] > 0 ? EncodeSlotSeconds(ToInt(static_cast<double>(slotSeconds[i]) / slotNights[i])) : 0;
        b[32 + i] = static_cast<std::uint8_t>(code);
        sum += DecodeSlotSeconds(code);
    }
    int freePerNight = free;
    int maxPerDay = free;
    if (totalPreset != kUntilBatteryDies) {
        freePerNight = granted > 0 ? ToInt(static_cast<double>(sum) / granted * free) : 0;
        // The data sectors are divided evenly over the days; a period of no days gives 0.
        maxPerDay = days > 0 ? static_cast<int>(dataSectors / days) : 0;
    }
    PutInt(b + 0, CardNightOf(firstDate));
    PutInt(b + 4, tableSectors + 1);
    PutInt(b + 8, PackDate(firstDate));
    PutInt(b + 12, 0);
    PutInt(b + 16, freePerNight);
    PutInt(b + 20, ToInt(lostSecondsPerSector * 1'000'000.0));
    PutInt(b + 24, sum);
    PutInt(b + 28, maxPerDay);
    return 1;
}

// --- reports ----------------------------------------------------------------

std::int32_t SamplingStrategy::Word(int offset) const {
    return static_cast<std::int32_t>(GetU32(sectorBuffer.data() + offset));
}

// The bytes go in from the lowest up, after three zero fields for the parts below a minute.
VRT64 SamplingStrategy::UnpackDelayTime(std::uint32_t word) {
    VRTkorvo k;
    k.SetFields(0, 0, 0, word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, (word >> 24) & 0xFF);
    return k.ToVRT64();
}

// Unlike the delay word, this one has the hours in its highest byte: 0x061E0000 is 6 h 30 min. The
// report counts it from noon and shows 18:30.
VRT64 SamplingStrategy::UnpackTimeOfDay(std::uint32_t word) {
    const std::int64_t hours = (word >> 24) & 0xFF, minutes = (word >> 16) & 0xFF;
    const std::int64_t seconds = (word >> 8) & 0xFF, tenths = word & 0xFF;
    return VRT64(hours * kHour + minutes * kMinute + seconds * VRT64::Second + tenths * 100'000);
}

// Loads the sector and sets the cursor to its first reported word. NextSignatureReportLine then
// gives one line a call, and an empty string marks the end.
std::string SamplingStrategy::BeginSignatureReport(const std::uint8_t* sector0) {
    std::copy(sector0, sector0 + platform::kSectorBytes, sectorBuffer.begin());
    runningSector = reportSeconds = reportMaxSectors = 0;
    reportSectorsPerSecond = 0;
    reportCursor = 32;
    return "Standard info from Signature Sector\n";
}

std::string SamplingStrategy::NextSignatureReportLine() {
    const int c = reportCursor;
    if (c >= kSlotBase && c < kSlotEnd) return NextSlotRun();
    const std::int32_t w = (c >= 32 && c < 96) ? Word(c) : 0;
    const auto u = static_cast<std::uint32_t>(w);
    reportCursor = c + 4;
    auto timeOfDay = [](std::uint32_t word) {
        const std::int64_t t = TimeOfDay((UnpackTimeOfDay(word) + kHalfDay).GetValue());
        return Printf("%s.%02d", HourMinuteSecond(t).c_str(), static_cast<int>(t % VRT64::Second / 10'000));
    };
    switch (c) {
    // The report also stores this count in the strategy, where it limits the sector estimates of
    // the slot lines that follow.
    case 32: totalSectors = w; return Printf("  DAT file size = %d sectors = %8.3lf MegaBytes\n", w, u / 2000.0);
    case 36: {
        if (u == 0) return "  Start not delayed\n";
        // The delay counts from the card's noon epoch already: no half day added.
        const VRT64 t = UnpackDelayTime(u);
        return Printf("  Start delayed till %s @ %s  \n", DateText(t).c_str(), HourMinute(t.GetValue()).c_str());
    }
    case 40: return u == 0 ? "  Begin recording not set\n" : Printf("  Begin recording at %s \n", timeOfDay(u).c_str());
    case 44:
        // The words between 48 and 63 are not reported.
        reportCursor = 64;
        return (u == 0 ? std::string("  End recording not set\n")
                       : Printf("  End recording at %s \n", timeOfDay(u).c_str())) +
               "\nDefault Sampling Strategy from Signature Sector\n";
    case 64: return Printf("  Night Number of first recording date %d\n", w);
    // Kept as the starting sector for the night reports that follow.
    case 68: firstDataSector = w; return Printf("  DAT offset of first data = %d sectors\n", w);
    case 72: return Printf("  First recording date %s \n", DateText(UnpackDate(w)).c_str());
    case 76: return w == 0 ? "  Recording every day \n" : Printf("  Days to miss between recording dates %d \n", w);
    case 80: return w > 0 ? Printf("  Free sectors per night = %d\n", w) : "  No free sectors\n";
    case 84: return Printf("  Time lost per non-free sector (milliseconds) = %8.3lf\n", w / 1000.0);
    case 88: reportSeconds = w; return Printf("  Total recording per night = %d seconds\n", w);
    case 92: {
        reportMaxSectors = w;
        std::string t = Printf("  Max sectors per day = %d\n", w) + "\nDefault Sampling Table\n";
        if (reportSeconds != 0) {
            // The average rate, from which NextSlotRun estimates how far each run fills the file.
            reportSectorsPerSecond = static_cast<double>(reportMaxSectors) / reportSeconds;
            t += Printf("For night: Max sectors = %d, Tot seconds = %d, Sectors/second = %lf\n", reportMaxSectors,
                        reportSeconds, reportSectorsPerSecond);
        }
        return t;
    }
    default: reportCursor = kSlotEnd; return std::string();
    }
}

std::string SamplingStrategy::BeginNightReport(int nightIndex, const std::uint8_t* sector) {
    std::copy(sector, sector + platform::kSectorBytes, sectorBuffer.begin());
    // The estimate carries on from night to night, so nights must be reported in order, beginning
    // with index 0.
    if (nightIndex == 0) runningSector = firstDataSector;
    reportSeconds = reportMaxSectors = 0;
    reportSectorsPerSecond = 0;
    reportCursor = 68;
    return Printf("Sampling data for Night Number %d\n", Word(64));
}

std::string SamplingStrategy::NextNightReportLine() {
    const int c = reportCursor;
    if (c >= kSlotBase && c < kSlotEnd) return NextSlotRun();
    const std::int32_t w = (c >= 64 && c < 96) ? Word(c) : 0;
    reportCursor = c + 4;
    switch (c) {
    case 68: return Printf("  %s %s\n", WeekdayName(w), DateText(UnpackDate(Word(72))).c_str());
    // The date at 72 was printed together with the weekday, so this step goes straight on to the
    // next word.
    case 72: reportCursor = 76; return NextNightReportLine();
    case 76:
        if (w) return "  Used for recording\n";
        // Skips the sector and time words, which have no meaning for an unused night.
        reportCursor = kSlotBase;
        return "  Not used for recording\n";
    case 80: return w > 0 ? Printf("  Free sectors for tonight = %d\n", w) : "  No free sectors for tonight\n";
    case 84: return Printf("  Time lost per non-free sector (milliseconds) = %8.3lf\n", w / 1000.0);
    case 88: reportSeconds = w; return Printf("  Total recording time granted tonight (seconds) = %d\n", w);
    case 92:
        // A night granted no seconds keeps the estimate where it is.
        reportSectorsPerSecond = reportSeconds != 0 ? (static_cast<double>(w) - runningSector) / reportSeconds : 0.0;
        return Printf("  Last file sector tonight = %d\nRecording events tonight:\n", w);
    default: reportCursor = kSlotEnd; return std::string();
    }
}

// Joins neighbouring full slots into one line and closes it with the slot after them, which may be
// partly used or empty. Codes 255, 255 and 120 from 18:00 on give 18:00 to 18:12 and 720 seconds.
// An empty string means that no slots are left.
std::string SamplingStrategy::NextSlotRun() {
    const std::uint8_t* b = sectorBuffer.data();
    int i = reportCursor;
    while (i < kSlotEnd && b[i] == 0) ++i;
    if (i >= kSlotEnd) {
        reportCursor = kSlotEnd;
        return std::string();
    }
    int j = i;
    if (b[i] == 255) {
        j = i + 1;
        while (j < kSlotEnd && b[j] == 255) ++j;
    }
    const std::int64_t start = static_cast<std::int64_t>(i - kSlotBase) * kSlot;
    // Kept when the full slots reach the end of the table: the run then lasts until the next noon.
    std::int64_t end = kDay;
    if (j < kSlotEnd)
        end = static_cast<std::int64_t>(j - kSlotBase) * kSlot +
              static_cast<std::int64_t>(DecodeSlotSeconds(b[j])) * VRT64::Second;
    const int total = static_cast<int>((end - start) / VRT64::Second);
    const int d = ToInt(total * reportSectorsPerSecond);
    // A run too short to fill a sector by the estimate still counts as one, up to the size of the
    // file.
    if (d > 0)
        runningSector = ToInt(static_cast<double>(runningSector) + d);
    else
        runningSector = ToInt(std::min(static_cast<double>(runningSector) + 1.0, static_cast<double>(totalSectors)));
    // The closing slot is part of this run, so the next search begins after it.
    reportCursor = std::min(j + 1, kSlotEnd);
    return Printf("  %s to %s  Total %5d secs  To sector %9d\n", HourMinute(start + kHalfDay).c_str(),
                  HourMinuteSecond(end + kHalfDay).c_str(), total, runningSector);
}

std::string SamplingStrategy::FormatNightTableHeader() {
    return "    NN\t      DOW\t         Date\tUsed\t     Sfree\t      Ts\tTgranted (s)\t       Slast\t\n";
}

std::string SamplingStrategy::FormatNightTableRow(int, const std::uint8_t* sector) {
    std::copy(sector, sector + platform::kSectorBytes, sectorBuffer.begin());
    std::string t =
        Printf("%6d\t%9s\t %12s\t", Word(64), WeekdayName(Word(68)), DateText(UnpackDate(Word(72))).c_str());
    // An unused night gets blanks of the same widths, which keeps the columns in line.
    if (Word(76))
        t += Printf(" Yes\t%10d\t%8.3lf\t%12d\t%12d\t", Word(80), Word(84) / 1000.0, Word(88), Word(92));
    else
        t += "  No\t" + std::string(10, ' ') + "\t" + std::string(8, ' ') + "\t" + std::string(12, ' ') + "\t" +
             std::string(12, ' ') + "\t";
    return t + "\n";
}

// Loads one night and returns the heading; up to 24 calls of FormatSlotGridRow then give the
// hours. As in the night report, index 0 restarts the sector count and later nights continue it.
std::string SamplingStrategy::FormatSlotGrid(int nightIndex, const std::uint8_t* sector) {
    std::copy(sector, sector + platform::kSectorBytes, sectorBuffer.begin());
    if (nightIndex == 0) runningSector = firstDataSector;
    reportSeconds = Word(88);
    reportSectorsPerSecond = reportSeconds >= 1 ? (static_cast<double>(Word(92)) - runningSector) / reportSeconds : 0.0;
    gridFraction = 0;
    reportCursor = kSlotBase;
    gridRow_ = 0;
    reportNight_ = Word(64);
    return "    NN Time   :00 :05 :10 :15 :20 :25 :30 :35 :40 :45 :50 :55        :00      :05      :10      :15   "
           "   :20      :25      :30      :35      :40      :45      :50      :55\n";
}

std::string SamplingStrategy::FormatSlotGridRow() {
    if (gridRow_ >= 24) return std::string();
    const int row = gridRow_++;
    std::string seconds, sectors;
    for (int k = 0; k < 12; ++k) {
        // Each row is one hour of twelve slots. Row 0 is the hour from 12:00, and row 12 the one
        // from midnight.
        const int g = DecodeSlotSeconds(sectorBuffer[kSlotBase + row * 12 + k]);
        const double x = g * reportSectorsPerSecond;
        // In double: a corrupt sector's rate must not overflow the estimate.
        double j = std::trunc(x);
        // Carries the cut-off parts from slot to slot. At 3.75 sectors a slot the steps are 3, 4,
        // 4 and 4, which add up to the exact 15.
        gridFraction += x - j;
        if (gridFraction >= 1) {
            gridFraction -= 1;
            j += 1;
        }
        // A slot with any recording moves the estimate on by at least one sector.
        if (g > 0) runningSector = ToInt(static_cast<double>(runningSector) + std::max(j, 1.0));
        runningSector = std::min(runningSector, totalSectors);
        seconds += Printf("%4d", g);
        sectors += Printf("%9d", runningSector);
    }
    std::string t = Printf("%6d%5s  %s  %s\n", reportNight_, HourMinute((row + 12) * kHour).c_str(), seconds.c_str(),
                           sectors.c_str());
    if (row == 23) t += "\n";
    return t;
}

std::string SamplingStrategy::FormatGraphicSummary(const VRT64& timeOfDay, const std::uint8_t codes[36]) {
    const std::int64_t t = timeOfDay.GetValue();
    auto hm = [](std::int64_t us) {
        const std::int64_t d = TimeOfDay(us);
        return Printf("%02d:%02d", static_cast<int>(d / kHour), static_cast<int>(d % kHour / kMinute));
    };
    std::string row = hm(t) + " to " + hm(t + 3 * kHour) + "  ";
    // The 36 dashes stand for the 36 codes of three hours. The loop takes one code for each dash,
    // so the pattern must not hold more dashes than there are codes.
    std::string pattern = " ---.---.---.---  ---.---.---.---  ---.---.---.---  \n";
    int slot = 0;
    for (char& ch : pattern) {
        if (ch != '-') continue;
        const int g = DecodeSlotSeconds(codes[slot++]);
        // X is a full slot; the other marks stand for more than 200, more than 100 and at least 1
        // second, and an empty slot keeps its dash.
        ch = g >= 300 ? 'X' : g > 200 ? '#' : g > 100 ? '+' : g > 0 ? '=' : '-';
    }
    return row + pattern + "\n\n\n";
}
