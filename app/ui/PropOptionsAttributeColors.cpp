/*
 * Offers a button and a sample box for each of sixteen dot attribute colours. Load paints the
 * samples from theConfiguration; a confirmed choice goes to theConfiguration and state first, then
 * to the sample, and last to the sheet, so the view is told when both copies already agree. The
 * page has no Store, as nothing waits for it to close.
 */
#include "app/ui/PropOptionsAttributeColors.h"

#include "app/ui/PropOptions.h"
#include "core/VRconfiguration.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Maps index 0 to 15 to attributes 16 to 31, unchecked. The result refers into theConfiguration,
// so Load reads and ChooseColour writes through the same table.
int32_t& AttributeSetting(int index) {
    VRconfiguration& c = theConfiguration;
    int32_t* colours[16] = {&c.AttribColor16, &c.AttribColor17, &c.AttribColor18, &c.AttribColor19,
                            &c.AttribColor20, &c.AttribColor21, &c.AttribColor22, &c.AttribColor23,
                            &c.AttribColor24, &c.AttribColor25, &c.AttribColor26, &c.AttribColor27,
                            &c.AttribColor28, &c.AttribColor29, &c.AttribColor30, &c.AttribColor31};
    return *colours[index];
}

}  // namespace

PropOptionsAttributeColors::PropOptionsAttributeColors(QWidget* parent)
    : PropOptionsPage(QStringLiteral("Attribute Colours"), parent) {
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 16; ++i) {
        const QByteArray text = QByteArray("Attrib ") + QByteArray::number(16 + i);
        // Eight pairs go down before the next two columns start: i = 9 gives "Attrib 25" at row 1,
        // column 2, with ids 1645 and 1675.
        QPushButton* button =
            AddColourButton(grid, i % 8, (i / 8) * 2, 1636 + i, 1666 + i, text.constData(), &samples_[i]);
        connect(button, &QPushButton::clicked, this, [this, i] { ChooseColour(i); });
    }
    grid->setRowStretch(8, 1);
}

void PropOptionsAttributeColors::Load() {
    for (int i = 0; i < 16; ++i) PaintSample(samples_[i], AttributeSetting(i));
}

void PropOptionsAttributeColors::ChooseColour(int index) {
    int colour = state.AttribColor[index];
    if (!PropOptions::ChooseColour(this, colour)) return;
    AttributeSetting(index) = colour;
    state.AttribColor[index] = colour;
    PaintSample(samples_[index], colour);
    if (sheet_) sheet_->SendViewStateChange(ViewStateChange::Of(ViewStateCode::kDisplaySettings, &state));
}
