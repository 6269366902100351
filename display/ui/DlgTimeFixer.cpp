/*
 * Edits two local times and a file-name flag through public members that hold the values before
 * and after the dialog runs. The constructor sets both times to now, showEvent copies the members
 * into the controls, and accept copies the controls back. Cancel goes straight to QDialog::reject,
 * so the members then keep what they held.
 */
#include "display/ui/DlgTimeFixer.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace {

// Day, short month name, year, two blanks, the time to the second.
constexpr const char* kPickerFormat = "dd MMM yyyy  HH:mm:ss";

QDateTimeEdit* Picker(QWidget* parent, int control) {
    auto* p = new QDateTimeEdit(parent);
    p->setObjectName(QStringLiteral("datetime%1").arg(control));
    p->setDisplayFormat(QString::fromLatin1(kPickerFormat));
    // Matches the local time that QDateTime::fromSecsSinceEpoch yields in showEvent, so the
    // calendar seconds survive the trip through the picker.
    p->setTimeSpec(Qt::LocalTime);
    return p;
}

}  // namespace

DlgTimeFixer::DlgTimeFixer(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Correct times"));
    NewTime = OldTime = std::time(nullptr);
    old_ = Picker(this, 1009);
    new_ = Picker(this, 1011);
    names_ = new QCheckBox(QStringLiteral("Correct Filenames"), this);
    names_->setObjectName(QStringLiteral("check1207"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Old"), old_);
    form->addRow(QStringLiteral("New"), new_);
    form->addRow(QString(), names_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgTimeFixer::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void DlgTimeFixer::showEvent(QShowEvent* e) {
    // The controls are filled here and not in the constructor, because the caller sets the members
    // after construction.
    old_->setDateTime(QDateTime::fromSecsSinceEpoch(OldTime));
    new_->setDateTime(QDateTime::fromSecsSinceEpoch(NewTime));
    names_->setChecked(CorrectFileNames != 0);
    QDialog::showEvent(e);
}

void DlgTimeFixer::accept() {
    // The members must be written before QDialog::accept, which ends exec() and lets the caller
    // read them.
    OldTime = static_cast<std::time_t>(old_->dateTime().toSecsSinceEpoch());
    NewTime = static_cast<std::time_t>(new_->dateTime().toSecsSinceEpoch());
    CorrectFileNames = names_->isChecked() ? 1 : 0;
    QDialog::accept();
}
