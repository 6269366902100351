#pragma once
// The file and folder choices and the page opening of the GPS dialogs, in
// one place so that tests can answer them instead of a user (the Set...
// functions; an empty function restores the real dialogs). UI thread only.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <functional>
#include <string>

class QWidget;

namespace gpsui {

// An existing file, or empty when cancelled. filter: "Text (*.x)".
using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start,
                                          const QString& filter)>;
// A folder ending with '/', or empty when cancelled.
using FolderChooserFn = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
// Opens a page with the desktop's program for it; false when that failed.
using UrlOpener = std::function<bool(const QUrl& url)>;

QString ChooseFile(QWidget* parent, const QString& title, const QString& start, const QString& filter);
QString ChooseFolder(QWidget* parent, const QString& title, const QString& start);
bool OpenUrl(const QUrl& url);

void SetFileChooserForTesting(FileChooser chooser);
void SetFolderChooserForTesting(FolderChooserFn chooser);
void SetUrlOpenerForTesting(UrlOpener opener);

// Paths are the file system's bytes.
inline QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string PathBytes(const QString& path);

}  // namespace gpsui
