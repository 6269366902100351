#pragma once
// The sweep of one changed byte: cards written as the module writes them
// (tests/support/NightsCard), each byte of every record kind and of the
// interval codes next to the clock records changed, one at a time and to
// several values, and each changed card downloaded with the real download
// and held to the writer's truth (DatedDownload): no output dated past the
// bound of its true place or outside the card's clock span, no points or
// WAV files lost outside the sectors the change touches (against the
// download of the unchanged card), and a damage line wherever an output
// moves. Run whole by scripts/card-sweep.sh (tests/support/tools/
// card_sweep), a fixed sample of it by the card reader's tests. A test
// tool: it reads only the cards it writes.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/NightsCard.h"

namespace card_sweep {

// A card of the sweep: a few hundred sectors, so that one download takes
// milliseconds. `slack` is what its outputs may stand later than the clock
// records' bound (a QX2's records a second off its clock).
struct SweepCard {
    std::string name;
    qwtest::NightsCardSpec spec;
    std::int64_t slack = 0;
};

// The cards: nights with time pairs setting the clock back and forward, a
// QX2's, a sparse card of nights weeks apart, a busy card that ends with
// its calls on the last sector; power-downs and data ends, restarts, wave
// bursts and readings, some closing their sector on the filler.
std::vector<SweepCard> Cards();

// A place to change: the bytes of one record (code to closing 0xFF) or of
// one interval code, in the sector at `sector` of the file.
struct Site {
    std::uint64_t sector = 0;
    int offset = 0, length = 0;
    std::string kind;
    std::vector<int> dayBytes;  // offsets in the site of its stamps' day bytes (low)
};

// Walks the card's bytes with the decoder: every record of a fixed length,
// and the interval codes next to the clock records (the last of the sector
// before, the first after the record) and after a time pair. Also gives,
// when asked, the sector of each interval in the order the writer wrote
// them (the truth's order) and of each wave start record.
std::vector<Site> Sites(const std::string& bytes, std::vector<std::uint64_t>* intervalSectors = nullptr,
                        std::vector<std::uint64_t>* waveSectors = nullptr);

// The values a byte is changed to: +1, -1, xor 0x40, 0x00, 0xFF and, for a
// stamp's day byte, 16 days more; each other than the byte and once.
std::vector<std::pair<std::string, std::uint8_t>> Values(std::uint8_t old, bool dayByte);

struct Options {
    std::vector<std::string> cards;  // by name; empty: all
    std::vector<std::string> kinds;  // by site kind; empty: all
    // Of the cases of a card in their order, every stride-th from `first`
    // on (a sample); and at most this many cases in all (0: no bound).
    int stride = 1, first = 0;
    // Of each card's cases of each kind of site, this many spread evenly
    // over them (0: all; taken before stride).
    int perKind = 0;
    // The cards cut to this many sectors (0: their own 300).
    std::uint64_t sectors = 0;
    long maxCases = 0;
    // Of `jobs` processes that share the cases, this is `job`.
    int job = 0, jobs = 1;
    // One case alone, to replay it (sector of the file, offset in it, the
    // new byte; -1: every one): its status file's damage lines are handed
    // to progress.
    long sector = -1;
    int offset = -1, value = -1;
    std::function<void(const std::string&)> progress;  // a line now and then
};

// A case that failed a check, enough to replay it: the card, the changed
// byte's place in the file and its old and new value, and what failed.
struct Failure {
    std::string card, kind, value;
    std::uint64_t sector = 0;
    int offset = 0;
    int from = 0, to = 0;
    std::string check, what;
};

struct Tally {
    long cases = 0, failed = 0;
    std::map<std::string, long> byCheck;
};

struct Result {
    long cases = 0;
    std::map<std::string, Tally> byKind;
    std::map<std::string, long> byCheck;
    std::vector<Failure> failures;
    // The unchanged cards' downloads that do not hold to the truth: the
    // sweep then judges nothing on them.
    std::vector<std::string> baselineFaults;

    void Add(const Result& other);
};

// The checks, by the names the counts give them.
inline const char* const kChecks[] = {
    "finished",      // the download's last word is "Finished"
    "late call",     // no call file later than its true place's bound
    "late line",     // no status line later than its sector's bound
    "outside span",  // no output before the first clock record or past the last one's bound
    "points lost",   // call files of sectors the change did not touch keep their points
    "wav lost",      // WAV files of waves the change did not touch are kept
    "silent move",   // an output that moves comes with a damage line
};

Result Sweep(const Options& options);

// The counts per kind and per check, and the failures, as text.
std::string Report(const Result& result, int listed);

// Writes a result as lines and reads it back (the processes of a run
// hand their results to the first so).
std::string Serialise(const Result& result);
Result Parse(const std::string& text);

}  // namespace card_sweep
