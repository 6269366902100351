#pragma once
// Tree control of folders (and, by kind mask, recording files) filled lazily
// from the disk by its FolderTreeMaker. It handles its own expansion and
// selection and then tells its parent through selectionHandled(), whose
// argument is 1 when the selection was accepted as the current path.
// msgFolderTree (word = volume index, see FolderTreeMaker::OnDriveChanged)
// refreshes what is open on that volume. UI thread only.
#include "core/ui/FolderTreeMaker.h"

#include <QTreeWidget>

class FolderTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit FolderTree(QWidget* parent = nullptr);

    // Empties the tree and lists the roots; kindMask as FolderTreeMaker::Attach.
    void Fill(int kindMask);
    bool SelectPath(const QString& path, bool select) { return maker.SelectPath(path, select); }
    QString GetCurrentPath() const { return maker.GetCurrentPath(); }
    int GetCurrentKind() const { return maker.GetCurrentKind(); }
    QString GetSelectedItemPath() const { return maker.GetSelectedItemPath(); }
    void SelectNextSibling() { maker.SelectNextSibling(); }
    void SelectPreviousSibling() { maker.SelectPreviousSibling(); }

    FolderTreeMaker maker;

signals:
    void selectionHandled(int accepted);

protected:
    void customEvent(QEvent* e) override;

private:
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnItemCollapsed(QTreeWidgetItem* item);
    void OnSelChanged(QTreeWidgetItem* current);
};
