/*
 * Copies a recorder card's files to an output folder and converts the copies: CSV logs to text
 * tables, ZCA recordings to call files with positions, GPS.txt to a GPX track and DAT files to
 * reports. Run, on the worker thread, calls CopyCardFiles, which fills the path lists, then
 * ConvertFiles, ReportDatFiles and Summarize. The setup job has to run before a download, since
 * reports travel through the link it stores. Problems gather as bits in flags_ while the run goes
 * on where it can. The per-file conversions return 1 when done, -1 when that file failed and 0
 * when the whole run has to stop.
 */
#include "devices/CardDownloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cardreader/SamplingStrategy.h"
#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "core/VyrThread.h"
#include "formats/ZCAfile.h"
#include "formats/vyrFile.h"
#include "platform/Clock.h"
#include "platform/SectorBytes.h"
#include "positions/GPSUfile.h"
#include "positions/GPXfile.h"

namespace {

constexpr int kRingSize = 16384;
// ProgressDue lets one status text through per 50 ms, so about 20 a second at most.
constexpr std::uint32_t kProgressMs = 50;
constexpr std::int64_t kSectorBytes = platform::kSectorBytes;

std::string FileNameOf(const std::string& path) { return PathString::NamePart(path); }

// The file's name without its extension.
std::string BaseNameOf(const std::string& path) { return PathString::WithoutExtension(PathString::NamePart(path)); }

std::string Lower(const std::string& s) { return PathString::ToLowerAscii(s); }

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

int CompareNoCase(const std::string& a, const std::string& b) { return Lower(a).compare(Lower(b)); }

void TrimTrailingBlanks(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// Numbers are read from the start of their text; 0 when none begins there.
long LeadingInteger(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }
double LeadingDecimal(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The text from the character at `from` on; empty when the text is shorter.
std::string From(const std::string& s, std::size_t from) { return s.size() > from ? s.substr(from) : std::string(); }

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link does not count as a regular file,
    // whatever it points to.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular files of folder whose extension is `extension` (with its dot,
// any case), sorted by name so that a run is repeatable.
std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    std::error_code ec;
    // An unreadable folder or an error on the way ends the loop without a report; the names found
    // so far are returned, perhaps none.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name has to be longer than the extension, so a file called just ".csv" is left out.
        // The folder is joined to the name as it is and must end with '/'.
        if (name.size() > extension.size() && EqualNoCase(name.substr(name.size() - extension.size()), extension) &&
            IsRegularFile(folder + name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Copies one file whole: the target appears complete or not at all.
bool CopyWholeFile(const std::string& from, const std::string& to) {
    const int in = RegularFile::Open(from, O_RDONLY);
    if (in < 0) return false;
    FileReplace out;
    bool ok = out.Begin(to) == FileReplace::Done;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal has moved no data and is simply tried again; other errors
        // give up the copy.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        ok = out.Write(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(in);
    if (!ok) {
        out.Abort();
        return false;
    }
    return out.Commit() == FileReplace::Done;
}

// Opens a log output for appending, created when missing; refuses what is
// not a regular file.
std::FILE* OpenForAppend(const std::string& path) { return RegularFile::OpenAppendStream(path); }

// Writes text as a text file: every "\n" becomes "\r\n". False on an error.
bool WriteText(std::FILE* f, const std::string& text) {
    const std::string out = TextRules::WithCrLf(text);
    return std::fwrite(out.data(), 1, out.size(), f) == out.size();
}

// One line of a text file without its line end; false at the end.
bool ReadLine(std::FILE* f, std::string& line, bool& error) {
    // The error flag is only ever set here, not cleared. A caller starts it at false and can then
    // tell, once false comes back, a failed read from the end of the file.
    const int r = TextRules::ReadLine(f, line);
    if (r < 0) error = true;
    return r == 1;
}

// The rows of the summary's event table.
const char* const kRowReed = "%s  Reed |   |   |   |\n";
const char* const kRowLidOpen = "%s   |  Lid+ |   |   |\n";
const char* const kRowLidClosed = "%s   |  Lid- |   |   |\n";
const char* const kRowGpsOn = "%s   |   |  GPS+ |   |\n";
const char* const kRowGpsOff = "%s   |   |  GPS- |   |\n";
const char* const kRowClock = "%s   |   |  RTC  |   |\n";
const char* const kRowPosition = "%s   |   |  Pos  |   |\n";
const char* const kRowStop = "%s   |   |   | Stop  |\n";
const char* const kRowNightReady = "%s   |   |   |  NtOK |\n";
const char* const kRowFile = "%s   |   |   |   |  File\n";

// The pattern must hold exactly one %s, which takes the time text.
std::string Row(const char* pattern, const std::string& timeText) {
    return TextRules::Printf(pattern, timeText.c_str());
}

// Gives the row pattern for a sampling mode, or null for an unknown one; the caller then logs the
// line without a summary row. The mode must match exactly, in lower case.
const char* SamplingRow(const std::string& mode, bool starting) {
    if (mode == "continuous") return starting ? "%s   |   |   |  Ct+  |\n" : "%s   |   |   |  Ct-  |\n";
    if (mode == "night") return starting ? "%s   |   |   |  Nt+  |\n" : "%s   |   |   |  Nt-  |\n";
    if (mode == "sample tbl") return starting ? "%s   |   |   | Samp+ |\n" : "%s   |   |   | Samp- |\n";
    return nullptr;
}

}  // namespace

// The four text files one log is turned into. Once a write fails, writeFailed stays set, and Close
// returns false because of it even when the files themselves close well. The destructor closes
// whatever is still open on an early return.
struct CardDownloader::LogOutputs {
    std::FILE* temperature = nullptr;
    std::FILE* voltage = nullptr;
    std::FILE* log = nullptr;
    std::FILE* summary = nullptr;
    bool writeFailed = false;

    ~LogOutputs() { Close(); }
    bool Close() {
        bool ok = !writeFailed;
        for (std::FILE** f : {&temperature, &voltage, &log, &summary}) {
            // fclose writes out what is still buffered, so a full disk may show up only here. The
            // pointer is cleared afterwards, which makes a second Close, such as the destructor's,
            // do nothing to the files.
            if (*f && std::fclose(*f) != 0) ok = false;
            *f = nullptr;
        }
        return ok;
    }
};

CardDownloader::CardDownloader() { position_.valid = 1; }

CardDownloader::~CardDownloader() = default;

// ---------------------------------------------------------------- jobs

int CardDownloader::PostSetup(const VyrThreadItem& link) {
    VyrThread* worker = link.thread;
    if (!worker || !worker->IsRunning()) return 0;
    // The link is copied into the job, but this object is held by pointer: it has to live until
    // the job has run.
    return worker->PostJob([this, link]() { OnSetup(link); });
}

// Queues a run with its own copy of the request, so the caller may change or drop the original at
// once. Gives 0 when no worker runs, otherwise what PostJob returns.
int CardDownloader::PostDownload(VyrThread* worker, const DownloadRequest& request) {
    if (!worker || !worker->IsRunning()) return 0;
    return worker->PostJob([this, request]() { OnDownload(request); });
}

// Runs on the worker. The report methods post through worker_ to link_.window, so texts of a later
// download reach the window set here.
void CardDownloader::OnSetup(const VyrThreadItem& link) {
    worker_ = link.thread;
    link_ = link;
}

void CardDownloader::OnDownload(const DownloadRequest& request) {
    // Cleared first, so that a cancel left over from an earlier run does not end this one.
    cancelRequested_ = false;
    request_ = request;
    Run();
}

// More than a test: the first call that sees a request also sets kCancelled in flags_, which Run
// and Summarize read later. Loops therefore poll this method and not the request itself.
bool CardDownloader::Cancelled() {
    if (cancelRequested_ || (worker_ && worker_->AbortRequested())) {
        flags_ |= kCancelled;
        return true;
    }
    return false;
}

// Keeps the last text of each of the three kinds in a member and also posts it, with the kind as
// the message's code.
void CardDownloader::ReportText(int kind, const std::string& text) {
    switch (kind) {
    case kLogLine: logText_ = text; break;
    case kStatusLine: statusText_ = text; break;
    case kMainText: mainText_ = text; break;
    default: break;
    }
    if (worker_) worker_->PostMessageBox(link_.window, kind, text);
}

void CardDownloader::ReportError(const std::string& text) {
    if (worker_) worker_->PostWarningBox(link_.window, kErrorLine, text);
}

void CardDownloader::ReportCode(int code) {
    if (worker_) worker_->PostProgress(link_.window, code);
}

// True at most once per kProgressMs. A true result also moves the next due time on, so the caller
// should send its status then.
bool CardDownloader::ProgressDue() {
    const std::uint32_t now = platform::TickCountMs();
    // The signed difference stays right when the 32-bit tick count wraps: with a due time of
    // 4294967290 and a tick of 4, the subtraction gives 10, so the time has come.
    if (static_cast<std::int32_t>(now - static_cast<std::uint32_t>(nextProgressMs_)) < 0) return false;
    nextProgressMs_ = now + kProgressMs;
    return true;
}

// ---------------------------------------------------------------- the run

void CardDownloader::Run() {
    // One object can do several runs, so what the last run left in flags, texts and position is
    // cleared before the copying starts.
    flags_ = 0;
    gpsTextPath_.clear();
    gpxPath_.clear();
    tape_.clear();
    dateText_.clear();
    note_.clear();
    spec_.clear();
    firmware_.clear();
    sensitivity_.clear();
    position_ = waypoint();
    position_.valid = 1;
    positionLogged_ = false;
    zcaCounter_ = 1;
    logRecords_ = 0;
    lastWritten_.clear();
    // Due at once, so that the first status text of the run is not held back.
    nextProgressMs_ = platform::TickCountMs();

    bool failed = false;
    if (!CopyCardFiles(request_.destination, request_.source)) {
        ReportError("Not all files were copied successfully");
        failed = true;
    } else if (!Cancelled()) {
        Log("CONVERTING FILES");
        // Gives 1 when all went well, -1 when single files were skipped or failed, and 0 when the
        // conversion stopped early. Both -1 and 0 count as a failed run here.
        const int converted = ConvertFiles(TextRules::WithSlash(request_.destination), request_.folderPerNight != 0);
        if (converted != 1) {
            ReportError("Not all files were converted successfully");
            failed = true;
        }
        // DAT reports do not depend on the conversion, so they are made even after failed files. A
        // cancel noted in flags_ rules them out.
        if (datReportsDue_ && !(flags_ & kCancelled)) ReportDatFiles();
    }
    Summarize(failed);
}

void CardDownloader::Summarize(bool failed) {
    // Tested before anything else: a cancelled copy or conversion also comes back as failed, and
    // must be told as a cancel and not as an error.
    const bool cancelled = (flags_ & kCancelled) != 0;
    if (cancelled) {
        ReportText(kMainText, "Operation cancelled by user !\n\n");
        ReportText(kStatusLine, "Operation cancelled, press Finish to close wizard");
        ReportText(kLogLine, "OPERATION cancelled");
        ReportCode(kRunCancelled);
        return;
    }
    std::string text;
    // Both are needed. A card file that fails to copy only sets kCopyFailure while CopyCardFiles
    // goes on and can still return true, so failed alone would miss it.
    const bool problems = (flags_ & ~kCancelled) != 0 || failed;
    if (problems) {
        text = "Some errors were encountered !\n\n";
        if (flags_ & kBadRequest) text += "No usable source or output folder was given\n";
        if (flags_ & kRemovableDestination) text += "Cannot download to a removable drive\n";
        if (flags_ & kNotACard) text += "The SD card may not be from an Fennick\n";
        if (flags_ & (kFileSystemError | kFolderFailure)) text += "There were file system errors\n";
        if (flags_ & kCopyFailure) text += "Some files failed to copy\n";
        if (flags_ & (kExtractionFailure | kChannelFailure)) text += "Some ZCA files were not extracted\n";
        if (flags_ & kCsvFailure) text += "Some CSV files were not extracted\n";
        if (flags_ & kNameSkipped) text += "Some files have no device and date in their names and were not converted\n";
        text += "\nCheck EventLog.txt for error information";
    } else {
        text = "Card downloaded correctly - no errors.\n\n";
    }
    ReportText(kMainText, text);
    ReportText(kStatusLine, "Operation complete, press Finish to close wizard");
    // A run with errors is not logged as a success.
    ReportText(kLogLine, problems ? "OPERATION FINISHED WITH ERRORS" : "OPERATION SUCCESSFUL");
    ReportCode(kRunEnded);
}

// ---------------------------------------------------------------- copying

bool CardDownloader::CopyCardFiles(const std::string& destinationIn, const std::string& sourceIn) {
    // The lists are built anew for each run. The conversion and the DAT reports work from these
    // paths of fresh copies, not from what else lies in the output folder.
    csvList_.clear();
    datList_.clear();
    zcaList_.clear();
    keyList_.clear();
    gpsTextPath_.clear();
    gpxPath_.clear();
    gpsPresent_ = false;
    gpxOpen_ = false;
    datReportsDue_ = false;

    // An empty path would name the current folder of the process.
    if (sourceIn.empty() || destinationIn.empty()) {
        flags_ |= kBadRequest;
        ReportError(sourceIn.empty() ? "No source folder given" : "No output folder given");
        return false;
    }
    const std::string destination = TextRules::WithSlash(destinationIn);
    const std::string source = TextRules::WithSlash(sourceIn);
    if (!PathString(source).FolderExists()) {
        flags_ |= kBadRequest;
        ReportError(TextRules::Printf("Source folder not found  %s", source.c_str()));
        return false;
    }

    // Compared as text, ignoring ASCII case, after both have got their final slash. On this path
    // nothing is copied and the lists stay empty, so the conversion that follows has no files to
    // work on.
    if (EqualNoCase(destination, source)) {
        if (request_.sourceRemovable) {
            flags_ |= kRemovableDestination;
            ReportError("Trying to copy files to removable drive");
            return false;
        }
        Log("Destination == Source: no files to copy");
        return true;
    }
    if (Cancelled()) return false;

    // Made before any file is copied, because the CSV files go there; without it the copy ends at
    // once.
    const std::string logFolder = destination + "log/";
    if (PathString(logFolder).CreateFolderPath() != 0 || !PathString(logFolder).FolderExists()) {
        flags_ |= kFolderFailure;
        ReportError(TextRules::Printf("Cannot make log folder  %s", logFolder.c_str()));
        return false;
    }
    Log(TextRules::Printf("Created folder  %s", logFolder.c_str()));
    if (Cancelled()) return false;

    const std::string cardLog = source + "log";
    struct stat st {};
    // A card without a log folder is accepted, and then only the CSV files in its root count.
    // Something else named log, such as a plain file or a link, marks the card as not fitting and
    // ends the copy.
    if (::lstat(cardLog.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            flags_ |= kNotACard;
            ReportError("Log is not a folder. Card is not in proper format for Fennick");
            return false;
        }
        if (!CopyMatchingFiles(cardLog + "/", ".csv", logFolder, csvList_)) return false;
    }
    // Logs from the card's log folder and from its root meet in one target folder. The root comes
    // second, so of two equal names the root's file gets the changed one.
    if (!CopyMatchingFiles(source, ".csv", logFolder, csvList_)) return false;
    if (!CopyMatchingFiles(source, ".zca", destination, zcaList_)) return false;
    if (!CopyMatchingFiles(source, ".dat", destination, datList_)) return false;

    // Multiplied in 64 bits, so that a large sector count does not overflow. A file of exactly
    // this size is still reported on.
    const std::int64_t largest = std::int64_t(request_.maxDatSectors) * kSectorBytes;
    SortableStringArray kept;
    for (const std::string& path : datList_) {
        struct stat ds {};
        if (::stat(path.c_str(), &ds) == 0 && ds.st_size > largest) {
            // Only the list entry goes, so that no report is made; the copied file itself stays in
            // the output folder.
            Log(TextRules::Printf("Removed file  %s from DatArray", path.c_str()));
            continue;
        }
        kept.push_back(path);
    }
    datList_ = std::move(kept);
    datReportsDue_ = !datList_.empty();

    return CopyGpsFile(source, destination);
}

// Copies the matching files one by one and adds each finished copy's path to the list. A file that
// fails is reported, flagged and passed over; false comes back only on a cancel. Both folders must
// end with '/'.
bool CardDownloader::CopyMatchingFiles(const std::string& fromFolder, const std::string& extension,
                                       const std::string& toFolder, SortableStringArray& list) {
    for (const std::string& name : FilesWithExtension(fromFolder, extension)) {
        if (Cancelled()) return false;
        Status(TextRules::Printf("Copying  %s", name.c_str()));
        const std::string from = fromFolder + name;
        PathString target(toFolder + name);
        const bool existed = target.FileExists();
        // An earlier download may have left a file of this name; it is kept, and the new copy and
        // its list entry take another name.
        if (existed) target.MakeUniqueFileName();
        if (CopyWholeFile(from, target)) {
            Log(TextRules::Printf("Copied file  %s", name.c_str()));
            list.push_back(target);
            // The card's file is deleted only here, after its copy is complete, and only when the
            // source is removable and erasing was asked for. A failed delete is reported but does
            // not undo the copy.
            if (request_.sourceRemovable && request_.eraseCard) {
                if (::unlink(from.c_str()) == 0)
                    Log(TextRules::Printf("  Deleted file  %s", from.c_str()));
                else
                    ReportError(TextRules::Printf("Failed to delete file  %s", from.c_str()));
            }
        } else {
            if (existed) ::unlink(target.c_str());  // the empty name reserved for the copy
            flags_ |= kCopyFailure;
            ReportError(TextRules::Printf("Failed to copy file  %s", from.c_str()));
        }
    }
    return true;
}

// Copies GPS.txt, found in any letter case, and notes where its GPX file is to go. A card without
// one is no error. Unlike the other files it keeps its name even when the target exists, and a
// failure ends the whole copy.
bool CardDownloader::CopyGpsFile(const std::string& source, const std::string& destination) {
    std::string name;
    for (const std::string& candidate : FilesWithExtension(source, ".txt"))
        if (EqualNoCase(candidate, "GPS.txt")) {
            name = candidate;
            break;
        }
    if (name.empty()) return true;
    if (Cancelled()) return false;
    Status(TextRules::Printf("Copying  %s", name.c_str()));
    const std::string card = source + name;
    const std::string copy = destination + name;
    if (!CopyWholeFile(card, copy)) {
        gpsTextPath_.clear();
        flags_ |= kCopyFailure;
        ReportError(TextRules::Printf("Failed to copy file  %s", card.c_str()));
        return false;
    }
    gpsTextPath_ = copy;
    gpxPath_ = PathString::WithoutExtension(copy) + ".gpx";
    struct stat st {};
    // A copy of 20 bytes or less counts as holding no fixes: the file is there, but the conversion
    // runs as if there were no GPS data.
    gpsPresent_ = ::stat(copy.c_str(), &st) == 0 && st.st_size > 20;
    Log(TextRules::Printf("Copied file  %s", name.c_str()));

    if (request_.sourceRemovable && request_.eraseCard) {
        // The detector expects the file to stay: it is emptied, not removed.
        const std::string fresh = card + "_new";
        // An empty file is made beside the old one and then renamed over it, so the card holds
        // either the full or the empty GPS file, and not a missing one. O_TRUNC clears a leftover
        // from an interrupted run; O_NOFOLLOW refuses a link at that name.
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            flags_ |= kCopyFailure;
            ReportError(TextRules::Printf("Failed to erase file  %s", card.c_str()));
            return false;
        }
        ::close(fd);
        if (std::rename(fresh.c_str(), card.c_str()) != 0) {
            ::unlink(fresh.c_str());
            flags_ |= kCopyFailure;
            ReportError(TextRules::Printf("Failed to erase file  %s", card.c_str()));
            return false;
        }
        Log(TextRules::Printf("  Erased file  %s", card.c_str()));
    }
    return true;
}

// ---------------------------------------------------------------- names and folders

bool CardDownloader::IsSafeFolderName(const std::string& name) { return vyrFile::IsBareFileName(name); }

// Takes the device key and night from a card file's name. "Unit SN20123 2021-06-05.csv" gives the
// key "SN20123" and that date; "North Site 2021-06-05.zca", having no SN, gives "North Site".
// False when there is no date pattern or nothing stands before it.
bool CardDownloader::ParseCardFileName(const std::string& path, std::string& key, VRT64& date) {
    key.clear();
    date = VRT64();
    const std::string name = BaseNameOf(path);
    const auto sn = name.find("SN");
    std::size_t at = std::string::npos;
    // A "20" counts as a year only with '-' four and seven characters on. In "SN20123 2021-06-05"
    // the first "20" has '3' four places on, so the search moves to the next one, where the date
    // starts.
    for (std::size_t i = name.find("20"); i != std::string::npos; i = name.find("20", i + 1)) {
        if (i + 7 >= name.size()) break;
        if (name[i + 4] == '-' && name[i + 7] == '-') {
            at = i;
            break;
        }
    }
    // The second test refuses a date cut off by the end of the name, such as "2021-06-0".
    if (at == std::string::npos || at + 10 > name.size()) return false;
    date.ParseWithPattern("YYYY-MM-DD", name.substr(at, 10));

    // An SN that stands after the date does not belong to the key; then the text before the date
    // is taken, inner blanks kept.
    if (sn == std::string::npos || sn > at) {
        key = name.substr(0, at);
        TrimTrailingBlanks(key);
    } else {
        key = name.substr(sn, at - sn);
        TrimTrailingBlanks(key);
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        // Long serial keys are cut to eight characters: "SN001234567" becomes "SN001234". Keys
        // without an SN are not cut.
        if (key.size() >= 9) key.resize(8);
    }
    return !key.empty();
}

// Counts the different device keys, ignoring case, in both lists; with more than one, each device
// gets its own folder. It also sorts the lists, which the merge in ConvertFiles relies on, so it
// has to run before that. Names without a usable key and date are not counted.
int CardDownloader::CountDevices() {
    csvList_.Sort();
    zcaList_.Sort();
    keyList_.clear();
    std::string key;
    VRT64 date;
    for (const SortableStringArray* list : {&csvList_, &zcaList_})
        for (const std::string& path : *list)
            if (ParseCardFileName(path, key, date) && IsSafeFolderName(key)) keyList_.push_back(key);
    keyList_.Sort();
    std::vector<std::string> distinct;
    for (const std::string& k : keyList_)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const std::string& d) { return EqualNoCase(d, k); }))
            distinct.push_back(k);
    deviceCount_ = static_cast<int>(distinct.size());
    return deviceCount_;
}

// Makes the folders for one night below destination. With several devices, night folders, key
// SN20123 and 5 June 2021, nightFolder becomes "SN20123/20210605/" and logBase
// "SN20123/20210605/log/SN20123_20210605" below it, to which OpenLogOutputs adds endings. Without
// night folders logBase ends in the key alone. Both are set only when the result is true.
bool CardDownloader::MakeNightFolders(const std::string& destination, const std::string& key, bool severalDevices,
                                      VRT64 nightDate, bool nightFolders, std::string& nightFolder,
                                      std::string& logBase) {
    const std::string night = nightDate.Format("YYYYMMDD");
    bool ok = true;
    std::string device = TextRules::WithSlash(destination);
    if (severalDevices) {
        // The key comes from a card file name; it may only ever name one
        // folder inside the output folder.
        if (!IsSafeFolderName(key)) {
            flags_ |= kFolderFailure;
            ReportError(TextRules::Printf("Failed to create device folder  %s%s", device.c_str(), key.c_str()));
            return false;
        }
        device += key + "/";
        if (!PathString(device).FolderExists()) {
            if (PathString(device).CreateFolderPath() == 0 && PathString(device).FolderExists()) {
                Log(TextRules::Printf("Created device folder  %s", device.c_str()));
            } else {
                flags_ |= kFolderFailure;
                ReportError(TextRules::Printf("Failed to create device folder  %s", device.c_str()));
                device = TextRules::WithSlash(destination);
                ok = false;
            }
        }
    }
    std::string group = device;
    if (nightFolders) {
        group = device + night + "/";
        if (!PathString(group).FolderExists()) {
            if (PathString(group).CreateFolderPath() == 0 && PathString(group).FolderExists()) {
                Log(TextRules::Printf("Created night folder  %s", group.c_str()));
            } else {
                flags_ |= kFolderFailure;
                ReportError(TextRules::Printf("Failed to create night folder  %s", group.c_str()));
                // The next step then goes on in the folder above, so that a further failure is
                // reported too; ok already makes the final result false.
                group = device;
                ok = false;
            }
        }
    }
    const std::string logFolder = group + "log/";
    if (!PathString(logFolder).FolderExists()) {
        if (PathString(logFolder).CreateFolderPath() == 0 && PathString(logFolder).FolderExists()) {
            Log(TextRules::Printf("Created night log folder  %s", logFolder.c_str()));
        } else {
            flags_ |= kFolderFailure;
            ReportError(TextRules::Printf("Failed to create night log folder  %s", logFolder.c_str()));
            return false;
        }
    }
    // With a device or night folder missing the files would land in the wrong place, so false
    // comes back although a log folder exists, and ConvertFiles stops.
    if (!ok) return false;
    nightFolder = group;
    logBase = logFolder + key + (nightFolders ? "_" + night : std::string());
    return true;
}

// ---------------------------------------------------------------- the conversion

int CardDownloader::ConvertFiles(const std::string& destination, bool nightFolders) {
    // Walks the two lists like a merge and converts one log, one recording or a matching pair per
    // turn. Reader and writer live for the whole run and are shared by the conversions below
    // through members, so only one recording is handled at a time.
    reader_ = std::make_unique<ZCAfile>();
    writer_ = std::make_unique<vyrFile>();
    if (writer_->SetRingSize(kRingSize) != 0) {
        flags_ |= kFileSystemError;
        ReportError("Not enough memory for the ZC writer");
        return 0;
    }
    // Has to come before the loop: it sorts both lists and sets deviceCount_.
    CountDevices();

    int result = 1;
    bool stopped = false;
    if (gpsPresent_) {
        if (Cancelled()) return 0;
        // The result is not needed here. OpenGps reports its own failures, the conversion goes on
        // without a GPX file, and gpxOpen_ tells the later steps whether there is one.
        OpenGps();
    } else {
        Log("No GPS.txt file found");
    }

    // Indexes into the sorted lists; the lower key goes first, then the earlier date. With logs
    // for 5 and 6 June and two recordings for 5 June, all of one device, the first log and
    // recording go as a pair, then the second recording alone, then the second log alone.
    std::size_t ci = 0, zi = 0;
    while (ci < csvList_.size() || zi < zcaList_.size()) {
        if (Cancelled()) {
            stopped = true;
            result = 0;
            break;
        }
        std::string csvKey, zcaKey;
        VRT64 csvDate, zcaDate;
        const bool csvOk =
            ci < csvList_.size() && ParseCardFileName(csvList_[ci], csvKey, csvDate) && IsSafeFolderName(csvKey);
        const bool zcaOk =
            zi < zcaList_.size() && ParseCardFileName(zcaList_[zi], zcaKey, zcaDate) && IsSafeFolderName(zcaKey);
        // A name without a usable device key and date skips only that file.
        if (ci < csvList_.size() && !csvOk) {
            // Advancing past the file before the next turn is what keeps the loop from meeting the
            // same name again.
            flags_ |= kNameSkipped;
            ReportError(
                TextRules::Printf("No device and date in the name of  %s: not converted", csvList_[ci].c_str()));
            ++ci;
            result = -1;
            continue;
        }
        if (zi < zcaList_.size() && !zcaOk) {
            flags_ |= kNameSkipped;
            ReportError(
                TextRules::Printf("No device and date in the name of  %s: not converted", zcaList_[zi].c_str()));
            ++zi;
            result = -1;
            continue;
        }
        enum { CsvOnly, ZcaOnly, Both } choice;
        // Unusable names were passed over above, so a false value here means that this list has
        // come to its end.
        if (!zcaOk)
            choice = CsvOnly;
        else if (!csvOk)
            choice = ZcaOnly;
        else {
            const int c = CompareNoCase(csvKey, zcaKey);
            if (c != 0)
                choice = c < 0 ? CsvOnly : ZcaOnly;
            else if (csvDate != zcaDate)
                choice = csvDate < zcaDate ? CsvOnly : ZcaOnly;
            else
                choice = Both;
        }
        const std::string& key = choice == ZcaOnly ? zcaKey : csvKey;
        const VRT64 night = choice == ZcaOnly ? zcaDate : csvDate;
        std::string nightFolder, logBase;
        if (!MakeNightFolders(destination, key, deviceCount_ > 1, night, nightFolders, nightFolder, logBase)) {
            stopped = true;
            result = 0;
            break;
        }
        int step;
        if (choice == Both) {
            step = ConvertLogAndZca(csvList_[ci], zcaList_[zi], key, night, nightFolder, logBase);
            ++ci;
            ++zi;
        } else if (choice == CsvOnly) {
            step = ConvertLogOnly(csvList_[ci], key, night, nightFolder, logBase);
            ++ci;
        } else {
            step = ExtractZcaOnly(zcaList_[zi], key, night, nightFolder);
            ++zi;
        }
        // 0 ends the whole conversion. A -1 is only remembered, and the next files still get their
        // turn.
        if (step == 0) {
            stopped = true;
            result = 0;
            break;
        }
        if (step < 0) result = -1;
    }

    // The track comes last for two reasons: GPX wants waypoints, which are added as call files get
    // finished, ahead of tracks, and the time zone is known only once the logs have been read.
    if (!stopped && gpsPresent_ && gpxOpen_ && AppendGpsTrack() == 0) result = 0;
    if (gpsReader_) gpsReader_->Close();
    if (gpxWriter_ && gpxOpen_ && gpxWriter_->Finish() != 1) {
        // The return value stays as it was; Summarize learns of this failure through the flag.
        flags_ |= kFileSystemError;
        ReportError(TextRules::Printf("Failed to write file  %s", gpxPath_.c_str()));
    }
    gpxOpen_ = false;
    gpsReader_.reset();
    gpxWriter_.reset();
    reader_.reset();
    writer_.reset();
    return result;
}

// ---------------------------------------------------------------- the CSV log

// A log line's fields, "time,kind,message", and the message's first two
// words and the rest, "word1 word2 rest".
struct CardDownloader::LogLineParts {
    std::string time, kind, message;
    std::string word1, word2, rest;
};

// Splits "21:05:10,LOG,Lid opened" into time "21:05:10", kind "LOG" and message "Lid opened", with
// the words "Lid" and "opened" and an empty rest. Further commas stay in the message. A line
// without a comma leaves all parts empty, and a message of a single word leaves word1 empty.
CardDownloader::LogLineParts CardDownloader::SplitLogLine(const std::string& line) {
    LogLineParts p;
    const auto comma1 = line.find(',');
    if (comma1 != std::string::npos) {
        p.time = line.substr(0, comma1);
        const auto comma2 = line.find(',', comma1 + 1);
        if (comma2 == std::string::npos) {
            p.kind = line.substr(comma1 + 1);
        } else {
            p.kind = line.substr(comma1 + 1, comma2 - comma1 - 1);
            p.message = line.substr(comma2 + 1);
        }
    }
    const auto blank1 = p.message.find(' ');
    if (blank1 != std::string::npos) {
        p.word1 = p.message.substr(0, blank1);
        const auto blank2 = p.message.find(' ', blank1 + 1);
        if (blank2 == std::string::npos) {
            p.word2 = p.message.substr(blank1 + 1);
        } else {
            p.word2 = p.message.substr(blank1 + 1, blank2 - blank1 - 1);
            p.rest = p.message.substr(blank2 + 1);
        }
    }
    return p;
}

// A "LOC" line: latitude, longitude and altitude separated by commas; the
// last part runs to the end of the text whether or not a comma closes it.
void CardDownloader::TakeLoggedPosition(CardLogLine& r, const std::string& line, const std::string& message) {
    std::string parts[3];
    std::size_t from = 0;
    // Missing parts stay empty and read as 0. For "45.5,-110.2" the second turn sets from one past
    // the text's end, the third turn breaks off, and the altitude is 0.
    for (std::string& part : parts) {
        if (from > message.size()) break;
        const auto comma = message.find(',', from);
        part = message.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        from = comma == std::string::npos ? message.size() + 1 : comma + 1;
    }
    position_ = waypoint();
    position_.valid = 1;
    position_.latitude = LeadingDecimal(parts[0]);
    position_.longitude = LeadingDecimal(parts[1]);
    position_.altitude = LeadingDecimal(parts[2]);
    // A line with all three values 0 counts as no position. It still replaces the earlier one, so
    // the files that follow carry none.
    position_.hasPosition = position_.latitude != 0 || position_.longitude != 0 || position_.altitude != 0;
    positionLogged_ = true;
    r.logText = line;
    r.summaryText = Row(kRowPosition, r.timeText);
    // The recording is fed up to this line and then restarted, so that files from before the line
    // keep the old position and later ones get the new.
    r.syncToLine = r.restartRecording = r.positionChanged = true;
}

// A "LOG" line: a setting, stored, logged and summarised when its message
// is new; an event of the recorder, logged and summarised; an error, logged.
void CardDownloader::ParseLogMessage(CardLogLine& r, const std::string& line, const LogLineParts& p) {
    const std::string& message = p.message;
    const std::string& word1 = p.word1;
    const std::string& word2 = p.word2;
    const std::string& rest = p.rest;
    // Returns true only when the message differs from the last one of its kind, so a setting that
    // the recorder repeats is written once. Changed settings that go into the call file header
    // also ask for a restart; the others are just logged.
    auto setting = [&](std::string& last) {
        if (message == last) return false;
        last = message;
        r.logText = line;
        r.summaryText = r.timeText + message + "\n";
        return true;
    };

    if (word1 == "Firmware") {
        if (setting(r.lastFirmware)) {
            firmware_ = message;
            // A new call file starts at this line, since one file has one header and firmware text
            // is part of it.
            r.syncToLine = r.restartRecording = true;
        }
    } else if (word1 == "Data" && word2 == "Division") {
        if (setting(r.lastDivision)) {
            // The ratio follows a fixed 23-character label; a shorter
            // message gives none and leaves the ratio as it was.
            if (message.size() > 23) divisionRatio_ = static_cast<int>(LeadingInteger(message.substr(23)));
            r.syncToLine = r.restartRecording = true;
        }
    } else if (word1 == "Sensitivity") {
        if (setting(r.lastSensitivity)) {
            sensitivity_ = message;
            r.syncToLine = r.restartRecording = true;
        }
    } else if (word1 == "Sunrise:") {
        setting(r.lastSunrise);
    } else if (word1 == "Start:") {
        setting(r.lastStart);
    } else if (word1 == "Serial") {
        setting(r.lastSerial);
    } else if (word1 == "Card" && word2 == "Serial") {
        setting(r.lastCardSerial);
    } else if (word1 == "Capacity") {
        setting(r.lastCapacity);
    } else if (word1 == "USER:") {
        r.logText = line;
        // The line is logged whatever it says; only a reed event also gets a summary row.
        if (word2 == "Reed") r.summaryText = Row(kRowReed, r.timeText);
    } else if (word1 == "Lid") {
        r.logText = line;
        if (word2 == "opened")
            r.summaryText = Row(kRowLidOpen, r.timeText);
        else if (word2 == "closed")
            r.summaryText = Row(kRowLidClosed, r.timeText);
    } else if (word1 == "GPS") {
        r.logText = line;
        if (word2 == "turned" && rest == "on")
            r.summaryText = Row(kRowGpsOn, r.timeText);
        else if (word2 == "turned" && rest == "off")
            r.summaryText = Row(kRowGpsOff, r.timeText);
    } else if (TextRules::StartsWith(message, "Starting sampling") ||
               TextRules::StartsWith(message, "Stopping sampling")) {
        // The mode is the text right after the comma: "Starting sampling,night" gives the "Nt+"
        // row. Without a comma a stop gets the plain "Stop" row, while a start is only logged.
        // Trailing blanks are cut, leading ones are not, so " night" would match no mode.
        const bool starting = TextRules::StartsWith(message, "Starting sampling");
        r.logText = line;
        const auto comma = message.find(',');
        if (comma != std::string::npos) {
            std::string mode = message.substr(comma + 1);
            TrimTrailingBlanks(mode);
            if (const char* row = SamplingRow(mode, starting)) r.summaryText = Row(row, r.timeText);
        } else if (!starting) {
            r.summaryText = Row(kRowStop, r.timeText);
        }
    } else if (TextRules::StartsWith(message, "Shutting Down")) {
        r.logText = line;
        r.summaryText = r.timeText + "   |   |   |   |  Shutdown\n";
    } else if (TextRules::StartsWith(message, "Battery dead")) {
        r.logText = line;
        r.summaryText = r.timeText + "   |   |   |   |  Dead battery\n";
    } else if (TextRules::StartsWith(message, "Deep sleeping")) {
        r.logText = line;
        r.summaryText = r.timeText + "   |   |   |   |  DeepSleep\n";
    } else if (TextRules::StartsWith(message, "***   Power On")) {
        r.logText = line;
        r.summaryText = r.timeText + "   |   |   |   |  Power On\n";
    } else if (message == "Night sampling ready:") {
        r.logText = line;
        r.summaryText = Row(kRowNightReady, r.timeText);
    } else if (TextRules::StartsWith(message, "Ds3231")) {
        r.logText = line;
        r.summaryText = Row(kRowClock, r.timeText);
    } else if (word1 == "Error" || word1 == "!!Error") {
        r.logText = line;
    }
}

// Turns one log line into the texts for the output files and the flags that steer the recording.
// The lines carry only a time of day, so the date is carried from line to line in the record;
// lines must therefore come in file order, with one record per log.
void CardDownloader::ParseLogLine(CardLogLine& r, const std::string& line) {
    r.ClearOutputs();
    const LogLineParts parts = SplitLogLine(line);
    const std::string& kind = parts.kind;
    const std::string& message = parts.message;
    VRT64 t;
    t.ParseWithPattern("hh:mm:ss", parts.time);
    // A time more than an hour behind the last one means that midnight has passed: 23:59:50
    // followed by 00:00:10 moves to the next day. A smaller step back, such as 02:30 to 02:29 when
    // the clock was set, stays on the same day.
    if (t < r.timeOfDay - VRT64::Hour) r.date = r.date + VRT64::Day;
    r.timeOfDay = t;
    auto retime = [&r]() {
        r.fullTime = r.date + r.timeOfDay.GetValue();
        r.timeText = r.fullTime.Format("YYYYMMDD  hhmm ");
    };
    // Needed before the kinds are looked at, because their texts use the full time; a DATE line
    // calls it once more after changing the day.
    retime();
    const std::string readingTime = r.fullTime.Format("YYYY/MM/DD\thh:mm:ss\t");

    if (kind == "DATE") {
        VRT64 day;
        day.ParseWithPattern("YYYY-MM-DD", message);
        // When the midnight step above has already reached this day, the line changes nothing and
        // is not logged.
        if (day != r.date) {
            r.date = day;
            retime();
            r.logText = line;
        }
    } else if (kind == "BATT") {
        // Thousandths: 6123 becomes 6.123.
        r.battery = static_cast<double>(LeadingInteger(message)) / 1000.0;
        r.voltageText = readingTime + TextRules::Printf("%6.3f", r.battery) + "\n";
        battery_ = r.battery;
        // The recording has to reach this line before the header gets the new reading, so that
        // files which ended earlier keep the old one.
        r.syncToLine = true;
    } else if (kind == "TEMP") {
        double value = static_cast<double>(LeadingInteger(message)) / 100.0;
        // Hundredths of a degree, where values above 200 stand for negative ones: 2150 is 21.5,
        // while 25100 gives 251 and, less 256, -5.
        if (value > 200) value -= 256;
        r.temperature = value;
        r.temperatureText = readingTime + TextRules::Printf("%6.2f", value) + "\n";
        temperature_ = value;
        r.syncToLine = true;
    } else if (kind == "LOC") {
        TakeLoggedPosition(r, line, message);
    } else if (kind == "TIME") {
        if (parts.word2 != r.lastTimeZone) {
            r.lastTimeZone = parts.word2;
            // Kept beyond this log: AppendGpsTrack uses the last zone seen to shift the times of
            // the GPS track.
            zoneHours_ = LeadingDecimal(parts.word2);
            r.logText = line;
            r.summaryText = r.timeText + parts.word2 + "\n";
        }
    } else if (kind == "FILE") {
        r.logText = line;
        r.summaryText = Row(kRowFile, r.timeText);
    } else if (kind == "LOG") {
        ParseLogMessage(r, line, parts);
    }
}

// Opens the four text files of one log. They are opened for appending, so a second log with the
// same base adds to them. When one cannot be opened, those already open are closed again and false
// comes back.
bool CardDownloader::OpenLogOutputs(LogOutputs& out, const std::string& logBase) {
    struct Output {
        std::FILE** file;
        const char* ending;
        const char* failure;
    };
    const Output outputs[] = {
        {&out.temperature, "_temp.txt", "Failed to open temperature file  %s"},
        {&out.voltage, "_volts.txt", "Failed to open battery file  %s"},
        {&out.log, "_log.txt", "Failed to open log file  %s"},
        {&out.summary, "_sum.txt", "Failed to open summary file  %s"},
    };
    for (const Output& o : outputs) {
        const std::string path = logBase + o.ending;
        *o.file = OpenForAppend(path);
        if (!*o.file) {
            out.Close();
            flags_ |= kFileSystemError;
            ReportError(TextRules::Printf(o.failure, path.c_str()));
            return false;
        }
    }
    // A failed heading does not make this call fail. The callers find writeFailed set, in their
    // loop or when they close the files, and treat it like a later write error.
    out.writeFailed =
        !WriteText(out.temperature, "Date\tTime\tTemp1\n") || !WriteText(out.voltage, "Date\tTime\tVoltage1\n");
    return true;
}

void CardDownloader::WriteLogOutputs(LogOutputs& out, const CardLogLine& r) {
    if (!r.logText.empty() && !WriteText(out.log, r.logText + "\n")) out.writeFailed = true;
    if (!r.summaryText.empty() && !WriteText(out.summary, r.summaryText)) out.writeFailed = true;
    if (!r.voltageText.empty() && !WriteText(out.voltage, r.voltageText)) out.writeFailed = true;
    if (!r.temperatureText.empty() && !WriteText(out.temperature, r.temperatureText)) out.writeFailed = true;
}

// Handles a log that has no recording of the same device and night: only the text files are
// written, and the flags that steer a recording are ignored. Parsing still updates the firmware,
// sensitivity, readings and zone members, which later conversions of this run use.
int CardDownloader::ConvertLogOnly(const std::string& csvPath, const std::string& /*key*/, VRT64 date,
                                   const std::string& /*nightFolder*/, const std::string& logBase) {
    const std::string name = FileNameOf(csvPath);
    ReportText(kMainText, TextRules::Printf("Input from \n  %s\n\nOutput to:\n  %s\n\nExtracting %s",
                                            request_.source.c_str(), request_.destination.c_str(), name.c_str()));
    ReportText(kStatusLine, "");
    CardLogLine record;
    // Lines before the log's first DATE line belong to the night its name gives.
    record.date = date;
    Log(TextRules::Printf("Parsing file      %s", name.c_str()));
    std::FILE* csv = RegularFile::OpenStream(csvPath, "rb");
    if (!csv) {
        ReportError(TextRules::Printf("Failed to open csv input file  %s", name.c_str()));
        flags_ |= kCsvFailure;
        return -1;
    }
    LogOutputs out;
    if (!OpenLogOutputs(out, logBase)) {
        std::fclose(csv);
        return -1;
    }
    logRecords_ = 0;
    std::string line;
    bool readError = false;
    // writeFailed is tested first, so a failed heading or row ends the loop before another line is
    // read.
    while (!out.writeFailed && ReadLine(csv, line, readError)) {
        if (Cancelled()) {
            std::fclose(csv);
            return 0;
        }
        if (ProgressDue()) Status(TextRules::Printf("ZCA %2d, Log recs %5d", zcaCounter_, logRecords_));
        ParseLogLine(record, line);
        WriteLogOutputs(out, record);
        ++logRecords_;
    }
    std::fclose(csv);
    // Close stands on the left so that it runs in any case, also after a read error.
    if (!out.Close() || readError) {
        flags_ |= kFileSystemError;
        ReportError("File exception encountered");
        return -1;
    }
    return 1;
}

// ---------------------------------------------------------------- ZCA extraction

int CardDownloader::OpenZca(const std::string& zcaPath, bool channelIsFailure) {
    // Gives 1 with the reader open, -1 on a failure, and 0 for a file with several channels when
    // the caller does not want that counted as a failure. The reader is left to the caller to
    // close only on 1. The channel flag is set either way, so the summary mentions the file.
    const std::string name = FileNameOf(zcaPath);
    reader_->SetFileName(zcaPath);
    const int opened = reader_->Open();
    if (opened == 0) {
        ReportError(TextRules::Printf("File empty  %s", name.c_str()));
        flags_ |= kFileSystemError;
        return -1;
    }
    if (opened < 0) {
        reader_->TakeErrorText();
        ReportError(TextRules::Printf("Failed to open file  %s", name.c_str()));
        flags_ |= kFileSystemError;
        return -1;
    }
    if (reader_->GetChannelCount() > 1) {
        ReportError(TextRules::Printf("Too many channels in  %s", name.c_str()));
        flags_ |= kChannelFailure;
        reader_->Close();
        return channelIsFailure ? -1 : 0;
    }
    return 1;
}

void CardDownloader::StartWriter(int divisionRatio, const std::string& nightFolder, VRT64 clock) {
    // Used for the first start of a recording and for each restart at a log line, so that all
    // parts of a night get the same settings; only the ratio and the clock differ between them.
    writer_->StartRecording(divisionRatio, 5000000, 10000, 5, 50, nightFolder, 1, 1, request_.zcNaming);
    writer_->SetRecordingClock(clock);
}

// Fills the writer's header fields from the members. The caller has to set spec_ first, as it is
// passed on here. Readings are asked for only once log lines were taken in; at the start of a
// recording the note has just the sensitivity.
void CardDownloader::HandWriterHeader(bool withReadings, bool withPosition) {
    // Drops the fixed start of the stored messages: 20 characters here, 15 for the sensitivity
    // below. A 16-character sensitivity message thus leaves its last character, and a message not
    // longer than the cut gives an empty text.
    tape_ = From(firmware_, 20);
    const std::string sensitivity = From(sensitivity_, 15);
    note_ = withReadings
                ? TextRules::Printf("S= %s  Vbat= %6.3f  T(C)= %6.2f", sensitivity.c_str(), battery_, temperature_)
                : TextRules::Printf("S= %s ", sensitivity.c_str());
    writer_->SetTape(tape_);
    writer_->SetDate(dateText_);
    writer_->SetNote(note_);
    writer_->SetSpec(spec_);
    // Left alone unless a LOC line was seen, so that an unset position does not replace one taken
    // from GPS.txt.
    if (withPosition && positionLogged_) writer_->SetPositionFromWaypoint(position_);
}

// Passes one recorded interval on. The clock is first moved to the interval's end and the position
// set for that time, because adding the interval may finish a file, and HandleWrittenFile reads
// the writer's position for that file's waypoint.
int CardDownloader::FeedRecord(std::int64_t interval, int state) {
    clock_ = clock_ + interval;
    TagPosition(clock_);
    if (writer_->AddInterval(interval, state) < 0) return -1;
    HandleWrittenFile();
    return 1;
}

// Collects the files the writer has finished since the last call and gives each a waypoint when a
// GPX file is open and a position is known. It has to follow AddInterval and EndRecording before
// the position moves on, or a waypoint would get the place of a later moment.
void CardDownloader::HandleWrittenFile() {
    std::string path;
    bool any = false;
    while (writer_->TakeWrittenFile(path)) {
        any = true;
        lastWritten_ = FileNameOf(path);
        waypoint w;
        if (gpxOpen_ && writer_->GetPosition(w) == 0 && w.hasPosition)
            gpxWriter_->AddWaypoint(w.latitude, w.longitude, w.altitude, lastWritten_);
    }
    // A new file is shown at once; without one the text waits for the progress interval. The order
    // of the test also leaves the due time untouched when a file was written.
    if (any || ProgressDue())
        Status(TextRules::Printf("ZCA %2d, Log recs %5d,  Last %s", zcaCounter_, logRecords_, lastWritten_.c_str()));
}

// Handles a recording that has no log of the same device and night. Firmware, sensitivity and
// position in the header are then those last seen in an earlier log of this run, or empty.
int CardDownloader::ExtractZcaOnly(const std::string& zcaPath, const std::string& key, VRT64 /*date*/,
                                   const std::string& nightFolder) {
    const std::string name = FileNameOf(zcaPath);
    spec_ = key;
    ReportText(kMainText, TextRules::Printf("Input from \n  %s\n\nOutput to:\n  %s\n\nConverting %s",
                                            request_.source.c_str(), request_.destination.c_str(), name.c_str()));
    ReportText(kStatusLine, "");
    const int opened = OpenZca(zcaPath, false);
    // A file with several channels comes back as 0 and is passed over as done; the flag set in
    // OpenZca still puts it into the summary.
    if (opened <= 0) return opened < 0 ? -1 : 1;
    Log(TextRules::Printf("Extracting file   %s", name.c_str()));
    const int r = ExtractZcaRecords(nightFolder);
    reader_->Close();
    if (r >= 1) {
        ++zcaCounter_;
        return 1;
    }
    if (r < 0) {
        ReportError(TextRules::Printf("Failed to extract  %s", name.c_str()));
        flags_ |= kExtractionFailure;
        return -1;
    }
    return 0;
}

int CardDownloader::ExtractZcaRecords(const std::string& nightFolder) {
    // The recording holds only intervals, so the absolute time is the start time plus the sum of
    // what was read; GPS tagging depends on this clock.
    clock_ = reader_->GetStartTime();
    StartWriter(reader_->GetDivisionRatio(1), nightFolder, clock_);
    HandWriterHeader(false, true);
    std::int64_t interval;
    while ((interval = reader_->ReadRecord()) > 0) {
        if (Cancelled()) {
            // Ending the recording on a cancel lets the writer finish the file it has open, and
            // the call after it collects that file.
            writer_->EndRecording();
            HandleWrittenFile();
            return 0;
        }
        if (FeedRecord(interval, reader_->GetDotState(1)) < 0) return -1;
    }
    if (interval < -1) {
        // A damaged data block ends the file; what came before is kept.
        flags_ |= kFileSystemError;
        ReportError(TextRules::Printf("Error in file  %s", FileNameOf(reader_->GetPath()).c_str()));
        reader_->TakeErrorText();
    }
    // Reached after a damaged block too. The result is then still 1, with the flag telling the
    // summary about the damage.
    const int ended = writer_->EndRecording();
    HandleWrittenFile();
    return ended < 0 ? -1 : 1;
}

// Converts a log and the recording of the same night together. The log leads: its lines go to the
// text files, and at each line with syncToLine the recording is fed up to that line's time before
// the header is changed. So a file's header holds what was logged around its own time. What is
// left of the recording after the last line is converted at the end.
int CardDownloader::ConvertLogAndZca(const std::string& csvPath, const std::string& zcaPath, const std::string& key,
                                     VRT64 date, const std::string& nightFolder, const std::string& logBase) {
    const std::string zcaName = FileNameOf(zcaPath);
    const std::string csvName = FileNameOf(csvPath);
    spec_.clear();
    tape_.clear();
    note_.clear();
    ReportText(kMainText, TextRules::Printf("Input from \n  %s\n\nOutput to:\n  %s\n\nConverting %s",
                                            request_.source.c_str(), request_.destination.c_str(), zcaName.c_str()));
    ReportText(kStatusLine, "");
    // With true as second argument several channels count as a failure, so 0 cannot come back here
    // and testing for a negative value is enough.
    if (OpenZca(zcaPath, true) < 0) return -1;

    CardLogLine record;
    record.date = date;
    std::FILE* csv = RegularFile::OpenStream(csvPath, "rb");
    if (!csv) {
        ReportError(TextRules::Printf("Failed to open csv input file  %s", csvName.c_str()));
        flags_ |= kCsvFailure;
        reader_->Close();
        return -1;
    }
    LogOutputs out;
    if (!OpenLogOutputs(out, logBase)) {
        std::fclose(csv);
        reader_->Close();
        return -1;
    }
    auto closeAll = [&]() {
        std::fclose(csv);
        reader_->Close();
        // False when any write or close of the four text files failed; only the normal end below
        // looks at it.
        return out.Close();
    };
    auto fail = [&](const char* text) {
        // Ended and collected before the files are closed, so that calls converted before the
        // error are kept.
        writer_->EndRecording();
        HandleWrittenFile();
        closeAll();
        flags_ |= kFileSystemError;
        ReportError(text);
        return -1;
    };

    logRecords_ = 0;
    Log(TextRules::Printf("Parsing file        %s", csvName.c_str()));
    Log(TextRules::Printf("  Extracting file   %s", zcaName.c_str()));
    const int zcaRatio = reader_->GetDivisionRatio(1);
    clock_ = reader_->GetStartTime();
    StartWriter(zcaRatio, nightFolder, clock_);
    spec_ = key.substr(0, 8);
    // No readings yet, because this log's first battery and temperature lines have not been read.
    HandWriterHeader(false, true);

    std::string line;
    bool readError = false;
    for (;;) {
        if (Cancelled()) {
            writer_->EndRecording();
            HandleWrittenFile();
            closeAll();
            return 0;
        }
        if (!ReadLine(csv, line, readError)) {
            if (readError) return fail("File exception encountered");
            // The log is done: the rest of the recording goes on as it is.
            std::int64_t interval;
            while ((interval = reader_->ReadRecord()) > 0) {
                if (Cancelled()) {
                    writer_->EndRecording();
                    HandleWrittenFile();
                    closeAll();
                    return 0;
                }
                if (FeedRecord(interval, reader_->GetDotState(1)) < 0) return fail("Error in autoAddData()");
            }
            if (interval < -1) {
                flags_ |= kFileSystemError;
                ReportError(TextRules::Printf("Error in file  %s", zcaName.c_str()));
                reader_->TakeErrorText();
            }
            const int ended = writer_->EndRecording();
            HandleWrittenFile();
            // closeAll stands on the left so that the files are closed even when ending the
            // recording failed.
            if (!closeAll() || ended < 0) {
                flags_ |= kFileSystemError;
                ReportError(ended < 0 ? "Error in autoAddData()" : "File exception encountered");
                return -1;
            }
            ++zcaCounter_;
            return 1;
        }
        ++logRecords_;
        if (ProgressDue()) Status(TextRules::Printf("ZCA %2d, Log recs %5d", zcaCounter_, logRecords_));
        ParseLogLine(record, line);
        WriteLogOutputs(out, record);
        // Checked after each line, so that a full disk ends the work early and is not found only
        // at the close.
        if (out.writeFailed) return fail("File exception encountered");
        // Lines that change nothing in the header leave the recording where it is; only the text
        // files get them.
        if (!record.syncToLine) continue;

        // Feed the recording up to the line's time.
        bool pending = false;
        std::int64_t pendingInterval = 0;
        int pendingState = 0;
        for (;;) {
            const std::int64_t interval = reader_->ReadRecord();
            // The recording has come to its end or cannot be read on. The remaining log lines are
            // still parsed and written.
            if (interval <= 0) break;
            if (Cancelled()) {
                writer_->EndRecording();
                HandleWrittenFile();
                closeAll();
                return 0;
            }
            // The same steps as in FeedRecord, taken apart because the line's time has to be
            // compared between moving the clock and adding the interval.
            clock_ = clock_ + interval;
            TagPosition(clock_);
            // The first record that ends at or after the line's time is held back. With a line at
            // 21:00:00 and the clock 0.1 s before it, a record of 0.3 s ends at 21:00:00.2 and
            // becomes the pending one.
            if (!(clock_ < record.fullTime)) {
                pending = true;
                pendingInterval = interval;
                pendingState = reader_->GetDotState(1);
                break;
            }
            if (writer_->AddInterval(interval, reader_->GetDotState(1)) < 0) return fail("Error in autoAddData()");
            HandleWrittenFile();
        }
        if (record.restartRecording) {
            writer_->EndRecording();
            HandleWrittenFile();
            // Only the low byte of the logged ratio counts: 8 stays 8, while 0 or 256 gives 0 and
            // falls back to the ratio stored in the recording.
            const int ratio = (divisionRatio_ & 0xff) != 0 ? (divisionRatio_ & 0xff) : zcaRatio;
            // A pending record is not added: its end is the new start.
            StartWriter(ratio, nightFolder, clock_);
        } else if (pending) {
            // Added directly and not through FeedRecord, because clock_ already includes this
            // interval and would otherwise move on twice.
            if (writer_->AddInterval(pendingInterval, pendingState) < 0) return fail("Error in autoAddData()");
            HandleWrittenFile();
        }
        spec_ = key.substr(0, 8);
        // Comes after a restart so that the new file gets the new values. The position is handed
        // over only when this very line changed it; at other lines the one set by TagPosition from
        // GPS.txt stays.
        HandWriterHeader(true, record.positionChanged);
    }
}

// ---------------------------------------------------------------- GPS

bool CardDownloader::OpenGps() {
    Log("GPS.txt file located");
    gpsReader_ = std::make_unique<GPSUfile>();
    gpxWriter_ = std::make_unique<GPXfile>();
    if (gpsReader_->OpenForRead(gpsTextPath_) != 1) {
        ReportError("GPS.txt - cannot open file");
        gpsPresent_ = false;
        return false;
    }
    // Two reads fill the pair that TagPosition works with: the first fix lands in nextFix_, and
    // the second call moves it to previousFix_. A file with fewer than two fixes therefore gives
    // no GPX file.
    int r = AdvanceGps();
    if (r != 1) {
        ReportError(r == 0 ? "GPS.txt - no trackpoints" : "GPS.txt - error retrieving first trackpoint");
        return false;
    }
    r = AdvanceGps();
    if (r != 1) {
        ReportError(r == 0 ? "GPS.txt - only 1 trackpoint" : "GPS.txt - error retrieving second trackpoint");
        return false;
    }
    if (gpxWriter_->OpenForWrite(gpxPath_) != 1) {
        ReportError("GPS.gpx - cannot open file");
        return false;
    }
    Log("GPS.gpx file opened");
    gpxOpen_ = true;
    return true;
}

// Moves the pair of fixes one step on. Gives 1 with a new nextFix_ and 0 at the end of the file,
// where previousFix_ has already taken the last one. A read error gives -1 and clears gpsPresent_,
// which ends the tagging for the rest of the run.
int CardDownloader::AdvanceGps() {
    if (!gpsPresent_ || !gpsReader_) return 1;
    previousFix_ = nextFix_;
    previousFixTime_ = nextFixTime_;
    const int r = gpsReader_->ReadTrackpoint();
    if (r == 1) {
        nextFix_ = gpsReader_->point;
        nextFixTime_ = nextFix_.GetZonedTime();
        return 1;
    }
    if (r < 0) {
        gpsPresent_ = false;
        return -1;
    }
    return r == 0 ? 0 : 1;
}

// Gives the writer a new position once the clock has passed the older fix of the pair. With fixes
// at 21:00, 21:01 and 21:02, a clock of 21:00:01 hands over the 21:01 fix, which stays until the
// clock passes 21:01. Each call moves on by one fix at most, and a clock at or before the older
// fix changes nothing.
int CardDownloader::TagPosition(VRT64 clock) {
    if (!gpsPresent_ || !gpsReader_) return -1;
    if (!(clock > previousFixTime_)) return 0;
    const int r = AdvanceGps();
    if (r == 1) {
        writer_->SetPositionFromFix(previousFix_);
        return 2;
    }
    if (r == 0 || r < 0) {
        // Past the last fix the call files carry no position.
        waypoint none;
        writer_->SetPositionFromWaypoint(none);
        return r == 0 ? 1 : -1;
    }
    return 0;
}

int CardDownloader::AppendGpsTrack() {
    // The tagging has read the file forward, so it is opened again to write the track from its
    // first fix. If that fails, or there is no fix, the GPX file stays without a track and 1 is
    // returned; 0 is for a cancel.
    gpsReader_->Close();
    if (gpsReader_->OpenForRead(gpsTextPath_) != 1) return 1;
    int fixes = 0;
    if (gpsReader_->ReadTrackpoint() != 1) return 1;
    // A zone beyond what a GPX time can carry is a bad "TIME" line, not a
    // place: the track takes the nearest zone the file can hold and says so.
    constexpr double kMaxZoneHours = GPXfile::kMaxZoneMinutes / 60.0;
    double zoneHours = zoneHours_;
    // Written as a negated test because a comparison with NaN is false: NaN also gets in here and
    // becomes 0.
    if (!(std::abs(zoneHours) <= kMaxZoneHours)) {
        zoneHours = std::isnan(zoneHours) ? 0.0 : std::copysign(kMaxZoneHours, zoneHours);
        Log(TextRules::Printf("Time zone %g h of the log is out of range: GPX times use %+g h", zoneHours_, zoneHours));
    }
    // Whole minutes, cut toward zero: 5.75 h gives 345 minutes. The shift of the times below uses
    // microseconds, 20,700,000,000 for the same zone.
    const int zoneMinutes = static_cast<int>(zoneHours * 60);
    gpxWriter_->SetZoneOffset(zoneMinutes);
    gpxWriter_->BeginTrack();
    gpxWriter_->BeginSegment();
    const std::int64_t zoneUs = static_cast<std::int64_t>(zoneHours * 3'600'000'000.0);
    do {
        // The first fix is left out because its track and segment were opened before the loop.
        // Later on, a fix that starts a segment starts a new track as well.
        if (fixes > 0) {
            if (Cancelled()) return 0;
            if (gpsReader_->point.startsSegment) {
                gpxWriter_->EndSegment();
                gpxWriter_->EndTrack();
                gpxWriter_->BeginTrack();
                gpxWriter_->BeginSegment();
            }
        }
        GPSpoint p = gpsReader_->point;
        // Moves the time from the fix's own zone to the zone of the log: with zoneMinutes 60 and a
        // log zone of 2 h it shifts by 60 - 120 = -60 minutes. zoneMinutes is then set to 0, so
        // that the shift is not counted again.
        p.time = p.time + static_cast<std::int64_t>(p.zoneMinutes) * VRT64::Minute - zoneUs;
        p.zoneMinutes = 0;
        // A fix counts as empty when latitude and longitude are below a millionth of a degree and
        // the altitude is below a thousandth, all in size. It is not written but still counted in
        // fixes; one value above its limit is enough to keep it.
        const bool zero = static_cast<std::int64_t>(p.latitude * 1'000'000) == 0 &&
                          static_cast<std::int64_t>(p.longitude * 1'000'000) == 0 &&
                          static_cast<std::int64_t>(p.altitude * 1000) == 0;
        if (!zero) {
            gpxWriter_->point = p;
            gpxWriter_->WriteTrackpoint();
        }
        ++fixes;
        if (ProgressDue()) Status(TextRules::Printf("GPS to GPX: fixes  %8d", fixes));
    } while (gpsReader_->ReadTrackpoint() == 1);
    gpxWriter_->EndSegment();
    gpxWriter_->EndTrack();
    return 1;
}

// ---------------------------------------------------------------- DAT reports

void CardDownloader::ReportDatFiles() {
    // Writes a text report beside each copied DAT file, "x.dat" giving "x.txt". The first sector
    // yields the signature report and each following one a night report. A cancel or an error ends
    // the whole method, so the files after it get no report.
    SamplingStrategy strategy;
    std::vector<std::uint8_t> sector(kSectorBytes);
    for (const std::string& datPath : datList_) {
        const std::string reportPath = PathString::WithoutExtension(datPath) + ".txt";
        const std::string name = FileNameOf(datPath);
        Log(TextRules::Printf("Parsing DAT file %s", name.c_str()));
        Status(TextRules::Printf("Parsing DAT file %s", name.c_str()));
        std::FILE* dat = RegularFile::OpenStream(datPath, "rb");
        if (!dat) {
            ReportError(TextRules::Printf("Cannot open Dat file %s", datPath.c_str()));
            return;
        }
        FileReplace replace;
        std::FILE* report = replace.BeginStream(reportPath);
        if (!report) {
            ReportError(TextRules::Printf("Cannot open output file %s", reportPath.c_str()));
            std::fclose(dat);
            return;
        }
        bool failed = false;
        bool aborted = false;
        // Returns false to stop the loops below. Cancel and write error set different flags,
        // because a cancelled report is kept as far as it got while a failed one is not put in
        // place.
        auto write = [&](const std::string& text) {
            if (Cancelled()) {
                aborted = true;
                return false;
            }
            if (!WriteText(report, text)) failed = true;
            return !failed;
        };
        // A file shorter than one sector is no read error: the loops are left out and an empty
        // report is put in place.
        if (std::fread(sector.data(), 1, sector.size(), dat) == sector.size()) {
            bool go = write(strategy.BeginSignatureReport(sector.data()));
            // The strategy hands out its report line by line, and an empty text marks the end.
            // BeginSignatureReport has to come first, as BeginNightReport does for the loop below.
            for (std::string text; go && !(text = strategy.NextSignatureReportLine()).empty();) go = write(text);
            for (int j = 0; go && j < 512; ++j) {
                if (Cancelled()) {
                    aborted = true;
                    break;
                }
                const std::size_t n = std::fread(sector.data(), 1, sector.size(), dat);
                if (n == 0 && std::ferror(dat)) {
                    failed = true;
                    break;
                }
                // An incomplete last sector is dropped, since the report needs a full one; the end
                // of the file then ends the loop.
                if (n != sector.size()) {
                    if (std::feof(dat)) break;
                    continue;
                }
                go = write(strategy.BeginNightReport(j, sector.data()));
                for (std::string text; go && !(text = strategy.NextNightReportLine()).empty();) go = write(text);
            }
        }
        if (std::ferror(dat)) failed = true;
        std::fclose(dat);
        // Closed before the commit, so that an error on writing out the buffer is known before the
        // report takes its place.
        const bool closed = std::fclose(report) == 0;
        if (aborted) {
            // What was reported so far is kept.
            replace.Commit();
            Log("DAT parsing aborted by user");
            return;
        }
        // Commit stands last so that it runs only when reading, writing and closing all went well.
        if (failed || !closed || replace.Commit() != FileReplace::Done) {
            ReportError(TextRules::Printf("File exception writing %s", reportPath.c_str()));
            return;
        }
        Log("DAT parsing completed successfully");
    }
}
