#pragma once
// The state the pieces of a card download share, each part with its own
// few fields: what every piece is given for the run, the card as the passes
// read it, where the data are, the card's time, the readings' columns and
// the names the outputs end under. CardDownload owns one of each, resets
// them for every run and hands each piece the parts it needs. Small helpers
// more than one piece uses are here too.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cardreader/CardScan.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/FixedRecords.h"
#include "cardreader/PontrixDlgValues.h"
#include "cardreader/SignatureSector.h"
#include "core/VRT64.h"
#include "platform/SectorBytes.h"

class CardDataFile;
class DownloadAsker;
class SectorWindow;

// How a step of a pass ends: go on, end the pass, or abort the download.
enum class DownloadFlow { Go, EndPass, Abort };

// Why a call failed: errno `error` as text, or `otherwise` when it set none.
std::string ErrorText(int error, const char* otherwise);

// What every piece is given for the run: the settings, the questions, the
// stop flag (tested before each sector; set while a run lasts) and the
// output folder (ending in '/').
struct DownloadRun {
    PontrixDlgValues& v;
    DownloadAsker& ask;
    const std::atomic<int>* stop = nullptr;
    std::string out;
};

// The card as both passes read it: the card file, the decoder (its record
// times carry from the first pass into the second), the buffer sector 0 is
// read into, and the number in the last sector header read.
struct CardInput {
    std::unique_ptr<CardDataFile> card;
    std::unique_ptr<CardSectorDecoder> dec;
    std::uint8_t sector[platform::kSectorBytes] = {};
    std::uint32_t lastSectorNumber = 0;
};

// Where the data are, as the first pass found them (and as the copy's
// question on an erased card settled): the second pass reads within them.
struct DataExtent {
    static constexpr std::uint64_t kNoSector = ~std::uint64_t{0};
    std::uint64_t totalSectors = 0;
    std::uint64_t endSector = kNoSector;  // where the data end, or kNoSector
    // One run of one or two sectors the first pass stepped over.
    std::uint64_t skipFirst = 0;
    int skipLength = 0;
    int recovery = 0;  // erased data are read back
    // The runs [first, end) of sectors whose CRC the first pass saw hold
    // (byte 0 being 0xF0, as the second pass reads it): the second pass
    // does not check them again.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> crcGood;

    // Where the first pass found a sector's intervals run past the next
    // sector's clock record: the sector (by its place in the card file, n
    // rising) and the offset of the interval code that did. The second
    // pass reads that sector up to the code and no further.
    std::vector<std::pair<std::uint64_t, int>> pastClock;

    // Where the first pass found a whole time pair, restart, wave start or
    // wave end that the module's clock after it contradicts (ClockContradictsStamp):
    // the sector (by its place in the card file, n rising) and the offset
    // just after the record. The second pass logs it as the first did and
    // takes no time from it: a pair is read past (no resynchronisation, no
    // end to ended data), at a restart or a wave's end the data are cut as
    // where they run past the clock, and a wave's start loses the rest of
    // its sector.
    std::vector<std::pair<std::uint64_t, int>> contradictedStamps;

    // Sectors (card-file place, rising) whose clock record the records
    // around it show read late (CardFirstPass::NoteLateClock). The second
    // pass takes no time from it where the data would go on from it after
    // damage.
    std::vector<std::uint64_t> lateClocks;

    // The first pass saw sector n's CRC hold (n rising).
    void NoteCrcGood(std::uint64_t n) {
        if (!crcGood.empty() && crcGood.back().second == n)
            crcGood.back().second = n + 1;
        else
            crcGood.emplace_back(n, n + 1);
    }
};

// The card's time: its first and last clock records and the GPS correction
// (us) the first pass found, which the recordings' times and names take off.
struct ClockSpan {
    VRT64 firstClock, lastClock;
    double gpsCorrection = 0;
    // The last clock record the first pass found standing apart from the
    // records around it (one byte of it changed), and the clock record
    // before it, which holds: the card's last clock where that record is
    // the last one read (LastClockThatHolds).
    VRT64 apart, beforeApart;
    VRT64 LastClockThatHolds() const {
        return apart.GetValue() != 0 && lastClock.GetValue() == apart.GetValue() ? beforeApart : lastClock;
    }
};

// The columns of the readings files, as the first pass found them.
struct ReadingChannels {
    bool anyTemperature = false, anyHumidity = false;
    int maxThChannel = 0, maxVoltChannel = 0;
};

// The names the outputs end under: the base the final names start with
// (the output folder and the card's ID), the ID as the records gave it,
// and the paths of the card copy, the status file and the sensor dump
// (final once renamed; empty when the file is not on disk).
struct OutputNames {
    std::string renameBase, idName;
    std::string copyPath, statusPath, sensorDumpPath;
};

// What a pass hands its decoder for one run (the stops or stretches its
// helper thread works out, where the next sector is found) and the window
// it reads through: in place while the object lives, taken back when the
// run ends, however it ends, as they die with the run.
class PassHandIns {
public:
    PassHandIns(CardSectorDecoder& d, NextSectorSource* next, SectorWindow*& held, SectorWindow& window)
        : d_(d), held_(held) {
        d.nextSectors = next;
        held = &window;
    }
    ~PassHandIns() {
        d_.knownStops = nullptr;
        d_.knownStretches = nullptr;
        d_.nextSectors = nullptr;
        held_ = nullptr;
    }
    PassHandIns(const PassHandIns&) = delete;
    PassHandIns& operator=(const PassHandIns&) = delete;

private:
    CardSectorDecoder& d_;
    SectorWindow*& held_;
};

// Shows progress at most ten times a second. The clock is read only every
// sixteenth call: the passes ask every tenth sector, far more often than
// the clock can have moved on by a tenth of a second.
class Throttle {
public:
    bool Due() {
        if (++calls_ % 16 != 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return false;
        last_ = now;
        return true;
    }

private:
    unsigned calls_ = 15;  // the first call reads the clock
    std::chrono::steady_clock::time_point last_{};
};

// Where the module's data begin: the first sector after the sampling tables
// that may precede them. Given each sector in order from the first after
// sector 0, true for that one sector. An erased card keeps its tables, so
// its erased data begin there, not at sector 1.
class DataStart {
public:
    explicit DataStart(std::uint64_t first) : first_(first) {}
    bool At(std::uint64_t n, const std::uint8_t* sector) {
        if (n == first_ && card::IsTableSector(sector)) ++first_;
        return n == first_;
    }

private:
    std::uint64_t first_;
};

// A data sector that Erase freed: its first byte blank, the rest kept. A
// never-written sector is blank throughout and holds nothing to recover.
inline bool IsErased(const std::uint8_t* sector) { return card::IsFreeSector(sector) && !card::IsBlankSector(sector); }

// A folder, not a link to one (PathString::FolderExists follows links): the
// card's log folders are copied without following a link out of the card.
inline bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The readings the module could have measured.
inline bool InRangeTemperature(double t) { return t > -100 && t < 200; }
inline bool InRangeHumidity(double h) { return h > -10 && h < 200; }
inline bool InRangeVoltage(double v) { return v > -100 && v < 100; }

// How far a module's clock records may stand off the time its intervals
// give, beyond their ticks and the drift: a QX2's a second either way (the
// clock test lets its records step back by as much), another's nothing.
inline std::int64_t ClockSlack(int deviceKind) { return deviceKind == kDeviceQX2 ? VRT64::Second : 0; }

// The rate of the module's wave samples (one byte each), per second: a
// wave's WAV file plays at it, and a wave's samples take that time on the
// module's clock.
inline constexpr int kWaveSamplesPerSecond = 11025;

// The clock test's rule: whether a clock record reading `later`, after one
// reading `earlier` (microseconds of module time), steps back by more than
// the device's slack (ClockSlack), a clock conflict. Less is the records'
// own error, which the bound on a sector's data (LatestInSector) accepts
// as the clock test does.
inline bool ClockStepsBack(std::int64_t earlier, std::int64_t later, std::int64_t slack) {
    return later + slack < earlier;
}

// How far data counted over `span` of module time (us) may pass a clock
// record that reads where they end: the record's resolution twice (each
// record is cut to its 1.25 ms tick), the drift between the module's
// interval counter and its clock (up to 1 %, and a ninth of that beyond)
// and the device's slack (ClockSlack).
inline std::int64_t ClockAllowance(std::int64_t span, std::int64_t slack) { return 2 * 1250 + span / 90 + slack; }

// The latest time the data of a sector whose clock record reads `begun`
// may reach when the next sector's reads `next` (microseconds of module
// time, VRT64 values): the module writes each sector's clock record at the
// start of the sector's first event. Besides the next record's time, the
// allowance over the sector's span (ClockAllowance: a sector of minutes
// lets through a misread of little more than what the drift could be).
// Where the next record steps back from the sector's own by no more than
// the slack (ClockStepsBack: the clock test sees no conflict), one of the
// two is off by the step and the sector's span: the own record may stand
// ahead by the slack and by the step the clock test accepts besides, and
// the data counted from it reach as far past the next record, so the
// slack counts twice. None where the clock stepped back by more than the
// slack, which the clock-conflict question settles: nothing is judged
// there.
inline std::optional<std::int64_t> LatestInSector(std::int64_t begun, std::int64_t next, std::int64_t slack = 0) {
    if (ClockStepsBack(begun, next, slack)) return std::nullopt;
    const std::int64_t ahead = next < begun ? slack : 0;
    return next + ahead + ClockAllowance(std::max<std::int64_t>(next - begun, 0), slack);
}

// The status line of an interval that carries a sector's data past the
// next sector's clock record: sector number and the offset of its code.
std::string PastClockLine(std::uint32_t sector, int offset);

// The first good sector after a damaged one: the wave mode the decoder
// carried is a guess, as a wave may have started or ended in the lost
// bytes. A CRC sector tells: the module opens each with its clock record
// and then puts the CRC-mode setting at 15 in a sector of records and a
// sample there in a sector of wave data (a block record at 6 makes a
// sector of records too). A sector without CRC does not tell, and keeps
// the mode as it was.
void SettleWaveMode(CardSectorDecoder& d);

// Whether the sector header the decoder just read stands inside its sector
// rather than at its start. The module writes a header only where a sector
// begins, so one inside, of whatever type, is damage: the bytes around it
// are not what they were read as, and the rest of the sector cannot be read.
bool HeaderInsideSector(const CardSectorDecoder& d);

// Where decoding goes on after event e when e is a record of a known kind
// whose length is fixed (FixedRecords), all its bytes there, whose only
// fault is its closing 0xFF and which is the module's (in a sector whose
// CRC holds) or could be (FixedRecords::AsWritten): just after the record,
// as the place in the data is not lost. Else 0. A sector header that
// begins inside its bytes (of either type: one written over the record's
// later bytes leaves it without its 0xFF) makes it no such record, and so
// does its 0xFF standing there: it was taken as lacking it because it
// closes on the filler where the module would not have written it.
int AfterRecordLackingItsEnd(const CardSectorDecoder& d, int e);

// Whether event e is an error met in a sector's data that both passes take
// as damage: a code or record the module cannot have written there (a
// broken interval code, a sector header, a record of no known kind, one cut
// by the limit or malformed, a block record without its 0xFF, a record of
// fixed length without its 0xFF that could not be the module's or has a
// header inside it). The bytes from there on were not what they are read
// as (a sector written over, a byte changed), so the rest of the sector is
// not read, and nothing in it (a restart, a time pair, a clock record)
// moves a clock. Neither the module's
// own card-error record nor a record that lacks only its 0xFF
// (AfterRecordLackingItsEnd) is: each ends the data with its line, and
// decoding goes on after it.
bool ErrorInSectorData(const CardSectorDecoder& d, int e);

// HeaderInsideRecord past its first checks.
bool HeaderBeginsInsideRecord(const CardSectorDecoder& d);

// Whether the record of fixed length just read (event e) has a sector
// header of its sector's type and near its number beginning inside its
// bytes: a sector written over the record's later bytes from there, which
// left its closing 0xFF in place (or put the type byte 0xFF of a sector
// without CRC where it stood). Both passes take it as a header inside the
// sector (E::BadHeaderType): damage. Every record of every sector is asked
// about: only one that holds a header's first byte costs a call, and the
// records of every sector are looked at by their layouts (a clock record's
// stamp and 0xFF are one word; of a CRC-mode setting, 0xFA 0x10 v 0xFF, only
// v can be 0xF0).
inline bool HeaderInsideRecord(const CardSectorDecoder& d, int e) {
    const bool headerByte = e == SectorEvent::ClockCheck ? d.HeaderByteInStamped()
                            : e == SectorEvent::CrcMode  ? d.buffer[d.recordOffset + 1] == RecordCode::SectorHeader
                                                         : FixedRecords::IsEvent(e) && d.HeaderByteInRecord();
    return headerByte && HeaderBeginsInsideRecord(d);
}

// ClosesOnFillerUnlikeTheModule past its first checks.
bool RecordOnFillerNotTheModules(const CardSectorDecoder& d);

// Whether the record of fixed length just read whole (event e) in a sector
// whose CRC did not hold it closes on the filler (its closing 0xFF followed
// by nothing but 0xFF to the sector's end) and could not be the module's
// (FixedRecords::ClosesAsWritten: its own window about the clock as last
// read in the sector, and the next sector's clock record). Its closing
// byte, and perhaps fields before it, may be the filler after the data:
// one byte changed near the data's end into a record's code makes a record
// that the filler closes. Both passes take it as damage, as a record
// lacking its 0xFF that could not be the module's. Most records are
// followed by data: those cost no call.
inline bool ClosesOnFillerUnlikeTheModule(const CardSectorDecoder& d, int e) {
    const int next = d.readIndex;
    return !d.crcPassed && FixedRecords::IsEvent(e) &&
           (next >= CardSectorDecoder::kSectorBytes || d.buffer[next] == RecordCode::Filler) &&
           RecordOnFillerNotTheModules(d);
}

// Event e as both passes take it: a record with a sector header beginning
// inside it is a header inside the sector (E::BadHeaderType), and one that
// closes on the filler where the module would not have written it lacks
// its 0xFF (E::MissingFF). Else e.
inline int AsTaken(const CardSectorDecoder& d, int e) {
    if (HeaderInsideRecord(d, e)) return SectorEvent::BadHeaderType;
    if (ClosesOnFillerUnlikeTheModule(d, e)) return SectorEvent::MissingFF;
    return e;
}
