#pragma once
// The folder header tool's window: a folder tree on the left, the ZC files
// of the chosen folder in the middle (every one selected when listed) and
// the GPS file's waypoints and tracks on the right, with the tool's menus
// and four status panes of counts. The window owns its document
// (VyrHeadDoc) and answers the document's questions with message boxes and
// the tool's dialogs.
//
// Commands are one table (Commands()); RunCommand runs one by id as its
// menu item does. The commands run on the UI thread; the window repaints
// between files and the locality report's STOP ends it. UI thread only.
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

#include "display/CommandTable.h"
#include "tools/VyrHeadDoc.h"

class FolderTree;
class QAction;
class QDialog;
class QLabel;
class QListWidget;
class QSplitter;

class VyrHeadFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit VyrHeadFrame(QWidget* parent = nullptr);
    ~VyrHeadFrame() override;

    // Registers the application's command 32775 ("Vyr&Head", the tool on
    // the previous folder) and the call views' command 32775 (the tool on
    // the view's folder). Called once at program start.
    static void RegisterCommands();
    // Opens a new tool window: in the main window's child area when there is
    // one (that of `near` first), else as a window of its own.
    static VyrHeadFrame* Open(QWidget* near = nullptr);

    static const CommandTable<VyrHeadFrame>& Commands();
    bool RunCommand(int id);
    QAction* Action(int id) const;

    VyrHeadDoc& Doc() { return *doc_; }
    FolderTree* Tree() const { return tree_; }
    QListWidget* FileList() const { return files_; }
    QListWidget* PositionList() const { return positions_; }
    QSplitter* Splitter() const { return splitter_; }
    QString PaneText(int pane) const;  // 111 to 114
    int Layout() const { return layout_; }

    // Shows a folder: lists its files and makes it the tree path.
    void ShowFolder(const std::string& folder);

    // Test seams: every dialog the window opens runs through the runner
    // instead of exec() (it returns the dialog's result), and file names are
    // asked through AskFile (empty = cancelled) instead of a file dialog.
    static std::function<int(QDialog&)>& DialogRunner();
    static std::function<QString(const QString& title, const QString& start, bool save)>& AskFile();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildMenus();
    // Sets the check marks and enabled states the table's rules give.
    void UpdateCommandStates();
    void BindPrompts();
    int RunDialog(QDialog& d);
    void RefillFiles();
    void RefillPositions();
    void UpdatePanes();
    void SetLayout(int layout);
    void StoreSettings();
    void OnFolderChosen(int accepted);

    // commands
    void Download();
    void Upload();
    void LocalityReport();
    void SelectAll();
    void Previous();
    void Current();
    void SetAsPrevious();
    void ViewTree() { SetLayout(1); }
    void ViewPositions() { SetLayout(2); }
    void ViewAll() { SetLayout(3); }
    void CorrectTimes();
    void RepairFiletimes();
    void FixDivratio();
    void SetDivratio();
    void ChooseGpsFile();
    void Waypoint();
    void Track();
    void EnterManual();
    void MakeWaypointFile();
    void ToggleStatusBar();
    void Exit();
    bool IsPrevious() const;
    bool IsCurrent() const;
    bool IsTreeLayout() const { return layout_ == 1; }
    bool IsPositionsLayout() const { return layout_ == 2; }
    bool IsAllLayout() const { return layout_ == 3; }

    std::unique_ptr<VyrHeadDoc> doc_;
    FolderTree* tree_ = nullptr;
    QListWidget* files_ = nullptr;
    QListWidget* positions_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLabel* panes_[4] = {};
    std::map<int, QAction*> actions_;
    int layout_ = 3;
    bool filling_ = false;
    bool stored_ = false;
    class QProgressDialog* scan_ = nullptr;  // the locality report's, while it runs
    int progressCount_ = 0;
    std::unique_ptr<class DialogFileProgress> wait_;  // "Please Wait" of a file command, while it runs
};
