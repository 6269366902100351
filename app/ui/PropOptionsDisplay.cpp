/*
 * Edits the page's own state through radios, a list, a check box and ten colour buttons. Load
 * fills the controls from state, and Store reads the dot size, pixel spacing and retain switch
 * back into it. Colours skip Store: ChooseColour writes them to state as soon as the dialog is
 * accepted. User actions also send a change through sheet_, when there is one, so the view follows
 * while the sheet is open.
 */
#include "app/ui/PropOptionsDisplay.h"

#include "app/ui/PropOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The values state.DotSize takes. The position matches dots_ and the button texts, so the three
// must stay in step.
constexpr int kDotSizes[4] = {1, 4, 9, 16};

// One colour button. The two ids become object names, and the member pointers let a single
// ChooseColour serve each row, whichever fields it sets. A row's position in kRows is also its
// position in samples_.
struct ColourRow {
    int button;
    int sample;
    const char* text;
    int VRviewstate::*first;
    int VRviewstate::*second;  // null: one field
    bool measure;              // in the measure window's box
};

constexpr ColourRow kRows[10] = {
    {33509, 1463, "Background", &VRviewstate::ColourBack, nullptr, false},
    {33510, 33211, "Y bars", &VRviewstate::ColourYbars, &VRviewstate::ColourXbars, false},
    {33511, 33212, "Scale", &VRviewstate::ColourYscale, &VRviewstate::ColourXscale, false},
    {33512, 33213, "Axes", &VRviewstate::ColourXaxes, &VRviewstate::ColourYaxes, false},
    {33513, 1457, "Dots", &VRviewstate::ColourOnDots, nullptr, false},
    {33514, 33209, "Off Dots", &VRviewstate::ColourOffDots, nullptr, false},
    {33515, 33201, "Maindots", &VRviewstate::ColourMainDots, nullptr, false},
    {33516, 33216, "Background", &VRviewstate::ColourMeasureBackground, nullptr, true},
    {33517, 33214, "Text", &VRviewstate::ColourMeasureText, nullptr, true},
    {33518, 33215, "TextBkgnd", &VRviewstate::ColourMeasureTextBackground, nullptr, true},
};

}  // namespace

PropOptionsDisplay::PropOptionsDisplay(QWidget* parent) : PropOptionsPage(QStringLiteral("Display"), parent) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left);

    auto* dotBox = new QGroupBox(QStringLiteral("Dot size"), this);
    auto* dotLayout = new QVBoxLayout(dotBox);
    static constexpr const char* kDotTexts[4] = {"1 pixel", "4 pixels", "9 pixels", "16 pixels"};
    for (int i = 0; i < 4; ++i) {
        dots_[i] = new QRadioButton(QString::fromLatin1(kDotTexts[i]), dotBox);
        dots_[i]->setObjectName(QStringLiteral("radio%1").arg(1133 + i));
        dotLayout->addWidget(dots_[i]);
        // Qt emits clicked for a user's click but not for setChecked, so Load can set the radios
        // without sending changes to the view.
        connect(dots_[i], &QRadioButton::clicked, this, [this, i] {
            if (sheet_) sheet_->SendViewStateChange(ViewStateChange::Of(ViewStateCode::kDotSize, kDotSizes[i]));
        });
    }
    left->addWidget(dotBox);

    auto* pixelsBox = new QGroupBox(QStringLiteral("Pixels between calls (compressed)"), this);
    pixels_ = new QComboBox(pixelsBox);
    pixels_->setObjectName(QStringLiteral("combo1446"));
    // The items run from 0 without gaps, so the list index is itself the pixel count; the handler
    // below, Load and Store rely on that.
    for (int v = 0; v <= 20; ++v) pixels_->addItem(QString::number(v));
    (new QVBoxLayout(pixelsBox))->addWidget(pixels_);
    left->addWidget(pixelsBox);
    connect(pixels_, &QComboBox::activated, this, [this](int index) {
        state.PixelsBetweenCalls = index;
        if (sheet_) sheet_->SendViewStateChange(ViewStateChange::Of(ViewStateCode::kPixelsBetweenCalls, index));
    });

    retain_ = new QCheckBox(QStringLiteral("Retain dot status from file"), this);
    retain_->setObjectName(QStringLiteral("check1472"));
    left->addWidget(retain_);
    connect(retain_, &QCheckBox::clicked, this, [this](bool checked) {
        state.RetainStatus = checked ? 1 : 0;
        if (sheet_) sheet_->SendViewStateChange(ViewStateChange::Of(ViewStateCode::kRetainStatus, checked ? 1 : 0));
    });
    left->addStretch();

    auto* coloursBox = new QGroupBox(QStringLiteral("Colours"), this);
    auto* colours = new QGridLayout(coloursBox);
    auto* measureBox = new QGroupBox(QStringLiteral("Measure Window colours"), this);
    auto* measure = new QGridLayout(measureBox);
    // The two group boxes have separate grids, each counting its rows from 0: kRows[7], the first
    // measure row, lands in row 0 of its own grid.
    int row = 0;
    int measureRow = 0;
    for (int i = 0; i < 10; ++i) {
        const ColourRow& r = kRows[i];
        QGridLayout* grid = r.measure ? measure : colours;
        QPushButton* button =
            AddColourButton(grid, r.measure ? measureRow++ : row++, 0, r.button, r.sample, r.text, &samples_[i]);
        connect(button, &QPushButton::clicked, this, [this, i] { ChooseColour(i); });
    }
    auto* right = new QVBoxLayout;
    right->addWidget(coloursBox);
    right->addWidget(measureBox);
    right->addStretch();
    layout->addLayout(right);
}

void PropOptionsDisplay::Load() {
    // A size that is none of the four checks no radio.
    for (QRadioButton* r : dots_) r->setAutoExclusive(false);
    // Qt ignores setChecked(false) on the checked button of an exclusive group. Without the switch
    // around this loop, going from size 4 to an unlisted size 5 would leave "4 pixels" checked.
    for (int i = 0; i < 4; ++i) dots_[i]->setChecked(state.DotSize == kDotSizes[i]);
    for (QRadioButton* r : dots_) r->setAutoExclusive(true);
    // Index -1 shows an empty list for a value outside 0 to 20, rather than a wrong number.
    pixels_->setCurrentIndex(state.PixelsBetweenCalls >= 0 && state.PixelsBetweenCalls <= 20 ? state.PixelsBetweenCalls
                                                                                             : -1);
    retain_->setChecked(state.RetainStatus != 0);
    PaintSamples();
}

bool PropOptionsDisplay::Store(QString&) {
    // With no radio checked, DotSize keeps its value, so an unlisted size survives opening and
    // closing the page.
    for (int i = 0; i < 4; ++i)
        if (dots_[i]->isChecked()) state.DotSize = kDotSizes[i];
    // The same holds here: a spacing of 25 was loaded as index -1 and stays 25 unless the user
    // picks an entry.
    if (pixels_->currentIndex() >= 0) state.PixelsBetweenCalls = pixels_->currentIndex();
    state.RetainStatus = retain_->isChecked() ? 1 : 0;
    return true;
}

void PropOptionsDisplay::PaintSamples() {
    // A row with two fields shows the first one only; the second may differ until a colour is
    // chosen for that row.
    for (int i = 0; i < 10; ++i) PaintSample(samples_[i], state.*kRows[i].first);
}

void PropOptionsDisplay::ChooseColour(int row) {
    const ColourRow& r = kRows[row];
    int colour = state.*r.first;
    // colour goes in as the dialog's starting value and comes back as the choice. On a refusal
    // neither state nor the sample has been touched.
    if (!PropOptions::ChooseColour(this, colour)) return;
    state.*r.first = colour;
    // Choosing "Y bars" sets ColourYbars and ColourXbars alike, so the pair is equal from then on.
    if (r.second) state.*r.second = colour;
    PaintSample(samples_[row], colour);
    // The change carries the address of the page's own state, so state must hold the new colour
    // before this call.
    if (sheet_) sheet_->SendViewStateChange(ViewStateChange::Of(ViewStateCode::kDisplaySettings, &state));
}
