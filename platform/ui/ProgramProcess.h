#pragma once
// What both programs set up for their process, made by their entry points
// right after the QApplication and kept until they return:
// - the organization and program names (settings paths, box titles);
// - '.' as the decimal point: Qt adopts the user's locale, and the files'
//   numbers are read and written with "%lf";
// - SIGTERM, SIGINT, SIGHUP and the desktop session's end close the main
//   window as the user does, and no box waits for an answer while the
//   program ends so (QuitRequests);
// - SIGXFSZ is ignored: a write past the file size limit (`ulimit -f`) then
//   fails with EFBIG and is reported as on a full disk ("File too large"),
//   where the signal would end the program without a word and leave its
//   temporary files behind.
// The destructor puts the previous signal dispositions back.
#include <QString>
#include <csignal>

#include "platform/ui/QuitRequests.h"

namespace platform {

class ProgramProcess {
public:
    // log: the program's log, which also names what could not be saved
    // when the program ends on a signal.
    ProgramProcess(const QString& programName, QuitRequests::ProgramLog log);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    QuitRequests& Quit() { return quit_; }

private:
    QuitRequests quit_;
    struct sigaction previousFileSize_ {};
    bool replacedFileSize_ = false;
};

}  // namespace platform
