#include "positions/ui/GpsChoosers.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>

#include "core/ui/FolderChooser.h"

namespace gpsui {
namespace {

FileChooser& TheFileChooser()
{
    static FileChooser f;
    return f;
}

FolderChooserFn& TheFolderChooser()
{
    static FolderChooserFn f;
    return f;
}

UrlOpener& TheUrlOpener()
{
    static UrlOpener f;
    return f;
}

}  // namespace

std::string PathBytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString ChooseFile(QWidget* parent, const QString& title, const QString& start, const QString& filter)
{
    if (TheFileChooser()) return TheFileChooser()(parent, title, start, filter);
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& start)
{
    if (TheFolderChooser()) return TheFolderChooser()(parent, title, start);
    FolderChooser chooser(parent);
    chooser.title = title;
    chooser.selectedPath = start;
    if (chooser.exec() != QDialog::Accepted) return {};
    QString folder = chooser.selectedPath;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

bool OpenUrl(const QUrl& url)
{
    if (TheUrlOpener()) return TheUrlOpener()(url);
    return QDesktopServices::openUrl(url);
}

void SetFileChooserForTesting(FileChooser chooser) { TheFileChooser() = std::move(chooser); }
void SetFolderChooserForTesting(FolderChooserFn chooser) { TheFolderChooser() = std::move(chooser); }
void SetUrlOpenerForTesting(UrlOpener opener) { TheUrlOpener() = std::move(opener); }

}  // namespace gpsui
