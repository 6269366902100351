/*
 * Finds out why a recording cannot be opened and words the reason for the user. Problem goes from
 * cheap tests to costly ones: access, then size, then a trial load whose data is thrown away.
 * FromLoadError matches the start of the engine's error text, so its prefixes must stay in step
 * with the engine's wording. It looks at the file again where that text alone does not give the
 * cause.
 */
#include "display/ui/CallFileCheck.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/ViretaFile.h"
#include "core/TextRules.h"

namespace {

// A path ending in a slash has no file name part, so the whole path stands in and the sentence
// still names something.
QString NameOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString Megabytes(long long bytes) { return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1); }

// The file's size, or -1 when it cannot be had.
long long SizeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

QString TooLarge(const QString& path, long long size) {
    // Passing the values in one arg call keeps a "%1" inside a file name from being replaced in
    // turn.
    return QStringLiteral("%1 is too large for a zero-crossing file (%2 MB; the limit is %3 MB).")
        .arg(NameOf(path), Megabytes(size), QString::number(ViretaFile::kMaxFileSize / (1024 * 1024)));
}

// The reason for a file that cannot be reached or read; empty when it can.
QString AccessProblem(const QString& path) {
    // The tests run from the path to the content, and the first failure gives the reason: an empty
    // file that may not be read is reported for its permission.
    const QString name = NameOf(path);
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0) {
        // Copied at once, since later calls may overwrite errno.
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return QStringLiteral("%1 does not exist.").arg(name);
        if (e == EACCES) return QStringLiteral("You have no permission to open the folder of %1.").arg(name);
        return QStringLiteral("%1 cannot be opened: %2.").arg(name, QString::fromLocal8Bit(std::strerror(e)));
    }
    if (S_ISDIR(st.st_mode)) return QStringLiteral("%1 is a folder, not a file.").arg(name);
    if (!S_ISREG(st.st_mode)) return QStringLiteral("%1 is not a regular file.").arg(name);
    // A regular file: opening it cannot block.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // The attempt to open decides whether the file is readable; nothing is read, and the
    // descriptor is closed straight away.
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) return QStringLiteral("You have no permission to read %1.").arg(name);
        return QStringLiteral("%1 cannot be read: %2.").arg(name, QString::fromLocal8Bit(std::strerror(e)));
    }
    ::close(fd);
    if (st.st_size == 0) return QStringLiteral("%1 is empty.").arg(name);
    return {};
}

}  // namespace

QString CallFileCheck::Message(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot open %1\n\n%2").arg(path, reason);
}

QString CallFileCheck::Problem(const QString& path, bool asZcFile) {
    // Returned without the "Cannot open" heading, as there is no path to put in it.
    if (path.isEmpty()) return QStringLiteral("No file was named.");
    if (const QString reason = AccessProblem(path); !reason.isEmpty()) return Message(path, reason);
    if (!asZcFile) return {};
    // A file of exactly the limit is refused too. If the size cannot be had, -1 passes this test
    // and the load reports the trouble.
    if (const long long size = SizeOf(path); size >= ViretaFile::kMaxFileSize)
        return Message(path, TooLarge(path, size));
    ViretaFile file;
    if (file.Load(QFile::encodeName(path).toStdString()) == 1) return {};
    return FromLoadError(path, file.GetErrorText());
}

QString CallFileCheck::FromLoadError(const QString& path, const std::string& engineText) {
    const QString name = NameOf(path);
    QString reason;
    const auto starts = [&engineText](const char* head) { return TextRules::StartsWith(engineText, head); };
    if (engineText.empty() || starts("No file name")) {
        return QStringLiteral("No file was named.");
    } else if (starts("Cannot open for read")) {
        // The engine's text does not say why, so the file is examined afresh; the general sentence
        // serves if it can be opened by now.
        reason = AccessProblem(path);
        if (reason.isEmpty()) reason = QStringLiteral("%1 cannot be read.").arg(name);
    } else if (starts("File too short")) {
        // An unknown size of -1 is shown as 0 bytes.
        const long long size = SizeOf(path);
        reason = size == 0 ? QStringLiteral("%1 is empty.").arg(name)
                           : QStringLiteral("%1 is too short to be a zero-crossing file (%2 bytes).")
                                 .arg(name, QString::number(std::max(size, 0LL)));
    } else if (starts("Invalid file type") || starts("Invalid Data Info Table")) {
        reason = QStringLiteral("%1 is not a zero-crossing file.").arg(name);
    } else if (starts("Invalid Data offset") || starts("Invalid Divratio") || starts("Header <") ||
               starts("Invalid RES")) {
        reason = QStringLiteral("%1 is a damaged zero-crossing file: its header is not valid.").arg(name);
    } else if (starts("File too large")) {
        reason = TooLarge(path, SizeOf(path));
    } else if (starts("Cannot read file") || starts("File exception reading")) {
        reason = QStringLiteral("%1 could not be read to its end.").arg(name);
    } else if (starts("Error allocating memory")) {
        reason = QStringLiteral("There is not enough memory to open %1.").arg(name);
    } else {
        // Engine texts without a branch of their own end here and are shown trimmed.
        reason = QStringLiteral("%1 could not be opened: %2").arg(name, QString::fromStdString(engineText).trimmed());
    }
    return Message(path, reason);
}
