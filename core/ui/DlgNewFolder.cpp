/*
 * Asks for a folder name in a line edit. The public name field carries the text both ways:
 * showEvent copies it into the edit and accept copies it back, so a cancelled dialog leaves name
 * as the caller set it.
 */
#include "core/ui/DlgNewFolder.h"

#include "platform/ui/DialogUnits.h"

#include <QLineEdit>
#include <QPushButton>

using platform::DluRect;

DlgNewFolder::DlgNewFolder(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("New folder name"));
    setFixedSize(platform::DluSize(128, 45));
    edit_ = new QLineEdit(this);
    edit_->setGeometry(DluRect(7, 7, 114, 14));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DluRect(7, 26, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(DluRect(71, 26, 50, 14));
    connect(ok, &QPushButton::clicked, this, &DlgNewFolder::accept);
    connect(cancel, &QPushButton::clicked, this, &DlgNewFolder::reject);
}

void DlgNewFolder::showEvent(QShowEvent* e) {
    edit_->setText(name);
    QDialog::showEvent(e);
    // With the suggestion selected, typing replaces it at once.
    edit_->selectAll();
    edit_->setFocus();
}

void DlgNewFolder::accept() {
    name = edit_->text();
    QDialog::accept();
}
