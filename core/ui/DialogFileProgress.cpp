/*
 * Shows the name of the file in work in a one-line list. The controls are built once, by the first
 * Create; list_ being non-null marks that they exist, so a later Create only shows the window
 * again.
 */
#include "core/ui/DialogFileProgress.h"

#include "platform/ui/DialogUnits.h"

#include <QLabel>
#include <QListWidget>

DialogFileProgress::DialogFileProgress(QWidget* parent) : QDialog(parent) {}

void DialogFileProgress::Create() {
    if (!list_) {
        setWindowTitle(QStringLiteral("Please Wait ...."));
        setFixedSize(platform::DluSize(165, 39));
        auto* caption = new QLabel(QStringLiteral("Processing File"), this);
        caption->setGeometry(platform::DluRect(14, 7, 52, 12));
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("list3000"));
        list_->setGeometry(platform::DluRect(80, 7, 78, 14));
        list_->setSelectionMode(QAbstractItemView::NoSelection);
    }
    setModal(false);
    show();
}

void DialogFileProgress::ShowText(const QString& text) {
    // Create may be skipped: the first text builds and shows the window.
    if (!list_) Create();
    list_->clear();
    list_->addItem(text);
    list_->repaint();
}
