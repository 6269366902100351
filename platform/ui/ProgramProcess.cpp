/*
 * Applies the process-wide settings in the constructor and keeps the old SIGXFSZ disposition so
 * that the destructor can restore it.
 */
#include "platform/ui/ProgramProcess.h"

#include <QCoreApplication>
#include <clocale>
#include <utility>

namespace platform {

ProgramProcess::ProgramProcess(const QString& programName, QuitRequests::ProgramLog log) : quit_(std::move(log)) {
    QCoreApplication::setOrganizationName(QStringLiteral("Dravelin Software"));
    QCoreApplication::setApplicationName(programName);
    std::setlocale(LC_NUMERIC, "C");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Stays false if the call fails, so the destructor never installs an unfilled disposition.
    replacedFileSize_ = ::sigaction(SIGXFSZ, &ignore, &previousFileSize_) == 0;
}

ProgramProcess::~ProgramProcess() {
    if (replacedFileSize_) ::sigaction(SIGXFSZ, &previousFileSize_, nullptr);
}

}  // namespace platform
