// The command tables of the program: no table names one command twice (the
// later row would never be reached). And, run by hand, every table and the
// main window's menus as a user sees them with a zero-crossing recording
// open, written out as text, to compare before and after a change that must
// not alter any menu:
//   QW_MENU_DUMP=/tmp/menus.txt test_program --gtest_also_run_disabled_tests
//   --gtest_filter='MenuDump.*'
#include "tests/app/ui/ZcViewFixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "app/ui/MainWindowTools.h"
#include "app/ui/ProgramParts.h"
#include "devices/ui/TRHgraphView.h"
#include "display/ui/QuenfelFrame.h"
#include "tools/ui/VyrHeadFrame.h"
#include "zca/ui/MapView.h"
#include "zca/ui/ZCAview.h"

namespace {

// Registers the program's tools and windows before the base fixture's setup runs, so that they are
// in place for whatever it brings up.
class MenuDump : public qwtest::ZcViewFixture {
protected:
    MenuDump() : ZcViewFixture("menudump") {}
    void SetUp() override {
        RegisterProgramTools();
        RegisterProgramWindows(app);
        ZcViewFixture::SetUp();
    }
};

// Streaming a null char pointer is undefined, so null becomes "-". An empty string stays empty and
// can be told from null in the dump.
std::string Text(const char* s) { return s ? s : "-"; }

template <class W>
void DumpRows(std::ostream& out, const char* name, const CommandTable<W>& table) {
    out << "== table " << name << "\n";
    // run and rule print as 1 or 0 for whether a handler is set, not as addresses, which could
    // differ between builds and spoil a comparison.
    for (const auto& r : table.Rows()) {
        const CommandItem& i = r.item;
        out << i.first << ".." << i.Last() << " text=" << Text(i.text) << " keys=" << Text(i.keys)
            << " tool=" << Text(i.toolText) << " icon=" << Text(i.icon) << " tip=" << Text(i.tip)
            << " menu=" << Text(i.menu) << " flags=" << i.flags << " run=" << (r.run != nullptr)
            << " rule=" << (r.update != nullptr) << "\n";
    }
}

void DumpCatalog(std::ostream& out, const char* name, const CommandCatalog& catalog) {
    out << "== placed " << name << "\n";
    // Works on the catalog interface, so it also takes MainWindowTools::Catalog(). Handlers belong
    // to a table's rows and not to CommandItem, so they do not appear here.
    catalog.ForEachItem([&](const CommandItem& i) {
        out << i.first << ".." << i.Last() << " text=" << Text(i.text) << " keys=" << Text(i.keys)
            << " menu=" << Text(i.menu) << " flags=" << i.flags << "\n";
    });
}

void DumpMenu(std::ostream& out, QMenu* menu, const std::string& path) {
    // Slots that fill or update a menu as it opens run on this signal; without it the dump could
    // show the state from before the opening.
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << path << "|----\n";
            continue;
        }
        const std::string here = path + "|" + a->text().toStdString();
        // Checkable entries print 0 or 1 and others -1, so unchecked and not checkable stay apart.
        // An action without data gives id 0. A submenu's own line comes before its entries, whose
        // paths grow by its text, as in &Tools|Converter|VNL to MAP.
        out << here << " id=" << a->data().toInt() << " keys=" << a->shortcut().toString().toStdString()
            << " enabled=" << a->isEnabled() << " checked=" << (a->isCheckable() ? int(a->isChecked()) : -1) << "\n";
        if (a->menu()) DumpMenu(out, a->menu(), here);
    }
}

template <class W>
void ExpectEachSingleIdOnce(const char* name, const CommandTable<W>& table) {
    // Rows with a last id cover a range and are left out, so a single id that falls inside a range
    // is not reported. With single ids 5, 7, 5 the third insert returns false and fails the check;
    // the loop goes on and reports later repeats too.
    std::set<int> seen;
    for (const auto& r : table.Rows())
        if (!r.item.last) {
            EXPECT_TRUE(seen.insert(r.item.first).second) << name << " holds " << r.item.first << " twice";
        }
}

TEST(CommandTables, NoTableHoldsACommandTwice) {
    ExpectEachSingleIdOnce("CMainFrame", CMainFrame::Commands());
    ExpectEachSingleIdOnce("CQuenfelApp", CQuenfelApp::Commands());
    ExpectEachSingleIdOnce("QuenfelView", QuenfelView::BaseCommands());
    ExpectEachSingleIdOnce("VRView", VRView::ZcCommands());
    ExpectEachSingleIdOnce("ZCAview", ZCAview::ZcaCommands());
    ExpectEachSingleIdOnce("MapView", MapView::Commands());
    ExpectEachSingleIdOnce("QuenfelFrame", QuenfelFrame::BaseCommands());
    ExpectEachSingleIdOnce("VyrHeadFrame", VyrHeadFrame::Commands());
    ExpectEachSingleIdOnce("TRHgraphView", TRHgraphView::Commands());
}

TEST_F(MenuDump, DISABLED_EveryTableAndTheMainMenus) {
    const char* path = std::getenv("QW_MENU_DUMP");
    if (!path) GTEST_SKIP() << "QW_MENU_DUMP names the file to write";
    // The text is gathered in memory and written at the end, so the file is not touched until all
    // tables and menus have been read.
    std::ostringstream out;
    DumpRows(out, "CMainFrame", CMainFrame::Commands());
    DumpRows(out, "CQuenfelApp", CQuenfelApp::Commands());
    DumpRows(out, "QuenfelView", QuenfelView::BaseCommands());
    DumpRows(out, "VRView", VRView::ZcCommands());
    DumpRows(out, "ZCAview", ZCAview::ZcaCommands());
    DumpRows(out, "MapView", MapView::Commands());
    DumpRows(out, "QuenfelFrame", QuenfelFrame::BaseCommands());
    DumpRows(out, "VRChildFrame", view->ParentFrame()->Commands());
    DumpRows(out, "VyrHeadFrame", VyrHeadFrame::Commands());
    DumpRows(out, "TRHgraphView", TRHgraphView::Commands());
    DumpCatalog(out, "MainWindowTools", MainWindowTools::Catalog());
    DumpCatalog(out, "VRView", VRView::ZcCommands());
    DumpCatalog(out, "ZCAview", ZCAview::ZcaCommands());
    out << "== main window menus\n";
    for (QAction* top : frame->menuBar()->actions())
        if (top->menu()) DumpMenu(out, top->menu(), top->text().toStdString());
    std::ofstream(path) << out.str();
}

}  // namespace
