/*
 * Runs the GPS dialogs for real, on files in scratch folders, and checks their status texts,
 * message boxes, stored settings and output files. Message boxes and file choices are answered by
 * objects that hold the answers while they live. The callback for a modal dialog is set before the
 * call that opens it, because that call returns only once the dialog is closed. The global
 * configuration, the registered commands and the PATH outlive a test, so a test that changes them
 * has to put them back.
 */
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRDoc.h"
#include "display/ui/VRView.h"
#include "display/ui/ViewToolDialogs.h"
#include "formats/ZcFileHeader.h"
#include "formats/vyrFile.h"
#include "platform/ui/MessageBox.h"
#include "positions/GpsMapPage.h"
#include "positions/ui/GPSfilemaker.h"
#include "positions/ui/GpsChoosers.h"
#include "positions/ui/IntegrateGPS.h"
#include "positions/ui/converterGPS.h"
#include "tests/display/ui/CallViewTestSupport.h"
#include "tests/positions/PdaTestSupport.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/WhenShown.h"

namespace {

using qwtest::Pda;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Answers every box: records its text and gives `answer`.
struct Boxes {
    std::vector<QString> texts;
    int answer = platform::IDYES;
    // Declared last so that the handler is installed after `texts` and `answer` exist and is
    // removed before they go. It holds `this`, so a Boxes object must stay where it was made.
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return answer;
    }};
    // A part of a text is enough and the order of the boxes does not count. Tests that care about
    // number or order look at `texts` directly.
    bool Saw(const QString& part) const {
        for (const QString& t : texts)
            if (t.contains(part)) return true;
        return false;
    }
};

// The file choices of the GPS dialogs answered by the test; restored after.
struct Choices {
    // Read at the moment a dialog asks, so a test can set them after the dialog is built. Left
    // alone, the answer is an empty name.
    QString file, folder;
    std::vector<QUrl> opened;
    // What the opener reports back for each URL; nothing is really opened either way.
    bool openSucceeds = true;
    Choices() {
        gpsui::SetFileChooserForTesting(
            [this](QWidget*, const QString&, const QString&, const QString&) { return file; });
        gpsui::SetFolderChooserForTesting([this](QWidget*, const QString&, const QString&) { return folder; });
        gpsui::SetUrlOpenerForTesting([this](const QUrl& u) {
            opened.push_back(u);
            return openSucceeds;
        });
    }
    // Empty functions take the lambdas out again, which would otherwise point to a dead object.
    // FinishWithTheDesktopsOpener relies on this to reach the real opener.
    ~Choices() {
        gpsui::SetFileChooserForTesting({});
        gpsui::SetFolderChooserForTesting({});
        gpsui::SetUrlOpenerForTesting({});
    }
};

// The day is the one of the track in WizardFolder, so only the time of day decides whether a
// recording lies inside that track.
VRT64 At(int h, int m, int s) {
    VRT64 t;
    t.SetDateTime(2024, 6, 1, h, m, s, 0);
    return t;
}

TEST(GpsToolsMenu, ToolsMenuOpensTheConverters) {
    // The configuration is global and may hold what an earlier test left, so each run starts from
    // the defaults.
    theConfiguration = VRconfiguration();
    converterGPS::RegisterCommands();
    IntegrateGPS::RegisterCommand();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    for (const char* text : {"&GPS Integration Wizard", "GPS: PDA to GPSU", "GPS: PDA to Excel", "GPS: GPSU to Topo"}) {
        ASSERT_NE(qwtest::MenuItem(frame->menuBar(), {"&Tools", text}), nullptr) << text;
    }
    QAction* toExcel = qwtest::MenuItem(frame->menuBar(), {"&Tools", "GPS: PDA to Excel"});
    frame->UpdateCommandStates();
    EXPECT_TRUE(toExcel->isEnabled());

    QString caption;
    bool options = false, modal = false;
    // What is to be checked is copied into locals here, because the dialog is not to be touched
    // once trigger() has returned. The reject() is what lets trigger() return.
    auto answer = qwtest::WhenShown<converterGPS>([&](converterGPS* dlg) {
        caption = dlg->windowTitle();
        options = dlg->OptionsGroup()->isVisible();
        modal = dlg->isModal();
        dlg->reject();
    });
    toExcel->trigger();
    EXPECT_EQ(caption, QStringLiteral("GPS file converter: from PDA to EXCEL"));
    EXPECT_TRUE(options);
    EXPECT_TRUE(modal);
    // The frame goes before the last reset, so that nothing it may do on closing can change the
    // fresh configuration.
    frame.reset();
    theConfiguration = VRconfiguration();
}

TEST(GpsToolsConverter, RunsTheChosenSourceAndKeepsTheChoices) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir;
    const std::string src = dir.File("GPS.vrg");
    // Three fixes 3 seconds apart: enough for thinning to drop the middle one and keep the last.
    qwtest::WritePda(src, {Pda(10, 0, 0, 1, 2), Pda(10, 0, 3, 1, 2), Pda(10, 0, 6, 1, 2)});
    Boxes boxes;
    Choices choices;
    {
        // This pair of numbers reads the PDA track and writes the Excel table, as the source path
        // setting and the output name below show.
        converterGPS dlg(1, 4);
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("No starting directory selected"));
        EXPECT_EQ(dlg.ZoneEdit()->text(), QStringLiteral("10"));
        // Running without a source must say so in a box and in the status line, and leave the
        // dialog usable for the second run below.
        dlg.RunButton()->click();
        EXPECT_TRUE(boxes.Saw(QStringLiteral("No source file selected")));
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("No source file selected - Aborted"));

        // Set only now, since the chooser hands back the value it finds when OnSource asks.
        choices.file = Q(src);
        dlg.OnSource();
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("Source file selected"));
        EXPECT_EQ(theConfiguration.GPSConverterSourcePathPDA, src);
        // The field is in hours and the setting in minutes: 1.5 is stored as 90.
        dlg.ZoneEdit()->setText(QStringLiteral("1.5"));
        // The button's number is also the value stored as the time interval, checked at the end.
        dlg.ThinningButton(1)->setChecked(true);
        dlg.RunButton()->click();
        EXPECT_EQ(dlg.StatusText(), QStringLiteral("Operation successful"));
        EXPECT_FALSE(dlg.StopButton()->isEnabled());
        dlg.accept();
    }
    // The table lies beside the source and takes its name from it: GPS.vrg gives GPS_EXCEL.txt.
    const std::string table = qwtest::ReadFile(dir.File("GPS_EXCEL.txt"));
    EXPECT_NE(table.find("Timezone = 1\r\n"), std::string::npos);
    // The leading space and the closing tab make the search match a whole time cell.
    EXPECT_NE(table.find(" 2024-06-01 10:00:06\t"), std::string::npos);
    EXPECT_EQ(table.find(" 2024-06-01 10:00:03\t"), std::string::npos);  // thinned out
    EXPECT_EQ(theConfiguration.GPSconverterTZ, 90);
    EXPECT_EQ(theConfiguration.GPSconverterTimeInterval, 1);
    theConfiguration = VRconfiguration();
}

TEST(GpsToolsFileMaker, OpensForAFolderRunsAndStoresItsSettings) {
    theConfiguration = VRconfiguration();
    // Minutes west of UTC: -210 / 60 = -3.5, the text expected in the zone field.
    theConfiguration.GPSfilemakerTimezone = -210;
    qwtest::ScratchDir dir;
    qwtest::WritePda(dir.File("GPS.vrg"), {Pda(10, 0, 0, 1, 2), Pda(10, 0, 3, 1.1, 2.1)});
    Boxes boxes;
    QString zone, folder, status;
    auto answer = qwtest::WhenShown<GPSfilemaker>([&](GPSfilemaker* dlg) {
        zone = dlg->ZoneEdit()->text();
        folder = dlg->startFolder;
        dlg->ZoneEdit()->setText(QStringLiteral("2.25"));
        // The click returns only when the run is over, so the status can be read on the next line.
        dlg->RunButton()->click();
        status = dlg->StatusText();
        dlg->accept();
    });
    // A file path is passed, not a folder: the maker takes the folder part. The file itself is not
    // created here, so it need not exist.
    GPSfilemaker::OpenForFolder(nullptr, Q(dir.File("r1.00#")));
    EXPECT_EQ(zone, QStringLiteral("-3.5"));
    EXPECT_EQ(folder, Q(dir.path()));
    EXPECT_EQ(status, QStringLiteral("Trackpoints found:          2"));
    // 2.25 hours * 60 = 135 minutes, which the GPX writes as the offset +02:15.
    EXPECT_EQ(theConfiguration.GPSfilemakerTimezone, 135);
    const std::string gpx = qwtest::ReadFile(dir.File("GPSfolder.gpx"));
    EXPECT_NE(gpx.find("+02:15</time>"), std::string::npos) << gpx;
    // The track is made; that no recording gave a waypoint is said.
    EXPECT_EQ(boxes.texts, std::vector<QString>{Q("No recordings with positions in " + dir.path())});
    theConfiguration = VRconfiguration();
}

// "Make GPS File" of a call view opens the maker on the folder of the file
// on show; a folder whose recordings (this year's "*.zc" names) hold no
// position is said to have none, and a file that cannot be made names its
// path and the reason.
TEST(GpsToolsFileMaker, TheCallViewsMakeGpsFileOpensOnTheFolderOnShow) {
    theConfiguration = VRconfiguration();
    // The services are one shared object; a fresh one drops whatever another test put in.
    CallViewServices::Instance() = CallViewServices();
    qwtest::ScratchDir dir;
    // The slash is added because the string is used below as a prefix for file names, and the
    // dialog is expected to show the folder in that form.
    const std::string night = dir.Folder("night") + "/";
    const VRT64 start(2026, 6, 1, 22, 0, 5, 0);
    const std::string shown = night + ZcFileHeader::MakeFileName(start, true);
    ASSERT_EQ(qwtest::WriteSweepCalls(shown, 3, 30, 40000, start), "");
    // The selector offers just the shown file. The path is captured by value, so the function does
    // not depend on this scope.
    CallViewServices::Instance().makeFileSelector = [shown] {
        auto s = std::make_unique<FakeSelector>();
        s->entries = {shown};
        return s;
    };
    // Holds only if no earlier test left the command registered, which is why the test takes it
    // out again at its end.
    EXPECT_FALSE(ViewToolDialogs::Has(cmd::kMakeGpsFile));
    GPSfilemaker::RegisterCommand();
    ASSERT_TRUE(ViewToolDialogs::Has(cmd::kMakeGpsFile)) << "the view's command is enabled";
    TestMainWindow main;
    main.show();
    auto* doc = new VRDoc(shown);
    auto* frame = new VRChildFrame;
    auto* view = new VRView;
    // The parts are joined by hand: the frame has its view before OnCreate, and OnInitialUpdate
    // comes last, when the view has its document and its frame is shown.
    frame->SetView(view);
    frame->OnCreate(main.area);
    doc->AddFrame(frame);
    view->SetDocument(doc, shown);
    frame->show();
    view->OnInitialUpdate();

    Boxes boxes;
    QString folder, status;
    bool looksReadOnly = false;
    const auto answer = qwtest::WhenShown<GPSfilemaker>([&](GPSfilemaker* dlg) {
        folder = dlg->FolderEdit()->text();
        // Being read-only is not enough; the field must also look it, with the dialog's own
        // background colour in place of the usual edit colour.
        looksReadOnly = dlg->FolderEdit()->isReadOnly() &&
                        dlg->FolderEdit()->palette().color(QPalette::Base) == dlg->palette().color(QPalette::Window);
        // This first run succeeds and leaves a GPX, even though no recording has a position.
        dlg->RunButton()->click();
        status = dlg->StatusText();
        ::chmod(night.c_str(), 0555);  // the next GPX cannot be made there
        // The folder has no write permission during this run only. It is given back before the
        // dialog closes, so that the files inside can be removed later.
        dlg->RunButton()->click();
        ::chmod(night.c_str(), 0755);
        dlg->accept();
    });
    ASSERT_TRUE(view->OnCommand(cmd::kMakeGpsFile));
    EXPECT_EQ(folder, Q(night));
    EXPECT_TRUE(looksReadOnly);
    // Only the first box is certain for every user; the exact number is checked below for those
    // whom the permissions bind.
    ASSERT_GE(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], Q("No recordings with positions in " + night));
    EXPECT_TRUE(qwtest::Exists(night + "GPSfolder.gpx"));
    if (::geteuid() != 0) {  // root writes into a protected folder
        // One box per run: the failed run reports the file and stops, without also saying that no
        // recordings have positions.
        ASSERT_EQ(boxes.texts.size(), 2u);
        EXPECT_TRUE(boxes.texts[1].startsWith(Q("Cannot open output GPX file " + night + "GPSfolder.gpx:\n")))
            << boxes.texts[1].toStdString();
        EXPECT_TRUE(boxes.texts[1].contains(QStringLiteral("Permission denied"))) << boxes.texts[1].toStdString();
    }
    frame->DestroyWindow();
    // Objects given to deleteLater() wait for an event loop, and none runs here. They are deleted
    // now, while the services and the configuration are still those they were used with.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // An empty handler replaces the maker's, since the table of commands outlives this test.
    ViewToolDialogs::Register(cmd::kMakeGpsFile, {});
    CallViewServices::Instance() = CallViewServices();
    theConfiguration = VRconfiguration();
}

// A folder with a track and three recordings, one of them before the track.
struct WizardFolder {
    qwtest::ScratchDir dir;
    // A failure here is only noted with EXPECT: the ASSERT macros return from the function, which
    // a constructor does not allow.
    WizardFolder() {
        // One track of 10 seconds, rising 0.1 degree in latitude and longitude, so each second is
        // worth 0.01 degree.
        dir.Write("gps.txt",
                  "H R\r\nF Latitude   Longitude   Alt(m)   Date       Time     S\r\n"
                  "T N50.000000 E010.000000    100.0 2024-06-01 10:00:00 1\r\n"
                  "T N50.100000 E010.100000    110.0 2024-06-01 10:00:10 0\r\n");
        // The names run against the times: b is at 10:00:05, a at 10:00:08 and c an hour before
        // the track. Sorting by name would therefore not give the earliest recording.
        EXPECT_EQ(qwtest::WriteSweepCalls(dir.File("b.00#"), 1, 5, 2000, At(10, 0, 5)), "");
        EXPECT_EQ(qwtest::WriteSweepCalls(dir.File("a.00#"), 1, 5, 2000, At(10, 0, 8)), "");
        EXPECT_EQ(qwtest::WriteSweepCalls(dir.File("c.zc"), 1, 5, 2000, At(9, 0, 0)), "");
    }
};

TEST(GpsToolsWizard, WritesPositionsAndOpensTheMapPage) {
    theConfiguration = VRconfiguration();
    WizardFolder f;
    Boxes boxes;
    Choices choices;
    IntegrateGPS wizard;
    // A QWizard has no current page until it is shown, so next() would have nothing to start from.
    wizard.show();
    // The scratch path ends with a slash, so this names a subfolder that does not exist. The
    // wizard must stay on its first page.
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
    // The count includes the recording before the track, since it gets a position too.
    EXPECT_EQ(wizard.WarningLabel()->text(),
              QStringLiteral("WARNING You are about to permanently change\nposition data in 3 Vireta files:\n  3 in ") +
                  Q(f.dir.path()));
    EXPECT_EQ(wizard.SummaryLabel()->text(),
              QStringLiteral("Positions from the last track of ") + Q(f.dir.File("gps.txt")) +
                  QStringLiteral(":\n2024-06-01 10:00:00 to 2024-06-01 10:00:10 (2 points)"));
    // The box about the missing folder is dropped, so that the two boxes of the finish are numbers
    // 0 and 1.
    boxes.texts.clear();
    wizard.button(QWizard::FinishButton)->click();

    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(wizard.Result(), Q(f.dir.File("c.zc")));  // the earliest recording
    ASSERT_EQ(boxes.texts.size(), 2u);
    // Only c.zc, at 09:00:00, starts before the track's first point at 10:00:00.
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Chosen track doesn't include first 1 file/files!")));
    // Boxes answers Yes, which is what leads to the page being written and opened.
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("Would you like to load and save a map")));
    vyrFile h;
    ASSERT_EQ(h.OpenHeader(f.dir.path(), "", "b.00#"), 1);
    // b.00# starts 5 of the 10 seconds into the track: 50.0 + 0.1 * 5 / 10 = 50.05.
    EXPECT_NEAR(h.GetLatitude(), 50.05, 1e-5);
    ASSERT_EQ(h.OpenHeader(f.dir.path(), "", "c.zc"), 1);
    EXPECT_NEAR(h.GetLatitude(), 50.0, 1e-5);  // marked with the first point
    // The opener of Choices caught the URL, so no browser was started.
    ASSERT_EQ(choices.opened.size(), 1u);
    EXPECT_EQ(choices.opened[0], QUrl::fromLocalFile(Q(f.dir.File(GpsMapPage::kFileName))));
    const std::string page = qwtest::ReadFile(f.dir.File(GpsMapPage::kFileName));
    EXPECT_NE(page.find("<script src='https://maps.googleapis.com/maps/api/js?v=3.9&amp;sensor=false'>"),
              std::string::npos);
    theConfiguration = VRconfiguration();
}

TEST(GpsToolsWizard, APageThatCannotBeWrittenIsReportedAndNotOpened) {
    theConfiguration = VRconfiguration();
    WizardFolder f;
    const std::string pagePath = f.dir.Write(GpsMapPage::kFileName, "old page");
    // The page exists already and is made read-only, so writing the new one fails while the rest
    // of the folder stays writable.
    ASSERT_EQ(::chmod(pagePath.c_str(), 0444), 0);
    Boxes boxes;
    Choices choices;
    IntegrateGPS wizard;
    wizard.show();
    wizard.FolderEdit()->setText(Q(f.dir.path()));
    // Two steps reach the last page: the folder's own gps.txt fills the file page without a
    // choice.
    wizard.next();
    wizard.next();
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_TRUE(boxes.Saw(QStringLiteral("Cannot write the map page")));
    EXPECT_TRUE(choices.opened.empty());
    // A failed write must leave the earlier page whole, not emptied or half replaced.
    EXPECT_EQ(qwtest::ReadFile(pagePath), "old page");
    theConfiguration = VRconfiguration();
}

// The desktop's opener "xdg-open" as a shell script of that body (none for
// an empty body), alone on the PATH while the object lives, so that no real
// browser starts.
struct FakeOpener {
    qwtest::ScratchDir bin{"opener"};
    // Taken by the initializer, which runs before the constructor's body changes the PATH.
    QByteArray savedPath = qgetenv("PATH");
    explicit FakeOpener(const std::string& body) {
        // With an empty body the folder stays empty, so the search on the PATH finds no opener at
        // all.
        if (!body.empty()) {
            // The script names its shell by full path, and a body may use only shell built-ins or
            // full paths, because the PATH holds nothing but this folder.
            const std::string script = bin.Write("xdg-open", "#!/bin/sh\n" + body + "\n");
            EXPECT_EQ(::chmod(script.c_str(), 0755), 0);
        }
        qputenv("PATH", QByteArray::fromStdString(bin.path()));
    }
    ~FakeOpener() { qputenv("PATH", savedPath); }
};

// The wizard run to its end on the folder, the map page asked for and opened
// with the desktop's opener (not the test's).
void FinishWithTheDesktopsOpener(WizardFolder& f) {
    // The caller must have a Boxes alive to answer the questions, and no Choices, whose opener
    // would be used in place of the desktop's.
    IntegrateGPS wizard;
    wizard.show();
    wizard.FolderEdit()->setText(Q(f.dir.path()));
    wizard.next();
    wizard.next();
    // A failure here leaves only this function; the caller's own checks still run.
    ASSERT_EQ(wizard.currentId(), IntegrateGPS::ConfirmPage);
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

// With no browser to start, the opener fails quietly (its complaint goes to
// stderr): the user is told, with the page's file to open by hand. With one
// the page is handed over without a word.
TEST(GpsToolsWizard, AMapPageNoBrowserCanShowIsReportedWithItsFile) {
    theConfiguration = VRconfiguration();
    WizardFolder f;
    const std::string page = f.dir.File(GpsMapPage::kFileName);
    const std::string note = f.dir.File("opened.txt");
    const QString told = QStringLiteral(
                             "The map page was saved, but no browser could be started to show it.\n"
                             "Open this file in a browser:\n") +
                         Q(page);
    // The opener notes the page it was given and ends with the code (3:
    // xdg-open found no browser).
    const auto ending = [&](int code) { return "printf '%s' \"$1\" > '" + note + "'\nexit " + std::to_string(code); };
    // An empty `opener` means that no script is made. That case must be reported just like a
    // script that ends with code 3.
    const struct {
        const char* name;
        std::string opener;
        bool reported;
    } cases[] = {{"no browser", ending(3), true}, {"browser started", ending(0), false}, {"no opener", "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The note of the case before would otherwise pass for this one's. Removing a file that is
        // not there is no error.
        std::filesystem::remove(note);
        // Made anew for each case and gone at the end of the round, so the next one starts from
        // the original PATH.
        FakeOpener opener(c.opener);
        Boxes boxes;
        FinishWithTheDesktopsOpener(f);
        EXPECT_EQ(boxes.Saw(told), c.reported);
        // Without a script nobody writes the note, so there is nothing to compare.
        if (!c.opener.empty()) {
            // The opener is given an encoded file URL, not a bare path. The script prints it
            // without a line end, so the texts must match exactly.
            EXPECT_EQ(qwtest::ReadFile(note), QUrl::fromLocalFile(Q(page)).toEncoded().toStdString());
        }
        EXPECT_TRUE(qwtest::Exists(page));
    }
    theConfiguration = VRconfiguration();
}

// An opener that runs the browser itself lasts as long as the browser: one
// still running after the wait has started it. Its process stays with the
// owner, which ends it when it goes.
TEST(GpsToolsWizard, AnOpenerStillRunningAfterTheWaitHasStartedABrowser) {
    // With exec the sleep takes the place of the shell, so ending the process ends the sleep too.
    // Without it, a sleep could be left behind for a minute.
    FakeOpener opener("exec /bin/sleep 60");
    // Becomes null by itself when the process object is deleted, so it can be asked after the
    // owner has gone.
    QPointer<QProcess> running;
    {
        QObject owner;
        // The wait of 300 ms is far shorter than the 60 seconds of sleep, so the call must return
        // true with the process still running.
        EXPECT_TRUE(gpsui::RunDesktopOpener(QUrl::fromLocalFile(QStringLiteral("/tmp/x.html")),
                                            std::chrono::milliseconds(300), &owner));
        const auto children = owner.findChildren<QProcess*>();
        ASSERT_EQ(children.size(), 1);
        running = children.front();
        EXPECT_EQ(running->state(), QProcess::Running);
    }
    // The owner's end deleted its child, and a QProcess that is deleted kills the program it runs.
    EXPECT_TRUE(running.isNull());
}

// A card of two nights with GPS fixes around each, as the module writes it:
// a fix at 12:59 and one at 13:10 of each day around a night's recording
// from 13:00 (two calls, an idle gap, two calls: two recordings).
std::vector<qwtest::CardSector> TwoNightsWithGps() {
    using qwtest::CardSector;
    // Times are in microseconds counted from 12:00 on the first day, so 13:00 is one hour.
    constexpr std::int64_t kSecond = 1'000'000, kHour = 3600 * kSecond;
    std::vector<CardSector> v{CardSector::Signature(0)};
    // The signature takes number 0; the sectors after it are numbered on in the order they are
    // added.
    std::uint32_t n = 1;
    // A fix `minutes` from 13:00 of the day, stamped by the module at its time.
    const auto fix = [&](int day, int minutes, const char* position) {
        // For day 2 and -1 minutes: 24 h + 1 h - 1 min = 24 h 59 min, which is 12:59 on the second
        // day.
        const std::int64_t at = (day - 1) * 24 * kHour + kHour + minutes * 60 * kSecond;
        // Day, month and year with two digits each; the night folders 20000101 and 20000102 follow
        // from them.
        const std::string date = day == 1 ? "010100" : "020100";
        v.push_back(CardSector::GpsV1(n++, at, at, "WGS 84", date, position));
    };
    const auto call = [](CardSector& s) {
        s.Interval(150, 2);
        for (int i = 0; i < 19; ++i) s.Put({0x00});
        // Each call ends with 50 ms of quiet, too short to split a recording.
        s.Interval(50'000, 4);
    };
    for (int day = 1; day <= 2; ++day) {
        const std::int64_t start = (day - 1) * 24 * kHour + kHour;  // 13:00
        // Degrees and minutes run together: 5130.0000N is 51 degrees 30 minutes, or 51.5. The
        // second night lies one degree further north, so that a mix-up of the nights shows in the
        // latitude.
        fix(day, -1, day == 1 ? "125900.00,5130.0000N00010.0000W52,12.5 " : "125900.00,5230.0000N00010.0000W52,12.5 ");
        CardSector s = CardSector::Data(n++, 0xFF, false).At(6).Record(0xF6, start);
        if (day == 1) s.Version("V30000");
        s.Record(0xF1, start).Id(0x0102030405060708ULL, "BAT01XYZ");
        call(s);
        call(s);
        // Six seconds idle, against 50 ms between calls, is what divides the night into two
        // recordings.
        s.Interval(static_cast<std::uint32_t>(6 * kSecond), 4);
        call(s);
        call(s);
        // The end lies after everything before it: four calls of about 0.05 s and the gap of 6 s
        // make some 6.2 s, less than 7.
        s.Record(0xF2, start + 7 * kSecond);
        v.push_back(s);
        // 1.1 minutes north of the first fix: 1.1 / 60 = 0.0183 degree, the span the recordings
        // must fall into.
        fix(day, 10, day == 1 ? "131000.00,5131.1000N00010.0000W52,12.5 " : "131000.00,5231.1000N00010.0000W52,12.5 ");
    }
    v.resize(v.size() + 1);
    return v;
}

// The joint: pontrix downloads the card splitting nights, which puts each
// night's recordings in its "YYYYMMDD" folder and the track in "gps.txt"
// beside them. The wizard on the download's folder takes the track and the
// recordings of both nights; on a night folder it takes the track above.
TEST(GpsToolsWizard, TakesAPontrixDownloadSplitIntoNights) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir{"download"};
    qwtest::WriteCardImage(dir.File("card/CARD.DAT"), TwoNightsWithGps());
    struct Asker : DownloadAsker {
        // Collected so that the test can insist on a download without warnings; plain messages are
        // dropped.
        std::vector<std::string> warnings;
        int Ask(const std::string&, Buttons) override { return kYes; }
        void Warn(const std::string& text) override { warnings.push_back(text); }
        void Message(const std::string&) override {}
    } asker;
    PontrixDlgValues v;
    v.filePath = dir.File("card/CARD.DAT");
    v.batCallPath = dir.Folder("out") + "/";
    // With no shift, the recordings and the fixes keep the card's own times and dates.
    v.timeZone = "0";
    v.makeVireta = 1;
    v.makeZCA = 0;
    v.doSaveDataFile = 0;
    v.doFolderPerNight = 1;
    DownloadRecorder recorder;
    // Stays 0, so the run goes to its end; it returns only when the download is done.
    std::atomic<int> stop{0};
    ASSERT_EQ(CardDownload(v, asker, &recorder).Run(stop), "Finished");
    ASSERT_TRUE(asker.warnings.empty());
    const std::string out = v.batCallPath;
    ASSERT_TRUE(qwtest::Exists(out + "gps.txt"));
    std::vector<std::string> nights;
    for (const std::string& name : qwtest::FilesIn(out))
        if (GpsIntegration::IsNightFolderName(name)) nights.push_back(name);
    ASSERT_EQ(nights, (std::vector<std::string>{"20000101", "20000102"}));
    // The names are relative to the folder and include the night, as in "20000101/...", so they
    // can be joined to `out` or told apart by their start.
    const auto recordings = GpsIntegration::ListRecordings(out);
    // Two nights with two recordings each.
    ASSERT_EQ(recordings.size(), 4u);

    Boxes boxes;
    // `file` stays empty, so a wizard that asked for the track would not end up with the gps.txt
    // expected below.
    Choices choices;
    {
        IntegrateGPS wizard;
        wizard.show();
        wizard.FolderEdit()->setText(Q(out));
        wizard.next();
        ASSERT_EQ(wizard.currentId(), IntegrateGPS::GpsFilePage);
        EXPECT_EQ(wizard.GpsFileEdit()->text(), Q(out + "gps.txt"));
        wizard.next();
        ASSERT_EQ(wizard.currentId(), IntegrateGPS::ConfirmPage);
        // The warning says which files change, and from which track.
        EXPECT_EQ(wizard.WarningLabel()->text(),
                  Q("WARNING You are about to permanently change\nposition data in 4 Vireta files:\n  2 in " + out +
                    "20000101/\n  2 in " + out + "20000102/"));
        EXPECT_TRUE(
            wizard.SummaryLabel()->text().startsWith(Q("Positions from the last track of " + out + "gps.txt:\n")))
            << wizard.SummaryLabel()->text().toStdString();
        qwtest::SaveShot(wizard.grab(), QStringLiteral("gps_wizard_confirm.png"));
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
        EXPECT_EQ(wizard.Engine().written, 4);
        // The first of the list belongs to the first night and is the earliest recording, which
        // the wizard returns.
        EXPECT_EQ(wizard.Result(), Q(out + recordings[0]));
    }
    vyrFile h;
    for (const std::string& name : recordings) {
        ASSERT_EQ(h.OpenHeader(out, "", name), 1) << name;
        ASSERT_TRUE(h.HasPosition()) << name;
        // Each night between its own fixes: 51.5 .. 51.5183 on the first,
        // 52.5 .. 52.5183 on the second.
        const double base = name.rfind("20000101/", 0) == 0 ? 51.5 : 52.5;
        // The bounds are strict, as the recordings start at or after 13:00, between the fixes at
        // 12:59 and 13:10. At 13:00 one of 11 minutes has passed: 51.5 + 0.0183 / 11 is about
        // 51.5017.
        EXPECT_GT(h.GetLatitude(), base) << name;
        EXPECT_LT(h.GetLatitude(), base + 0.0184) << name;
    }

    // A night folder: the track is the download's, found without asking.
    IntegrateGPS night;
    night.show();
    // This folder has no track of its own, so the wizard has to look in the folder above.
    night.FolderEdit()->setText(Q(out + "20000102/"));
    night.next();
    ASSERT_EQ(night.currentId(), IntegrateGPS::GpsFilePage);
    EXPECT_EQ(night.GpsFileEdit()->text(), Q(out + "gps.txt"));
    night.next();
    ASSERT_EQ(night.currentId(), IntegrateGPS::ConfirmPage);
    // Only this night's two recordings may be changed, though the track covers both nights. The
    // test stops before Finish, so nothing is written this time.
    EXPECT_EQ(night.WarningLabel()->text(),
              Q("WARNING You are about to permanently change\nposition data in 2 Vireta files:\n  2 in " + out +
                "20000102/"));
    EXPECT_TRUE(night.SummaryLabel()->text().startsWith(Q("Positions from the last track of " + out + "gps.txt:\n")));
    theConfiguration = VRconfiguration();
}

}  // namespace
