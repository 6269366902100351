#pragma once
// The data log: under "-dlogging", one text file per recording in the
// recording folder, named by its opening time "YYYYMMDD_hhmm_ss_" +
// "DLog.txt", holding every interval received from the storage module.
//
// Threads: called by the live link during a recording (one thread at a
// time); each line goes to the file in one write.
#include <cstdint>
#include <string>

#include "core/LogFile.h"

extern LogFile theDataLog;

// Stops any open data log; then, when DataLoggingEnabled is set, opens a new
// one in the folder, resets the running total and writes
// "Started recording at YYYYMMDD hhmm:ss.dddddd". Returns 1 when open.
int StartDataLog(const std::string& folder);

// Writes "Stopped recording at ..." and closes the open data log.
void StopDataLog();

// "time text", e.g. the module's notices "INFO overflow".
void LogDataText(const std::string& text);

// One interval n (microseconds) received from the module: the time, n, the
// running total in seconds, total minus elapsed wall time in milliseconds,
// and 8000 / (previous interval + n) when that lies strictly between 3 and
// 300, else 0. The previous interval carries over from one data log to the
// next.
void LogDataBlock(int64_t n);
