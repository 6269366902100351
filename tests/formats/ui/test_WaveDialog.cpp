/*
 * Opens the dialog with show() instead of exec(), so the test can work its lists and buttons
 * directly. Row indices and the shape go in through public fields before show(); closing turns the
 * selected rows into the result values, which are therefore read only after accept() or reject().
 */
#include "formats/ui/WaveDialog.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Matches the exact visible text and returns null when no button has it, so check the result
// before clicking.
QPushButton* Button(WaveDialog& d, const QString& text) {
    for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

TEST(WaveDialog, PresetsSetSelectionsAndResults) {
    struct Case {
        const char* button;
        double ratio, expansion, stretch, up, down;
        int shape;
    } cases[] = {
        {"Detector16", 16, 1, 1, 0, 0, 1},
        {"Stretch4", 16, 1, 4, 0, 0, 1},
        {"TimeExpand", 1, 10, 1, 10, 10, 0},
        {"Audible", 1, 1, 1, 10, 10, 0},
    };
    for (const auto& c : cases) {
        WaveDialog d;
        // No preset touches this row; it must still come back as 1000 after closing.
        d.minGapIndex = 2;
        d.show();
        QPushButton* b = Button(d, c.button);
        ASSERT_NE(b, nullptr) << c.button;
        b->click();
        EXPECT_TRUE(d.isVisible());  // presets leave the dialog open
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.divisionRatio, c.ratio) << c.button;
        EXPECT_EQ(d.timeExpansion, c.expansion) << c.button;
        EXPECT_EQ(d.stretching, c.stretch) << c.button;
        EXPECT_EQ(d.rampUp, c.up) << c.button;
        EXPECT_EQ(d.rampDown, c.down) << c.button;
        EXPECT_EQ(d.shape, c.shape) << c.button;
        EXPECT_EQ(d.minGap, 1000);  // the hidden list keeps its selection
    }
}

TEST(WaveDialog, FieldsInAndOutWithoutSelection) {
    WaveDialog d;
    d.divisionRatioIndex = 0;
    d.timeExpansionIndex = 6;
    d.shape = 0;
    d.show();
    EXPECT_EQ(d.List(1419)->count(), 11);
    EXPECT_EQ(d.List(1207)->count(), 14);
    EXPECT_EQ(d.List(1205)->item(10)->text(), "0");
    EXPECT_EQ(d.List(1207)->item(0)->text(), "250us");
    EXPECT_TRUE(d.findChild<QRadioButton*>()->isChecked());
    // Changes the list after show(): row 8 comes back as stretching 4 and as stretchingIndex 8.
    d.List(1204)->setCurrentRow(8);
    d.reject();  // results are set on Cancel too
    EXPECT_EQ(d.divisionRatio, 64);
    EXPECT_EQ(d.timeExpansion, 8);
    EXPECT_EQ(d.stretching, 4);
    // A list with no selected row gives -1, which stays distinct from a real ramp of 0.
    EXPECT_EQ(d.rampUp, -1);
    EXPECT_EQ(d.minGap, -1);
    EXPECT_EQ(d.stretchingIndex, 8);
    EXPECT_EQ(d.wholeFolder, 0);
}
