#pragma once
// Moves a ZCA file in time: every data block's start time by a shift, and
// the time a file name may end in ("... YYYYMMDD hhmm ss.zca").
//
// The blocks are shifted in a temporary copy beside the file, which takes
// the file's place only when every block has been written (FileReplace):
// a failure part way leaves the file exactly as it was.
//
// Times are microseconds (VRT64, local clock). Any thread; one call per file
// at a time.
#include <cstdint>
#include <functional>
#include <string>

#include "core/VRT64.h"

namespace zcatime {

enum class ShiftResult {
    Done,
    CannotOpen,  // the file cannot be read, or its replacement cannot be made
    FileError,   // a block could not be read, shifted or written; the file is unchanged
    Stopped,     // the progress callback asked to stop; the file is unchanged
};

// Called once per 512-byte block read: (blocks done, blocks in the file);
// false stops the work.
using BlockProgress = std::function<bool(int64_t done, int64_t total)>;

// Shifts the start time (20 characters at byte 8) of every block whose type
// (unsigned 16 bits at byte 4) is 16 or 17. The reason of a failure goes to
// *error when given.
ShiftResult ShiftBlockTimes(const std::string& path, int64_t shift, const BlockProgress& progress = {},
                            std::string* error = nullptr);

// The path with the time at the end of its base name moved by shift; empty
// when the base name is not longer than 16 characters or does not end in a
// valid "YYYYMMDD hhmm ss".
std::string ShiftedPath(const std::string& path, int64_t shift);

// Whether a time can seed the time fixer: after 1969 and a valid calendar
// time.
bool CanSeed(const VRT64& t);

}  // namespace zcatime
