/*
 * The list is filled late, by whichever of showing or accepting comes first, so fields and chosen
 * can be set after construction. Accepting turns the current row back into chosen.
 */
#include "app/ui/DlgFieldChoice.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace {
const QString kNone = QStringLiteral("<none>");
}

DlgFieldChoice::DlgFieldChoice(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Choose field"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("list1123"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgFieldChoice::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgFieldChoice::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &DlgFieldChoice::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
}

void DlgFieldChoice::OnInitDialog() {
    initialised_ = true;
    list_->clear();
    list_->addItem(kNone);
    int selected = 0;
    for (const QString& name : fields.split(QLatin1Char('\t'))) {
        if (name.isEmpty()) continue;
        list_->addItem(name);
        // Row 0 means nothing matched yet, so the first of duplicate names wins. With "B" chosen
        // in that example, selected becomes 2.
        if (selected == 0 && name == chosen) selected = list_->count() - 1;
    }
    list_->setCurrentRow(selected);
}

void DlgFieldChoice::showEvent(QShowEvent* e) {
    if (!initialised_) OnInitDialog();
    QDialog::showEvent(e);
}

void DlgFieldChoice::accept() {
    // OK without a show still needs the rows; otherwise the preset would be lost.
    if (!initialised_) OnInitDialog();
    const QListWidgetItem* item = list_->currentItem();
    const QString text = item ? item->text() : kNone;
    chosen = text == kNone ? QString() : text;
    QDialog::accept();
}
