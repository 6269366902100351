// The time-correction dialog: the times and the check box go in and come
// back out in whole seconds, shown in the pickers' format.
#include "tools/ui/DialogTimes.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <gtest/gtest.h>

namespace {

TEST(DialogTimes, TakesShowsAndReturnsBothTimesAndTheFilenameSwitch) {
    const QDateTime start(QDate(2026, 7, 14), QTime(22, 5, 9));
    const std::int64_t t = start.toSecsSinceEpoch();

    DialogTimes d;
    d.oldTime = t;
    d.newTime = t;
    d.correctFilenames = 1;
    d.show();
    EXPECT_EQ(d.OldPicker()->text(), "14 Jul 2026  22:05:09");
    EXPECT_EQ(d.NewPicker()->text(), "14 Jul 2026  22:05:09");
    EXPECT_TRUE(d.FilenamesBox()->isChecked());

    // The user moves New on by 1 h 30 s and unticks the box.
    d.NewPicker()->setDateTime(start.addSecs(3630));
    d.FilenamesBox()->setChecked(false);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.oldTime, t);
    EXPECT_EQ(d.newTime - d.oldTime, 3630);
    EXPECT_EQ(d.correctFilenames, 0);

    // Cancel hands nothing back.
    DialogTimes c;
    c.oldTime = c.newTime = t;
    c.show();
    c.NewPicker()->setDateTime(start.addSecs(-60));
    c.reject();
    EXPECT_EQ(c.newTime, t);
    EXPECT_EQ(c.correctFilenames, 1);
}

}  // namespace
