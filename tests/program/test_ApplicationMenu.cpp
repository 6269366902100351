// The whole program as a user meets it: every entry of the main window's
// menus, chosen once, opens what it names (its dialog is answered by
// closing it) or visibly does something.
#include "tests/app/ui/ZcViewFixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "app/ui/ProgramParts.h"

namespace {

class ApplicationMenu : public qwtest::ZcViewFixture {
protected:
    ApplicationMenu() : ZcViewFixture("appmenu") {}
    void SetUp() override {
        // As the entry point does; the services some of them set end with
        // each run of the program.
        RegisterProgramTools();
        RegisterProgramWindows(app);
        ZcViewFixture::SetUp();
        // The horseshoe-bat dialog makes its data and output folders when
        // it opens: below the scratch folder, not the user's home.
        theConfiguration.DudoVU_HSbatsPath = dir.path() + "HSbats/";
    }
};

struct Entry {
    int id;
    std::string path;  // "&Tools|Converter|VNL to MAP"
    QAction* action;
};

TEST_F(ApplicationMenu, EveryEntryOpensWhatItNamesOrActs) {
    // Entries that end the program, start a live recording (a device is
    // needed),
    // arrange windows, or belong to the graph window, are driven by their
    // own tests.
    const std::set<std::string> leftOut{"&Window", "Re&cord", "&View|&Graph"};
    const std::set<int> leftOutIds{cmd::kExit};
    // The application's own entries and its tools' (those of the call
    // windows' menus have their tests), each once.
    std::set<int> own, seen;
    for (const CommandCatalog* catalog :
         {static_cast<const CommandCatalog*>(&CMainFrame::Commands()), &MainWindowTools::Catalog()})
        catalog->ForEachItem([&](const CommandItem& item) {
            if (item.menu && item.first) own.insert(item.first);
        });
    std::vector<Entry> entries;
    std::function<void(QMenu*, const std::string&)> collect = [&](QMenu* menu, const std::string& path) {
        for (QAction* a : menu->actions()) {
            const std::string here = path + "|" + a->text().toStdString();
            if (a->menu() && a->menu() != frame->RecentFilesMenu()) {
                if (!leftOut.count(here)) collect(a->menu(), here);
            } else if (const int id = a->data().toInt();
                       own.count(id) && !leftOutIds.count(id) && seen.insert(id).second)
                entries.push_back({id, here, a});
        }
    };
    for (QAction* top : frame->menuBar()->actions())
        if (top->menu() && !leftOut.count(top->text().toStdString())) collect(top->menu(), top->text().toStdString());

    // What each entry opened: the class of its modal window, "file dialog",
    // "message", "window" (a new child window) or "checked".
    std::map<std::string, std::string> opened;
    std::string shown;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            if (shown.empty()) shown = w->metaObject()->className();
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
        }
    });
    answer.start();
    app.SetFileDialog([&](const CQuenfelApp::FileDialogRequest&) {
        if (shown.empty()) shown = "file dialog";
        return QString();
    });

    for (const Entry& e : entries) {
        SCOPED_TRACE(e.path);
        frame->UpdateCommandStates();
        EXPECT_TRUE(e.action->isEnabled()) << e.path << " (" << e.id << ")";
        if (!e.action->isEnabled()) continue;
        const QList<QMdiSubWindow*> before = frame->MdiArea()->subWindowList();
        const bool wasChecked = e.action->isChecked();
        const size_t boxesBefore = boxes.size();
        shown.clear();
        e.action->trigger();
        QTest::qWait(30);
        if (shown.empty() && boxes.size() > boxesBefore) shown = "message: " + boxes.back();
        for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
            if (!before.contains(sub)) {
                if (shown.empty()) shown = "window";
                sub->close();
            }
        if (shown.empty() && e.action->isCheckable() && (e.action->isChecked() || wasChecked != e.action->isChecked()))
            shown = "checked";
        EXPECT_FALSE(shown.empty()) << e.path << " (" << e.id << ") did nothing to see";
        opened[e.path] = shown;
        qwtest::PumpUntil([&] { return QApplication::activeModalWidget() == nullptr; });
    }
    answer.stop();

    const std::map<std::string, std::string> expected{
        {"&File|&Load Configuration", "file dialog"},
        {"&File|&New Batfile", "QFileDialog"},
        {"&File|&Open...", "file dialog"},
        {"&File|&Save Configuration", "file dialog"},
        {"&File|Open &Graph file", "file dialog"},
        {"&File|Open &Vireta file", "file dialog"},
        {"&File|Open &ZCA file", "file dialog"},
        {"&File|Open Map File", "file dialog"},
        {"&File|Open Vireta &List", "file dialog"},
        {"&File|P&rint Setup...", "QPageSetupDialog"},
        {"&File|Vyr&Head", "window"},
        {"&Help|&About", "CAboutDlg"},
        {"&Tools|&GPS Integration Wizard", "IntegrateGPS"},
        {"&Tools|&Join ZCAs", "zcajoin"},
        {"&Tools|&Test ZCA", "dlgTestZCA"},
        {"&Tools|Converter|Dat: Glue Vireta files", "DatFileGenerator"},
        {"&Tools|Converter|KORVO: DAT to detail", "KORVOconverterDlg"},
        {"&Tools|Converter|KORVO: raw to detail", "KORVOconverterDlg"},
        {"&Tools|Converter|Legacy|Period Files", "KORVOconverterDlg"},
        {"&Tools|Converter|VNL to MAP", "DlgVNLtoMAP"},
        {"&Tools|Converter|Vireta   *.??#    to    *.zc", "ConverterViretaToDotZC"},
        {"&Tools|Converter|Wave to Vireta", "WaveToViretaDlg"},
        {"&Tools|Converter|Weather: Elk to Quenfel", "KORVOconverterDlg"},
        {"&Tools|Converter|Weather: Moistrix to Quenfel", "KORVOconverterDlg"},
        {"&Tools|Count &Labels", "LabelCounter"},
        {"&Tools|Download SD card from Fennick", "FennickDownloadSheet"},
        {"&Tools|Edit Scan File...", "QFileDialog"},
        {"&Tools|Fix oversized files", "ConvertOversizedZCfiles"},
        {"&Tools|Folder|&Split folder", "FolderChooser"},
        {"&Tools|Folder|&UnSplit folder", "FolderChooser"},
        {"&Tools|GPS: GPSU to Topo", "converterGPS"},
        {"&Tools|GPS: PDA to Excel", "converterGPS"},
        {"&Tools|GPS: PDA to GPSU", "converterGPS"},
        {"&Tools|Horseshoe bats from SD card", "DudoVU_HorseshoeBats"},
        {"&Tools|Subsample VML file", "VMLsubsampler"},
        {"&Tools|Tracker", "TrackerDlg"},
        {"&Tools|Vireta and ZCA", "ZCA_Vireta_conversion"},
        {"&View|&Header", "checked"},
        {"&View|&Options...", "PropOptions"},
        {"&View|Clear dots", "checked"},
        {"&View|Clear outside", "checked"},
        {"&View|I&nfoBar", "checked"},
        {"&View|Magnify", "checked"},
        {"&View|Restore dots", "checked"},
        {"&View|Select", "checked"},
        {"&View|Species List", "checked"},
    };
    for (const auto& [path, what] : expected) {
        const auto it = opened.find(path);
        EXPECT_TRUE(it != opened.end()) << path << " is not in the menus";
        if (it != opened.end()) {
            EXPECT_EQ(it->second, what) << path;
        }
    }
    for (const auto& [path, what] : opened)
        EXPECT_TRUE(expected.count(path)) << "new entry " << path << " opens " << what;
}

}  // namespace
