/*
 * Lets the user choose a new division ratio and, in fix mode, the old one to be replaced. Both
 * lists are filled from one table, with each ratio stored as a number in its entry; Chosen and
 * Choose work on that number rather than on the text. The choice reaches from_ and to_ only
 * through accept, so after Cancel they keep their earlier values.
 */
#include "tools/ui/DialogDivrat.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/ui/MessageBox.h"

namespace {

// The order fixes the rows of both lists; the constructor preselects by row, so an insertion
// before 16 would shift the preselected ratio.
constexpr int kRatios[] = {1, 2, 4, 5, 8, 10, 16, 20, 32, 40, 64};

int Chosen(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    // 0 can stand for "no entry chosen" because the table has no ratio 0.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

}  // namespace

DialogDivrat::DialogDivrat(bool fixMode, long selectedFiles, QWidget* parent) : QDialog(parent), fixMode_(fixMode) {
    setWindowTitle(QStringLiteral("Modify Division Ratios"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Change Division Ratios of %1 selected file/s").arg(selectedFiles), this));
    auto* grid = new QGridLayout;
    auto* fromLabel = new QLabel(QStringLiteral("From:"), this);
    fromList_ = new QListWidget(this);
    toList_ = new QListWidget(this);
    grid->addWidget(fromLabel, 0, 0);
    grid->addWidget(fromList_, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("To:"), this), 0, 1);
    grid->addWidget(toList_, 1, 1);
    layout->addLayout(grid);
    for (QListWidget* list : {fromList_, toList_}) {
        if (list == fromList_ && !fixMode) continue;
        for (int r : kRatios) {
            auto* item = new QListWidgetItem(QString::number(r), list);
            item->setData(Qt::UserRole, r);
        }
        // Row 6, counted from 0, is the ratio 16.
        list->setCurrentRow(6);
    }
    fromList_->setEnabled(fixMode);
    fromLabel->setEnabled(fixMode);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DialogDivrat::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DialogDivrat::reject);
    layout->addWidget(buttons);
}

// When the ratio is not in the list, as with 3, the current row is left unchanged.
bool DialogDivrat::Choose(QListWidget* list, int ratio) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == ratio) {
            list->setCurrentRow(i);
            return true;
        }
    return false;
}

void DialogDivrat::accept() {
    // Outside fix mode the From list is empty, so its ratio is set to 0 and not checked below.
    const int from = fixMode_ ? Chosen(fromList_) : 0;
    const int to = Chosen(toList_);
    // A list with no entry chosen would give the ratio 0.
    if (to == 0 || (fixMode_ && from == 0)) {
        platform::ShowMessageBox(this, QStringLiteral("Choose a division ratio"), platform::BoxIcon::Warning);
        return;
    }
    from_ = from;
    to_ = to;
    QDialog::accept();
}
