// The placement and window-size dialogs: the tile a choice stands for, and
// the numbers the size dialog hands back.
#include "app/ui/WindowChoice.h"
#include "app/ui/WindowSizer.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(WindowChoice, EachChoiceIsItsTileInTwelfths) {
    // Choice index -> span; the height gives top and bottom, the width left
    // and right.
    const int span[10][2] = {{0, 12}, {0, 6}, {6, 12}, {0, 4}, {4, 8}, {8, 12}, {0, 3}, {3, 6}, {6, 9}, {9, 12}};
    for (int h = 0; h < 10; ++h)
        for (int w = 0; w < 10; ++w) {
            const VRRect r = WindowChoice::PlacementRect(h, w);
            EXPECT_EQ(r, (VRRect{span[w][0], span[h][0], span[w][1], span[h][1]})) << h << " " << w;
        }
    EXPECT_EQ(WindowChoice::PlacementRect(5, 8), (VRRect{6, 8, 9, 12}));
    // A choice outside the groups gives an empty span at 0 on its axis.
    EXPECT_EQ(WindowChoice::PlacementRect(10, 1), (VRRect{0, 0, 6, 0}));
    EXPECT_EQ(WindowChoice::PlacementRect(2, -1), (VRRect{0, 6, 0, 12}));
}

TEST(WindowChoice, OkTakesTheCheckedRadiosAndCancelKeepsTheChoice) {
    for (bool ok : {true, false}) {
        WindowChoice d;
        d.heightChoice = 1;
        d.widthChoice = 2;
        QTimer::singleShot(0, &d, [&d, ok] {
            EXPECT_TRUE(d.HeightRadio(1)->isChecked());
            EXPECT_TRUE(d.WidthRadio(2)->isChecked());
            d.HeightRadio(5)->click();
            d.WidthRadio(8)->click();
            d.findChild<QDialogButtonBox*>()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        EXPECT_EQ(d.exec(), ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(d.GetPlacementRect(), ok ? (VRRect{6, 8, 9, 12}) : (VRRect{6, 0, 12, 6}));
    }
}

TEST(WindowSizer, HandsBackTheTypedNumbersWhateverTheButton) {
    struct Case {
        const char* width;
        const char* height;
        bool ok;
        int wantWidth;
        int wantHeight;
    };
    const Case cases[] = {
        {"1000", "320", true, 1000, 320},  // values outside the list are allowed
        {"abc", "240px", true, 0, 240},    // letters give 0; the leading number counts
        {" 640", "480", false, 640, 480},  // Cancel still hands back the change
        {"99999999999", "", true, 2147483647, 0},
    };
    for (const Case& c : cases) {
        WindowSizer d;
        d.width = 400;
        d.height = 300;
        QTimer::singleShot(0, &d, [&d, &c] {
            EXPECT_EQ(d.WidthBox()->currentText(), "400");
            EXPECT_EQ(d.HeightBox()->count(), 16);
            EXPECT_EQ(d.HeightBox()->itemText(15), "1280");
            d.WidthBox()->lineEdit()->setText(QString::fromLatin1(c.width));
            d.HeightBox()->lineEdit()->setText(QString::fromLatin1(c.height));
            d.findChild<QDialogButtonBox*>()->button(c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        d.exec();
        EXPECT_EQ(d.width, c.wantWidth) << c.width;
        EXPECT_EQ(d.height, c.wantHeight) << c.height;
    }
}

}  // namespace
