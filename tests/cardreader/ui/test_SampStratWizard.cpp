/*
 * Drives the sampling wizard with mouse clicks and key presses under a frozen clock, and checks
 * the page order, the strategy values, the messages, the pictures and the tables written to a card
 * file. The page tests open a sheet directly on a prepared strategy, and each choice is read back
 * from that same strategy, which the pages change as the user clicks or types. Pages go by number:
 * 3739 opens, 3737 follows, then 3745, 3746 and 3738 as the choices require, and 3714 comes last.
 * The final two tests start from the main dialog instead, where a replaced wizard runner plays the
 * user and a replaced chooser names the log folder.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <vector>

#include "cardreader/CFCconfiguration.h"
#include "cardreader/SamplingSettings.h"
#include "cardreader/SamplingStrategy.h"
#include "cardreader/ui/CPontrixApp.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "cardreader/ui/SampStratPage.h"
#include "cardreader/ui/SampStratSheet.h"
#include "cardreader/ui/SamplingCommand.h"
#include "cardreader/ui/SampStratPowerPage.h"
#include "cardreader/ui/SamplingSlotGraphic.h"
#include "platform/Clock.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/PumpUntil.h"

namespace {

using Sheet = SampStratSheet;

// Holds the platform clock at one local time for the life of the object, so that dates, sunsets
// and night numbers come out the same on every run. The destructor sets an empty clock function
// and does not bring back an earlier one, so two of these must not be nested.
struct FixedNow {
    explicit FixedNow(platform::LocalTime t = {2026, 6, 15, 14, 30, 0, 0}) {
        platform::SetClockForTesting([t] { return t; });
    }
    ~FixedNow() { platform::SetClockForTesting({}); }
};

// Every box the test meets, answered OK and kept.
struct Boxes {
    // Declared before the guard because the guard's function writes into it: members are destroyed
    // in reverse order, so the list outlives the guard.
    std::vector<QString> texts;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return int(platform::IDOK);
    }};
};

// Control ids are looked up per page because they repeat: 3951 is a choice of total on page 3739
// and a choice of session on page 3737. The cast gives null when the control is of another type,
// and callers other than Click use the result unchecked.
template <typename W>
W* Ctl(Sheet& s, int page, int id) {
    return qobject_cast<W*>(s.Page(page)->Control(id));
}

// A click where a user clicks: on the indicator of a check box or radio
// (a stretched one has blank space at its centre), else the middle.
void Click(QAbstractButton* b) {
    // A failed ASSERT returns from this helper only; the calling test records the failure and
    // carries on.
    ASSERT_NE(b, nullptr);
    const bool indicator = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
    // QTest takes a null QPoint as the centre of the widget, which suits push buttons. A check box
    // or radio is hit 8 pixels from its left edge at half height.
    QTest::mouseClick(b, Qt::LeftButton, {}, indicator ? QPoint(8, b->height() / 2) : QPoint());
}

// Replaces the text the way a user would, one key at a time, so the page reacts to each prefix and
// not just to the final text. Typing "600" passes through "6" and "60", which is why a refused
// entry can still leave a shorter number in the strategy.
void Type(QLineEdit* e, const QString& text) {
    e->selectAll();
    e->del();
    QTest::keyClicks(e, text);
}

QString Result(Sheet& s) { return s.CurrentPage()->ResultText(); }

// A sheet opened on a strategy of a 16 897-sector card in London.
struct OpenSheet {
    Sheet sheet{QStringLiteral("Sampling Strategy Wizard")};
    explicit OpenSheet(int total = 1, int session = 1, int capacity = 1000) {
        // The strategy is filled in before the sheet is shown, so that the first page appears with
        // these values. The zone is given in hours, the capacity in mAh and the card as 16897
        // sectors of 512 bytes.
        SamplingStrategy& s = sheet.Strategy();
        s.SetTotalPreset(total);
        s.SetSessionPreset(session);
        s.SetCapacity(capacity);
        s.SetPositionDegrees(51.5, -0.1, 1.0);
        s.SetSectorLayout(16897, 512);
        sheet.show();
        // EXPECT and not ASSERT, since the ASSERT macros contain a return statement that a
        // constructor cannot take.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    }
};

TEST(SampStratWizard, PagesFollowTheChoicesForwardAndBack) {
    FixedNow fixed;
    // Each row gives a session preset, the two tick boxes and the route they must produce. Page
    // 3745 appears with byTime and page 3746 with bySun. The position page 3738 is needed by
    // presets 2 and 3 and by bySun under any preset, as the fifth row shows with preset 1.
    const struct {
        int session;
        bool bySun, byTime;
        std::vector<int> forward, back;
    } cases[] = {
        {1, false, false, {3737, 3714}, {3737, 3739}},
        {2, false, false, {3737, 3738, 3714}, {3738, 3737, 3739}},
        {0, false, true, {3737, 3745, 3714}, {3745, 3737, 3739}},
        {3, false, true, {3737, 3745, 3738, 3714}, {3738, 3745, 3737, 3739}},
        {1, true, false, {3737, 3746, 3738, 3714}, {3738, 3746, 3737, 3739}},
        {2, true, true, {3737, 3745, 3746, 3738, 3714}, {3738, 3746, 3745, 3737, 3739}},
    };
    for (const auto& c : cases) {
        // A new sheet for each row, so that ticks from the row before cannot change the route.
        OpenSheet o;
        Sheet& s = o.sheet;
        ASSERT_EQ(s.CurrentPageId(), 3739);
        EXPECT_FALSE(s.BackButton()->isEnabled());
        Click(s.NextButton());
        ASSERT_EQ(s.CurrentPageId(), 3737);
        // The session radios run from 3951 for preset 0 to 3954 for preset 3.
        Click(Ctl<QRadioButton>(s, 3737, 3951 + c.session));
        if (c.bySun) Click(Ctl<QCheckBox>(s, 3737, 4038));
        if (c.byTime) Click(Ctl<QCheckBox>(s, 3737, 4039));
        std::vector<int> forward{3737};
        // The longest expected route has five pages; the bound of 8 turns a sheet that never
        // reaches 3714 into a failed comparison, not an endless loop.
        while (s.CurrentPageId() != 3714 && forward.size() < 8) {
            Click(s.NextButton());
            forward.push_back(s.CurrentPageId());
        }
        EXPECT_EQ(forward, c.forward) << "session " << c.session;
        EXPECT_TRUE(s.FinishButton()->isVisible());
        EXPECT_FALSE(s.NextButton()->isVisible());
        // Starts empty, unlike the forward list, so its first entry is the page before 3714 and
        // its last is the opening page.
        std::vector<int> back;
        while (s.CurrentPageId() != 3739 && back.size() < 8) {
            Click(s.BackButton());
            back.push_back(s.CurrentPageId());
        }
        EXPECT_EQ(back, c.back) << "session " << c.session;
    }
}

TEST(SampStratWizard, UntilTheBatteryDiesFinishesOnTheFirstPage) {
    FixedNow fixed;
    OpenSheet o;
    Sheet& s = o.sheet;
    EXPECT_TRUE(Result(s).startsWith("Nett sampling ratio"));
    // On the first page the radio id is 3950 plus the total preset, so this picks preset 0. The
    // strategy and the buttons change at the click, before Finish is pressed.
    Click(Ctl<QRadioButton>(s, 3739, 3950));
    EXPECT_EQ(Result(s), "100 %");
    EXPECT_TRUE(s.FinishButton()->isVisible());
    EXPECT_FALSE(s.NextButton()->isVisible());
    EXPECT_EQ(s.Strategy().GetTotalPreset(), 0);
    Click(s.FinishButton());
    EXPECT_EQ(s.result(), Sheet::kFinished);
}

TEST(SampStratWizard, ManualSettingsMustEndWithin512Days) {
    FixedNow fixed;
    OpenSheet o;
    Sheet& s = o.sheet;
    auto* days = Ctl<QLineEdit>(s, 3739, 4044);
    EXPECT_FALSE(days->isEnabled());
    Click(Ctl<QRadioButton>(s, 3739, 3960));
    EXPECT_TRUE(days->isEnabled());
    Click(Ctl<QRadioButton>(s, 3739, 3963));
    Type(days, "600");
    EXPECT_EQ(Result(s), "Invalid manual setting values");
    EXPECT_EQ(s.Strategy().dayCount, 60);  // the last valid text, "60", stays
    // Each prefix, "5", "50" and "500", lies within the 512 days, so the refusal is lifted as soon
    // as the text is valid again and the last one is stored.
    Type(days, "500");
    EXPECT_TRUE(Result(s).startsWith("Nett sampling ratio")) << Result(s).toStdString();
    EXPECT_EQ(s.Strategy().GetTotalPreset(), 10);
    EXPECT_EQ(s.Strategy().dayCount, 500);
    Type(days, "0");
    EXPECT_EQ(Result(s), "Invalid manual setting values");
}

TEST(SampStratWizard, APositionMustBeCompleteAndInRange) {
    FixedNow fixed;
    Boxes boxes;
    // Session preset 2 puts the position page straight after the sessions page, so two presses of
    // Next reach it.
    OpenSheet o(1, 2);
    Sheet& s = o.sheet;
    Click(s.NextButton());
    Click(s.NextButton());
    ASSERT_EQ(s.CurrentPageId(), 3738);
    auto* lat = Ctl<QLineEdit>(s, 3738, 3856);
    EXPECT_EQ(lat->text(), "51.5000");
    EXPECT_TRUE(Result(s).startsWith("Nett sampling ratio"));
    Type(lat, "5a");
    EXPECT_EQ(Result(s), "Format incomplete");
    // The latitude must stay below 90: "9" is stored on the way, then "90" is refused, while
    // 89.9999 further down is accepted.
    Type(lat, "90");
    EXPECT_EQ(Result(s), "Format incomplete");
    EXPECT_EQ(s.Strategy().latitude, 9.0);  // the last valid text, "9"
    Click(s.NextButton());
    EXPECT_EQ(s.CurrentPageId(), 3738);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Position error\n  Please enter valid position");
    // Near the pole the sun does not set in June: valid, but no ratio.
    Type(lat, "89.9999");
    EXPECT_EQ(Result(s), "Cannot calc sampling ratio - check position");
    EXPECT_EQ(s.Strategy().latitude, 89.9999);
    // Next judges the position alone. A ratio that cannot be calculated is reported on the page
    // but does not hold the user there.
    Click(s.NextButton());
    EXPECT_EQ(s.CurrentPageId(), 3714);
}

TEST(SampStratWizard, ThePowerPageShowsTheCapacityTheStrategyUses) {
    FixedNow fixed;
    // A stored capacity that no radio offers moves up to an offered one, as 5000 does to 6000, and
    // 0 becomes the smallest, 100. One above the largest, 170 AH, is kept as it is with no radio
    // ticked; the -1 matches no index, so the loop then expects all thirty to be off.
    const struct {
        int stored;
        int radio;
        int kept;
    } cases[] = {
        {5000, 16, 6000},
        {6000, 16, 6000},
        {200000, -1, 200000},
        {0, 0, 100},
    };
    for (const auto& c : cases) {
        OpenSheet o(1, 1, c.stored);
        Sheet& s = o.sheet;
        Click(s.NextButton());
        Click(s.NextButton());
        ASSERT_EQ(s.CurrentPageId(), 3714);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(Ctl<QRadioButton>(s, 3714, 3970 + i)->isChecked(), i == c.radio) << c.stored << " " << i;
        if (c.radio >= 0) {
            EXPECT_EQ(Ctl<QRadioButton>(s, 3714, 3970 + c.radio)->text(), c.stored == 0 ? "100 mAH" : "6000 mAH");
        }
        // No radio has been clicked yet: bringing up the page is enough for the strategy to hold
        // the capacity shown.
        EXPECT_EQ(s.Strategy().GetCapacity(), c.kept);
        // 100 mAh shown means 100 mAh computed: not the 0.0 of an empty battery.
        if (c.stored == 0) {
            EXPECT_EQ(Result(s), "Nett sampling ratio  58.0 (%)");
        }
    }
    OpenSheet o(1, 1, 1000);
    Sheet& s = o.sheet;
    Click(s.NextButton());
    Click(s.NextButton());
    // Choosing 100 mAh by hand must give the same ratio as the stored 0 did above.
    Click(Ctl<QRadioButton>(s, 3714, 3970));
    EXPECT_EQ(s.Strategy().GetCapacity(), 100);
    EXPECT_EQ(Result(s), "Nett sampling ratio  58.0 (%)");
    EXPECT_FALSE(Ctl<QRadioButton>(s, 3714, 4005)->isEnabled());
    EXPECT_EQ(Ctl<QRadioButton>(s, 3714, 3999)->text(), "170 AH");
}

TEST(SampStratWizard, BlockPagesEditTheirOwnBins) {
    FixedNow fixed;
    OpenSheet o(1, 0);
    Sheet& s = o.sheet;
    // Bins are quarter hours counted from noon, with check box 4100 plus the bin and hour bar 4040
    // plus the hour. Bin 5 is therefore 13:15 to 13:30, the second box of the bar for hour 1.
    s.Strategy().SetTimeBin(5, 1);
    Click(s.NextButton());
    Click(Ctl<QCheckBox>(s, 3737, 4039));
    Click(Ctl<QCheckBox>(s, 3737, 4038));
    Click(s.NextButton());
    ASSERT_EQ(s.CurrentPageId(), 3745);
    EXPECT_TRUE(Ctl<QCheckBox>(s, 3745, 4105)->isChecked());
    EXPECT_EQ(Ctl<QPushButton>(s, 3745, 4040)->text(), "1200-1300");
    EXPECT_EQ(Ctl<QPushButton>(s, 3745, 4063)->text(), "1100-1200");
    // The bar of hour 1 inverts its four boxes one by one.
    Click(Ctl<QPushButton>(s, 3745, 4041));
    // Bar 1 covers bins 4 to 7. Bin 5 was on and goes off, while the other three go on, so the bar
    // inverts each box and does not set them all alike.
    for (int b = 4; b < 8; ++b) EXPECT_EQ(s.Strategy().GetTimeBin(b), b == 5 ? 0 : 1) << b;
    // Bin 48 is midnight, twelve hours after noon. It must reach the time table and leave the sun
    // table alone.
    Click(Ctl<QCheckBox>(s, 3745, 4148));
    EXPECT_EQ(s.Strategy().GetTimeBin(48), 1);
    EXPECT_EQ(s.Strategy().GetSunBin(48), 0);
    Click(s.NextButton());
    ASSERT_EQ(s.CurrentPageId(), 3746);
    EXPECT_EQ(Ctl<QPushButton>(s, 3746, 4040)->text(), "-6 to -5 hrs");
    EXPECT_EQ(Ctl<QPushButton>(s, 3746, 4063)->text(), "5 to 6 hrs");
    Click(Ctl<QPushButton>(s, 3746, 4037));
    std::uint32_t a, b, c;
    s.Strategy().GetSunBinMasks(a, b, c);
    // The AND of the three masks is all ones only if each mask is; the OR further down is zero
    // only if each is zero.
    EXPECT_EQ(a & b & c, 0xFFFFFFFFu);
    Click(Ctl<QPushButton>(s, 3746, 4036));
    s.Strategy().GetSunBinMasks(a, b, c);
    EXPECT_EQ(a | b | c, 0u);
    s.Strategy().GetTimeBinMasks(a, b, c);
    // Filling and clearing the sun bins left the time bins as they were: bin 48 is bit 16 of the
    // second mask, 48 - 32.
    EXPECT_EQ(b, 1u << 16);
}

TEST(SampStratWizard, ScreenshotOfEachPage) {
    FixedNow fixed;
    OpenSheet o(1, 2);
    Sheet& s = o.sheet;
    // Both block modes together with session preset 2 give the longest route, so five presses of
    // Next show six different pages, in the order of the names below.
    s.Strategy().SetFlexibleModes(1, 1);
    s.Strategy().SetTimeBinMasks(0x0F0F0000u, 0, 0);
    s.Strategy().SetSunBinMasks(0x00FF0000u, 0, 0xFF00u);
    s.resize(760, 620);
    const char* names[] = {"sampling-1-total.png",  "sampling-2-sessions.png", "sampling-3-by-time.png",
                           "sampling-4-by-sun.png", "sampling-5-position.png", "sampling-6-power.png"};
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(20);
        EXPECT_TRUE(qwtest::SaveShot(s.grab(), names[i]));
        if (i < 5) Click(s.NextButton());
    }
    EXPECT_EQ(s.CurrentPageId(), 3714);
}

// The power page pictures the first week of the tables Finish would write.
TEST(SampStratWizard, SlotGraphicShowsTheFirstWeek) {
    FixedNow fixed;
    OpenSheet o(4, 3, 1000);  // one week, one hour from sunset
    Sheet& s = o.sheet;
    Click(s.NextButton());
    Click(s.NextButton());
    Click(s.NextButton());
    ASSERT_EQ(s.CurrentPageId(), 3714);
    // The static_cast relies on the page number asserted just above; on another page it would be
    // undefined behaviour.
    auto* page = static_cast<SampStratPowerPage*>(s.CurrentPage());
    const auto& nights = page->Graphic()->Nights();
    ASSERT_EQ(nights.size(), 7u);
    EXPECT_EQ(nights[0].packedDate, (2026 << 16) + 6 * 256 + 15);
    // A night has 288 slots of five minutes starting at noon, so 21:20 is 560 minutes on, slot
    // 112. One hour of recording is 12 slots, and the accepted start, 108 to 116, spans 21:00 to
    // 21:40.
    int first = -1, count = 0;
    for (int i = 0; i < 288; ++i)
        if (nights[0].codes[static_cast<std::size_t>(i)]) {
            first = first < 0 ? i : first;
            ++count;
        }
    // London sunset in mid June (zone +1) is near 21:20: slot 112 or so.
    EXPECT_EQ(count, 12);
    EXPECT_GE(first, 108);
    EXPECT_LE(first, 116);

    // The picture has 56 pixels to the left of the slots, two pixels for each slot and one more at
    // the end. Rows are 12 pixels high below the first 16.
    const QImage picture = SamplingSlotGraphic::Paint(nights, 56 + 2 * 288 + 1);
    EXPECT_TRUE(qwtest::SaveShot(picture, "sampling-slot-graphic.png"));
    const int row = 16 + 6;  // middle of the first night's row
    // Slots 10 and 200 are 12:50 and 04:40, both outside the recorded hour, so they must share a
    // colour that differs from the first recorded slot.
    EXPECT_NE(picture.pixel(56 + 2 * first + 1, row), picture.pixel(56 + 2 * 10 + 1, row));
    EXPECT_EQ(picture.pixel(56 + 2 * 10 + 1, row), picture.pixel(56 + 2 * 200 + 1, row));
}

// Fault: "today only" at 67 N in September showed "Cannot calc sampling
// ratio" (a night next June without sunset was computed too), and its
// preview granted slots on every night after today.
TEST(SampStratWizard, TodayOnlyFarNorthHasARatioAndThePreviewGreysTheNightsAfter) {
    FixedNow fixed({2026, 9, 15, 14, 30, 0, 0});
    OpenSheet o(1, 2, 1000);  // today only, sunset to sunrise
    Sheet& s = o.sheet;
    Click(s.NextButton());
    Click(s.NextButton());
    ASSERT_EQ(s.CurrentPageId(), 3738);
    Type(Ctl<QLineEdit>(s, 3738, 3856), "67");
    EXPECT_TRUE(Result(s).startsWith("Nett sampling ratio")) << Result(s).toStdString();
    Click(s.NextButton());
    ASSERT_EQ(s.CurrentPageId(), 3714);
    auto* page = static_cast<SampStratPowerPage*>(s.CurrentPage());
    const auto& nights = page->Graphic()->Nights();
    ASSERT_EQ(nights.size(), 7u);
    EXPECT_TRUE(nights[0].used);
    // The preview still holds seven nights for a one-day strategy; the later ones must be marked
    // unused and also carry no slot codes.
    for (std::size_t n = 1; n < 7; ++n) {
        EXPECT_FALSE(nights[n].used) << n;
        for (const std::uint8_t code : nights[n].codes) ASSERT_EQ(code, 0) << n;
    }
    const QImage picture = SamplingSlotGraphic::Paint(nights, 56 + 2 * 288 + 1);
    const int today = 16 + 6, tomorrow = 16 + 12 + 6;
    // Tomorrow is greyed across, unlike today's slots without recording.
    EXPECT_NE(picture.pixel(56 + 2 * 10 + 1, tomorrow), picture.pixel(56 + 2 * 10 + 1, today));
    EXPECT_EQ(picture.pixel(56 + 2 * 10 + 1, tomorrow), picture.pixel(56 + 2 * 200 + 1, tomorrow));
}

// The settings carry the strategy's choices across runs.
TEST(SampStratWizard, SettingsRoundTrip) {
    CFCconfiguration cfg;
    SamplingStrategy s;
    LoadSamplingSettings(cfg, s);
    EXPECT_EQ(s.GetTotalPreset(), 1);
    EXPECT_EQ(s.GetSessionPreset(), 1);
    // The top bit is set on purpose: the settings keep the masks as signed 32-bit numbers, and the
    // bits must survive the trip through a negative value.
    s.SetTimeBinMasks(0x80000001u, 2, 0xFFFFFFFFu);
    s.SetPositionDegrees(-33.8688, 151.2093, 10);
    s.SetCapacity(17000);
    SaveSamplingSettings(s, cfg);
    EXPECT_EQ(cfg.SampStrat15minBins00, static_cast<std::int32_t>(0x80000001u));
    // Stored in millionths of a degree, and the zone in minutes: 10 hours become 600.
    EXPECT_EQ(cfg.SampStratLatitude, -33868800);
    EXPECT_EQ(cfg.SampStratTimeZone, 600);
    // A fresh strategy, so that what is read back can only have come from the settings.
    SamplingStrategy back;
    LoadSamplingSettings(cfg, back);
    std::uint32_t a, b, c;
    back.GetTimeBinMasks(a, b, c);
    EXPECT_EQ(a, 0x80000001u);
    EXPECT_EQ(c, 0xFFFFFFFFu);
    EXPECT_EQ(back.GetCapacity(), 17000);
}

// The runner and the chooser are set on the class and would outlast the test, with lambdas that
// refer to its local variables. Clearing them in a destructor also covers a test that an ASSERT
// ends early.
struct Seams {
    ~Seams() {
        SamplingCommand::SetWizardRunnerForTesting({});
        SamplingCommand::SetFolderChooserForTesting({});
    }
};

// An empty card file (a signature, no data) of `sectors` sectors in dir;
// returns its path.
std::string EmptyCard(const qwtest::ScratchDir& dir, const std::string& name, std::size_t sectors = 16897) {
    std::vector<qwtest::CardSector> card{qwtest::CardSector::Signature(0)};
    card.resize(sectors);
    const std::string path = dir.File(name);
    qwtest::WriteCardImage(path, card);
    return path;
}

// Walks the button through its outcomes in turn on one dialog: no card file, a file one sector too
// small, a cancelled wizard and a finished one. The boxes add up over the whole test, so the count
// of 2 at the end shows that the last two runs raised none.
TEST(SampStratWizard, TheSamplingButtonWritesTheTablesAndTheCheckFile) {
    FixedNow fixed;
    Boxes boxes;
    Seams seams;
    qwtest::ScratchDir dir;
    const std::string path = EmptyCard(dir, "DATA.DAT");
    EmptyCard(dir, "SMALL.DAT", 16896);
    const std::string logs = dir.Folder("logs");

    CPontrixDlg d;
    d.values = PontrixDlgValues::FromSettings(CFCconfiguration());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    auto* sampling = qobject_cast<QPushButton*>(d.Control(CPontrixDlg::kSampling));
    ASSERT_TRUE(sampling->isEnabled());
    Click(sampling);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "No file selected");

    // The chooser captures this variable by reference, so assigning a new path and choosing again
    // switches the dialog to another card.
    QString chosen = QString::fromStdString(dir.File("SMALL.DAT"));
    d.SetFileChooserForTesting([&](const QString&) { return chosen; });
    d.OnChooseInputFile();
    Click(sampling);
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], "DAT file too small");

    chosen = QString::fromStdString(path);
    d.OnChooseInputFile();
    const std::vector<std::uint8_t> before = qwtest::ReadBytes(path);
    // Cancel: nothing is written, the dialog's strategy is unchanged.
    SamplingCommand::SetWizardRunnerForTesting([](Sheet& s) {
        s.show();
        Click(s.NextButton());
        Click(s.CancelButton());
        return s.result();
    });
    Click(sampling);
    EXPECT_EQ(qwtest::ReadBytes(path), before);

    // Finish after choosing "today only", all day, 1000 mAh.
    d.sampling.SetCapacity(1000);
    // The runner stands in for the wizard's own event loop: it shows the sheet, presses the
    // buttons and hands back the result that tells the command whether to write.
    SamplingCommand::SetWizardRunnerForTesting([](Sheet& s) {
        s.show();
        Click(qobject_cast<QRadioButton*>(s.Page(3739)->Control(3951)));
        Click(s.NextButton());
        Click(qobject_cast<QRadioButton*>(s.Page(3737)->Control(3952)));
        Click(s.NextButton());
        Click(s.FinishButton());
        return s.result();
    });
    QString asked;
    SamplingCommand::SetFolderChooserForTesting([&](const QString& start) {
        asked = start;
        return QString::fromStdString(logs);
    });
    Click(sampling);
    // The tables are written after the click has returned, so the files can be read only once the
    // dialog is idle and says "Finished".
    ASSERT_TRUE(qwtest::PumpUntil([&] { return d.StatusLine() == "Finished" && !d.IsBusy(); }));
    EXPECT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(d.sampling.GetTotalPreset(), 1);
    const std::vector<std::uint8_t> after = qwtest::ReadBytes(path);
    // Offset 512 is the start of sector 1 and 512 * 513 the start of sector 513; the signature in
    // sector 0 lies before both.
    EXPECT_EQ(after[512], 0xF0);
    EXPECT_EQ(after[512 + 96], 255);
    EXPECT_EQ(after[512 * 513], 0x20);
    const std::string check = qwtest::ReadFile(logs + "/SamplingTableCheck.txt");
    // Nights are numbered in days from 2000-01-01 as 0: 9497 days to the start of 2026 and 165
    // more to 15 June make 9662.
    EXPECT_NE(check.find("Sampling data for Night Number 9662\n"), std::string::npos);
    EXPECT_EQ(d.values.logPath, logs + "/");
}

// The position page shows the zone of the sampling position, which the
// settings keep with the strategy; the main dialog's time zone (the card's
// clock, written into the signature sector) is another setting and does
// not reach it. A zone the user types there is the one the next start
// of the program shows.
TEST(SampStratWizard, ThePositionPageKeepsItsOwnTimeZoneAcrossStarts) {
    FixedNow fixed;
    Boxes boxes;
    Seams seams;
    qwtest::ScratchDir dir;
    const std::string path = EmptyCard(dir, "DATA.DAT");
    const std::string logs = dir.Folder("logs");
    // The two zones differ at the start, -4 hours for the dialog and -300 minutes, or -5.0 hours,
    // for the sampling position, so a mix-up shows at once. The file also names the card, and
    // session preset 2 brings up the position page.
    const std::string settings = dir.Write("share/Quorst/pontrix/default_pontrix.cfg",
                                           "TimeZone -4\r\nFilePath " + path +
                                               "\r\nSampStratSessionPreset 2\r\nSampStratLatitude 40700000\r\n"
                                               "SampStratLongitude -74000000\r\nSampStratTimeZone -300\r\n"
                                               "SampStratCapacity 1000\r\n");
    SamplingCommand::SetFolderChooserForTesting([&](const QString&) { return QString::fromStdString(logs); });
    // One start of the program: Sampling, through the wizard to its position
    // page, where the zone shown is returned and `typed` is typed before
    // Finish; with nothing to type the wizard is cancelled there.
    auto start = [&](const QString& typed) {
        QString shown, dialogZone;
        SamplingCommand::SetWizardRunnerForTesting([&](Sheet& s) {
            s.show();
            Click(s.NextButton());
            Click(s.NextButton());
            EXPECT_EQ(s.CurrentPageId(), 3738);
            auto* zone = Ctl<QLineEdit>(s, 3738, 3899);
            shown = zone->text();
            if (typed.isEmpty()) {
                Click(s.CancelButton());
                return s.result();
            }
            Type(zone, typed);
            Click(s.NextButton());
            Click(s.FinishButton());
            return s.result();
        });
        // The configuration is global. Resetting it before each start makes the values come from
        // the settings file and not from the previous run, and the reset after the run keeps them
        // from later tests.
        TheCfcConfig = CFCconfiguration();
        CPontrixApp app;
        CPontrixApp::StartOptions o;
        o.tokens = {"/opt/pontrix"};
        o.dataHome = dir.path() + "share";
        o.whileOpen = [&](CPontrixDlg& d) {
            dialogZone = qobject_cast<QLineEdit*>(d.Control(CPontrixDlg::kTimeZone))->text();
            Click(qobject_cast<QPushButton*>(d.Control(CPontrixDlg::kSampling)));
            // Only a finished wizard writes anything, so only then is there a "Finished" to wait
            // for before the dialog is closed.
            if (!typed.isEmpty()) {
                EXPECT_TRUE(qwtest::PumpUntil([&] { return d.StatusLine() == "Finished" && !d.IsBusy(); }));
            }
            d.reject();
        };
        app.InitInstance(o);
        TheCfcConfig = CFCconfiguration();
        EXPECT_EQ(dialogZone, "-4");
        return shown;
    };
    EXPECT_EQ(start("-4"), "-5.0");
    const std::string saved = qwtest::ReadFile(settings);
    // The zone typed as -4 hours is saved as -240 minutes under the strategy's own key, while the
    // dialog's TimeZone line stays as it was.
    EXPECT_NE(saved.find("\r\nSampStratTimeZone -240\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nTimeZone -4\r\n"), std::string::npos);
    EXPECT_EQ(start(""), "-4.0");
    EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
