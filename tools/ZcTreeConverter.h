#pragma once
// Work on whole folder trees of ZC call files, for the converter dialogs:
// - renaming between the two naming forms (name.NN# and name_NN.zc);
// - stripping: copying the tree into a new folder, re-encoding each
//   recording without its extra header block (and giving the copies the
//   chosen naming);
// - splitting: copying the tree into a new folder, re-encoding each
//   recording of the usual header form through the call-cutting engine, so
//   that over-long recordings come out as several files.
//
// A rename never replaces a different recording: when the target name is
// taken by a file of other content the rename fails (and the run stops);
// onto a file of identical content it goes ahead, since nothing is lost.
//
// Errors end the run: false, with the reason in GetErrorText (no "Error - "
// prefix). One object per run, on one thread; the cancel flag may be set
// from any thread and is read after each file.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/ZcFileHeader.h"

class ZcTreeConverter {
public:
    static constexpr int kBufferBytes = 0x40000;                  // at most this much of a file is read
    static constexpr int kZcMark = ZcFileHeader::kDataInfoTable;  // first word of the files re-encoded

    struct Counters {
        int files = 0;    // ZC files visited
        int folders = 0;  // output folders made or found
        int made = 0;     // files given their new name or written
        uint32_t ms = 0;  // since the run began
    };
    // Called at most every 100 ms during a run and once at its end.
    using ProgressFn = std::function<void(const Counters&)>;

    ZcTreeConverter(const std::atomic<int>& cancel, ProgressFn progress);

    // "site7.05#" -> "site7_05.zc" (the name only).
    static std::string MakeDotZcName(const std::string& path);
    // "site7_05.zc" -> "site7.05#"; "night.zc" -> "night.00#".
    static std::string MakeOldStyleName(const std::string& path);
    // Moves the file to its name in the chosen form; files already in it (or
    // of neither form) are left as they are. False with error text when the
    // move fails or would replace a different recording.
    bool RenameToConvention(const std::string& path, bool toDotZc, bool toOldStyle);

    // Renames every ZC file below source (ending in '/'); with strip, copies
    // them re-encoded into output (ending in '/') instead.
    bool ConvertTree(const std::string& source, const std::string& output, bool toDotZc, bool toOldStyle, bool strip);
    // Copies every ZC file below source into output, cutting over-long
    // recordings into several files.
    bool SplitTree(const std::string& source, const std::string& output);

    // The old-format fixer: every ZC file directly in folder (ending in '/')
    // of type 129, 130 or 131 is rewritten whole as type 132; older types
    // and newer ones are left alone. A file that cannot be read whole is
    // counted as failed and left as it is. before(counts, name) runs ahead
    // of each file (the window pumps its events there); false stops.
    struct OldFormatCounts {
        int found = 0, failed = 0, old = 0, fixed = 0;
    };
    // True when every file was visited, false when stopped.
    static bool FixOldFormats(const std::string& folder, OldFormatCounts& counts,
                              const std::function<bool(const OldFormatCounts&, const std::string& name)>& before);

    const Counters& GetCounters() const { return counters; }
    const std::string& GetErrorText() const { return errorText; }

private:
    bool Walk(const std::string& source, const std::string& pattern, const std::string& output, int kind, bool toDotZc,
              bool toOldStyle);
    bool CopyUnchanged(const std::string& from, const std::string& to, const char* failure);
    bool Fail(std::string text);
    void Report(bool force);

    const std::atomic<int>& cancel;
    ProgressFn progress;
    Counters counters;
    std::string errorText;
    std::chrono::steady_clock::time_point start, lastReport;
};
