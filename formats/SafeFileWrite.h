#pragma once
// Replaces a file without ever leaving it half-written, through
// FileReplace: the bytes go to a new temporary file in the target's folder,
// which is flushed to disk, checked (optionally) and then renamed over the
// target, and the folder is flushed. Links are written through to their
// target; a target that is not a regular file, is write-protected or whose
// owner cannot be kept is refused (OpenFailed, as a plain open for writing
// would fail). On any failure the temporary file is removed and the target
// stays exactly as it was. Any thread may call Write for its own paths.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class SafeFileWrite {
public:
    enum Result {
        Done = 0,
        OpenFailed = 1,    // the target was refused or the temporary file could not be created
        WriteFailed = 2,   // writing, flushing or renaming failed
        VerifyFailed = 3,  // the check of the written temporary file failed
    };
    using Part = std::pair<const void*, std::size_t>;
    // Writes the parts in order. `verify`, when given, is called with the
    // temporary file's path after it is complete and before the rename.
    static Result Write(const std::string& path, const std::vector<Part>& parts,
                        const std::function<bool(const std::string& tempPath)>& verify = {});

    // Test seam: called before each write call with the bytes written so far
    // and the total; returning false makes that write fail as a full disk
    // would. An empty function restores normal writing. Not thread-safe.
    static void SetWriteHookForTesting(std::function<bool(std::size_t written, std::size_t total)> hook);
};
