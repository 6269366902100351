#pragma once
// The tracker's text files on disk: single-byte lines that end in CR LF.
// Reading takes a line without its LF and the CR before it (files with bare
// LF ends read the same); writing stores every '\n' of a text as CR LF.
// File errors become return values; nothing throws.
//
// Lines longer than kMaxLine bytes are cut there: every tracker reader skips
// lines of more than 255 characters or reads only their first fields.
//
// One thread at a time per object.
#include <cstdio>
#include <string>

class TrackerTextFile {
public:
    static constexpr std::size_t kMaxLine = 1024;

    TrackerTextFile() = default;
    ~TrackerTextFile() { Close(); }
    TrackerTextFile(const TrackerTextFile&) = delete;
    TrackerTextFile& operator=(const TrackerTextFile&) = delete;

    bool OpenRead(const std::string& path);    // must exist
    bool Create(const std::string& path);      // created or truncated
    bool OpenAppend(const std::string& path);  // created if missing, written at its end
    bool IsOpen() const { return file_ != nullptr; }
    // False when a write error came to light while closing.
    bool Close();

    // 1 a line was read (also an empty one), 0 end of file, -1 file error.
    int ReadLine(std::string& line);
    // Writes the text with '\n' stored as CR LF; false on a file error.
    bool Write(const std::string& text);

    // printf-style text whose number conversions use the C locale.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    std::FILE* file_ = nullptr;
};
