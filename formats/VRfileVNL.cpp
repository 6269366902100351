/*
 * Writes, reads and edits in place a text list whose records hold a path, a date, a time and one
 * whole number per field. Writing goes from the kind line through the root line and the fields to
 * BeginRecord, AddValue and WriteRecord for each record. Opening for reading or modifying goes
 * through ReadHeader, which learns the field names that fix how many values ReadRecord accepts.
 * ReadRecord leaves the raw line and its file positions in the object, and ZeroFieldInPlace
 * depends on them to rewrite that same line.
 */
#include "formats/VRfileVNL.h"

#include <climits>
#include <cstdlib>
#include <cstdio>

#include "core/PathString.h"
#include "core/TextRules.h"

namespace {}  // namespace

VRfileVNL::VRfileVNL() = default;
VRfileVNL::~VRfileVNL() = default;

void VRfileVNL::Reset() {
    path_.clear();
    root_.clear();
    names_.clear();
    values_.clear();
    fieldCount_ = 0;
    currentTime_ = VRT64();
    kindLine_ = rootLine_ = columnLine_ = record_ = value_ = 0;
    lineStart_ = lineEnd_ = 0;
    slashPaths_ = false;
}

bool VRfileVNL::OpenListForWrite(const std::string& path) {
    if (!OpenForWrite(path)) return false;
    Reset();
    if (WriteLine("Vireta List File\n") == 1) {
        kindLine_ = 1;
        return true;
    }
    Close();
    return false;
}

// Returns 0 when not open for writing, -3 without the kind line, -5 for a root that is refused and
// -1 when the write failed. rootLine_ is set only after the line is written, and AddField and
// WriteRecord refuse to work without it.
int VRfileVNL::WriteRootLine(const std::string& root) {
    if (!writing_) return 0;
    if (!kindLine_) return -3;
    if (!IsRootPath(root) || HoldsLineBreak(root)) return -5;
    root_ = root;
    if (WriteOneLine("!" + root) != 1) return -1;
    rootLine_ = 1;
    return 1;
}

// A non-empty name only adds a column in memory. An empty name ends the fields and writes the
// column line, which WriteRecord requires: A, B and then an empty name give $Path, Date, Time, A,
// B.
int VRfileVNL::AddField(const std::string& name) {
    if (!writing_) return 0;
    if (!kindLine_ || !rootLine_) return -3;
    if (HoldsLineBreak(name)) return -5;
    if (!name.empty()) {
        names_.push_back(name);
        values_.push_back(0);
        ++fieldCount_;
        return 1;
    }
    std::string line = "$Path\tDate\tTime";
    for (const auto& n : names_) line += "\t" + n;
    if (WriteLine(line + "\n") != 1) return -1;
    columnLine_ = 1;
    return 1;
}

void VRfileVNL::BeginRecord(const std::string& path, const VRT64& time) {
    if (!writing_) return;
    currentPath_ = path;
    currentTime_ = time;
    valuesWritten_ = 0;
    record_ = 1;
}

// Values belong to fields by their order of arrival since BeginRecord. A surplus value is stored
// and counted too, so that WriteRecord can refuse the record and report, say, 3 values for 2
// fields.
void VRfileVNL::AddValue(int count) {
    if (!writing_) return;
    auto i = static_cast<std::size_t>(valuesWritten_);
    if (values_.size() <= i) values_.resize(i + 1, 0);
    values_[i] = count;
    ++valuesWritten_;
    value_ = 1;
}

int VRfileVNL::WriteRecord() {
    if (!writing_) return 0;
    // Refused records say why: a caller names the reason to the user.
    if (!kindLine_ || !rootLine_ || !columnLine_ || !record_) {
        lastError_ = "List record written before the list's header or without a path";
        return -3;
    }
    if (fieldCount_ == 0) {
        lastError_ = "A list without fields holds no records";
        return -3;
    }
    if (!value_ || valuesWritten_ != fieldCount_) {
        lastError_ = TextRules::Printf("List record holds %d values for %d fields", valuesWritten_, fieldCount_);
        return -3;
    }
    // The line in hand (a scan writes one per recording): made in the
    // room of the last one, with its CR LF.
    std::string& line = currentLine_;
    line.assign(currentPath_).append(1, '\t');
    AppendDateTime(line, currentTime_, '\t', true);
    for (int i = 0; i < fieldCount_; ++i) {
        line += '\t';
        AppendNumber(line, values_[static_cast<std::size_t>(i)]);
    }
    if (HoldsLineBreak(currentPath_)) return WriteOneLine(line);  // refused, with the line shown
    line += "\r\n";
    return WriteEndedLines(line);
}

bool VRfileVNL::OpenListForRead(const std::string& path) {
    if (!OpenForRead(path)) return false;
    Reset();
    return ReadHeader(path) == 1;
}

bool VRfileVNL::OpenListForModify(const std::string& path) {
    if (!OpenForModify(path)) return false;
    Reset();
    return ReadHeader(path) == 1;
}

// Closes first and sets lastError_ afterwards, so the text left for the caller is the reading
// error. The code is handed back so that a caller can fail in one statement.
int VRfileVNL::FailReading(int code, const std::string& text) {
    Close();
    lastError_ = text;
    Notify(text);
    return code;
}

// Returns 1 with the file placed at the first record, or a negative code with the file closed.
// Other lines before the root line and before the column line are passed over. An empty root is
// accepted, and so is a list without records.
int VRfileVNL::ReadHeader(const std::string& listPath) {
    std::string line;
    int r = ReadLine(line);
    if (r < 0) return FailReading(-1, "File Exception reading List file");
    if (r == 0) return FailReading(-5, "Cannot read list file");
    if (line != "Vireta List File") return FailReading(-5, "List file corrupt - line 1");

    do {
        r = ReadLine(line);
        if (r < 0) return FailReading(-1, "File Exception reading List file");
        if (r == 0) return FailReading(-5, "List file lacks ! line");
    } while (line.empty() || line[0] != '!');
    std::string root = line.substr(1);
    if (!root.empty() && !IsRootPath(root)) return FailReading(-5, "List file ! line corrupt");
    root_ = root;
    rootLine_ = 1;

    do {
        r = ReadLine(line);
        if (r < 0) return FailReading(-1, "File Exception reading List file");
        if (r == 0) return FailReading(-5, "List file empty");
    } while (line.empty() || line[0] != '$');
    std::string heads;
    // Blanks are dropped so that padded heads still match. This also applies to the field names,
    // so "Pip 45" is kept as "Pip45".
    for (char c : line)
        if (c != ' ') heads += c;
    static const std::string kHeads = "$Path\tDate\tTime\t";
    // The tab after Time is part of the comparison, so a column line that ends at Time is refused.
    if (heads.compare(0, kHeads.size(), kHeads) != 0 || heads.size() < kHeads.size())
        return FailReading(-5, "List file $ line corrupt");
    std::string rest = heads.substr(kHeads.size());
    // A tab at the end of the line adds no further name, while two tabs in a row give an empty
    // one.
    while (!rest.empty()) {
        std::size_t tab = rest.find('\t');
        names_.push_back(rest.substr(0, tab));
        rest = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
    }
    fieldCount_ = static_cast<int>(names_.size());
    values_.assign(names_.size(), 0);

    // Record paths written on Windows use backslashes; where the list lies in
    // a folder of this system, every record path is read with '/'.
    PathString folder(listPath);
    folder.RemoveFileName();
    slashPaths_ = folder.Separator() == '/';
    // Reads the first record as a trial. The field count and slashPaths_ must be set by now, since
    // ReadRecord uses both. The Seek below goes back so that the caller's first ReadRecord returns
    // this record again.
    r = ReadRecord();
    if (r == 1) {
        // A list moved together with its recordings: when the first record
        // lies beside the list, the list's own folder is the root.
        if (!folder.empty() && PathString(folder + currentPath_).FileExists()) root_ = folder;
        if (!Seek(lineStart_)) return FailReading(-1, "File Exception reading List file");
    } else if (r < 0) {
        // The first record was corrupt or unreadable: the file is closed and
        // the user was told; the list cannot be used.
        return r;
    }
    columnLine_ = 1;
    return 1;
}

// Returns 1 for a record, 0 at the end of the file or when not reading, and a negative code once a
// failure has closed the file. The old values are zeroed first and valuesRead_ is set last, so a
// failed record shows no values.
int VRfileVNL::ReadRecord() {
    if (!reading_) return 0;
    valuesRead_ = 0;
    currentPath_.clear();
    currentTime_ = VRT64();
    for (auto& v : values_) v = 0;
    std::string trimmed;
    for (;;) {
        // Taken anew for each line, so that lineStart_ ends up at the record and not at an empty
        // or quote-led line skipped before it.
        if (!Tell(lineStart_)) return FailReading(-1, "File Exception reading List file");
        int r = ReadLine(currentLine_);
        if (r < 0) return FailReading(-1, "File Exception reading List file");
        if (r == 0) return 0;
        if (!Tell(lineEnd_)) return FailReading(-1, "File Exception reading List file");
        if (currentLine_.empty() || currentLine_[0] == '\'') continue;
        // Parsing works on a trimmed copy. currentLine_ stays as it is in the file, because
        // ZeroFieldInPlace must write back a line of the same length.
        trimmed = TrimWhite(currentLine_);
        break;
    }
    std::size_t t1 = trimmed.find('\t');
    // A missing tab is carried on as npos, so the one test of t3 covers all three.
    std::size_t t2 = t1 == std::string::npos ? t1 : trimmed.find('\t', t1 + 1);
    std::size_t t3 = t2 == std::string::npos ? t2 : trimmed.find('\t', t2 + 1);
    if (t3 == std::string::npos) return FailReading(-5, "List file corrupt");
    currentPath_ = trimmed.substr(0, t1);
    if (slashPaths_)
        for (char& c : currentPath_)
            if (c == '\\') c = '/';
    std::string date = trimmed.substr(t1 + 1, t2 - t1 - 1);
    // Dates written with '-' and with '/' reach ParseText in the same form.
    for (char& c : date)
        if (c == '-') c = '/';
    VRT64 day, clock;
    day.ParseText(date);
    clock.ParseText(trimmed.substr(t2 + 1, t3 - t2 - 1));
    currentTime_ = day + clock;
    record_ = 1;

    std::string rest = trimmed.substr(t3 + 1);
    std::vector<std::int32_t> read;
    for (;;) {
        std::size_t tab = rest.find('\t');
        std::string text = rest.substr(0, tab);
        if (!PathString(text).IsIntegerText()) return FailReading(-5, "List file corrupt");
        read.push_back(TextRules::ToIntClamped(TrimWhite(text)));
        if (tab == std::string::npos) break;
        rest.erase(0, tab + 1);
    }
    // values_ is replaced only after the count matches, so a line with too few or too many numbers
    // leaves just zeros.
    if (static_cast<int>(read.size()) != fieldCount_) return FailReading(-5, "List file corrupt");
    values_ = read;
    valuesRead_ = static_cast<int>(read.size());
    return 1;
}

// Sets one field of the record last read to zero without changing the line's length, so the lines
// after it stay where they are. Returns 0 when there is nothing to change, which includes a field
// already zero and an index outside the fields, -5 for a malformed line, -1 when not open for
// writing, -2 when a Seek failed, and otherwise the result of WriteLine.
int VRfileVNL::ZeroFieldInPlace(int index) {
    std::string line = currentLine_;  // edited copy; kept only when complete
    if (line.empty() || line[0] == '\'') return 0;
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t tab = line.find('\t', pos);
        if (tab == std::string::npos) return -5;
        pos = tab + 1;
    }
    int walked = 0;
    bool replaced = false;
    for (;;) {
        std::size_t tab = line.find('\t', pos);
        std::size_t end = tab == std::string::npos ? line.size() : tab;
        std::string text = line.substr(pos, end - pos);
        if (!PathString(text).IsIntegerText()) return -5;
        if (walked == index && TextRules::ToIntClamped(TrimWhite(text)) != 0) {
            // The cell keeps its width: "125" becomes two blanks and a 0, which ReadRecord trims
            // back to 0.
            for (std::size_t k = pos; k < end; ++k) line[k] = ' ';
            line[end - 1] = '0';
            replaced = true;
        }
        // The walk goes on past the replaced cell, so that every cell is checked and counted
        // before the file is touched.
        ++walked;
        if (tab == std::string::npos) break;
        pos = tab + 1;
    }
    if (walked != fieldCount_) return -5;
    if (!replaced) return 0;
    // Memory is updated before the file. A list opened only for reading therefore shows the zero
    // from here on, although -1 is returned and its file is unchanged.
    currentLine_ = line;
    if (index < static_cast<int>(values_.size())) values_[static_cast<std::size_t>(index)] = 0;
    if (!writing_) {
        lastError_ = "File not open for writing";
        return -1;
    }
    if (!Seek(lineStart_)) {
        Close();
        lastError_ = "File Exception writing to file";
        return -2;
    }
    // The text goes out without a line end, since the one already in the file follows it. Moving
    // to lineEnd_ afterwards lets the next ReadRecord continue with the following line.
    int r = WriteLine(line);
    if (r == 1 && !Seek(lineEnd_)) {
        Close();
        lastError_ = "File Exception writing to file";
        return -2;
    }
    return r;
}

std::string VRfileVNL::GetFieldName(int index) const {
    if (index < 0 || index >= fieldCount_) return {};
    return names_[static_cast<std::size_t>(index)];
}

// The limit is valuesRead_ and not fieldCount_, so after a ReadRecord that failed or met the end
// of the file every index gives 0.
int VRfileVNL::GetFieldValue(int index) const {
    if (index < 0 || index >= valuesRead_) return 0;
    return values_[static_cast<std::size_t>(index)];
}
