/*
 * Builds the next version of the report in a replacement copy. Open reads the existing report into
 * memory and writes it out first, WriteLine appends behind it, and Commit or Abort ends the run. A
 * failed write does not interrupt the run: it is kept in failed_ and handed to the replacement's
 * Commit at the end.
 */
#include "zca/ZCAtestReport.h"

#include <cerrno>
#include <cstdio>

#include "core/PathString.h"
#include "core/RegularFile.h"

std::string ZCAtestReport::PathFor(const std::string& testedFile) { return PathString::FolderPart(testedFile) + kName; }

bool ZCAtestReport::Open(const std::string& path) {
    Abort();
    error_.clear();
    failed_ = false;
    // The earlier runs' lines come first in the new copy.
    std::string old;
    RegularFile::Failure why = RegularFile::Failure::None;
    // A report that does not exist yet (ENOENT) starts out empty. Other open failures end here,
    // since going on would replace the earlier runs' lines with a report that lacks them.
    if (std::FILE* f = RegularFile::OpenStream(path, "rb", &why)) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) old.append(buffer, n);
        const bool bad = std::ferror(f) != 0;
        std::fclose(f);
        if (bad) {
            error_ = "Cannot read " + path;
            return false;
        }
    } else if (why == RegularFile::Failure::NotRegular || errno != ENOENT) {
        error_ = "Cannot open " + path;
        return false;
    }
    if (replace_.Begin(path) != FileReplace::Done) {
        error_ = replace_.GetLastError();
        return false;
    }
    open_ = true;
    if (!old.empty() && !replace_.Write(old.data(), old.size())) failed_ = true;
    return true;
}

void ZCAtestReport::WriteLine(const std::string& line) {
    if (!open_) return;
    std::string text = line;
    text += '\n';
    if (!replace_.Write(text.data(), text.size())) failed_ = true;
}

bool ZCAtestReport::Commit() {
    if (!open_) return true;
    open_ = false;
    const bool ok = replace_.Commit({}, failed_) == FileReplace::Done;
    if (!ok) error_ = "Cannot write the report";
    return ok;
}

void ZCAtestReport::Abort() {
    if (open_) replace_.Abort();
    open_ = false;
}
