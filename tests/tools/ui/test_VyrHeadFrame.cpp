// The folder header tool's window, opened as a user opens it: from the
// zero-crossing view's command on the view's folder, and from the main
// menu on the previous folder; its menu commands change the files.
#include "tools/ui/VyrHeadCommandIds.h"
#include "tools/ui/VyrHeadFrame.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/ui/CMainFrame.h"
#include "app/ui/MainWindowTools.h"
#include "core/VRconfiguration.h"
#include "core/ui/DialogFileProgress.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRDoc.h"
#include "display/ui/VRView.h"
#include "display/ui/ViewToolDialogs.h"
#include "formats/vyrFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/display/ui/CallViewTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/Offscreen.h"
#include "tools/ui/DialogDivrat.h"
#include "tools/ui/DialogTimes.h"

namespace fs = std::filesystem;

namespace {

// The digits are month, day, hour and minute: 3, 05 and 2200 stand for 5 March at 22:00. SetUp
// gives the recordings these same times.
const char* const kNames[] = {"V3052200_00.zc", "V3052230_00.zc", "V3052300_00.zc"};

// Searches all widgets and not just the top-level ones, because the tool normally sits inside a
// sub-window of the main area. Returns null when none is open.
VyrHeadFrame* OpenFrame() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* f = qobject_cast<VyrHeadFrame*>(w)) return f;
    return nullptr;
}

// Gives each test a folder of three recordings and fresh global state. Message boxes are recorded
// and answered with Yes, so commands that ask for confirmation go ahead.
class HeadTool : public ::testing::Test {
protected:
    void SetUp() override {
        theConfiguration = VRconfiguration();
        CallViewServices::Instance() = CallViewServices();
        VyrHeadFrame::RegisterCommands();
        // The index gives half-hour steps: 0 is 22:00, 1 is 22:30 and 2 is 22 + 2/2 = 23:00,
        // matching kNames.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(qwtest::WriteSweepCalls(night + kNames[i], 3, 12, 20000,
                                              VRT64(2021, 3, 5, 22 + i / 2, (i % 2) * 30, 0, 0)),
                      "");
    }
    void TearDown() override {
        if (VyrHeadFrame* f = OpenFrame()) {
            // Inside a sub-window the parent is deleted and takes the tool with it; deleting the
            // tool alone would leave an empty sub-window.
            QWidget* outer = f->parentWidget() ? f->parentWidget() : f;
            delete outer;
        }
        if (frame) frame->DestroyWindow();
        // Deletions put off with deleteLater wait for an event loop, and none runs here.
        // Delivering them now frees those widgets before the main window goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main.reset();
        // A runner set by a test may refer to that test's local variables, so it must not stay
        // behind.
        VyrHeadFrame::DialogRunner() = nullptr;
        MainWindowTools::Register({.item = {.first = cmd::kOpenHeaderTool}});
        ViewToolDialogs::Register(cmd::kOpenHeaderTool, {});
        CallViewServices::Instance() = CallViewServices();
        // Last, because a closing tool window writes its paths into the configuration.
        theConfiguration = VRconfiguration();
    }

    qwtest::ScratchDir dir{"headtool"};
    // Uses dir, so it must be declared after it. The slash is added because file names are
    // appended directly.
    std::string night = dir.Folder("night") + "/";
    std::unique_ptr<TestMainWindow> main;
    VRChildFrame* frame = nullptr;
    std::vector<std::string> boxes;
    // Runs inside the box's answer, while the command that asked is still in progress, which lets
    // a test look at the screen in mid-run.
    std::function<void()> onBox;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        if (onBox) onBox();
        return platform::IDYES;
    }};
};

TEST_F(HeadTool, FromTheZcViewOnItsFolder) {
    main = std::make_unique<TestMainWindow>();
    const std::string path = night + kNames[0];
    // The factory is kept in a global, so it captures the path by value.
    CallViewServices::Instance().makeFileSelector = [path] {
        auto s = std::make_unique<FakeSelector>();
        s->entries = {path};
        return s;
    };
    main->show();
    auto* doc = new VRDoc(path);
    frame = new VRChildFrame;
    auto* view = new VRView;
    frame->SetView(view);
    frame->OnCreate(main->area);
    doc->AddFrame(frame);
    view->SetDocument(doc, path);
    frame->show();
    view->OnInitialUpdate();

    ASSERT_TRUE(view->OnCommand(cmd::kOpenHeaderTool));
    VyrHeadFrame* tool = OpenFrame();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(theConfiguration.HeadIsCur, 1);
    EXPECT_EQ(tool->Doc().GetFolder(), night);
    // The view's selector knew one file; the tool lists all three of the folder.
    EXPECT_EQ(tool->FileList()->count(), 3);
    EXPECT_EQ(tool->FileList()->selectedItems().size(), 3);
    EXPECT_EQ(tool->PaneText(111), "Files 3 Selected 3");
    EXPECT_EQ(tool->PaneText(112), "Headfile NONE");
    ASSERT_NE(qobject_cast<QMdiSubWindow*>(tool->parentWidget()), nullptr);  // a child of the main area

    tool->Action(cmd::kDownload)->trigger();  // &Download
    EXPECT_TRUE(fs::exists(night + "header.txt"));
    EXPECT_EQ(tool->PaneText(112), "Headfile FOUND");

    // Upload shows "Please Wait ...." with the file at hand from its first
    // file to its end: a quote in the second file's line asks a question
    // in mid-run.
    std::string table = qwtest::ReadFile(night + "header.txt");
    // Finds the start of the third line, which is the second file's, as the first holds the
    // headings. In "h\nf1\tx\nf2\ty" that is index 7; the next tab is at 9, so the quote goes in
    // at 10, opening the second field.
    const std::size_t second = table.find('\n', table.find('\n') + 1) + 1;
    table.insert(table.find('\t', second) + 1, "\"");
    qwtest::WriteFile(night + "header.txt", table);
    QString shownDuringRun;
    onBox = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<DialogFileProgress*>(w); wait && wait->isVisible())
                shownDuringRun = wait->windowTitle() + " " + wait->List()->item(0)->text();
    };
    tool->Action(cmd::kUpload)->trigger();  // &Upload
    // Cleared so that later boxes do not overwrite the captured text.
    onBox = nullptr;
    EXPECT_EQ(shownDuringRun, QString::fromLatin1("Please Wait .... ") + kNames[0]);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<DialogFileProgress*>(w), nullptr) << "the window closes with the command";

    // Fix Divratio 8 -> 16 on the second file only.
    tool->FileList()->clearSelection();
    tool->FileList()->item(1)->setSelected(true);
    EXPECT_EQ(tool->PaneText(111), "Files 3 Selected 1");
    int dialogs = 0;
    // Stands in for running the dialog: accept() sets the result without an event loop, and 0
    // equals a rejected dialog.
    VyrHeadFrame::DialogRunner() = [&](QDialog& d) {
        ++dialogs;
        auto* divrat = qobject_cast<DialogDivrat*>(&d);
        EXPECT_NE(divrat, nullptr);
        if (!divrat) return 0;
        DialogDivrat::Choose(divrat->FromList(), 8);
        DialogDivrat::Choose(divrat->ToList(), 16);
        d.accept();
        return d.result();
    };
    const std::string before = qwtest::ReadFile(night + kNames[0]);
    tool->Action(cmd::kFixDivratio)->trigger();
    EXPECT_EQ(dialogs, 1);
    vyrFile check;
    // Read back from disk with a separate object, so the new ratio is proved to be in the file and
    // not just in the tool.
    ASSERT_EQ(check.OpenHeader(night, "", kNames[1]), 1);
    EXPECT_EQ(check.GetDivRatio(), 16);
    EXPECT_EQ(qwtest::ReadFile(night + kNames[0]), before);

    tool->Action(cmd::kViewAll)->trigger();  // &All
    tool->parentWidget()->resize(900, 420);
    // Lets the resize and layout take effect before the picture is taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(qwtest::SaveShot(tool->grab(), QStringLiteral("VyrHeadFrame.png")));

    // "&Positions" gives the tree no room and the list 250.
    tool->Action(cmd::kViewPositions)->trigger();
    const QList<int> sizes = tool->Splitter()->sizes();
    EXPECT_EQ(sizes.value(0), 0);
    EXPECT_EQ(sizes.value(1), 250);
    EXPECT_EQ(tool->Layout(), 2);

    // "&Status Bar" hides the status bar and shows it again, checked while shown.
    QAction* bar = tool->Action(cmd::kToggleStatusBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isChecked());
    bar->trigger();
    EXPECT_FALSE(bar->isChecked());
    // isVisibleTo asks about the bar relative to the tool, so the answer does not depend on the
    // windows around it.
    EXPECT_FALSE(tool->statusBar()->isVisibleTo(tool));
    bar->trigger();
    EXPECT_TRUE(bar->isChecked());
    EXPECT_TRUE(tool->statusBar()->isVisibleTo(tool));
}

TEST_F(HeadTool, FromTheMainMenuOnThePreviousFolder) {
    // Set before the window opens, which takes its folder from here when it comes from the main
    // menu.
    theConfiguration.HeadTreePath = night;
    auto shell = std::make_unique<CMainFrame>();
    ASSERT_EQ(shell->OnCreate(), 0);
    QAction* open = qwtest::MenuItem(shell->menuBar(), {"&Tools", "Vyr&Head"});
    ASSERT_NE(open, nullptr);
    // Refreshes the enabled states by hand before one is read.
    shell->UpdateCommandStates();
    EXPECT_TRUE(open->isEnabled());
    open->trigger();
    VyrHeadFrame* tool = OpenFrame();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(theConfiguration.HeadIsCur, 0);
    EXPECT_TRUE(shell->MdiArea()->subWindowList().contains(qobject_cast<QMdiSubWindow*>(tool->parentWidget())));
    ASSERT_EQ(tool->FileList()->count(), 3);

    // Correct times by +1 hour: every file renamed, none replaced, and the
    // list shows the new names.
    VyrHeadFrame::DialogRunner() = [](QDialog& d) {
        auto* times = qobject_cast<DialogTimes*>(&d);
        EXPECT_NE(times, nullptr);
        if (!times) return 0;
        d.show();
        times->NewPicker()->setDateTime(times->OldPicker()->dateTime().addSecs(3600));
        d.accept();
        return d.result();
    };
    tool->Action(187)->trigger();
    EXPECT_EQ(boxes.back().substr(0, 44), "WARNING You are about to permanently change\n");
    // The 22:00 file needs the name V3052300, which the 23:00 file still holds, so renaming must
    // not run into a name not yet given up. 23:00 plus an hour is midnight, and the day moves on
    // to 06.
    EXPECT_EQ(qwtest::FilesIn(night), (std::vector<std::string>{"V3052300_00.zc", "V3052330_00.zc", "V3060000_00.zc"}));
    ASSERT_EQ(tool->FileList()->count(), 3);
    EXPECT_EQ(tool->FileList()->item(2)->text(), "V3060000_00.zc");
    // Deleting the sub-window ends the tool as well, so the path is checked after it has been
    // written back.
    delete tool->parentWidget();
    EXPECT_EQ(theConfiguration.HeadTreePath, night);
}

// The window starts its document from the set of paths in use and keeps in
// the settings what the document ends with.
TEST_F(HeadTool, PathsComeFromTheSetInUseAndGoBack) {
    // Selects the "Cur" paths for the next window; the flag is back to 0 afterwards, so the second
    // window below takes the other set.
    theConfiguration.HeadFromCur = 1;
    theConfiguration.HeadTreePathCur = "/cur/";
    theConfiguration.HeadTreePath = "/prev/";
    // Stored in millionths of a degree: 51,500,000 is 51.5 in the document.
    theConfiguration.HeadManLatitude = 51'500'000;
    {
        VyrHeadFrame tool;
        EXPECT_EQ(tool.Doc().GetTreePath(), "/cur/");
        EXPECT_EQ(tool.Doc().GetWayfilePath(), "/cur/batpositions.txt");
        EXPECT_EQ(theConfiguration.HeadIsCur, 1);
        EXPECT_DOUBLE_EQ(tool.Doc().GetManualPosition().latitude, 51.5);
    }
    EXPECT_EQ(theConfiguration.HeadFromCur, 0);
    EXPECT_EQ(theConfiguration.HeadTreePath, "/prev/");
    {
        VyrHeadFrame tool;
        EXPECT_EQ(tool.Doc().GetTreePath(), "/prev/");
        // Changes the document alone; the setting follows when the window is destroyed at the end
        // of the block.
        tool.Doc().SetTreePath("/other/");
    }
    EXPECT_EQ(theConfiguration.HeadTreePath, "/other/");
    // The latitude has gone to degrees and back through two windows without losing a unit.
    EXPECT_EQ(theConfiguration.HeadManLatitude, 51'500'000);
}

}  // namespace
