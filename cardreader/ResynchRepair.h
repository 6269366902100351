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

#include "core/VRT64.h"

// Whether t lies strictly between 2005-01-01 and 2099-12-31, where a
// module's clock that was set reads.
bool PlausibleClockTime(VRT64 t);
// The time a resynchronisation record of first time a (the module's clock
// as it stood) and second time o (the time it was set to) leaves the clock
// at: o, unless o lies outside the plausible range and a inside, when a is
// the good one, as the repair below takes it.
VRT64 ClockAsSet(VRT64 a, VRT64 o);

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
