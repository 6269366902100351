#pragma once
// CardSectorDecoder: walks the 512-byte data sectors of a card data file and
// returns one event per call (a record, an interval, a wave sample, a
// special sector or an error), leaving the decoded values of that event in
// its public members.
//
// Use: AttachSector(buffer) once, then for each sector read the new bytes
// into the same buffer (or point `buffer` at them), set readIndex = 0 and
// call NextEvent() while readIndex < 512. CRC mode, wave mode and the interval accumulators carry
// from sector to sector until a restart record or Reset. CrcMismatch,
// BadSectorType, CrcModeMissing and Signature leave readIndex at 0: the
// caller leaves that sector. Every other event moves readIndex on, so the
// loop always ends; nothing throws.
//
// The buffer is the caller's and is only read; from a sector's first event
// on its bytes stay as they are (some of them are marked once a sector, at
// readIndex 0). Block data (GPS, weather and
// temperature/humidity dumps) are copied into Payload(), so the caller may
// read the next sector before using them. One thread at a time.
//
// Times: timeA is an absolute VRT64; timeB is, for time-stamped records, the
// stamp as microseconds from 2000-01-01 12:00:00 (see each event below).
// Intervals are microseconds.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/VRT64.h"
#include "core/VRcalc.h"
#include "formats/DatIntervalCode.h"
#include "formats/LeBytes.h"
#include "platform/SectorBytes.h"

// Event numbers returned by NextEvent. Values left in the members:
namespace SectorEvent {
enum : int {
    Filler = 0,          // nothing; also bytes past the limit, a wave 0x00 or 0xFF
    SectorHeader = 1,    // value3 = sector number
    Restart = 2,         // timeA, timeB; previous interval, sum and wave mode cleared
    DataEnd = 3,         // timeA, timeB
    Overflow = 4,        // timeA, timeB
    Powerdown = 5,       // timeA, timeB
    ClockCheck = 6,      // timeA, timeB
    TimePair = 7,        // timeA, timeB = the two absolute times
    GpsBlock = 8,        // value1 = version 1 or 2; payload 192 or 496 bytes; timeA, timeB
    ElkBlock = 9,        // text (14); payload 480 bytes; timeA, timeB
    MoistrixBlock = 10,  // value1, value2; payload 480 bytes; timeA
    WaveStart = 11,      // timeA
    WaveEnd = 12,        // timeA
    Id = 13,             // interval = two 32-bit words (first low); text (8)
    TwoValues = 20,      // value1, value2
    DivisionRatio = 21,  // value1
    Text = 22,           // text (14)
    Version = 23,        // text (6), "V-----" when it does not start with 'V'
    OneValue = 24,       // value1
    SixTimeBytes = 25,   // nothing
    CrcMode = 36,        // value1 (1 = sectors carry CRC-16)
    ReadingTime = 37,    // timeA, timeB
    TempHumidity = 38,   // value1 channel, value2 temperature, value3 humidity
    Voltage = 39,        // value1 channel, value2 voltage
    Signature = 40,      // value3 sector count; timeA start, timeB begin, timeC end
    TableSector = 45,    // whole sector skipped
    Interval = 50,       // interval, previousInterval, intervalSum
    WaveSample = 60,     // lastCode = b - 128, value1 = (b - 128) * 256

    BadHeaderType = -1,
    MissingFF = -2,
    CardError = -3,  // the module's own card-error record (timeA, timeB)
    UnknownSetting = -4,
    BeyondLimit = -5,
    BadTimePair = -6,
    GpsNoClock = -7,
    GpsBadVersion = -8,
    BadInterval = -10,
    BlockNoHeader = -11,
    CrcMismatch = -12,
    BadSectorType = -13,
    CrcModeMissing = -14,
};
}  // namespace SectorEvent

// The first byte of each record the module writes (bytes below 0xF0 begin
// interval codes), and the second byte of a setting record.
namespace RecordCode {
enum : std::uint8_t {
    SectorHeader = 0xF0,  // its sector's type follows the sector number
    Restart = 0xF1,
    DataEnd = 0xF2,
    Overflow = 0xF3,
    CardError = 0xF4,
    Powerdown = 0xF5,
    ClockCheck = 0xF6,
    TimePair = 0xF7,
    Gps = 0xF8,
    ElkBlock = 0xF9,
    Setting = 0xFA,
    MoistrixBlock = 0xFB,
    WaveStart = 0xFC,
    WaveEnd = 0xFD,
    Id = 0xFE,
    Filler = 0xFF,
};
}  // namespace RecordCode
// The type in a sector header (byte 5 of a data sector).
namespace SectorType {
enum : std::uint8_t { WithCrc = 0xF1, WithoutCrc = 0xFF };
}  // namespace SectorType
namespace SettingCode {
enum : std::uint8_t {
    TwoValues = 0x00,
    DivisionRatio = 0x01,
    Text = 0x02,
    Version = 0x03,
    OneValue = 0x04,
    SixTimeBytes = 0x05,
    CrcMode = 0x10,
    ReadingTime = 0x11,
    TempHumidity = 0x12,
    Voltage = 0x14,
};
}  // namespace SettingCode

// The sector after the one a decoder walks, as its caller has it: its 512
// bytes (valid until the caller moves on), or null where there is none or
// it cannot be read. Called on the caller's thread.
class NextSectorSource {
public:
    virtual const std::uint8_t* NextSector() = 0;

protected:
    ~NextSectorSource() = default;
};

class CardSectorDecoder {
public:
    static constexpr int kSectorBytes = platform::kSectorBytes;

    CardSectorDecoder();
    ~CardSectorDecoder() = default;
    CardSectorDecoder(const CardSectorDecoder&) = delete;
    CardSectorDecoder& operator=(const CardSectorDecoder&) = delete;

    // Read index 0, no buffer, payload empty, accumulators 0, CRC mode -1,
    // limit 511, wave mode off.
    void Reset();
    // Reset, then decode from buffer (512 bytes, owned by the caller).
    void AttachSector(const std::uint8_t* sector);
    // Takes up `other`'s walk where it stands, to read on without moving
    // it: the same bytes, place, limit, CRC mode, wave mode, base interval
    // and next sector; nothing else its caller handed it.
    void FollowFrom(const CardSectorDecoder& other);
    // The next event of the attached sector (SectorEvent).
    int NextEvent() {
        // Most of a card is interval codes and records: decoded here
        // without the calls of the general path (same result).
        const int i = readIndex;
        if (i > 0 && i <= limit && !(waveMode && i >= 15) && !IsTableSector()) {
            const std::uint8_t b = buffer[i];
            if (b >= 0xF0) {
                if (b != RecordCode::Filler) return RecordEvent(b);
            } else {
                lastCode = static_cast<std::int8_t>(b);
                if (b >= 0x80) return DecodeInterval(b);
                recordOffset = i;
                interval = previousInterval + DatIntervalCode::Change(b);
                previousInterval = interval;
                AddToSum(interval);
                readIndex = i + 1;
                return SectorEvent::Interval;
            }
        }
        return NextEventGeneral();
    }
    // NextEvent at a sector's start (readIndex 0): the sector's checks and
    // its first record.
    int StartSector();
    // True when NextEvent would decode a record (a code byte of 0xF0 to
    // 0xFE where a record may stand): TakeRecord then gives the same event
    // with fewer steps, and no interval, filler or sample path applies.
    bool AtRecord() const {
        const int i = readIndex;
        return i > 0 && i <= limit && !(waveMode && i >= 15) && buffer[i] >= 0xF0 && buffer[i] != RecordCode::Filler &&
               !IsTableSector();
    }
    int TakeRecord() { return RecordEvent(buffer[readIndex]); }
    // The run of one-byte interval changes at readIndex, decoded in one
    // loop as NextEvent would decode them one by one (each an Interval
    // event; the members end as after the last): at most `room` of them,
    // their intervals stored in `out`. Returns how many; 0 when the next
    // event is not such an interval.
    int IntervalRun(std::int64_t* out, int room);
    // What a run of one-byte changes comes to: how many intervals, their
    // sum (wrapping), the least, the most and the last of them.
    struct RunTotals {
        int count = 0;
        std::int64_t sum = 0, least = 0, most = 0, last = 0;
    };
    // The totals of the whole run IntervalRun would decode at readIndex,
    // leaving every member as it is (count 0: no such run).
    RunTotals PeekIntervalRun() const {
        // Most calls meet a record or a filler: those cost no call.
        const int first = readIndex, bound = RunBound();
        if (bound <= first) return {0, 0, previousInterval, previousInterval, previousInterval};
        return DecodeChanges(buffer + first, bound - first, previousInterval, nullptr);
    }
    // The same run's count, sum and last exactly, but its least and most
    // only bounded (no interval of the run lies below least or above most,
    // and least is at most 512 below the true least), for a caller that only
    // asks whether every interval lies in a range: where the bounds say no,
    // PeekIntervalRun tells. Cheaper than the exact extremes on a long run.
    RunTotals PeekIntervalRunBounds() const {
        const int first = readIndex, bound = RunBound();
        if (bound <= first) return {0, 0, previousInterval, previousInterval, previousInterval};
        return BoundChanges(buffer + first, bound - first, previousInterval);
    }
    // Moves on over the run PeekIntervalRun (or PeekIntervalRunBounds) just
    // gave, the members ending as after IntervalRun.
    void TakeIntervalRun(const RunTotals& run);

    // Steps over the same run without decoding it, for a pass that needs
    // no intervals: interval, previousInterval, intervalSum, lastCode and
    // recordOffset stay as they were, so later one-byte changes decode from
    // a stale interval until a longer code or a restart. Returns the bytes
    // stepped over.
    int SkipIntervalRun() {
        const int first = readIndex;
        if (RunBound() <= first) return 0;
        readIndex = RunEnd();
        return readIndex - first;
    }
    // Steps over every interval code at readIndex, runs of one-byte changes
    // and whole longer codes alike, for a pass that needs no intervals: the
    // members stay as SkipIntervalRun leaves them. Stops before a record, a
    // filler and a code that is cut by the limit or damaged, which NextEvent
    // then reports. Returns the bytes stepped over.
    int SkipIntervals() {
        // Most calls meet a record or a filler: those cost no call.
        return IntervalsAt() ? SkipIntervalCodes() : 0;
    }
    // Takes the interval codes at readIndex (runs of one-byte changes and
    // whole longer codes) as NextEvent and TakeIntervalRun would take them,
    // the members ending as after the last, while every interval lies in
    // [low, high); adds their sum (wrapping) to `sum`. Stops where
    // SkipIntervals stops, and before a code or run that holds an interval
    // outside the range. Returns the bytes taken.
    int TakeIntervalsWithin(std::int64_t low, std::int64_t high, std::int64_t& sum) {
        if (!IntervalsAt()) return 0;
        // A stretch worked out beforehand costs no walk's set-up.
        if (const KnownStretches* const known = knownStretches)
            if (const int n = TakeKnownStretch(*known, low, high, sum); n >= 0) return n;
        if (const int n = TakeLongRun(low, high, sum); n > 0) return n;
        return TakeIntervalCodes(low, high, sum);
    }
    // Steps over the filler at readIndex (0xFF bytes where a record may
    // stand, and every byte past the limit) as NextEvent would, one Filler
    // event a byte, which tells nothing: the members end as after the
    // last. Returns the bytes stepped over (0 at a sector's start).
    int SkipFillers() {
        // Most calls meet a run or a record.
        const int first = readIndex;
        if (first <= 0 || first >= kSectorBytes || (first <= limit && buffer[first] != 0xFF)) return 0;
        return SkipFillerBytes();
    }
    // The wave samples in a row at readIndex (bytes other than 0x00 and
    // 0xFF from offset 15 on, in wave mode, up to the limit), each of which
    // NextEvent would give as a WaveSample event; 0 when none stands there.
    int WaveSampleRun() const {
        const int first = readIndex;
        if (!waveMode || first < 15 || first > limit || IsTableSector()) return 0;
        return WaveSamplesEnd(first) - first;
    }
    // Moves on over `count` of the samples WaveSampleRun gave, the members
    // ending as after the last of them.
    void TakeWaveSamples(int count) {
        if (count <= 0) return;
        readIndex += count;
        const int b = buffer[readIndex - 1];
        lastCode = static_cast<std::int8_t>(b - 128);
        value1 = (b - 128) * 256;
    }
    // The record at readIndex, without the sector-start checks.
    int DecodeRecord();
    // The length, code byte included, of the record whose code byte stands
    // at `at` when it is of a known kind whose length is fixed
    // (FixedRecords) and all its bytes lie within the limit. Else 0: a
    // sector header, a block record, a setting of no known sub-code, an
    // interval code. Its closing 0xFF is not looked at.
    int FixedRecordLength(int at) const;
    // Whether a sector header begins at an offset from `from` up to `to`
    // (not included), its six bytes within the limit: 0xF0, a number and a
    // type byte of a data sector (0xF1 or 0xFF). With `strict`, only one of
    // this sector's own type whose number lies within kNearHeader of the
    // sector's own, as the module numbers the sectors around it: bytes of a
    // record the module wrote (a day number's low byte 0xF0 before filler)
    // are never taken for one.
    bool HeaderBegins(int from, int to, bool strict) const;
    static constexpr std::uint32_t kNearHeader = 64;
    // Whether a byte 0xF0, the first of a sector header, stands among the
    // bytes of the record just read after its code byte (recordOffset up to
    // readIndex, at least one byte): where none does, no header begins
    // inside it. Most records (a sector's clock record and CRC-mode
    // setting) fit one word.
    bool HeaderByteInRecord() const {
        const int from = recordOffset, n = readIndex - from;
        if (n <= 8 && from + 8 <= kSectorBytes)
            return (HeaderBytes(le::U64(buffer + from)) & (~std::uint64_t{0} >> (64 - 8 * n))) != 0;
        return HeaderByteIn(from, std::min(readIndex, kSectorBytes));
    }
    // The same for a record of a time stamp just read whole: its stamp and
    // closing byte are one word.
    bool HeaderByteInStamped() const { return HeaderBytes(le::U64(buffer + recordOffset)) != 0; }
    // True only when mode is 1 and the CRC-16 of bytes 0-509 equals the
    // little-endian word at 510.
    bool CheckCrc(int mode) const;
    // True when the sector holds the CRC-mode setting with value 1. Leaves
    // every member as it found it, readIndex at 0.
    bool FindCrcOnRecord();
    // A sampling-table sector: bytes 0, 5, 6, 14, 15, 16, 17 are 0xF0, 0xFF,
    // 0xF6, 0xFF, 0xFA, 0x0A, 0xFF.
    bool IsTableSector() const {
        const std::uint8_t* b = buffer;
        return b[0] == 0xF0 && b[5] == 0xFF && b[6] == 0xF6 && b[14] == 0xFF && b[15] == 0xFA && b[16] == 0x0A &&
               b[17] == 0xFF;
    }
    // True when the first 32 bytes are the card signature; then fills
    // value3 and times A, B and C (event 40).
    bool ReadSignatureSector();

    const std::uint8_t* Payload() const { return payload_.get(); }

    const std::uint8_t* buffer = nullptr;
    int readIndex = 0;   // 0..512; 512 = sector finished
    char text[16] = {};  // zero-terminated
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::uint32_t value3 = 0;
    int recordOffset = 0;       // just after the last record's code byte
    std::int64_t interval = 0;  // microseconds
    VRT64 timeA;
    VRT64 timeB;
    VRT64 timeC;
    int payloadLength = 0;
    bool waveMode = false;
    std::int64_t previousInterval = 0;
    std::int64_t intervalSum = 0;
    int crcMode = -1;  // -1 unknown, 0 no CRC, 1 CRC-16
    std::int8_t lastCode = 0;
    std::uint8_t timeBytes[8] = {};
    VRT64 epoch;      // 2000-01-01 12:00:00
    int limit = 511;  // last offset records may use: 509 or 511
    // A sector that carries a CRC sets crcPassed at its start when the CRC
    // holds. A caller that has seen the same bytes pass sets crcKnownGood
    // for the sector, and the check is not made again.
    bool crcPassed = false;
    bool crcKnownGood = false;
    // Where the caller finds the sector after the one decoded, or null. The
    // decoder does not read it: the passes judge by its clock record whether
    // a record closing this sector is the module's, which is seldom asked.
    NextSectorSource* nextSectors = nullptr;
    const std::uint8_t* NextSector() const { return nextSectors ? nextSectors->NextSector() : nullptr; }
    // Where the code byte of the last time pair read whole in the sector
    // stands (0: none yet): after it the module's clock reads as the pair
    // set it, which the passes hold a record closing the sector to.
    int pairAt = 0;
    // Where SkipIntervals must stop in the sector (bit i of word i / 64 for
    // byte i: SectorStops of its bytes), for a caller that had them made
    // beforehand, elsewhere; null: SkipIntervals makes them itself. Set for
    // each sector; the bytes must be those the stops were made from.
    const std::uint64_t* knownStops = nullptr;
    static constexpr int kStopWords = kSectorBytes / 64;
    // The stops of a whole sector for knownStops: its records, and every
    // byte with its top bit set one of whose data bytes (were it a lead)
    // has its top bit set too. Only where MakesStops: below the AVX2 level
    // SkipIntervals goes lead by lead. Any thread.
    bool MakesStops() const;
    void SectorStops(const std::uint8_t* sector, std::uint64_t (&stops)[kStopWords]) const;

    // What TakeIntervalsWithin takes from one place of a sector, worked out
    // beforehand (on another thread) by FindStretches: from `from` the run
    // of one-byte changes up to the first longer code, record or the limit
    // (`changes` of them: the sum q of their changes, the sum of their
    // running sums and the least and most running sum), and then what the
    // walk takes from there on, which no interval before it changes: `rest`
    // bytes, their intervals' sum (wrapping), the last interval and the
    // offset of the last code. Made at `limit`, outside wave mode.
    struct KnownStretch {
        std::int16_t from = 0, changes = 0, rest = 0, lastOffset = 0, limit = 0;
        std::int32_t q = 0, least = 0, most = 0;
        std::int64_t runningSums = 0;
        std::uint64_t restSum = 0;
        std::int64_t restLast = 0;
    };
    // A sector's stretches for the range [low, high): bit i of at[i / 64]
    // marks one from byte i, the stretches in rising order of `from`.
    struct KnownStretches {
        std::int64_t low = 0, high = 0;
        std::uint64_t at[kStopWords] = {};
        const KnownStretch* stretch = nullptr;
    };
    // Set for each sector, as knownStops, by a caller that had the
    // sector's stretches made beforehand (null: none); TakeIntervalsWithin
    // over [low, high) then takes a stretch from them where its first
    // run's intervals stay in the range, and else walks as without them.
    const KnownStretches* knownStretches = nullptr;
    // Walks the attached sector from its start as a pass walks it (its
    // records taken, its intervals stepped over) and appends to `list` what
    // TakeIntervalsWithin(low, high) takes from each place it would be
    // asked at, where it takes anything; marks them in `into`. The CRC is
    // not checked (what is found holds for the bytes, whatever the CRC
    // says); CRC mode and wave mode carry from sector to sector as in a
    // pass. For a decoder of its own (the members are left as the walk
    // leaves them).
    void FindStretches(std::int64_t low, std::int64_t high, KnownStretches& into, std::vector<KnownStretch>& list);

private:
    // The top bit of each byte of x that is 0xF0, and perhaps of bytes above
    // such a byte (a borrow runs upwards): nonzero exactly when one is.
    static std::uint64_t HeaderBytes(std::uint64_t x) {
        x ^= 0xF0F0F0F0F0F0F0F0ULL;
        return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
    }
    // HeaderByteInRecord over the bytes from `from` up to `end`.
    bool HeaderByteIn(int from, int end) const;
    int NextEventGeneral();
    // True when an interval code may stand at readIndex (no record, filler
    // or table sector there): SkipIntervals and TakeIntervalsWithin walk on
    // only then.
    bool IntervalsAt() const {
        const int first = readIndex;
        return first > 0 && first <= limit && buffer[first] < 0xF0 && !IsTableSector();
    }
    int SkipIntervalCodes();
    int TakeIntervalCodes(std::int64_t low, std::int64_t high, std::int64_t& sum);
    // TakeIntervalCodes where a run of one-byte changes (perhaps after one
    // longer code) whose first 64 bytes are all changes stands at
    // readIndex, at the AVX2 level: the run without the walk's set-up (most
    // of a sector of a long call is one such run), then the codes after it
    // as the walk takes them. 0, with nothing taken, where none stands
    // there or the run's intervals may leave [low, high).
    int TakeLongRun(std::int64_t low, std::int64_t high, std::int64_t& sum);
    // TakeIntervalCodes from the known stretch at readIndex; -1, with
    // nothing taken, where none is known there or its first run's
    // intervals leave [low, high).
    int TakeKnownStretch(const KnownStretches& known, std::int64_t low, std::int64_t high, std::int64_t& sum);
    // The record whose code byte (0xF0 to 0xFE) stands at readIndex, past
    // DecodeRecord's checks.
    int RecordEvent(std::uint8_t code);
    // Moves over the record at readIndex as TakeRecord would, for a walk
    // that needs only where the record ends and the modes it sets: a time
    // record's stamp and a CRC-mode setting's value are not decoded (timeA,
    // timeB, timeBytes, value1, lastCode and recordOffset may be left as
    // they were).
    void StepRecord();
    // The sector header record at readIndex, whole: its sector number and
    // type (E::BadHeaderType for a type no data sector has).
    int SectorHeaderRecord();
    // The totals of the one-byte changes from the interval `previous` up to
    // the first byte that is not one, at most `most` (below 512) of them,
    // each interval stored in `out` unless it is null (`out` has room for
    // `most`; no byte from `most` on is read).
    RunTotals DecodeChanges(const std::uint8_t* codes, int most, std::int64_t previous, std::int64_t* out) const;
    // DecodeChanges's totals without `out`, least and most only bounded.
    RunTotals BoundChanges(const std::uint8_t* codes, int most, std::int64_t previous) const;
    // The furthest a run of one-byte interval codes at readIndex may reach
    // whatever its later bytes (readIndex itself, or less, when no run
    // starts there): the conditions of NextEvent's one-byte path hold up to
    // there; in wave mode the codes end where the samples begin.
    int RunBound() const {
        const int first = readIndex;
        if (first <= 0 || first > limit || buffer[first] >= 0x80 || IsTableSector()) return first;
        return CodesEnd();
    }
    // TakeIntervalsWithin over a whole stretch of codes at once, from
    // readIndex to the first record or damaged code (a vector level, not
    // in wave mode); -1, with nothing taken, where an interval of it lies
    // outside [low, high) or the bounds cannot tell that none does.
    int TakeStretch(std::int64_t low, std::int64_t high, std::int64_t& sum);
    // Whether the `count` one-byte changes at codes after the interval v,
    // and v itself where a longer code (`lead`) gave it, lie in [low, high).
    bool RunWithin(const std::uint8_t* codes, int count, std::int64_t v, bool lead, std::int64_t low,
                   std::int64_t high) const;
    // SkipFillers past its first byte's checks.
    int SkipFillerBytes();
    // Where the codes of a run may reach (RunBound's end when a run starts
    // at readIndex): the limit, or offset 14 in wave mode, plus one.
    int CodesEnd() const { return (waveMode && limit > 14 ? 14 : limit) + 1; }
    // The bits of the attached sector's bytes with their top bit set (bit i
    // of tops_[i / 64] for byte i), made once a sector: runs of one-byte
    // codes end at the next of them.
    const std::uint64_t* Tops() {
        if (topsOf_ != buffer) MarkTops();
        return tops_;
    }
    // The top bits of the 64 bytes from i (none past the sector's end), from
    // the words Tops gave.
    static std::uint64_t TopsFrom(const std::uint64_t* tops, int i) {
        const auto at = static_cast<unsigned>(i);  // i is never negative
        const unsigned w = at / 64, shift = at % 64;
        return tops[w] >> shift | (tops[w + 1] << 1) << (63 - shift);
    }
    void MarkTops();
    // The first byte from `first` up to the limit that is 0x00 or 0xFF (the
    // end of a run of wave samples), else the limit plus one.
    int WaveSamplesEnd(int first) const;
    // The first byte from i (below end) with its top bit set, else end.
    int NextTop(int i, int end);
    // Where the run of one-byte interval codes at readIndex ends (readIndex
    // itself when there is none).
    int RunEnd();
    // The members after codes were taken whole: the last code's byte at
    // `last`, the last interval `value`, and the intervals' sum `taken`
    // (wrapping) added to intervalSum and to `sum`.
    void Took(int last, std::int64_t value, std::uint64_t taken, std::int64_t& sum) {
        lastCode = static_cast<std::int8_t>(buffer[last]);
        recordOffset = last;
        interval = previousInterval = value;
        AddToSum(static_cast<std::int64_t>(taken));
        sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(sum) + taken);
    }
    // Wraps rather than overflowing on a card made to overflow it.
    void AddToSum(std::int64_t v) {
        intervalSum =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(intervalSum) + static_cast<std::uint64_t>(v));
    }
    // Sets timeBytes from the 8 bytes at p; returns the stamp in
    // microseconds from the epoch.
    std::int64_t TakeStamp(const std::uint8_t* p);
    int DecodeSetting();
    int DecodeInterval(std::uint8_t first);
    int DecodeTimePair();
    int DecodeGps();
    bool BeyondLimit(int n) const { return readIndex + n > limit; }
    // The record at readIndex is the CRC-mode setting (four bytes, closed by
    // 0xFF) that every sector with a CRC holds.
    bool AtCrcModeSetting() const {
        return !BeyondLimit(3) && buffer[readIndex + 1] == SettingCode::CrcMode && buffer[readIndex + 3] == 0xFF;
    }
    void CopyPayload(int from, int length);

    std::unique_ptr<std::uint8_t[]> payload_;
    // The runs of interval codes use the vector units up to this level
    // (platform::VectorLevel() when the decoder is made); every level
    // decodes alike.
    const int vectorLevel_;
    VRcalc calc_;
    bool searching_ = false;                // inside FindCrcOnRecord: payload untouched
    const std::uint8_t* topsOf_ = nullptr;  // the sector tops_ belongs to
    // The sector of a stretch that held an interval outside the range:
    // its other stretches go code by code, not taken whole again (a
    // sector of many such would pay the whole stretch's steps each time).
    const std::uint8_t* stretchless_ = nullptr;
    std::uint64_t tops_[kSectorBytes / 64 + 1] = {};  // the last word stays 0
};
