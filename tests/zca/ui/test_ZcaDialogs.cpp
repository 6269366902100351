#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"
#include "tests/zca/ZcaTestSupport.h"
#include "zca/ui/ZCA_Vireta_conversion.h"
#include "zca/ui/ZcaToolDialogs.h"
#include "zca/ui/dlgTestZCA.h"
#include "zca/ui/zcajoin.h"

using namespace zcatest;
namespace fs = std::filesystem;

namespace {

// The common start time, 20:00 on 3 July 2024; recordings made later in a test are given as
// offsets from it.
const VRT64 kEight(2024, 7, 3, 20, 0, 0, 0);

// Answers the file choosers from a queue and records what they offered.
struct Choosers {
    // Used up from the front, one per chooser opened. An empty string, or a queue that has run
    // out, acts as a cancelled chooser.
    std::vector<QString> answers;
    // File and folder choosers write to the same list, so back() is the start path of whichever
    // opened last.
    std::vector<QString> offered;
    Choosers() {
        // Both hooks capture this, so the object must stay where it is for as long as they are
        // installed.
        zcaui::SetPathChooser([this](QWidget*, bool, const QString& initial, const QString&) {
            offered.push_back(initial);
            if (answers.empty()) return QString();
            QString a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
        zcaui::SetFolderPicker([this](QWidget*, const QString&, const QString& start) {
            offered.push_back(start);
            if (answers.empty()) return QString();
            QString a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    // Takes the hooks out again; otherwise a later chooser would call into a destroyed object.
    ~Choosers() {
        zcaui::SetPathChooser({});
        zcaui::SetFolderPicker({});
    }
};

// Records the texts of the message boxes and answers them.
struct Boxes {
    std::vector<QString> texts;
    // Read when a box appears, so a test can change it between two boxes.
    int answer = platform::IDOK;
    // Declared last and so destroyed first: the handler is gone before the texts it writes to.
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return answer;
    }};
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Maps file name to content for one extension (with its dot), without entering subfolders. Two
// such maps are equal only if names and bytes both match.
std::map<std::string, std::string> Files(const std::string& folder, const std::string& ext) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ext)
            out[e.path().filename().string()] = qwtest::ReadFile(e.path().string());
    return out;
}

}  // namespace

TEST(ZcaToolCommands, ToolsMenuOpensEachDialogModal) {
    theConfiguration = VRconfiguration();
    zcaui::RegisterCommands();  // as the program's start does
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    struct Item {
        const char* text;
        const char* objectName;
    } items[] = {{"&Join ZCAs", "zcajoin"}, {"&Test ZCA", "dlgTestZCA"}, {"Vireta and ZCA", "ZCA_Vireta_conversion"}};
    for (const Item& item : items) {
        QAction* action = qwtest::MenuItem(frame->menuBar(), {"&Tools", QString::fromLatin1(item.text)});
        ASSERT_NE(action, nullptr) << item.text;
        QString seen;
        bool modal = false;
        // Armed before the trigger, because a modal dialog holds trigger() until it closes; the
        // handler notes what it needs and rejects the dialog to let it return.
        auto answer = qwtest::WhenShown<QDialog>([&](QDialog* d) {
            seen = d->objectName();
            modal = d->isModal();
            d->reject();
        });
        action->trigger();
        EXPECT_EQ(seen, QString::fromLatin1(item.objectName)) << item.text;
        EXPECT_TRUE(modal) << item.text;
    }
    frame.reset();
    theConfiguration = VRconfiguration();
}

TEST(ZcaJoinDialog, ChoosesInputsProposesAFreeOutputAndJoins) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir("jdlg");
    // Together the inputs hold five dots: two on channel 1 here, then one on channel 2 and one
    // each on channels 1 and 2 in the second file. The output must have 1 + 2 = 3 channels.
    const std::string a = WriteZca(dir.File("a.zca"), 1, kEight, {{100, {1}}, {900, {1}}});
    const std::string b = WriteZca(dir.File("b.zca"), 2, kEight + int64_t(500), {{100, {2}}, {400, {1, 2}}});
    dir.Write("newfile_0001.zca");
    dir.Write("newfile_0002.zca");
    Choosers choosers;
    Boxes boxes;
    zcajoin dlg;
    dlg.show();
    // Served in order: the two inputs, a path for the output, then a cancel for input 3. The
    // second press for input 3 finds the queue empty, which cancels too.
    choosers.answers = {Q(a), Q(b), Q(dir.File("other/x.zca")), QString()};
    dlg.ChangeButton(1)->click();
    dlg.ChangeButton(2)->click();
    dlg.OutputButton()->click();
    // Numbers 0001 and 0002 are taken by the files written above, so the next free one is
    // proposed.
    EXPECT_EQ(choosers.offered.back(), Q(dir.path() + "newfile_0003.zca"));
    // Input 3 chosen and cancelled again: empty.
    dlg.ChangeButton(3)->click();
    dlg.ChangeButton(3)->click();
    EXPECT_TRUE(dlg.InputText(3).isEmpty());
    EXPECT_EQ(dlg.InputText(2), Q(b));

    const std::string out = dir.File("joined.zca");
    choosers.answers = {Q(out)};
    dlg.OutputButton()->click();
    dlg.RunButton()->click();
    // Checked before any events are pumped, while the dialog still counts as running.
    EXPECT_TRUE(dlg.StopButton()->isEnabled());
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts.back(), QStringLiteral("Success - ZCA files combined"));
    EXPECT_EQ(dlg.ChangeButton(1)->text(), QStringLiteral("Change"));
    EXPECT_FALSE(dlg.StopButton()->isEnabled());
    int channels = 0;
    EXPECT_EQ(ReadDots(out, &channels).size(), 5u);
    EXPECT_EQ(channels, 3);

    // Input 1 from another folder starts a new set.
    choosers.answers = {Q(dir.File("elsewhere/c.zca"))};
    // Input 2 and the output belong to the old folder and must be cleared. No c.zca is written
    // here: choosing only needs the path.
    dlg.ChangeButton(1)->click();
    EXPECT_TRUE(dlg.InputText(2).isEmpty());
    EXPECT_TRUE(dlg.OutputText().isEmpty());
    dlg.accept();
    EXPECT_EQ(theConfiguration.ZCAjoin1, dir.File("elsewhere/c.zca"));
    theConfiguration = VRconfiguration();
}

TEST(ZcaTestDialog, RunShowsTheFindingsAndWritesTheReport) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir("tdlg");
    std::vector<Rec> r;
    // Records come every 300, except that the seventh is moved from 2100 to 1804. That is 4 after
    // the sixth at 1800, giving one short interval with a worst value of 4; the next one is 596.
    for (int i = 1; i <= 500; ++i) r.push_back({int64_t(i) * 300 - (i == 7 ? 296 : 0), {1}});
    const std::string path = WriteZca(dir.File("night.zca"), 1, kEight, r);
    Choosers choosers;
    Boxes boxes;
    dlgTestZCA dlg;
    dlg.show();
    dlg.MakeReportBox()->setChecked(true);
    choosers.answers = {Q(path)};
    dlg.RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("Test Completed")}));
    EXPECT_EQ(dlg.StatusText(), QStringLiteral("OK - no errors"));
    EXPECT_EQ(dlg.ValueText("records"), QStringLiteral("500"));
    EXPECT_EQ(dlg.ValueText("short"), QStringLiteral("1"));
    EXPECT_EQ(dlg.ValueText("worst"), QStringLiteral("4"));
    EXPECT_TRUE(dlg.Histogram()->IsReady());
    // The report is expected beside the tested recording, under a fixed name.
    EXPECT_NE(qwtest::ReadFile(dir.File("ZCATestReport.txt")).find("OK - no errors\n"), std::string::npos);
    // The path is checked before the dialog is accepted, the report choice only after it.
    EXPECT_EQ(theConfiguration.TestZCAFile, path);
    dlg.accept();
    EXPECT_EQ(theConfiguration.TestZCAReport, 1);
    theConfiguration = VRconfiguration();
}

TEST(ZcaConversionDialog, ConvertsTheCurrentFolderAndAsksForAMixedOne) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir("cdlg");
    const std::string site = dir.Folder("site") + "/";
    qwtest::DotTrain t;
    t.Sweep(40, 50, 1.02).Gap(30000).Sweep(20, 60, 1.01);
    ASSERT_EQ(qwtest::WriteTrain(site + "P7032105.zc", t, 8, VRT64(2024, 7, 3, 21, 5, 0, 0)), "");
    ASSERT_EQ(qwtest::WriteTrain(site + "P7032106.zc", t, 8, VRT64(2024, 7, 3, 21, 6, 0, 0)), "");
    // Kept from before any conversion, as the reference for the round trip at the end.
    const auto sources = Files(site, ".zc");
    Boxes boxes;
    {
        ZCA_Vireta_conversion dlg(site);
        dlg.show();
        // The dialog is given the folder and finds its files while events run; until then the
        // source text starts with "No".
        ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.SourceText().startsWith(QStringLiteral("No")); }));
        EXPECT_EQ(dlg.TypeText(), QStringLiteral("Conversion type - Vireta to ZCA"));
        EXPECT_EQ(dlg.SourceButton(0)->text(), QStringLiteral("CURRENT"));
        dlg.RunButton()->click();
        ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
        EXPECT_TRUE(fs::exists(site + "P7032105_zc.zca"));
        // A folder holding only one kind needs no question.
        EXPECT_TRUE(boxes.texts.empty());
        dlg.accept();
    }
    EXPECT_EQ(theConfiguration.ViretaZCAlastSource, site);
    // Now the folder holds both kinds: No converts the ZCA files into a
    // new subfolder.
    boxes.answer = platform::IDNO;
    // Created without a folder; its source button leads to the site folder that the first dialog
    // left in the configuration.
    ZCA_Vireta_conversion dlg;
    dlg.show();
    dlg.SourceButton(1)->click();
    // The question is asked during the click itself, so nothing needs pumping first.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Both ZCA and Vireta files are found")));
    EXPECT_EQ(dlg.Direction(), 0);
    EXPECT_EQ(dlg.TypeText(), QStringLiteral("Conversion type - ZCA to Vireta"));
    dlg.RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    EXPECT_EQ(dlg.OutputFolder(), site + "NewOutputFiles/");
    // The way from .zc to .zca and back must return the same names and the same bytes, although
    // the file in between is called P7032105_zc.zca.
    EXPECT_EQ(Files(site + "NewOutputFiles", ".zc"), sources);

    // Cancel in the question closes the dialog.
    boxes.answer = platform::IDCANCEL;
    ZCA_Vireta_conversion other;
    other.show();
    other.SourceButton(1)->click();
    EXPECT_EQ(other.result(), QDialog::Rejected);
    // Rejected is 0, which is also the result of a dialog not yet finished, so the hidden window
    // is what shows that it closed.
    EXPECT_FALSE(other.isVisible());
    theConfiguration = VRconfiguration();
}
