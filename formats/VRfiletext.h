#pragma once
// Base of the tab-separated result text files (list, measurement, period and
// folder files). Owns one file, opens it in one of three modes, writes and
// reads whole lines, and turns every file error into a status code plus a
// remembered error text; nothing throws.
//
// Line ends: every '\n' a writer passes is stored as CR LF; a line read back
// comes without its LF and without the CR before it. No other translation.
//
// Status codes of the family (writers): 1 done, 0 not open for writing,
// -1 a line was not written, -2 a file error (the file has been closed),
// -3 called out of order, -5 a bad root path or a corrupt line.
//
// Messages the user must see (the list-file reader's errors, writers called
// out of order) go to a notifier callback instead of a message box, so that
// engine code never blocks on a window. The owner of the object decides what
// to show; without any notifier the text is only kept as the last error.
//
// One thread at a time per object; no locking.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/FileReplace.h"
#include "core/VRT64.h"

class VRfiletext {
public:
    // Receives the text of a message the user should see (a warning).
    using Notifier = std::function<void(const std::string& text)>;

    VRfiletext();
    virtual ~VRfiletext();
    VRfiletext(const VRfiletext&) = delete;
    VRfiletext& operator=(const VRfiletext&) = delete;

    // Each open first calls the virtual Close. 1 open, 0 failed.
    // OpenForWrite replaces the file whole (FileReplace): the lines go to a
    // temporary file that Close renames over the path, so the old file stays
    // as it was until then, and for good when a line or Close fails. A link
    // is written through; a write-protected or non-regular target fails.
    virtual int OpenForWrite(const std::string& path);
    // OpenForModify rewrites bytes in place (same length only).
    virtual int OpenForRead(const std::string& path);    // must exist
    virtual int OpenForModify(const std::string& path);  // must exist, read+write
    // True, or false after a file error while closing (a replaced file is
    // then left as it was). Clears both flags.
    // The error texts of opening for writing, writing and closing carry the
    // system's reason after the text ("File Exception writing to file: No
    // space left on device"), so that a caller can say why a file is not on
    // disk.
    virtual bool Close();
    // Writes the text as given ('\n' stored as CR LF): 1, -1 not open for
    // writing, -2 file error (file closed).
    virtual int WriteLine(const std::string& text);
    // 1 a line read (also an empty one), 0 end of file, -1 not open for
    // reading, -2 file error (file closed).
    virtual int ReadLine(std::string& text);
    // Writes text as one whole line (CR LF appended). A text holding CR or
    // LF (a Linux folder name may) would split the line and plant lines of
    // its own: it is refused with -5 and an error text naming it, and
    // nothing is written. Else as WriteLine.
    int WriteOneLine(const std::string& text);
    // Writes text whose lines already end in CR LF, as it is: as WriteLine.
    int WriteEndedLines(std::string_view text);
    static bool HoldsLineBreak(const std::string& text);

    const std::string& GetLastError() const { return lastError_; }
    const std::string& GetFilePath() const { return path_; }
    bool IsOpenForWriting() const { return writing_ != 0; }
    bool IsOpenForReading() const { return reading_ != 0; }

    void SetNotifier(Notifier notifier) { notifier_ = std::move(notifier); }

    // A root folder as the "!" lines of list and folder files hold it: on
    // this system an absolute path that begins and ends with '/'; a Windows
    // root (drive letter, ':', ending in '\\') is accepted too, so files
    // written on Windows still load.
    static bool IsRootPath(const std::string& root);
    // The start of an absolute path: '/' first, or a drive letter and ':'.
    static bool IsAbsolutePath(const std::string& path);

    // White space as this family trims it: blank, tab, LF, VT, FF, CR.
    static bool IsWhite(char c);
    static std::string TrimWhite(const std::string& text);

    // An error text followed by the system's reason: "text: reason" (the
    // text alone when the reason is empty or error is 0).
    static std::string WithReason(const char* text, const std::string& reason);
    static std::string WithReason(const char* text, int error);

protected:
    static constexpr std::size_t kWriteBufferSize = 1 << 16;
    // A replaced file's bytes are sent to the disk every so many as they
    // are written (see SendToDisk).
    static constexpr std::size_t kSendToDiskStep = std::size_t{2} << 20;
    void Notify(const std::string& text);
    // File position in bytes; false on a file error.
    bool Tell(std::int64_t& pos);
    bool Seek(std::int64_t pos);
    // Writes text to any open stream with the '\n' -> CR LF rule; false on error.
    static bool WriteTextTo(std::FILE* f, const std::string& text);
    // Appends printf's "%*d" of n (right-aligned in width columns).
    static void AppendNumber(std::string& line, std::int64_t n, int width = 0);
    // Appends t as VRT64::Format writes "YYYY-MM-DD", then sep, then t's
    // time of day as AppendClock. The date's text is kept from the last call
    // of the same day: a scan writes lines recording after recording, most
    // of one night, and the date is the dear part.
    void AppendDateTime(std::string& line, const VRT64& t, char sep, bool seconds);
    // Appends t's time of day as VRT64::Format writes "hh:mm" (seconds:
    // "hh:mm:ss").
    static void AppendClock(std::string& line, const VRT64& t, bool seconds);

    std::string path_;
    std::FILE* file_ = nullptr;
    int writing_ = 0;
    int reading_ = 0;
    std::string lastError_;

private:
    int OpenWithMode(const std::string& path, const char* mode, int writing, int reading, const char* failText);
    // Counts `bytes` just written; false when flushing the stream failed.
    bool SendToDisk(std::size_t bytes);
    Notifier notifier_;
    FileReplace replace_;  // the whole-file replacement behind OpenForWrite
    // The stream's buffer while writing: the C library sizes a buffer it
    // makes itself by the file system's block (4 KB), whatever size is asked.
    std::unique_ptr<char[]> writeBuffer_;
    bool replacing_ = false;
    bool writeFailed_ = false;
    // Bytes written since the disk was last started on the file.
    std::size_t unsent_ = 0;
    // AppendDateTime's last day (its midnight) and that day's text.
    std::int64_t dateDay_ = 0;
    std::string dateText_;
};
