/*
 * Lets the user edit an old and a new time and the file name option. The public fields are the
 * exchange area: showEvent copies them into the controls and accept copies the controls back, so
 * the caller must set them before the dialog is shown.
 */
#include "tools/ui/DialogTimes.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

DialogTimes::DialogTimes(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Correct times"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    old_ = new QDateTimeEdit(this);
    new_ = new QDateTimeEdit(this);
    for (QDateTimeEdit* picker : {old_, new_}) {
        picker->setDisplayFormat(QString::fromLatin1(kFormat));
        // Whole seconds from 1970 on.
        picker->setMinimumDateTime(QDateTime::fromSecsSinceEpoch(0));
    }
    form->addRow(QStringLiteral("Old"), old_);
    form->addRow(QStringLiteral("New"), new_);
    layout->addLayout(form);
    filenames_ = new QCheckBox(QStringLiteral("Correct Filenames"), this);
    layout->addWidget(filenames_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DialogTimes::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DialogTimes::reject);
    layout->addWidget(buttons);
}

// Filling happens here and not in the constructor because the caller sets the fields only after
// construction.
void DialogTimes::showEvent(QShowEvent* e) {
    old_->setDateTime(QDateTime::fromSecsSinceEpoch(oldTime));
    new_->setDateTime(QDateTime::fromSecsSinceEpoch(newTime));
    filenames_->setChecked(correctFilenames != 0);
    QDialog::showEvent(e);
}

// Only OK writes the fields; Cancel leaves the caller's values as they were. A picker showing
// 00:01:40 on 1 January 1970 UTC gives 100.
void DialogTimes::accept() {
    oldTime = old_->dateTime().toSecsSinceEpoch();
    newTime = new_->dateTime().toSecsSinceEpoch();
    correctFilenames = filenames_->isChecked() ? 1 : 0;
    QDialog::accept();
}
