#pragma once
// Sorting the ZC call files of a folder into one sub-folder per night
// ("YYYYMMDD", the date of the evening that opens the night, taken from the
// start time in the file name) and gathering them back: the jobs behind the
// "Split folder" and "UnSplit folder" dialogs.
//
// A copy never replaces an existing file: a split stops at the first file
// whose night folder already holds that name; an unsplit stores a file whose
// name is taken by other content under a numbered name ("_0001") and stops
// at a file identical to one already in the main folder. With Move the
// source goes only after its copy is complete.
//
// Jobs run on the calling thread (a worker); `progress` is called with the
// status text before each file (split) or sub-folder (unsplit) and ends the
// job when it returns false. No Qt.
#include <functional>
#include <string>

class FolderSplitter {
public:
    enum class Outcome { Finished, Stopped, Failed };
    struct Result {
        Outcome outcome = Outcome::Finished;
        std::string status;   // the last status line: "Finished", "Stopped by user !", ...
        std::string message;  // the box to show on failure, empty otherwise
        int files = 0;        // files copied or moved
    };
    using Progress = std::function<bool(const std::string& status)>;

    // The night folder name of a file: the start time its name gives, less
    // twelve hours, as "YYYYMMDD".
    static std::string NightFolderName(const std::string& fileName);

    static Result Split(const std::string& folder, bool move, const Progress& progress = {});
    static Result Unsplit(const std::string& folder, bool move, const Progress& progress = {});
};
