#pragma once
// What the tools and windows of the subsystems above the application shell
// (filtering, positions, tools, zca, devices) use of QuenfelW's main window,
// without its class: their own rows in its menus, and the few things of the
// main window they reach.
//
// The shell's library does not link theirs, so each tool registers its row
// (id, menu text, menu place) and how to open it beside its class; each of
// those folders has one function that registers its tools, which the
// program's entry point calls at start, before the main window is made (the
// main window takes the rows' keys when it is made, their menu items each
// time it builds its menus).
//
// UI thread only.
#include "display/CommandTable.h"

#include <QString>
#include <functional>

class QObject;
class QWidget;

// A tool's command in the main window's menus.
struct MainWindowTool {
    // Id, menu text, menu place ("&Tools|Converter"), separator, keys.
    CommandItem item;
    // Where the row stands among the registered rows: the lower first. The
    // registered rows stand in the menus where the main window's own table
    // puts the Tools menu.
    int order = 0;
    // Opens the tool (usually a modal dialog).
    std::function<void()> open = nullptr;
};

namespace MainWindowTools {

// Adds a tool, or replaces the one registered under the same id; a tool
// without open removes it.
void Register(MainWindowTool tool);
// The registered rows' items in menu order: for menus, keys and looks.
const CommandCatalog& Catalog();
// Opens the tool of this id; false when none is registered.
bool Open(int commandId);
bool Has(int commandId);

}  // namespace MainWindowTools

// The main window as the windows above the shell reach it. Each call does
// nothing (returns null or false) while there is no main window.
namespace MainWindow {

// The main window: the parent and placement reference of dialogs, and the
// receiver of msgVireta (platform::SendMessage).
QWidget* Widget();
// Its active view (a call, ZCA or other registered view), or null.
QObject* ActiveView();
// Puts view into a new child window (which owns it) and shows it.
bool AddChildView(QWidget* view, const QString& title);
// Docks bar at the left as dialog bar id; the main window owns it.
bool AddDialogBar(int id, QWidget* bar);

// Unattended recording at launch: what makes the supervisor's bar lives
// above the shell, so the entry point's parts register how to make it. The
// application calls it when recording was asked for on the command line,
// once the recorder and the buddy views exist. Without one the recording
// simply starts.
using UnattendedLauncher = std::function<void(QObject* recorder, QObject* buddy)>;
void SetUnattendedLauncher(UnattendedLauncher launch);
const UnattendedLauncher& GetUnattendedLauncher();

}  // namespace MainWindow
