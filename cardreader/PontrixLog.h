#pragma once
// The program log of pontrix ("-logging"): a text file in the data folder
// named by the start time, "YYYYMMDD_hhmm_ss" + "Log.txt", whose lines begin
// with the local time "hhmm:ss.ddd" (milliseconds). Every line opens the file
// for appending (creating it, never truncating) and closes it again, so a
// second start in the same second appends to the same file. Lines that
// cannot be written are dropped without a word.
//
// Threads: Start belongs to the start of the program; WriteLogLine may be
// called from any thread (each line is one write).
#include <cstdint>
#include <mutex>
#include <string>

class PontrixLog {
public:
    // Logging on; the file is dataFolder (ending in '/') + the time now +
    // "Log.txt"; writes the first line, "InitInstance".
    void Start(const std::string& dataFolder);
    // When logging is on, appends "time @number text" (number not 0) or
    // "time text", ending in CR LF. Otherwise does nothing.
    void WriteLogLine(const std::string& text, std::uint32_t number = 0);

    // Logging off (the file stays).
    void Stop();

    std::string Path() const;

private:
    mutable std::mutex mutex_;
    bool on_ = false;
    std::string path_;
};

extern PontrixLog thePontrixLog;
