#include "positions/ui/GpsChoosers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>

#include "core/ui/FolderChooser.h"

namespace gpsui {
namespace {

FileChooser& TheFileChooser() {
    static FileChooser f;
    return f;
}

FolderChooserFn& TheFolderChooser() {
    static FolderChooserFn f;
    return f;
}

UrlOpener& TheUrlOpener() {
    static UrlOpener f;
    return f;
}

}  // namespace

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString ChooseFile(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    if (TheFileChooser()) return TheFileChooser()(parent, title, start, filter);
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
    if (TheFolderChooser()) return TheFolderChooser()(parent, title, start);
    FolderChooser chooser(parent);
    chooser.title = title;
    chooser.selectedPath = start;
    if (chooser.exec() != QDialog::Accepted) return {};
    QString folder = chooser.selectedPath;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

bool RunDesktopOpener(const QUrl& url, std::chrono::milliseconds wait, QObject* owner) {
    // QDesktopServices::openUrl starts xdg-open detached and says "opened"
    // as soon as the opener runs, also when it then finds no browser: run
    // the opener as a child instead and read its exit status.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    auto* process = new QProcess(owner);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(opener, {QString::fromUtf8(url.toEncoded())});
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    if (process->waitForFinished(static_cast<int>(wait.count()))) {
        const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        delete process;
        return opened;
    }
    // Still running: the browser it started runs under it.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
}

bool OpenUrl(const QUrl& url) {
    if (TheUrlOpener()) return TheUrlOpener()(url);
    // A failure shows within a second or two, also on a busy machine; an
    // opener running for longer has started a browser.
    return RunDesktopOpener(url, std::chrono::seconds(3), QCoreApplication::instance());
}

void SetFileChooserForTesting(FileChooser chooser) { TheFileChooser() = std::move(chooser); }
void SetFolderChooserForTesting(FolderChooserFn chooser) { TheFolderChooser() = std::move(chooser); }
void SetUrlOpenerForTesting(UrlOpener opener) { TheUrlOpener() = std::move(opener); }

}  // namespace gpsui
