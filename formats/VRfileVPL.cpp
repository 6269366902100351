/*
 * Counts the recordings and calls of a scan by time interval or night and by folder, and reads
 * such a file back. While writing, header and folder lines gather in head_ and column and interval
 * lines go to the scratch stream file_; Close joins both through final_. AddCount fills one open
 * interval, which a later time, a new folder or Close writes out. The reader walks the header from
 * the top, so the writer must set the tree path before the folders and the fields before the
 * counts.
 */
#include "formats/VRfileVPL.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/TempFiles.h"
#include "core/TextRules.h"
#include "core/PathString.h"

namespace {

// Leading number of a text like the C library's atof, but independent of
// the process locale.
double ToDouble(const std::string& text) {
    // from_chars takes neither leading white space nor a plus sign, so both are stepped over;
    // without a number after them v stays 0.0.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double v = 0.0;
    std::from_chars(text.data() + i, text.data() + text.size(), v);
    return v;
}

}  // namespace

VRfileVPL::VRfileVPL() = default;

// A period still being written is completed and put in place here. The base destructor alone would
// close the scratch file and lose the result.
VRfileVPL::~VRfileVPL() { Close(); }

void VRfileVPL::ClearIntervalCounts() {
    intervalFiles_ = 0;
    intervalCalls_ = 0;
    for (auto& v : filesPerField_) v = 0;
    for (auto& v : callsPerField_) v = 0;
}

void VRfileVPL::ClearAll() {
    fieldCount_ = 0;
    names_.clear();
    filesPerField_.clear();
    callsPerField_.clear();
    intervalFiles_ = intervalCalls_ = 0;
    intervalStart_ = intervalEnd_ = intervalLength_ = VRT64();
    mainPath_.clear();
    head_.clear();
    treePath_.clear();
    currentFolderPath_.clear();
    folders_.clear();
    folderNumber_ = 0;
    currentFolderNumber_ = 0;
    version_ = 2.0;
    fileCounts_ = hasFileCounts_ = nights_ = intervalOpen_ = intervalSet_ = newFolder_ = 0;
}

// ---------------------------------------------------------------- writing

int VRfileVPL::OpenPeriodForWrite(const std::string& path) {
    if (path.size() < 4) return 0;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".txt") return 0;
    Close();
    lastError_.clear();
    if (final_.Begin(path) != FileReplace::Done) {
        lastError_ = WithReason("OpenForWrite failed", final_.GetLastError());
        return 0;
    }
    // The interval lines wait in a nameless scratch file beside the result
    // (nothing is left behind when the program dies); the header and folder
    // lines, which come first in the file, are kept in memory.
    const std::string& target = final_.TargetPath();
    const int fd = TempFiles::CreateScratch(PathString::LocalFolderPart(target));
    file_ = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (!file_) {
        // errno is kept before close and Abort, which may change it.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        final_.Abort();
        lastError_ = WithReason("OpenForWrite failed", error);
        return 0;
    }
    path_ = path;
    writing_ = 1;
    reading_ = 0;
    mainPath_ = path;
    head_.clear();
    intervalOpen_ = 0;
    intervalSet_ = 0;
    intervalStart_ = intervalEnd_ = VRT64();
    fieldCount_ = 0;
    names_.clear();
    filesPerField_.clear();
    callsPerField_.clear();
    ClearIntervalCounts();
    folderNumber_ = 0;
    version_ = 2.0;
    char version[40];
    std::snprintf(version, sizeof version, "'VPL version :%4.1f\n", version_);
    // These must be the first lines in head_: ReadKindLine looks at the first line alone and
    // ReadVersionLine goes on from the second.
    AddToHead(std::string("Vireta Period File\n") + version);
    return 1;
}

void VRfileVPL::AddToHead(const std::string& text) { TextRules::AppendWithCrLf(head_, text); }

// Must run before ResetFields and WriteFieldHeader, which depend on intervalSet_ and nights_. The
// tests go from long to short: 12 minutes fails the 15-minute test, passes the 10-minute one and
// becomes 15, while exactly 10 stays 10. 90 minutes becomes a day counted by nights.
void VRfileVPL::SetInterval(const VRT64& length, int fileCounts) {
    if (!writing_) {
        Notify("File not open");
        return;
    }
    fileCounts_ = fileCounts;
    intervalSet_ = 1;
    nights_ = 0;
    const std::int64_t minute = VRT64::Minute;
    std::int64_t v = length.GetValue();
    if (v > VRT64::Hour) {
        v = VRT64::Day;
        nights_ = 1;
    } else if (v > 30 * minute) {
        v = 60 * minute;
    } else if (v > 15 * minute) {
        v = 30 * minute;
    } else if (v > 10 * minute) {
        v = 15 * minute;
    } else if (v > 5 * minute) {
        v = 10 * minute;
    } else if (v > minute) {
        v = 5 * minute;
    } else if (v > 0) {
        v = minute;
    }
    intervalLength_ = VRT64(v);
}

// Gives up the whole file, not just the text. The base Close is named outright because this
// class's own Close would go on to join and commit the file. Afterwards writing_ is 0, so a later
// Close returns false and commits nothing.
int VRfileVPL::RefuseLineBreak(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\r' || c == '\n') c = ' ';
    // The period file cannot be completed: nothing of it is put in place.
    final_.Abort();
    VRfiletext::Close();  // the scratch file
    head_.clear();
    mainPath_.clear();
    lastError_ = "A line break inside a text cannot be written: " + shown;
    Notify(lastError_);
    return -5;
}

int VRfileVPL::SetTreePath(const std::string& root) {
    if (writing_ && HoldsLineBreak(root)) return RefuseLineBreak(root);
    treePath_ = root;
    if (!writing_) return -2;
    // ReadTreeLines wants the quote before the root and cuts it off again. head_ keeps the order
    // of the calls, so this must come before the first WriteFolderLine.
    AddToHead("'Starting tree at:\n'" + root + "\n\n");
    return 1;
}

void VRfileVPL::ResetFields() {
    if (!writing_) {
        Notify("File not open");
        return;
    }
    if (!intervalSet_) {
        Notify("No interval set");
        return;
    }
    names_.clear();
    filesPerField_.clear();
    callsPerField_.clear();
    fieldCount_ = 0;
    intervalOpen_ = 0;
    AddField("Total");
}

// Grows the three vectors and fieldCount_ together, as AddCount and the getters test an index
// against fieldCount_ alone. The reader fills its fields through here too.
void VRfileVPL::AddField(const std::string& name) {
    names_.push_back(name);
    filesPerField_.push_back(0);
    callsPerField_.push_back(0);
    ++fieldCount_;
}

// The columns must match those of WriteInterval: with file counts a name covers two columns, hence
// the extra tab and the second line. The reader knows the column line by "End" in the third column
// and the second line by "Files" in the fourth.
int VRfileVPL::WriteFieldHeader() {
    ClearIntervalCounts();
    if (fieldCount_ < 2) {
        Notify("No fields set");
        return 0;
    }
    if (!writing_) return 0;
    // Names are tested before the first line goes out; WriteOneLine would refuse a bad one too,
    // but leave the file open.
    for (const auto& n : names_)
        if (HoldsLineBreak(n)) return RefuseLineBreak(n);
    const std::string t1 = nights_ ? "Night     " : "Start           \tEnd  ";
    const std::string t2 = nights_ ? "          " : "                \t     ";
    std::string heads = "Index\t" + t1;
    if (fileCounts_) {
        std::string sub = "     \t" + t2;
        for (const auto& n : names_) {
            heads += "\t" + n + "\t";
            sub += "\tFiles\tCalls";
        }
        int r = WriteOneLine(heads);
        if (r != 1) return r;
        return WriteOneLine(sub);
    }
    for (const auto& n : names_) heads += "\t" + n;
    return WriteOneLine(heads);
}

void VRfileVPL::WriteFolderLine(const std::string& folderPath) {
    // The open interval belongs to the folder before, and its line carries folderNumber_, so it
    // must go out before the number rises.
    if (intervalOpen_) WriteInterval();
    // The folder lines are numbered without gaps and the counts refer to
    // them: a folder that cannot be named on one line ends the file.
    if (writing_ && HoldsLineBreak(folderPath)) {
        RefuseLineBreak(folderPath);
        return;
    }
    ++folderNumber_;
    if (!writing_) return;
    std::string line = "!\t";
    AppendNumber(line, folderNumber_, 6);
    AddToHead(line + "\t" + folderPath + "\n");
}

// Only the interval's end is tested, so times within a folder must come in ascending order. With
// 15 minutes, 21:37 opens 21:30 to 21:45, and a recording at 21:45 writes that interval and opens
// the next. A field outside the list is ignored.
void VRfileVPL::AddCount(const VRT64& time, int field, int calls) {
    if (field < 0 || field >= fieldCount_) return;
    if (intervalOpen_ && time >= intervalEnd_) WriteInterval();
    if (!intervalOpen_) {
        VRT64 start = time;
        if (nights_) {
            // Half a day back makes noon the border: 03:00 on 2 May becomes 15:00 on 1 May, is cut
            // to midnight and moved on to noon of 1 May, so it counts for the night that began the
            // evening before.
            start -= VRT64::HalfDay;
            start.TruncateToSpan(VRT64::Day);
            start += VRT64::HalfDay;
        } else {
            start.TruncateToSpan(intervalLength_.GetValue());
        }
        intervalStart_ = start;
        intervalEnd_ = start + intervalLength_;
        intervalOpen_ = 1;
    }
    auto i = static_cast<std::size_t>(field);
    callsPerField_[i] += calls;
    if (calls != 0) ++filesPerField_[i];
    ++intervalFiles_;
    intervalCalls_ += calls;
}

void VRfileVPL::WriteInterval() {
    // Cleared before the write: a failing write calls Close, which would otherwise try to write
    // this interval again.
    intervalOpen_ = 0;
    std::string& line = intervalLine_;
    line.clear();
    AppendNumber(line, folderNumber_, 6);
    line += '\t';
    if (nights_) {
        line += intervalStart_.Format("YYYY-MM-DD");
    } else {
        AppendDateTime(line, intervalStart_, ' ', false);
        line += '\t';
        AppendClock(line, intervalEnd_, false);
    }
    line += '\t';
    if (fileCounts_) {
        AppendNumber(line, intervalFiles_);
        line += '\t';
    }
    AppendNumber(line, intervalCalls_);
    // Starts at 1 because the Total column has just been written from the interval sums, not from
    // index 0 of the vectors.
    for (int f = 1; f < fieldCount_; ++f) {
        auto i = static_cast<std::size_t>(f);
        if (fileCounts_) {
            line += '\t';
            AppendNumber(line, filesPerField_[i]);
        }
        line += '\t';
        AppendNumber(line, callsPerField_[i]);
    }
    ClearIntervalCounts();
    line += "\r\n";
    WriteEndedLines(line);
}

// Once ok is false the header and the copying are passed over, but the scratch file is still
// closed and Commit still called, told of the failure. Without a file being written this closes a
// reader, if there is one, and returns false.
bool VRfileVPL::Close() {
    if (!writing_) {
        VRfiletext::Close();
        return false;
    }
    if (intervalOpen_) WriteInterval();
    // A failed interval line has closed the scratch file (and so this file,
    // through Close) already, and its error text says why; what is left is
    // only to report it.
    const bool lineFailed = file_ == nullptr || !writing_;
    std::string reason;  // the first failure's
    const auto failedWith = [&reason](int error) {
        if (reason.empty()) reason = std::strerror(error);
        return false;
    };
    // A stream error left by an earlier buffered write: its reason is gone.
    bool ok = !lineFailed && (std::fflush(file_) == 0 || failedWith(errno)) &&
              (!std::ferror(file_) || (reason = "a write failed", false));
    if (ok) {
        // This empty line ends the folder list. ReadFolderLines uses up the first line that is no
        // folder line, which would otherwise be the column line.
        AddToHead("\n");
        // The header goes in ahead of the copy; the seek then turns the scratch stream from
        // writing to reading, at its start.
        ok = (final_.Write(head_.data(), head_.size()) || failedWith(errno)) &&
             (std::fseek(file_, 0, SEEK_SET) == 0 || failedWith(errno));
    }
    char buf[65536];
    while (ok) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, file_);
        if (n > 0 && !final_.Write(buf, n)) ok = failedWith(errno);
        if (n < sizeof buf) {
            if (std::ferror(file_)) ok = failedWith(errno);
            break;
        }
    }
    if (!VRfiletext::Close() && ok) {  // the scratch file
        reason = lastError_;
        ok = false;
    }
    const bool joined = final_.Commit({}, !ok) == FileReplace::Done;
    if (!joined && !lineFailed)
        lastError_ = WithReason("File Exception writing to a file", reason.empty() ? final_.GetLastError() : reason);
    head_.clear();
    mainPath_.clear();
    return joined;
}

// ---------------------------------------------------------------- reading

int VRfileVPL::OpenPeriodForRead(const std::string& path) {
    Close();
    ClearAll();
    if (!OpenForRead(path)) return 0;
    if (!ReadKindLine() || !ReadVersionLine() || !ReadTreeLines() || !ReadFolderLines()) return 0;
    return ReadRecord();
}

bool VRfileVPL::ReadKindLine() {
    std::string line;
    return ReadLine(line) == 1 && line.find("Vireta Period File") != std::string::npos;
}

bool VRfileVPL::ReadVersionLine() {
    std::string line;
    while (ReadLine(line) == 1) {
        if (line.empty()) continue;
        if (line[0] != '\'') return false;
        if (line.rfind("'VPL version :", 0) == 0) {
            // The prefix has 14 characters, so " 2.0" is left. Zero, as unreadable text gives, is
            // no version and the search goes on.
            version_ = ToDouble(line.substr(14));
            if (version_ != 0.0) return true;
        }
    }
    return false;
}

bool VRfileVPL::ReadTreeLines() {
    std::string line;
    while (ReadLine(line) == 1) {
        if (line.empty()) continue;
        if (line[0] != '\'') return false;
        if (line.find("'Starting tree at:") == std::string::npos) continue;
        if (ReadLine(line) != 1) return false;
        if (line.size() >= 2 && line[0] == '\'' && IsAbsolutePath(line.substr(1))) {
            treePath_ = line.substr(1);
            return true;
        }
    }
    return false;
}

// Skips what stands before the first folder line; from then on the first line that ParseFolderLine
// refuses ends the list. One folder at least is required, as folders_[0] is taken below.
bool VRfileVPL::ReadFolderLines() {
    folders_.clear();
    folderNumber_ = 0;
    std::string line;
    while (ReadLine(line) == 1) {
        if (ParseFolderLine(line)) continue;
        if (folderNumber_ > 0) break;
    }
    if (folderNumber_ < 1) return false;
    currentFolderNumber_ = 1;
    currentFolderPath_ = folders_[0];
    newFolder_ = 1;
    return true;
}

// Numbers must rise by one from 1, so that folder n is found at folders_[n - 1]. In "!", tab, "
// 1", tab, "/rec/" the tabs stand at 1 and 8, and the six characters between them are the number.
bool VRfileVPL::ParseFolderLine(const std::string& line) {
    if (line.empty() || line[0] != '!') return false;
    std::size_t t1 = line.find('\t');
    std::size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) return false;
    if (TextRules::ToIntClamped(line.substr(t1 + 1, t2 - t1 - 1)) != folderNumber_ + 1) return false;
    std::string path = line.substr(t2 + 1);
    if (!IsAbsolutePath(path)) return false;
    ++folderNumber_;
    folders_.push_back(path);
    return true;
}

// A line is tried as a record, then as a column line, then as the line of "Files" and "Calls"; one
// that is none of these is passed over. The counts are zeroed first, so at the end of the file the
// getters don't repeat the last record.
int VRfileVPL::ReadRecord() {
    newFolder_ = 0;
    intervalStart_ = intervalEnd_ = VRT64();
    for (auto& v : filesPerField_) v = 0;
    for (auto& v : callsPerField_) v = 0;
    std::string line;
    while (ReadLine(line) == 1) {
        if (line.empty()) continue;
        if (ParseIntervalLine(line)) return 1;
        if (!ParseColumnLine(line)) ParseCountsLine(line);
    }
    return 0;
}

// Splits at tabs, because date and start clock share one column. With file counts the cell after a
// name is empty, so empty names are skipped.
bool VRfileVPL::ParseColumnLine(const std::string& line) {
    fields_.SplitTabs(line);
    if (fields_.fieldCount < 3 || TrimWhite(fields_.GetField(2)) != "End") return false;
    fieldCount_ = 0;
    names_.clear();
    filesPerField_.clear();
    callsPerField_.clear();
    for (int i = 3; i < fields_.fieldCount; ++i) {
        std::string name = TrimWhite(fields_.GetField(i));
        if (!name.empty()) AddField(name);
    }
    return true;
}

bool VRfileVPL::ParseCountsLine(const std::string& line) {
    fields_.SplitTabs(line);
    if (fields_.GetField(3) != "Files") return false;
    hasFileCounts_ = 1;
    return true;
}

// Splits at white space, so date and start clock, one column in the file, become items 1 and 2;
// the end clock is item 3 and the first count item 4.
bool VRfileVPL::ParseIntervalLine(const std::string& line) {
    fields_.SplitWhitespace(TrimWhite(line));
    if (fields_.fieldCount < 5) return false;
    int folder = TextRules::ToIntClamped(TrimWhite(fields_.GetField(0)));
    if (folder != currentFolderNumber_) {
        if (folder >= 1 && folder <= static_cast<int>(folders_.size())) {
            currentFolderNumber_ = folder;
            currentFolderPath_ = folders_[static_cast<std::size_t>(folder - 1)];
            newFolder_ = 1;
        } else {
            // With -1 as the current number, the next line of a listed folder looks its path up
            // again and sets newFolder_.
            currentFolderPath_.clear();
            currentFolderNumber_ = -1;
            return false;
        }
    }
    std::string date = TrimWhite(fields_.GetField(1));
    if (date.size() < 10 || date[4] != '-' || date[7] != '-') return false;
    std::string from = TrimWhite(fields_.GetField(2));
    if (from.size() < 5 || from[2] != ':') return false;
    std::string to = TrimWhite(fields_.GetField(3));
    if (to.size() < 5 || to[2] != ':') return false;
    VRT64 start, fromClock, toClock;
    start.ParseWithPattern("YYYY-MM-DD", date);
    fromClock.ParseWithPattern("hh:mm", from);
    toClock.ParseWithPattern("hh:mm", to);
    intervalStart_ = start + fromClock;
    // An interval that ends at or after midnight (23:00 to 00:00, every night
    // of a scan) ends on the next day.
    VRT64 length = toClock - fromClock;
    // From 23:00 to 00:00 the difference is -23 hours, and a day more gives 1 hour. Equal clocks
    // give 24 hours.
    if (length <= 0) length += VRT64::Day;
    intervalLength_ = length;
    for (int i = 0; i < fieldCount_; ++i) {
        auto k = static_cast<std::size_t>(i);
        // With file counts the items come in pairs, so field 1 takes items 6 and 7; without them
        // it takes item 5.
        if (hasFileCounts_) {
            filesPerField_[k] = TextRules::ToIntClamped(TrimWhite(fields_.GetField(4 + 2 * i)));
            callsPerField_[k] = TextRules::ToIntClamped(TrimWhite(fields_.GetField(5 + 2 * i)));
        } else {
            callsPerField_[k] = TextRules::ToIntClamped(TrimWhite(fields_.GetField(4 + i)));
        }
    }
    return true;
}

std::string VRfileVPL::GetFieldName(int i) const {
    if (i < 0 || i >= fieldCount_) return {};
    return names_[static_cast<std::size_t>(i)];
}

int VRfileVPL::GetFieldFiles(int i) const {
    if (i < 0 || i >= fieldCount_ || !hasFileCounts_) return 0;
    return filesPerField_[static_cast<std::size_t>(i)];
}

int VRfileVPL::GetFieldCalls(int i) const {
    if (i < 0 || i >= fieldCount_) return 0;
    return callsPerField_[static_cast<std::size_t>(i)];
}
