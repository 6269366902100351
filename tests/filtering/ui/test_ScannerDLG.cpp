#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "filtering/ui/ScannerDLG.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/WhenShown.h"

namespace fs = std::filesystem;

namespace {

const std::string kHead = "Rodorir Scanfile version 2.0\r\nby file\r\n";

// A scan folder with two filters and a scan file of two steps.
struct ScanFolder {
    qwtest::ScratchDir dir{"scanedit"};
    std::string scan = dir.path() + "night.vrs";
    std::vector<QString> boxes;
    int answer = platform::IDNO;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return answer;
    }};
    QString typedName;
    ScanFolder() {
        theConfiguration = VRconfiguration();
        dir.Write("high.vrf", "smooth= 64\r\n");
        dir.Write("Low.VRF", "smooth= 64\r\n");
        dir.Write("night.vrs", kHead + "Reload\thigh.vrf\tHigh\tName\r\nSubset\tLow.VRF\tLow\tNone\r\n");
        ScannerDLG::AskName() = [this](QWidget*, QString& name) {
            name = typedName;
            return !typedName.isEmpty();
        };
    }
    ~ScanFolder() {
        ScannerDLG::AskName() = {};
        theConfiguration = VRconfiguration();
    }
};

QStringList Row(const ScannerDLG& d, int i) {
    const QTreeWidgetItem* item = d.Rows()->topLevelItem(i);
    return item ? QStringList{item->text(0), item->text(1), item->text(2)} : QStringList{};
}

}  // namespace

TEST(ScannerDLG, OpensEditsAndSavesWithLabelModeNone) {
    ScanFolder f;
    ScannerDLG d(f.scan);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Editing:   night"));
    ASSERT_EQ(d.Rows()->topLevelItemCount(), 2);
    EXPECT_EQ(Row(d, 0), (QStringList{"Reload", "high.vrf", "High"}));
    EXPECT_EQ(theConfiguration.VRscanScanFile, f.scan);
    // Change the first step's label, add a third step.
    d.SelectRow(0);
    d.SetEditor("Reload", "high.vrf", "Loud");
    EXPECT_EQ(Row(d, 0), (QStringList{"Reload", "high.vrf", "Loud"}));
    // Editing changes the selected row as it goes; with none selected, Add
    // appends the step being edited.
    d.Rows()->clearSelection();
    d.SetEditor("Keep", "Low.VRF", "More");
    EXPECT_EQ(Row(d, 0), (QStringList{"Reload", "high.vrf", "Loud"}));
    d.OnAdd();
    ASSERT_EQ(d.Rows()->topLevelItemCount(), 3);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(f.boxes.empty());
    EXPECT_EQ(qwtest::ReadFile(f.scan), kHead +
                                            "Reload\thigh.vrf\tLoud\tNone\r\nSubset\tLow.VRF\tLow\tNone\r\n"
                                            "Keep\tLow.VRF\tMore\tNone\r\n");
}

// Steps that cannot be saved keep the editor open, and nothing is written.
TEST(ScannerDLG, RefusedStepsKeepTheEditorOpen) {
    ScanFolder f;
    const std::string before = qwtest::ReadFile(f.scan);
    ScannerDLG d(f.scan);
    d.show();
    d.SelectRow(1);
    d.SetEditor("Subset", "high.vrf", "Low");
    d.OnApply();
    // A filter that is not in the folder (the name differs only in case is fine).
    QTreeWidgetItem* row = d.Rows()->topLevelItem(1);
    row->setText(1, QStringLiteral("gone.vrf"));
    d.accept();
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_TRUE(f.boxes[0].startsWith(QStringLiteral("Illegal filters")));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(qwtest::ReadFile(f.scan), before);
    // Incomplete steps are not added.
    f.boxes.clear();
    d.SetEditor("", "high.vrf", "x");
    d.OnAdd();
    EXPECT_EQ(f.boxes, std::vector<QString>{QStringLiteral("Incomplete - no preAction specified")});
    EXPECT_EQ(d.Rows()->topLevelItemCount(), 2);
}

// A file that cannot be written: the editor says so, offers Save As and
// stays open until the steps are written.
TEST(ScannerDLG, FailedWriteOffersSaveAs) {
    ScanFolder f;
    ScannerDLG d(f.scan);
    d.show();
    fs::remove(f.scan);
    fs::create_directory(f.scan);  // the target is now a folder: cannot be replaced
    f.answer = platform::IDNO;
    d.accept();
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_TRUE(f.boxes[0].startsWith(QStringLiteral("Cannot Save Scanfile")));
    EXPECT_TRUE(d.isVisible());

    f.answer = platform::IDYES;
    f.typedName = QStringLiteral("morning.txt");  // the extension becomes ".vrs"
    d.accept();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(qwtest::ReadFile(f.dir.path() + "morning.vrs"),
              kHead + "Reload\thigh.vrf\tHigh\tNone\r\nSubset\tLow.VRF\tLow\tNone\r\n");
}

// A bad step line: the steps before it open, and saving writes only those.
TEST(ScannerDLG, BadStepLineKeepsTheStepsBeforeIt) {
    ScanFolder f;
    f.dir.Write("night.vrs", kHead + "Reload\thigh.vrf\tHigh\tNone\r\nnonsense\r\nKeep\thigh.vrf\tK\tNone\r\n");
    ScannerDLG d(f.scan);
    ASSERT_EQ(d.Rows()->topLevelItemCount(), 1);
    d.accept();
    EXPECT_EQ(qwtest::ReadFile(f.scan), kHead + "Reload\thigh.vrf\tHigh\tNone\r\n");
}

TEST(ScannerDLG, NewAsksForAFileAndEditScanFileRemembersIt) {
    ScanFolder f;
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) {
        return QString::fromStdString(f.dir.path() + "fresh.vrf");  // a filter's name: ".vrs" replaces it
    };
    ScannerDLG d("");
    EXPECT_EQ(theConfiguration.VRscanScanFile, f.dir.path() + "fresh.vrs");
    EXPECT_EQ(d.Rows()->topLevelItemCount(), 0);
    d.SetEditor("Reload", "high.vrf", "H");
    d.OnAdd();
    d.accept();
    EXPECT_EQ(qwtest::ReadFile(f.dir.path() + "fresh.vrs"), kHead + "Reload\thigh.vrf\tH\tNone\r\n");
    CallViewServices::Instance().fileDialog = {};
}

// Tools > Edit Scan File asks for the scan and opens the editor on it.
TEST(ScannerDLG, ToolsMenuOpensTheEditor) {
    ScanFolder f;
    ScannerDLG::RegisterCommand();  // as the program's start does
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    QAction* command = qwtest::MenuItem(frame->menuBar(), {"&Tools", "Edit Scan File..."});
    ASSERT_NE(command, nullptr);
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) { return QString::fromStdString(f.scan); };
    int rows = -1;
    auto answer = qwtest::WhenShown<ScannerDLG>([&](ScannerDLG* d) {
        rows = d->Rows()->topLevelItemCount();
        d->reject();
    });
    command->trigger();
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(theConfiguration.ScanFile, f.scan);
    CallViewServices::Instance().fileDialog = {};
    frame.reset();
}
