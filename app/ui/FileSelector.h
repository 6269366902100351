#pragma once
// "Vireta File Selector": the hidden modeless dialog every call and ZCA view
// owns, with the folder tree (folders and list files) on the left and the
// entries on the right. The view calls it directly (the operations below,
// which hand over to FileSelectorModel) and shows it with Present.
//
// Messages: when the user settles on an entry (click, double-click, OK,
// Enter, Cancel with a non-empty list) and after Delete Marked, msgVireta
// kFileChosen is sent to the owner window; status texts go to the status
// window (the main window) as msgVireta kStatusText, the text valid during
// the send. Both are sent synchronously, so both must live on the UI
// thread.
//
// A call view holds it through FileSelectorLink, the list the view steps
// through.
//
// UI thread only. The owner keeps the dialog; its windows are not owned.
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <functional>
#include <string>

#include "app/FileSelectorHost.h"
#include "app/FileSelectorModel.h"
#include "display/ui/FileSelectorLink.h"

class DialogFileProgress;
class FolderTree;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;

class FileSelector : public QDialog, public FileSelectorLink, private FileSelectorHost {
    Q_OBJECT
public:
    explicit FileSelector(QWidget* parent = nullptr);
    ~FileSelector() override;

    void SetOwnerWindow(QObject* owner) { owner_ = owner; }
    void SetOwnerWindow(QWidget* owner) override { owner_ = owner; }
    // Hides the dialog; the object stays with its owner.
    void DestroyWindow() override { hide(); }
    void SetStatusWindow(QObject* window) { statusWindow_ = window; }

    // ---- What the views call ----
    void OpenLocation(const std::string& location, int select) override { model_.OpenLocation(location, select); }
    void GoToFile(const std::string& path) override { model_.GoToFile(path); }
    int LocateFile(const std::string& path, int select) override { return model_.LocateFile(path, select); }
    int FillFromListText(const std::string& text) override { return model_.FillFromListText(text); }
    // Keeps the current record for Cancel, shows the dialog, focuses the list.
    void Present() override;
    bool SelectItem(int index) { return model_.SelectItem(index); }
    int SelectNext() override { return model_.SelectNext(); }
    int SelectPrevious() override { return model_.SelectPrevious(); }
    int SelectLast() override { return model_.SelectLast(); }
    int NextFolder() override { return model_.NextFolder(); }
    int PreviousFolder() override { return model_.PreviousFolder(); }
    int SelectNextMarked() override { return model_.SelectNextMarked(); }
    int SelectPreviousMarked() override { return model_.SelectPreviousMarked(); }
    int SelectNextLabelled() override { return model_.SelectNextLabelled(); }
    int SelectPreviousLabelled() override { return model_.SelectPreviousLabelled(); }
    std::string GetCurrentPath() const override { return model_.GetCurrentPath(); }
    std::string GetLocation() const override { return model_.GetLocation(); }
    std::string GetLocationTitle() const override { return model_.GetLocationTitle(); }
    std::string GetBaseFolder() const override { return model_.GetBaseFolder(); }
    int GetSourceKind() const override { return model_.GetSourceKind(); }
    int GetSubIndex() const override { return model_.GetSubIndex(); }
    void SetSubIndex(int value) override { model_.SetSubIndex(value); }
    int GetCurrentIndex() const { return model_.GetCurrentIndex(); }
    std::string GetFileName(int index) const override { return model_.GetFileName(index); }
    std::string GetFilePath(int index) const override { return model_.GetFilePath(index); }
    int GetEntryCount() const override { return model_.GetCount(); }
    void MarkItem(int index) override { model_.MarkItem(index); }
    bool IsCurrentMarked() const override { return model_.IsCurrentMarked(); }
    void SetCurrentMark(int flag) override { model_.SetCurrentMark(flag); }
    int GetMarkedCount() const override { return model_.GetMarkedCount(); }
    void ResetMarkedIterator() override { model_.ResetMarkedIterator(); }
    std::string GetNextMarkedFile() override { return model_.GetNextMarkedFile(); }
    void MarkFilesWithLabel(const std::string& label) override { model_.MarkFilesWithLabel(label); }
    int CopyMarkedFiles() override { return model_.CopyMarkedFiles(); }
    void CopyMarkedFilesWithFolders() override { model_.CopyMarkedFilesWithFolders(); }

    FileSelectorModel& Model() { return model_; }
    FolderTree* Tree() const { return tree_; }
    QListWidget* List() const { return list_; }
    QLabel* StatusLine() const { return status_; }
    QLabel* LocationLine() const { return locationLine_; }
    QPushButton* ChooseFieldButton() const { return chooseField_; }
    QMenu* FileListMenu() const { return menu_; }

    // Runs the selector's modal dialogs (field choice, destination folder,
    // list deletion); returns the dialog's result. Tests set a runner that
    // fills the dialog in and returns at once; an empty function restores
    // exec().
    using DialogRunner = std::function<int(QDialog*)>;
    static void SetDialogRunnerForTesting(DialogRunner runner);

    // The rectangle every selector takes on its first show (shared); a
    // rectangle under 200 x 200 is replaced by a first one that fits the
    // tree and the list (760 x 480 where the screen has room).
    static QRect& SharedRect();

public slots:
    void OnUnmarkAll() override { model_.OnUnmarkAll(); }
    void OnReverseMarks() override { model_.OnReverseMarks(); }
    void OnMarkIfLabelled() override { model_.OnMarkIfLabelled(); }
    void OnCopyMarked() { model_.CopyMarkedFiles(); }
    void OnMoveMarked() override { model_.OnMoveMarked(); }
    void OnDeleteMarked() override { model_.OnDeleteMarked(); }
    void OnMarkSelected();
    void OnUnmarkSelected();
    void OnMarkAll() { model_.MarkAll(); }
    void OnToggleMark();
    void OnChooseField();
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // FileSelectorHost
    void StatusMessage(const std::string& text) override;
    void NotifyOwner() override;
    bool AskField(const std::string& names, std::string& field) override;
    bool AskFolder(const std::string& title, std::string& folder) override;
    bool AskDeleteFromList(bool& fromDisk) override;
    bool Confirm(const std::string& text) override;
    void Warn(const std::string& text) override;
    void Inform(const std::string& text) override;
    void BeginWork(bool withProgressWindow) override;
    void WorkText(const std::string& text) override;
    void EndWork() override;
    void ListChanged() override;
    void MarkChanged(int index) override;
    void CurrentChanged() override;
    bool SelectInTree(const std::string& path, bool select) override;
    bool StepTreeFolder(int direction, std::string& folder) override;
    void RefillTree() override;

    void OnTreeSelection(int accepted);
    void OnItemClicked(QListWidgetItem* item, bool hideAfter);
    void OnListContextMenu(const QPoint& at);
    void RefreshTexts();
    void LayoutControls();
    // Where the first selector of the run opens.
    QRect FirstRect() const;
    static int RunDialog(QDialog* dialog);

    FileSelectorModel model_;
    FolderTree* tree_;
    QListWidget* list_;
    QLabel* locationLine_;
    QLabel* status_;
    QPushButton* chooseField_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QMenu* menu_;
    QIcon blankIcon_;
    QIcon markIcon_;
    QPointer<QObject> owner_;
    QPointer<QObject> statusWindow_;
    DialogFileProgress* progress_ = nullptr;
    int workDepth_ = 0;
    int treeGuard_ = 0;
    bool firstShow_ = true;
};
