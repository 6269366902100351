/*
 * Lets the user pick or type two numbers. The public fields go into the boxes on each showing and
 * come back in done(), through which QDialog passes both accept and reject.
 */
#include "app/ui/WindowSizer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include <climits>
#include <cstdlib>

WindowSizer::WindowSizer(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Set Window Size"));
    auto* form = new QFormLayout(this);
    widthBox_ = new QComboBox(this);
    heightBox_ = new QComboBox(this);
    widthBox_->setObjectName(QStringLiteral("combo1557"));
    heightBox_->setObjectName(QStringLiteral("combo1558"));
    for (QComboBox* box : {widthBox_, heightBox_}) {
        box->setEditable(true);
        // Without this, pressing Enter on a typed number would add it to the list.
        box->setInsertPolicy(QComboBox::NoInsert);
        for (int v = 80; v <= 1280; v += 80) box->addItem(QString::number(v), v);
    }
    form->addRow(QStringLiteral("Width"), widthBox_);
    form->addRow(QStringLiteral("Height"), heightBox_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &WindowSizer::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WindowSizer::reject);
    form->addRow(buttons);
}

// " 640px" gives 640 and "px" gives 0. strtoll itself stops at the limits of long long, so even a
// longer run of digits ends at INT_MAX here.
int WindowSizer::LeadingNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const long long v = std::strtoll(bytes.constData(), nullptr, 10);
    // Out of int's range the number saturates rather than wrapping.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

void WindowSizer::showEvent(QShowEvent* e) {
    widthBox_->setEditText(QString::number(width));
    heightBox_->setEditText(QString::number(height));
    QDialog::showEvent(e);
}

void WindowSizer::done(int result) {
    // Read before the base call, so handlers of the finished signal already see the new numbers.
    width = LeadingNumber(widthBox_->currentText());
    height = LeadingNumber(heightBox_->currentText());
    QDialog::done(result);
}
