/*
 * Gives the ZCA tool dialogs their file and folder choosers, their text conversion and their menu
 * commands. A dialog asks ChoosePath or PickFolder, which first try a replacement function held
 * for the whole process and otherwise open the real dialog. RegisterCommands hands the main window
 * one handler per tool; the handler builds its dialog on the stack and runs it modally, so the
 * dialog lives only as long as it is open.
 */
#include "zca/ui/ZcaToolDialogs.h"

#include <QFileDialog>

#include "app/ui/FileSelector.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/ui/FolderChooser.h"
#include "display/ui/QuenfelView.h"
#include "platform/ui/Windows1252.h"
#include "zca/ui/ZCA_Vireta_conversion.h"
#include "zca/ui/dlgTestZCA.h"
#include "zca/ui/zcajoin.h"

namespace zcaui {

namespace {
// A function-local static is built on first use, so a chooser may be set before main without
// depending on initialisation order between files.
PathChooser& Chooser() {
    static PathChooser c;
    return c;
}
FolderPicker& Picker() {
    static FolderPicker p;
    return p;
}

// The base folder of the file list of the main window's active call or ZCA
// view; empty when there is none.
std::string CurrentViewFolder() {
    // dynamic_cast gives null for a null pointer or another type, so a missing view, an unrelated
    // view or an unrelated selector all end at the empty result.
    if (auto* view = dynamic_cast<QuenfelView*>(MainWindow::ActiveView()))
        if (auto* selector = dynamic_cast<FileSelector*>(view->Selector())) return selector->GetBaseFolder();
    return {};
}
}  // namespace

QString Q(const std::string& s) { return platform::FromWindows1252(s); }
std::string S(const QString& s) { return platform::ToWindows1252(s); }

std::string FolderOf(const std::string& path) { return PathString::FolderPart(path); }

void SetPathChooser(PathChooser chooser) { Chooser() = std::move(chooser); }
void SetFolderPicker(FolderPicker picker) { Picker() = std::move(picker); }

QString ChoosePath(QWidget* parent, bool save, const QString& initial, const QString& filter) {
    // An empty std::function tests false, so the real dialog is the default until something is
    // set.
    if (Chooser()) return Chooser()(parent, save, initial, filter);
    return save ? QFileDialog::getSaveFileName(parent, QString(), initial, filter)
                : QFileDialog::getOpenFileName(parent, QString(), initial, filter);
}

QString PickFolder(QWidget* parent, const QString& title, const QString& start) {
    if (Picker()) return Picker()(parent, title, start);
    FolderChooser chooser(parent);
    chooser.title = title;
    chooser.selectedPath = start;
    // Any result but 1 counts as cancelled. The check is needed because selectedPath already holds
    // the start folder, which would otherwise be returned as if chosen.
    if (chooser.exec() != 1) return {};
    return chooser.selectedPath;
}

void RegisterCommands() {
    MainWindowTools::Register({{.first = cmd::kJoinZcas, .text = "&Join ZCAs", .menu = "&Tools"}, 200, [] {
                                   zcajoin dlg;
                                   dlg.exec();
                               }});
    MainWindowTools::Register({{.first = cmd::kTestZca, .text = "&Test ZCA", .menu = "&Tools"}, 210, [] {
                                   dlgTestZCA dlg;
                                   dlg.exec();
                               }});
    MainWindowTools::Register({{.first = cmd::kViretaAndZca, .text = "Vireta and ZCA", .menu = "&Tools"}, 220, [] {
                                   // The folder is read when the command runs, not at
                                   // registration, so it follows the view active at that moment.
                                   ZCA_Vireta_conversion dlg(CurrentViewFolder());
                                   dlg.exec();
                               }});
}

}  // namespace zcaui
