#pragma once
// The main window of QuenfelW: child windows in an MDI area, the tool bars
// 101 (main), 129 (call view), 181 (ZCA view) and 106 (magnification), the
// status bar and the info bar, the header and species bars, and the
// program-wide dispatcher of msgVireta.
//
// Views are QObjects that the frame never owns: they register with
// kRegisterView in their first update, report activation with
// kViewActivated and leave with kViewClosing. A child window brought to the
// front counts as its view's activation too (it may come without the
// focus), and the header and status bars then show that window's file: the
// header bar what its view sends (SendHeader), empty for a window of
// another kind; texts a window sent to the panes leave with it. The registry keeps them in
// registration order; it holds weak pointers, so a view that is destroyed
// without saying so is skipped, never sent to. The frame sends views
// msgVireta synchronously (display/ui/ViretaCode.h) and msgViewState for
// kViewStateToActive and kViewStateToLinked.
//
// UI thread only. One main frame per process (g_mainFrame).
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ui/ViewKind.h"
#include "display/CommandTable.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/ViretaCode.h"

class QAction;
class QFont;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QStatusBar;
class QToolBar;
class HeaderBarPort;
class QuenfelFrame;
class SpeciesBarPort;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // The tool bars, by the ids the settings and the views know them by.
    static constexpr int kMainToolBar = 101;
    static constexpr int kMagnifyToolBar = 106;
    static constexpr int kCallToolBar = 129;
    static constexpr int kZcaToolBar = 181;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds bars, menus and panes (window creation). Returns 0, or -1 when
    // a bar could not be made.
    int OnCreate();

    // ---- Dispatcher ----
    std::intptr_t OnViretaMessage(platform::MessageEvent& m);

    // ---- Registry and searches (all in registration order) ----
    int GetViewCount() const;
    std::vector<QObject*> RegisteredViews() const;
    QObject* ActiveView() const { return activeView_; }
    QObject* CurrentCallView() const { return currentCallView_; }
    QObject* CurrentZcaView() const { return currentZcaView_; }
    QObject* FindRecorderView() const;      // last view answering 1 to kIsRecorder
    QObject* FindRecordBuddyView() const;   // first view answering 1 to kIsRecordBuddy
    QObject* FindNonRecorderView() const;   // first view answering 0 to kIsRecorder
    QObject* FindNonBuddyCallView() const;  // first call view answering 0 to kIsRecordBuddy
    QObject* FindShellCallView() const;     // first call view answering 1 to kIsShellOpened
    QObject* FindShellZcaView() const;      // first ZCA view answering 1 to kIsShellOpened
    // Sends code c of msgVireta to every registered view; the sum of the
    // results.
    template <class Code, class... Argument>
    std::intptr_t BroadcastToViews(Code c, const Argument&... argument) const {
        std::intptr_t sum = 0;
        for (QObject* v : RegisteredViews()) sum += Send(v, c, argument...);
        return sum;
    }
    // To the view of the active child frame when it is a call view; else 0.
    template <class Code, class... Argument>
    std::intptr_t SendToActiveCallView(Code c, const Argument&... argument) const {
        QObject* view = ActiveChildCallView();
        return view ? Send(view, c, argument...) : 0;
    }
    void StoreViewLocations() const;
    void InvalidateAllViews() const;

    // ---- Shell opens ----
    // Hands path to the shell-opened view of its kind (kOpenPath) and returns
    // true; otherwise keeps the lower-cased path as pending and returns false.
    bool OpenInExistingView(const std::string& path);
    std::string GetPendingOpenPath() const { return pendingOpenPath_; }
    void ClearPendingOpenPath() { pendingOpenPath_.clear(); }

    // ---- Child windows ----
    // Puts a view into a new child frame and shows it; the frame owns it.
    QMdiSubWindow* AddChildView(QWidget* view, const QString& title);
    // The file the view of the current call window shows (its selector's
    // entry, else its document), as file-system bytes; "" when none.
    std::string CurrentCallViewFile() const;
    // The call window whose view shows path (the same file on disk), or null.
    QMdiSubWindow* FindWindowShowing(const QString& path) const;
    // Makes sub the active child window and brings this window to the front.
    void BringToFront(QMdiSubWindow* sub);
    QMdiArea* MdiArea() const { return mdi_; }

    // ---- Bars ----
    // Attach the bars. The port is not owned; its Widget() joins the frame,
    // which owns and deletes it (also when another bar replaces it).
    void SetHeaderBar(HeaderBarPort* bar);
    void SetSpeciesBar(SpeciesBarPort* bar);
    QToolBar* ToolBar(int resourceId) const;
    QString PaneText(int paneId) const;  // 0 = message pane, 105, 102, 120..123
    void SetPaneText(int paneId, const QString& text);
    bool IsInfoBarShown() const;
    bool IsHeaderBarShown() const;

    // ---- Commands ----
    // The main window's own commands: the items of its menus and of tool
    // bars 101 and 106, the header-bar and mouse-tool commands it runs, and
    // rows without a handler for what the active window or the application
    // runs. Menus, tool bars, accelerators and item states come from it, from
    // the rows the tools register (MainWindowTools.h), which stand where its
    // row without an id puts them, and from the tables of the window kinds
    // (CommandCatalogs()).
    static const CommandTable<CMainFrame>& Commands();

    // A tool was registered (MainWindowTools) after this window was made:
    // its row joins the menus (with its look) and its keys the accelerators.
    void ToolsChanged();
    // Docks bar at the left as dialog bar id (object name "bar<id>"); the
    // frame owns it. DialogBar(id): the bar docked under id, or null.
    void AddDialogBar(int id, QWidget* bar);
    QWidget* DialogBar(int id) const;
    // Where the looks of tool-bar items come from, searched in order: this
    // window's table, the registered tools, then those of the view kinds.
    static std::vector<const CommandCatalog*> CommandCatalogs();
    // The action of a command id, made on first use with the look of the
    // first catalog item for the id (or of item, when given) and routed
    // through RouteCommand.
    QAction* CommandAction(int commandId, const CommandItem* item = nullptr);
    // A context menu of these commands (CallViewServices::showContextMenu):
    // the main window's actions with their item states now, popped up at a
    // screen point without waiting. The menu deletes itself when closed.
    QMenu* PopupContextMenu(const std::vector<ContextMenuEntry>& entries, QPoint screenPoint);
    // Offers the command to the active view, then the frame (its table, then
    // the registered tools), then the command handler of the application. True when someone handled it.
    bool RouteCommand(int commandId);
    // The application's handler (set by the application object).
    // The application's recording state, which the Record menu's items follow.
    void SetRecordingActive(bool on);
    bool RecordingActive() const { return recordingActive_; }
    void SetApplicationCommandHandler(std::function<bool(int)> handler) { appCommands_ = std::move(handler); }
    // Item states and the status panes (105, 102, 120..123) from the active
    // window's rules, then this window's; the panes also follow on a short
    // timer. Called after every routed command, when a menu opens, and (once
    // per pass of the event loop) whenever the active view reports a change.
    // Without a call window the file panes 120..122 show their names only.
    void UpdateCommandStates();
    void UpdatePanes();
    QMenu* FileMenu() const { return fileMenu_; }
    QMenu* RecentFilesMenu() const { return recentMenu_; }
    // The menu with this title ("&View") in the menu bar now, or null.
    QMenu* Menu(const QString& title) const;

    // ---- Placement ----
    // Shows the window as MainFrameState, MainFrameRect say; without a
    // stored placement (a fresh configuration) at a first size that fits
    // the screen.
    void RestorePlacement(bool stored = true);
    // Stores MainFrameState, MainFrameFlags, MainFrameRect (MainFrameMinMax
    // is kept: this platform has no separate minimised/maximised places).
    void StorePlacement();

    // Events sent by recording at launch, file drops and the second-instance
    // handshake go through these.
    std::intptr_t OnAreYouMe();

signals:
    void filesDropped(const QStringList& paths);

protected:
    // Closing (File > Exit too) stores the placement and the number of views
    // to reopen, closes the child windows and, when they all closed, ends
    // the application's event loop, whatever other top-level windows (a file
    // selector) are still shown.
    void closeEvent(QCloseEvent* e) override;
    void customEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    template <class Code, class... Argument>
    static std::intptr_t Send(QObject* view, Code c, const Argument&... argument) {
        return platform::Send(view, msgVireta, c, argument...);
    }
    QObject* ActiveChildCallView() const;
    // The current child window (the active one, or while the program is
    // inactive the one that was) when it is a call window's frame.
    QuenfelFrame* ActiveCallFrame() const;
    void AddAccelerators(const CommandCatalog& catalog);
    void ShowOnlyViewToolBar(int resourceId);
    void HideViewToolBars();
    // The menu bar: this window's menus with the items of the active
    // window's tables (kinds) added; a title of theirs that this window has
    // not stands before this window's Window menu (else before its last).
    void BuildMenus(const std::vector<const CommandCatalog*>& kinds);
    QMenu* MenuAt(const QString& path);
    // A child window became active: its view's state changes now update
    // the item states, and the menus are those of its kind.
    void OnChildActivated(QMdiSubWindow* sub);
    // A new window in front: its view becomes the active view and the
    // header bar shows what its file says (nothing for a window without a
    // call-file header).
    void ShowActiveChild(QMdiSubWindow* sub);
    // The header bar's messages; the bar shows what view v sends only
    // while OwnsHeaderBar(v).
    std::intptr_t OnHeaderMessage(platform::MessageEvent& m, int code);
    bool OwnsHeaderBar(QObject* v) const;
    // The header bar's edit ended with `outcome` (a key): the header is
    // written, and the call view moves on where the key says.
    std::intptr_t OnHeaderOutcome(int outcome);
    void RegisterView(QObject* view);
    // A view closes: it leaves the list, and is no longer the active one.
    void ForgetView(QObject* view);
    void FocusNextView(QObject* view);
    // The active view's state change, for the other views of its kind.
    void SendViewStateToLinked(const ViewStateChange* change);
    // What code 44 does: the view, its kind's tool bar and the current view
    // of that kind.
    void TakeActiveView(QObject* view);
    // A pane text sent by a window (codes 47 to 49), which stays only while
    // the window now in front is in front.
    void SetWindowPaneText(int paneId, const QString& text);
    void ScheduleCommandStates();
    QToolBar* MakeToolBar(int resourceId, const std::vector<int>& buttons, Qt::ToolBarArea area, bool visible);
    bool IsRegistered(const QObject* view) const;
    void ShowHeaderBar(bool show);

    QMdiArea* mdi_ = nullptr;
    QStatusBar* infoBar_ = nullptr;
    std::map<int, QLabel*> panes_;
    std::map<int, QToolBar*> toolBars_;
    std::map<int, QPointer<QWidget>> dialogBars_;
    std::map<int, QAction*> actions_;
    QToolBar* headerHolder_ = nullptr;
    QToolBar* speciesHolder_ = nullptr;
    HeaderBarPort* headerBar_ = nullptr;
    SpeciesBarPort* speciesBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    std::map<QString, QMenu*> menus_;  // by path; owned by the frame
    std::vector<QMenu*> barMenus_;     // the top-level menus shown now
    std::vector<const CommandCatalog*> menuKinds_;
    QMetaObject::Connection viewStates_;
    bool statesPending_ = false;
    std::function<bool(int)> appCommands_;
    bool recordingActive_ = false;

    std::vector<QPointer<QObject>> registry_;
    QPointer<QObject> activeView_;
    QPointer<QObject> currentCallView_;
    QPointer<QObject> currentZcaView_;
    QPointer<QObject> magnifierOwner_;
    QPointer<QMdiSubWindow> headerWindow_;  // the window whose file the header bar shows
    QPointer<QMdiSubWindow> paneWindow_;    // the window in front when a window's pane text came
    bool paneWindowSet_ = false;            // a window was in front then
    bool windowPaneTexts_ = false;          // panes 0, 102, 123 hold a window's texts
    std::string pendingOpenPath_;
};

extern CMainFrame* g_mainFrame;
extern QWidget* g_mainWindow;
// The drawing font for the painters, made by the main frame at creation:
// "Courier", 9 pixels high, thin, fixed-pitch. Null before.
extern QFont* theDrawFont;
