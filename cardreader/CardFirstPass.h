#pragma once
// The first pass of a card download over the data sectors: it checks the
// sector order and the clocks, writes the auxiliary blocks (GPS, weather
// logger, sensor dump) through the outputs, finds where the data end (the
// data extent: a run of one or two damaged or blank sectors is stepped
// over, a third in a row ends the data), notes the sectors whose CRC held
// for the second pass, and gathers the GPS offsets whose median is the GPS
// correction.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cardreader/DownloadParts.h"
#include "core/VRT64.h"

class DownloadOutputs;
class SectorWindow;

class CardFirstPass final : private NextSectorSource {
public:
    using Flow = DownloadFlow;

    CardFirstPass(DownloadRun& run, CardInput& input, DataExtent& extent, ClockSpan& clocks, ReadingChannels& channels,
                  DownloadOutputs& outputs);

    // Before each run.
    void Reset();
    // The pass from data sector `start` on; deviceKind as the card's first
    // sectors gave it.
    Flow Run(std::uint64_t start, int deviceKind);
    // The median of the GPS blocks' offsets (us), 0 when none had a fix.
    double GpsCorrectionUs() const;

private:
    // Event e of sector n: what the pass does with it, then whether the
    // status file still takes lines (an interval is nothing).
    // Inlined into Run, which calls it for every record of every sector.
    [[gnu::always_inline]] inline Flow Take(std::uint64_t n, int e);
    Flow FirstPassEvent(std::uint64_t n, int e);
    // The first pass ends at sector n, where no data follow.
    Flow EndOfData(std::uint64_t n);
    // Sector n's header: the order of the sector numbers.
    Flow SectorHeader(std::uint64_t n);
    Flow ClockTest(std::uint64_t n);
    // The clock record of sector n stands `span` after the one before,
    // longer than any span kept: kept in waiting where it is a plain
    // sector's (time_.spans).
    [[gnu::noinline]] void LongerSpan(std::uint64_t n, std::int64_t span);
    // The clock record of sector n steps back from the one before: sector
    // n - 1's is noted as read late (DataExtent::lateClocks) where both
    // are their sectors' own, sector n - 1 holds no restart or end of the
    // data, n's steps back further than the time pairs in sector n - 1 set
    // the clock back (and a second), and either n's stands in order after
    // sector n - 2's (n's is not the one read early) or sector n + 1's
    // steps back from n - 1's too. Seldom asked: it reads the sectors'
    // records again.
    void NoteLateClock(std::uint64_t n);
    // Sector n without a CRC that held: read as the other sectors are,
    // and its intervals decoded and counted from its clock record, against
    // the time the next sector's clock record allows (TimeSector).
    Flow TimedSector(std::uint64_t n);
    // The sector after the one decoded (current_).
    const std::uint8_t* NextSector() override;
    // Sector n of the card from the window, or read into `own` by itself
    // outside it; null past the card's end or where it cannot be read.
    const std::uint8_t* SectorAt(std::uint64_t n, std::uint8_t* own) const;
    // A record (event e) that sets the count again or leaves the clock.
    void CountAtRecord(int e);
    // A record of sector n read the module's clock: `asStood` (INT64_MIN:
    // after a time the module may have stood idle, a restart), and left it
    // at `asSet` (Spans::lastRead), where a time pair set it.
    void ClockRead(std::uint64_t n, std::int64_t asStood, std::int64_t asSet);
    // Event e of sector n, an error or a record that sets the count again
    // or leaves the clock: counted at (CountAtRecord), or false where the
    // sector's data are damage from it (a code broken after a cut, a stamp
    // the clock contradicts, an end the count ran past) and it is taken no
    // further.
    bool CountsAt(std::uint64_t n, int e);
    // The time pair, restart or wave end (event e) just read in sector n,
    // where the count's base is known: whether a later record of the clock
    // contradicts the time it sets (ClockContradictsStamp). Then it is
    // logged and noted for the second pass; after a pair the count goes on
    // as if it were not there, after a restart or a wave's end the data are
    // cut, as where they run past the clock.
    bool StampContradicted(std::uint64_t n, int e);
    // Whether sector n (at `sector`) can be timed: its own clock record and
    // the next sector's stand whole and the clock did not step back (more
    // than the device's slack), or it is the card's last sector and its own
    // record stands whole (TimeLastSector). Then the count starts at its
    // clock record.
    bool TimeSector(SectorWindow& window, std::uint64_t n, const std::uint8_t* sector);
    // The card's last sector n, no clock record after it: timed when the
    // pass ends after it, against the longest span of the card's sectors
    // with that span's allowance (time_.spans).
    // Out of TimeSector's way: once a card.
    [[gnu::noinline, gnu::cold]] bool TimeLastSector(std::uint64_t n, const std::uint8_t* sector);
    // The count starts at sector n's clock record (begun), bound by
    // `latest`.
    void StartCount(std::uint64_t n, std::int64_t begun, std::int64_t latest);
    // The bound of the sector being timed, counted from its clock record.
    std::int64_t SectorBound(std::int64_t begun) const;
    // Intervals on a lost base at the decoder's place, stepped over; false
    // when there are none, or the next is a time pair's own interval.
    bool SkipLostIntervals();
    // The intervals at the decoder's place taken whole, up to the one that
    // carries the time past the bound. False when none was taken.
    bool TakeTimedIntervals(std::uint64_t n);
    // The interval just decoded, counted; false when it carried the time
    // past the bound: a cut. The data are damaged from there (the interval,
    // or one before it, misread); the sector's records after it are read
    // on as anywhere, its interval codes stepped over, not counted, up to
    // the first record that sets the count again (a restart, a wave's end,
    // a time pair), where the second pass resumes the data too.
    bool CountInterval(std::uint64_t n);
    // The interval whose code begins at `offset` of sector n carried the
    // count past what a clock record or stamp allows: damage from there,
    // a cut as CountInterval makes.
    void PastTheClock(std::uint64_t n, int offset);
    // A record that ends the data (a data end, a power-down: event e) in
    // sector n, just decoded: whether the count of the data before it stays within
    // its stamp and allowance. Else the interval that carried it past is
    // found again and the sector is damage from there (false).
    [[gnu::noinline]] bool HeldToTheirEnd(std::uint64_t n, int e);
    // The count of sector n has just passed the bound: whether the module's
    // clock accounts for it rather than damaged data, and then the bound
    // that holds instead (set): a record further in the sector that read
    // the clock after these data, or a clock record standing apart from the
    // records on either side.
    bool ClockAccountsFor(std::uint64_t n);
    // A damaged sector was met: the next good one settles the wave mode,
    // and one-byte interval changes build on a lost interval.
    void Damaged() {
        afterDamage_ = true;
        time_.base.known = time_.base.afterPair = false;
        time_.wholeSector = kNoSector;
        time_.spans.brokenAt = current_;
        time_.spans.readIn = kNoSector;
    }
    void GpsBlock();
    bool Log(std::string_view text, VRT64 t = VRT64(0));
    bool StatusFailed() const;

    DownloadAsker& ask_;
    const std::atomic<int>* const& stop_;
    CardInput& input_;
    DataExtent& extent_;
    ClockSpan& clocks_;
    ReadingChannels& channels_;
    DownloadOutputs& outputs_;

    static constexpr std::uint64_t kNoSector = ~std::uint64_t{0};
    int deviceKind_ = 0;
    std::int64_t slack_ = 0;  // ClockSlack of the device
    // The window of the pass while it runs, and the bytes of the sectors
    // after the one decoded when they are read outside it.
    SectorWindow* window_ = nullptr;
    std::uint64_t current_ = 0;  // the sector decoded
    std::uint8_t nextOwn_[512] = {}, afterNextOwn_[512] = {};
    // The sector numbers: the last header's and the sector that held it,
    // and whether a number out of order is still asked about.
    struct SectorOrder {
        std::uint32_t prevNumber = 0;
        std::uint64_t prevAt = 0;
        bool ask = true;
    } order_;
    // The clock records: the last one, and whether the user chose to
    // ignore a clock that steps back.
    struct ClockOrder {
        bool havePrev = false;
        VRT64 prev;
        bool ignoreConflicts = false;
        // The last sector that held a time pair, and how far its pairs set
        // the clock back; the last that held a restart or an end of the
        // data, after which the clock may have stood or been set.
        std::uint64_t pairSector = kNoSector, endSector = kNoSector;
        std::int64_t setBack = 0;
    } clockOrder_;
    std::vector<double> gpsOffsets_;  // s, module time less the GPS fix's
    // A damaged sector was met: the next good one settles the wave mode.
    bool afterDamage_ = false;
    // The time the intervals of a sector without a CRC that held reach: the
    // module writes each sector's clock record at the start of its first
    // event, so nothing in a sector can end later than the next sector's
    // clock record. A byte changed into or inside an interval code misreads
    // the interval, and every one-byte change after it builds on that: an
    // interval that carries the count past `latest` is damage, unless the
    // module's clock accounts for it (ClockAccountsFor).
    struct SectorTime {
        // Four bytes: the count's start takes a copy in one move.
        struct alignas(4) Base {
            // The interval the next one-byte change builds on is known:
            // since a restart or a longer code, in sectors whose intervals
            // were all decoded (one whose CRC held has them stepped over).
            bool known = false;
            // A time pair sets the count to the clock as set, which the
            // pair ties to the end of the first interval after it: that
            // interval is decoded alone and not counted, and then the base
            // is as it was (knownAfterPair).
            bool afterPair = false, knownAfterPair = false;
        } base;
        // The sector's clock record plus its intervals counted so far, and
        // the bound (microseconds of module time, VRT64 values).
        std::int64_t at = 0, latest = 0;
        // The time the count last started from in the sector, unless
        // anchored (still the sector's clock record): a restart, a wave's
        // end or a time pair.
        std::int64_t anchor = 0;
        // Still counted from the sector's clock record; a clock record
        // standing apart was looked for in this sector; the bound was
        // raised past the next clock record's (ClockAccountsFor), which a
        // record that sets the count again puts back in force.
        bool anchored = false, judged = false, raised = false;
        // The count was cut in this sector and not yet set again
        // (CountInterval); the base stays lost meanwhile (Damaged), so
        // the intervals are stepped over where a lost base's would be.
        bool cut = false;
        // The sector timed (card-file place) while every interval of it so
        // far was counted on a known base, from records that give the time
        // exactly (a time pair does not), else kNoSector; and so the sector
        // timed before it.
        std::uint64_t wholeSector = kNoSector, previousWholeSector = kNoSector;
        // The clock record of sector `nextSector` (card-file place), read
        // as the bound of the sector before.
        std::uint64_t nextSector = 0;
        std::optional<std::int64_t> nextClock;
        // Where the count of the sector before ended.
        std::int64_t previousEnd = 0;
        // Where the count last started in the sector (the decoder's place
        // and base, and the count's own), so that the interval that carried
        // it past a record's stamp can be found again (HeldToTheirEnd).
        struct CountStart {
            int readIndex = 0;
            std::int64_t previousInterval = 0;
            bool waveMode = false;
            Base base;
            // After a time pair: how far its time as set stands after the
            // earlier of its two times. The stamps after it may follow
            // either, so the count is held to them from the earlier.
            std::int64_t lead = 0;
        } start;
        // The spans the module's clock ran between two of its readings,
        // which bound the last sector's data from the clock as last read in
        // it (TimeLastSector, CountAtRecord): each sector's from its clock
        // record to the next sector's, where nothing in it set the clock,
        // ended the data or was damaged (the last sector that held such,
        // brokenAt), else from the clock as last read in it (a reading's
        // time, a wave's start, a time pair's clock as set, a restart's or
        // a wave end's stamp: lastRead, in sector readIn) where the data
        // did not end nor were damaged after that; such a span only once
        // the record after it did not step back from its end (a record read
        // late lengthens the span before it, and the next one then steps
        // back): the longest kept, and the span waiting for that record
        // with the sector whose record ends it. Within a sector, the span
        // from its clock record or the last reading to the next reading
        // (ClockRead).
        struct Spans {
            std::uint64_t brokenAt = kNoSector, waitingAt = kNoSector, readIn = kNoSector;
            std::int64_t waiting = 0, longest = 0, lastRead = 0;
        } spans;
    } time_;
};
