#pragma once
// Repair of a card data file whose module stamped wrong clock times: a
// resynchronisation record whose one time lies far outside the plausible
// range (2005-01-01 to 2099-12-31) while the other lies inside gives the
// error of every time stamp written since the previous resynchronisation
// record; those stamps, and the bad time itself, are shifted back by it.
// Every other byte of the file is copied unchanged.
//
// The corrected copy is written whole (FileReplace): it appears only when
// the repair ends without a file error and without Stop. Runs on any one
// thread; stop is tested before each sector.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct ResynchRepairResult {
    bool written = false;  // the copy is in place
    std::string message;   // for the message line (empty when stopped)
    std::uint64_t sectors = 0;
    int corrections = 0;  // resynchronisation records that shifted stamps
};

// Copies the card data file `in` to `out` with the bad times corrected.
// progress gets "Scanning file sector %lu" every 1024 sectors.
ResynchRepairResult RepairResynchTimes(const std::string& in, const std::string& out, const std::atomic<int>& stop,
                                       const std::function<void(const std::string&)>& progress = {});
