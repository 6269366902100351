/*
 * Writes trace lines to one shared log file. ApplyLogSwitch sets a channel's flag and, except for
 * data logging, opens the file if none is open yet. Opening first purges old logs from the folder
 * and then names the new file after the current time. The logging functions drop their text unless
 * their own flag is set and the file is open. The purge recognises logs by the same name pattern
 * that opening uses, so the two must change together.
 */
#include "core/ProgramLog.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/TextRules.h"

int LoggingEnabled = 0;
int FlowLoggingEnabled = 0;
int FilterLoggingEnabled = 0;
int DataLoggingEnabled = 0;

LogFile theProgramLog;

namespace {

const char* const kNamePattern = "YYYYMMDD_hhmm_ss";
const char* const kLineTimePattern = "hhmm:ss.dddddd";
// In microseconds: 7 * 86400 * 1000000.
constexpr int64_t kSevenDays = 604800000000LL;

void WriteTrace(int withTime, const std::string& text) {
    if (withTime)
        theProgramLog.Write(LogNow().Format(kLineTimePattern) + " " + text + "\n");
    else
        theProgramLog.Write(text + "\n");
}

bool EndsWithNoCase(const std::string& s, size_t from, const char* tail) {
    const std::string t(tail);
    // All of the text behind from must equal the tail, not merely end with it. from must not
    // exceed the length, or the unsigned subtraction wraps; LogNameTime checks for 16 characters
    // before it calls.
    if (s.size() - from != t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[from + i])) != std::tolower(static_cast<unsigned char>(t[i])))
            return false;
    return true;
}

// The time a log name begins with, when the whole name is a log name.
bool LogNameTime(const std::string& name, VyrT64& time) {
    if (name.size() < 16) return false;
    for (size_t i = 0; i < 16; ++i) {
        // The underscores of kNamePattern stand at 8 and 13; the other 14 places must be digits.
        const bool sep = i == 8 || i == 13;
        const char c = name[i];
        if (sep ? c != '_' : !(c >= '0' && c <= '9')) return false;
    }
    if (!EndsWithNoCase(name, 16, "Log.txt") && !EndsWithNoCase(name, 16, "_DLog.txt")) return false;
    const std::string stamp = name.substr(0, 16);
    time.ParseWithPattern(kNamePattern, stamp);
    // Digits that are no date (month 13, hour 25) do not survive the round trip.
    return time.Format(kNamePattern) == stamp;
}

}  // namespace

VyrT64 LogNow() {
    VyrT64 now;
    now.SetToNow();
    return now;
}

std::string LogFolderPrefix(const std::string& folder) {
    // An empty folder stays empty, so that the log lands in the working folder; adding the '/'
    // would turn it into the root.
    if (!folder.empty() && folder.back() != '/') return folder + '/';
    return folder;
}

int OpenProgramLog(const std::string& folder) {
    CloseProgramLog();
    PurgeOldLogs(folder);
    const std::string path = LogFolderPrefix(folder) + LogNow().Format(kNamePattern) + "Log.txt";
    return theProgramLog.Open(path) ? 1 : 0;
}

void CloseProgramLog() { theProgramLog.Close(); }

int IsProgramLogOpen() { return theProgramLog.IsOpen() ? 1 : 0; }

void LogEvent(const std::string& text, unsigned number) {
    if (!LoggingEnabled || !theProgramLog.IsOpen()) return;
    const std::string time = LogNow().Format(kLineTimePattern);
    if (number != 0)
        theProgramLog.Write(time + " @" + std::to_string(number) + " " + text + "\n");
    else
        theProgramLog.Write(time + " " + text + "\n");
}

void LogFlowText(int withTime, const char* format, ...) {
    // Tested before the arguments are formatted, so a disabled channel costs almost nothing.
    if (!FlowLoggingEnabled || !theProgramLog.IsOpen()) return;
    va_list args;
    va_start(args, format);
    const std::string text = TextRules::VPrintf(format, args);
    va_end(args);
    WriteTrace(withTime, text);
}

void LogFilterText(int withTime, const char* format, ...) {
    if (!FilterLoggingEnabled || !theProgramLog.IsOpen()) return;
    va_list args;
    va_start(args, format);
    const std::string text = TextRules::VPrintf(format, args);
    va_end(args);
    WriteTrace(withTime, text);
}

void PurgeOldLogs(const std::string& folder) {
    namespace fs = std::filesystem;
    const VyrT64 now = LogNow();
    std::error_code ec;
    const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
    // Paths are collected first and removed after the walk, so the folder is not changed while it
    // is being iterated.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // The link itself is examined, so a symbolic link named like a log is passed over and
        // kept.
        const fs::file_status st = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(st)) {
            // An error on one entry must be cleared, or the loop condition would take it for the
            // end of the walk.
            ec.clear();
            continue;
        }
        VyrT64 stamp;
        if (!LogNameTime(it->path().filename().string(), stamp)) continue;
        if ((now - stamp) > kSevenDays) doomed.push_back(it->path());
    }
    // A file that cannot be removed is left behind and the next one is still tried.
    for (const fs::path& p : doomed) fs::remove(p, ec);
}

bool ApplyLogSwitch(const std::string& switchText, const std::string& dataFolder) {
    auto openOnce = [&] {
        // A later switch shares the file that is already open, whatever dataFolder it passes.
        if (!IsProgramLogOpen()) OpenProgramLog(dataFolder);
    };
    if (switchText == "-logging") {
        // Flag and file both come before the first line, because LogEvent silently drops its text
        // without them.
        LoggingEnabled = 1;
        openOnce();
        LogEvent("Start logging");
    } else if (switchText == "-flogging") {
        FlowLoggingEnabled = 1;
        openOnce();
        LogFlowF(1, "Starting f logging");
    } else if (switchText == "-f1logging") {
        FilterLoggingEnabled = 1;
        openOnce();
        LogFilterF(1, "Starting f1 logging");
    } else if (switchText == "-dlogging") {
        // Only the flag is set; this switch does not open the program log.
        DataLoggingEnabled = 1;
    } else {
        return false;
    }
    return true;
}
