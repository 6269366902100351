#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/VRconfiguration.h"
#include "filtering/VRscanRun.h"
#include "filtering/ui/VRscan.h"
#include "formats/VRfileVNL.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/PumpUntil.h"

namespace fs = std::filesystem;

namespace {

// A tree of `count` recordings and a filter; the settings point at them.
struct ScanSetup {
    qwtest::ScratchDir dir{"scandlg"};
    explicit ScanSetup(int count) {
        theConfiguration = VRconfiguration();
        fs::create_directories(dir.path() + "tree/n");
        fs::create_directories(dir.path() + "out");
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(qwtest::WriteSweepCalls(dir.path() + "tree/n/R" + std::to_string(1000 + i) + ".00#", 20, 60,
                                              60000, VRT64(2024, 6, 1, 21, 0, 0, 0)),
                      "");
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

}  // namespace

TEST(VRscanDialog, RunWritesTheFilesAndReportsDone) {
    ScanSetup s(3);
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return platform::IDOK;
    });
    QPointer<VRscan> dlg = new VRscan();
    dlg->show();
    dlg->RunButton()->click();
    EXPECT_TRUE(dlg->IsRunning());
    EXPECT_EQ(dlg->RunButton()->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg->IsRunning(); }));
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Done (3 files)"));
    EXPECT_EQ(dlg->RunButton()->text(), QStringLiteral("Run"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(s.ListRecords(), 3);
    EXPECT_TRUE(fs::exists(s.dir.path() + "out/S_high_VML.txt"));
    dlg->close();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return dlg.isNull(); }));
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

TEST(VRscanDialog, FailureIsShownAndNothingRuns) {
    ScanSetup s(1);
    theConfiguration.VRscanOutSpec.clear();
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return platform::IDOK;
    });
    QPointer<VRscan> dlg = new VRscan();
    dlg->RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg->IsRunning(); }));
    EXPECT_EQ(boxes, std::vector<QString>{QStringLiteral("No ouput file specified\n\nFilter file cannot load")});
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("Done"));
    delete dlg.data();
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
