/*
 * Appends time-stamped lines to a text file whose name carries the current date. Log and LogError
 * build the line and hand it to AppendLine, which runs OpenForWrite, WriteLine and Close in that
 * order; LogToOpen instead writes to a file the caller opened beforehand. The stream pointer is
 * the shared state: null means closed, and a failed write or close also leaves it null.
 */
#include "devices/DailyLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/RegularFile.h"
#include "core/TextRules.h"

DailyLog::DailyLog(ClockSource clock) : clock_(std::move(clock)) {}

DailyLog::~DailyLog() { Close(); }

void DailyLog::SetFolder(const std::string& path) {
    // An empty path becomes "/", so folder_ is empty only until the first call.
    folder_ = path;
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    prefix_.clear();
}

void DailyLog::SetFolderAndPrefix(const std::string& path, const std::string& prefix) {
    // SetFolder clears the prefix, so the prefix must be stored after it.
    SetFolder(path);
    prefix_ = prefix;
}

void DailyLog::SetClock(ClockSource clock) { clock_ = std::move(clock); }

platform::LocalTime DailyLog::Now() const { return clock_ ? clock_() : platform::LocalNow(); }

std::string DailyLog::TodayPath() const {
    if (folder_.empty()) return {};
    const platform::LocalTime t = Now();
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", t.year, t.month, t.day);
    return folder_ + (prefix_.empty() ? std::string("Log") : prefix_) + date + ".txt";
}

int DailyLog::Close() {
    error_.clear();
    if (!file_) return 1;
    const int r = std::fclose(file_);
    // fclose ends the stream even when it fails, so the pointer is dropped before the result is
    // looked at.
    file_ = nullptr;
    if (r != 0) {
        error_ = "File Exception closing file";
        return 0;
    }
    return 1;
}

bool DailyLog::OpenForWrite() {
    if (!Close()) return false;
    if (folder_.empty()) {
        error_ = "Path not set";
        return false;
    }
    // O_NONBLOCK so that a FIFO under the log's name cannot hold the
    // supervisor; only a regular file is written.
    file_ = RegularFile::OpenAppendStream(TodayPath());
    if (!file_) {
        error_ = "OpenForWrite failed";
        return false;
    }
    return true;
}

int DailyLog::WriteLine(const std::string& text) {
    error_.clear();
    if (!file_) {
        error_ = "File not open for writing";
        return 0;
    }
    // A text file of the program: every line end, also one inside the
    // text, is CR LF.
    const std::string line = TextRules::WithCrLf(text + "\n");
    // Flushing here makes a failed write show in this call rather than at a later close.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        error_ = "File Exception writing to file";
        return 0;
    }
    return 1;
}

int DailyLog::AppendLine(const std::string& text) {
    if (!OpenForWrite()) return 0;
    const int written = WriteLine(text);
    // WriteLine has closed the file by now, and a Close here would wipe its error text.
    if (!written) return 0;
    // A close that fails may have lost the buffered line: not written.
    return Close();
}

std::string DailyLog::Stamped(const std::string& text) const {
    const platform::LocalTime t = Now();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d %02d%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return std::string(stamp) + " " + text;
}

int DailyLog::Log(const std::string& text) { return AppendLine(Stamped(text)); }

int DailyLog::LogError(const std::string& text) {
    const platform::LocalTime t = Now();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d %02d%02d:%02d", t.year % 100, t.month, t.day, t.hour, t.minute,
                  t.second);
    return AppendLine(std::string(stamp) + " ERROR " + text);
}

int DailyLog::LogToOpen(const std::string& text) {
    // The day's file is not chosen anew here: lines go to the file opened last.
    if (!file_) return 0;
    return WriteLine(Stamped(text));
}
