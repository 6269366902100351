/*
 * Stores the new path, then puts its file name on the enclosing MDI window, or on the view itself
 * when it has none.
 */
#include "zca/ui/MapDoc.h"

#include <QFileInfo>
#include <QMdiSubWindow>
#include <QWidget>

#include "app/ui/CQuenfelApp.h"
#include "app/ui/RecentFileList.h"

void MapDoc::SetPathName(const QString& path, QWidget* view) {
    path_ = path;
    // Without a view the recent files are left alone too.
    if (!view) return;
    const QString title = QFileInfo(path).fileName();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget()))
        sub->setWindowTitle(title);
    else
        view->setWindowTitle(title);
    if (theApp && theApp->RecentFiles()) theApp->RecentFiles()->Add(QFileInfo(path).absoluteFilePath());
}
