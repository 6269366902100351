#pragma once
// The modal "Choose Directory" dialog. Set title, selectedPath (the start
// folder) and, where there are such, lastFolder and currentFolder (their
// buttons show only when set); run exec(); on 1 (OK) read selectedPath, a
// folder path ending with '/'. UI thread only.
#include "core/ui/FolderTree.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

class FolderChooser : public QDialog {
    Q_OBJECT
public:
    explicit FolderChooser(QWidget* parent = nullptr);

    // False for a path of fewer than 3 characters, else FolderTree::SelectPath.
    bool SelectFolder(const QString& path, bool select);

    FolderTree* Tree() const { return tree_; }
    QLabel* DisplayLabel() const { return display_; }
    QPushButton* LastButton() const { return last_; }
    QPushButton* CurrentButton() const { return current_; }

    QString lastFolder;
    QString currentFolder;
    QString title = QStringLiteral("Choose Folder");
    QString selectedPath;

public slots:
    void OnLast();
    void OnCurrent();
    void OnNewFolder();

protected:
    // First show: buttons, tree (folders only), start selection, title.
    virtual void OnInitDialog();
    void showEvent(QShowEvent* e) override;

private:
    void OnTreeSelChanged(int accepted);
    void ShowSelected();

    FolderTree* tree_;
    QLabel* display_;
    QPushButton* newFolder_;
    QPushButton* last_;
    QPushButton* current_;
    bool initialised_ = false;
};
