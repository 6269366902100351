/*
 * Handles text files that start with a line of column names, and gives derived classes line and
 * position access to them. A single stream serves either reading or writing, as the two mode flags
 * tell, and opening closes whatever was open before. For a new file the order is SetFile,
 * AddColumn, OpenForWrite, WriteLine and CloseWrite; the lines reach the target path when the file
 * is closed, whereas appending changes the file directly. Opening for read replaces the columns
 * and separator with those found in the first line. Read and write errors close the stream, so
 * later line calls return -1.
 */
#include "formats/ViretaTextFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/RegularFile.h"
#include "core/TextRules.h"

namespace {
std::string CannotWrite(const std::string& path, int error) {
    // An error number of 0 would give a text that reports success, so EIO takes its place.
    return "Cannot write " + path + ": " + std::strerror(error ? error : EIO);
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

ViretaTextFile::ViretaTextFile() = default;

ViretaTextFile::~ViretaTextFile() { CloseFile(); }

void ViretaTextFile::SetFile(const std::string& path, char separator) {
    Separator = separator;
    path_ = path;
}

// The width is dropped when Separator is 0, so SetFile has to come before the first AddColumn.
int ViretaTextFile::AddColumn(const std::string& name, int width) {
    columns_.push_back(std::make_unique<ColumnData>(name, Separator == 0 ? 0 : width));
    return 0;
}

void ViretaTextFile::RemoveColumns() { columns_.clear(); }

void ViretaTextFile::Reset() {
    RemoveColumns();
    writing_ = 0;
    reading_ = 0;
}

// The column still belongs to this object, and the pointer is invalid once Reset, RemoveColumns or
// OpenForRead has cleared the list.
const ColumnData* ViretaTextFile::GetColumn(int i) const {
    if (i < 0 || i >= GetColumnCount()) return nullptr;
    return columns_[static_cast<std::size_t>(i)].get();
}

void ViretaTextFile::CloseFile() {
    if (file_) {
        const bool ok = std::fclose(file_) == 0;
        // A new file left open is put in place as a close would; one that
        // lost a line never replaces the old file.
        if (replacing_) replace_.Commit({}, !ok);
    }
    replacing_ = false;
    file_ = nullptr;
    writing_ = 0;
    reading_ = 0;
}

int ViretaTextFile::OpenForWrite() {
    if (reading_) CloseRead();
    if (path_.empty()) return -1;
    CloseFile();
    error_.clear();
    // The lines go to a temporary file that replaces the old one at
    // CloseWrite, so a write that fails part way leaves the old file whole.
    file_ = replace_.BeginStream(path_);
    if (!file_) {
        error_ = replace_.GetLastError();
        return -2;
    }
    replacing_ = true;
    writing_ = 1;
    return WriteColumnLine();
}

int ViretaTextFile::OpenForAppend() {
    if (reading_) CloseRead();
    if (path_.empty()) return -1;
    CloseFile();
    error_.clear();
    RegularFile::Failure why = RegularFile::Failure::None;
    // Mode "r+b" needs an existing file and keeps its contents. It starts at the beginning, hence
    // the seek to the end below; no column line is written.
    file_ = RegularFile::OpenStream(path_, "r+b", &why);
    if (!file_) {
        error_ = why == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(path_)
                                                         : "Cannot open " + path_ + ": " + std::strerror(errno);
        return -2;
    }
    writing_ = 1;
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        error_ = "Cannot open " + path_ + ": " + std::strerror(errno);
        CloseFile();
        return -3;
    }
    return 0;
}

int ViretaTextFile::OpenForReadRaw() {
    if (writing_) CloseWrite();
    if (path_.empty()) return -1;
    CloseFile();
    file_ = RegularFile::OpenStream(path_, "rb");
    if (!file_) return -2;
    reading_ = 1;
    return 0;
}

int ViretaTextFile::OpenForRead() {
    int r = OpenForReadRaw();
    if (r != 0) return r;
    Reset();
    // Reset has cleared the mode flags but not the stream, and without this flag ReadLine would
    // refuse to read the column line.
    reading_ = 1;
    return ReadColumnLine();
}

int ViretaTextFile::ReadLine(std::string& line) {
    line.clear();
    if (!reading_ || !file_) return -1;
    const int r = TextRules::ReadLine(file_, line);
    // The end of the file and a read error both return -1, but the error alone closes the file.
    // Callers tell them apart by testing file_.
    if (r < 0) CloseFile();
    return r == 1 ? 0 : -1;
}

int ViretaTextFile::WriteLine(const std::string& line) {
    if (!writing_ || !file_) return -1;
    bool ok = (line.empty() || std::fwrite(line.data(), 1, line.size(), file_) == line.size()) &&
              std::fwrite("\r\n", 1, 2, file_) == 2 && std::ferror(file_) == 0;
    if (!ok) {
        error_ = CannotWrite(path_, errno);
        // Aborting and clearing replacing_ before CloseFile keeps it from putting the incomplete
        // file in place of the old one.
        if (replacing_) replace_.Abort();
        replacing_ = false;
        CloseFile();
        return -3;
    }
    return 0;
}

int ViretaTextFile::CloseRead() {
    if (!reading_) return -1;
    CloseFile();
    return 0;
}

int ViretaTextFile::CloseWrite() {
    if (!writing_) return -1;
    // Buffered lines may reach the disk only here, so a full disk can first show at this point.
    // Commit is then told to discard the new file, and the error text of the failed close is kept.
    bool ok = std::fclose(file_) == 0;
    if (!ok) error_ = CannotWrite(path_, errno);
    file_ = nullptr;
    if (replacing_ && replace_.Commit({}, !ok) != FileReplace::Done) {
        if (ok) error_ = replace_.GetLastError();
        ok = false;
    }
    replacing_ = false;
    writing_ = 0;
    reading_ = 0;
    return ok ? 0 : -3;
}

void ViretaTextFile::AbandonWrite() {
    if (!writing_) return;
    if (replacing_) replace_.Abort();  // removes the new file: CloseFile has nothing to put in place
    replacing_ = false;
    CloseFile();
}

int ViretaTextFile::WriteColumnLine() {
    std::string line;
    for (const auto& col : columns_) {
        // A column with a width is padded with blanks and gets no separator: "Temp" with width 8
        // is followed by four blanks. A longer name is written whole.
        if (col->width != 0) {
            line += col->name;
            if (col->width > 0 && static_cast<int>(col->name.size()) < col->width)
                line.append(static_cast<std::size_t>(col->width) - col->name.size(), ' ');
        } else {
            line += col->name;
            if (Separator != 0) line += Separator;
        }
    }
    return WriteLine(line);
}

int ViretaTextFile::ReadColumnLine() {
    std::string line;
    if (ReadLine(line) != 0 && !file_) return -3;  // a read error closed the file
    // Whichever of comma and TAB comes first in the line becomes the separator for all of it.
    std::size_t firstSep = line.find_first_of(",\t");
    // A single name without any separator is not taken as a table: it is kept as the one column,
    // the file is closed and -33 returned. An empty file ends here too.
    if (line.find_first_of(" ,\t") == std::string::npos) {
        Separator = 0;
        AddColumn(line, 0);
        CloseFile();
        return -33;
    }
    if (firstSep != std::string::npos) {
        Separator = line[firstSep];
        std::string rest = line;
        while (rest.size() > 1) {
            std::size_t p = rest.find(Separator);
            std::string name;
            int width;
            if (p != std::string::npos && p >= 2) {
                // "DateTime", TAB, "Temp1", TAB gives two columns with widths 8 and 5; the closing
                // TAB adds no third.
                name = rest.substr(0, p);
                width = static_cast<int>(p);
                rest.erase(0, p + 1);
            } else {
                name = rest;
                width = p == std::string::npos ? -1 : static_cast<int>(p);
                rest.clear();
            }
            while (!name.empty() && IsWhite(name.back())) name.pop_back();
            AddColumn(name, width);
        }
        return 0;
    }
    Separator = 0;
    std::string rest = line;
    while (!rest.empty()) {
        std::size_t p = rest.find(' ');
        std::string name = rest.substr(0, p);
        if (p == std::string::npos) {
            rest.clear();
        } else {
            // A run of blanks counts as one separator, so "Date   Time" gives two columns.
            std::size_t q = rest.find_first_not_of(' ', p);
            rest.erase(0, q == std::string::npos ? rest.size() : q);
        }
        AddColumn(name, 0);
    }
    return 0;
}

bool ViretaTextFile::Tell(std::int64_t& pos) {
    if (!file_) return false;
    off_t p = ftello(file_);
    if (p < 0) return false;
    pos = p;
    return true;
}

bool ViretaTextFile::Seek(std::int64_t pos) { return file_ && fseeko(file_, static_cast<off_t>(pos), SEEK_SET) == 0; }

// Measures by seeking to the end and then back, so that the next read continues where it was. On
// failure length is left unchanged.
bool ViretaTextFile::Length(std::int64_t& length) {
    if (!file_) return false;
    off_t here = ftello(file_);
    if (here < 0 || fseeko(file_, 0, SEEK_END) != 0) return false;
    off_t end = ftello(file_);
    if (end < 0 || fseeko(file_, here, SEEK_SET) != 0) return false;
    length = end;
    return true;
}
