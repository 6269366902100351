#pragma once
// Set and Erase: the two operations that change an existing card data file
// in place. Set writes the monitoring times into the signature sector of a
// card without data; Erase does the same and then frees every data sector
// the module wrote (a blank as its first byte, every other byte kept),
// keeping the sampling tables, so the card can record again. The checks
// that need the user (no data on the card for Set, removable medium for
// Erase) are the caller's, before it calls; a card that is mounted or held
// is refused here (card::OpenCardToWrite).
//
// Erase finds the end of the data first (the first free sector) and then
// frees the sectors from the last one down to sector 1: a free first data
// sector is how a card says it holds nothing, so it is freed last, and an
// Erase that was stopped or killed leaves a card whose data still starts
// at sector 1. Erase run again then finishes the job.
//
// Runs on any one thread; `stop` is read between sectors, `progress` gets
// the message-line texts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "cardreader/CardTimes.h"
#include "platform/Volume.h"

class CardEraser {
public:
    using Progress = std::function<void(const std::string&)>;

    struct Result {
        bool ok = false;               // the operation ran to its end
        std::string message;           // the message line at the end
        std::string box;               // a warning box to show, empty for none
        std::uint64_t lastSector = 0;  // Erase: the free sector reached
    };

    // Writes the times into sector 0 of the card data file.
    // `mounts` is where the mount table and sysfs are read (tests give their
    // own).
    static Result SetTimes(const std::string& path, const card::CardTimeFields& times,
                           const platform::VolumeSources& mounts = {});
    // Writes the times, then frees the data sectors from sector 1 up to the
    // first free sector, and empties the card's log folders.
    static Result Erase(const std::string& path, const card::CardTimeFields& times, const std::atomic<int>& stop,
                        const Progress& progress, const platform::VolumeSources& mounts = {});
    // Deletes the files in the "logs/" and "log/" folders beside the card
    // data file (subfolders and files that cannot go are left).
    static void DeleteCardLogFiles(const std::string& cardPath);
};
