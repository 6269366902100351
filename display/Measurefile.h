#pragma once
// Writer of the measure file: a tab-separated text that grows by one row per
// measured call and gets its header line when it is empty at opening. Lines
// are stored the way a Windows text-mode stream stores them: every line feed
// written becomes CR LF, so the header ends TAB CR CR LF and a row ends
// TAB CR LF.
//
// Row columns (VRfilterResult fields; divisions in double precision):
//   Filename (FileName without folder, right-aligned in 12, longer whole),
//   st, Dur/1000 ms, Prev/1000, Next/1000 ms, Fmax, Fmin, Fmean /1e6 kHz,
//   Tknee/1000 ms, Fknee/1e6 kHz, Qk/1000 %, Tc/1000 ms, Fc/1e6 kHz,
//   S1/1000, Sc/1000 OPS, Qual/1000 %, Pmc/1000 %.
//
// Failures are never silent: each failing step leaves its message
// ("Measure File failed to open", with " - not a regular file" when the
// name is a FIFO, a folder or a device, "File Exception writing Measurefile
// header", "File Exception writing Measurefile", "File Exception closing
// Measurefile") for TakeErrorText, and the caller shows it as a warning.
// Each row (and the header) goes to the file in one write call as it is
// written, so a full disk shows up at that row and not only at closing; a
// row that did not fit whole is cut off again, so the file never ends in a
// half row that the next one would join.
//
// Threads: used by one thread at a time (the view's worker in the save job);
// shows nothing itself.
#include "formats/VRfilterResult.h"

#include <string>

class Measurefile {
public:
    // The 145-character header line as the program writes it (before the
    // line-feed translation).
    static const char* const kHeader;

    Measurefile() = default;
    virtual ~Measurefile();  // closes an open file
    Measurefile(const Measurefile&) = delete;
    Measurefile& operator=(const Measurefile&) = delete;

    // Opens (creating when missing, keeping contents) for appending; writes
    // the header when the file is empty. A name that is no regular file is
    // refused at once. 1 done, -1 failed (left closed).
    int Open(const std::string& path);
    // 1 written, 0 not open, -1 write error (the file is then closed).
    int WriteRow(const VRfilterResult& call);
    // 1 closed, 0 not open, -1 error while closing (closed anyway).
    int Close();
    // Open, WriteRow, Close, stopping at the first failing step: 1 or -1.
    int AppendCall(const std::string& path, const VRfilterResult& call);

    // The row text for a call, before the line-feed translation (ends "\t\n").
    static std::string FormatRow(const VRfilterResult& call);
    // The message of the last failure (empty when none), and clears it.
    std::string TakeErrorText();

    int IsOpen = 0;
    std::string path;

private:
    // Writes text with each '\n' stored as "\r\n"; false on a file error.
    bool WriteText(const std::string& text);
    void Fail(const char* message);

    int fd = -1;
    std::string errorText;
};
