// The Options sheet on its own: the pages each caller gets, the page it
// opens on, what is stored after OK and after Cancel, the entries it
// refuses, and what it sends to the view while the user edits.
#include "app/ui/PropOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/DlgHeader.h"
#include "app/ui/PropOptionsAltViews.h"
#include "app/ui/PropOptionsAttributeColors.h"
#include "app/ui/PropOptionsDisplay.h"
#include "app/ui/PropOptionsGeneral.h"
#include "app/ui/PropOptionsGraphcolors.h"
#include "app/ui/PropOptionsRecord.h"
#include "app/ui/PropOptionsZCAcolors.h"
#include "core/VRconfiguration.h"
#include "display/ui/ViretaCode.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/WhenShown.h"

namespace {

// What the sheet sent: the code, and for kViewStateToActive the change it
// carried (the view state it pointed at is copied).
struct Sent {
    int code = 0;
    // Stays 0, like value, when the sheet sends a code without a change.
    std::intptr_t sub = 0;
    std::intptr_t value = 0;
    // Keeps its default contents unless the change pointed at a state, so check it just for
    // changes that carry one.
    VRviewstate state;
};

// Runs the Options sheet without a main window and records what it asks of the outside: messages
// to the view in sent, colours the chooser was opened at in openedAt, message box texts in boxes.
// A test sets theConfiguration, makes a sheet with Sheet, gives it a view state if needed,
// configures it for one caller and then calls Run. Run performs the user's steps inside the modal
// loop and returns once the sheet has closed, after which the stored settings and the records are
// compared. Configuration and chooser are global, so they are reset before and after each test.
class PropOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        theConfiguration = VRconfiguration();
        PropOptions::SetColourChooser({});
    }
    void TearDown() override {
        PropOptions::SetColourChooser({});
        theConfiguration = VRconfiguration();
    }
    // The sheet of a caller, recording what it sends.
    std::unique_ptr<PropOptions> Sheet(int startPage = 0) {
        // startPage is the tab the sheet should open on; the page set itself comes from the
        // ConfigureFor call that the test makes before Run.
        auto s = std::make_unique<PropOptions>(QStringLiteral("Options"), nullptr, startPage);
        // The callback writes into this fixture, so the sheet must not outlive the test body.
        s->notify = [this](int code, const ViewStateChange* change) {
            Sent e;
            e.code = code;
            if (change) {
                e.sub = change->code;
                e.value = change->value;
                // Copied during the call, so that a later edit in the sheet cannot alter what an
                // earlier message is recorded as carrying.
                if (change->state) e.state = *change->state;
            }
            sent.push_back(e);
        };
        return s;
    }
    // Runs the sheet with act done once it shows; act ends with OK or Cancel
    // (a refused OK is followed by Cancel so that the test never hangs).
    static int Run(PropOptions& sheet, const std::function<void(PropOptions&)>& act) {
        // The zero timer is queued before exec() and fires in the loop that exec() starts, when
        // the sheet is up. With the sheet as context object, the step is dropped if the sheet is
        // destroyed first.
        QTimer::singleShot(0, &sheet, [&sheet, act] {
            act(sheet);
            if (sheet.isVisible()) sheet.reject();
        });
        return sheet.exec();
    }
    static void Ok(PropOptions& s) { s.Buttons()->button(QDialogButtonBox::Ok)->click(); }
    static void Cancel(PropOptions& s) { s.Buttons()->button(QDialogButtonBox::Cancel)->click(); }
    static QStringList Captions(const PropOptions& s) {
        QStringList out;
        for (int i = 0; i < s.Tabs()->count(); ++i) out << s.Tabs()->tabText(i);
        return out;
    }
    template <class W>
    static W* Child(QWidget* page, const QString& name) {
        // Both name and type must match: a child called "edit1243" is not found when asked for as
        // a QCheckBox.
        W* w = page->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // The colour dialog answers with colour (or Cancel when negative) and
    // notes the colour it opened at.
    void AnswerColour(int colour) {
        // Remains in force until replaced, so one call can answer several clicks. The incoming
        // colour is noted before it is overwritten.
        PropOptions::SetColourChooser([this, colour](QWidget*, int& c) {
            openedAt.push_back(c);
            if (colour < 0) return false;
            c = colour;
            return true;
        });
    }

    std::vector<Sent> sent;
    std::vector<int> openedAt;
    std::vector<QString> boxes;
    // Answers each message box with OK, so a refused entry cannot block the run. Declared after
    // boxes, it is destroyed before the vector its callback writes to.
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return platform::IDOK;
    }};
};

TEST_F(PropOptionsTest, EachCallerGetsItsPageSet) {
    struct Case {
        const char* caller;
        std::function<void(PropOptions&)> configure;
        QStringList pages;
    };
    // Two conditions change a set: a call view loses Record while recording, and a ZCA view gains
    // Display and Alt Views with one channel and ZCAcolors with several. The page indexes used in
    // the other tests follow from these lists.
    const Case cases[] = {
        {"main frame", [](PropOptions& s) { s.ConfigureForMainFrame(); }, {"General", "Record"}},
        {"call view",
         [](PropOptions& s) { s.ConfigureForCallView(false); },
         {"General", "Display", "Record", "Alt Views", "Attribute Colours"}},
        {"call view while recording",
         [](PropOptions& s) { s.ConfigureForCallView(true); },
         {"General", "Display", "Alt Views", "Attribute Colours"}},
        {"ZCA view, 0 channels", [](PropOptions& s) { s.ConfigureForZcaView(0); }, {"General"}},
        {"ZCA view, 1 channel", [](PropOptions& s) { s.ConfigureForZcaView(1); }, {"General", "Display", "Alt Views"}},
        {"ZCA view, 4 channels",
         [](PropOptions& s) { s.ConfigureForZcaView(4); },
         {"General", "Display", "ZCAcolors", "Alt Views"}},
        {"graph view", [](PropOptions& s) { s.ConfigureForGraphView(); }, {"General", "Graph Parameters"}},
    };
    for (const Case& c : cases) {
        auto sheet = Sheet();
        c.configure(*sheet);
        QStringList shown;
        // The captions are read while the sheet is showing, then copied out, because the
        // comparison is made after it has closed.
        Run(*sheet, [&](PropOptions& s) {
            shown = Captions(s);
            Cancel(s);
        });
        EXPECT_EQ(shown, c.pages) << c.caller;
    }
}

TEST_F(PropOptionsTest, OpensOnTheCallersLastPageAfterOkOnly) {
    EXPECT_EQ(theConfiguration.PO_Viretapage, 1) << "a call view starts on Display";
    // Run through the callers' own steps, as the Options command does.
    auto answer = qwtest::WhenShown<PropOptions>([](PropOptions* s) {
        EXPECT_EQ(s->Tabs()->tabText(s->Tabs()->currentIndex()), "Display");
        s->Tabs()->setCurrentIndex(4);
        Ok(*s);
    });
    EXPECT_TRUE(PropOptions::RunForCallView(VRviewstate(), false));
    EXPECT_EQ(theConfiguration.PO_Viretapage, 4);

    answer = qwtest::WhenShown<PropOptions>([](PropOptions* s) {
        EXPECT_EQ(s->Tabs()->tabText(s->Tabs()->currentIndex()), "Attribute Colours");
        // Moves to another page before Cancel, so that a page stored by mistake would show as 0
        // instead of 4.
        s->Tabs()->setCurrentIndex(0);
        Cancel(*s);
    });
    EXPECT_FALSE(PropOptions::RunForCallView(VRviewstate(), false));
    EXPECT_EQ(theConfiguration.PO_Viretapage, 4) << "Cancel keeps the page of the last OK";
    EXPECT_EQ(theConfiguration.PO_NoViewpage, 0) << "each caller has its own page";

    // A page beyond the caller's set (the Attribute Colours page of a call
    // view while the main frame has two pages) opens the first.
    auto sheet = Sheet(4);
    sheet->ConfigureForMainFrame();
    Run(*sheet, [](PropOptions& s) {
        EXPECT_EQ(s.Tabs()->currentIndex(), 0);
        Cancel(s);
    });
}

TEST_F(PropOptionsTest, GeneralValuesAreStoredWhenTheSheetClosesFromThePagesLastExchange) {
    struct Case {
        const char* what;
        bool leavePage;
        bool ok;
        int restoreAfter;
    };
    // Leaving a page takes its controls over into the page's values, and those values are stored
    // on closing, even by Cancel. So the cleared box counts in the first case, is lost in the
    // second, and is taken over by OK itself in the third.
    const Case cases[] = {
        {"Cancel after moving to another page", true, false, 0},
        {"Cancel on the page itself", false, false, 1},
        {"OK on the page itself", false, true, 0},
    };
    for (const Case& c : cases) {
        // Set back each round, since the first case leaves 0 behind and the click must go from
        // checked to unchecked.
        theConfiguration.RestoreFiles = 1;
        auto sheet = Sheet();
        sheet->ConfigureForMainFrame();
        Run(*sheet, [&](PropOptions& s) {
            s.General()->RestoreFilesBox()->click();
            if (c.leavePage) s.Tabs()->setCurrentIndex(1);
            c.ok ? Ok(s) : Cancel(s);
        });
        EXPECT_EQ(theConfiguration.RestoreFiles, c.restoreAfter) << c.what;
    }

    // The measurement switch is shown inverted and written back as it stands.
    theConfiguration.PO_General_MeasureMode = 0;
    auto sheet = Sheet();
    sheet->ConfigureForMainFrame();
    Run(*sheet, [](PropOptions& s) {
        EXPECT_TRUE(Child<QCheckBox>(s.General(), "check1550")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(s.General(), "check1550")->isEnabled());
        Ok(s);
    });
    EXPECT_EQ(theConfiguration.PO_General_MeasureMode, 0);
}

TEST_F(PropOptionsTest, FileDelayIsStoredAtOnceAndSurvivesCancel) {
    theConfiguration.ChangeFileDelay_ms = 120;  // not in the list
    auto sheet = Sheet();
    sheet->ConfigureForMainFrame();
    Run(*sheet, [](PropOptions& s) {
        QComboBox* delay = s.General()->DelayList();
        EXPECT_EQ(delay->currentText(), "0") << "a value not in the list shows the first entry";
        delay->setCurrentIndex(delay->findText("150"));
        // Qt emits activated for a choice by the user, not for setCurrentIndex, so the test sends
        // the signal that the page reacts to.
        emit delay->activated(delay->currentIndex());
        // Checked before the sheet closes: this setting does not wait for OK or for a change of
        // page.
        EXPECT_EQ(theConfiguration.ChangeFileDelay_ms, 150);
        Cancel(s);
    });
    EXPECT_EQ(theConfiguration.ChangeFileDelay_ms, 150);
}

TEST_F(PropOptionsTest, AltViewBitsGoBackWhenTheSheetCloses) {
    // Bits 1 and 8 belong to boxes 0 and 3; 64 belongs to none of the boxes and is there to show
    // what happens to foreign bits.
    theConfiguration.AltViewCycleState = 1 | 8 | 64;
    auto sheet = Sheet();
    sheet->ConfigureForCallView(false);
    Run(*sheet, [](PropOptions& s) {
        s.Tabs()->setCurrentIndex(3);
        PropOptionsAltViews* page = s.AltViews();
        EXPECT_TRUE(page->Box(0)->isChecked());
        EXPECT_FALSE(page->Box(1)->isChecked());
        EXPECT_TRUE(page->Box(3)->isChecked());
        page->Box(0)->click();
        page->Box(4)->click();
        EXPECT_FALSE(Child<QCheckBox>(page, "check1633")->isVisible());
        Cancel(s);
    });
    // The clicks on a page never left count for nothing; only the five bits
    // of the boxes remain.
    EXPECT_EQ(theConfiguration.AltViewCycleState, 1 | 8);

    auto again = Sheet(3);
    again->ConfigureForCallView(false);
    Run(*again, [](PropOptions& s) {
        s.AltViews()->Box(0)->click();
        s.AltViews()->Box(4)->click();
        // Leaving the page makes the clicks count, so Cancel no longer undoes them. Starting from
        // 9, box 0 takes away 1 and box 4 adds 32 (not 16), which gives 40.
        s.Tabs()->setCurrentIndex(0);
        Cancel(s);
    });
    EXPECT_EQ(theConfiguration.AltViewCycleState, 8 | 32);
}

TEST_F(PropOptionsTest, RecordPageStoresItsSettingsOnOkOnly) {
    struct Case {
        int divrat;
        int shownPosition;
    };
    // Ratios in the list appear at their own position: 1 at 0, 16 at 6, 64 at 10. Those that are
    // not, such as 3 and 0, fall back to position 6, the place of 16.
    for (const Case c : {Case{1, 0}, Case{16, 6}, Case{64, 10}, Case{3, 6}, Case{0, 6}}) {
        theConfiguration.RecordDivrat = c.divrat;
        auto sheet = Sheet(1);
        sheet->ConfigureForMainFrame();
        Run(*sheet, [&](PropOptions& s) {
            EXPECT_EQ(s.Record()->RatioSpin()->value(), c.shownPosition) << c.divrat;
            EXPECT_EQ(s.Record()->RatioList()->currentRow(), c.shownPosition) << c.divrat;
            Cancel(s);
        });
    }

    theConfiguration = VRconfiguration();
    // The page shows just the file name, and the backslashes have to be recognised as separators
    // on other platforms too.
    theConfiguration.rslQuickPath = "C:\\lists\\night.vps";
    theConfiguration.RecordPath = "/data/bats/";
    // Used for both runs. Its opening checks also prove, the second time, that the cancelled run
    // left the shown values as they were.
    auto edit = [](PropOptions& s) {
        s.Tabs()->setCurrentIndex(1);
        PropOptionsRecord* r = s.Record();
        EXPECT_EQ(r->FolderText()->text(), "/data/bats/");
        EXPECT_EQ(r->SpeciesListText()->text(), "night.vps");
        EXPECT_EQ(r->MaxTbcEdit()->text(), "5");
        // Spaces around the number are accepted. The setting holds microseconds, so 2.5 is stored
        // as 2500000 and the default 5000000 is shown as 5.
        r->MaxTbcEdit()->setText(" 2.5 ");
        // 30 and the 0 below are the outermost values the two fields accept, so the limits
        // themselves must pass.
        r->LineLengthEdit()->setText("30");
        r->SlackEdit()->setText("0");
        r->RatioSpin()->stepUp();
        Child<QCheckBox>(r, "check1268")->click();
        Child<QCheckBox>(r, "check1244")->click();
    };
    auto sheet = Sheet(1);
    // A sheet built by hand has to be given the folder; RunForMainFrame, used for the second run,
    // supplies it itself.
    sheet->Record()->folder = theConfiguration.RecordPath;
    sheet->ConfigureForMainFrame();
    Run(*sheet, [&](PropOptions& s) {
        edit(s);
        Cancel(s);
    });
    // A default configuration to compare with, so the check does not depend on what the defaults
    // are.
    const VRconfiguration fresh;
    EXPECT_EQ(theConfiguration.autoMaxTBC, fresh.autoMaxTBC) << "Cancel stores none of the page";
    EXPECT_EQ(theConfiguration.RecordDivrat, fresh.RecordDivrat);

    auto answer = qwtest::WhenShown<PropOptions>([&](PropOptions* s) {
        edit(*s);
        Ok(*s);
    });
    PropOptions::RunForMainFrame();
    EXPECT_EQ(theConfiguration.autoMaxTBC, 2500000);
    EXPECT_EQ(theConfiguration.autoLineLength, 30);
    EXPECT_EQ(theConfiguration.autoSlack, 0);
    EXPECT_EQ(theConfiguration.RecordDivrat, 10) << "one step up from 8";
    EXPECT_EQ(theConfiguration.RecordScroll, 1);
    EXPECT_EQ(theConfiguration.RecordUseCalTone, 0);
    EXPECT_EQ(theConfiguration.RecordPath, "/data/bats/");
    EXPECT_EQ(theConfiguration.PO_NoViewpage, 1);
}

TEST_F(PropOptionsTest, HeaderButtonEditsTheDefaultHeaderOfNewRecordings) {
    theConfiguration.RecordHeader = "T1";
    // The header dialog answered with a tape name, by OK or by Cancel.
    auto answerHeader = [](bool ok) {
        // The caller must keep the returned timer while it clicks the button, or the header dialog
        // would open without an answer.
        return qwtest::WhenShown<DlgHeader>([ok](DlgHeader* d) {
            EXPECT_EQ(d->Field(0)->text(), "T1");
            d->Field(0)->setText("T2");
            ok ? d->accept() : d->reject();
        });
    };
    for (const bool ok : {false, true}) {
        auto sheet = Sheet(1);
        sheet->ConfigureForMainFrame();
        Run(*sheet, [&](PropOptions& s) {
            // Armed inside the running sheet, because the header dialog is a second modal window
            // that opens during the click and returns before Ok.
            auto answer = answerHeader(ok);
            Child<QPushButton>(s.Record(), "button1192")->click();
            // The sheet is closed with OK in both rounds, so the difference in the result comes
            // from the header dialog's answer alone.
            Ok(s);
        });
        // An accepted header is stored in fixed-width form: "T2" is padded with six spaces to 8
        // characters and the whole text is 275 long. A rejected one leaves the two characters "T1"
        // untouched, not even padded.
        EXPECT_EQ(theConfiguration.RecordHeader.substr(0, 8), ok ? "T2      " : "T1") << ok;
        EXPECT_EQ(theConfiguration.RecordHeader.size(), ok ? 275u : 2u) << ok;
    }
}

TEST_F(PropOptionsTest, OutOfRangeEntriesAreRefusedAndThePageStays) {
    struct Case {
        const char* field;  // object name of the edit
        const char* text;
        const char* message;
    };
    // Text that is no number gets a different message from a number out of range. The 2147 comes
    // from a 32-bit setting in microseconds: its maximum 2147483647 is a little over 2147 seconds,
    // so 5000 would not fit.
    const Case cases[] = {
        {"edit1243", "0", "Please enter an integer between 1 and 30."},
        {"edit1243", "31", "Please enter an integer between 1 and 30."},
        {"edit1243", "5x", "Please enter an integer."},
        {"edit1245", "101", "Please enter an integer between 0 and 100."},
        {"edit1245", "-1", "Please enter an integer between 0 and 100."},
        {"edit1242", "abc", "Please enter a number."},
        {"edit1242", "", "Please enter a number."},
        // Longer than whole microseconds in the setting can hold.
        {"edit1242", "5000", "Please enter a number between 0 and 2147."},
        {"edit1242", "-1", "Please enter a number between 0 and 2147."},
    };
    for (const Case& c : cases) {
        boxes.clear();
        auto sheet = Sheet(1);
        sheet->ConfigureForMainFrame();
        // Starts at a value no tab can have, so the check fails if the steps did not run.
        int pageAfterSwitch = -1;
        bool openAfterOk = false;
        Run(*sheet, [&](PropOptions& s) {
            Child<QLineEdit>(s.Record(), c.field)->setText(c.text);
            // The change of page is tried first and OK second; each is refused with one message.
            // Cancel then closes without checking the entry, which makes exactly two boxes.
            s.Tabs()->setCurrentIndex(0);
            pageAfterSwitch = s.Tabs()->currentIndex();
            Ok(s);
            openAfterOk = s.isVisible();
            Cancel(s);
        });
        EXPECT_EQ(pageAfterSwitch, 1) << c.field << " " << c.text;
        EXPECT_TRUE(openAfterOk) << c.field << " " << c.text;
        ASSERT_EQ(boxes.size(), 2u) << c.field << " " << c.text;
        EXPECT_EQ(boxes[0], c.message);
        // The configuration is not reset between cases, so these defaults also show that no
        // earlier refused entry slipped through.
        EXPECT_EQ(theConfiguration.autoLineLength, 5);
        EXPECT_EQ(theConfiguration.autoSlack, 1);
        EXPECT_EQ(theConfiguration.autoMaxTBC, 5000000);
    }
}

TEST_F(PropOptionsTest, DisplayChangesGoToTheViewAsTheUserMakesThem) {
    VRviewstate state;
    state.DotSize = 4;
    state.PixelsBetweenCalls = 3;
    state.RetainStatus = 1;
    state.ColourYbars = 0x111111;
    auto sheet = Sheet(1);
    // The state is handed over before the pages are configured, as they take their first values
    // from it.
    sheet->viewState = state;
    sheet->ConfigureForCallView(false);
    Run(*sheet, [&](PropOptions& s) {
        PropOptionsDisplay* d = s.Display();
        // The radio buttons stand for sizes, not for their index: size 4 is button 1, and button 3
        // sends 16.
        EXPECT_TRUE(d->DotRadio(1)->isChecked());
        EXPECT_EQ(d->PixelsList()->currentIndex(), 3);
        d->DotRadio(3)->click();
        d->PixelsList()->setCurrentIndex(7);
        emit d->PixelsList()->activated(7);
        d->RetainBox()->click();
        // The colour dialog opens at the colour; Cancel there sends nothing.
        AnswerColour(-1);
        Child<QPushButton>(d, "button33510")->click();
        AnswerColour(0x0000ff);
        Child<QPushButton>(d, "button33510")->click();
        Ok(s);
    });
    // Dot size, pixels, retain and one colour make four: the cancelled colour choice sends
    // nothing, and OK adds no message of its own.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].code, 50);
    using Pair = std::pair<std::intptr_t, std::intptr_t>;
    EXPECT_EQ(Pair(sent[0].sub, sent[0].value), Pair(1, 16)) << "dot size";
    EXPECT_EQ(Pair(sent[1].sub, sent[1].value), Pair(15, 7)) << "pixels between calls";
    EXPECT_EQ(Pair(sent[2].sub, sent[2].value), Pair(17, 0)) << "retain dot status";
    // A colour travels inside a whole view state rather than in value, so the checks below look at
    // state.
    EXPECT_EQ(sent[3].sub, 19);
    EXPECT_EQ(sent[3].state.ColourYbars, 0x0000ff) << "Y bars sets both bar colours";
    EXPECT_EQ(sent[3].state.ColourXbars, 0x0000ff);
    // The second click opens at the old colour again, which shows that the cancelled choice did
    // not stick in the sheet.
    EXPECT_EQ(openedAt, (std::vector<int>{0x111111, 0x111111}));
}

TEST_F(PropOptionsTest, AttributeAndGraphColoursAreStoredAtOnceAndSurviveCancel) {
    VRviewstate state;
    // View and setting start with different colours for the same attribute, so the checks can tell
    // which of them the sample and the dialog read. The chosen colour must reach both.
    state.AttribColor[2] = 0x123456;
    theConfiguration.AttribColor18 = 0x00ff00;
    theConfiguration.Graphcol3 = 0x804040;
    auto sheet = Sheet(4);
    sheet->viewState = state;
    sheet->ConfigureForCallView(false);
    Run(*sheet, [&](PropOptions& s) {
        QWidget* page = s.AttributeColours();
        QLabel* sample = Child<QLabel>(page, "sample1668");
        EXPECT_EQ(sample->property("colorref").toInt(), 0x00ff00) << "the sample shows the setting";
        AnswerColour(0xabcdef);
        Child<QPushButton>(page, "button1638")->click();
        EXPECT_EQ(sample->property("colorref").toInt(), 0xabcdef);
        Cancel(s);
    });
    EXPECT_EQ(openedAt, std::vector<int>{0x123456}) << "the dialog opens at the view's colour";
    // The sheet was cancelled, yet the setting keeps the new colour because it was written at the
    // moment of choice.
    EXPECT_EQ(theConfiguration.AttribColor18, 0xabcdef);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sub, 19);
    EXPECT_EQ(sent[0].state.AttribColor[2], 0xabcdef);

    sent.clear();
    openedAt.clear();
    auto graph = Sheet(1);
    graph->ConfigureForGraphView();
    Run(*graph, [&](PropOptions& s) {
        AnswerColour(0x445566);
        Child<QPushButton>(s.GraphColours(), "button33503")->click();
        s.GraphColours()->DotRadio(2)->click();
        Cancel(s);
    });
    // Graphcol3 was 0x804040 at this point, so the 0 shows that the present setting is not passed
    // to the dialog.
    EXPECT_EQ(openedAt, std::vector<int>{0}) << "the graph colours' dialog always opens at black";
    EXPECT_EQ(theConfiguration.Graphcol3, 0x445566);
    // Here the button index itself is stored, unlike the Display page, where button 3 means size
    // 16.
    EXPECT_EQ(theConfiguration.GraphDotSize, 2);
    ASSERT_EQ(sent.size(), 2u);
    // The colour click came first, so it sends 22 and the dot size click sends 21.
    EXPECT_EQ(sent[0].code, 22);
    EXPECT_EQ(sent[1].code, 21);
}

TEST_F(PropOptionsTest, ZcaColoursEditTheChannelColoursBesideTheirNames) {
    theConfiguration.ZCAname3 = "Mast";
    VRviewstate state;
    // Page 2 is ZCAcolors, which is in the set just for a view with several channels; hence the 8
    // below.
    auto sheet = Sheet(2);
    sheet->viewState = state;
    sheet->ConfigureForZcaView(8);
    Run(*sheet, [&](PropOptions& s) {
        QWidget* page = s.ZcaColours();
        EXPECT_EQ(Child<QLabel>(page, "text1283")->text(), "Mast");
        AnswerColour(0x010203);
        Child<QPushButton>(page, "button33500")->click();
        Child<QPushButton>(page, "button33508")->click();
        Ok(s);
    });
    ASSERT_EQ(sent.size(), 2u);
    // The second message also carries the first change, since edits gather in the sheet's own
    // state. Channel 8 sits at index 7, counted from zero, and the main channel at index 9.
    EXPECT_EQ(sent[1].state.Colour[9], 0x010203) << "main channel";
    EXPECT_EQ(sent[1].state.Colour[7], 0x010203) << "channel 8";
    // The local state is untouched by the edits, so it still gives the colours the dialog should
    // have opened at.
    EXPECT_EQ(openedAt, (std::vector<int>{state.Colour[9], state.Colour[7]}));
}

TEST_F(PropOptionsTest, ColoursConvertAsTheSettingsKeepThem) {
    EXPECT_EQ(PropOptionsPage::ToQColor(0x0000ff), QColor(255, 0, 0)) << "red in the low byte";
    // The number reads blue, green, red from the top: 0x80, 0x40, 0x20. Three different parts
    // would expose swapped channels, and the next line checks the way back.
    EXPECT_EQ(PropOptionsPage::ToQColor(0x804020), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(PropOptionsPage::ToColorRef(QColor(0x20, 0x40, 0x80)), 0x804020);
}

TEST_F(PropOptionsTest, EveryPageHasItsPicture) {
    auto sheet = Sheet();
    sheet->ConfigureForCallView(false);
    Run(*sheet, [](PropOptions& s) {
        for (int i = 0; i < s.Tabs()->count(); ++i) {
            s.Tabs()->setCurrentIndex(i);
            // Lets the newly chosen page lay itself out and paint before it is grabbed.
            QApplication::processEvents();
            // Spaces become underscores, so "Alt Views" is saved as options_Alt_Views.png.
            const QString name = QStringLiteral("options_%1.png").arg(s.Tabs()->tabText(i).replace(' ', '_'));
            EXPECT_TRUE(qwtest::SaveShot(s.grab(), name));
        }
        Cancel(s);
    });
    // A call view has no ZCAcolors page, so a sheet for a ZCA view supplies that picture.
    auto more = Sheet();
    more->ConfigureForZcaView(8);
    Run(*more, [](PropOptions& s) {
        s.Tabs()->setCurrentIndex(2);
        QApplication::processEvents();
        EXPECT_TRUE(qwtest::SaveShot(s.grab(), QStringLiteral("options_ZCAcolors.png")));
        Cancel(s);
    });
    // Graph Parameters appears in the graph view's set alone and is opened directly as page 1.
    auto graph = Sheet(1);
    graph->ConfigureForGraphView();
    Run(*graph, [](PropOptions& s) {
        QApplication::processEvents();
        EXPECT_TRUE(qwtest::SaveShot(s.grab(), QStringLiteral("options_Graph_Parameters.png")));
        Cancel(s);
    });
}

}  // namespace
