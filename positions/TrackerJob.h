#pragma once
// The files of one tracking job and the steps around a tracker run that
// need no window: deriving the file names from one chosen file, finding a
// folder's TDOA files, and writing the tab-separated table of a bat
// position file for a spreadsheet.
#include <atomic>
#include <string>
#include <vector>

struct TrackerFiles {
    std::string micPos;   // microphone position file
    std::string weather;  // may stay empty
    std::string tdoa;
    std::string output;  // bat position file
    std::string info;    // information report
    std::string array;   // array definition file
};

// The first of microphone position, weather, TDOA, output and information
// file that holds its suffix ("MicPos.txt", "Weather.txt", "TDOA.txt",
// "Positions.txt", "Info.txt") gives the prefix (the text before the
// suffix); the other four become prefix + their suffix. False when none holds it.
bool AutoNameTrackerFiles(TrackerFiles& files);

// When the TDOA path holds "_TDOA" after its first character, the output
// becomes the text before it + "_Bats.txt" and the information file the
// same + "_Info.txt": true. Else false and nothing changes.
bool NamesFromTdoa(TrackerFiles& files);

// The spreadsheet table beside the output file: the text before "Bats.txt"
// + "Excel.txt" when the output holds it, else "Excel.txt" in the output's folder.
std::string TrackerTablePath(const std::string& output);

// The "*_TDOA.txt" regular files of the folder, sorted by name.
std::vector<std::string> TdoaFilesIn(const std::string& folder);

// Writes the table: the M, O, B and C lines of the bat position file in four
// sections under their headings. 1 written; -1 stopped (stop set between
// lines); -2 the bat position file cannot be opened; -3 the table cannot be
// created; -256 a file error. The table is replaced only when written whole.
int WriteTrackerTable(const std::string& batPath, const std::string& tablePath, const std::atomic<int>& stop);
