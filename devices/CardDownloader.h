#pragma once
// The detector SD-card download: copies (or moves) a Fennick card's CSV
// logs, ZCA recordings, DAT files and GPS.txt into an output folder, sorts
// the results into one folder per device and optionally per night, turns
// each night's CSV log into temperature, voltage, log and summary texts,
// cuts the ZCA recordings into ZC call files whose headers carry the logged
// settings, battery voltage, temperature and position, writes the GPS fixes
// as a GPX file, reports the small DAT files as text and ends with a
// summary of what went wrong.
//
// Output layout (D the destination, K a device key, N a night "YYYYMMDD"):
//   D            copies of the ZCA and DAT files and of GPS.txt, the GPX file,
//                the DAT reports ("<dat base>.txt")
//   D/log        copies of every card CSV log
//   F            D, or D/K when the card holds more than one device key
//   G            F, or F/N with folderPerNight: the night's ZC call files
//   G/log        "K_N_temp.txt", "_volts.txt", "_log.txt", "_sum.txt" (with
//                night folders) or "K_temp.txt" ... (without)
//
// Threads: the owner (a wizard page, a dialog) makes the engine and queues
// its jobs on the owner's VyrThread: PostSetup (job 0, binds the engine to
// the worker and the owner's window) and then PostDownload (job 2, one run).
// The run reports only by posting msgVyrThread messages to that window:
//   word 7 (kMessageBox), payload VyrThreadItem{code, text}:
//        code 3 a line for the event log, 4 the status line, 5 the main text
//   word 3 (kWarningBox), payload VyrThreadItem{code 2, text}: an error line
//   word 4 (kProgress), long 6 the run ended, 7 the run ended after a cancel
// Until job 0 has run every report is dropped. Cancel may be called from any
// thread; the run sees it (or the worker's AbortCurrentJob) at its next check
// and ends with code 7. The owner must keep the engine alive until the queued
// jobs have run or the worker has been stopped.
//
// Paths use '/' on this system; where the texts say "backslash" the
// separator is meant. Every folder the run makes lies inside the destination:
// a device key that is not a bare file name (separators, ".", "..", control
// characters) is not used as a folder name, and that card file is skipped
// with an error line.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/SortableStringArray.h"
#include "core/VRT64.h"
#include "core/VyrThreadItem.h"
#include "devices/CardLogLine.h"
#include "devices/DownloadRequest.h"
#include "formats/GPSpoint.h"
#include "formats/waypoint.h"

class VyrThread;
class ZCAfile;
class vyrFile;
class GPSUfile;
class GPXfile;

class CardDownloader {
public:
    // Job codes.
    enum Job : int { kSetupJob = 0, kDownloadJob = 2 };
    // Codes of the kMessageBox reports.
    enum ReportKind : int { kLogLine = 3, kStatusLine = 4, kMainText = 5 };
    // Code of the kWarningBox reports (error lines).
    static constexpr int kErrorLine = 2;
    // kProgress values at the end of a run.
    enum EndCode : int { kRunEnded = 6, kRunCancelled = 7 };

    // Result flags of a run (ResultFlags()); each cleared when a run starts.
    enum ResultFlag : unsigned {
        kFileSystemError = 1u << 0,
        kCopyFailure = 1u << 1,
        kFolderFailure = 1u << 2,
        kExtractionFailure = 1u << 3,
        kChannelFailure = 1u << 4,
        kCsvFailure = 1u << 5,
        kRemovableDestination = 1u << 6,
        kNotACard = 1u << 7,
        kCancelled = 1u << 8,
        // A card CSV or ZCA file whose name gives no date or no usable device
        // key: copied, not converted.
        kNameSkipped = 1u << 9,
        // The request named no source or no output folder, or a source
        // folder that does not exist.
        kBadRequest = 1u << 10,
    };

    // Empty texts and lists, no GPS, options of a default DownloadRequest.
    CardDownloader();
    ~CardDownloader();
    CardDownloader(const CardDownloader&) = delete;
    CardDownloader& operator=(const CardDownloader&) = delete;

    // --- owner's thread -------------------------------------------------------
    // Queues job 0 on link.thread: binds the engine to link.thread and
    // link.window (code and text are not used). 0 when the worker does not
    // run (nothing queued), else 1.
    int PostSetup(const VyrThreadItem& link);
    // Queues job 2 (one run with a copy of request) on worker: 0 when the
    // worker does not run (nothing queued), else 1.
    int PostDownload(VyrThread* worker, const DownloadRequest& request);
    // Asks the running job to stop. Any thread.
    void Cancel() { cancelRequested_ = true; }

    // --- what the jobs run (worker thread; tests may call them directly) -----
    void OnSetup(const VyrThreadItem& link);
    // Clears the cancel request, takes the request's options and paths, Run().
    void OnDownload(const DownloadRequest& request);
    // One run with the options taken last; reports as described above.
    void Run();

    // --- results of the last run (read after it ended) -------------------------
    unsigned ResultFlags() const { return flags_; }
    const std::string& MainText() const { return mainText_; }
    const std::string& StatusText() const { return statusText_; }
    const std::string& LogText() const { return logText_; }

    // --- the steps (worker thread) ---------------------------------------------
    // The device key and date of a card file name ("<key> YYYY-MM-DD..." or
    // "...SN<serial> YYYY-MM-DD..."); false when the base name holds no date
    // or gives an empty key. The key may still be unfit for a folder name
    // (IsSafeFolderName).
    static bool ParseCardFileName(const std::string& path, std::string& key, VRT64& date);
    // True when name may be used as one folder level inside the output
    // folder: not empty, not "." or "..", no separator, ':' or control
    // character.
    static bool IsSafeFolderName(const std::string& name);

    // One CSV log line: fills record's four output texts and three flags and
    // updates the record and the values carried from line to line.
    void ParseLogLine(CardLogLine& record, const std::string& line);
    // 1 converted, 0 cancelled, -1 failed.
    int ConvertLogOnly(const std::string& csvPath, const std::string& key, VRT64 date, const std::string& nightFolder,
                       const std::string& logBase);

    // Values carried from line to line and file to file within a run.
    const std::string& LoggedFirmware() const { return firmware_; }
    int LoggedDivisionRatio() const { return divisionRatio_; }
    double LoggedBattery() const { return battery_; }
    const waypoint& LoggedPosition() const { return position_; }
    double LoggedZoneHours() const { return zoneHours_; }

private:
    struct LogOutputs;

    bool Cancelled();
    void ReportText(int kind, const std::string& text);
    void ReportError(const std::string& text);
    void ReportCode(int code);
    void Log(const std::string& text) { ReportText(kLogLine, text); }
    void Status(const std::string& text) { ReportText(kStatusLine, text); }
    bool ProgressDue();

    bool CopyCardFiles(const std::string& destination, const std::string& source);
    bool CopyMatchingFiles(const std::string& fromFolder, const std::string& extension, const std::string& toFolder,
                           SortableStringArray& list);
    bool CopyGpsFile(const std::string& source, const std::string& destination);
    int ConvertFiles(const std::string& destination, bool nightFolders);
    int CountDevices();
    bool MakeNightFolders(const std::string& destination, const std::string& key, bool severalDevices, VRT64 nightDate,
                          bool nightFolders, std::string& nightFolder, std::string& logBase);
    // failed: a step of the run failed (also when it raised no flag).
    void Summarize(bool failed);

    struct LogLineParts;
    static LogLineParts SplitLogLine(const std::string& line);
    void TakeLoggedPosition(CardLogLine& record, const std::string& line, const std::string& message);
    void ParseLogMessage(CardLogLine& record, const std::string& line, const LogLineParts& parts);
    bool OpenLogOutputs(LogOutputs& out, const std::string& logBase);
    void WriteLogOutputs(LogOutputs& out, const CardLogLine& record);

    int ExtractZcaOnly(const std::string& zcaPath, const std::string& key, VRT64 date, const std::string& nightFolder);
    int ConvertLogAndZca(const std::string& csvPath, const std::string& zcaPath, const std::string& key, VRT64 date,
                         const std::string& nightFolder, const std::string& logBase);
    int ExtractZcaRecords(const std::string& nightFolder);
    int OpenZca(const std::string& zcaPath, bool channelIsFailure);
    void StartWriter(int divisionRatio, const std::string& nightFolder, VRT64 clock);
    void HandWriterHeader(bool withReadings, bool withPosition);
    int FeedRecord(std::int64_t interval, int state);
    void HandleWrittenFile();
    bool OpenGps();
    int AdvanceGps();
    int TagPosition(VRT64 clock);
    int AppendGpsTrack();
    void ReportDatFiles();

    // Owner link.
    VyrThread* worker_ = nullptr;
    VyrThreadItem link_;

    // Options and paths of the current request.
    DownloadRequest request_;
    std::atomic<bool> cancelRequested_{false};

    std::string mainText_, statusText_, logText_;
    int zcaCounter_ = 1;
    int logRecords_ = 0;
    std::int64_t nextProgressMs_ = 0;
    std::string lastWritten_;

    SortableStringArray csvList_, zcaList_, datList_, keyList_;
    int deviceCount_ = 0;
    bool datReportsDue_ = false;
    unsigned flags_ = 0;

    // Values carried from line to line.
    std::string firmware_, sensitivity_;
    int divisionRatio_ = 0;
    double battery_ = 0, temperature_ = 0;
    waypoint position_;
    bool positionLogged_ = false;
    double zoneHours_ = 0;

    // ZC header texts.
    std::string tape_, dateText_, note_, spec_;

    // Conversion tools, made once per conversion.
    std::unique_ptr<ZCAfile> reader_;
    std::unique_ptr<vyrFile> writer_;
    VRT64 clock_;

    // GPS walk.
    std::string gpsTextPath_, gpxPath_;
    bool gpsPresent_ = false;
    bool gpxOpen_ = false;
    std::unique_ptr<GPSUfile> gpsReader_;
    std::unique_ptr<GPXfile> gpxWriter_;
    GPSpoint previousFix_, nextFix_;
    VRT64 previousFixTime_, nextFixTime_;
};
