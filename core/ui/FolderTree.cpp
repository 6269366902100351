/*
 * Joins the widget's signals and the drive message to its FolderTreeMaker, which lists the disk
 * and keeps the current path. Fill comes first, as it hands the maker the tree to work on.
 */
#include "core/ui/FolderTree.h"

#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"

FolderTree::FolderTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemExpanded, this, &FolderTree::OnItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &FolderTree::OnItemCollapsed);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelChanged(current); });
}

void FolderTree::Fill(int kindMask) {
    // Clearing could otherwise report changes of the current item while its rows are being
    // deleted.
    const QSignalBlocker block(this);
    maker.Attach(this, kindMask);
}

void FolderTree::OnItemExpanded(QTreeWidgetItem* item) { maker.OnItemExpanding(item, true); }

void FolderTree::OnItemCollapsed(QTreeWidgetItem* item) { maker.OnItemExpanding(item, false); }

void FolderTree::OnSelChanged(QTreeWidgetItem* current) { emit selectionHandled(maker.OnSelChanged(current)); }

void FolderTree::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgFolderTree)) {
        // The parameter is the round of the watchers that posted the message. A notice of a
        // stopped round is dropped, as its volume index may no longer fit the roots.
        if (maker.TakesNotice(m->Param())) maker.OnDriveChanged(int(m->Word()));
        m->SetResult(0);
        return;
    }
    QTreeWidget::customEvent(e);
}
