#pragma once
// The tracker's text files on disk: single-byte lines that end in CR LF.
// Reading takes a line without its LF and the CR before it (files with bare
// LF ends read the same); writing stores every '\n' of a text as CR LF.
// File errors become return values; nothing throws.
//
// Only regular files are opened: a FIFO, device or folder is refused at once
// (LastError says so) instead of being waited on or read for ever. A created
// file replaces its target whole when Close finds every write succeeded;
// until then the text is in a temporary file beside it, so a kill or a full
// disk leaves the old file as it was. Discard (or destroying the object
// unclosed) drops an unfinished file and keeps the old one.
//
// Lines longer than kMaxLine bytes are cut there: every tracker reader skips
// lines of more than 255 characters or reads only their first fields.
//
// One thread at a time per object.
#include <cstdio>
#include <string>

#include "core/FileReplace.h"

class TrackerTextFile {
public:
    static constexpr std::size_t kMaxLine = 1024;

    TrackerTextFile() = default;
    ~TrackerTextFile();
    TrackerTextFile(const TrackerTextFile&) = delete;
    TrackerTextFile& operator=(const TrackerTextFile&) = delete;

    bool OpenRead(const std::string& path);    // must exist
    bool Create(const std::string& path);      // replaced whole by Close
    bool OpenAppend(const std::string& path);  // created if missing, written at its end
    bool IsOpen() const { return file_ != nullptr; }
    // False when a write error came to light while closing; a created file
    // then leaves its target as it was.
    bool Close();
    // Closes without putting a created file in place.
    void Discard();
    // Why the last open or the close of a created file failed ("" when it
    // did not or no reason is known).
    const std::string& LastError() const { return error_; }

    // 1 a line was read (also an empty one), 0 end of file, -1 file error.
    int ReadLine(std::string& line);
    // Writes the text with '\n' stored as CR LF; false on a file error.
    bool Write(const std::string& text);

    // printf-style text whose number conversions use the C locale.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    bool Opened(std::FILE* file, const std::string& path, bool notRegular);

    std::FILE* file_ = nullptr;
    bool creating_ = false;
    bool writeFailed_ = false;
    FileReplace replace_;
    std::string error_;
};
