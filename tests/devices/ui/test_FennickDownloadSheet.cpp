#include "devices/ui/FennickDownloadSheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "devices/ui/FnDLpage01.h"
#include "devices/ui/FnDLpage02.h"
#include "devices/ui/FnDLpageDoRun.h"
#include "tests/support/FennickCard.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"

namespace {

namespace fs = std::filesystem;
using Sheet = FennickDownloadSheet;

void Click(Sheet& s, QWizard::WizardButton b) {
    QAbstractButton* button = s.button(b);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << "button " << b;
    button->click();
}

// A card folder mounted as a removable drive of a fake machine, and an
// output folder beside it.
struct Machine {
    qwtest::ScratchDir dir{"fndl"};
    std::string root = fs::canonical(dir.path()).string() + "/";
    std::string card = root + "media/FENNICK/";
    std::string out = root + "out/";
    platform::RemovableDriveSources sources;

    explicit Machine(const qwtest::FennickCardSpec& spec = {}, bool removable = true) {
        EXPECT_EQ(qwtest::WriteFennickCard(card, spec), "");
        const qwtest::FakeMachine m = qwtest::MountFolders(root + "machine/", {card}, removable);
        sources.mountInfo = m.mountInfo;
        sources.sysBlock = m.sysBlock;
    }
    std::unique_ptr<Sheet> Open(const std::string& lastDrive = {}) {
        auto s = std::make_unique<Sheet>();
        s->driveSources = sources;
        s->sourcePath = lastDrive;
        s->outputPath = out;
        s->folderChooser = [this](const QString&) { return QString::fromStdString(out); };
        s->show();
        return s;
    }
};

bool RunEnded(Sheet& s) {
    return qwtest::PumpUntil([&] { return !s.RunPage()->IsRunning() && s.button(QWizard::FinishButton)->isEnabled(); },
                             60000);
}

}  // namespace

// The Tools menu's first item opens the wizard, modal.
TEST(FennickDownloadSheet, ToolsMenuOpensTheWizard) {
    theConfiguration = VRconfiguration();
    // A stored sampling strategy that is not the default: no page shows or
    // changes it, so the wizard must hand it back as it was.
    VRconfiguration& c = theConfiguration;
    c.SampStratTotalPreset = 7;
    c.SampStratTotalTdelay = VRT64(2024, 5, 1, 20, 0, 0, 0);
    c.SampStratLatitude = -33868820;
    c.SampStratLongitude = 151209296;
    c.SampStratTimeZone = 600;
    c.SampStrat15minBins64 = -1;
    c.SampStratUseFlexibleBySun = 1;
    const VRconfiguration before = c;
    Sheet::RegisterCommands();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    QMenu* tools = qwtest::MenuAt(frame->menuBar(), {"&Tools"});
    ASSERT_NE(tools, nullptr);
    QAction* first = tools->actions().value(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Download SD card from Fennick"));
    EXPECT_TRUE(first->isEnabled());
    QString title;
    bool modal = false;
    auto answer = qwtest::WhenShown<Sheet>([&](Sheet* s) {
        title = s->windowTitle();
        modal = s->isModal();
        s->reject();
    });
    first->trigger();
    EXPECT_EQ(title, QStringLiteral("Downloading an Vireta Fennick"));
    EXPECT_TRUE(modal);
    // The settings are written back whatever ended the wizard; a stored
    // Windows path stands for the default folder in the home.
    EXPECT_EQ(theConfiguration.FnDLoutpath, Sheet::DefaultOutputPath());
    EXPECT_EQ(c.SampStratTotalPreset, before.SampStratTotalPreset);
    EXPECT_EQ(c.SampStratTotalTdelay, before.SampStratTotalTdelay);
    EXPECT_EQ(c.SampStratLatitude, before.SampStratLatitude);
    EXPECT_EQ(c.SampStratLongitude, before.SampStratLongitude);
    EXPECT_EQ(c.SampStratTimeZone, before.SampStratTimeZone);
    EXPECT_EQ(c.SampStrat15minBins64, before.SampStrat15minBins64);
    EXPECT_EQ(c.SampStratUseFlexibleBySun, before.SampStratUseFlexibleBySun);
    frame.reset();
    theConfiguration = VRconfiguration();
}

// A stored folder holding a backslash in a name is a path of this system,
// not one written on Windows: the wizard opens on it and keeps it.
TEST(FennickDownloadSheet, AStoredFolderWithABackslashInANameIsKept) {
    qwtest::ScratchDir dir{"fndl-bs"};
    const std::string stored = dir.path() + "Fennick\\Data/";
    theConfiguration = VRconfiguration();
    theConfiguration.FnDLoutpath = stored;
    std::string shown;
    auto answer = qwtest::WhenShown<Sheet>([&](Sheet* s) {
        shown = s->outputPath;
        s->reject();
    });
    Sheet::RunFromSettings(nullptr);
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(theConfiguration.FnDLoutpath, stored);
    theConfiguration = VRconfiguration();
}

TEST(FennickDownloadSheet, NextIsRefusedWithoutASource) {
    Machine m;
    m.sources.mountInfo = m.root + "none";  // no drive at all
    for (const std::string& source : {std::string(), m.root + "missing/"}) {
        auto s = m.Open(source);
        EXPECT_EQ(s->SourcePage()->DriveList()->topLevelItemCount(), 0);
        Click(*s, QWizard::NextButton);
        EXPECT_EQ(s->currentId(), Sheet::kSourcePage) << source;
        EXPECT_TRUE(
            s->SourcePage()->StatusText().startsWith(source.empty() ? "No source chosen" : "Source folder not found"));
    }
}

TEST(FennickDownloadSheet, SourceChoices) {
    Machine m;
    // Two cards listed: none chosen until a row is double-clicked; a drive
    // with no card data is not listed; one with only "log/*.csv" is.
    const std::string second = m.root + "media/SECOND/", empty = m.root + "media/EMPTY/";
    fs::create_directories(second + "log");
    std::ofstream(second + "log/SN7 2024-05-01.csv") << "22:00:00,BATT,3700\r\n";
    fs::create_directories(empty);
    const qwtest::FakeMachine fake = qwtest::MountFolders(m.root + "machine2/", {m.card, second, empty});
    m.sources = {fake.mountInfo, fake.sysBlock};
    auto s = m.Open(m.root + "last/");
    QTreeWidget* list = s->SourcePage()->DriveList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), second);
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Yes");  // has logs
    EXPECT_EQ(list->topLevelItem(1)->text(2), "---");  // no ZCA
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Yes");
    EXPECT_EQ(s->SourcePage()->StatusText().toStdString(), m.root + "last/");
    list->topLevelItem(1)->setSelected(true);
    emit list->itemDoubleClicked(list->topLevelItem(1), 0);
    EXPECT_EQ(s->sourcePath, second);
    EXPECT_EQ(s->SourcePage()->StatusText().toStdString(), "Chose drive - " + second);

    // Browsing to a file in a card's "log" folder chooses the card.
    s->fileChooser = [&](const QString&) { return QString::fromStdString(m.card + "log/SN1001 2024-05-01.csv"); };
    s->SourcePage()->OnBrowse();
    EXPECT_EQ(s->sourcePath, m.card);

    // A card on a fixed disk: erasing is not offered, whatever was stored.
    Machine fixed({}, false);
    auto f = fixed.Open();
    f->erase = 1;
    EXPECT_EQ(f->sourcePath, std::string());  // no removable drive listed
    f->sourcePath = fixed.card;
    Click(*f, QWizard::NextButton);
    ASSERT_EQ(f->currentId(), Sheet::kOutputPage);
    EXPECT_FALSE(f->OutputPage()->Control(FnDLpage02::kErase)->isEnabled());
    EXPECT_TRUE(f->OutputPage()->Text().contains("No files will be erased, as this is not a removable drive"));
    f->reject();
}

// One card listed and chosen; Next, Next: the run copies the card into the
// output folder and keeps EventLog.txt there. Back and Next again runs into
// a further folder, as the first now holds card data.
TEST(FennickDownloadSheet, RunsTheCardIntoTheOutputFolder) {
    Machine m;
    auto s = m.Open();
    QTreeWidget* list = s->SourcePage()->DriveList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    EXPECT_EQ(s->SourcePage()->StatusText().toStdString(), "Chose drive - " + m.card);
    Click(*s, QWizard::NextButton);
    ASSERT_EQ(s->currentId(), Sheet::kOutputPage);
    EXPECT_TRUE(s->OutputPage()->Control(FnDLpage02::kErase)->isEnabled());
    EXPECT_TRUE(s->OutputPage()->Text().contains("Files may be erased, as this is a removable drive"));
    s->OutputPage()->OnBrowse();
    EXPECT_EQ(s->OutputPage()->StatusText().toStdString(), m.out);
    Click(*s, QWizard::NextButton);
    ASSERT_EQ(s->currentId(), Sheet::kRunPage);
    EXPECT_FALSE(s->button(QWizard::FinishButton)->isEnabled());
    ASSERT_TRUE(RunEnded(*s));
    EXPECT_EQ(s->RunPage()->RunFolder(), m.out);  // an absent folder is made and used
    EXPECT_TRUE(s->button(QWizard::BackButton)->isEnabled());

    const std::string log = qwtest::ReadFile(m.out + "EventLog.txt");
    EXPECT_EQ(log.rfind("LOG: Using input from:    " + m.card + "\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("LOG: Putting output in:   " + m.out + "\r\n\r\n"), std::string::npos);
    EXPECT_NE(log.find("LOG: COPYING FILES\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(m.out + "log/SN1001 2024-05-01.csv"));
    EXPECT_TRUE(fs::exists(m.out + "SN1001 2024-05-01.zca"));
    EXPECT_TRUE(fs::exists(m.card + "SN1001 2024-05-01.zca"));  // erase was off

    Click(*s, QWizard::BackButton);
    Click(*s, QWizard::NextButton);
    ASSERT_TRUE(RunEnded(*s));
    const std::string again = m.root + "out_0001/";
    EXPECT_EQ(s->RunPage()->RunFolder(), again);
    EXPECT_NE(qwtest::ReadFile(again + "EventLog.txt").find("LOG: Using input from:    " + m.card), std::string::npos);
    EXPECT_EQ(qwtest::ReadFile(m.out + "EventLog.txt"), log);
    Click(*s, QWizard::FinishButton);
    EXPECT_EQ(s->result(), QDialog::Accepted);
}

// Cancel while the download runs: the run is cancelled, the worker joined
// before the pages and the engine go, and the event log says so.
TEST(FennickDownloadSheet, CancelDuringTheRunStopsAndJoinsTheWorker) {
    qwtest::FennickCardSpec spec;
    spec.groups = 6;
    spec.extraZcaFiles = 20;
    Machine m(spec);
    auto s = m.Open();
    Click(*s, QWizard::NextButton);
    Click(*s, QWizard::NextButton);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return s->RunPage()->IsRunning(); }));
    const bool wasRunning = s->RunPage()->IsRunning();
    Click(*s, QWizard::CancelButton);
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(s->GetRunningThread(), nullptr);  // stopped and joined
    EXPECT_FALSE(s->RunPage()->IsRunning());
    const std::string log = qwtest::ReadFile(m.out + "EventLog.txt");
    if (wasRunning) {
        EXPECT_NE(log.find("LOG: Operation cancelled by user\r\n"), std::string::npos) << log;
    }
    s.reset();  // pages and engine go after the worker
}
