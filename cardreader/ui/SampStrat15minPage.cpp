/*
 * Shows 96 quarter-hour check boxes and writes each click straight into the strategy's time bins
 * or sun bins, chosen by one flag. Both pages share the building, loading and editing code; the
 * sun page differs in its labels, its bin set, when it recomputes the ratio, and its neighbours in
 * the wizard. Activation copies the bins into the boxes, and after that a box and its bin are
 * changed together. The page must be linked to a sheet and strategy before it is activated or
 * clicked.
 */
#include "cardreader/ui/SampStrat15minPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cardreader/SamplingStrategy.h"
#include "cardreader/ui/SampStrat15minBySunPage.h"
#include "cardreader/ui/SampStratSheet.h"

SampStrat15minPage::SampStrat15minPage(QWidget* parent)
    : SampStrat15minPage(SampStratSheet::kByTime,
                         QStringLiteral("Choose which 15 minute blocks to survey.  By time-of-day."),
                         QStringLiteral("Choose by 15 minute blocks. Bars toggle by hour."), false, parent) {}

SampStrat15minPage::SampStrat15minPage(int dialogId, const QString& caption, const QString& header, bool bySun,
                                       QWidget* parent)
    : SampStratPage(dialogId, caption, parent), bySun_(bySun) {
    // Build reads bySun_ and places the result label, so it runs after the initialiser list has
    // set the flag and the base class has made the label.
    Build(header);
}

void SampStrat15minPage::Build(const QString& header) {
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(header, this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    // Two columns of twelve hour rows: the evening half and the morning half.
    for (int h = 0; h < 24; ++h) {
        // Each half takes six grid columns: a bar, four boxes and a gap. Row 0 is left for the
        // headings. For h = 13 the bar goes to column 6, row 2, and its boxes to columns 7 to 10.
        const int column = (h / 12) * 6;
        const int row = h % 12 + 1;
        QString label;
        if (bySun_) {
            // Each half runs from six hours before its event to six hours after: h = 0 gives "-6
            // to -5 hrs", h = 11 gives "5 to 6 hrs", and h = 12 starts again at -6 for sunrise.
            const int k = h % 12 - 6;
            label = QStringLiteral("%1 to %2 hrs").arg(k).arg(k + 1);
        } else {
            // Bins count from noon, not midnight. h = 0 gives "1200-1300", h = 11 gives
            // "2300-0000" and h = 12 gives "0000-0100"; the modulo wraps the hour at midnight.
            label = QStringLiteral("%1-%2")
                        .arg((h + 12) % 24 * 100, 4, 10, QLatin1Char('0'))
                        .arg((h + 13) % 24 * 100, 4, 10, QLatin1Char('0'));
        }
        auto* bar = Named(new QPushButton(label, this), kFirstBar + h);
        bar->setAutoDefault(false);
        grid->addWidget(bar, row, column);
        connect(bar, &QPushButton::clicked, this, [this, h] { OnBar(h); });
        for (int q = 0; q < 4; ++q) {
            // The bin number is also the offset of the control id and the index in boxes_. On the
            // time page 18:45 is h = 6, q = 3, so bin 27.
            const int bin = 4 * h + q;
            auto* box = Named(new QCheckBox(this), kFirstBox + bin);
            box->setToolTip(QStringLiteral(":%1").arg(15 * q, 2, 10, QLatin1Char('0')));
            boxes_[static_cast<std::size_t>(bin)] = box;
            grid->addWidget(box, row, column + 1 + q);
            connect(box, &QCheckBox::clicked, this, [this, bin] { OnBox(bin); });
        }
    }
    if (bySun_) {
        grid->addWidget(new QLabel(QStringLiteral("Sunset"), this), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Sunrise"), this), 0, 6);
    }
    // Column 5 holds no widget; its minimum width keeps the two halves apart.
    grid->setColumnMinimumWidth(5, 24);
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* clear = Named(new QPushButton(QStringLiteral("Clear all"), this), kClearAll);
    auto* set = Named(new QPushButton(QStringLiteral("Set all"), this), kSetAll);
    for (QPushButton* b : {clear, set}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    top->addLayout(buttons);
    top->addWidget(ResultRow());
    top->addStretch(1);
    connect(clear, &QPushButton::clicked, this, [this] { OnClearAll(); });
    connect(set, &QPushButton::clicked, this, [this] { OnSetAll(); });
}

int SampStrat15minPage::Bin(int i) const { return bySun_ ? strategy_->GetSunBin(i) : strategy_->GetTimeBin(i); }

void SampStrat15minPage::SetBin(int i, int flag) {
    if (bySun_)
        strategy_->SetSunBin(i, flag);
    else
        strategy_->SetTimeBin(i, flag);
}

void SampStrat15minPage::OnSetActive() {
    sheet_->SetWizardButtons(SampStratSheet::kBack | SampStratSheet::kNext);
    // setChecked does not emit clicked, so loading the boxes does not run OnBox 96 times.
    for (int i = 0; i < 96; ++i) boxes_[static_cast<std::size_t>(i)]->setChecked(Bin(i) != 0);
    // Writing the boxes back leaves each bin at exactly 0 or 1, whatever nonzero value it held
    // before.
    for (int i = 0; i < 96; ++i) SetBin(i, boxes_[static_cast<std::size_t>(i)]->isChecked() ? 1 : 0);
    ShowRatio();
}

void SampStrat15minPage::OnBox(int bin) {
    SetBin(bin, boxes_[static_cast<std::size_t>(bin)]->isChecked() ? 1 : 0);
    // The sun page computes the sun for every night: it waits for a bar or
    // a whole set before it recomputes.
    if (!bySun_) ShowRatio();
}

// Inverts each box on its own rather than setting all four alike: on, off, off, on becomes off,
// on, on, off. The bins are written here because setChecked does not trigger OnBox.
void SampStrat15minPage::OnBar(int hour) {
    for (int q = 0; q < 4; ++q) {
        const int bin = 4 * hour + q;
        QCheckBox* box = boxes_[static_cast<std::size_t>(bin)];
        box->setChecked(!box->isChecked());
        SetBin(bin, box->isChecked() ? 1 : 0);
    }
    if (!bySun_) ShowRatio();
}

// Recomputes the ratio once, after the last bin, and does so on the sun page too.
void SampStrat15minPage::SetAll(int flag) {
    for (int i = 0; i < 96; ++i) {
        SetBin(i, flag);
        boxes_[static_cast<std::size_t>(i)]->setChecked(flag != 0);
    }
    ShowRatio();
}

int SampStrat15minPage::OnWizardBack() { return SampStratSheet::kSessionPresets; }

// With both flexible modes on, the sun page follows this one. Otherwise the position page comes
// next if the strategy needs a position, and the power page if not.
int SampStrat15minPage::OnWizardNext() {
    int sun = 0, time = 0;
    strategy_->GetFlexibleModes(sun, time);
    if (sun) return SampStratSheet::kBySun;
    return strategy_->NeedsPosition() ? SampStratSheet::kPosition : SampStratSheet::kPower;
}

SampStrat15minBySunPage::SampStrat15minBySunPage(QWidget* parent)
    : SampStrat15minPage(
          SampStratSheet::kBySun, QStringLiteral("Choose 15 minute blocks to survey.  Relative to sunset/sunrise."),
          QStringLiteral("Choose by 15 minute blocks. Bars toggle by hour. Relative to Sun."), true, parent) {}

// Mirrors the way forward: the time page comes before this one when time blocks are on, else the
// presets page does.
int SampStrat15minBySunPage::OnWizardBack() {
    int sun = 0, time = 0;
    strategy_->GetFlexibleModes(sun, time);
    return time ? SampStratSheet::kByTime : SampStratSheet::kSessionPresets;
}

int SampStrat15minBySunPage::OnWizardNext() {
    return strategy_->NeedsPosition() ? SampStratSheet::kPosition : SampStratSheet::kPower;
}
