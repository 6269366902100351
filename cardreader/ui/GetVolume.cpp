/*
 * Lists the removable disks found when the dialog is built, selects the first, and on OK or a
 * double-click keeps the text of the current row for the caller.
 */
#include "cardreader/ui/GetVolume.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/SectorFetcher.h"

GetVolume::GetVolume(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select Volume"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ctl3039"));
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &GetVolume::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GetVolume::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &GetVolume::accept);
    // The list is filled once, here, so a card put in later shows only in a new dialog.
    for (const platform::RemovableDisk& d : platform::ListRemovableDisks())
        list_->addItem(QStringLiteral("Drive %1 - %2 Mb")
                           .arg(QString::fromStdString(d.device))
                           .arg(static_cast<qulonglong>(d.megabytes)));
    if (list_->count() > 0) list_->setCurrentRow(0);
}

// The text is taken before the base class closes the dialog. With an empty list there is no
// current item: chosen_ stays as it was, and the dialog is still accepted.
void GetVolume::accept() {
    if (QListWidgetItem* item = list_->currentItem()) chosen_ = item->text();
    QDialog::accept();
}
