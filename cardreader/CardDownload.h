#pragma once
// The card download: turns a card data file into the download's output
// folder: a copy of the card file ("Batfile.dat"), the card's log folders,
// the status file, the GPS text file, the weather-logger and sensor dumps,
// the temperature/humidity and voltage readings files, and (through a
// RecordingSink) the recordings. Two passes over the data sectors: the
// first checks sector order, clocks and the auxiliary blocks and finds
// where the data end, the second writes the outputs. At the end the card
// copy, the status file and the sensor dump get names that carry the
// module's ID and the time span of the recording.
//
// Every question to the user goes through a DownloadAsker; the engine shows
// nothing itself and runs on any one thread (the card reader's worker).
// Stop is a flag tested before each sector; a stopped download leaves every
// file under its working name. A stopped or failed download puts none of
// the gps.txt, Elk.txt, Moistrix.txt, Voltage.txt or sensor dump it began
// in place, cut as they are: an older one stays whole, and each is named
// as not written.
// Every output that could not be written is named, with the reason, in the
// status file, in a warning and in the text the run ends with, which is
// then never "Finished".
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardreader/PontrixDlgValues.h"
#include "core/FileReplace.h"
#include "core/VRT64.h"
#include "platform/SectorBytes.h"

class CardDataFile;
class CardDownload;
class CardSectorDecoder;
class GPSfix;
class ViretaMoistrixFile;
class ViretaVoltageFile;

// Answers the download's questions. Results are the classic box codes.
class DownloadAsker {
public:
    enum : int { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };
    enum class Buttons { YesNo, YesNoCancel, OkCancel };
    virtual ~DownloadAsker() = default;
    // A question; returns kYes, kNo, kCancel or kOk.
    virtual int Ask(const std::string& text, Buttons buttons) = 0;
    // A warning the user acknowledges.
    virtual void Warn(const std::string& text) = 0;
    // The message line (progress and results).
    virtual void Message(const std::string& text) = 0;
};

// Where the recordings go (ZC, ZCA and WAV files are written by the
// recording outputs; the text outputs do not need them). Every call is a
// hook; the default does nothing. Times are module times minus the GPS
// correction. The download binds itself (Download()) for the sink's log
// lines, questions and settings while it runs.
// What a recording starts again after: the module's restart record, an
// overflow's restart (a gap the outputs bridge), or sectors of the card
// that were lost (a gap as after an overflow; the card's texts hold on).
enum class RestartCause { Record, Overflow, Damage };

class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // Start of each download.
    virtual void Reset() {}
    // A restart: recording goes on in `folder` from `clock`. False aborts the
    // download (the output could not be opened).
    virtual bool Restart(const std::string& /*folder*/, VRT64 /*clock*/, RestartCause /*cause*/, bool /*newNight*/) {
        return true;
    }
    // The next interval is the first after a resynchronisation record with
    // times a and o; i is the data clock after the first piece of it.
    virtual void Resynchronise(VRT64 /*a*/, VRT64 /*o*/, VRT64 /*i*/) {}
    // One interval (us). False aborts the download: an output could not be
    // opened ("Couldn't open output file").
    virtual bool Interval(std::int64_t /*us*/) { return true; }
    // Intervals in order, as Interval takes them one by one (the default
    // hands each to Interval and stops at the first false). A sink that
    // does the same work for a block at a time overrides it.
    virtual bool Intervals(const std::int64_t* us, int count) {
        for (int i = 0; i < count; ++i)
            if (!Interval(us[i])) return false;
        return true;
    }
    // The current recording ends (data end, overflow, error, wave start).
    virtual void CloseOutputs() {}
    // The card's own record changed the division ratio in force
    // (Download()->DivisionRatio()) while intervals reach the recordings:
    // what is recorded from here on carries it, what came before keeps the
    // ratio it was recorded at. (Between a data end and the next restart
    // or end of wave data it is not called: those take the ratio in force.)
    // False aborts the download (an output could not be opened).
    virtual bool DivisionRatio() { return true; }
    virtual void WaveStart(const std::string& /*path*/) {}
    virtual void WaveSample(std::int16_t /*sample*/) {}
    // Recording goes on in `folder` from `clock`. False aborts the download.
    virtual bool WaveEnd(const std::string& /*folder*/, VRT64 /*clock*/) { return true; }
    virtual void Firmware(const std::string& /*version*/) {}
    // note: the ZC note text, spec: the ZC spec text (empty: untouched),
    // tape: the first 8 characters of the cleaned ID, text: the ID as read.
    virtual void Id(const std::string& /*note*/, const std::string& /*spec*/, const std::string& /*tape*/,
                    const std::string& /*text*/) {}
    // End of the second pass: close everything; the outputs get their final
    // names unless the download was stopped.
    virtual void Finish(bool /*stopped*/) {}
    // The download was aborted: close everything under working names.
    virtual void Abort() {}

protected:
    CardDownload* Download() const { return download_; }

private:
    friend class CardDownload;
    CardDownload* download_ = nullptr;
};

// Why a call failed: errno `error` as text, or `otherwise` when it set none.
std::string ErrorText(int error, const char* otherwise);

// The ID text as it may stand in a file name: the first run of allowed
// characters, a blank added; "CFunknown " when there is none.
std::string SanitizeId(const std::string& text);

// The CRC-8 of the humidity sensor chips, over command, high and low byte.
std::uint8_t SensorCrc8(std::uint8_t status, std::uint8_t command, std::uint8_t high, std::uint8_t low);

// One fix of a GPS position text (without the group's date and datum).
struct PositionText {
    std::int64_t timeOfDay = 0;  // microseconds
    double latitude = 0, longitude = 0;
    char latHemisphere = ' ', lonHemisphere = ' ';
    double extra = 0;     // the field before the altitude
    double altitude = 0;  // metres
};
// False for an invalid text (then `out` holds zeros and blank letters).
bool ParsePositionText(const char* text, int version, PositionText& out);

// The folder chosen by the user as the output folder: a folder that already
// holds entries gets a new "Download" subfolder (or a numbered variant).
// The temporary files a killed download left are swept first, from the
// chosen folder and from its earlier "Download" folders. Returns the output
// folder ending in '/', or empty when it cannot be made.
std::string PrepareOutputFolder(const std::string& chosen);

class CardDownload {
public:
    CardDownload(PontrixDlgValues& values, DownloadAsker& asker, RecordingSink* sink = nullptr);
    ~CardDownload();
    CardDownload(const CardDownload&) = delete;
    CardDownload& operator=(const CardDownload&) = delete;

    // The download into values.batCallPath (ending in '/'); returns the
    // text the message line shows at the end ("Finished" only when every
    // output is on disk; otherwise it names those that are not and why).
    // stop is tested between sectors. Every state of a previous run is
    // reset first.
    std::string Run(const std::atomic<int>& stop);

    // For the recording outputs while the download runs: the settings, the
    // questions, a status-file line (at time t unless 0; false once the
    // status file failed), the output folder and the sector being read.
    const PontrixDlgValues& Values() const { return v_; }
    DownloadAsker& Asker() { return ask_; }
    bool LogLine(const std::string& text, VRT64 t = VRT64(0)) { return Log(text, t); }
    // An output that is not on disk, for the end of the run ("name: why");
    // only the first reason of each name counts.
    void NoteNotWritten(const std::string& name, const std::string& why);
    const std::string& OutputFolder() const { return out_; }
    std::uint64_t SectorCounter() const { return counter_; }
    // The division ratio of the recordings: the dialog's (autoDivRat) until
    // the card's own record sets another. The dialog's value is never
    // changed by a card: the next card starts from it again.
    int DivisionRatio() const { return divRatio_; }

    // What the run found (for the caller and tests).
    double GpsCorrectionUs() const { return gpsCorrection_; }
    VRT64 FirstClockTime() const { return firstClock_; }
    VRT64 LastClockTime() const { return lastClock_; }
    std::uint64_t EndSector() const { return endSector_; }
    std::uint64_t SkippedFirst() const { return skipFirst_; }
    int SkippedLength() const { return skipLength_; }
    int DeviceKind() const { return deviceKind_; }
    // Final names (empty when the file was not renamed).
    const std::string& RenameBase() const { return renameBase_; }
    const std::string& DataCopyPath() const { return copyPath_; }
    const std::string& StatusPath() const { return statusPath_; }
    const std::string& SensorDumpPath() const { return moistrixDumpPath_; }
    // The outputs of the last run that are not on disk: "name: why" each.
    const std::vector<std::string>& NotWritten() const { return notWritten_; }

    static constexpr std::uint64_t kNoSector = ~std::uint64_t{0};

private:
    enum class Flow { Go, EndPass, Abort };

    // Run without the wait for the card copy.
    std::string Download(const std::atomic<int>& stop);
    void ResetState();
    // Writes the card copy and starts its flush to disk and rename, which
    // AwaitDataFileCopy waits for and reports.
    int SaveDataFileCopy();
    void AwaitDataFileCopy();
    void CopyCardLogFolders();
    bool Log(std::string_view text, VRT64 t = VRT64(0));
    // Writes the gathered status lines; false once the file has failed.
    bool FlushStatus();
    bool WriteStatusHeader();
    Flow FirstPass(std::uint64_t start);
    Flow FirstPassEvent(std::uint64_t n, int e);
    // The first pass ends at sector n, where no data follow.
    Flow EndOfData(std::uint64_t n);
    // The first pass saw sector n's CRC hold; the second asks (n rising).
    void NoteCrcGood(std::uint64_t n);
    bool CrcSeenGood(std::uint64_t n);
    Flow ClockTest(std::uint64_t n);
    void GpsBlock();
    int WriteGpsText(const std::uint8_t* block, int version);
    void WriteElkText(const std::uint8_t* dump);
    void WriteMoistrixText(const std::uint8_t* dump);
    Flow SecondPass();
    Flow SecondPassEvent(int e);
    // The steps of SecondPassEvent: a sector's clock record, a division
    // ratio, an interval of its own, and the errors.
    Flow OpenSector();
    Flow NewDivisionRatio();
    Flow SingleInterval();
    Flow DamagedData(int e);
    // afterDamage: recording goes on after damaged sectors, at the time t
    // that places the data after them.
    Flow Restart(VRT64 t, bool afterDamage = false);
    void StartWave(VRT64 t);
    Flow EndWave(VRT64 t);
    // A sector was lost (damaged, or stepped over): what was held is placed,
    // `line` (when not empty) is logged and the outputs end here.
    Flow LostSector(const std::string& line);
    // The first good sector after damaged ones, its clock record at t.
    Flow AfterDamage(VRT64 t);
    // Intervals decoded on a known base after the damage, held until a
    // clock record places them: `clock` is that record's time (the held
    // intervals end there), or absent when none came in time.
    // As TakeIntervals is given them.
    void Hold(const std::int64_t* v, int count, int after);
    Flow Place(std::optional<VRT64> clock);
    // The data end at an error: `line` (when not empty) is logged at the
    // data clock and the outputs end.
    void ErrorEnding(const std::string& line);
    void CloseOutputs(bool flush);
    // Intervals decoded in a row, the first at read index `after` - 1 and
    // each next one byte on (or one interval ending before `after`): the
    // data clock, the log of short ones and the outputs. False when an
    // output failed.
    bool TakeIntervals(const std::int64_t* v, int count, int after);
    void SmallData(std::int64_t v, int after);
    void OnId();
    void OnTempHumidity();
    void OnVoltage();
    void WriteReadingRows();
    void Finish(bool stopped, std::string& message);
    // complete: the run ended as it should, and gps.txt, Elk.txt, the
    // readings files and the sensor dump replace older ones; otherwise
    // they are cut and go nowhere.
    void CloseFiles(bool complete = false);
    void RenameOutputs();
    // The two sampling report files from sector 0 (in sector_) and the
    // table sectors after it. firstDataSector becomes the sector after the
    // tables; false when the tables run to a read failure, the end or a stop.
    bool WriteSamplingReports(std::uint64_t& firstDataSector);

    PontrixDlgValues& v_;
    DownloadAsker& ask_;
    RecordingSink noSink_;
    RecordingSink* sink_;
    const std::atomic<int>* stop_ = nullptr;

    std::string out_;  // output folder, ending in '/'
    std::unique_ptr<CardDataFile> card_;
    // How the card copy ended: what it has to say (warnings marked), why it
    // is not on disk, the card's identity when a sector named it, and the
    // sector it ended at.
    struct CopyEnd {
        std::vector<std::pair<bool, std::string>> said;
        std::string notWritten, id;
        std::uint64_t last = 0;
        bool made = false;
    };
    static CopyEnd CopySectors(const CardDataFile& in, FileReplace& copy, bool recover, const std::atomic<int>& stop,
                               std::atomic<std::uint64_t>& progress);
    // The card copy while it is made beside the passes (the future, declared
    // after the file, waits for the copy before the file goes), its path and
    // the sector it has reached.
    struct PendingCopy {
        std::unique_ptr<FileReplace> file;
        std::atomic<std::uint64_t> sector{0};
        std::string path;
        std::future<CopyEnd> done;
    } copy_;
    std::unique_ptr<CardSectorDecoder> dec_;
    std::uint8_t sector_[platform::kSectorBytes] = {};
    std::FILE* status_ = nullptr;
    bool statusFailed_ = false;
    // The status lines not yet written, handed to the file in pieces of
    // about kStatusPiece bytes.
    static constexpr std::size_t kStatusPiece = std::size_t{1} << 16;
    std::string statusLines_;
    // gps.txt and Elk.txt replace their targets whole when the files close.
    std::FILE* gps_ = nullptr;
    std::unique_ptr<FileReplace> gpsReplace_;
    bool gpsOpened_ = false;
    std::FILE* elk_ = nullptr;
    std::unique_ptr<FileReplace> elkReplace_;
    std::unique_ptr<GPSfix> fix_;
    std::string lastDatum_;
    VRT64 gpsFixTime_;
    std::unique_ptr<ViretaMoistrixFile> readings_;
    bool readingsOpen_ = false;
    std::unique_ptr<ViretaVoltageFile> voltage_;
    bool voltageOpen_ = false;
    std::unique_ptr<ViretaMoistrixFile> sensorDump_;  // the sensor dump of the first pass
    bool sensorDumpOpen_ = false;
    bool thPending_ = false, voltPending_ = false;  // a row waits to be written

    // State of one download; ResetState clears every item.
    std::string checkPath_;  // "SamplingTableCheck.txt" to write at the end, or empty
    std::string renameBase_, copyPath_, statusPath_, elkPath_, moistrixDumpPath_, gpsPath_;
    std::string firmware_;
    std::string idName_;
    double zoneHours_ = 0;
    std::uint64_t totalSectors_ = 0;
    std::uint64_t endSector_ = kNoSector;
    std::uint64_t skipFirst_ = 0;
    int skipLength_ = 0;
    int recovery_ = 0;
    VRT64 firstClock_, lastClock_;
    bool havePrevClock_ = false;
    VRT64 prevClock_;
    std::vector<double> gpsOffsets_;
    // The runs [first, end) of sectors whose CRC the first pass saw hold
    // (byte 0 being 0xF0, as the second pass reads it): the second pass
    // does not check them again. crcRun_ is its place in them.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> crcGood_;
    std::size_t crcRun_ = 0;
    double gpsCorrection_ = 0;
    bool anyTemperature_ = false, anyHumidity_ = false;
    int maxThChannel_ = 0, maxVoltChannel_ = 0;
    int deviceKind_ = 0;
    std::uint32_t prevSectorNumber_ = 0;
    std::uint64_t prevSectorAt_ = 0;  // the sector that held it
    // A damaged sector was met: the next good one settles the wave mode and
    // its clock record places what follows (second pass).
    bool afterDamage_ = false;
    // After the damage, intervals wait for a code that gives an interval
    // whole: the one-byte changes before it build on intervals that were
    // lost, and neither their values nor their sum is known.
    bool resumePending_ = false;
    // From that code on the intervals are known but not yet their time:
    // they are held until the next sector's clock record, from which they
    // are counted back. Without one (the data end first, an error, a
    // record that needs the clock), the clock record of the sector they
    // began in places them: an error of the lost changes' length at most,
    // never one decoded from a lost base.
    bool placing_ = false;
    std::vector<std::int64_t> held_;
    std::int64_t heldSum_ = 0;
    VRT64 resumeClock_;  // the clock record of the sector the data resumed in
    bool askNonSequential_ = true;
    bool ignoreClockConflicts_ = false;
    bool headerMark_ = false;
    std::uint32_t lastSectorNumber_ = 0;
    // Second pass.
    std::uint64_t counter_ = 0;
    VRT64 dataClock_, recordingClock_;
    int divRatio_ = 8;
    bool dataEnded_ = false, overflow_ = false;
    int resynch_ = 0;
    VRT64 timeA_, timeO_, timeI_;
    bool waveOpen_ = false;
    int nightNumber_ = 0;
    bool haveNight_ = false;
    std::string currentFolder_;
    VRT64 readingsTime_;
    bool aborted_ = false;
    bool outputFailed_ = false;  // an output could not be opened
    std::vector<std::string> notWritten_;
};
