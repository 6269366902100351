#pragma once
// The KORVO storage module's sampling strategy: over which dates it records,
// in which five-minute slots of each night and for how many seconds, scaled
// to what the battery affords. Turns the user's choices (a total-dataset
// preset, a daily-session preset, fifteen-minute blocks by clock time or
// relative to sunset and sunrise, the position, battery and detector) into
// one table of 288 slots per night, generates the card's sampling-table
// sectors and the default table of sector 0, and formats the report lines of
// those sectors.
//
// A night runs from 12:00 of a day to 12:00 of the next (local time, no
// zone); slot i covers [12:00 + 300 i s, 12:00 + 300 (i+1) s). Each pass
// (ComputeSamplingRatio, BeginTables, GenerateDefaultTable) reads the clock
// (platform::LocalNow) again: the period and the first night follow the
// time of the pass.
//
// A plain value: copy it freely (Assign is the copy). One thread at a time.
#include <array>
#include <cstdint>
#include <string>

#include "core/VRT64.h"
#include "core/astro.h"
#include "platform/SectorBytes.h"

class SamplingStrategy {
public:
    static constexpr int kSlots = 288;
    static constexpr int kBins = 96;
    static constexpr int kSlotSeconds = 300;
    static constexpr std::int64_t kSlotSpan = 300 * VRT64::Second;
    static constexpr int kTableSectors = 512;
    // Days from 1970-01-01 to 2000-01-01: night numbers on the card count
    // from 2000-01-01 12:00.
    static constexpr int kCardEpochDays = 10'957;
    // The battery capacities (mAh) the wizard offers, in radio order.
    static constexpr int kCapacityCount = 30;
    static const int kCapacities[kCapacityCount];

    enum TotalPreset : int {
        kUntilBatteryDies = 0,
        kTodayOnly = 1,
        kTwoDays = 2,
        kFourDays = 3,
        kOneWeek = 4,
        kTwoWeeks = 5,
        kOneMonth = 6,
        kTwoMonths = 7,
        kFourMonths = 8,
        kSixMonths = 9,
        kManual = 10,
    };
    enum IntervalKind : int { kDays = 0, kWeeks = 1, kMonths = 2 };

    SamplingStrategy();
    void Init(int sectorBytes);
    // Clears the dates, the position, all bins and the card layout; presets,
    // flags, counts, capacity and detector keep their values.
    void Reset();
    void Assign(const SamplingStrategy& other) { *this = other; }
    int GetSectorBytes() const { return sectorBytes; }

    // --- bins, position, presets ------------------------------------------
    // Mask 0 bit n = bin n, mask 1 bit n = bin 32 + n, mask 2 bit n = bin 64 + n.
    void GetTimeBinMasks(std::uint32_t& m0, std::uint32_t& m1, std::uint32_t& m2) const;
    void SetTimeBinMasks(std::uint32_t m0, std::uint32_t m1, std::uint32_t m2);
    void GetSunBinMasks(std::uint32_t& m0, std::uint32_t& m1, std::uint32_t& m2) const;
    void SetSunBinMasks(std::uint32_t m0, std::uint32_t m1, std::uint32_t m2);
    // i in 0..95; other indexes read 0 and set nothing.
    int GetTimeBin(int i) const;
    void SetTimeBin(int i, int flag);
    int GetSunBin(int i) const;
    void SetSunBin(int i, int flag);
    void GetFlexibleModes(int& bySun, int& byTime) const {
        bySun = useFlexibleBySun;
        byTime = useFlexibleByTime;
    }
    void SetFlexibleModes(int bySun, int byTime) {
        useFlexibleBySun = bySun;
        useFlexibleByTime = byTime;
    }
    // Millionths of a degree (north and east positive; the getter rounds
    // half away from zero) and zone minutes east of UT.
    void GetPosition(int& latitudeE6, int& longitudeE6, int& zone) const;
    void SetPosition(int latitudeE6, int longitudeE6, int zone);
    // Degrees and zone hours (stored as minutes, rounded half away from zero).
    void GetPositionDegrees(double& lat, double& lon, double& zoneHours) const;
    void SetPositionDegrees(double lat, double lon, double zoneHours);
    int GetSessionPreset() const { return sessionPreset; }
    void SetSessionPreset(int p) { sessionPreset = p; }
    int GetTotalPreset() const { return totalPreset; }
    void SetTotalPreset(int p) { totalPreset = p; }
    int GetTotalSettings(int& delayOn, VRT64& delay, int& interval, int& days, int& weeks, int& months) const;
    void SetTotalSettings(int delayOn, const VRT64& delay, int interval, int days, int weeks, int months);
    int GetCapacity() const { return capacity; }  // mAh
    void SetCapacity(int mAh) { capacity = mAh; }
    int GetDetectorType() const { return detectorType; }
    void SetDetectorType(int type) {
        detectorType = type;
        SetCurrents();
    }
    bool IsUntilBatteryDies() const { return totalPreset == kUntilBatteryDies; }
    // Sun-relative blocks or a session preset that depends on sunset/sunrise.
    bool NeedsPosition() const { return useFlexibleBySun != 0 || sessionPreset > 1; }
    // dataSectors = total - table - 1, firstDataSector = table + 1.
    void SetSectorLayout(int total, int table);

    // --- computation --------------------------------------------------------
    void ComputePeriod(const VRT64& now, VRT64& first, VRT64& start, VRT64& last);
    int PrepareFirstNight(int factorOn, double factor);
    // Raw slots (0 or 300) of the night `night` (counted from 2000-01-01
    // 12:00); 0 when the position is refused or the sun does not set or
    // rise in its half of that night.
    int FillNightSlots(int slots[kSlots], int night);
    static void FillSlotRange(int slots[kSlots], const VRT64& noon, const VRT64& from, const VRT64& to);
    int BuildNightTable(int slots[kSlots], const VRT64& slot0, int night);
    int ComputeTotals();
    // The nett sampling ratio the battery affords (0..1); 1 or 0 on failure.
    int ComputeSamplingRatio(double& ratio);
    void SetCurrents();
    static double SunAltitudeForEvent(int kind);

    // --- tables on the card -------------------------------------------------
    int BeginTables();
    // sectorBuffer = the next night's table sector: 1, 0 when all
    // tableSectors are done, -1 when the night cannot be computed.
    int NextNight();
    // sectorBuffer bytes 0-319 = the default table (sector 0 offsets 64-383).
    int GenerateDefaultTable();
    static int EncodeSlotSeconds(int seconds);
    static int DecodeSlotSeconds(int code);
    static std::int32_t PackDate(const VRT64& t);
    static VRT64 UnpackDate(std::int32_t packed);

    // --- reports (each works on a copy of one sector in sectorBuffer) -----
    std::string BeginSignatureReport(const std::uint8_t* sector0);
    // "" at the end.
    std::string NextSignatureReportLine();
    std::string BeginNightReport(int nightIndex, const std::uint8_t* sector);
    std::string NextNightReportLine();
    static std::string FormatNightTableHeader();
    std::string FormatNightTableRow(int nightIndex, const std::uint8_t* sector);
    std::string FormatSlotGrid(int nightIndex, const std::uint8_t* sector);
    // 24 rows, then "".
    std::string FormatSlotGridRow();
    // One three-hour picture row of 36 slot codes starting at timeOfDay.
    static std::string FormatGraphicSummary(const VRT64& timeOfDay, const std::uint8_t codes[36]);
    static VRT64 UnpackDelayTime(std::uint32_t word);
    static VRT64 UnpackTimeOfDay(std::uint32_t word);

    // Calendar arithmetic; an overflow gives VRT64::Invalid, a target date
    // that cannot be made leaves AddMonths' value unchanged. AddMonths keeps
    // the time of day and ends a short month on its last day.
    static VRT64 AddDays(const VRT64& t, int n);
    static VRT64 AddWeeks(const VRT64& t, int n);
    static VRT64 AddMonths(const VRT64& t, int n);

    // --- fields ---------------------------------------------------------------
    int detectorType = 0;
    int totalPreset = 1;
    int useDelay = 0;
    VRT64 delayDate;
    int intervalKind = 0;
    int dayCount = 1, weekCount = 1, monthCount = 1;
    int sessionPreset = 1;
    std::array<std::uint8_t, platform::kSectorBytes> sectorBuffer{};
    double currentAsleep = 0, currentAwake = 0, currentSaving = 0;  // amperes
    int sectorBytes = platform::kSectorBytes;
    VRT64 firstDate, startTime, lastDate;
    int useFlexibleBySun = 0;
    std::array<int, kBins> sunBins{};
    int useFlexibleByTime = 0;
    std::array<int, kBins> timeBins{};
    double latitude = 0, longitude = 0;  // degrees, north and east positive
    int zoneMinutes = 0;
    double gridFraction = 0;
    int dataSectors = 0, totalSectors = 0, firstDataSector = 0;
    astro sun;
    std::array<int, kSlots> slotSeconds{};
    std::array<int, kSlots> slotNights{};
    int capacity = 0;  // mAh
    int periodSeconds = 0, wantedSeconds = 0, grantedSeconds = 0;
    double lostSecondsPerSector = 0;
    int freeSectors = 0;
    double chargePerSector = 0;  // coulombs
    double sectorsPerSecond = 0;
    VRT64 currentNight;
    int nightNumber = 0;
    int tableSectorNumber = 1;
    int weekday = 0;
    int nightUsed = 0;
    int secondsTonight = 0;
    int lastSectorTonight = 0;
    VRT64 now;
    VRT64 generatedAt;  // clock reading of the pass, stamped into each table sector
    int reportCursor = 0;
    int nightsGenerated = 0;
    int tableSectors = 0;
    int runningSector = 0, reportSeconds = 0, reportMaxSectors = 0;
    int reportUsed = 0;
    double reportSectorsPerSecond = 0;
    int recordingFactorOn = 0;
    double recordingFactor = 1.0;

private:
    std::string NextSlotRun();
    std::int32_t Word(int offset) const;
    int gridRow_ = 0;
    int reportNight_ = 0;
};
