/*
 * Sets the colours of eight graph channels and the graph's dot size directly in theConfiguration.
 * Load paints the samples and checks the radio from there. Each user choice is stored first and
 * then announced to the main window through sheet_; the message is only a code without a value, so
 * this order matters. Without a sheet the setting still changes, but nothing is announced.
 */
#include "app/ui/PropOptionsGraphcolors.h"

#include "app/ui/PropOptions.h"
#include "core/VRconfiguration.h"
#include "display/ui/ViretaCode.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// channel is 0 to 7 for Graphcol1 to Graphcol8 and is not checked. The result refers to the
// setting itself, so assigning to it stores the colour.
int32_t& GraphColour(int channel) {
    VRconfiguration& c = theConfiguration;
    int32_t* colours[8] = {&c.Graphcol1, &c.Graphcol2, &c.Graphcol3, &c.Graphcol4,
                           &c.Graphcol5, &c.Graphcol6, &c.Graphcol7, &c.Graphcol8};
    return *colours[channel];
}

}  // namespace

PropOptionsGraphcolors::PropOptionsGraphcolors(QWidget* parent)
    : PropOptionsPage(QStringLiteral("Graph Parameters"), parent) {
    auto* grid = new QGridLayout(this);
    for (int ch = 0; ch < 8; ++ch) {
        const QByteArray text = QByteArray("Channel ") + QByteArray::number(ch + 1);
        QPushButton* button = AddColourButton(grid, ch, 0, 33501 + ch, 33201 + ch, text.constData(), &samples_[ch]);
        connect(button, &QPushButton::clicked, this, [this, ch] { ChooseColour(ch); });
    }
    auto* dotBox = new QGroupBox(QStringLiteral("Dot size"), this);
    auto* dotLayout = new QVBoxLayout(dotBox);
    static constexpr const char* kDotTexts[4] = {"1 pixel", "4 pixels", "9 pixels", "16 pixels"};
    for (int i = 0; i < 4; ++i) {
        dots_[i] = new QRadioButton(QString::fromLatin1(kDotTexts[i]), dotBox);
        dots_[i]->setObjectName(QStringLiteral("radio%1").arg(1133 + i));
        dotLayout->addWidget(dots_[i]);
        // The choice is stored at once and the graph told.
        connect(dots_[i], &QRadioButton::clicked, this, [this, i] {
            // The setting holds the button's position, 0 to 3, not a pixel count: "9 pixels" is
            // stored as 2.
            theConfiguration.GraphDotSize = i;
            if (sheet_) sheet_->SendToMainWindow(ViretaCode::kGraphDotSize);
        });
    }
    // Column 2 lies beyond the buttons (0) and their samples (1); the box spans the eight channel
    // rows.
    grid->addWidget(dotBox, 0, 2, 8, 1);
}

void PropOptionsGraphcolors::Load() {
    for (int ch = 0; ch < 8; ++ch) PaintSample(samples_[ch], GraphColour(ch));
    for (QRadioButton* r : dots_) r->setAutoExclusive(false);
    // A stored value outside 0 to 3 leaves each radio unchecked, which Qt permits only while the
    // buttons are not exclusive.
    for (int i = 0; i < 4; ++i) dots_[i]->setChecked(theConfiguration.GraphDotSize == i);
    for (QRadioButton* r : dots_) r->setAutoExclusive(true);
}

void PropOptionsGraphcolors::ChooseColour(int channel) {
    // The dialog starts at black whatever the channel's colour.
    int colour = 0;
    if (!PropOptions::ChooseColour(this, colour)) return;
    GraphColour(channel) = colour;
    PaintSample(samples_[channel], colour);
    if (sheet_) sheet_->SendToMainWindow(ViretaCode::kGraphColours);
}
