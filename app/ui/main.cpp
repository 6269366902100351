// QuenfelW: analysis of bat calls from zero-crossing recordings.
#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "devices/ui/FennickDownloadSheet.h"
#include "devices/ui/KORVOconverterDlg.h"
#include "devices/ui/TRHgraphView.h"
#include "devices/ui/UnattendedSupervisor.h"
#include "filtering/ui/DudoVU_HorseshoeBats.h"
#include "filtering/ui/ScannerDLG.h"
#include "filtering/ui/VRfilterEdit.h"
#include "filtering/ui/VRscan.h"
#include "positions/ui/GPSfilemaker.h"
#include "positions/ui/IntegrateGPS.h"
#include "positions/ui/TrackerDlg.h"
#include "positions/ui/converterGPS.h"
#include "tools/ui/ConvertOversizedZCfiles.h"
#include "tools/ui/ConverterOldFormats.h"
#include "tools/ui/ConverterViretaToDotZC.h"
#include "tools/ui/FileDisperser.h"
#include "tools/ui/FolderToolCommands.h"
#include "tools/ui/VyrHeadFrame.h"
#include "tools/ui/WaveToViretaDlg.h"
#include "zca/ui/MapView.h"
#include "zca/ui/ZCAview.h"
#include "zca/ui/ZcaToolDialogs.h"

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Dravelin Software"));
    QCoreApplication::setApplicationName(QStringLiteral("QuenfelW"));
    // Qt adopts the user's locale; the files' "%lf" numbers need '.'.
    std::setlocale(LC_NUMERIC, "C");

    // The tool dialogs of the subsystems above the shell.
    TrackerDlg::RegisterCommand();
    VRscan::RegisterService();
    VRfilterEdit::RegisterService();
    ScannerDLG::RegisterCommand();
    WaveToViretaDlg::RegisterCommand();
    ConverterViretaToDotZC::RegisterCommand();
    ConvertOversizedZCfiles::RegisterCommand();
    ConverterOldFormats::RegisterCommand();
    zcaui::RegisterCommands();
    IntegrateGPS::RegisterCommand();
    converterGPS::RegisterCommands();
    FileDisperser::RegisterCommand();
    KORVOconverterDlg::RegisterCommands();
    FennickDownloadSheet::RegisterCommands();
    DudoVU_HorseshoeBats::RegisterCommand();
    FolderToolCommands::Register();
    GPSfilemaker::RegisterCommand();
    VyrHeadFrame::RegisterCommands();
    UnattendedSupervisor::RegisterLauncher();

    std::vector<std::string> tokens(argv, argv + argc);
    CQuenfelApp app;
    TRHgraphView::RegisterTemplate(app.Templates());
    ZCAview::RegisterTemplate(app.Templates(), [&app]() -> QMdiArea* {
        CMainFrame* main = app.MainFrame();
        return main ? main->MdiArea() : nullptr;
    });
    MapView::RegisterTemplate(app.Templates());
    CQuenfelApp::StartOptions options;
    options.tokens = tokens;
    int code = 0;
    if (app.InitInstance(std::move(options)))
        code = QApplication::exec();
    app.ExitInstance();
    return code;
}
