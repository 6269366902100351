/*
 * Builds an options page with a colour button and sample for the main channel and for eight single
 * channels, and edits the colours held in its state member. Load paints the samples and name texts
 * from state and the configuration, so state has to be filled before it runs. A click goes to
 * ChooseColour, which changes state, repaints one sample and sends the whole state through the
 * sheet.
 */
#include "app/ui/PropOptionsZCAcolors.h"

#include "app/ui/PropOptions.h"
#include "core/VRconfiguration.h"
#include "platform/ui/Windows1252.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// The channel counts from 0 to 7 and is not checked here; 2 gives ZCAname3.
const std::string& ChannelName(int channel) {
    const VRconfiguration& c = theConfiguration;
    const std::string* names[8] = {&c.ZCAname1, &c.ZCAname2, &c.ZCAname3, &c.ZCAname4,
                                   &c.ZCAname5, &c.ZCAname6, &c.ZCAname7, &c.ZCAname8};
    return *names[channel];
}

}  // namespace

PropOptionsZCAcolors::PropOptionsZCAcolors(QWidget* parent) : PropOptionsPage(QStringLiteral("ZCAcolors"), parent) {
    auto* grid = new QGridLayout(this);
    QPushButton* main = AddColourButton(grid, 0, 0, 33500, 33200, "Main Channel", &samples_[9]);
    connect(main, &QPushButton::clicked, this, [this] { ChooseColour(9); });
    // The name texts of channels 3 and 4 carry each other's numbers.
    static constexpr int kNameIds[8] = {1280, 1281, 1283, 1282, 1284, 1285, 1286, 1287};
    for (int ch = 0; ch < 8; ++ch) {
        const QByteArray text = QByteArray("Channel ") + QByteArray::number(ch + 1);
        QPushButton* button = AddColourButton(grid, ch + 1, 0, 33501 + ch, 33201 + ch, text.constData(), &samples_[ch]);
        connect(button, &QPushButton::clicked, this, [this, ch] { ChooseColour(ch); });
        names_[ch] = new QLabel(this);
        names_[ch]->setObjectName(QStringLiteral("text%1").arg(kNameIds[ch]));
        grid->addWidget(names_[ch], ch + 1, 2);
    }
    grid->setRowStretch(9, 1);
}

void PropOptionsZCAcolors::Load() {
    // Entry 8 has no button and stays null, hence the test.
    for (int i = 0; i < 10; ++i)
        if (samples_[i]) PaintSample(samples_[i], state.Colour[i]);
    for (int ch = 0; ch < 8; ++ch) names_[ch]->setText(platform::FromWindows1252(ChannelName(ch)));
}

void PropOptionsZCAcolors::ChooseColour(int index) {
    // The picker works on a copy, so a cancelled choice leaves state and the sample as they were.
    int colour = state.Colour[index];
    if (!PropOptions::ChooseColour(this, colour)) return;
    state.Colour[index] = colour;
    PaintSample(samples_[index], colour);
    if (sheet_) sheet_->SendViewStateChange(ViewStateChange::Of(ViewStateCode::kDisplaySettings, &state));
}
