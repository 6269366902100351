// What QuenfelW is made of above the application shell: the tool dialogs
// its menus open and the window kinds it opens files in. Linked into the
// program and into the tests that drive the whole program.
#include "app/ui/ProgramParts.h"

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

void RegisterProgramTools()
{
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
}

void RegisterProgramWindows(CQuenfelApp& app)
{
    TRHgraphView::RegisterTemplate(app.Templates());
    ZCAview::RegisterTemplate(app.Templates(), [&app]() -> QMdiArea* {
        CMainFrame* main = app.MainFrame();
        return main ? main->MdiArea() : nullptr;
    });
    MapView::RegisterTemplate(app.Templates());
}
