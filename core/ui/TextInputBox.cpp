/*
 * Lays out the box in dialog units and carries the text between the public fields and the edit
 * field, in at each show and out on OK.
 */
#include "core/ui/TextInputBox.h"

#include "platform/ui/DialogUnits.h"

#include <QLineEdit>
#include <QPushButton>

using platform::DluRect;

TextInputBox::TextInputBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Please enter text"));
    setFixedSize(platform::DluSize(186, 44));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("edit1517"));
    edit_->setGeometry(DluRect(7, 5, 172, 14));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DluRect(71, 25, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(DluRect(129, 25, 50, 14));
    connect(ok, &QPushButton::clicked, this, &TextInputBox::accept);
    connect(cancel, &QPushButton::clicked, this, &TextInputBox::reject);
}

void TextInputBox::showEvent(QShowEvent* e) {
    edit_->setText(text);
    setWindowTitle(title);
    QDialog::showEvent(e);
    edit_->setFocus();
}

// Reads the edit field before the base call ends exec(), so that the caller finds the new text;
// Cancel goes to reject and leaves text as it was.
void TextInputBox::accept() {
    text = edit_->text();
    QDialog::accept();
}
