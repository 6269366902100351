#pragma once
// The file and folder choices and the page opening of the GPS dialogs, in
// one place so that tests can answer them instead of a user (the Set...
// functions; an empty function restores the real dialogs). UI thread only.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <string>

class QObject;
class QWidget;

namespace gpsui {

// An existing file, or empty when cancelled. filter: "Text (*.x)".
using FileChooser =
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filter)>;
// A folder ending with '/', or empty when cancelled.
using FolderChooserFn = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
// Opens a page with the desktop's program for it; false when no program
// could be started for it.
using UrlOpener = std::function<bool(const QUrl& url)>;

QString ChooseFile(QWidget* parent, const QString& title, const QString& start, const QString& filter);
QString ChooseFolder(QWidget* parent, const QString& title, const QString& start);
bool OpenUrl(const QUrl& url);

// The desktop's opener ("xdg-open" on the PATH) run for the page, waiting
// at most `wait` for its answer: false when there is no opener, it cannot
// start, or it ends with a failure (no browser, no handler). The opener
// either hands the page on and ends at once, or runs the browser itself and
// lasts as long as the browser does; one still running after `wait` has
// started a browser and counts as done, its process then left to `owner`
// (a process still running when `owner` goes is ended, not the browser it
// started).
bool RunDesktopOpener(const QUrl& url, std::chrono::milliseconds wait, QObject* owner);

void SetFileChooserForTesting(FileChooser chooser);
void SetFolderChooserForTesting(FolderChooserFn chooser);
void SetUrlOpenerForTesting(UrlOpener opener);

// Paths are the file system's bytes.
inline QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string PathBytes(const QString& path);

}  // namespace gpsui
