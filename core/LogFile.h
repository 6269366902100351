#pragma once
// A text log file: created (or truncated) on open, written one whole line per
// write call so that lines from several threads never interleave. Write
// errors are dropped and the file stays open. Any thread may call any member.
#include <mutex>
#include <string>

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Closes an open file first. True when the file is open afterwards.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    // Writes text with every "\n" as CR LF, in a single write call. Nothing
    // happens when the file is not open.
    void Write(const std::string& text);

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
};
