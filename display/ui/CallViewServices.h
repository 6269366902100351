#pragma once
// The services a call view uses from the application and from dialogs that
// live in other parts of the program, reached through one table of
// functions so that the view does not depend on those parts' classes. The
// application fills the table at start; tests fill it with their stand-ins.
// An empty function means the service is not there: the command that needs
// it then does nothing (and the file dialogs fall back to QFileDialog).
//
// UI thread only.
#include "display/VRRect.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class FileSelectorLink;
class QMenu;
class QObject;
class QWidget;
class VRviewstate;
struct PaintVRfileInfo;

// One entry of a view's context menu: a command id (0: a separator), under
// a submenu of that title or, with none, in the menu itself.
struct ContextMenuEntry {
    const char* submenu = nullptr;
    int id = 0;
};

// A file-open or file-save dialog as the view asks for it.
struct FileDialogRequest {
    bool save = false;         // save dialog (asks before overwriting)
    QString defaultExtension;  // without the dot; empty for none
    QString initialPath;       // initial file name (may carry a folder)
    QString filter;            // Qt form, e.g. "Filter Files (*.vrf)"
    QWidget* parent = nullptr;
};

struct CallViewServices {
    // The embedded file list of a new view (hidden, modeless, no parent).
    std::function<std::unique_ptr<FileSelectorLink>()> makeFileSelector;

    // The main window's pending open path (lower case) and its clearing.
    std::function<std::string()> pendingOpenPath;
    std::function<void()> clearPendingOpenPath;
    // Opens the next saved window from the saved-window list.
    std::function<void()> reopenSavedWindow;
    // Repaints every view of every open document.
    std::function<void()> invalidateAllViews;
    // Shows a loaded file's header in the main window's header bar (the
    // view is the sender).
    std::function<void(QObject* view, const PaintVRfileInfo& info)> showFileInfo;
    // The program was started to record at once ("-R" / "-r").
    bool recordAtLaunch = false;
    // The serial port given at start-up ("-p", else the setting); 0: none.
    int launchPort = 0;

    // The window-size dialog: given and returning the client width and
    // height in pixels. Its values are taken whatever it returns.
    std::function<void(QWidget* parent, int& width, int& height)> chooseWindowSize;
    // The placement dialog: true after OK, with the rectangle in twelfths
    // (0..12) of the main window's client area.
    std::function<bool(QWidget* parent, VRRect& twelfths)> choosePlacement;
    // The Options sheet for a call view, modal, on a copy of its state: true
    // after OK. While it is open the sheet sends its display changes to the
    // view (kViewStateToActive through the main window); the sheet's own settings and
    // its last page are stored by the sheet's owner.
    std::function<bool(QWidget* view, const VRviewstate& state)> editOptions;
    // The frequency-range dialog: true after OK; frequencies in mHz.
    std::function<bool(QWidget* parent, int& freqIsLog, int& fmin, int& fmax)> chooseFrequencyRange;
    // The filter editor, modal, on a filter file path (empty: a new filter).
    std::function<void(QWidget* owner, const std::string& path)> editFilterFile;
    // The scan-file editor on a scan file path (empty: a new scan), modal;
    // true after OK, with the saved scan's path in the configuration's
    // "FilterPath".
    std::function<bool(const std::string& path)> editScanFile;
    // Creates the modeless scan dialog without a parent; null when it cannot
    // be created. The dialog owns itself.
    std::function<QWidget*()> createScanDialog;

    // The desired-label dialog: true after OK with the label entered.
    std::function<bool(QWidget* parent, std::string& label)> askDesiredLabel;
    // The header dialog on a 275-character header text with a prompt as its
    // title: true after OK, with the composed header in header.
    std::function<bool(QWidget* parent, std::string& header, const std::string& prompt)> editHeader;
    // The recorder's recording did not start (module not found, search
    // cancelled): the application clears its recording flag.
    std::function<void()> recordingNotStarted;
    // The quick-entry species list, opened at a cell (column, row; -1 keeps
    // the list's own): true after OK with the chosen label in label.
    std::function<bool(QWidget* parent, int column, int row, std::string& label)> chooseQuickLabel;
    // Runs a command of the application (such as "Open &Vireta file"); false
    // when it has none of that id.
    std::function<bool(int commandId)> runAppCommand;
    // Pops up a context menu of commands at a screen point, without
    // waiting; its commands go to the main window as if chosen from its
    // menus, with their current item states. Returns the menu (it deletes
    // itself when closed), or null.
    std::function<QMenu*(QWidget* view, const std::vector<ContextMenuEntry>& entries, QPoint screenPoint)>
        showContextMenu;

    // Replaces the file dialogs (tests): returns the chosen path, or an empty
    // text for Cancel.
    std::function<QString(const FileDialogRequest&)> fileDialog;

    // The one table of the program.
    static CallViewServices& Instance();

    // Runs a file dialog: through fileDialog when set, else QFileDialog.
    static QString RunFileDialog(const FileDialogRequest& request);
};
