#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/ViewToolDialogs.h"
#include "formats/vyrFile.h"
#include "platform/ui/MessageBox.h"
#include "positions/GpsMapPage.h"
#include "positions/ui/GPSfilemaker.h"
#include "positions/ui/GpsChoosers.h"
#include "positions/ui/IntegrateGPS.h"
#include "positions/ui/converterGPS.h"
#include "tests/positions/PdaTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/WhenShown.h"

namespace {

using qwtest::Pda;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Answers every box: records its text and gives `answer`.
struct Boxes {
    std::vector<QString> texts;
    int answer = platform::IDYES;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return answer;
    }};
    bool Saw(const QString& part) const
    {
        for (const QString& t : texts)
            if (t.contains(part)) return true;
        return false;
    }
};

// The file choices of the GPS dialogs answered by the test; restored after.
struct Choices {
    QString file, folder;
    std::vector<QUrl> opened;
    bool openSucceeds = true;
    Choices()
    {
        gpsui::SetFileChooserForTesting([this](QWidget*, const QString&, const QString&, const QString&) { return file; });
        gpsui::SetFolderChooserForTesting([this](QWidget*, const QString&, const QString&) { return folder; });
        gpsui::SetUrlOpenerForTesting([this](const QUrl& u) {
            opened.push_back(u);
            return openSucceeds;
        });
    }
    ~Choices()
    {
        gpsui::SetFileChooserForTesting({});
        gpsui::SetFolderChooserForTesting({});
        gpsui::SetUrlOpenerForTesting({});
    }
};

VRT64 At(int h, int m, int s)
{
    VRT64 t;
    t.SetDateTime(2024, 6, 1, h, m, s, 0);
    return t;
}

TEST(GpsToolsMenu, ToolsMenuOpensTheConverters)
{
    theConfiguration = VRconfiguration();
    converterGPS::RegisterCommands();
    IntegrateGPS::RegisterCommand();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    std::map<QString, QAction*> items;
    for (QAction* m : frame->menuBar()->actions())
        if (m->menu() && m->text() == QStringLiteral("&Tools"))
            for (QAction* a : m->menu()->actions()) items[a->text()] = a;
    for (const char* text : {"&GPS Integration Wizard", "GPS: PDA to GPSU", "GPS: PDA to Excel", "GPS: GPSU to Topo"}) {
        ASSERT_TRUE(items.count(QString::fromLatin1(text))) << text;
    }
    frame->UpdateCommandStates();
    EXPECT_TRUE(items[QStringLiteral("GPS: PDA to Excel")]->isEnabled());

    QString caption;
    bool options = false, modal = false;
    auto answer = qwtest::WhenShown<converterGPS>([&](converterGPS* dlg) {
        caption = dlg->windowTitle();
        options = dlg->OptionsGroup()->isVisible();
        modal = dlg->isModal();
        dlg->reject();
    });
    items[QStringLiteral("GPS: PDA to Excel")]->trigger();
    EXPECT_EQ(caption, QStringLiteral("GPS file converter: from PDA to EXCEL"));
    EXPECT_TRUE(options);
    EXPECT_TRUE(modal);
    frame.reset();
    theConfiguration = VRconfiguration();
}

TEST(GpsToolsConverter, RunsTheChosenSourceAndKeepsTheChoices)
{
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir;
    const std::string src = dir.File("GPS.vrg");
    qwtest::WritePda(src, {Pda(10, 0, 0, 1, 2), Pda(10, 0, 3, 1, 2), Pda(10, 0, 6, 1, 2)});
    Boxes boxes;
    Choices choices;
    {
        converterGPS dlg(1, 4);
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("No starting directory selected"));
        EXPECT_EQ(dlg.ZoneEdit()->text(), QStringLiteral("10"));
        dlg.RunButton()->click();
        EXPECT_TRUE(boxes.Saw(QStringLiteral("No source file selected")));
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("No source file selected - Aborted"));

        choices.file = Q(src);
        dlg.OnSource();
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("Source file selected"));
        EXPECT_EQ(theConfiguration.GPSConverterSourcePathPDA, src);
        dlg.ZoneEdit()->setText(QStringLiteral("1.5"));
        dlg.ThinningButton(1)->setChecked(true);
        dlg.RunButton()->click();
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("Operation successful"));
        EXPECT_FALSE(dlg.StopButton()->isEnabled());
        dlg.accept();
    }
    const std::string table = qwtest::ReadFile(dir.File("GPS_EXCEL.txt"));
    EXPECT_NE(table.find("Timezone = 1\r\n"), std::string::npos);
    EXPECT_NE(table.find(" 2024-06-01 10:00:06\t"), std::string::npos);
    EXPECT_EQ(table.find(" 2024-06-01 10:00:03\t"), std::string::npos);  // thinned out
    EXPECT_EQ(theConfiguration.GPSconverterTZ, 90);
    EXPECT_EQ(theConfiguration.GPSconverterTimeInterval, 1);
    theConfiguration = VRconfiguration();
}

TEST(GpsToolsFileMaker, OpensForAFolderRunsAndStoresItsSettings)
{
    theConfiguration = VRconfiguration();
    theConfiguration.GPSfilemakerTimezone = -210;
    qwtest::ScratchDir dir;
    qwtest::WritePda(dir.File("GPS.vrg"), {Pda(10, 0, 0, 1, 2), Pda(10, 0, 3, 1.1, 2.1)});
    Boxes boxes;
    QString zone, folder, status;
    auto answer = qwtest::WhenShown<GPSfilemaker>([&](GPSfilemaker* dlg) {
        zone = dlg->ZoneEdit()->text();
        folder = dlg->startFolder;
        dlg->ZoneEdit()->setText(QStringLiteral("2.25"));
        dlg->RunButton()->click();
        status = dlg->StatusText();
        dlg->accept();
    });
    GPSfilemaker::OpenForFolder(nullptr, Q(dir.File("r1.00#")));
    EXPECT_EQ(zone, QStringLiteral("-3.5"));
    EXPECT_EQ(folder, Q(dir.path()));
    EXPECT_EQ(status, QStringLiteral("Trackpoints found:          2"));
    EXPECT_EQ(theConfiguration.GPSfilemakerTimezone, 135);
    const std::string gpx = qwtest::ReadFile(dir.File("GPSfolder.gpx"));
    EXPECT_NE(gpx.find("+02:15</time>"), std::string::npos) << gpx;
    EXPECT_TRUE(boxes.texts.empty());
    theConfiguration = VRconfiguration();
}

TEST(GpsToolsFileMaker, TheCallViewsMakeGpsFileOpensItWithAnEmptyFolder)
{
    theConfiguration = VRconfiguration();
    EXPECT_FALSE(ViewToolDialogs::Has(33426));
    GPSfilemaker::RegisterCommand();
    ASSERT_TRUE(ViewToolDialogs::Has(33426)) << "the view's command is enabled";
    bool shown = false;
    QString folder = QStringLiteral("unset");
    auto answer = qwtest::WhenShown<GPSfilemaker>([&](GPSfilemaker* dlg) {
        shown = true;
        folder = dlg->startFolder;
        dlg->reject();
    });
    QuenfelView view;
    EXPECT_TRUE(ViewToolDialogs::Run(33426, view));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(folder.isEmpty()) << folder.toStdString();
    ViewToolDialogs::Register(33426, {});
    theConfiguration = VRconfiguration();
}

// A folder with a track and three recordings, one of them before the track.
struct WizardFolder {
    qwtest::ScratchDir dir;
    WizardFolder()
    {
        dir.Write("gps.txt", "H R\r\nF Latitude   Longitude   Alt(m)   Date       Time     S\r\n"
                             "T N50.000000 E010.000000    100.0 2024-06-01 10:00:00 1\r\n"
                             "T N50.100000 E010.100000    110.0 2024-06-01 10:00:10 0\r\n");
        EXPECT_EQ(qwtest::WriteSweepCalls(dir.File("b.00#"), 1, 5, 2000, At(10, 0, 5)), "");
        EXPECT_EQ(qwtest::WriteSweepCalls(dir.File("a.00#"), 1, 5, 2000, At(10, 0, 8)), "");
        EXPECT_EQ(qwtest::WriteSweepCalls(dir.File("c.zc"), 1, 5, 2000, At(9, 0, 0)), "");
    }
};

TEST(GpsToolsWizard, WritesPositionsAndOpensTheMapPage)
{
    theConfiguration = VRconfiguration();
    WizardFolder f;
    Boxes boxes;
    Choices choices;
    IntegrateGPS wizard;
    wizard.show();
    wizard.FolderEdit()->setText(Q(f.dir.path() + "missing"));
    wizard.next();
    EXPECT_EQ(wizard.currentId(), IntegrateGPS::FolderPage);
    EXPECT_TRUE(boxes.Saw(QStringLiteral("Please select a valid folder")));

    wizard.FolderEdit()->setText(Q(f.dir.path()));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), IntegrateGPS::GpsFilePage);
    EXPECT_EQ(wizard.GpsFileEdit()->text(), Q(f.dir.File("gps.txt")));  // the folder's own, unasked
    wizard.next();
    ASSERT_EQ(wizard.currentId(), IntegrateGPS::ConfirmPage);
    EXPECT_TRUE(wizard.SummaryLabel()->text().startsWith(QStringLiteral("3 recordings")));
    boxes.texts.clear();
    wizard.button(QWizard::FinishButton)->click();

    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(wizard.Result(), Q(f.dir.File("c.zc")));  // the earliest recording
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Chosen track doesn't include first 1 file/files!")));
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("Would you like to load and save a map")));
    vyrFile h;
    ASSERT_EQ(h.OpenHeader(f.dir.path(), "", "b.00#"), 1);
    EXPECT_NEAR(h.GetLatitude(), 50.05, 1e-5);
    ASSERT_EQ(h.OpenHeader(f.dir.path(), "", "c.zc"), 1);
    EXPECT_NEAR(h.GetLatitude(), 50.0, 1e-5);  // marked with the first point
    ASSERT_EQ(choices.opened.size(), 1u);
    EXPECT_EQ(choices.opened[0], QUrl::fromLocalFile(Q(f.dir.File(GpsMapPage::kFileName))));
    const std::string page = qwtest::ReadFile(f.dir.File(GpsMapPage::kFileName));
    EXPECT_NE(page.find("<script src='https://maps.googleapis.com/maps/api/js?v=3.9&amp;sensor=false'>"),
              std::string::npos);
    theConfiguration = VRconfiguration();
}

TEST(GpsToolsWizard, APageThatCannotBeWrittenIsReportedAndNotOpened)
{
    theConfiguration = VRconfiguration();
    WizardFolder f;
    const std::string pagePath = f.dir.Write(GpsMapPage::kFileName, "old page");
    ASSERT_EQ(::chmod(pagePath.c_str(), 0444), 0);
    Boxes boxes;
    Choices choices;
    IntegrateGPS wizard;
    wizard.show();
    wizard.FolderEdit()->setText(Q(f.dir.path()));
    wizard.next();
    wizard.next();
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_TRUE(boxes.Saw(QStringLiteral("Cannot write the map page")));
    EXPECT_TRUE(choices.opened.empty());
    EXPECT_EQ(qwtest::ReadFile(pagePath), "old page");
    theConfiguration = VRconfiguration();
}

}  // namespace
