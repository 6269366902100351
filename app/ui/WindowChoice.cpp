/*
 * Shows ten radios for each axis and turns a pair of choices into a rectangle in twelfths. One
 * index, 0 to 9, ties together the span table, both radio tables, the button arrays and the public
 * choice fields, so their order must change together. The fields are copied to the radios on
 * showing and read back on OK; Cancel leaves them as they were.
 */
#include "app/ui/WindowChoice.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Start and end, in twelfths, of the span each radio index stands for.
constexpr int kSpan[10][2] = {{0, 12}, {0, 6}, {6, 12}, {0, 4}, {4, 8}, {8, 12}, {0, 3}, {3, 6}, {6, 9}, {9, 12}};

struct Radio {
    int id;
    const char* text;
    const char* box;  // the box the radio opens, or null
};

// The first entry must name a box, because MakeGroup has no row to put a radio in until a box is
// opened.
constexpr Radio kHeight[10] = {
    {1608, "1 height", "Full size"},
    {1547, "1", "1/2 height"},
    {1594, "2", nullptr},
    {1344, "1", "1/3 height"},
    {1345, "2", nullptr},
    {1546, "3", nullptr},
    {1595, "1", "1/4 height"},
    {1596, "2", nullptr},
    {1353, "3", nullptr},
    {1597, "4", nullptr},
};
constexpr Radio kWidth[10] = {
    {1609, "1 width", "Full size"}, {1598, "A", "1/2 width"}, {1599, "B", nullptr},     {1600, "A", "1/3 width"},
    {1601, "B", nullptr},           {1602, "C", nullptr},     {1603, "A", "1/4 width"}, {1604, "B", nullptr},
    {1605, "C", nullptr},           {1606, "D", nullptr},
};

// One column of boxes holding the ten radios of a group, in tab order.
QWidget* MakeGroup(QWidget* parent, const Radio (&radios)[10], std::array<QRadioButton*, 10>& out) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    // Qt makes radios exclusive only among children of one parent, and these end up in separate
    // boxes. The shared group keeps a single choice over all ten.
    auto* group = new QButtonGroup(column);
    QHBoxLayout* row = nullptr;
    for (int i = 0; i < 10; ++i) {
        if (radios[i].box) {
            auto* box = new QGroupBox(QString::fromLatin1(radios[i].box), column);
            row = new QHBoxLayout(box);
            layout->addWidget(box);
        }
        auto* radio = new QRadioButton(QString::fromLatin1(radios[i].text), column);
        radio->setObjectName(QStringLiteral("radio%1").arg(radios[i].id));
        group->addButton(radio, i);
        row->addWidget(radio);
        out[i] = radio;
    }
    return column;
}

}  // namespace

WindowChoice::WindowChoice(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Dialog"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(MakeGroup(this, kHeight, heights_), 0, 0);
    grid->addWidget(MakeGroup(this, kWidth, widths_), 0, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &WindowChoice::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WindowChoice::reject);
    grid->addWidget(buttons, 1, 0, 1, 2);
}

// Twelve divides evenly by 2, 3 and 4, so every edge is a whole number. Height 4 and width 9 give
// top 4, bottom 8, left 9, right 12: the middle third of the height in the rightmost quarter.
VRRect WindowChoice::PlacementRect(int heightChoice, int widthChoice) {
    VRRect r;
    if (heightChoice >= 0 && heightChoice < 10) {
        r.top = kSpan[heightChoice][0];
        r.bottom = kSpan[heightChoice][1];
    }
    if (widthChoice >= 0 && widthChoice < 10) {
        r.left = kSpan[widthChoice][0];
        r.right = kSpan[widthChoice][1];
    }
    return r;
}

// Done on showing rather than in the constructor, since the caller sets the fields after
// construction.
void WindowChoice::showEvent(QShowEvent* e) {
    // A choice outside the groups checks no radio.
    for (int i = 0; i < 10; ++i) {
        heights_[i]->setChecked(i == heightChoice);
        widths_[i]->setChecked(i == widthChoice);
    }
    QDialog::showEvent(e);
}

// The fields are filled before the base call ends the dialog. An axis with no radio checked keeps
// its earlier value.
void WindowChoice::accept() {
    for (int i = 0; i < 10; ++i) {
        if (heights_[i]->isChecked()) heightChoice = i;
        if (widths_[i]->isChecked()) widthChoice = i;
    }
    QDialog::accept();
}
