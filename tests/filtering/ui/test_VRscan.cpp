#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/VRconfiguration.h"
#include "display/ui/CallViewCommandIds.h"
#include "filtering/VRscanRun.h"
#include "filtering/ui/ScannerDLG.h"
#include "filtering/ui/VRscan.h"
#include "formats/VRfileVNL.h"
#include "formats/ZcFileHeader.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/filtering/ui/FilteringProgram.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"

namespace fs = std::filesystem;

namespace {

// A tree of `count` recordings and a filter; the settings point at them.
// Every other recording has the name this year's recordings get by
// default ("_YYYYMMDD_hhmmss.zc"), the others the older "*.??#" naming.
struct ScanSetup {
    qwtest::ScratchDir dir{"scandlg"};
    explicit ScanSetup(int count) {
        theConfiguration = VRconfiguration();
        fs::create_directories(dir.path() + "tree/n");
        fs::create_directories(dir.path() + "out");
        for (int i = 0; i < count; ++i) {
            const VRT64 start(2026, 6, 1, 21, i / 60, i % 60, 0);
            const std::string name =
                i % 2 ? ZcFileHeader::MakeFileName(start, true) : "R" + std::to_string(1000 + i) + ".00#";
            EXPECT_EQ(qwtest::WriteSweepCalls(dir.path() + "tree/n/" + name, 20, 60, 60000, start), "");
        }
        dir.Write("high.vrf", "smooth= 64\r\nuseFmax= 1\r\nminFmax= 70000000\r\n");
        theConfiguration.VRscanInTree = dir.path() + "tree/";
        theConfiguration.VRscanFilterFile = dir.path() + "high.vrf";
        theConfiguration.VRscanScanType = 1;
        theConfiguration.VRscanOutSpec = dir.path() + "out/S";
        theConfiguration.VRscanOutType = 15;
    }
    ~ScanSetup() { theConfiguration = VRconfiguration(); }
    int ListRecords() const {
        VRfileVNL list;
        if (!list.OpenListForRead(dir.path() + "out/S.vnl")) return -1;
        int n = 0;
        while (list.ReadRecord() == 1) ++n;
        return n;
    }
};

// The texts of the message boxes shown, each answered OK.
struct Boxes {
    std::vector<QString> texts;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return platform::IDOK;
    }};
};

}  // namespace

TEST(VRscanDialog, RunWritesTheFilesAndReportsDone) {
    ScanSetup s(3);
    Boxes boxes;
    QPointer<VRscan> dlg = new VRscan();
    dlg->show();
    dlg->RunButton()->click();
    EXPECT_TRUE(dlg->IsRunning());
    EXPECT_EQ(dlg->RunButton()->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg->IsRunning(); }));
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Done (3 files scanned, 3 passed the filter)"));
    EXPECT_EQ(dlg->RunButton()->text(), QStringLiteral("Run"));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(s.ListRecords(), 3);
    EXPECT_TRUE(fs::exists(s.dir.path() + "out/S_high_VML.txt"));
    dlg->close();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return dlg.isNull(); }));
}

// A result file that cannot be written ends the run with its name and the
// reason, not "Done"; the box lists it under "Not written:".
TEST(VRscanDialog, AnOutputNotWrittenIsNamedAndTheRunIsNotDone) {
    ScanSetup s(3);
    const std::string list = s.dir.path() + "out/S.vnl";
    fs::create_directory(list);  // the list's name is taken by a folder
    Boxes boxes;
    QPointer<VRscan> dlg = new VRscan();
    dlg->RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg->IsRunning(); }));
    const std::string why = list + ": OpenForWrite failed: " + list + " is not a regular file";
    EXPECT_EQ(dlg->StatusText(),
              QString::fromStdString("Not written: " + why + " (3 files scanned, 3 passed the filter)"));
    EXPECT_EQ(boxes.texts, std::vector<QString>{QString::fromStdString("Not written:\n" + why)});
    EXPECT_TRUE(fs::exists(s.dir.path() + "out/S_high_VML.txt"));
    delete dlg.data();
}

// A tree without recordings is no "Done": the status says what was missing
// and the earlier result files stay.
TEST(VRscanDialog, ATreeWithoutRecordingsSaysSo) {
    ScanSetup s(0);
    s.dir.Write("tree/n/notes.txt", "no recordings");
    s.dir.Write("out/S.vnl", "an earlier list");
    Boxes boxes;
    QPointer<VRscan> dlg = new VRscan();
    dlg->RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg->IsRunning(); }));
    EXPECT_EQ(dlg->StatusText(), QString::fromStdString("No ZC files found in " + s.dir.path() + "tree/"));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(s.ListRecords(), -1);  // not a list: the earlier file as it was
    delete dlg.data();
}

// Closing during a run stops it and closes once the files are complete.
TEST(VRscanDialog, CloseWhileRunningStopsFirst) {
    ScanSetup s(150);
    platform::MessageBoxAnswerGuard guard([](const platform::MessageBoxRequest&) { return platform::IDOK; });
    QPointer<VRscan> dlg = new VRscan();
    dlg->show();
    dlg->RunButton()->click();
    ASSERT_TRUE(dlg->IsRunning());
    dlg->close();
    ASSERT_FALSE(dlg.isNull());  // still open: the run has not ended yet
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_TRUE(qwtest::PumpUntil([&] { return dlg.isNull(); }));
    const int records = s.ListRecords();
    EXPECT_GE(records, 0);  // a complete, readable list
    EXPECT_LT(records, 150);
}

// A run that cannot start: one box says why, and the status is no "Done".
TEST(VRscanDialog, FailureIsShownAndNothingRuns) {
    ScanSetup s(1);
    theConfiguration.VRscanOutSpec.clear();
    Boxes boxes;
    QPointer<VRscan> dlg = new VRscan();
    dlg->RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg->IsRunning(); }));
    EXPECT_EQ(boxes.texts, std::vector<QString>{QStringLiteral("No ouput file specified\n\nFilter file cannot load")});
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Not run: No ouput file specified"));
    // Outputs that cannot be opened are named in the same box.
    boxes.texts.clear();
    theConfiguration.VRscanOutSpec = s.dir.path() + "no/such/folder/S";
    dlg->RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg->IsRunning(); }));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Cannot continue!"))) << boxes.texts[0].toStdString();
    EXPECT_NE(boxes.texts[0].indexOf(QString::fromStdString(s.dir.path() + "no/such/folder/S.vnl")), -1);
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Not run: Cannot continue!"));
    delete dlg.data();
}

namespace {

class ScanFromTheCallView : public qwtest::FilteringProgram {
protected:
    ScanFromTheCallView() : FilteringProgram("scanview") {}
};

}  // namespace

// Filter > New Scan names a scan file and the editor is cancelled, so the
// file is never written; Filter > Scan then runs on that name. One box
// names the missing file and the status line does not say "Done".
TEST_F(ScanFromTheCallView, AScanFileThatWasNeverWrittenIsNamedAndTheRunIsNotDone) {
    const std::string scan = dir.Folder("filters") + "/new.vrs";
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) { return QString::fromStdString(scan); };
    {
        auto cancel = qwtest::WhenShown<ScannerDLG>([](ScannerDLG* d) { d->reject(); });
        frame->CommandAction(cmd::kNewScan)->trigger();  // Filter > New Scan
    }
    ASSERT_FALSE(fs::exists(scan));
    ASSERT_EQ(theConfiguration.VRscanScanFile, scan);

    theConfiguration.VRscanScanType = 0;  // scan, over the recordings' folder
    theConfiguration.VRscanInFileOrTree = 0;
    theConfiguration.VRscanInTree = dir.path() + "bats/";
    theConfiguration.VRscanOutSpec = dir.Folder("out") + "/S";
    frame->CommandAction(cmd::kOpenScanDialog)->trigger();  // Filter > Scan
    QPointer<VRscan> dlg;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<VRscan*>(w); d && d->isVisible()) dlg = d;
    ASSERT_FALSE(dlg.isNull());
    const std::size_t before = boxes.size();
    dlg->RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg->IsRunning(); }));
    ASSERT_EQ(boxes.size(), before + 1) << boxes.back();
    EXPECT_EQ(boxes.back(), "Cannot load Scan File\n\n" + scan + ": No such file or directory");
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Not run: Cannot load Scan File"));
    EXPECT_TRUE(fs::is_empty(dir.path() + "out"));
    dlg->close();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return dlg.isNull(); }));
}

// A single input file writes only measures: the other outputs are cleared
// and disabled, and come back as they were for a tree.
TEST(VRscanDialog, SingleFileForcesMeasuresOnly) {
    ScanSetup s(0);
    theConfiguration.VRscanOutType = VRscanSettings::kList | VRscanSettings::kPeriods;
    VRscan* dlg = new VRscan();
    dlg->findChild<QRadioButton*>(QStringLiteral("1505"))->click();
    for (int bit : {VRscanSettings::kList, VRscanSettings::kPeriods, VRscanSettings::kFolders}) {
        EXPECT_FALSE(dlg->OutputBox(bit)->isChecked()) << bit;
        EXPECT_FALSE(dlg->OutputBox(bit)->isEnabled()) << bit;
    }
    EXPECT_TRUE(dlg->OutputBox(VRscanSettings::kMeasures)->isChecked());
    EXPECT_FALSE(dlg->OutputBox(VRscanSettings::kMeasures)->isEnabled());
    EXPECT_EQ(theConfiguration.VRscanInFileOrTree, 1);
    dlg->findChild<QRadioButton*>(QStringLiteral("1504"))->click();
    EXPECT_TRUE(dlg->OutputBox(VRscanSettings::kList)->isChecked());
    EXPECT_TRUE(dlg->OutputBox(VRscanSettings::kPeriods)->isChecked());
    EXPECT_FALSE(dlg->OutputBox(VRscanSettings::kMeasures)->isChecked());
    EXPECT_EQ(theConfiguration.VRscanOutType, VRscanSettings::kList | VRscanSettings::kPeriods);
    delete dlg;
}
