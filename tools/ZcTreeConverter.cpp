/*
 * Renames ZC files in place, rebuilds them interval by interval below an output folder, or
 * rewrites old types where they lie. ConvertTree and SplitTree only choose a pattern and a kind;
 * Walk does the work for both. When it re-encodes, the bytes at the start of a file are parsed as
 * a header, decoded into intervals and fed to a vyrFile, whose finished files are collected as
 * they appear. Errors go through Fail, whose false travels up and ends the run. FixOldFormats is
 * static, handles one folder without its subfolders and shares none of the run's state.
 */
#include "tools/ZcTreeConverter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/FileReplace.h"
#include "core/FolderTreeMachine.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "core/VRcalc.h"
#include "formats/LeBytes.h"
#include "formats/NoReplaceFile.h"
#include "formats/vyrFile.h"

namespace {

// kRename works in place, while kStrip and kSplit write below the output folder. kSplit leaves the
// names as the engine made them; kStrip passes each result through RenameToConvention.
enum Kind { kRename, kStrip, kSplit };

// Reads up to max bytes of a regular file; -1 when it cannot be opened.
int ReadStart(const std::string& path, std::vector<uint8_t>& buffer) {
    const int fd = RegularFile::Open(path, O_RDONLY);
    if (fd < 0) return -1;
    size_t total = 0;
    // A read may return fewer bytes than asked for, so it repeats until the buffer is full or the
    // file ends. A file longer than the buffer yields exactly buffer.size() bytes, with no sign
    // that more follows.
    while (total < buffer.size()) {
        const ssize_t r = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (r < 0) {
            ::close(fd);
            return -1;
        }
        if (r == 0) break;
        total += size_t(r);
    }
    ::close(fd);
    return int(total);
}

// Unlike ReadStart this has no size limit, so copies are complete. After a read error the bytes
// hold only a part and must not be used.
bool ReadWhole(const std::string& path, std::string& bytes) {
    const int fd = RegularFile::Open(path, O_RDONLY);
    if (fd < 0) return false;
    bytes.clear();
    char chunk[65536];
    for (ssize_t r; (r = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (r < 0) {
            ::close(fd);
            return false;
        }
        bytes.append(chunk, size_t(r));
    }
    ::close(fd);
    return true;
}

}  // namespace

ZcTreeConverter::ZcTreeConverter(const std::atomic<int>& c, ProgressFn p) : cancel(c), progress(std::move(p)) {}

std::string ZcTreeConverter::MakeDotZcName(const std::string& path) {
    PathString base(path), ext(path);
    base.GetBaseName();
    ext.GetExtension();
    return base + "_" + ext.substr(0, 2) + ".zc";
}

// Only an underscore with exactly two characters after it is taken as the number: in "site7_05" it
// stands at 5, and 8 - 5 - 1 = 2. The characters need not be digits. The way back is not exact for
// other names: "night.zc" becomes "night.00#", which would return as "night_00.zc".
std::string ZcTreeConverter::MakeOldStyleName(const std::string& path) {
    PathString base(path);
    base.GetBaseName();
    const size_t underscore = base.rfind('_');
    if (underscore != std::string::npos && base.size() - underscore - 1 == 2)
        return base.substr(0, underscore) + "." + base.substr(underscore + 1) + "#";
    return base + ".00#";
}

// Returns false so that a caller can store the reason and leave in one statement.
bool ZcTreeConverter::Fail(std::string text) {
    errorText = std::move(text);
    return false;
}

bool ZcTreeConverter::RenameToConvention(const std::string& path, bool toDotZc, bool toOldStyle) {
    PathString ext(path), folder(path);
    ext.GetExtension();
    folder.RemoveFileName();
    std::string target;
    if (ext.size() == 3 && ext[2] == '#' && toDotZc)
        target = folder + MakeDotZcName(path);
    else if (ext == "zc" && toOldStyle)
        target = folder + MakeOldStyleName(path);
    else
        return true;
    if (target == path) return true;
    // The first attempt refuses to replace anything, so a taken target is noticed by the rename
    // itself and not by an earlier check. Only then are the contents compared, and the replacing
    // rename runs for identical files alone.
    switch (NoReplaceFile::Rename(path, target)) {
    case NoReplaceFile::Done: return true;
    case NoReplaceFile::Exists:
        // The same recording under both names: keeping one loses nothing.
        if (PathString(path).FilesHaveSameContent(target) == 1 && std::rename(path.c_str(), target.c_str()) == 0)
            return true;
        return Fail(TextRules::Printf("Rename of file %s failed: ", path.c_str()) + PathString(target).GetFileName() +
                    " is there already and holds a different recording");
    default: return Fail(TextRules::Printf("Rename of file %s failed", path.c_str()));
    }
}

void ZcTreeConverter::Report(bool force) {
    const auto now = std::chrono::steady_clock::now();
    // Walk sets lastReport to the start time, so the first unforced report comes only after more
    // than 100 ms. The elapsed time is brought up to date here, just before the counters are
    // handed on.
    if (!force && now - lastReport <= std::chrono::milliseconds(100)) return;
    lastReport = now;
    counters.ms = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
    if (progress) progress(counters);
}

// The failure text is a printf format with one %s, which receives the target path. The source is
// read completely before the target is touched, so a failed read leaves the target alone.
bool ZcTreeConverter::CopyUnchanged(const std::string& from, const std::string& to, const char* failure) {
    std::string bytes;
    if (!ReadWhole(from, bytes) || FileReplace::Replace(to, {{bytes.data(), bytes.size()}}) != FileReplace::Done)
        return Fail(TextRules::Printf(failure, to.c_str()));
    return true;
}

bool ZcTreeConverter::ConvertTree(const std::string& source, const std::string& output, bool toDotZc, bool toOldStyle,
                                  bool strip) {
    return Walk(source, toOldStyle ? "*.??#" : "*.zc", output, strip ? kStrip : kRename, toDotZc, toOldStyle);
}

bool ZcTreeConverter::SplitTree(const std::string& source, const std::string& output) {
    return Walk(source, "*.??#", output, kSplit, false, false);
}

bool ZcTreeConverter::Walk(const std::string& source, const std::string& pattern, const std::string& output, int kind,
                           bool toDotZc, bool toOldStyle) {
    start = lastReport = std::chrono::steady_clock::now();
    counters = {};
    std::vector<uint8_t> buffer(kBufferBytes);
    FolderTreeMachine walker;
    if (walker.Start(source, pattern) < 0) return Fail("invalid startpath");
    vyrFile zc;
    VRcalc calc;
    std::string outFolder;
    // Moves (stripping) or only counts (splitting) each file the engine wrote.
    auto takeWritten = [&]() {
        // One call may find several finished files or none, so it drains the list. When a rename
        // fails the error text is already set, and the caller only has to return false.
        for (std::string written; zc.TakeWrittenFile(written);) {
            if (kind == kStrip && !RenameToConvention(written, toDotZc, toOldStyle)) return false;
            ++counters.made;
        }
        return true;
    };
    while (walker.NextFile()) {
        if (!PathString(walker.fileName).IsZcFileName()) continue;
        ++counters.files;
        if (kind == kRename) {
            if (!RenameToConvention(walker.path, toDotZc, toOldStyle)) return false;
            // Files whose name already fits count as well, since RenameToConvention returns true
            // for them.
            ++counters.made;
        } else {
            if (walker.newFolder) {
                PathString sub(output);
                sub.AddTrailingBackslash();
                // Mirrors the source tree: with startPath "/a/" and folder "/a/b/", the part "b/"
                // is added to the output. The min keeps substr from throwing should the folder be
                // shorter than the start path.
                sub += walker.folder.substr(std::min(walker.folder.size(), walker.startPath.size()));
                if (!sub.FolderExists())
                    if (const int e = sub.CreateFolderPath()) {
                        char text[64];
                        std::snprintf(text, sizeof text, "cannot create folder. Err %u", unsigned(e));
                        return Fail(text);
                    }
                outFolder = sub;
                ++counters.folders;
            }
            const int n = ReadStart(walker.path, buffer);
            if (n < 0) {
                if (kind == kSplit) continue;  // left out, as the fixer always did
                return Fail(TextRules::Printf("Cannot open file %s", walker.path.c_str()));
            }
            const std::string copy = outFolder + walker.fileName;
            // The mark takes two bytes; a shorter or empty file counts as unmarked and is copied
            // as it is.
            const bool zcMark = n >= 2 && le::U16(buffer.data()) == kZcMark;
            bool reencode = false;
            // Byte 286 is used below, so at least 287 bytes must have been read; a marked file
            // with fewer is copied unchanged.
            if (zcMark && n > 286) {
                zc.StartRecording(buffer[286], 5000000, 10000, 5, 50, outFolder, 0, 1, 1);
                zc.ParseHeader(buffer.data(), n);
                // The extra length is known only once ParseHeader has run. A strip with nothing to
                // remove keeps the original bytes, while a split must re-encode to find where to
                // cut.
                reencode = kind == kSplit || zc.GetExtraLength() != 0;
            }
            if (!reencode) {
                if (!CopyUnchanged(walker.path, copy, zcMark ? "Cannot copy file %s" : "Cannot copy old file %s"))
                    return false;
                if (kind == kStrip && !RenameToConvention(copy, toDotZc, toOldStyle)) return false;
                ++counters.made;
            } else {
                // The clock takes the start time from the parsed header, so this has to follow
                // ParseHeader and precede the first interval.
                zc.SetRecordingClock(zc.GetStartTime());
                if (kind == kStrip) zc.ClearExtraHeader();
                // These live outside the loop because the decoder carries its place and state from
                // one interval to the next.
                int position = zc.GetDataOffset(), status = 2, run = 0;
                int64_t previous = 0, value = 0;
                while (position < n &&
                       calc.DecodeZcInterval(buffer.data(), n, position, previous, value, status, run)) {
                    zc.AddInterval(value, status);
                    if (!takeWritten()) return false;
                }
                // Ending the recording can finish one more file, so the written files are taken
                // once again afterwards; otherwise the last one would be neither counted nor
                // renamed.
                zc.EndRecording();
                if (!takeWritten()) return false;
            }
        }
        // Checked after the file's work, so a stop leaves no half-encoded recording behind from
        // this loop. A stop during the last file still makes the run fail.
        if (cancel.load()) return Fail("Stopped by user");
        Report(false);
    }
    Report(true);
    return true;
}

bool ZcTreeConverter::FixOldFormats(const std::string& folder, OldFormatCounts& counts,
                                    const std::function<bool(const OldFormatCounts&, const std::string&)>& before) {
    counts = {};
    // The names are gathered and sorted before any file is rewritten, so the writing cannot
    // disturb the directory listing and the order is the same each time.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code fileError;
        if (!e.is_regular_file(fileError)) continue;
        const std::string name = e.path().filename().string();
        if (PathString(name).IsZcFileName()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    vyrFile zc;
    for (const std::string& name : names) {
        // Runs before the file is counted: the first call sees found = 0, and a false leaves this
        // file untouched.
        if (before && !before(counts, name)) return false;
        ++counts.found;
        // Only a file read whole may be written back: a part would lose the rest.
        if (zc.LoadFile(folder, name) != 0) {
            ++counts.failed;
            continue;
        }
        const int type = zc.GetType();
        // Type 128 counts as old, 129 to 131 are rewritten, and 132 or above adds to found alone,
        // so found can exceed the sum of the other counts.
        if (type < 129) {
            ++counts.old;
        } else if (type <= 131) {
            zc.SetPathName(folder + name);
            if (zc.WriteFile(1, 0) == 0) ++counts.fixed;
        }
    }
    return true;
}
