/*
 * Reads and writes text files line by line for the list and period classes, storing line ends as
 * CR LF. OpenForWrite writes to a stream from replace_, and the old file gives way to it when
 * Close commits; reading and modifying work on the file itself through OpenWithMode. A failed read
 * or write closes the file through the virtual Close, so a derived class gets to finish its own
 * work, and the reason stays in lastError_.
 */
#include "formats/VRfiletext.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/RegularFile.h"
#include "core/TextRules.h"

VRfiletext::VRfiletext() = default;

// A derived class's Close is out of reach by now, so a class that has its own must call it in its
// own destructor, as VRfileVPL does.
VRfiletext::~VRfiletext() { VRfiletext::Close(); }

void VRfiletext::Notify(const std::string& text) {
    if (notifier_) notifier_(text);
}

// A root must end in its separator: "C:\" and "/" pass, "/rec" does not.
bool VRfiletext::IsRootPath(const std::string& root) {
    if (root.size() >= 2 && root[1] == ':' && root.back() == '\\') return true;
    return !root.empty() && root.front() == '/' && root.back() == '/';
}

bool VRfiletext::IsAbsolutePath(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return true;
    return !path.empty() && path.front() == '/';
}

std::string VRfiletext::WithReason(const char* text, const std::string& reason) {
    return reason.empty() ? std::string(text) : std::string(text) + ": " + reason;
}

std::string VRfiletext::WithReason(const char* text, int error) {
    return WithReason(text, error != 0 ? std::string(std::strerror(error)) : std::string());
}

bool VRfiletext::IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string VRfiletext::TrimWhite(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsWhite(text[b])) ++b;
    while (e > b && IsWhite(text[e - 1])) --e;
    return text.substr(b, e - b);
}

int VRfiletext::OpenWithMode(const std::string& path, const char* mode, int writing, int reading,
                             const char* failText) {
    Close();
    path_ = path;
    // Stays None for an empty path and for plain fopen, so those failures get failText.
    RegularFile::Failure why = RegularFile::Failure::None;
    if (path.empty())
        file_ = nullptr;
    else if (writing && !reading)
        file_ = std::fopen(path.c_str(), mode);
    else  // read or modify: never wait on a FIFO or read a device
        file_ = RegularFile::OpenStream(path, mode, &why);
    if (!file_) {
        lastError_ =
            why == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(path) : std::string(failText);
        return 0;
    }
    writing_ = writing;
    reading_ = reading;
    return 1;
}

int VRfiletext::OpenForWrite(const std::string& path) {
    Close();
    path_ = path;
    file_ = !path.empty() ? replace_.BeginStream(path) : nullptr;
    if (!file_) {
        lastError_ = WithReason("OpenForWrite failed", replace_.GetLastError());
        return 0;
    }
    // Result files run to many megabytes: fewer, larger writes.
    if (!writeBuffer_) writeBuffer_ = std::make_unique<char[]>(kWriteBufferSize);
    // setvbuf must come before anything else is done with the stream, and the buffer must outlive
    // it; as a member it also serves the next file.
    std::setvbuf(file_, writeBuffer_.get(), _IOFBF, kWriteBufferSize);
    replacing_ = true;
    writeFailed_ = false;
    unsent_ = 0;
    writing_ = 1;
    reading_ = 0;
    return 1;
}

int VRfiletext::OpenForRead(const std::string& path) { return OpenWithMode(path, "rb", 0, 1, "OpenForRead failed"); }

int VRfiletext::OpenForModify(const std::string& path) {
    return OpenWithMode(path, "r+b", 1, 1, "OpenForModify failed");
}

bool VRfiletext::Close() {
    bool ok = true;
    if (file_) {
        // Asked before fclose, after which the stream may not be touched.
        const bool lost = std::ferror(file_) != 0;
        // fclose flushes; a failing flush is the last chance to learn that
        // buffered lines never reached the disk.
        if (std::fclose(file_) != 0) {
            lastError_ = WithReason("File Exception closing file", errno);
            ok = false;
        }
        file_ = nullptr;
        if (replacing_) {
            // A file with a lost line never replaces the old one.
            const bool failed = !ok || lost || writeFailed_;
            // Commit is called after a failure too, with the flag that keeps the old file. The
            // text is set only while ok holds, so an error from fclose isn't written over.
            if (replace_.Commit({}, failed) != FileReplace::Done && ok) {
                lastError_ = WithReason("File Exception closing file", replace_.GetLastError());
                ok = false;
            }
        }
    }
    replacing_ = false;
    writeFailed_ = false;
    writing_ = 0;
    reading_ = 0;
    return ok;
}

// Turns '\n' into CR LF piece by piece: "a\nb" goes out as a, CR LF, b, with the last line left
// open. A CR already in the text is kept, so callers end lines with '\n' alone.
bool VRfiletext::WriteTextTo(std::FILE* f, const std::string& text) {
    if (!f) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > start && std::fwrite(text.data() + start, 1, end - start, f) != end - start) return false;
        if (nl == std::string::npos) break;
        if (std::fwrite("\r\n", 1, 2, f) != 2) return false;
        start = nl + 1;
    }
    return std::ferror(f) == 0;
}

// A season's scan writes result files of tens of megabytes while it reads
// and filters: the disk starts on each few megabytes as they are written, so
// that Close, which must see the file on the disk, waits for its tail only
// rather than for the whole file after the scan.
bool VRfiletext::SendToDisk(std::size_t bytes) {
    // Bytes are added up only for a replacement; modified files and the scratch file of a period
    // return here at once.
    if (!replacing_ || (unsent_ += bytes) < kSendToDiskStep) return true;
    unsent_ = 0;
    // The lines must leave the stream's buffer before the disk can be told to start on them.
    if (std::fflush(file_) != 0) return false;
    replace_.StartWriteBack(::ftello(file_), 0);
    return true;
}

int VRfiletext::WriteLine(const std::string& text) {
    if (!writing_ || !file_) {
        lastError_ = "File not open for writing";
        return -1;
    }
    if (!WriteTextTo(file_, text) || !SendToDisk(text.size())) {
        // The order matters: errno is saved before Close can change it, writeFailed_ is set before
        // Close so the commit is refused, and lastError_ comes after Close, which may set its own
        // text.
        const int error = errno;
        writeFailed_ = true;
        Close();
        lastError_ = WithReason("File Exception writing to file", error);
        return -2;
    }
    return 1;
}

// For text that already ends its lines in CR LF: it goes out in one piece, unchanged. Errors are
// handled as in WriteLine.
int VRfiletext::WriteEndedLines(std::string_view text) {
    if (!writing_ || !file_) {
        lastError_ = "File not open for writing";
        return -1;
    }
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::ferror(file_) != 0 ||
        !SendToDisk(text.size())) {
        const int error = errno;
        writeFailed_ = true;
        Close();
        lastError_ = WithReason("File Exception writing to file", error);
        return -2;
    }
    return 1;
}

// Pads on the left: 42 with width 6 gives four spaces and 42. A number longer than width is
// written in full, and 24 characters hold the longest 64-bit value with its sign.
void VRfiletext::AppendNumber(std::string& line, std::int64_t n, int width) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    const auto length = static_cast<int>(end - text);
    if (length < width) line.append(static_cast<std::size_t>(width - length), ' ');
    line.append(text, static_cast<std::size_t>(length));
}

void VRfiletext::AppendDateTime(std::string& line, const VRT64& t, char sep, bool seconds) {
    if (t.GetValue() < VRT64::EarliestDate) {
        line += t.Format("YYYY-MM-DD");  // no day of the calendar: not kept
    } else {
        VRT64 day(t);
        day.FloorToDay();  // the date is the midnight's
        // The date is formatted anew only when the day changes; the empty test covers the first
        // call, when dateDay_ says nothing yet.
        if (dateText_.empty() || day.GetValue() != dateDay_) {
            dateText_ = day.Format("YYYY-MM-DD");
            dateDay_ = day.GetValue();
        }
        line += dateText_;
    }
    line += sep;
    AppendClock(line, t, seconds);
}

void VRfiletext::AppendClock(std::string& line, const VRT64& t, bool seconds) {
    int hour = 0, minute = 0, second = 0, microsecond = 0;
    t.GetTimeFields(hour, minute, second, microsecond);  // each within its range
    // Without seconds the first five characters are used and nothing is rounded: 21:05:59 gives
    // 21:05.
    const char text[8] = {static_cast<char>('0' + hour / 10),   static_cast<char>('0' + hour % 10),   ':',
                          static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10), ':',
                          static_cast<char>('0' + second / 10), static_cast<char>('0' + second % 10)};
    line.append(text, seconds ? 8 : 5);
}

bool VRfiletext::HoldsLineBreak(const std::string& text) {
    // One pass over the text (find_first_of searches the set for each
    // character): every line of a scan's list asks this of a whole path.
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
}

// A refused text leaves the file open and unchanged, so the caller decides whether to go on.
int VRfiletext::WriteOneLine(const std::string& text) {
    if (HoldsLineBreak(text)) {
        std::string shown = text;
        for (char& c : shown)
            if (c == '\r' || c == '\n') c = ' ';
        lastError_ = "A line break inside a text cannot be written: " + shown;
        return -5;
    }
    return WriteLine(text + "\n");
}

int VRfiletext::ReadLine(std::string& text) {
    text.clear();
    if (!reading_ || !file_) {
        lastError_ = "File not open for reading";
        return -1;
    }
    const int r = TextRules::ReadLine(file_, text);
    if (r < 0) {
        Close();
        lastError_ = "File Exception reading from file";
        return -2;
    }
    return r;
}

bool VRfiletext::Tell(std::int64_t& pos) {
    if (!file_) return false;
    off_t p = ftello(file_);
    if (p < 0) return false;
    pos = static_cast<std::int64_t>(p);
    return true;
}

// In a file opened for modifying, a seek is also what C requires between reading and writing on
// the same stream.
bool VRfiletext::Seek(std::int64_t pos) {
    if (!file_) return false;
    return fseeko(file_, static_cast<off_t>(pos), SEEK_SET) == 0;
}
