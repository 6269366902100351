/*
 * Runs one download, from the card file to outputs under their final names. Run calls Download,
 * waits for the card copy whichever way Download returned, and puts whatever could not be written
 * last. Download clears the old state, starts the copy, checks the settings and the first sector,
 * then runs first_ and second_, which share input_, extent_ and clocks_. A run that reaches its
 * end goes through Finish, which closes and renames; an aborted one aborts the sink and closes the
 * files without renaming.
 */
#include "cardreader/CardDownload.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cardreader/CardDataFile.h"
#include "cardreader/CardScan.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/PontrixLog.h"
#include "cardreader/SamplingStrategy.h"
#include "cardreader/SamplingTableWriter.h"
#include "cardreader/SignatureSector.h"
#include "core/PathString.h"
#include "core/TempFiles.h"
#include "core/TextRules.h"

namespace {

using TextRules::Printf;

constexpr std::string_view kIdCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_ !#$%^&-";

// "Download" and its numbered variants: the folders earlier downloads
// into `folder` were made in.
void SweepDownloadFolders(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The prefix is 9 characters long, so the size test asks for at least one digit:
        // "Download_12" counts, while "Download_" and "Download_1a" do not.
        const bool numbered = name.size() > 9 && name.compare(0, 9, "Download_") == 0 &&
                              name.find_first_not_of("0123456789", 9) == std::string::npos;
        if ((name == "Download" || numbered) && entry.is_directory(ec)) TempFiles::SweepStale(folder + name + "/");
    }
}

}  // namespace

// Keeps the first unbroken run of allowed characters and adds one space, so "/AB 12*x" gives "AB
// 12 ": the slash is skipped, the inner space is allowed and the star ends the run. Text with no
// allowed character gives "CFunknown ", which CardCopy compares against, trailing space included,
// to tell that a sector named no identity.
std::string SanitizeId(const std::string& text) {
    if (text.empty()) return "CFunknown ";
    const auto allowed = [](char c) { return c != 0 && kIdCharacters.find(c) != std::string_view::npos; };
    std::size_t i = 0;
    while (i < text.size() && !allowed(text[i])) ++i;
    if (i == text.size()) return "CFunknown ";
    std::size_t j = i;
    while (j < text.size() && allowed(text[j])) ++j;
    return text.substr(i, j - i) + " ";
}

// An error of 0 means that no errno was recorded, so the caller's own words are used instead.
std::string ErrorText(int error, const char* otherwise) {
    return error ? std::string(std::strerror(error)) : std::string(otherwise);
}

// Gives the folder the outputs go into, or an empty string when none was chosen or one cannot be
// made. An empty folder is used itself; one that holds files gets a new "Download" subfolder, so
// outputs never mix with what is there.
std::string PrepareOutputFolder(const std::string& chosen) {
    PathString folder(chosen);
    folder.AddTrailingBackslash();
    if (folder.empty()) return {};
    if (!folder.FolderExists() && folder.CreateFolderPath() != 0) return {};
    // A killed download leaves its temporary files (the card copy's may be
    // gigabytes); a folder that holds nothing else is empty again.
    TempFiles::SweepStale(folder);
    if (!folder.IsFolderEmpty()) {
        SweepDownloadFolders(folder);
        PathString sub(folder + "Download");
        sub.MakeUniqueFolderName();
        sub.AddTrailingBackslash();
        if (!sub.FolderExists() && sub.CreateFolderPath() != 0) return {};
        folder = sub;
    }
    return folder;
}

// A null sink is replaced by noSink_, so later code calls sink_ without a test, and second_ is
// told apart from that whether a real one was given. The parts are handed references to shared
// members: copy_ refers to the stop pointer itself, so the flag that Download sets later reaches
// it although the pointer is null here.
CardDownload::CardDownload(PontrixDlgValues& values, DownloadAsker& asker, RecordingSink* sink)
    : sink_(sink ? sink : &noSink_),
      run_{values, asker, nullptr, {}},
      outputs_(run_, names_, channels_),
      copy_(run_, extent_, outputs_, names_),
      first_(run_, input_, extent_, clocks_, channels_, outputs_),
      second_(run_, sink_, sink_ != &noSink_, input_, extent_, clocks_, outputs_, names_) {
    sink_->download_ = this;
}

CardDownload::~CardDownload() { CloseFiles(); }

void CardDownload::ResetState() {
    // One download must never see the state of the previous one.
    CloseFiles();
    outputs_.Reset();
    names_ = OutputNames{};
    checkPath_.clear();
    extent_ = DataExtent{};
    // Marks the length as unknown until the header scan or, failing that, the file size supplies
    // it.
    extent_.totalSectors = kNoSector;
    clocks_ = ClockSpan{};
    channels_ = ReadingChannels{};
    deviceKind_ = 0;
    input_.lastSectorNumber = 0;
    first_.Reset();
    second_.Reset();
    // Both objects are new for each run, so Download has to open the card and attach the sector
    // buffer again before the passes.
    input_.dec = std::make_unique<CardSectorDecoder>();
    input_.card = std::make_unique<CardDataFile>();
    sink_->Reset();
}

void CardDownload::CloseFiles(bool complete) {
    outputs_.CloseFiles(complete);
    // ResetState calls this before it makes a card, so there may be none to close.
    if (input_.card) input_.card->Close();
}

std::string CardDownload::Run(const std::atomic<int>& stop) {
    std::string message = Download(stop);
    // Download may return early while the copy still runs on its thread and reads the stop flag,
    // so this wait must come before the pointer is cleared. When Finish has already waited, the
    // future is no longer valid and the call returns at once.
    copy_.AwaitDataFileCopy();
    run_.stop = nullptr;  // the caller's flag may go once the run is over
    const std::vector<std::string>& notWritten = outputs_.NotWritten();
    if (notWritten.empty()) return message;
    // What is not on disk is the last word, whatever else the run says.
    std::string box = "Not written:", list;
    for (const std::string& output : notWritten) {
        box += "\n" + output;
        list += (list.empty() ? "" : "; ") + output;
    }
    run_.ask.Warn(box);
    // "Finished" would mislead here, so the list takes its place; any other message is kept with
    // the list behind it, as in "Cancelled by user; not written: ...".
    return message == "Finished" ? "Not written: " + list : message + "; not written: " + list;
}

std::string CardDownload::Download(const std::atomic<int>& stop) {
    run_.stop = &stop;
    ResetState();
    const PontrixDlgValues& v = run_.v;
    DownloadAsker& ask = run_.ask;
    std::string& out = run_.out;
    // `out` is run_.out itself, which copy_ also refers to, so the folder and its closing slash
    // must be set before the copy starts.
    out = v.batCallPath;
    if (!out.empty() && out.back() != '/') out += '/';
    thePontrixLog.WriteLogLine("Starting Download");
    // The result does not steer the download: a copy that cannot start has already given a warning
    // or a note, and the passes can do without it.
    copy_.SaveDataFileCopy();
    copy_.CopyCardLogFolders();
    thePontrixLog.WriteLogLine("Saved Log files");
    if (stop.load()) return "Cancelled by user";
    // The type is shifted by one so that 0 is free to mean that no ZCA is wanted: type 0 becomes
    // 1.
    const int zcaKind = v.makeZCA ? v.zcaType + 1 : 0;
    if (!v.makeVireta && !zcaKind && !v.makeOther && !v.makeStatus) return "Finished";

    // The status file is open from here on, so each later way out has to close the files.
    if (std::string why; !outputs_.OpenStatus(why)) return why;
    // Letters are refused before atof sees them, as it would quietly turn "abc" into 0. An empty
    // time zone passes and counts as 0 hours.
    if (v.timeZone.find_first_not_of("0123456789-.") != std::string::npos) {
        CloseFiles();
        ask.Warn("Illegal characters in Time Zone");
        return "Illegal characters in Time Zone";
    }
    const double zoneHours = std::atof(v.timeZone.c_str());
    if (!(zoneHours >= -12 && zoneHours <= 12)) {
        CloseFiles();
        ask.Warn("Time Zone out of range");
        return "Time Zone out of range";
    }
    outputs_.SetZoneHours(zoneHours);
    ask.Message(out);

    CardHeader head;
    if (ScanCardHeader(v.filePath, head)) {
        extent_.totalSectors = head.sectorCount;
        deviceKind_ = head.deviceKind;
    }
    static const char* const kKinds[] = {"\nNo device found in first few sectors",
                                         "\nKORVO, early model, was first device found",
                                         "\nKORVO, late model, was first device found",
                                         "\nQX1 was first device found",
                                         "\nQX2 was first device found",
                                         "\nTovel Logger was first device found",
                                         "\nVireta Fenick was first device found"};
    // A kind outside 0 to 6 falls back to the first text, so the index stays within the seven
    // entries.
    outputs_.Log(kKinds[deviceKind_ >= 0 && deviceKind_ <= 6 ? deviceKind_ : 0]);

    CardDataFile& card = *input_.card;
    if (!card.Open(v.filePath)) {
        CloseFiles();
        ask.Warn("Infile open failed");
        return "Infile open failed";
    }
    // With no count from the header, the whole sectors of the file are counted: 1300 bytes give 2,
    // and the odd 276 bytes are left out.
    if (extent_.totalSectors == kNoSector) extent_.totalSectors = card.SizeBytes() / platform::kSectorBytes;
    input_.dec->AttachSector(input_.sector);
    thePontrixLog.WriteLogLine("Starting Pass 1");

    std::string message;
    // A bad first sector does not return on the spot but sets Abort, so that the common ending
    // below aborts the sink and closes the files, with the reason kept in `message`.
    Flow flow = Flow::Go;
    if (card.ReadSector(0, input_.sector) != platform::kSectorBytes) {
        message = "ERROR - Couldn't read first sector";
        ask.Warn(message);
        flow = Flow::Abort;
    } else if (!card::HasSignaturePrefix(input_.sector)) {
        message = "ERROR - Bad Input File";
        ask.Warn(message);
        flow = Flow::Abort;
    }
    if (flow == Flow::Go) {
        std::uint64_t first = 1;
        bool skipFirstPass = false;
        if (card::HasCardSignature(input_.sector)) {
            outputs_.Log("\nSampling Table found");
            // For these kinds the table sectors are reported first, and pass 1 starts after them:
            // with tables in sectors 1 to 30, `first` becomes 31. If no sector other than a table
            // was met, pass 1 is skipped, yet pass 2 still runs. For other kinds pass 1 starts at
            // sector 1.
            if (deviceKind_ == kDeviceNone || deviceKind_ == kDeviceTovelLogger || deviceKind_ == kDeviceViretaFenick)
                skipFirstPass = !WriteSamplingReports(first);
        }
        if (!skipFirstPass) flow = first_.Run(first, deviceKind_);
    }
    if (flow != Flow::Abort && !outputs_.StatusFailed()) {
        // The correction is taken once pass 1 is over and reaches pass 2 through clocks_, which
        // both share.
        clocks_.gpsCorrection = first_.GpsCorrectionUs();
        thePontrixLog.WriteLogLine("Done Pass 1");
        flow = second_.Run();
    }
    if (outputs_.StatusFailed()) {
        sink_->Abort();
        CloseFiles();
        return "Aborted: Status file error";
    }
    if (flow == Flow::Abort) {
        // Nothing gets its final name.
        sink_->Abort();
        CloseFiles();
        // The most specific reason wins: an output that failed in pass 2, then the first sector's
        // message, then the general text.
        if (second_.OutputFailed()) return "Couldn't open output file";
        return message.empty() ? "Process aborted" : message;
    }
    Finish(stop.load() != 0, message);
    return message;
}

// Returns whether pass 1 should run. True comes back either when the reports could not be started,
// with firstDataSector unchanged, or when a sector that is no table was found, with its number
// stored there. False means that the walk was stopped, hit a short read or reached the last sector
// among tables only.
bool CardDownload::WriteSamplingReports(std::uint64_t& firstDataSector) {
    const std::string& out = run_.out;
    // A path set here is also what makes Finish draw the check file at the end.
    checkPath_ = out + "SamplingTableCheck.txt";
    thePontrixLog.WriteLogLine("Starting WriteSamplingReport()");
    SamplingStrategy strategy;
    SamplingReportFiles reports(strategy);
    if (!reports.WriteSamplingReport(input_.sector, out + "SamplingTableReport.txt", out + "SamplingTable.txt"))
        return true;     // the decoder steps over the table sectors itself
    bool ended = false;  // a sector that is not a table was met
    std::uint8_t table[platform::kSectorBytes];
    for (std::uint64_t n = 1; !run_.stop->load() && n < extent_.totalSectors; ++n) {
        if (input_.card->ReadSector(n, table) != platform::kSectorBytes) break;
        if (!card::IsTableSector(table)) {
            firstDataSector = n;
            ended = true;
            break;
        }
        // Nights count from 0 while the tables start at sector 1, so sector 1 is night 0.
        reports.AppendSamplingNight(table, static_cast<int>(n - 1));
    }
    // Both files are written whole here; losing them is worth a word.
    if (!reports.AppendSamplingNight(nullptr, 0)) run_.ask.Warn(reports.GetLastError());
    thePontrixLog.WriteLogLine("Done WriteSamplingReport()");
    return ended;
}

// The order matters: the copy's wait also fills in names_ with its path and the card's identity,
// which the renaming needs, and rows, sink and status are finished before the files close.
// Renaming is reached only when the run was not stopped and the status file did not fail.
void CardDownload::Finish(bool stopped, std::string& message) {
    thePontrixLog.WriteLogLine("Done Pass 2");
    copy_.AwaitDataFileCopy();  // before the copy gets its final name
    outputs_.WriteReadingRows();
    sink_->Finish(stopped);
    outputs_.FinishStatus();
    CloseFiles(!stopped && !outputs_.StatusFailed());
    // Tested after the closing, so that a failure noted during it still counts.
    if (outputs_.StatusFailed()) {
        message = "Aborted: Status file error";
        return;
    }
    if (stopped) {
        message = "Processing halted by user !";
        return;
    }
    // The counter stands on the sector after the last one read.
    const std::uint64_t counter = second_.SectorCounter();
    // A counter of 101 reports 100 sectors; 0 stays 0, where subtracting would wrap around to a
    // huge number.
    run_.ask.Message(Printf("Valid Vireta sectors read = %lu", static_cast<unsigned long>(counter ? counter - 1 : 0)));
    thePontrixLog.WriteLogLine("Renaming files");
    // Without both a first and a last clock the outputs are not renamed, yet the run still ends as
    // "Finished".
    if (clocks_.firstClock.GetValue() != 0 && clocks_.lastClock.GetValue() != 0) outputs_.RenameOutputs(clocks_);
    message = "Finished";
    if (!checkPath_.empty()) {
        run_.ask.Message("Writing sampling check file");
        thePontrixLog.WriteLogLine("Writing Sampling Check File");
        SamplingStrategy strategy;
        std::string error;
        // A failure here changes only the message and the list of what is not written; the outputs
        // are already closed and renamed by now.
        if (!WriteSamplingGraphic(run_.v.filePath, checkPath_, strategy, error)) {
            message = "Writing Sampling Check file failed !!";
            outputs_.NoteNotWritten("SamplingTableCheck.txt", error);
        }
        thePontrixLog.WriteLogLine("Done writing Sampling Check File");
    }
    thePontrixLog.WriteLogLine("Done OnreadVireta");
}
