/*
 * Offers one radio group for the sampling period and one for the serial port, and exchanges the
 * choices through two public indexes. The caller sets the indexes before exec(); showEvent turns
 * them into checked buttons and accept() turns the checked buttons back.
 */
#include "devices/ui/TRHDlgSetup.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

TRHDlgSetup::TRHDlgSetup(QWidget* parent)
    : QDialog(parent), sampling_(new QButtonGroup(this)), port_(new QButtonGroup(this)) {
    setWindowTitle(QStringLiteral("Setup"));
    auto* rates = new QGroupBox(QStringLiteral("Sampling Rate"));
    auto* rateLayout = new QVBoxLayout(rates);
    const char* rateTexts[] = {"5 seconds", "10 seconds", "15 seconds", "30 seconds", "1 minute",
                               "2 minutes", "5 minutes",  "10 minutes", "15 minutes"};
    for (int i = 0; i < 9; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(rateTexts[i]));
        // A button's id is its group's base plus the index, so "30 seconds" at index 3 has id
        // 1012. The order of the texts must match the table of seconds in
        // TRHgraphView::SamplingSeconds.
        sampling_->addButton(b, 1009 + i);
        rateLayout->addWidget(b);
    }
    auto* ports = new QGroupBox(QStringLiteral("Serial Port"));
    auto* portLayout = new QVBoxLayout(ports);
    for (int i = 0; i < 8; ++i) {
        auto* b = new QRadioButton(QString::number(i + 1));
        port_->addButton(b, 1018 + i);
        portLayout->addWidget(b);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* groups = new QHBoxLayout;
    groups->addWidget(rates);
    groups->addWidget(ports);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(buttons);
}

void TRHDlgSetup::showEvent(QShowEvent* e) {
    // An index of -1 asks for id 1008, which no button has, so the group stays unchecked.
    if (QAbstractButton* b = sampling_->button(1009 + samplingIndex)) b->setChecked(true);
    if (QAbstractButton* b = port_->button(1018 + portIndex)) b->setChecked(true);
    QDialog::showEvent(e);
}

// checkedId() is -1 for a group without a choice, and its index then keeps its value. Cancel does
// not come through here.
void TRHDlgSetup::accept() {
    if (sampling_->checkedId() >= 1009) samplingIndex = sampling_->checkedId() - 1009;
    if (port_->checkedId() >= 1018) portIndex = port_->checkedId() - 1018;
    QDialog::accept();
}
