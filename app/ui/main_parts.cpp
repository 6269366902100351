// What QuenfelW is made of above the application shell: the tool dialogs
// its menus open and the window kinds it opens files in. Linked into the
// program and into the tests that drive the whole program.
#include "app/ui/ProgramParts.h"

#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "devices/ui/DeviceTools.h"
#include "devices/ui/TRHgraphView.h"
#include "filtering/ui/FilteringTools.h"
#include "positions/ui/PositionTools.h"
#include "tools/ui/FileTools.h"
#include "zca/ui/MapView.h"
#include "zca/ui/ZCAview.h"
#include "zca/ui/ZcaToolDialogs.h"

// Each folder registers its own tools (their menu rows stand beside their
// classes).
void RegisterProgramTools() {
    FilteringTools::Register();
    PositionTools::Register();
    FileTools::Register();
    zcaui::RegisterCommands();
    DeviceTools::Register();
}

void RegisterProgramWindows(CQuenfelApp& app) {
    TRHgraphView::RegisterTemplate(app.Templates());
    ZCAview::RegisterTemplate(app.Templates(), [&app]() -> QMdiArea* {
        CMainFrame* main = app.MainFrame();
        return main ? main->MdiArea() : nullptr;
    });
    MapView::RegisterTemplate(app.Templates());
}
