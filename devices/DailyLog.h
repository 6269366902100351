#pragma once
// A dated text log: one file per calendar day in a folder, to which
// time-stamped lines are appended. Each line opens the day's file, appends
// and closes it again, so the file is complete on disk after every line and
// a line written after midnight lands in the next day's file.
//
// The file of a day is "<folder><prefix>YYYYMMDD.txt", or
// "<folder>LogYYYYMMDD.txt" without a prefix (local date from the clock).
// Nothing throws: every failure leaves its text in ErrorText() and the
// result says whether the line reached the file.
//
// One thread at a time (the supervisor's, the UI thread).
#include <cstdio>
#include <functional>
#include <string>

#include "platform/Clock.h"

class DailyLog {
public:
    using ClockSource = std::function<platform::LocalTime()>;

    // clock: the source of "now"; empty uses platform::LocalNow.
    explicit DailyLog(ClockSource clock = {});
    ~DailyLog();
    DailyLog(const DailyLog&) = delete;
    DailyLog& operator=(const DailyLog&) = delete;

    // Folder = path with a '/' appended when it does not end in one; the
    // prefix becomes empty.
    void SetFolder(const std::string& path);
    void SetFolderAndPrefix(const std::string& path, const std::string& prefix);
    void SetClock(ClockSource clock);

    // Closes, then opens today's file for appending (created when missing).
    // Errors: "Path not set", "OpenForWrite failed" (also for a name that is
    // not a regular file). Returns the open flag.
    bool OpenForWrite();
    // Closes when open; 0 with "File Exception closing file" when the close
    // failed (the file counts as closed anyway), else 1.
    int Close();
    // text and a line end into the open file, each line end (also those in
    // the text) written CR LF: 1, or 0 with "File Exception writing
    // to file" (the file is then closed) or "File not open for writing".
    int WriteLine(const std::string& text);
    // Open, write, close: 1 when the line was written.
    int AppendLine(const std::string& text);
    // "YYYYMMDD hhmm:ss text" appended.
    int Log(const std::string& text);
    // "YYMMDD hhmm:ss ERROR text" appended.
    int LogError(const std::string& text);
    // "YYYYMMDD hhmm:ss text" into the file only when it is already open;
    // 0 when it is not.
    int LogToOpen(const std::string& text);

    const std::string& Folder() const { return folder_; }
    const std::string& Prefix() const { return prefix_; }
    const std::string& ErrorText() const { return error_; }
    bool IsOpen() const { return file_ != nullptr; }
    // The path today's file has now (empty without a folder).
    std::string TodayPath() const;

private:
    platform::LocalTime Now() const;
    std::string Stamped(const std::string& text) const;

    ClockSource clock_;
    std::string folder_;
    std::string prefix_;
    std::FILE* file_ = nullptr;
    std::string error_;
};
