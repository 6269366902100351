/*
 * Appends time-stamped lines to a log file that is opened and closed for each line. One mutex
 * guards the switch and the path, and is held through the write so that lines from several threads
 * do not mix.
 */
#include "cardreader/PontrixLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/VRT64.h"

PontrixLog thePontrixLog;

void PontrixLog::Start(const std::string& dataFolder) {
    {
        std::lock_guard lock(mutex_);
        on_ = true;
        path_ = dataFolder + VRT64().SetToNow().Format("YYYYMMDD_hhmm_ss") + "Log.txt";
    }
    // Called after the block above has released the mutex: WriteLogLine takes the same
    // non-recursive mutex and would otherwise deadlock.
    WriteLogLine("InitInstance");
}

void PontrixLog::WriteLogLine(const std::string& text, std::uint32_t number) {
    std::lock_guard lock(mutex_);
    if (!on_) return;
    // Read while the mutex is held, so that lines are stamped in the order they are written.
    const std::string time = VRT64().SetToNow().Format("hhmm:ss.ddd");
    std::string line = time + ' ';
    if (number != 0) line += '@' + std::to_string(number) + ' ';
    line += text;
    line += "\r\n";
    // O_NONBLOCK: a FIFO planted under the log's name must not hold the
    // program; only a regular file is written.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const char* p = line.data();
        size_t left = line.size();
        // A write may take part of the line, so the rest is offered again until it is gone or an
        // error comes.
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    ::close(fd);
}

void PontrixLog::Stop() {
    std::lock_guard lock(mutex_);
    on_ = false;
    path_.clear();
}

std::string PontrixLog::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}
