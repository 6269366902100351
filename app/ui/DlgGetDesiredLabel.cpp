/*
 * Passes a short label through one edit field: showing the dialog loads label into it, and only
 * accepting writes it back, so a cancelled run leaves label as it was.
 */
#include "app/ui/DlgGetDesiredLabel.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

DlgGetDesiredLabel::DlgGetDesiredLabel(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Desired label"));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edit1627"));
    edit_->setMaxLength(12);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgGetDesiredLabel::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
}

void DlgGetDesiredLabel::showEvent(QShowEvent* e) {
    // Selected whole, so that typing replaces the previous label at once.
    edit_->setText(label.left(12));
    edit_->selectAll();
    edit_->setFocus();
    QDialog::showEvent(e);
}

void DlgGetDesiredLabel::accept() {
    label = edit_->text().left(12);
    QDialog::accept();
}
