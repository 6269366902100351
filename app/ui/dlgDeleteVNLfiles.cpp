/*
 * Asks for confirmation with one check box and passes the answer on in deleteFromDisk, which
 * Cancel leaves unchanged.
 */
#include "app/ui/dlgDeleteVNLfiles.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

dlgDeleteVNLfiles::dlgDeleteVNLfiles(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Deleting files from VNL list"));
    auto* group = new QGroupBox(QStringLiteral("Warning - Cannot undo !"), this);
    // The box starts clear whatever deleteFromDisk holds, as the field is never copied into it.
    check_ = new QCheckBox(QStringLiteral("Delete from disk ?"), group);
    check_->setObjectName(QStringLiteral("check1466"));
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(check_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &dlgDeleteVNLfiles::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &dlgDeleteVNLfiles::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

void dlgDeleteVNLfiles::accept() {
    // Stored before the base call, so handlers of the accepted signal find it set.
    deleteFromDisk = check_->isChecked();
    QDialog::accept();
}
