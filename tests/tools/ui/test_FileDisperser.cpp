// The "Disperse Files" dialog: its folder buttons and action switches, and
// a dispersal run from the zero-crossing view's command as a user starts
// it, with the settings stored back whatever the button.
#include "display/ui/CallViewCommandIds.h"
#include "tools/ui/FileDisperser.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRDoc.h"
#include "display/ui/VRView.h"
#include "display/ui/ViewToolDialogs.h"
#include "formats/ViretaFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/display/ui/CallViewTestSupport.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/PumpUntil.h"

namespace fs = std::filesystem;

namespace {

// Paths come back relative to root, so the expected sets can be written without the scratch
// folder's name. Being a set, the result does not depend on the order in which the directory is
// walked. Empty folders leave no trace in it.
std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> out;
    // The iterator would throw on a missing folder; a destination that was not created counts as
    // empty instead.
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
    return out;
}

// Writes a recording of 20 points at times 0, 50, ... 950, with species as its comma-separated
// list of codes. WritePoints reports failure as a non-empty text. The check is an EXPECT because
// an ASSERT cannot be used in a function that returns a value.
std::string Recording(const std::string& path, const std::string& species) {
    std::vector<std::int32_t> times;
    for (int i = 0; i < 20; ++i) times.push_back(i * 50);
    EXPECT_EQ(qwtest::WritePoints(path, times, {}, species), "");
    return path;
}

// The buttons of a group that look pressed: 0 Current, 1 Last Used, 2 Other.
std::vector<int> Pressed(QPushButton* a, QPushButton* b, QPushButton* c) {
    std::vector<int> out;
    int i = 0;
    for (QPushButton* button : {a, b, c}) {
        // Each checked button is collected, not just the first, so a comparison with {1} also
        // proves that the other two are up.
        if (button->isChecked()) out.push_back(i);
        ++i;
    }
    return out;
}

class Disperser : public ::testing::Test {
protected:
    void SetUp() override {
        theConfiguration = VRconfiguration();
        CallViewServices::Instance() = CallViewServices();
        FileDisperser::RegisterCommand();
    }
    void TearDown() override {
        // The frame is null in a test that did not call Open. Objects handed to deleteLater go
        // only when their DeferredDelete events are delivered, so that is forced here, before the
        // services are reset.
        if (frame) frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CallViewServices::Instance() = CallViewServices();
        // The tests install lambdas that capture their own locals by reference. Left in these
        // static hooks, they would point to dead variables in the next test.
        FileDisperser::DialogRunner() = nullptr;
        FileDisperser::AskFolder() = nullptr;
        ViewToolDialogs::Register(cmd::kDisperseFiles, {});
        theConfiguration = VRconfiguration();
    }
    // A zero-crossing view on path, as the document template opens it.
    void Open(const std::string& path) {
        // The path is captured by value because the factory stays installed after Open has
        // returned.
        CallViewServices::Instance().makeFileSelector = [path] {
            auto s = std::make_unique<FakeSelector>();
            s->entries = {path};
            return s;
        };
        main.show();
        doc = new VRDoc(path);
        frame = new VRChildFrame;
        view = new VRView;
        frame->SetView(view);
        frame->OnCreate(main.area);
        doc->AddFrame(frame);
        view->SetDocument(doc, path);
        frame->show();
        view->OnInitialUpdate();
    }

    // The order of these members matters: night and sorted are built from dir, so dir comes first,
    // and it is also destroyed last.
    qwtest::ScratchDir dir{"disperser"};
    std::string night = dir.Folder("night") + "/";
    // Only a path: the folder is not made here, so a test can tell whether a run created it.
    std::string sorted = dir.path() + "sorted/";
    TestMainWindow main;
    VRDoc* doc = nullptr;
    VRChildFrame* frame = nullptr;
    VRView* view = nullptr;
    // Declared before guard, whose callback appends to it, so it outlives the callback. Each
    // message box is recorded and answered with OK, which keeps a run from waiting for a user.
    std::vector<std::string> boxes;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
};

TEST_F(Disperser, FolderButtonsAndActionsSetWhatTheDialogShows) {
    const std::string last = dir.Folder("last") + "/";
    // The source is the folder part of the current file's path, with its trailing slash. The file
    // itself need not exist; a.zc is not written in this test.
    FileDisperser d(night + "a.zc", last, false, sorted, DispersalOptions::kCopy, false);
    // Source: the current folder; destination: the last one used.
    EXPECT_EQ(d.Source(), night);
    EXPECT_EQ(d.Destination(), sorted);
    EXPECT_EQ(Pressed(d.FromButton(0), d.FromButton(1), d.FromButton(2)), std::vector<int>{0});
    EXPECT_EQ(Pressed(d.ToButton(0), d.ToButton(1), d.ToButton(2)), std::vector<int>{1});
    EXPECT_TRUE(d.ToGroup()->isEnabled());
    EXPECT_EQ(d.FolderCount()->text(), " N Folders");

    d.FromButton(1)->click();
    EXPECT_EQ(d.Source(), last);
    EXPECT_EQ(Pressed(d.FromButton(0), d.FromButton(1), d.FromButton(2)), std::vector<int>{1});
    const std::string other = dir.Folder("other") + "/";
    bool answer = false;
    QString asked;
    FileDisperser::AskFolder() = [&](QWidget*, const QString& title, std::string& folder) {
        asked = title;
        // The folder is filled in even when the answer is false, so the Cancel case shows that the
        // dialog goes by the return value and not by the string.
        folder = other;
        return answer;
    };
    d.ToButton(2)->click();  // Cancel: unchanged
    EXPECT_EQ(asked, "Choose destination folder for dispersal");
    EXPECT_EQ(d.Destination(), sorted);
    answer = true;
    d.ToButton(2)->click();
    EXPECT_EQ(d.Destination(), other);
    EXPECT_EQ(Pressed(d.ToButton(0), d.ToButton(1), d.ToButton(2)), std::vector<int>{2});
    d.ToButton(0)->click();
    EXPECT_EQ(d.Destination(), night);

    d.ActionButton(DispersalOptions::kListFile)->click();
    EXPECT_EQ(d.Action(), DispersalOptions::kListFile);
    // A list run needs no destination, so that group is greyed until a copying or moving action is
    // chosen again.
    EXPECT_FALSE(d.ToGroup()->isEnabled());
    d.ActionButton(DispersalOptions::kMove)->click();
    EXPECT_TRUE(d.ToGroup()->isEnabled());
    d.SubfoldersBox()->click();
    d.PrefixesBox()->click();
    EXPECT_TRUE(d.IncludeSubfolders());
    EXPECT_TRUE(d.IgnorePrefixes());

    // Without a current file: the last source, and the current folder (none)
    // is no destination either.
    FileDisperser none("", last, false, "", DispersalOptions::kListFile, false);
    EXPECT_EQ(none.Source(), last);
    EXPECT_EQ(none.Destination(), "");
    EXPECT_FALSE(none.ToGroup()->isEnabled());
}

TEST_F(Disperser, TheViewCommandDispersesAndStoresTheSettings) {
    // One recording for each outcome: a goes to two species folders, b has one refused code and
    // one good one, c has no species and stays, and d lies in a subfolder that is not searched
    // while that switch is off.
    Recording(night + "a.zc", "Myo,eNyc");
    Recording(night + "b.zc", "..,Nyc");
    Recording(night + "c.zc", "");
    Recording(dir.Folder("night/deep") + "/d.zc", "Pip");
    Open(night + "a.zc");
    theConfiguration.PathLatestDispersalTo = sorted;
    theConfiguration.DispersalAction = DispersalOptions::kMove;
    theConfiguration.DispersalIgnoresPrefixes = 1;  // written back, never read

    int runs = 0;
    FileDisperser::DialogRunner() = [&](FileDisperser& d) {
        ++runs;
        EXPECT_EQ(d.Source(), night);
        EXPECT_EQ(d.Destination(), sorted);
        EXPECT_EQ(d.Action(), DispersalOptions::kMove);
        EXPECT_FALSE(d.IgnorePrefixes());
        // With prefixes ignored, the code eNyc of a.zc is filed under Nyc; that is why no eNyc
        // folder is expected below.
        d.PrefixesBox()->click();
        d.RunButton()->click();
        // The click returns with the job still running, so the Stop label has to be checked before
        // any events are pumped.
        EXPECT_EQ(d.RunButton()->text(), "Stop");
        EXPECT_TRUE(qwtest::PumpUntil([&] { return !d.JobRunning(); }));
        EXPECT_EQ(d.RunButton()->text(), "Run");
        EXPECT_EQ(d.FileCount()->text(), " N Files            2");
        EXPECT_EQ(d.FolderCount()->text(), " N Folders          1");
        d.reject();
        return 0;
    };
    ASSERT_TRUE(view->OnCommand(cmd::kDisperseFiles));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(FilesBelow(sorted), (std::set<std::string>{"Myo/a.zc", "Nyc/a.zc", "Nyc/b.zc"}));
    EXPECT_EQ(FilesBelow(night), (std::set<std::string>{"c.zc", "deep/d.zc"}));
    // Three files below sorted and two below night make 5. Had the code ".." been used as a folder
    // name, sorted/../b.zc would lie directly in the scratch folder and make it 6.
    EXPECT_EQ(FilesBelow(dir.path()).size(), 5u);  // nothing beside the two folders
    // The refused code is named.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("b.zc: \"..\""), std::string::npos) << boxes[0];

    // The test did not set this one, so the value can only have come from the dialog's source
    // folder.
    EXPECT_EQ(theConfiguration.PathLatestDispersalFrom, night);
    EXPECT_EQ(theConfiguration.PathLatestDispersalTo, sorted);
    EXPECT_EQ(theConfiguration.DispersalAction, DispersalOptions::kMove);
    EXPECT_EQ(theConfiguration.DispersalIgnoresPrefixes, 1);
    EXPECT_EQ(theConfiguration.DispersalIncludeSubfolders, 0);
}

TEST_F(Disperser, ListModeAndAStopFromTheDialog) {
    Recording(night + "a.zc", "Myo");
    Recording(night + "b.zc", "Pip");
    Open(night + "a.zc");
    FileDisperser::DialogRunner() = [&](FileDisperser& d) {
        d.ActionButton(DispersalOptions::kListFile)->click();
        d.SubfoldersBox()->click();
        d.RunButton()->click();
        d.RunButton()->click();  // Stop before the first file
        EXPECT_TRUE(qwtest::PumpUntil([&] { return !d.JobRunning(); }));
        EXPECT_EQ(boxes, std::vector<std::string>{"Process aborted by user"});
        // The button starts a run again only once the stopped job has ended; clicked earlier, it
        // would still mean Stop. Hence the wait above.
        d.RunButton()->click();
        EXPECT_TRUE(qwtest::PumpUntil([&] { return !d.JobRunning(); }));
        d.reject();
        return 0;
    };
    ASSERT_TRUE(view->OnCommand(cmd::kDisperseFiles));
    // The list is written into the source folder, next to the recordings, which stay where they
    // are.
    EXPECT_EQ(FilesBelow(night), (std::set<std::string>{"Sorted.vnl", "a.zc", "b.zc"}));
    EXPECT_FALSE(fs::exists(sorted));
    EXPECT_EQ(theConfiguration.DispersalAction, DispersalOptions::kListFile);
    EXPECT_EQ(theConfiguration.DispersalIncludeSubfolders, 1);
}

// A source folder without recordings is said to have none, not passed in
// silence.
TEST_F(Disperser, ASourceWithoutRecordingsSaysSo) {
    Recording(night + "a.zc", "Myo");
    Open(night + "a.zc");
    const std::string empty = dir.Folder("empty") + "/";
    theConfiguration.PathLatestDispersalFrom = empty;
    theConfiguration.PathLatestDispersalTo = sorted;
    FileDisperser::DialogRunner() = [&](FileDisperser& d) {
        // The dialog opens on the current folder, where a.zc would be found, so the source has to
        // be switched before the run.
        d.FromButton(1)->click();  // the last source: the empty folder
        d.RunButton()->click();
        EXPECT_TRUE(qwtest::PumpUntil([&] { return !d.JobRunning(); }));
        d.reject();
        return 0;
    };
    ASSERT_TRUE(view->OnCommand(cmd::kDisperseFiles));
    EXPECT_EQ(boxes, std::vector<std::string>{"No ZC files found in " + empty});
}

TEST_F(Disperser, WithoutTheDialogRegisteredTheCommandIsDisabled) {
    Open(night + "a.zc");
    // An empty handler takes the registration made in SetUp away again.
    ViewToolDialogs::Register(cmd::kDisperseFiles, {});
    ViewCmdUI ui(cmd::kDisperseFiles);
    // The view still answers for the command and returns true; only the enabled flag tells that it
    // cannot be used.
    ASSERT_TRUE(view->OnUpdateCommand(ui));
    EXPECT_FALSE(ui.enabled);
    FileDisperser::RegisterCommand();
    // A fresh object, so that the flag is not one left over from the first query.
    ViewCmdUI again(cmd::kDisperseFiles);
    ASSERT_TRUE(view->OnUpdateCommand(again));
    EXPECT_TRUE(again.enabled);
}

}  // namespace
