/*
 * Keeps one POSIX descriptor behind a mutex, with -1 standing for closed, so that opening, closing
 * and writing from several threads take turns.
 */
#include "core/LogFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "core/TextRules.h"

LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

void LogFile::Close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LogFile::IsOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void LogFile::Write(const std::string& text) {
    const std::string bytes = TextRules::WithCrLf(text);
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    ssize_t n;
    // A signal that interrupts the call before any byte is written gives EINTR, so the same text
    // is tried again.
    do n = ::write(fd_, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
}
