#pragma once
// The second pass of a card download over the data sectors the first pass
// found: it decodes the intervals and records afresh, keeps the data clock
// and the division ratio in force, opens each sector in the status file,
// hands the intervals, restarts, waves and the card's identity to the
// recordings (RecordingSink) and the readings to the outputs.
// After damaged sectors (or sectors the first pass stepped over) the data
// go on from the next good sector: its wave mode is settled, and the
// intervals decoded after the damage are held until a clock record places
// them (Hold, Place).
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cardreader/DownloadParts.h"
#include "core/VRT64.h"

class DownloadOutputs;
class RecordingSink;

class SectorWindow;

class CardSecondPass final : private NextSectorSource {
public:
    using Flow = DownloadFlow;

    // sink: the recordings (never null); hand: it takes the intervals (it is
    // not the sink that does nothing).
    CardSecondPass(DownloadRun& run, RecordingSink* sink, bool hand, CardInput& input, const DataExtent& extent,
                   ClockSpan& clocks, DownloadOutputs& outputs, OutputNames& names);

    // Before each run.
    void Reset();
    Flow Run();

    // The sector being read, and the division ratio of the recordings: the
    // dialog's (autoDivRat) until the card's own record sets another.
    std::uint64_t SectorCounter() const { return counter_; }
    int DivisionRatio() const { return divRatio_; }
    // An output could not be opened (the pass aborted for it).
    bool OutputFailed() const { return outputFailed_; }

private:
    const std::uint8_t* NextSector() override;
    Flow SecondPassEvent(int e);
    // A sector's header, clock record (the first one after the header
    // opens the sector) and CRC-mode setting, which Run takes itself; then
    // the steps of SecondPassEvent: a division ratio, an interval of its
    // own, and the errors.
    Flow SectorHeader();
    Flow ClockCheck() { return headerMark_ ? OpenSector() : Flow::Go; }
    void CrcModeSetting();
    Flow OpenSector();
    Flow NewDivisionRatio();
    Flow SingleInterval();
    // Data that ended go on at a time pair (resumeAtPair_), its first
    // interval's first piece `first` long: recording starts again on the
    // pair's time (the clock as set, ClockAsSet) less that piece.
    Flow ResumeAtPair(std::int64_t first);
    Flow DamagedData(int e);
    // afterDamage: recording goes on after damaged sectors, at the time t
    // that places the data after them; an overflow met before stays for the
    // next restart record.
    Flow Restart(VRT64 t, bool afterDamage = false);
    void StartWave(VRT64 t);
    Flow EndWave(VRT64 t);
    // A sector was lost (damaged, or stepped over): what was held is placed,
    // `line` (when not empty) is logged and the outputs end here.
    Flow LostSector(const std::string& line);
    // The `count` sectors from `first` on (counted by their place in the
    // card file) were stepped over: each is named as lost, as above.
    Flow LostSectors(std::uint64_t first, int count);
    // The first good sector after damaged ones, its clock record at t.
    Flow AfterDamage(VRT64 t);
    // The first pass cut the data at the interval code the decoder stands
    // at (they ran past the next sector's clock record there): `line` is
    // logged, the outputs end, and the rest of the sector is read on: its
    // records as anywhere (AfterCut), its interval codes, which the misread
    // may be among, stepped over up to the first record that reads the
    // clock, where the data go on (a restart, a wave's start, a time pair:
    // AfterCutPair with the `count` intervals decoded after the pair). With
    // none, the data go on from the next sector's clock record, as after
    // damage.
    Flow Cut(const std::string& line);
    Flow AfterCut(int e);
    Flow AfterCutPair(int count);
    // Intervals decoded on a known base after the damage, held until a
    // clock record places them: `clock` is that record's time (the held
    // intervals end there), or absent when none came in time.
    // As TakeIntervals is given them.
    void Hold(const std::int64_t* v, int count, int after);
    Flow Place(std::optional<VRT64> clock);
    // The data end at an error: `line` (when not empty) is logged at
    // LineClock and the outputs end.
    void ErrorEnding(const std::string& line);
    // The data clock, no later than the next sector's clock record where
    // that stands after the sector's own.
    VRT64 LineClock();
    void CloseOutputs(bool flush);
    // Intervals decoded in a row, the first at read index `after` - 1 and
    // each next one byte on (or one interval ending before `after`): the
    // data clock, the log of short ones and the outputs. False when an
    // output failed.
    bool TakeIntervals(const std::int64_t* v, int count, int after);
    void SmallData(std::int64_t v, int after);
    void OnId();
    // The first pass saw sector n's CRC hold (n rising).
    bool CrcSeenGood(std::uint64_t n);
    // Whether the first pass found the time pair, restart or wave end that
    // ends at `offset` of sector n contradicted by the clock after it (n
    // rising).
    bool StampContradicted(std::uint64_t n, int offset);
    // The offset of the next interval code at which the first pass found
    // sector n's data run past the next sector's clock record (a cut), or
    // kNoCut, a place no read index reaches; each is given once (n rising,
    // and within a sector the cuts in their order).
    static constexpr int kNoCut = INT_MAX;
    int PastClockIn(std::uint64_t n);
    // Whether the first pass found sector n's clock record read late (n
    // rising).
    bool LateClock(std::uint64_t n);
    bool Log(std::string_view text, VRT64 t = VRT64(0));
    // The line of a sector opened, or of a wave's sector (made in place).
    void LogOpenSector(bool wave);

    PontrixDlgValues& v_;
    DownloadAsker& ask_;
    const std::string& out_;
    const std::atomic<int>* const& stop_;
    RecordingSink* const sink_;
    const bool hand_;
    CardInput& input_;
    const DataExtent& extent_;
    ClockSpan& clocks_;
    DownloadOutputs& outputs_;
    OutputNames& names_;

    std::uint64_t counter_ = 0;
    // The window of the pass while it runs, and the sector after counter_
    // when read outside it: a record closing a sector whose CRC did not hold
    // is judged by that sector's clock record too (NextSector).
    SectorWindow* window_ = nullptr;
    std::uint8_t nextOwn_[512] = {};
    std::size_t crcRun_ = 0;        // the place in the extent's CRC-good runs
    std::size_t pastClockRun_ = 0;  // and in its list of sectors run past the clock
    std::size_t stampRun_ = 0;      // and in its list of contradicted stamps
    std::size_t lateClockRun_ = 0;  // and in its list of clock records read late
    // The data clock, the recording's (less the GPS correction), and the
    // resynchronisation: 1 from its record to the first interval after it,
    // 2 until its line is logged; its times A, O and I.
    VRT64 dataClock_, recordingClock_;
    int resynch_ = 0;
    VRT64 timeA_, timeO_, timeI_;
    // The pair's second time is the time the clock was set to: else (that
    // time far outside the years a set clock reads, its first inside) the
    // time set is not known, and the interval queue is not tied to it.
    bool setTimeKnown_ = true;
    // A time pair ended a stretch of ended data: its first interval places
    // the data after it (ResumeAtPair).
    bool resumeAtPair_ = false;
    int divRatio_ = 8;
    bool dataEnded_ = false, overflow_ = false;
    bool waveOpen_ = false;
    bool headerMark_ = false;  // a sector header waits for its clock record
    // The sector number of an "Open Sector" line, right-aligned in seven
    // places or more. The status file has a line for every sector and the
    // numbers mostly follow on: the text is counted up in place, and
    // another number made afresh.
    class SectorNumberText {
    public:
        // Writes the field from `at` on (and up to 16 bytes past it, which
        // a status line's room holds); returns its end.
        char* Put(char* at, std::uint32_t sector);

    private:
        bool CountUp();
        void Make(std::uint32_t sector);

        std::uint64_t next_ = std::uint64_t{1} << 32;  // no sector's number
        int width_ = 7;
        char field_[16] = {};
    } sectorNumber_;
    // The night of the recording (once one began) and its folder.
    struct Night {
        int number = 0;
        bool have = false;
        std::string folder;
    } night_;
    std::string firmware_;
    bool outputFailed_ = false;
    // The data after damaged sectors.
    struct Damage {
        // A damaged sector was met: the next good one settles the wave mode
        // and its clock record places what follows.
        bool afterDamage = false;
        // After the damage, intervals wait for a code that gives an interval
        // whole: the one-byte changes before it build on intervals that
        // were lost, and neither their values nor their sum is known.
        bool resumePending = false;
        // From that code on the intervals are known but not yet their time:
        // they are held until the next sector's clock record, from which
        // they are counted back when an interval opens that sector (before
        // a record the pause is not known). Otherwise (a record opens it,
        // the data end first, an error, a record that needs the clock), the
        // clock record of the sector they began in places them: an error of
        // the lost changes' length at most, never one decoded from a lost
        // base, and never late.
        bool placing = false;
        std::vector<std::int64_t> held;
        std::int64_t heldSum = 0;
        VRT64 resumeClock;  // the clock record of the sector the data resumed in
        // After a cut in the sector (Cut): its interval codes are stepped
        // over; a time pair met (its clock as set) waits for the interval
        // it ties that clock to; the base the intervals build on is lost
        // (until a restart; a wave begun after the cut ends on it); the
        // next sector header settles the wave mode, as the first pass does
        // after damage.
        bool cut = false, pairPending = false, baseLost = false, settle = false;
        VRT64 pairClock;
    } damage_;
};
