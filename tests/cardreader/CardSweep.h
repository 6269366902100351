#pragma once
// The sweep of one changed byte: cards written as the module writes them
// (tests/support/NightsCard), each byte of every record kind and of the
// interval codes next to the clock records changed, one at a time and to
// several values, and each changed card downloaded with the real download
// and held to the writer's truth (DatedDownload): no output dated past the
// bound of its true place or outside the card's clock span, no points or
// WAV files lost outside the sectors the change touches (against the
// download of the unchanged card), and a damage line wherever an output
// moves. Besides, undamaged cards of every shape the module writes, each
// held to the writer's truth whole (SweepUndamaged). Every case and card
// can leave a row of what it measured (Row), and the rows of two builds
// on the same cases are compared (Compare: scripts/card-sweep.sh
// --against COMMIT). Run whole by scripts/card-sweep.sh (tests/support/
// tools/card_sweep), a fixed sample of it by the card reader's tests. A
// test tool: it reads only the cards it writes.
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

// The undamaged cards: the writer's cards of every shape a module writes
// (time pairs every one to five minutes setting the clock back and
// forward, sparse and busy nights, short nights, a QX2's, CRC sectors, a
// drifting clock, sectors of an hour and more up to the card's last one,
// waves, data ends and power-downs), each drawn from a seed. Card k of a
// run is of shape k % shapes, seed k / shapes + 1: the same count gives
// the same cards.
std::vector<std::string> Shapes();
SweepCard UndamagedCard(const std::string& shape, std::uint32_t seed);
// A plain card of nights, 6000 sectors without CRC, `perMillion` sectors a
// million damaged (Options::damaged).
SweepCard DamagedCard(std::uint32_t seed, int perMillion);
// The card's writing parameters, as text: enough to write the card again.
std::string Describe(const qwtest::NightsCardSpec& spec);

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
// stamp's day byte, 16 days more and less; each other than the byte and
// once.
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
    // Besides: of each card's sites of each kind whose records carry a
    // stamp, this many spread evenly over them, on each the changes that
    // move its last stamp's day most (16 days either way, 256 days
    // earlier).
    int dayChanges = 0;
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
    // Undamaged cards in place of changed bytes: this many (by shape and
    // seed, see Shapes; `cards` then names shapes), or the one card of
    // `shape` and `seed` alone (its status file's damage lines handed to
    // progress).
    int undamaged = 0;
    std::string shape;
    std::uint32_t seed = 0;
    // Or this many plain cards of nights (6000 sectors, no CRC, seeds 1
    // on) with `damagedPerMillion` sectors a million damaged as the writer
    // damages them (a byte changed): each held to the same truth, where
    // damage lines are their due (rows of type "damaged", so that two
    // builds compare on them).
    int damaged = 0, damagedPerMillion = 0;
    // Keep a row of measures for every case (Result::rows).
    bool rows = false;
};

// A case that failed a check, enough to replay it: the card, the changed
// byte's place in the file and its old and new value, and what failed.
// On an undamaged card: the card's shape, "undamaged", its seed as
// value, and the parameters it was written with in `spec`.
struct Failure {
    std::string card, kind, value;
    std::uint64_t sector = 0;
    int offset = 0;
    int from = 0, to = 0;
    std::string check, what;
    std::string spec;
};

// What one case (or one card) measured, for the comparison of two builds
// on the same cases: the download not finished, call files late, status
// lines late, outputs outside the card's span, points lost (outside the
// sectors the change touches, or on an undamaged card any), WAV files
// lost, call files moved without a damage line, damage lines, and the
// points of an undamaged card's last pass cut by the card's end lost.
struct Measures {
    long notFinished = 0, lateCalls = 0, lateLines = 0, outside = 0, lost = 0, wavLost = 0, moved = 0, lines = 0;
    long lastPass = 0;
};

struct Tally {
    long cases = 0, failed = 0;
    std::map<std::string, long> byCheck;
};

// On undamaged cards the kinds are the shapes and the cases the cards.
struct Result {
    bool undamaged = false;
    long cases = 0;
    std::map<std::string, Tally> byKind;
    std::map<std::string, long> byCheck;
    std::vector<Failure> failures;
    // The unchanged cards' downloads that do not hold to the truth: the
    // sweep then judges nothing on them.
    std::vector<std::string> baselineFaults;
    // With Options::rows: a row for every case and every card downloaded
    // (Row), in the order of the cases.
    std::vector<std::string> rows;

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

// The checks of an undamaged card, against the writer's truth alone.
inline const char* const kCardChecks[] = {
    "finished",      // the download's last word is "Finished"
    "damage line",   // no "Bad ...", "Lost sector" or "Restart after damaged sector"
    "late call",     // no call file later than its true place's bound
    "late line",     // no status line later than its sector's bound
    "outside span",  // no output before the first clock record or past the last one's bound
    "not written",   // every call file holds the writer's intervals
    "points lost",   // every interval the writer wrote is in a call file
    "last pass",     // ... the last pass's, cut by the card's end, too
    "call moved",    // every call file where the writer's clock puts it
    "wav lost",      // a WAV file for every wave, named where the writer's clock puts its start
};

Result Sweep(const Options& options);

// A row: what a case is (its card, sector, offset and new byte; an
// unchanged or undamaged card with "-" for the three) and what it
// measured, tab-separated, with the first failed check's text.
std::string Row(const std::string& type, const std::string& card, const std::string& sector, const std::string& offset,
                const std::string& value, const std::string& kind, const Measures& m, const std::string& what);

// Two builds' rows of the same cases (the older build's first): every
// case the newer measures worse on, as text, and how many there are.
std::string Compare(const std::string& older, const std::string& newer, int listed, long* worse);

// The undamaged cards (Options::undamaged, or Options::shape and seed),
// each downloaded and held to the writer's truth.
Result SweepUndamaged(const Options& options);

// The counts per kind and per check, and the failures, as text.
std::string Report(const Result& result, int listed);

// Writes a result as lines and reads it back (the processes of a run
// hand their results to the first so).
std::string Serialise(const Result& result);
Result Parse(const std::string& text);

}  // namespace card_sweep
