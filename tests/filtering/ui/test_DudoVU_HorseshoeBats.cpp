/*
 * Drives the horseshoe bat dialog through its own buttons against a simulated card in a scratch
 * folder, then checks the status text, the event log and the files left on disk. Go starts work
 * that continues after the click returns, so the tests pump events until IsBusy turns false before
 * they read results. The last two tests open the dialog from the stored settings instead and must
 * close it from a callback, because the opening call does not return before that.
 */
#include "filtering/ui/DudoVU_HorseshoeBats.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/FennickCard.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"

namespace {

namespace fs = std::filesystem;
using D = DudoVU_HorseshoeBats;

// The id must belong to a push button, since qobject_cast gives null for another type.
void Press(D& d, int id) { qobject_cast<QPushButton*>(d.Control(id))->click(); }
QString GoText(D& d) { return qobject_cast<QPushButton*>(d.Control(D::kGo))->text(); }

// A machine with one card (mounted removable) and a base folder; message
// boxes are answered and kept.
struct CardMachine {
    // Declaration order matters from here on: the paths are built from dir, and boxes must outlive
    // the guard whose callback appends to it. The callback holds this, so the object must stay
    // where it was built.
    qwtest::ScratchDir dir{"hsbats"};
    // The canonical path has symbolic links resolved, which lets the tests compare folder names as
    // plain strings.
    std::string root = fs::canonical(dir.path()).string() + "/";
    std::string card = root + "media/CARD/";
    std::string base = root + "base/";
    platform::RemovableDriveSources sources;
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard answer{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return platform::IDOK;
    }};

    explicit CardMachine(const qwtest::FennickCardSpec& spec = {}, bool withZca = true) {
        EXPECT_EQ(qwtest::WriteFennickCard(card, spec), "");
        if (!withZca) fs::remove(card + "SN1001 2024-05-01.zca");
        // The dialog gets the mount table and block device folder of this fake machine through
        // sources, so the constructor must fill them before Open runs.
        const qwtest::FakeMachine m = qwtest::MountFolders(root + "machine/", {card});
        sources = {m.mountInfo, m.sysBlock};
    }
    // The caller declares the dialog after the CardMachine, so it is destroyed first, while the
    // folders and the message box guard still exist.
    std::unique_ptr<D> Open() {
        auto d = std::make_unique<D>(nullptr, sources);
        d->baseFolder = base;
        d->show();
        return d;
    }
};

}  // namespace

TEST(HorseshoeBats, ACardWithoutZcaFilesIsNotFoundAndGoRefuses) {
    CardMachine s({}, false);
    auto d = s.Open();
    EXPECT_EQ(d->StatusText(), "Error - No SD card for input");
    ASSERT_EQ(s.boxes.size(), 1u);
    EXPECT_TRUE(s.boxes[0].startsWith("ERROR - No valid SD card found"));
    EXPECT_FALSE(d->IsReady());
    Press(*d, D::kGo);
    // back() is the newest box, the one raised by Go; the box from opening stays at index 0.
    EXPECT_EQ(s.boxes.back(), "Cannot run program\n\n Problem with setting up folders");
    EXPECT_EQ(d->StatusText(), "Error - No Input/Output folder.");
}

// Go: the card is moved into the run's data folder, its ZC files scanned;
// horseshoe calls at 82 kHz are labelled eGHB and copied into Outputs.
TEST(HorseshoeBats, GoDownloadsScansAndLabels) {
    CardMachine s;
    auto d = s.Open();
    ASSERT_TRUE(d->IsReady());
    EXPECT_EQ(d->StatusText(), "Ready - press Go to run");
    // rfind with position 0 matches only at the start, so a result of 0 means the text begins with
    // the prefix.
    EXPECT_EQ(d->RunDataFolder().rfind(s.base + "Data/", 0), 0u);
    Press(*d, D::kGo);
    // The same button starts and aborts, and its text tells which of the two the next press does.
    EXPECT_EQ(GoText(*d), "Abort");
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !d->IsBusy(); }, 60000));
    EXPECT_EQ(GoText(*d), "Run");
    EXPECT_EQ(d->StatusText(), "Download complete");
    EXPECT_FALSE(fs::exists(s.card + "SN1001 2024-05-01.zca"));  // moved off the card
    EXPECT_GT(d->FilesScanned(), 0);
    EXPECT_EQ(d->GhbFiles(), d->FilesScanned());
    EXPECT_EQ(d->LhbFiles(), 0);
    const std::string log = qwtest::ReadFile(d->RunDataFolder() + "EventLog.txt");
    EXPECT_EQ(log.rfind("LOG: Using input from:    " + s.card + "\r\n", 0), 0u) << log;
    for (const char* line : {"LOG: COPYING FILES\r\n", "LOG: \r\n     Starting scan for Horseshoe Bats\r\n",
                             "LOG: Scanning .zc files\r\n", "LOG: Download complete\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    char counts[96];
    // The padding is part of the expected line: 12 files print as five spaces and "12" in the
    // seven-wide field. With numbers that fit their fields the line has 57 characters, well inside
    // the buffer.
    std::snprintf(counts, sizeof counts, "LOG: Files scanned %7d. Found: GHB %5d  LHB %5d\r\n", d->FilesScanned(),
                  d->GhbFiles(), 0);
    EXPECT_NE(log.find(counts), std::string::npos) << log;
    int copies = 0;
    // Each comparison adds 0 or 1. The iterator throws if eGHB does not exist, so a missing folder
    // fails the test too.
    for (const auto& e : fs::directory_iterator(d->RunOutputFolder() + "eGHB")) copies += e.path().extension() == ".zc";
    EXPECT_EQ(copies, d->GhbFiles());
    EXPECT_FALSE(fs::exists(d->RunOutputFolder() + "eLHB"));
}

// Abort (Go during a stage) and closing the dialog both cancel the running
// stage; the run then never reads "Download complete".
TEST(HorseshoeBats, CancelKeepsTheCancelledStatus) {
    qwtest::FennickCardSpec spec;
    // A larger card gives the run enough work to be still busy when the cancel arrives.
    spec.groups = 6;
    spec.extraZcaFiles = 20;
    {
        CardMachine s(spec);
        auto d = s.Open();
        Press(*d, D::kGo);
        ASSERT_TRUE(d->IsBusy());
        Press(*d, D::kGo);  // "Abort"
        ASSERT_TRUE(qwtest::PumpUntil([&] { return !d->IsBusy(); }, 60000));
        EXPECT_EQ(d->StatusText(), "Operation cancelled by user");
        const std::string log = qwtest::ReadFile(d->RunDataFolder() + "EventLog.txt");
        EXPECT_NE(log.find("LOG: Operation cancelled by user\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Download complete"), std::string::npos) << log;
    }
    {
        // Abort during the scan: the closing lines carry the files scanned so far.
        CardMachine s(spec);
        auto d = s.Open();
        Press(*d, D::kGo);
        // Waits for the scan's own description, as a press before that would cancel the download
        // instead.
        ASSERT_TRUE(
            qwtest::PumpUntil([&] { return d->Description().contains("Scanning data from last download"); }, 60000));
        Press(*d, D::kGo);
        ASSERT_TRUE(qwtest::PumpUntil([&] { return !d->IsBusy(); }, 60000));
        EXPECT_EQ(d->StatusText(), "Operation cancelled by user");
        const std::string log = qwtest::ReadFile(d->RunDataFolder() + "EventLog.txt");
        // Searching for both lines as one string proves that the counts directly follow the cancel
        // line.
        const std::size_t cancel = log.find("LOG: Operation cancelled by user\r\nLOG: Files scanned ");
        EXPECT_NE(cancel, std::string::npos) << log;
        EXPECT_EQ(log.find("Download complete"), std::string::npos);
        // A scan that got as far as 126 files before stopping would fail here.
        EXPECT_LT(d->FilesScanned(), 126);
    }
    {
        CardMachine s(spec);
        auto d = s.Open();
        Press(*d, D::kGo);
        Press(*d, D::kCancel);  // closes while the download runs
        // No events are pumped here: the cancel must be finished and logged by the time the click
        // returns. Closing only hides the dialog, which d still owns, so it can be queried.
        EXPECT_FALSE(d->isVisible());
        EXPECT_FALSE(d->IsBusy());
        EXPECT_EQ(d->StatusText(), "Operation cancelled by user");
        const std::string log = qwtest::ReadFile(d->RunDataFolder() + "EventLog.txt");
        EXPECT_NE(log.find("LOG: Operation cancelled by user\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Download complete"), std::string::npos) << log;
    }
}

// A stored base folder holding a backslash in a name is a path of this
// system, not one written on Windows: the dialog opens on it.
TEST(HorseshoeBats, AStoredBaseWithABackslashInANameIsKept) {
    qwtest::ScratchDir dir("hsbs");
    // The escaped pair is a single backslash, so the folder is named HS\bats.
    const std::string base = fs::canonical(dir.path()).string() + "/HS\\bats/";
    // The configuration is global, so it is reset before and after to keep settings from leaking
    // between tests.
    theConfiguration = VRconfiguration();
    theConfiguration.DudoVU_HSbatsPath = base;
    platform::MessageBoxAnswerGuard answer([](const platform::MessageBoxRequest&) { return platform::IDOK; });
    std::string shownBase;
    // Must be set up before RunFromSettings, which would otherwise wait for a user. The base
    // folder is copied out because the dialog is checked after it has closed.
    auto closeIt = qwtest::WhenShown<D>([&](D* d) {
        shownBase = d->baseFolder;
        d->reject();
    });
    D::RunFromSettings(nullptr);
    EXPECT_EQ(shownBase, base);
    EXPECT_EQ(theConfiguration.DudoVU_HSbatsPath, base);
    theConfiguration = VRconfiguration();
}

// Tools > "Horseshoe bats from SD card" opens the dialog, modal, on the
// stored base folder, and stores the base folder afterwards.
TEST(HorseshoeBats, ToolsMenuOpensTheDialog) {
    qwtest::ScratchDir dir("hsmenu");
    const std::string base = fs::canonical(dir.path()).string() + "/base/";
    theConfiguration = VRconfiguration();
    theConfiguration.DudoVU_HSbatsPath = base;
    platform::MessageBoxAnswerGuard answer([](const platform::MessageBoxRequest&) { return platform::IDOK; });
    // Registered before the frame is built, so the item can be found in the menu once OnCreate has
    // returned.
    D::RegisterCommand();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    QAction* item = qwtest::MenuItem(frame->menuBar(), {"&Tools", "Horseshoe bats from SD card"});
    ASSERT_NE(item, nullptr);
    bool modal = false;
    std::string shownBase;
    auto closeIt = qwtest::WhenShown<D>([&](D* d) {
        modal = d->isModal();
        shownBase = d->baseFolder;
        d->reject();
    });
    item->trigger();
    EXPECT_TRUE(modal);
    EXPECT_EQ(shownBase, base);
    // The test never creates this folder, so its presence shows that opening the dialog does, even
    // without a run.
    EXPECT_TRUE(fs::is_directory(base + "Data"));
    EXPECT_EQ(theConfiguration.DudoVU_HSbatsPath, base);
    // The window goes before the configuration it ran with is reset.
    frame.reset();
    theConfiguration = VRconfiguration();
}
