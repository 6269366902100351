/*
 * Runs three converter tools for ZC files through their dialogs: one renames or strips, one splits
 * oversized files, one fixes old formats. A test writes recordings into a scratch folder, replaces
 * the folder chooser with a lambda, lets Boxes answer the questions, and checks texts and files.
 * The first two tools work on a thread, so their tests pump events until IsRunning turns false;
 * the old-format tool has its result when the click returns. The last test looks up the menu
 * commands.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/tools/ZcFixtures.h"
#include "tools/ui/ConvertOversizedZCfiles.h"
#include "tools/ui/ConverterOldFormats.h"
#include "tools/ui/ConverterViretaToDotZC.h"

namespace fs = std::filesystem;

namespace {

// The guard's callback holds this, so a Boxes must stay where it was made. The guard is the last
// member and so is destroyed before the texts and answer it uses. Tests declare their Boxes before
// the dialog, so the guard outlives the dialog.
struct Boxes {
    std::vector<QString> texts;
    int answer = platform::IDYES;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return answer;
    }};
};

void ShowAndWait(ZcTreeToolDlg& d) {
    d.show();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return d.GetRunningThread() != nullptr; }));
}

}  // namespace

// The naming converter: the source choice, the question, a stripping run
// into a new "_Stripped" folder (a second one numbered), and a rename run.
TEST(ZcConverterDialogs, NamingConverterRuns) {
    qwtest::ScratchDir dir("zcdlg");
    const std::string src = dir.Folder("night") + "/";
    // One file carries a GUANO text and the other none, so stripping meets both. The number in the
    // old extension moves into the name: a.05# becomes a_05.zc.
    zcfix::WriteCalls(src + "a.05#", 2, 200, "GUANO|Version:1.0\n");
    zcfix::WriteCalls(src + "sub/b.06#", 2, 200);
    Boxes boxes;
    ConverterViretaToDotZC dlg;
    dlg.chooseFolder = [&](const std::string&) { return src; };
    ShowAndWait(dlg);
    // Capitals mark the source in use: LAST USED at first, OTHER once a folder has been chosen.
    EXPECT_EQ(dlg.LastButton()->text(), "LAST USED");
    dlg.RunButton()->click();  // nothing chosen yet (first use of the tool)
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "No source path specified");
    EXPECT_TRUE(dlg.RunButton()->isEnabled());

    dlg.OtherButton()->click();
    EXPECT_EQ(dlg.OtherButton()->text(), "OTHER");
    EXPECT_EQ(dlg.LastButton()->text(), "Last Used");
    EXPECT_EQ(dlg.SourceFolder(), src);

    dlg.StripBox()->setChecked(true);
    boxes.answer = platform::IDNO;
    dlg.RunButton()->click();
    EXPECT_FALSE(fs::exists(dir.path() + "night_Stripped"));
    boxes.answer = platform::IDYES;
    // Stripping writes copies and leaves the source as it was, so the same folder can be run
    // twice. The second run finds night_Stripped taken and adds _0001.
    for (const char* root : {"night_Stripped", "night_Stripped_0001"}) {
        dlg.RunButton()->click();
        ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
        EXPECT_TRUE(dlg.StatusText().startsWith("Folders 2, Files 2, Made")) << dlg.StatusText().toStdString();
        EXPECT_TRUE(fs::exists(dir.path() + root + "/sub/b_06.zc")) << root;
    }
    EXPECT_TRUE(fs::exists(src + "a.05#"));

    // Without stripping the tool works in place, so the new names appear in the source tree
    // itself.
    dlg.StripBox()->setChecked(false);
    dlg.RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    EXPECT_TRUE(fs::exists(src + "a_05.zc"));
    EXPECT_TRUE(fs::exists(src + "sub/b_06.zc"));

    // A tree without recordings is said to have none.
    const std::string empty = dir.Folder("empty") + "/";
    dlg.chooseFolder = [&](const std::string&) { return empty; };
    dlg.OtherButton()->click();
    boxes.texts.clear();
    dlg.RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    ASSERT_FALSE(boxes.texts.empty());  // after the rename question
    EXPECT_EQ(boxes.texts.back(), QString::fromStdString("Error - No ZC files found in " + empty));
}

// The oversized-file fixer writes into a new "_Fixed" folder; a failed run
// says so.
TEST(ZcConverterDialogs, OversizedFixerRuns) {
    qwtest::ScratchDir dir("zcfix");
    const std::string src = dir.Folder("long") + "/";
    zcfix::WriteCalls(src + "x.05#", 40, 500);
    Boxes boxes;
    ConvertOversizedZCfiles dlg;
    dlg.chooseFolder = [&](const std::string&) { return src; };
    ShowAndWait(dlg);
    dlg.OtherButton()->click();
    dlg.RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    EXPECT_TRUE(dlg.StatusText().startsWith("Folders 1, Files 1, Made ")) << dlg.StatusText().toStdString();
    int pieces = 0;
    // The bool adds 1 for a file and 0 for a folder; subfolders are not searched.
    for (const auto& e : fs::directory_iterator(dir.path() + "long_Fixed")) pieces += e.is_regular_file();
    EXPECT_GE(pieces, 3);
    EXPECT_TRUE(boxes.texts.empty());

    // The dialog still holds the folder chosen earlier, so the run starts and fails only when it
    // looks for it.
    fs::remove_all(src);  // the source vanished: the run fails with its reason
    dlg.RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[0], "Error - invalid startpath");
    EXPECT_EQ(boxes.texts[1], "Error - Operation failed");
}

// The old-format fixer: the question, an empty choice, and a run.
TEST(ZcConverterDialogs, OldFormatFixer) {
    qwtest::ScratchDir dir("zcold");
    zcfix::WriteCalls(dir.path() + "n.05#", 1, 200);
    // A single byte is too short to be a recording, so this file must be counted as failed.
    dir.Write("bad.06#", "x");
    Boxes boxes;
    ConverterOldFormats dlg;
    dlg.chooseFolder = [](const std::string&) { return std::string(); };
    dlg.ChangeButton()->click();
    EXPECT_EQ(boxes.texts.back(), "Cancelled by user");
    // This test does not reset the settings, so the dialog may start with a folder already set;
    // the check for an empty choice applies only when it has none.
    if (dlg.Folder().empty()) {
        dlg.RunButton()->click();
        EXPECT_EQ(dlg.StatusText(), "No files to convert");
    }
    dlg.chooseFolder = [&](const std::string&) { return dir.path(); };
    dlg.ChangeButton()->click();
    boxes.answer = platform::IDNO;
    dlg.RunButton()->click();
    EXPECT_EQ(dlg.StatusText(), "Cancelled by user");
    boxes.answer = platform::IDYES;
    dlg.RunButton()->click();
    // Both files are found; bad.06# fails, and n.05# is already in the current format, so nothing
    // is old or fixed.
    EXPECT_EQ(dlg.StatusText(), "Found 2, Failed 1, Old 0, Fixed 0 Finished");
    EXPECT_EQ(dlg.RunButton()->text(), "Run");
}

// The commands stand in the menus once registered.
TEST(ZcConverterDialogs, CommandsInTheMenus) {
    theConfiguration = VRconfiguration();
    ConverterViretaToDotZC::RegisterCommand();
    ConvertOversizedZCfiles::RegisterCommand();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    QAction* toZc = qwtest::MenuItem(frame->menuBar(), {"&Tools", "Converter", "Vireta   *.??#    to    *.zc"});
    ASSERT_NE(toZc, nullptr);
    EXPECT_TRUE(toZc->isEnabled());
    EXPECT_NE(qwtest::MenuItem(frame->menuBar(), {"&Tools", "Fix oversized files"}), nullptr);
    frame.reset();
}
