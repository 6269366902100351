/*
 * Keeps a timestamped text log of data blocks, one file for each recording. StartDataLog opens the
 * file and sets the start time and running total that LogDataBlock measures against, and
 * StopDataLog adds a last line and closes it. The writing calls do nothing while logging is
 * disabled or no file is open.
 */
#include "core/DataLog.h"

#include <cstdio>

#include "core/ProgramLog.h"
#include "core/VyrT64.h"

LogFile theDataLog;

namespace {

const char* const kNamePattern = "YYYYMMDD_hhmm_ss_";
const char* const kStampPattern = "YYYYMMDD hhmm:ss.dddddd";
const char* const kLineTimePattern = "hhmm:ss.dddddd";

VyrT64 dataLogStart;
int64_t dataLogTotal = 0;
int64_t previousInterval = 0;

}  // namespace

int StartDataLog(const std::string& folder) {
    // Ends a recording still in progress, so that its file gets its closing line before theDataLog
    // is opened again.
    StopDataLog();
    if (!DataLoggingEnabled) return 0;
    const VyrT64 now = LogNow();
    if (!theDataLog.Open(LogFolderPrefix(folder) + now.Format(kNamePattern) + "DLog.txt")) return 0;
    dataLogStart = now;
    dataLogTotal = 0;
    theDataLog.Write("Started recording at " + now.Format(kStampPattern) + "\n");
    return 1;
}

void StopDataLog() {
    if (!DataLoggingEnabled || !theDataLog.IsOpen()) return;
    theDataLog.Write("Stopped recording at " + LogNow().Format(kStampPattern) + "\n");
    theDataLog.Close();
}

void LogDataText(const std::string& text) {
    if (!DataLoggingEnabled || !theDataLog.IsOpen()) return;
    theDataLog.Write(LogNow().Format(kLineTimePattern) + " " + text + "\n");
}

void LogDataBlock(int64_t n) {
    if (!DataLoggingEnabled || !theDataLog.IsOpen()) return;
    const VyrT64 now = LogNow();
    // Compared with the running total below: a total of 5000000 with 4998000 elapsed prints
    // 5.000000 and 2.0.
    const int64_t elapsed = (now - dataLogStart).GetValue();
    // Wrapping sum: a corrupt stream must not make the log misbehave.
    dataLogTotal = static_cast<int64_t>(static_cast<uint64_t>(dataLogTotal) + static_cast<uint64_t>(n));
    // Combines this block with the one before: 100 and 100 give 40.00. A result outside 3 to 300,
    // such as the infinity from a zero sum, is printed as 0.00.
    double f = 8000.0 / (static_cast<double>(previousInterval) + static_cast<double>(n));
    if (!(f > 3.0 && f < 300.0)) f = 0.0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %10lld %14.6f %10.1f %7.2f\n", now.Format(kLineTimePattern).c_str(),
                  static_cast<long long>(n), static_cast<double>(dataLogTotal) / 1000000.0,
                  (static_cast<double>(dataLogTotal) - static_cast<double>(elapsed)) / 1000.0, f);
    theDataLog.Write(buf);
    previousInterval = n;
}
