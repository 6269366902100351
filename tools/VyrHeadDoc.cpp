/*
 * Runs the commands of a header editor over the ZC files of one folder: table export and import, a
 * locality report, positions from GPS data or by hand, and repairs of division ratio and times.
 * SetFolder fills the file list and its selection flags, which the commands read through
 * Selection. Most of them load one header at a time into the shared `work_`, change it there and
 * save it with Rewrite, which notes failures by file name. Questions and messages go through the
 * callbacks in `prompts_`; a question without a callback counts as refused, so no file is changed
 * unasked. Waypoint and Track also need a position list loaded beforehand.
 */
#include "tools/VyrHeadDoc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/DirScanner.h"
#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"

namespace {

// The ZC file names of one folder that name regular files, sorted byte-wise.
std::vector<std::string> ZcFilesIn(const std::string& folder) {
    // `folder` must end in a slash, since names are appended to it directly. A folder that cannot
    // be opened gives an empty list, the same as one without ZC files.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !PathString(name).IsZcFileName()) continue;
        if (RegularFile::Exists(folder + name)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Appends to `out`, so the caller passes an empty string; after a failure it may hold the part
// read so far.
bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = RegularFile::Open(path, O_RDONLY);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any data came is no file error, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Time from a 12-character name "YMDDhhmm.ss?": year character 0-9 (1990s)
// or A-Z (2000-2025), month 1-9 or A-C, either case; Invalid when the name
// does not decode.
VRT64 TimeOfCodedName(const std::string& name) {
    // "J6151203.04#" decodes as J = 2009, 6 = June, day 15, 12:03:04. The characters at positions
    // 8 and 11 are not looked at.
    if (name.size() != 12) return VRT64(VRT64::Invalid);
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char y = up(name[0]), m = up(name[1]);
    int year, month;
    if (digit(y))
        year = 1990 + (y - '0');
    else if (y >= 'A' && y <= 'Z')
        year = 2000 + (y - 'A');
    else
        return VRT64(VRT64::Invalid);
    if (m >= '1' && m <= '9')
        month = m - '0';
    else if (m >= 'A' && m <= 'C')
        month = 10 + (m - 'A');
    else
        return VRT64(VRT64::Invalid);
    int v[4];
    // Start positions of the two-digit day, hour, minute and second; the second begins at 9
    // because position 8 holds the separator.
    const int at[4] = {2, 4, 6, 9};
    for (int k = 0; k < 4; ++k) {
        if (!digit(name[at[k]]) || !digit(name[at[k] + 1])) return VRT64(VRT64::Invalid);
        v[k] = (name[at[k]] - '0') * 10 + (name[at[k] + 1] - '0');
    }
    if (v[0] < 1 || v[0] > 31 || v[1] > 23 || v[2] > 59 || v[3] > 59) return VRT64(VRT64::Invalid);
    return VRT64(year, month, v[0], v[1], v[2], v[3], 0);
}

bool EndsWithZc(const std::string& name) {
    // Setting bit 0x20 folds the letters to lower case, so ".ZC" and ".zc" both match. A bare
    // ".zc" with nothing before it does not.
    return name.size() > 3 && name[name.size() - 3] == '.' && (name[name.size() - 2] | 0x20) == 'z' &&
           (name[name.size() - 1] | 0x20) == 'c';
}

}  // namespace

VyrHeadDoc::VyrHeadDoc(const VyrHeadSettings& start)
    : treePath_(start.treePath),
      gpsPath_(start.gpsPath),
      wayfilePath_(TextRules::WithSlash(start.treePath) + "batpositions.txt"),
      manual_(start.manual) {
    // The handler goes through Warn, which looks at `prompts_` at the time of the message, so a
    // callback set after construction is still used.
    work_.SetMessageHandler([this](const std::string& text) { Warn(text); });
}

// ---- prompts ----------------------------------------------------------------------

bool VyrHeadDoc::Ask(const std::string& text) { return prompts_.askYesNo && prompts_.askYesNo(text); }

void VyrHeadDoc::Warn(const std::string& text) {
    if (prompts_.warn) prompts_.warn(text);
}

void VyrHeadDoc::Progress(const std::string& name) {
    if (prompts_.progress) prompts_.progress(folder_, name);
}

bool VyrHeadDoc::Stopped() { return prompts_.stop && prompts_.stop(); }

// ---- the file list ------------------------------------------------------------------

void VyrHeadDoc::SetFolder(const std::string& folder) {
    // The other methods append file names straight to `folder_`, hence the slash. An empty
    // `folder_` means no folder and leaves the list empty.
    folder_ = TextRules::WithSlash(folder);
    files_ = folder_.empty() ? std::vector<std::string>{} : ZcFilesIn(folder_);
    // `selected_` runs parallel to `files_`, one flag per file under the same index; both have to
    // be replaced together. A new folder starts with everything selected.
    selected_.assign(files_.size(), 1);
    headerFileFound_ = !folder_.empty() && RegularFile::Exists(folder_ + kTableName);
}

void VyrHeadDoc::SetSelected(int index, bool selected) {
    if (index >= 0 && index < static_cast<int>(selected_.size())) selected_[static_cast<std::size_t>(index)] = selected;
}

void VyrHeadDoc::SelectAll() { std::fill(selected_.begin(), selected_.end(), 1); }

bool VyrHeadDoc::IsSelected(int index) const {
    return index >= 0 && index < static_cast<int>(selected_.size()) && selected_[static_cast<std::size_t>(index)];
}

long VyrHeadDoc::GetSelectedCount() const {
    // Counts flags equal to 1, which works because SetSelected stores a bool and the other writers
    // store 1.
    return static_cast<long>(std::count(selected_.begin(), selected_.end(), 1));
}

std::vector<std::string> VyrHeadDoc::Selection(bool allWhenNone) const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (selected_[i]) names.push_back(files_[i]);
    // Falling back to the whole list is used by Download and MakeWaypointFile, which leave the ZC
    // files as they are. Commands that rewrite files pass false, so an empty selection never means
    // all files there.
    if (names.empty() && allWhenNone) names = files_;
    return names;
}

bool VyrHeadDoc::RefuseEmpty() {
    // Returns true when the command has to be given up; the user has then already been told.
    // RefuseNoneSelected works the same way.
    if (!files_.empty()) return false;
    Warn("No files to extract data from !");
    return true;
}

bool VyrHeadDoc::RefuseNoneSelected() {
    if (GetSelectedCount() > 0) return false;
    Warn("No files selected");
    return true;
}

int VyrHeadDoc::Rewrite() {
    const int r = work_.UpdateHeaderInFile();
    // The failure is only noted here. Most callers go on with the next file, while Track ends its
    // run on a negative result.
    if (r != 1) failures_.push_back(work_.GetFileName());
    return r;
}

// ---- header table -------------------------------------------------------------------

void VyrHeadDoc::Download() {
    failures_.clear();
    if (headerFileFound_ && !Ask("WARNING - HEADER.TXT already exists\nOverwrite ?")) return;
    if (RefuseEmpty()) return;
    // The table replaces an old one whole, only once it is complete: a
    // failure leaves the old table (or none) as it was.
    FileReplace out;
    bool ok = out.Begin(folder_ + kTableName) == FileReplace::Done;
    if (ok) ok = out.Write(work_.GetHeaderTitles().data(), work_.GetHeaderTitles().size());
    for (const std::string& name : Selection(true)) {
        // After a failed write no further header is opened, and control falls through to the Abort
        // below.
        if (!ok) break;
        Progress(name);
        work_.OpenHeader(folder_, "", name);
        if (work_.IsHeaderValid()) work_.FormatHeaderLine();
        const std::string& line = work_.GetHeaderLine();
        ok = out.Write(line.data(), line.size());
    }
    if (ok && out.Commit() == FileReplace::Done) {
        headerFileFound_ = true;
        return;
    }
    out.Abort();
    // Asked of the disk again, because an older table may still be there after the failure.
    headerFileFound_ = RegularFile::Exists(folder_ + kTableName);
    Warn("Failed to make HEADER.TXT");
}

void VyrHeadDoc::Upload() {
    failures_.clear();
    if (!headerFileFound_) {
        Warn("No Header file found !");
        return;
    }
    if (files_.empty()) {
        Warn("No Vireta files in directory !");
        return;
    }
    if (!Ask("This operation will change files\nARE YOU SURE ?")) return;
    const std::string tablePath = folder_ + kTableName;
    std::string table;
    if (!ReadWholeFile(tablePath, table)) {
        Warn(TextRules::Printf("File Error on %s", tablePath.c_str()));
        return;
    }
    // The question is put at the first line with a quote, and its answer then holds for the rest
    // of the table.
    int quotes = -1;  // -1 not asked, 0 keep, 1 remove
    std::size_t from = table.find('\n');
    // The first line holds the column titles and is skipped. A table without a line break has no
    // data lines, so there is nothing to do.
    if (from == std::string::npos) return;
    ++from;
    while (from < table.size()) {
        std::size_t end = table.find('\n', from);
        // A last line without a line break is still taken; `from` then lies beyond the end and
        // stops the loop.
        if (end == std::string::npos) end = table.size();
        std::string line = table.substr(from, end - from);
        from = end + 1;
        if (quotes < 0 && line.find('"') != std::string::npos)
            quotes = Ask("Double Quotes found in Header file\n\nThis often results from saving the file "
                         "after modification,\n eg, in MS Excel\n\nDelete all double quotes ?")
                         ? 1
                         : 0;
        if (quotes == 1) line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
        // A line the parser does not accept is passed over, and the run continues with the next
        // one.
        if (work_.ParseHeaderLine(line, folder_) != 1) continue;
        // The line names its file: only an existing ZC file of this folder
        // (the parser takes bare ZC names only) is ever written.
        if (!RegularFile::Exists(folder_ + work_.GetFileName())) continue;
        Progress(work_.GetFileName());
        Rewrite();
    }
}

void VyrHeadDoc::LocalityReport() {
    failures_.clear();
    const std::string start = folder_;
    FileReplace report;
    // An empty folder gives no stream and takes the same way out as a report that cannot be
    // created.
    std::FILE* out = start.empty() ? nullptr : report.BeginStream(start + kReportName);
    if (out == nullptr) {
        Warn("File Problem writing output file");
        return;
    }
    std::string title;
    work_.BeginLocationReport(title);
    if (std::fprintf(out, "Start at: %s\n", start.c_str()) < 0 || std::fputs(title.c_str(), out) < 0) {
        // The stream is closed before the replacement is given up; the normal end below also
        // closes before it commits.
        std::fclose(out);
        report.Abort();
        Warn("File Problem writing output file");
        return;
    }
    bool failed = false;
    DirScanner walk;
    walk.Reset(start);
    std::string folder;
    while (!failed && !Stopped() && walk.NextFolder(folder)) {
        // With the start "/a/b/" the folder "/a/b/c/" becomes "c/", and the start itself becomes
        // an empty text. The min keeps substr from throwing if the path is shorter than the start.
        const std::string relative = folder.substr(std::min(start.size(), folder.size()));
        Progress("");
        for (const std::string& name : ZcFilesIn(folder)) {
            if (Stopped()) break;
            if (prompts_.progress) prompts_.progress(folder, name);
            std::string line;
            // A header that does not open gets an error line in the report, whereas a file that
            // yields no location line is left out silently.
            if (work_.OpenHeader(start, relative, name) != 1)
                line = "Error in " + relative + name + "\n";
            else if (work_.AppendLocationLine(line) != 1)
                continue;
            if (std::fputs(line.c_str(), out) < 0) {
                failed = true;
                break;
            }
        }
    }
    // Lines written before a failure or a stop stay.
    failed = std::fclose(out) != 0 || failed;
    // Commit also comes first in its test: the partial report is put in place, and the warning
    // follows.
    if (report.Commit() != FileReplace::Done || failed) Warn("File Problem writing output file");
}

// ---- positions ----------------------------------------------------------------------

bool VyrHeadDoc::ChooseGpsFile(const std::string& path) {
    // The path is kept even when loading fails, so a later ListPositions tries the same file
    // again.
    gpsPath_ = path;
    return ListPositions();
}

bool VyrHeadDoc::ListPositions() {
    // Items are numbered from 1, with 0 kept for nothing selected. Waypoints use the plain number,
    // and tracks add kTrackItem, so one value tells both the kind and the index: the third track
    // is kTrackItem + 3.
    positionItems_.clear();
    selectedPosition_ = 0;
    if (gpsPath_.empty()) return true;
    // A failed load does not end the listing: whatever waypoints and tracks the object then counts
    // are offered, and the result tells the caller that the load was not complete.
    const bool whole = gps_.Load(gpsPath_) == 0;
    for (int i = 0; i < gps_.waypointCount; ++i) {
        waypoint w;
        gps_.GetWaypoint(i, w);
        positionItems_.push_back(
            {TextRules::Printf("WP %-6s  %-16s", w.name, w.text) + "     ", static_cast<std::uint32_t>(i + 1)});
    }
    for (int i = 0; i < gps_.trackCount; ++i) {
        track t;
        gps_.GetTrack(i, t);
        positionItems_.push_back({std::string(t.label) + "     ", kTrackItem + static_cast<std::uint32_t>(i + 1)});
    }
    if (!positionItems_.empty()) selectedPosition_ = positionItems_.front().number;
    return whole;
}

void VyrHeadDoc::WritePositions(const waypoint& w) {
    for (const std::string& name : Selection(false)) {
        Progress(name);
        if (work_.OpenHeader(folder_, "", name) != 1) {
            // A file whose header does not open is noted and skipped, and the remaining files
            // still get the position.
            failures_.push_back(name);
            continue;
        }
        work_.SetPositionFromWaypoint(w);
        Rewrite();
    }
}

void VyrHeadDoc::Waypoint() {
    failures_.clear();
    if (selectedPosition_ == 0) {
        Warn("No position items selected");
        return;
    }
    if (RefuseNoneSelected()) return;
    if (selectedPosition_ & kTrackItem) {
        Warn("Track selected, need Waypoint");
        return;
    }
    // Back from the item number, which starts at 1, to the index used by `gps_`. The track bit has
    // been ruled out above, so no mask is needed.
    const int index = static_cast<int>(selectedPosition_) - 1;
    waypoint w;
    if (gps_.GetWaypoint(index, w) != 1 || !w.valid) {
        Warn("Waypoint not valid");
        return;
    }
    double altitude = w.altitude;
    if (!prompts_.chooseAltitude || !prompts_.chooseAltitude(altitude)) return;
    // An edited altitude is stored in the loaded GPS data before the confirmation, so it stays
    // there for the next use even if the user then declines.
    if (altitude != w.altitude) {
        w.altitude = altitude;
        gps_.SetWaypoint(index, w);
    }
    if (!Ask("WARNING You are about to permanently change\nposition data in all the selected files\n\nCONTINUE ?"))
        return;
    WritePositions(w);
}

void VyrHeadDoc::EnterManual() {
    failures_.clear();
    // The dialog edits a copy, so cancelling leaves the last entered position as it was. An
    // accepted one is kept as the next default, even if the warning below is declined.
    VyrHeadManualPosition m = manual_;
    if (!prompts_.enterManual || !prompts_.enterManual(m)) return;
    manual_ = m;
    waypoint w;
    w.valid = 1;
    w.hasPosition = 1;
    // The entry holds a magnitude and a sign flag, while a waypoint holds a signed value, negative
    // for south and west as in FormatWaypointLine.
    w.latitude = m.latitudeSign ? -m.latitude : m.latitude;
    w.longitude = m.longitudeSign ? -m.longitude : m.longitude;
    w.altitude = m.elevation;
    if (!Ask("WARNING You are about to permanently change\nposition data in all the selected files\n\nCONTINUE ?"))
        return;
    if (RefuseNoneSelected()) return;
    WritePositions(w);
}

void VyrHeadDoc::Track() {
    failures_.clear();
    if (selectedPosition_ == 0) {
        Warn("No position items selected");
        return;
    }
    if (RefuseNoneSelected()) return;
    if (!(selectedPosition_ & kTrackItem)) {
        Warn("Waypoint selected, need track");
        return;
    }
    track t;
    // Clears the track bit and takes off the 1 added in ListPositions: kTrackItem + 3 becomes
    // index 2.
    if (gps_.GetTrack(static_cast<int>((selectedPosition_ & ~kTrackItem) - 1), t) != 1) {
        Warn("Error in position selection");
        return;
    }
    if (!Ask("WARNING You are about to permanently change\nposition data in all the selected files\n\nCONTINUE ?"))
        return;
    // Interpolation needs two neighbouring points, so a track of one point is refused. lastIndex
    // is itself a point of the track.
    if (t.lastIndex <= t.firstIndex) {
        Warn("Chosen track has too few points");
        return;
    }
    // A and B are neighbouring track points, B being number `b`. They only move forward during the
    // run, so the files must come in order of start time; the selection delivers them in name
    // order.
    int b = t.firstIndex + 1;
    trackpoint A, B;
    gps_.GetTrackpoint(t.firstIndex, A);
    gps_.GetTrackpoint(b, B);
    for (const std::string& name : Selection(false)) {
        Progress(name);
        if (work_.OpenHeader(folder_, "", name) != 1) {
            failures_.push_back(name);
            continue;
        }
        const VRT64 T = work_.GetStartTime();
        // Also met by a later file that starts before the segment already reached. Files handled
        // before this return keep their new positions.
        if (T < A.time) {
            Warn("Chosen track doesn't include first file");
            return;
        }
        // A file that starts exactly at B stays in this segment and gets the fraction 1, so the
        // last point of the track is still covered.
        while (T > B.time) {
            if (b >= t.lastIndex) {
                Warn("Not all files included in chosen track");
                return;
            }
            A = B;
            gps_.GetTrackpoint(++b, B);
        }
        // Two points of the same time give no fraction: the file takes the
        // earlier point, so no NaN can reach a header.
        const double span = static_cast<double>((B.time - A.time).GetValue());
        // With A at 21:00:00, B at 21:01:00 and a file at 21:00:15 the fraction is 0.25; between
        // latitudes 50.0 and 50.4 that gives 50.1.
        double f = span > 0 ? static_cast<double>((T - A.time).GetValue()) / span : 0.0;
        if (!std::isfinite(f)) f = 0;
        waypoint w;
        w.valid = 1;
        w.hasPosition = 1;
        w.latitude = A.latitude + f * (B.latitude - A.latitude);
        w.longitude = A.longitude + f * (B.longitude - A.longitude);
        // An altitude is interpolated only when both points have one, since the marker for none
        // would otherwise be mixed in as a height.
        const bool altitudes = A.altitude != trackpoint::kNoAltitude && B.altitude != trackpoint::kNoAltitude;
        w.altitude = altitudes ? A.altitude + f * (B.altitude - A.altitude) : 0;
        if (!std::isfinite(w.latitude) || !std::isfinite(w.longitude) || !std::isfinite(w.altitude)) {
            w.latitude = A.latitude;
            w.longitude = A.longitude;
            w.altitude = altitudes ? A.altitude : 0;
        }
        work_.SetPositionFromWaypoint(w);
        if (!altitudes) work_.ClearAltitude();
        if (Rewrite() < 0) return;
    }
}

std::string VyrHeadDoc::FormatWaypointLine(const waypoint& w, const std::string& name, bool reset) {
    // A reset call only sets the numbering back to 1 and gives no text; its other arguments are
    // not used.
    if (reset) {
        wayLine_ = 1;
        return {};
    }
    std::string line = TextRules::Printf("W %-6d ", wayLine_++);
    // The sign goes into the letter and the number is zero-padded to a fixed width: -33.5 gives
    // "S33.500000", and a longitude of 7.25 gives "E007.250000".
    line += TextRules::Printf("%c%09.6f ", w.latitude < 0 ? 'S' : 'N', std::fabs(w.latitude));
    line += TextRules::Printf("%c%010.6f ", w.longitude < 0 ? 'W' : 'E', std::fabs(w.longitude));
    return line + "Waypoint   I E  " + name + "\n";
}

void VyrHeadDoc::MakeWaypointFile() {
    failures_.clear();
    if (RefuseEmpty()) return;
    std::string path = wayfilePath_;
    if (!prompts_.chooseWayfile || !prompts_.chooseWayfile(path)) return;
    wayfilePath_ = path;
    // Numbering starts afresh for each file made. `wayLine_` is a member and would otherwise go on
    // from the previous run.
    FormatWaypointLine({}, {}, true);
    FileReplace out;
    if (out.Begin(path) != FileReplace::Done) {
        Warn("Cannot open wayfile !");
        return;
    }
    bool ok = true;
    for (const std::string& name : Selection(true)) {
        Progress(name);
        waypoint w;
        // A file without a position has no waypoint: it is left out rather
        // than given the coordinates of the file before it.
        if (work_.OpenHeader(folder_, "", name) != 1 || work_.GetPosition(w) != 0) continue;
        // Reached only by files with a position, so the numbers in the wayfile have no gaps for
        // those left out.
        const std::string line = FormatWaypointLine(w, name, false);
        if (!(ok = out.Write(line.data(), line.size()))) break;
    }
    // After a failed write Commit is not tried, and both kinds of failure end in Abort.
    if (!ok || out.Commit() != FileReplace::Done) {
        out.Abort();
        Warn("Error - Wayfile deleted");
    }
}

// ---- division ratio and time repairs ----------------------------------------------

void VyrHeadDoc::FixDivratio() {
    failures_.clear();
    if (RefuseEmpty() || RefuseNoneSelected()) return;
    int from = 0, to = 0;
    // The first argument asks for both an old and a new ratio; SetDivratio passes false and uses
    // only the new one.
    if (!prompts_.chooseDivRatio || !prompts_.chooseDivRatio(true, GetSelectedCount(), from, to)) return;
    if (from == to) {
        Warn("No change requested");
        return;
    }
    if (!Ask(TextRules::Printf("WARNING You are about to permanently change\nall the selected files with a Division "
                               "Ratio of  %d\nto a new Division Ratio of  %d\n\nCONTINUE ?",
                               from, to)))
        return;
    for (const std::string& name : Selection(false)) {
        Progress(name);
        // Files with another ratio than `from` are passed over and do not count as failures.
        if (work_.OpenHeader(folder_, "", name) != 1 || work_.GetDivRatio() != from) continue;
        work_.SetDivRatio(to);
        Rewrite();
    }
}

void VyrHeadDoc::SetDivratio() {
    failures_.clear();
    if (RefuseEmpty() || RefuseNoneSelected()) return;
    int from = 0, to = 0;
    if (!prompts_.chooseDivRatio || !prompts_.chooseDivRatio(false, GetSelectedCount(), from, to)) return;
    if (!Ask(TextRules::Printf("WARNING You are about to permanently change\nall the selected files by setting "
                               "their\nDivision Ratio to  %d\n\nCONTINUE ?",
                               to)))
        return;
    for (const std::string& name : Selection(false)) {
        Progress(name);
        std::uint8_t block[ZcFileHeader::kHeaderLength] = {};
        int length = 0;
        // Works on the raw header bytes instead of the decoded header: one byte is changed, and
        // the block goes back with the length that was read.
        if (work_.ReadRawHeader(folder_, "", name, block, length) != 1) continue;
        block[ZcFileHeader::kOffDivrat] = static_cast<std::uint8_t>(to);
        if (work_.WriteRawHeader(block, length) != 1) failures_.push_back(name);
    }
}

void VyrHeadDoc::CorrectTimes() {
    failures_.clear();
    if (RefuseEmpty() || RefuseNoneSelected()) return;
    const std::vector<std::string> names = Selection(false);
    // The first selected file serves as the reference: the user gives its correct time, and the
    // difference is applied to all the selected files.
    work_.OpenHeader(folder_, "", names.front());
    const VRT64 first = work_.IsHeaderValid() ? work_.GetStartTime() : VRT64();
    if (first == 0 || first == VRT64(VRT64::Invalid)) {
        Warn("Can't get time from first selected file");
        return;
    }
    // Time values count microseconds. The fraction is cut off so that the dialog starts from whole
    // seconds: 21:00:00.250000 is offered as 21:00:00.
    VRT64 oldTime = first - VRT64(first.GetValue() % 1'000'000);
    VRT64 newTime = oldTime;
    bool rename = true;
    if (!prompts_.chooseTimes || !prompts_.chooseTimes(oldTime, newTime, rename)) return;
    // Only the difference of the two times matters: 21:00:00 changed to 22:00:00 gives 3600
    // seconds. Anything under one second becomes 0 and counts as no change.
    const long seconds = static_cast<long>((newTime - oldTime).GetValue() / 1'000'000);
    if (seconds == 0) {
        Warn("No changes to be made");
        return;
    }
    if (!Ask(TextRules::Printf(rename ? "WARNING You are about to permanently change\nall the selected files by a time "
                                        "difference\nof %ld seconds, and change filenames\n\nCONTINUE ?"
                                      : "WARNING You are about to permanently change\nall the selected files by a time "
                                        "difference\nof %ld seconds, but keep filenames\n\nCONTINUE ?",
                               seconds)))
        return;
    const std::int64_t shift = static_cast<std::int64_t>(seconds) * 1'000'000;
    // Files are renamed in start-time order: from the latest for a later
    // time, from the earliest for an earlier one, so that no new name can
    // be the name of a selected file still waiting. A name held by any
    // other file stops the run; no file is ever replaced.
    struct Item {
        VRT64 time;
        std::string name;
    };
    std::vector<Item> items;
    for (const std::string& name : names) {
        Progress(name);
        // A fresh object for each file, so nothing of the previous header can show up in the time
        // used for sorting.
        vyrFile probe;
        probe.OpenHeader(folder_, "", name);
        items.push_back({probe.IsHeaderValid() ? probe.GetStartTime() : VRT64(), name});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.time < b.time; });
    // Take files at 21:00:00 and 21:00:10 moved by +10 seconds: the later one must leave its name
    // first, since the earlier one is about to need it.
    if (shift > 0) std::reverse(items.begin(), items.end());
    for (const Item& item : items) {
        Progress(item.name);
        work_.OpenHeader(folder_, "", item.name);
        // The naming form follows the ending of the present name and is set after the header is
        // opened and before ChangeStartTime, which may rename the file.
        work_.SetNamingForm(EndsWithZc(item.name) ? 1 : 0);
        // A header that is not valid is given the same code as a wrong file type, so both lead to
        // the first message.
        const int r = work_.IsHeaderValid() ? work_.ChangeStartTime(shift, rename ? 1 : 0) : -1;
        const char* text = nullptr;
        switch (r) {
        case -1: text = "Invalid filetype in %s\n\nNeed to convert files"; break;
        case -2: text = "Problem saving adjusted file header\nin filename %s\n\nCheck for disk problems"; break;
        case -3: text = "New Filename clashes\nfor filename %s\n\nSeparate selected files"; break;
        case -4: text = "Datetime invalid in %s\n\nCheck for disk problems"; break;
        case -5: text = "Couldn't rename file %s\n\nCheck for disk problems"; break;
        default: break;
        }
        // A result without a text counts as success. The first error ends the run; files already
        // handled keep their new times and names.
        if (text != nullptr) {
            failures_.push_back(item.name);
            Warn(TextRules::Printf(text, item.name.c_str()));
            return;
        }
    }
}

void VyrHeadDoc::RepairFiletimes() {
    failures_.clear();
    if (RefuseEmpty() || RefuseNoneSelected()) return;
    if (!prompts_.askOkCancel ||
        !prompts_.askOkCancel("This routine will check all selected files\n to ensure that the internally "
                              "stored filetimes\n are consistent with the file names.\nAny inconsistencies "
                              "will be corrected by changing\n the internally stored filetimes\n\nPress OK "
                              "to continue"))
        return;
    int checked = 0, changed = 0, unexaminable = 0;
    for (const std::string& name : Selection(false)) {
        const VRT64 nameTime = TimeOfCodedName(name);
        // Three things put a file among the unexaminable: a header that does not open, a type
        // other than the current one, and a name that is no time.
        if (work_.OpenHeader(folder_, "", name) != 1 || work_.GetType() != ZcFileHeader::kCurrentType ||
            nameTime == VRT64(VRT64::Invalid)) {
            ++unexaminable;
            continue;
        }
        ++checked;
        Progress(name);
        const std::int64_t difference = (work_.GetStartTime() - nameTime).GetValue();
        // The name holds whole seconds only, so up to one second either way is accepted: a header
        // at 12:03:04.600000 differs from the name's 12:03:04 by 600,000 and is left alone.
        if (difference <= 1'000'000 && difference >= -1'000'000) continue;
        work_.SetStartTime(nameTime);
        // Only a header really rewritten counts as changed; a failure is
        // shown by the rewrite and named in Failures().
        if (Rewrite() == 1) ++changed;
    }
    if (prompts_.inform)
        prompts_.inform(
            TextRules::Printf("Finshed\n\n%d checked\n%d changed\n%d could not be checked/changed "
                              "because\n  filename not a valid datetime",
                              checked, changed, unexaminable));
}
