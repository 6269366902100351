#pragma once
// The program log: an optional diagnostic text file in the data folder,
// named by its opening time "YYYYMMDD_hhmm_ss" + "Log.txt", each line
// starting with the time "hhmm:ss.dddddd". No levels, only switches; each
// kind of line is written only under its own switch.
//
// Threads: the switches are set by the application while it reads its
// command line, before other threads start. LogEvent, LogFlowF and
// LogFilterF may be called from any thread; each line goes to the file in
// one write. Open and close belong to the user-interface thread.
#include <cstdint>
#include <string>

#include "core/LogFile.h"
#include "core/VyrT64.h"

extern int LoggingEnabled;        // "-logging": LogEvent writes
extern int FlowLoggingEnabled;    // "-flogging": LogFlowF writes
extern int FilterLoggingEnabled;  // "-f1logging": LogFilterF writes
extern int DataLoggingEnabled;    // "-dlogging": StartDataLog opens data logs

extern LogFile theProgramLog;

// The current time for log lines and log names: VyrT64::SetToNow (the
// platform clock, with the zone offset of 1970 and no daylight saving).
VyrT64 LogNow();

// folder + '/' when folder is not empty and does not end in '/'.
std::string LogFolderPrefix(const std::string& folder);

// Closes an open program log, purges old logs in the folder and opens a new
// one named by the current time. Returns 1 when the log is open, else 0.
int OpenProgramLog(const std::string& folder);
void CloseProgramLog();
int IsProgramLogOpen();

// Under "-logging": "time @number text", or "time text" when number is 0.
void LogEvent(const std::string& text, unsigned number = 0);

// Under "-flogging" / "-f1logging": printf-style text of any length, after
// the time when withTime is not 0. LogFlowF and LogFilterF test their switch
// before anything else: with the switch off their arguments are not even
// worked out, so the filter engine's many trace lines cost nothing.
void LogFlowText(int withTime, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogFilterText(int withTime, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define LogFlowF(...) (FlowLoggingEnabled ? LogFlowText(__VA_ARGS__) : void())
#define LogFilterF(...) (FilterLoggingEnabled ? LogFilterText(__VA_ARGS__) : void())

// Deletes the program and data logs in the folder whose names begin with a
// time more than seven days before now. Only names that are wholly a log
// name ("YYYYMMDD_hhmm_ssLog.txt", "YYYYMMDD_hhmm_ss_DLog.txt", a valid time)
// are touched; every other file stays. Failed deletions are ignored.
void PurgeOldLogs(const std::string& folder);

// Acts on one start switch of the command line: "-logging", "-flogging" and
// "-f1logging" set their flag, open the program log in dataFolder unless it
// is open and write their start line; "-dlogging" only sets its flag. False
// for any other text.
bool ApplyLogSwitch(const std::string& switchText, const std::string& dataFolder);
