/*
 * Drives the filter editor through its own widgets and checks three results: the values stored in
 * the edited filter, the notices sent to the views, and the files written. Most tests build an
 * editor on a path, or on an empty path for a new filter, type into boxes found by number, and
 * then accept, reject or pick a menu command. Message boxes and file dialogs are answered by
 * handlers that must be in place before the action that raises them. The configuration and the
 * file dialog handler are global, so they are reset around the tests. The last test runs the whole
 * program window to follow a new filter from the editor into a view.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/VRconfiguration.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/ViretaCode.h"
#include "filtering/ui/VRFilterPage.h"
#include "filtering/ui/VRFilterPageSynthetic.h"
#include "filtering/ui/VRFilterSheet.h"
#include "filtering/ui/VRfilterEdit.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "tests/filtering/ui/FilteringProgram.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/WhenShown.h"

namespace fs = std::filesystem;
using Kind = VRFilterPage::Kind;

namespace {

// Stands in for the main window: keeps a copy of every filter notice.
class NoticeWindow : public QObject {
public:
    // In order of arrival, so an index tells which action sent a notice and back() is the latest
    // one.
    std::vector<VRfilter> received;

protected:
    // Events that do not match, or that carry another code, are passed over. The filter is stored
    // by value, so later edits in the dialog do not change what was received.
    void customEvent(QEvent* e) override {
        auto* m = platform::MessageEvent::Match(e, msgVireta);
        if (m && static_cast<int>(m->Word()) == ViretaCode::kApplyFilter) {
            received.push_back(*platform::ArgumentOf(*m, ViretaCode::kApplyFilter));
            m->SetResult(1);
        }
    }
};

// Types text into a box and leaves it, as a user does.
void Type(VRFilterPage* page, int id, const QString& text) {
    // The ASSERT leaves only this helper, not the calling test. setText() alone does not emit
    // editingFinished, so the signal is sent by hand; the pages tested through this helper take
    // their value on that signal.
    QLineEdit* box = page->Box(id);
    ASSERT_NE(box, nullptr) << id;
    box->setText(text);
    emit box->editingFinished();
}

// Records the text of each message box and answers it. The handler holds this object's address, so
// a Boxes must stay where it was created. The guard is declared last and is therefore destroyed
// first, while the members its handler uses still exist.
struct Boxes {
    std::vector<QString> texts;
    // Read each time a box appears, so a test can change the answer between two actions.
    int answer = platform::IDNO;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return answer;
    }};
};

// Gives a test a scratch folder and a fresh global configuration. The destructor also drops the
// file dialog handler, because tests install lambdas that refer to their own local variables.
// Declare it first, so that it is destroyed after the dialog.
struct Fixture {
    qwtest::ScratchDir dir{"filteredit"};
    Fixture() { theConfiguration = VRconfiguration(); }
    ~Fixture() {
        theConfiguration = VRconfiguration();
        CallViewServices::Instance().fileDialog = {};
    }
};

}  // namespace

// Display units to stored units, and values that do not fit refused.
TEST(VRfilterEdit, PagesConvertUnitsAndRefuseWhatDoesNotFit) {
    Fixture fx;
    Boxes boxes;
    NoticeWindow views;
    VRfilterEdit dlg("", &views);
    // A reference, so each check below reads what the page has just stored. Values carry over from
    // row to row.
    VRfilter& w = dlg.Sheet()->Working();
    struct Case {
        Kind page;
        int id;
        const char* text;
        // A pointer to member lets one loop check a different field for each row.
        std::int32_t VRfilter::*field;
        // Used only for accepted rows; a refused row is compared with the value the field had
        // before.
        std::int32_t stored;
        bool refused;
    };
    // Durations are multiplied by 1000 (0.3 gives 300), frequencies by 1000000 (-0.0025 gives
    // -2500). 0.0005 is half a stored unit and becomes 0 without being refused. Box 1815 also
    // turns the sign, so 12 is stored as -12000000. 3000 would need 3000000000, above the 32-bit
    // limit of 2147483647.
    const Case cases[] = {
        {Kind::Times, 1137, "0.3", &VRfilter::mindur, 300, false},
        {Kind::Times, 1141, "0.0005", &VRfilter::maxdur, 0, false},
        {Kind::Frequencies, 1172, "-0.0025", &VRfilter::minFmin, -2500, false},
        {Kind::Calls, 1815, "12", &VRfilter::maxnegchg, -12000000, false},
        {Kind::Sequence, 1487, "2.5", &VRfilter::Tforcalls, 2500000, false},
        {Kind::Frequencies, 1173, "3000", &VRfilter::maxFmin, 0, true},  // 3e9 mHz does not fit
        {Kind::Times, 1141, "1e300", &VRfilter::maxdur, 0, true},
        {Kind::Body, 1155, "10001", &VRfilter::bodyover, 0, true},
        {Kind::Body, 1155, "2.5", &VRfilter::bodyover, 0, true},  // not an integer
        {Kind::Sequence, 1486, "0", &VRfilter::minNcalls, 0, true},
        {Kind::Calls, 1820, "250", &VRfilter::minCallGap, 0, true},
        {Kind::Slopes, 1184, "abc", &VRfilter::minS1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::int32_t before = w.*(c.field);
        // Cleared for each row, so the count below belongs to this entry alone: one box for a
        // refusal, none for an accepted value.
        boxes.texts.clear();
        Type(dlg.Sheet()->Page(static_cast<int>(c.page)), c.id, QString::fromLatin1(c.text));
        EXPECT_EQ(w.*(c.field), c.refused ? before : c.stored);
        EXPECT_EQ(boxes.texts.size(), c.refused ? 1u : 0u);
    }
    // A stored fall shows as its magnitude.
    dlg.Edited().maxnegchg = -8000000;
    // The field was set directly, not through its box, so the pages must be filled again before
    // the text is read.
    dlg.Sheet()->FillPages();
    EXPECT_EQ(dlg.Sheet()->Page(static_cast<int>(Kind::Calls))->Box(1815)->text(), QStringLiteral("8"));
}

// The file starts with mindur 1000. Typing 4 sends a notice with 4000, and rejecting sends another
// with 1000, since the views already hold the edited value and must be given the old one back.
TEST(VRfilterEdit, AppliedChangesReachTheViewsAndCancelReturnsThem) {
    Fixture fx;
    Boxes boxes;
    NoticeWindow views;
    const std::string path = fx.dir.path() + "f.vrf";
    VRfilter f;
    f.SetPath(path);
    f.mindur = 1000;
    ASSERT_EQ(f.Write(), 0);
    const std::string before = fs::exists(path) ? std::to_string(fs::file_size(path)) : "";
    {
        // The inner scope destroys the editor before the file is read again, so a write made while
        // closing would be noticed too.
        VRfilterEdit dlg(path, &views);
        // The title shows the file name without its folder and extension.
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Editing:   f"));
        VRFilterPage* times = dlg.Sheet()->Page(static_cast<int>(Kind::Times));
        Type(times, 1137, "4");
        // ASSERT rather than EXPECT, because the next line indexes the list.
        ASSERT_EQ(views.received.size(), 1u);
        EXPECT_EQ(views.received[0].mindur, 4000);
        Type(times, 1137, "4");  // no change, no notice
        EXPECT_EQ(views.received.size(), 1u);
        dlg.reject();
        ASSERT_EQ(views.received.size(), 2u);
        EXPECT_EQ(views.received[1].mindur, 1000);
    }
    VRfilter back;
    back.SetPath(path);
    ASSERT_EQ(back.Read(), 0);
    EXPECT_EQ(back.mindur, 1000);  // Cancel wrote nothing
}

TEST(VRfilterEdit, OkWritesTheFileAndTheNextEditorReadsIt) {
    Fixture fx;
    Boxes boxes;
    const std::string path = fx.dir.path() + "g.vrf";
    {
        // The null second argument means there is no window to notify; editing and saving must
        // work without one.
        VRfilterEdit dlg(path, nullptr);  // a file not there yet opens as defaults
        Type(dlg.Sheet()->Page(static_cast<int>(Kind::Frequencies)), 1176, "95.5");
        dlg.Sheet()->Page(static_cast<int>(Kind::Frequencies))->CheckBox(1177)->click();
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // A second editor built from the path alone shows that the values went through the file: 95.5
    // was stored as 95500000 and is shown as 95.5 again.
    VRfilterEdit again(path, nullptr);
    EXPECT_EQ(again.Edited().maxFmax, 95500000);
    EXPECT_EQ(again.Edited().useFmax, 1);
    EXPECT_EQ(again.Sheet()->Page(static_cast<int>(Kind::Frequencies))->Box(1176)->text(), QStringLiteral("95.5"));
    // Neither opening a file that does not exist nor saving it raised a message.
    EXPECT_TRUE(boxes.texts.empty());
}

// A write that fails keeps the editor open and offers Save As.
TEST(VRfilterEdit, FailedWriteStaysOpenAndOffersSaveAs) {
    Fixture fx;
    Boxes boxes;
    // The folders in this path are never created, so the write fails.
    const std::string bad = fx.dir.path() + "no/such/folder/h.vrf";
    const std::string good = fx.dir.path() + "h.vrf";
    VRfilterEdit dlg(bad, nullptr);
    // Needed for the isVisible() checks: a dialog that was never shown is not visible whatever
    // accept() does.
    dlg.show();
    Type(dlg.Sheet()->Page(static_cast<int>(Kind::Times)), 1141, "20");
    boxes.answer = platform::IDNO;
    dlg.accept();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("could not be saved")));
    EXPECT_TRUE(dlg.isVisible());  // still open: nothing lost

    // The same accept() is tried again, now with Yes to the offer. The handler must be set first,
    // since the save request comes from inside accept().
    boxes.answer = platform::IDYES;
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest& r) {
        EXPECT_TRUE(r.save);
        return QString::fromStdString(good);
    };
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    VRfilter back;
    back.SetPath(good);
    ASSERT_EQ(back.Read(), 0);
    EXPECT_EQ(back.maxdur, 20000);
    // The configured filter path follows the file that was actually written, not the one that
    // failed.
    EXPECT_EQ(theConfiguration.FilterPath, good);
}

// A new filter has no file: Save asks for one, every time.
TEST(VRfilterEdit, NewFilterSaveAsksForAFile) {
    Fixture fx;
    Boxes boxes;
    int asked = 0;
    // An empty string stands for a cancelled file dialog. OnFileSave() then returns false and the
    // filter still has no path, so the second call has to ask again.
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) {
        ++asked;
        return QString();  // cancelled
    };
    VRfilterEdit dlg("", nullptr);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Editing:   "));
    EXPECT_EQ(dlg.Edited().name, "default");
    EXPECT_FALSE(dlg.OnFileSave());
    EXPECT_FALSE(dlg.OnFileSave());
    EXPECT_EQ(asked, 2);
}

// The flag in the file decides which pages the editor builds: two here, against seven for a
// default filter. It also disables some controls on the Calls page, among them low start (1805)
// and the minimum call gap (1820).
TEST(VRfilterEdit, HorseshoeFilterOpensWithItsPagesAndCallsRules) {
    Fixture fx;
    Boxes boxes;
    const std::string path = fx.dir.path() + "hs.vrf";
    VRfilter f;
    f.SetPath(path);
    f.IsHorseshoeBat = 1;
    // Stored frequencies are a million times the kHz value, so this range is 80 to 120 kHz.
    f.minFc = 80000000;
    f.maxFc = 120000000;
    f.rejectsecond = 1;
    ASSERT_EQ(f.Write(), 0);
    VRfilterEdit dlg(path, nullptr);
    ASSERT_EQ(dlg.Sheet()->count(), 2);
    EXPECT_EQ(dlg.Sheet()->tabText(0), QStringLiteral("Calls"));
    EXPECT_EQ(dlg.Sheet()->tabText(1), QStringLiteral("Hoseshoe Bats"));
    EXPECT_EQ(dlg.Sheet()->currentIndex(), 0);
    VRFilterPage* calls = dlg.Sheet()->Page(static_cast<int>(Kind::Calls));
    EXPECT_TRUE(calls->findChild<QRadioButton*>(QStringLiteral("1823"))->isChecked());  // Reject second
    EXPECT_FALSE(calls->CheckBox(1805)->isEnabled());
    EXPECT_FALSE(calls->Box(1820)->isEnabled());
    EXPECT_TRUE(calls->Box(1804)->isEnabled());
    EXPECT_TRUE(calls->CheckBox(1468)->isEnabled());
}

TEST(VRfilterEdit, LowAndHighStartExcludeEachOther) {
    Fixture fx;
    Boxes boxes;
    VRfilterEdit dlg("", nullptr);
    ASSERT_EQ(dlg.Sheet()->count(), 7);
    QStringList tabs;
    for (int i = 0; i < dlg.Sheet()->count(); ++i) tabs << dlg.Sheet()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Calls", "Body", "Frequencies", "Slopes", "Times", "Synthetic", "Sequence"}));
    VRFilterPage* calls = dlg.Sheet()->Page(static_cast<int>(Kind::Calls));
    // Box 1805 sets lowstart and box 1806 sets highstart. Ticking the second must clear the first
    // both in the filter and on the page, otherwise the two would disagree.
    calls->CheckBox(1805)->click();
    EXPECT_EQ(dlg.Edited().lowstart, 1);
    calls->CheckBox(1806)->click();
    EXPECT_EQ(dlg.Edited().highstart, 1);
    EXPECT_EQ(dlg.Edited().lowstart, 0);
    EXPECT_FALSE(calls->CheckBox(1805)->isChecked());
    // Set Page Defaults on Sequence keeps both Use boxes.
    VRFilterPage* seq = dlg.Sheet()->Page(static_cast<int>(Kind::Sequence));
    seq->CheckBox(1485)->click();
    // Gives the reset something to undo. The reset puts the number back but leaves useCallsPerTime
    // as ticked.
    Type(seq, 1486, "7");
    seq->SetPageDefaults();
    EXPECT_EQ(dlg.Edited().useCallsPerTime, 1);
    // Compared with a freshly built filter, so the test still holds if the default changes.
    EXPECT_EQ(dlg.Edited().minNcalls, VRfilter().minNcalls);
}

TEST(VRFilterPageSynthetic, NumbersFollowTheirVariable) {
    using P = VRFilterPageSynthetic;
    // Finds a variable's record by name, going through the table by index. An unknown name is
    // reported with ADD_FAILURE, since ASSERT cannot be used in a function that returns a value,
    // and an empty record is returned.
    const auto record = [](const char* name) {
        for (int i = 0; i < VRfilter::GetLineVariableCount(); ++i) {
            LineVariableInfo info;
            VRfilter::GetLineVariable(i, info);
            if (info.name == name) return info;
        }
        ADD_FAILURE() << name;
        return LineVariableInfo{};
    };
    struct Case {
        const char* var;
        const char* text;
        bool symmetric;
        bool valid;
        std::int32_t stored;
    };
    // Fc is scaled by 1000000 and Dur by 1000. Blanks around a number are accepted. Size is
    // checked as well as form: Fc takes 40 but not 3 or 99999999, and Dur takes 40 but not 1001.
    const Case cases[] = {
        {"Fc", "40", false, true, 40000000},     {"Fc", "3", false, false, 0},     {"Sc", "-5", true, true, -4999},
        {"Dur", "40", false, true, 40000},       {"Dur", "1001", false, false, 0}, {"Fc", "1e3", false, false, 0},
        {"Fc", " 45.5 ", false, true, 45500000}, {"Fc", "4-5", false, false, 0},   {"Fc", "99999999", false, false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t v = 0;
        EXPECT_EQ(P::ParseLineValue(c.text, record(c.var), c.symmetric, v), c.valid) << c.var << " " << c.text;
        // What v holds after a refusal is left unchecked, so callers should not rely on it from
        // this test.
        if (c.valid) {
            EXPECT_EQ(v, c.stored) << c.text;
        }
    }
    // Shown with at most one decimal, and none when it would be zero: 260 is 0.26 ms and gives
    // 0.3, while 40 is 0.04 ms and gives 0.
    EXPECT_EQ(P::FormatLineValue(4000000, record("Fc")), "4");
    EXPECT_EQ(P::FormatLineValue(260, record("Dur")), "0.3");
    EXPECT_EQ(P::FormatLineValue(40, record("Dur")), "0");
    std::int32_t lo = 0, hi = 0;
    // A pair needs two different bounds. 10000 is the highest upper bound accepted and is stored
    // times 1000; 10000.001 is just past it.
    EXPECT_FALSE(P::ParsePmcPair("5", "5", lo, hi));
    EXPECT_TRUE(P::ParsePmcPair("0", "10000", lo, hi));
    EXPECT_EQ(hi, 10000000);
    EXPECT_FALSE(P::ParsePmcPair("0", "10000.001", lo, hi));
    // This checks form only: "." and "-" pass without holding a digit, so a text that passes need
    // not convert to a number. Blank text, a second sign or point, a sign after a digit and a
    // blank between digits fail.
    for (const char* ok : {"1", " -2.5", ".", "-", "3. "}) EXPECT_TRUE(P::IsNumberText(ok)) << ok;
    for (const char* bad : {"", "   ", "a", "--1", "1-", "1.2.3", "1 2"}) EXPECT_FALSE(P::IsNumberText(bad)) << bad;
}

// The group captions the pages show, word for word.
TEST(VRfilterEdit, PagesCarryTheirGroupCaptions) {
    Fixture fx;
    Boxes boxes;
    NoticeWindow views;
    VRfilterEdit dlg("", &views);
    const struct {
        Kind page;
        const char* name;
        const char* text;
    } captions[] = {
        {Kind::Calls, "caption1830", "Required harmonics"},
        {Kind::Calls, "caption1456", "Call fragments: shorter than (us)"},
        {Kind::Calls, "caption1609", "Specialty Filters"},
        {Kind::Sequence, "caption1490", "Minimum TBC allowed (between calls which passed): milliseconds"},
    };
    for (const auto& c : captions) {
        auto* label = dlg.Sheet()->Page(static_cast<int>(c.page))->findChild<QLabel*>(QString::fromLatin1(c.name));
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text(), QString::fromLatin1(c.text));
    }
    // The dialog is not shown in this test, so isVisible() would be false for each label and would
    // prove nothing.
    EXPECT_TRUE(dlg.Sheet()->Page(static_cast<int>(Kind::Calls))->findChild<QLabel*>("caption1609")->isHidden())
        << "the specialty group is hidden with its box";
    QStringList groups;
    for (auto* g : dlg.Sheet()->Synthetic()->findChildren<QGroupBox*>()) groups << g->title();
    // The whole list is compared, so an extra group or a changed order fails as well.
    EXPECT_EQ(groups, (QStringList{"Line 1", "Line 2"}));
}

// Switching Line 1's Y variable re-reads its numbers in the new unit; an
// entry that does not fit keeps the stored value.
TEST(VRFilterPageSynthetic, ChoiceSwitchRereadsTheBoxes) {
    Fixture fx;
    Boxes boxes;
    NoticeWindow views;
    VRfilterEdit dlg("", &views);
    VRFilterPageSynthetic* page = dlg.Sheet()->Synthetic();
    dlg.Sheet()->setCurrentWidget(page);
    EXPECT_EQ(page->Caption(0)->text(), QStringLiteral("Line1 Fc (kHz)"));
    // Setting the text is enough on this page; no editingFinished signal is needed, unlike in
    // Type().
    page->Box(0, VRFilterPageSynthetic::kY1)->setText(QStringLiteral("40"));
    EXPECT_EQ(dlg.Edited().Line1Y1, 40000000);
    // The text 40 stays and is read again as Dur, which gives 40000. The stored 40000000 is not
    // converted.
    page->Choice(0, true)->setCurrentText(QStringLiteral("Dur"));
    EXPECT_EQ(dlg.Edited().Line1Yvar, "Dur");
    EXPECT_EQ(dlg.Edited().Line1Y1, 40000);
    EXPECT_EQ(page->Caption(0)->text(), QStringLiteral("Line1 Dur (ms)"));
    // Too large for Dur, so the box and the filter differ from here on: the filter keeps 40000.
    page->Box(0, VRFilterPageSynthetic::kY1)->setText(QStringLiteral("5000"));
    EXPECT_EQ(dlg.Edited().Line1Y1, 40000);
    EXPECT_FALSE(views.received.empty());
    EXPECT_TRUE(boxes.texts.empty());  // no messages on this page
}

// The editor's menu commands, as the user picks them.
TEST(VRfilterEdit, MenuUndoRevertNewAndDefault) {
    Fixture fx;
    Boxes boxes;
    NoticeWindow views;
    const std::string path = fx.dir.path() + "m.vrf";
    VRfilter f;
    f.SetPath(path);
    f.maxdur = 30000;
    ASSERT_EQ(f.Write(), 0);
    VRfilterEdit dlg(path, &views);
    // Triggers the first action whose text matches exactly, including the ampersand, the tab with
    // the shortcut and the blank after "&Revert". A missing entry fails the test instead of being
    // skipped.
    const auto pick = [&](const QString& text) {
        for (QAction* a : dlg.findChildren<QAction*>())
            if (a->text() == text) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << text.toStdString();
    };
    // Undo before any applied change: a default filter without a path.
    pick(QStringLiteral("&Undo\tCtrl+Z"));
    EXPECT_EQ(dlg.Edited().name, "default");
    EXPECT_TRUE(dlg.Edited().path.empty());
    // Revert reads the file again and so brings back both the path and maxdur 30000, which the
    // Undo had replaced.
    pick(QStringLiteral("&Revert "));
    EXPECT_EQ(dlg.Edited().maxdur, 30000);
    EXPECT_EQ(dlg.Edited().path, path);
    Type(dlg.Sheet()->Page(static_cast<int>(Kind::Times)), 1141, "40");
    Type(dlg.Sheet()->Page(static_cast<int>(Kind::Times)), 1141, "50");
    pick(QStringLiteral("&Undo\tCtrl+Z"));  // back to the last applied state
    // Each entry is applied as soon as it is typed, so the last applied state is 50, not the 40
    // before it.
    EXPECT_EQ(dlg.Edited().maxdur, 50000);
    pick(QStringLiteral("&Default"));
    EXPECT_EQ(dlg.Edited().maxdur, VRfilter().maxdur);
    // Default resets the values but keeps the file; New, below, starts an unnamed filter and also
    // notifies the views.
    EXPECT_EQ(dlg.Edited().path, path);
    EXPECT_EQ(dlg.Sheet()->Page(static_cast<int>(Kind::Times))->Box(1141)->text(),
              QString::number(VRfilter().maxdur / 1000.0, 'g', 15));
    pick(QStringLiteral("&New\tCtrl+N"));
    EXPECT_EQ(dlg.Edited().name, "default");
    EXPECT_EQ(views.received.back().maxdur, VRfilter().maxdur);
}

namespace {

class FilterEditorAndView : public qwtest::FilteringProgram {
protected:
    FilterEditorAndView() : FilteringProgram("filterview") {}
    // The panes are updated first, so the text returned is current and not left from an earlier
    // update.
    std::string DrawTimePane() {
        frame->UpdatePanes();
        return frame->PaneText(123).toStdString();
    }
};

}  // namespace

// A view takes an edited filter only when it shows that filter's file: a
// filter made with New Filter reaches it once saved and loaded. An edit the
// view leaves draws nothing and keeps the draw time shown.
TEST_F(FilterEditorAndView, NewFilterReachesTheViewOnceSavedAndLoaded) {
    const std::string saved = dir.Folder("filters") + "/new.vrf";
    // One handler serves both dialogs: the Save As in the editor and the later Load Filter get the
    // same path.
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) { return QString::fromStdString(saved); };
    std::string drawTime, drawTimeAfterEdit;
    std::string filterAfterEdit;
    // Must exist before the menu command below opens the editor. It records the texts while the
    // editor is open, and they are compared after the command returns.
    auto edit = qwtest::WhenShown<VRfilterEdit>([&](VRfilterEdit* d) {
        // New Filter has turned the view's filter off and drawn: its draw time.
        EXPECT_TRUE(Settle());
        const unsigned now = QuenfelView::TickCount();
        // Sets the start and end of the draw 1250 ms apart, which gives the fixed text "Drawtime:
        // 1.250 s" to compare with.
        view->SetTicksForTesting(now - 1500, now - 250);
        drawTime = DrawTimePane();
        // A change on a page goes to every view at once; this one leaves it.
        Type(d->Sheet()->Page(static_cast<int>(Kind::Times)), 1137, "4");
        // Lets work started by the edit run before the pane is read; otherwise a redraw still
        // waiting would be missed.
        EXPECT_TRUE(Settle(Until::JobsRun));
        drawTimeAfterEdit = DrawTimePane();
        filterAfterEdit = view->Display().filterLabel;
        // File > Save As (the new filter has no file yet), then close.
        EXPECT_TRUE(d->OnFileSaveAs());
        d->accept();
        // If accept() leaves the editor open, as it does after a failed write, reject() closes it
        // so the test can go on to its checks.
        if (d->isVisible()) d->reject();
    });
    frame->CommandAction(cmd::kNewFilter)->trigger();  // Filter > New Filter
    EXPECT_EQ(drawTime, "Drawtime: 1.250 s");
    EXPECT_EQ(drawTimeAfterEdit, drawTime);
    EXPECT_EQ(filterAfterEdit, "");
    VRfilter written;
    written.SetPath(saved);
    ASSERT_EQ(written.Read(), 0);
    EXPECT_EQ(written.mindur, 4000);

    // Filter > Load Filter on the saved file: now the view shows it.
    frame->CommandAction(cmd::kChooseFilterFile)->trigger();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->Display().filterLabel, saved);
    EXPECT_EQ(view->Display().filterMode, -1);
    // The message is evaluated only when the check fails, that is when there is a box, so front()
    // is not called on an empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}
