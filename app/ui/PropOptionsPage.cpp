/*
 * Supplies the pages with colour conversion, sample painting and the button-and-sample pair they
 * build their colour rows from.
 */
#include "app/ui/PropOptionsPage.h"

#include <QColor>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

PropOptionsPage::PropOptionsPage(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {}

// 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF. Bits above the low 24 are ignored.
QColor PropOptionsPage::ToQColor(int colorref) {
    const auto c = static_cast<unsigned>(colorref);
    return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
}

// Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023. Alpha is dropped.
int PropOptionsPage::ToColorRef(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

void PropOptionsPage::PaintSample(QLabel* sample, int colorref) {
    const QString name = ToQColor(colorref).name();
    sample->setStyleSheet(QStringLiteral("background-color: %1; color: %1; border: 1px solid gray;").arg(name));
    // The property keeps the number as passed in, so the colour can be read from the label without
    // parsing its style sheet.
    sample->setProperty("colorref", colorref);
    sample->update();
}

// The pair takes column and column + 1, so pairs set side by side need a step of two columns. The
// label is returned through sample, which must not be null.
QPushButton* PropOptionsPage::AddColourButton(QGridLayout* grid, int row, int column, int buttonId, int sampleId,
                                              const char* text, QLabel** sample) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QStringLiteral("button%1").arg(buttonId));
    auto* box = new QLabel(this);
    box->setObjectName(QStringLiteral("sample%1").arg(sampleId));
    box->setMinimumSize(40, 18);
    grid->addWidget(button, row, column);
    grid->addWidget(box, row, column + 1);
    *sample = box;
    return button;
}
