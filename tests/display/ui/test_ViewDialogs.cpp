// The view dialogs filled, driven through their fields and buttons, and read
// back offscreen.
#include "display/ui/DlgTimeFixer.h"
#include "display/ui/FreqChooser.h"
#include "display/ui/GraphMag.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <vector>

#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"

namespace {

// Gives null when the dialog has no button box or the box lacks that button. The tests click the
// result unchecked, so the dialog must carry it.
QPushButton* Button(QDialog& d, QDialogButtonBox::StandardButton which) {
    auto* box = d.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// Runs the dialog modally; `drive` acts on it once it is shown and must close it.
int RunModal(QDialog& d, const std::function<void()>& drive) {
    // A zero timer fires only once exec() runs its event loop, so `drive` finds the dialog shown.
    // With the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &d, drive);
    return d.exec();
}

// Labels have no click(), so a left press and release are built at (2, 2) inside the widget.
// sendEvent delivers each before returning, so the caller can read the effect on its next line.
void Click(QWidget* w) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

class ViewDialogs : public ::testing::Test {
protected:
    // FreqChooser writes its recent ranges into this global, so it is reset on both sides of a
    // test; otherwise ranges entered by one test would reach the next.
    void SetUp() override { theConfiguration = VRconfiguration(); }
    void TearDown() override { theConfiguration = VRconfiguration(); }
    std::vector<QString> boxes;
    // Records the text of each message box request and answers IDOK, so no box waits for a user.
    // Declared after `boxes`, the guard is destroyed before the vector its lambda writes to.
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return platform::IDOK;
    }};
};

TEST_F(ViewDialogs, FreqChooserOpensWithSaneEndsAndReturnsWhatIsTyped) {
    struct Case {
        int lower, upper, isLog;
        const char* shownLower;
        const char* shownUpper;
        bool lin;
    };
    const Case cases[] = {
        {0, 0, 1, "0", "220", false},                  // upper not above lower
        {-5, 100000000, 1, "4", "100", false},         // negative lower
        {500000, 80000000, 0, "0", "80", true},        // 500 Hz shows as 0 kHz
        {15000000, 400000000, 1, "15", "220", false},  // upper beyond 300 kHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownUpper);
        FreqChooser d;
        // The limits are set after construction and must still show up in the fields, so the
        // dialog has to fill its controls when it is run, not when it is built.
        d.LowerFreq = c.lower;
        d.UpperFreq = c.upper;
        d.IsLog = c.isLog;
        const int result = RunModal(d, [&] {
            EXPECT_EQ(d.LowerEdit()->text(), QString::fromLatin1(c.shownLower));
            EXPECT_EQ(d.UpperEdit()->text(), QString::fromLatin1(c.shownUpper));
            EXPECT_EQ(d.LinButton()->isChecked(), c.lin);
            Button(d, QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        // The result is the whole kHz shown times 1,000,000, not the number passed in: 500000
        // shows as 0 and comes back as 0, and 400000000 shows as 220 and comes back as 220000000.
        EXPECT_EQ(d.LowerFreq, QString::fromLatin1(c.shownLower).toInt() * 1000000);
        EXPECT_EQ(d.UpperFreq, QString::fromLatin1(c.shownUpper).toInt() * 1000000);
    }

    // Typed values and the linear scale come back in mHz.
    FreqChooser d;
    d.LowerFreq = 4000000;
    d.UpperFreq = 160000000;
    d.IsLog = 1;
    ASSERT_EQ(RunModal(d,
                       [&] {
                           d.LowerEdit()->setText(QStringLiteral("20"));
                           d.UpperEdit()->setText(QStringLiteral("95"));
                           d.LinButton()->click();
                           Button(d, QDialogButtonBox::Ok)->click();
                       }),
              QDialog::Accepted);
    EXPECT_EQ(d.LowerFreq, 20000000);
    EXPECT_EQ(d.UpperFreq, 95000000);
    EXPECT_EQ(d.IsLog, 0);
    // Each limit is padded to three characters, hence the two spaces before 20 and before 95.
    EXPECT_EQ(theConfiguration.CustomFreqRange1, "Frequency Range:  20 -  95 kHz Lin");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewDialogs, FreqChooserRefusesRangesThatCannotBeShown) {
    struct Case {
        const char* lower;
        const char* upper;
    };
    // A limit is stored as kHz times 1,000,000, so 3000 would need 3,000,000,000, above the 32-bit
    // int maximum of 2,147,483,647.
    const Case refused[] = {
        {"80", "40"},           // upper below lower
        {"40", "40"},           // empty range
        {"0", "0"},             // zero
        {"0", ""},              // nothing typed
        {"10", "3000"},         // 3000 kHz overflows a millihertz int
        {"10", "99999999999"},  // far beyond
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.lower) + " - " + c.upper);
        boxes.clear();
        FreqChooser d;
        d.LowerFreq = 4000000;
        d.UpperFreq = 160000000;
        bool stayedOpen = false;
        const int result = RunModal(d, [&] {
            d.LowerEdit()->setText(QString::fromLatin1(c.lower));
            d.UpperEdit()->setText(QString::fromLatin1(c.upper));
            Button(d, QDialogButtonBox::Ok)->click();
            // Read between the two clicks, because an accepted dialog would already be hidden
            // here. Cancel then ends the modal loop, which a refused Ok leaves running.
            stayedOpen = d.isVisible();
            Button(d, QDialogButtonBox::Cancel)->click();
        });
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(result, QDialog::Rejected);
        // The one box comes from Ok; Cancel must add none, though the refused text is still in the
        // fields.
        EXPECT_EQ(boxes.size(), 1u);
    }
}

TEST_F(ViewDialogs, FreqChooserRecentRanges) {
    theConfiguration.CustomFreqRange1 = "Frequency Range:   9 - 210 kHz Log";
    theConfiguration.CustomFreqRange2 = "Frequency Range:  20 -  60 kHz Linear";
    theConfiguration.CustomFreqRange3 = "Frequency Range:  10 -  50 kHz Lin";
    FreqChooser d;
    d.LowerFreq = 10000000;
    d.UpperFreq = 50000000;
    d.IsLog = 0;
    QString afterFirst, afterSecond;
    bool secondIsLog = false;
    // Clicking a recent range fills the controls; "Linear" is not "Lin";
    // an empty place changes nothing. Cancel still enters the range shown.
    RunModal(d, [&] {
        Click(d.RecentLabel(0));
        afterFirst = d.LowerEdit()->text() + "-" + d.UpperEdit()->text();
        EXPECT_TRUE(d.LogButton()->isChecked());
        Click(d.RecentLabel(1));
        afterSecond = d.LowerEdit()->text() + "-" + d.UpperEdit()->text();
        secondIsLog = d.LogButton()->isChecked();
        Click(d.RecentLabel(3));
        Button(d, QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(afterFirst, QStringLiteral("9-210"));
    EXPECT_EQ(afterSecond, QStringLiteral("20-60"));
    EXPECT_TRUE(secondIsLog);
    // The range shown at Cancel, 20 - 60 Log, matches no stored text because place 2 held
    // "Linear". It goes in at the top and the others move down one: 9 - 210 from place 1 to 2, and
    // 10 - 50 from 3 to 4.
    EXPECT_EQ(theConfiguration.CustomFreqRange1, "Frequency Range:  20 -  60 kHz Log");
    EXPECT_EQ(theConfiguration.CustomFreqRange2, "Frequency Range:   9 - 210 kHz Log");
    EXPECT_EQ(theConfiguration.CustomFreqRange4, "Frequency Range:  10 -  50 kHz Lin");

    // A range already in the list leaves the order as it is.
    FreqChooser again;
    again.LowerFreq = 9000000;
    again.UpperFreq = 210000000;
    again.IsLog = 1;
    // 9 - 210 Log already stands in place 2, so Ok neither lifts it to the top nor adds a second
    // copy.
    RunModal(again, [&] { Button(again, QDialogButtonBox::Ok)->click(); });
    EXPECT_EQ(theConfiguration.CustomFreqRange1, "Frequency Range:  20 -  60 kHz Log");
    EXPECT_EQ(theConfiguration.CustomFreqRange2, "Frequency Range:   9 - 210 kHz Log");
}

TEST_F(ViewDialogs, GraphMagOpensAtTheRoundedLimitsAndReturnsWhatIsChosen) {
    struct Case {
        int tmin, tmax, rhmin, rhmax;
        const char* shown[4];  // Tmin, Tmax, RHmin, RHmax lists
    };
    // A minimum of -105 is cut to -100 and 15 to 10, while a maximum of 37 rounds up to 40 and 44
    // down to 40. In the last row 100 is not in the Tmin list, so that list stands on its first
    // item, -100.
    const Case cases[] = {
        {-20, 37, 0, 100, {"-20", "40", "0", "100"}},
        {-105, 44, 15, 96, {"-100", "40", "10", "100"}},   // minima cut towards zero, maxima rounded
        {100, 300, -50, 0, {"-100", "-50", "-10", "10"}},  // no equal item: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmin);
        GraphMag d;
        d.Tmin = c.tmin;
        d.Tmax = c.tmax;
        d.RHmin = c.rhmin;
        d.RHmax = c.rhmax;
        const int result = RunModal(d, [&] {
            // The ids follow the order of `shown`: Tmin, Tmax, RHmin, RHmax. Reordering one array
            // without the other would compare the wrong lists.
            const int controls[4] = {1489, 1491, 1445, 1490};
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(d.List(controls[i])->currentText(), QString::fromLatin1(c.shown[i])) << controls[i];
            Button(d, QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        // Lists never opened return the caller's values as they were.
        EXPECT_EQ(d.Tmin, c.tmin);
        EXPECT_EQ(d.Tmax, c.tmax);
        EXPECT_EQ(d.RHmin, c.rhmin);
        EXPECT_EQ(d.RHmax, c.rhmax);
    }

    // A list opened and closed gives its value, even unchanged.
    GraphMag d;
    d.Tmin = -20;
    d.Tmax = 37;
    d.RHmin = 5;
    d.RHmax = 100;
    RunModal(d, [&] {
        GraphMagList* tmax = d.List(1491);
        tmax->showPopup();
        tmax->hidePopup();
        GraphMagList* rhmin = d.List(1445);
        rhmin->showPopup();
        // The item is looked up by its stored number, not its text, and chosen while the popup is
        // open, as a user would do it.
        rhmin->setCurrentIndex(rhmin->findData(30));
        rhmin->hidePopup();
        Button(d, QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(d.Tmax, 40);
    EXPECT_EQ(d.RHmin, 30);
    EXPECT_EQ(d.Tmin, -20);
}

TEST_F(ViewDialogs, DlgTimeFixerTakesAndReturnsTheTwoTimesAndTheNameSwitch) {
    // Taken before the dialog is built, so its default time cannot be earlier. Only a lower bound
    // is checked, because the clock may tick in between.
    const std::time_t before = std::time(nullptr);
    DlgTimeFixer fresh;
    EXPECT_GE(fresh.OldTime, before);
    EXPECT_EQ(fresh.OldTime, fresh.NewTime);
    EXPECT_EQ(fresh.CorrectFileNames, 0);

    const QDateTime old(QDate(2026, 7, 14), QTime(21, 30, 7));
    DlgTimeFixer d;
    d.OldTime = static_cast<std::time_t>(old.toSecsSinceEpoch());
    d.NewTime = d.OldTime;
    QString shown;
    ASSERT_EQ(RunModal(d,
                       [&] {
                           shown = d.OldPicker()->text();
                           d.NewPicker()->setDateTime(old.addSecs(3600));
                           d.CorrectNames()->click();
                           Button(d, QDialogButtonBox::Ok)->click();
                       }),
              QDialog::Accepted);
    EXPECT_EQ(shown, QStringLiteral("14 Jul 2026  21:30:07"));
    EXPECT_EQ(d.NewTime - d.OldTime, 3600);
    EXPECT_EQ(d.OldTime, static_cast<std::time_t>(old.toSecsSinceEpoch()));
    EXPECT_EQ(d.CorrectFileNames, 1);

    // Cancel leaves the caller's values.
    DlgTimeFixer cancelled;
    cancelled.OldTime = 1000;
    cancelled.NewTime = 2000;
    RunModal(cancelled, [&] {
        // Both controls really change before Cancel: the picker moves to 5000 and the switch is
        // toggled, yet NewTime must stay 2000 and CorrectFileNames 0.
        cancelled.NewPicker()->setDateTime(QDateTime::fromSecsSinceEpoch(5000));
        cancelled.CorrectNames()->click();
        Button(cancelled, QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(cancelled.NewTime, 2000);
    EXPECT_EQ(cancelled.CorrectFileNames, 0);
}

}  // namespace
