/*
 * Keeps one stream open at a time: an open call sets file_, ReadLine and Write use it, and Close
 * or Discard ends it. With creating_ set, the stream belongs to replace_, and ending it also means
 * committing or aborting the replacement.
 */
#include "positions/TrackerTextFile.h"

#include <cstdarg>

#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "positions/CLocaleScope.h"

TrackerTextFile::~TrackerTextFile() { Discard(); }

// Sets error_ only on failure, so it relies on the Close call at the start of each opener to empty
// the old text.
bool TrackerTextFile::Opened(std::FILE* file, const std::string& path, bool notRegular) {
    file_ = file;
    if (!file_) error_ = notRegular ? RegularFile::NotRegularText(path) : "Cannot open " + path;
    return file_ != nullptr;
}

bool TrackerTextFile::OpenRead(const std::string& path) {
    Close();
    RegularFile::Failure why = RegularFile::Failure::None;
    std::FILE* f = RegularFile::OpenStream(path, "rb", &why);
    return Opened(f, path, why == RegularFile::Failure::NotRegular);
}

bool TrackerTextFile::Create(const std::string& path) {
    Close();
    std::FILE* f = replace_.BeginStream(path);
    creating_ = f != nullptr;
    writeFailed_ = false;
    if (!f) {
        error_ = replace_.GetLastError().empty() ? "Cannot create " + path : replace_.GetLastError();
        return false;
    }
    return Opened(f, path, false);
}

bool TrackerTextFile::OpenAppend(const std::string& path) {
    Close();
    RegularFile::Failure why = RegularFile::Failure::None;
    std::FILE* f = RegularFile::OpenAppendStream(path, &why);
    return Opened(f, path, why == RegularFile::Failure::NotRegular);
}

bool TrackerTextFile::Close() {
    error_.clear();
    if (!file_) return true;
    // ferror must be asked before fclose, which ends the stream. fclose writes out what is still
    // buffered, so a full disk may show only in its result.
    const bool ok = std::ferror(file_) == 0 && !writeFailed_;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!creating_) return ok && closed;
    creating_ = false;
    const bool replaced = replace_.Commit({}, !(ok && closed)) == FileReplace::Done;
    if (!(replaced && ok && closed)) error_ = replace_.GetLastError();
    return replaced && ok && closed;
}

void TrackerTextFile::Discard() {
    // The result of fclose does not matter here, as the text of a created file is dropped anyway.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (creating_) replace_.Abort();
    creating_ = false;
}

int TrackerTextFile::ReadLine(std::string& line) {
    line.clear();
    if (!file_) return -1;
    return TextRules::ReadLine(file_, line, kMaxLine);
}

bool TrackerTextFile::Write(const std::string& text) {
    if (!file_) return false;
    // The converted text is what gets counted: "a\n" becomes three bytes, and fwrite must report
    // three.
    const std::string out = TextRules::WithCrLf(text);
    const bool written = std::fwrite(out.data(), 1, out.size(), file_) == out.size();
    // Kept until Close, so one lost piece stops the replacement even if later writes succeed.
    if (!written) writeFailed_ = true;
    return written;
}

std::string TrackerTextFile::Format(const char* format, ...) {
    CLocaleScope cLocale;
    va_list args;
    va_start(args, format);
    std::string text = TextRules::VPrintf(format, args);
    va_end(args);
    return text;
}
