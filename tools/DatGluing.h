#pragma once
// Gluing the ZC call files of one folder, in name order, into one byte
// stream "Glued.DAT" in the storage module's DAT format, with the index
// "Glued.txt" beside it listing each glued file and its header texts: the
// job behind the "Dat File Generator" dialog. Sub-folders are not entered.
//
// The gap between two files is the time from the end of one to the start
// of the next; a file that starts before the previous one ended stops the
// job. A file that cannot be read, or whose start or end is no time between
// 1970 and 2099, is skipped and listed (Skipped), never glued in the place
// of another. Both outputs replace files of those names
// only when they are complete or the job was stopped (the rows so far).
//
// Runs on the calling thread (a worker); `progress` is called with each
// file's path before it is glued and stops the job when it returns false.
// No Qt.
#include <functional>
#include <string>
#include <vector>

class DatGluing {
public:
    static constexpr const char* kDatName = "Glued.DAT";
    static constexpr const char* kIndexName = "Glued.txt";

    enum class Outcome { Finished, Stopped, OutOfOrder, Failed };
    struct Result {
        Outcome outcome = Outcome::Finished;
        std::string message;               // the box to show, empty when finished
        int glued = 0;                     // files glued
        std::vector<std::string> skipped;  // files that could not be read
    };

    static Result Run(const std::string& folder, const std::function<bool(const std::string& path)>& progress = {});
};
