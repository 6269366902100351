#pragma once
// The first pass of a card download over the data sectors: it checks the
// sector order and the clocks, writes the auxiliary blocks (GPS, weather
// logger, sensor dump) through the outputs, finds where the data end (the
// data extent: a run of one or two damaged or blank sectors is stepped
// over, a third in a row ends the data), notes the sectors whose CRC held
// for the second pass, and gathers the GPS offsets whose median is the GPS
// correction.
#include <cstdint>
#include <string_view>
#include <vector>

#include "cardreader/DownloadParts.h"
#include "core/VRT64.h"

class DownloadOutputs;

class CardFirstPass {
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

    int deviceKind_ = 0;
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
    } clockOrder_;
    std::vector<double> gpsOffsets_;  // s, module time less the GPS fix's
    // A damaged sector was met: the next good one settles the wave mode.
    bool afterDamage_ = false;
};
