/*
 * Feeds a list of memory blocks to one FileReplace in small pieces and turns its outcome into this
 * class's own result codes. A failed piece ends both loops, but control still reaches Commit,
 * which is told of the failure and closes the operation. The test hook is one static object shared
 * by all calls.
 */
#include "formats/SafeFileWrite.h"

#include "core/FileReplace.h"

namespace {

std::function<bool(std::size_t, std::size_t)>& WriteHook() {
    static std::function<bool(std::size_t, std::size_t)> hook;
    return hook;
}

// Writes at most this much per call, so that the test hook sees a file
// grow in steps as a disk filling up would.
constexpr std::size_t kChunk = 1 << 16;

}  // namespace

void SafeFileWrite::SetWriteHookForTesting(std::function<bool(std::size_t, std::size_t)> hook) {
    WriteHook() = std::move(hook);
}

SafeFileWrite::Result SafeFileWrite::Write(const std::string& path, const std::vector<Part>& parts,
                                           const std::function<bool(const std::string&)>& verify) {
    FileReplace file;
    if (file.Begin(path) != FileReplace::Done) return OpenFailed;

    std::size_t total = 0;
    for (const Part& p : parts) total += p.second;
    std::size_t written = 0;
    bool ok = true;
    for (const Part& p : parts) {
        const char* bytes = static_cast<const char*>(p.first);
        std::size_t left = p.second;
        while (ok && left > 0) {
            if (WriteHook() && !WriteHook()(written, total)) {
                ok = false;
                break;
            }
            // A part of 150000 bytes goes out as 65536, 65536 and 18928. An empty part never
            // enters the loop, so the hook is not called for it.
            const std::size_t n = left < kChunk ? left : kChunk;
            ok = file.Write(bytes, n);
            bytes += n;
            left -= n;
            written += n;
        }
        if (!ok) break;
    }
    switch (file.Commit(verify, !ok)) {
    case FileReplace::Done: return Done;
    case FileReplace::VerifyFailed: return VerifyFailed;
    default: return WriteFailed;
    }
}
