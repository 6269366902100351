#pragma once
// The document of an activity map window: no data of its own beyond the
// path of the map shown. Stepping to another map of the folder, or opening
// one "here", renames the document: the window's title follows and the file
// joins the recent-file list. UI thread only.
#include <QString>

class QWidget;

class MapDoc {
public:
    explicit MapDoc(const QString& path) : path_(path) {}

    const QString& PathName() const { return path_; }
    // The new path; the title of the window holding `view` and the recent
    // files follow.
    void SetPathName(const QString& path, QWidget* view);

private:
    QString path_;
};
