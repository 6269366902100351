#pragma once
// A card download held to the truth its writer knows: the real download
// (CardDownload with the real recorder) of a generated card, and every
// output's time against the clock records the card's writer wrote. The
// module writes a clock record at the start of every sector, the time of
// the sector's first event: nothing a download dates from a sector's data
// may lie later than the next sector's clock record, give or take the
// record's resolution and the drift between the module's interval counter
// and its clock. No test framework: the clock bound's tests and the sweep
// of one changed byte (tests/support/tools/card_sweep) share it.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/VRT64.h"
#include "tests/support/NightsCard.h"

namespace clock_bound {

constexpr std::int64_t kSecond = 1'000'000;
const std::int64_t kEpoch = VRT64(2000, 1, 1, 12, 0, 0, 0).GetValue();
constexpr std::int64_t kTick = 1250;  // a clock record's resolution

// The latest time the data of a sector whose clock record reads `own` may
// reach when the next sector's reads `next`: that record, two of its ticks
// (each record is cut to its tick) and the drift a module's counter and
// clock may show over the span between the two (1 %, and a ninth of that
// beyond). Held to microseconds: call files and status lines carry them,
// and the names of WAV and ZCA files whole seconds cut, never rounded up.
std::int64_t LatestOfSector(std::int64_t own, std::int64_t next);

// The latest time an output of that sector may be dated at: the rule holds
// the sector's intervals counted from its clock record to LatestOfSector,
// and the running time the outputs are dated by counts from the time the
// record was cut from, up to a tick later.
std::int64_t LatestDated(std::int64_t own, std::int64_t next);

// One call file: its path in the output folder, its first point (VRT64
// value), its points, and where the writer's intervals hold its points in
// a row (the index in the truth of its first point's interval; -1: none).
struct DatedCallFile {
    std::string name;
    std::int64_t first = 0;
    int points = 0;
    std::int64_t truthIndex = -1;
    // With DatedOptions::loose: the writer's intervals its points are
    // found to hold from some point on ([coveredFrom, coveredTo) in the
    // truth; empty: none), where damage put other points before them.
    std::int64_t coveredFrom = 0, coveredTo = 0;
};

// What one download dated, against the card's clock records.
struct Dated {
    std::string result;  // the download's last word ("Finished")
    int clockRecords = 0;
    int callFiles = 0, waveFiles = 0;
    int matched = 0;  // call files whose points are intervals the writer wrote, in a row
    // Call files dated later than their sector's bound (LatestOfSector),
    // and outputs of any kind (the second pass's timed status lines too)
    // dated later than the last sector's bound or earlier than the first
    // sector's clock record.
    int late = 0, beyondCard = 0, beforeCard = 0;
    // Status lines of the second pass dated later than their sector's
    // bound, and restarts after damage dated before the clock record of
    // the sector they resume in. Lines later than the next clock record
    // and its ticks but within the drift a long sector allows are counted
    // apart.
    int lateLines = 0, lateWithinDrift = 0, earlyRestarts = 0;
    int pastClockLines = 0, damageRestarts = 0, damageLines = 0;
    int lostSectorLines = 0;
    int resynchLines = 0, clockConflicts = 0;
    std::string firstLate;  // what the first late (or early) output was
    // The first of each count: a late call file, a late line, an output
    // outside the card's span.
    std::string firstLateCall, firstLateLine, firstOutside;
    std::string status;
    std::string statusName;  // the status file's name, as the download left it
    // Each call file's first point (VRT64 value) and number of points, in
    // time order, and the files' bytes by their paths in the output folder
    // when asked for.
    std::vector<std::pair<std::int64_t, int>> starts;
    std::map<std::string, std::string> calls;
    // With DatedOptions::keepOutputs: every call file, and the other dated
    // outputs (WAV and ZCA files, folders) by their paths in the output
    // folder with the time their names give.
    std::vector<DatedCallFile> callList;
    std::map<std::string, std::int64_t> others;
    // With DatedOptions::keepOutputs: each WAV file's size in bytes, by
    // its path in the output folder.
    std::map<std::string, std::uintmax_t> waveBytes;
};

struct DatedOptions {
    bool keepCalls = false;    // Dated::calls
    bool keepOutputs = false;  // Dated::callList and Dated::others
    // Sectors (by their place in the file) whose data the download may
    // keep with a misread up to their allowance, carried to the outputs
    // after them.
    std::vector<std::uint64_t> damaged;
    // The card the clock records are taken from, where the downloaded one
    // holds a byte changed after the writer wrote it (empty: the card).
    std::string truthCard;
    // Added to every bound: a QX2's records may stand a second off.
    std::int64_t slack = 0;
    // The latest time the writer stamped (module time, as TrueInterval's;
    // 0: its last interval's end): where the card's span ends, when a
    // record after the last sector's clock record stamps a later time.
    std::int64_t lastStamp = 0;
    // Call files matched to the writer's intervals also where their
    // points differ by a microsecond and 1 % (the queue spreads the span
    // between two time pairs over their intervals), and found from any
    // point on where their first points are not the writer's.
    bool loose = false;
};

// Downloads `card` (call files, ZCA, WAV and text files into a scratch
// folder, removed after) and dates its outputs against the clock records
// and the writer's intervals `truth`.
Dated DownloadDated(const std::string& card, const std::vector<qwtest::TrueInterval>& truth,
                    const DatedOptions& options = {});

// The card's clock records (VRT64 values) and the places of their sectors
// in the file, in the order of its sectors.
std::vector<std::int64_t> ClockRecords(const std::string& path, std::vector<std::uint64_t>* places = nullptr);

// The time in an output's name ("YYYYMMDD hhmm ss", or "YYYYMMDD" alone
// with `dateOnly`), as a VRT64 value; 0 when none stands at `text`.
std::int64_t NameTime(const std::string& text, bool dateOnly = false);

}  // namespace clock_bound
