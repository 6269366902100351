/*
 * Drives a progress bar either in plain integer units or through a linear map from a real interval
 * onto 0..kScaledMax. SetScaledRange comes before SetScaledPos, which reads the scale_ and low_
 * stored there.
 */
#include "core/ui/DialogProgress.h"

#include "platform/ui/DialogUnits.h"

#include <QProgressBar>
#include <algorithm>
#include <cmath>

DialogProgress::DialogProgress(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Please Wait ...."));
    setFixedSize(platform::DluSize(165, 17));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress3334"));
    bar_->setGeometry(platform::DluRect(2, 0, 161, 17));
    bar_->setTextVisible(false);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    setModal(false);
    show();
}

void DialogProgress::SetPos(int pos) { bar_->setValue(pos); }

void DialogProgress::SetRange(int a, int b) { bar_->setRange(std::min(a, b), std::max(a, b)); }

void DialogProgress::SetScaledRange(double a, double b) {
    // Equal ends would divide by zero. Ends 10 and 20 give low_ 10 and scale_ 100000, so the value
    // 12.5 lands on 250000.
    if (a != b) {
        low_ = std::min(a, b);
        scale_ = kScaledMax / std::fabs(a - b);
    }
    bar_->setRange(0, kScaledMax);
}

void DialogProgress::SetScaledPos(double value) {
    const double p = scale_ * (value - low_);
    // A NaN fails both comparisons and so leaves the bar alone too.
    if (p >= 0.0 && p <= kScaledMax) bar_->setValue(static_cast<int>(std::floor(p + 0.5)));
}

int DialogProgress::Pos() const { return bar_->value(); }
int DialogProgress::Minimum() const { return bar_->minimum(); }
int DialogProgress::Maximum() const { return bar_->maximum(); }
