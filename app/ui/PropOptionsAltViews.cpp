/*
 * Builds one check box for each of five alternate views and converts between the boxes and the
 * mask in bits. Box i, kShown[i] and kBits[i] belong together by index, so all three must keep one
 * order. Load has to run before Store: the boxes start unchecked, and Store rebuilds bits from
 * them alone.
 */
#include "app/ui/PropOptionsAltViews.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

PropOptionsAltViews::PropOptionsAltViews(QWidget* parent) : PropOptionsPage(QStringLiteral("Alt Views"), parent) {
    static constexpr struct {
        int id;
        const char* text;
    } kShown[5] = {{1628, "Freq only"}, {1629, "Slope"}, {1630, "TBC"}, {1631, "Cycles"}, {1632, "Comp+True (Horiz)"}},
      kHidden[4] = {
          {1633, "Comp + True (Vert)"}, {1634, "Slope (Vert)"}, {1635, "TBC (Vert)"}, {1636, "Cycles (Vert)"}};
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Cycle slected views through Shift-V"), this));
    for (int i = 0; i < 5; ++i) {
        boxes_[i] = new QCheckBox(QString::fromLatin1(kShown[i].text), this);
        boxes_[i]->setObjectName(QStringLiteral("check%1").arg(kShown[i].id));
        layout->addWidget(boxes_[i]);
    }
    // The vertical forms have no view to cycle to: their boxes stay hidden.
    for (const auto& h : kHidden) {
        auto* box = new QCheckBox(QString::fromLatin1(h.text), this);
        box->setObjectName(QStringLiteral("check%1").arg(h.id));
        box->setEnabled(false);
        box->hide();
    }
    layout->addStretch();
}

void PropOptionsAltViews::Load() {
    // With bits = 34 (2 + 32), boxes 1 and 4 are checked and the rest cleared.
    for (int i = 0; i < 5; ++i) boxes_[i]->setChecked((bits & kBits[i]) != 0);
}

bool PropOptionsAltViews::Store(QString&) {
    // Starting from zero lets += act as an OR, since the five bits are distinct. A bit outside
    // kBits, such as 16, is not carried over.
    bits = 0;
    for (int i = 0; i < 5; ++i)
        if (boxes_[i]->isChecked()) bits += kBits[i];
    return true;
}
