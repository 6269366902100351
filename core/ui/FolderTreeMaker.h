#pragma once
// Fills a tree control lazily with the user's documents folder, the mounted
// volumes, their folders and (by kind mask) recording files, and answers the
// tree's expansion and selection. Used by FolderTree, and alone by panes that
// own their own tree widget. UI thread only.
//
// Root items: "My Documents" (the documents folder from QStandardPaths), then
// "/" and every mounted removable or network volume (under /media, /run/media
// or /mnt), whose text is its mount path. Folder and file items hold only
// their names; a path is rebuilt from the texts. Every drive, folder and file
// item gets an empty placeholder child when inserted, so that it shows an
// expand button before it was read; expanding reads the disk every time and
// collapsing throws the children away.
//
// Paths: folder paths handed out end with '/'; file paths do not.
#include <QHash>
#include <cstdint>
#include <functional>

#include "platform/FolderWatchers.h"
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

class FolderTreeMaker {
public:
    // Image indexes (item data role Qt::UserRole, selected: Qt::UserRole + 1).
    enum Image {
        kFixedDrive = 0,
        kRemovableDrive = 1,
        kCdDrive = 2,
        kNetworkDrive = 3,
        kRamDisk = 4,
        kMyDocuments = 5,
        kMyDocumentsOpen = 6,
        kFolder = 7,
        kFolderOpen = 8,
        kFile = 9,
        kFileSelected = 10,
    };
    static constexpr const char* kMyDocumentsText = "My Documents";

    FolderTreeMaker();
    ~FolderTreeMaker();

    // Stores tree and kindMask (PathString kinds: 1 ZC, 2 list, 8 ZCA files
    // shown besides folders; 0 folders only); with a tree, empties it and
    // lists the roots.
    void Attach(QTreeWidget* tree, int kindMask);
    void ListDrives();
    bool AddMyDocuments();
    // Appends a root item for an existing folder (a mount path or any
    // absolute folder); false when it is not a folder.
    bool AddDriveItem(const QString& rootText);

    // The tree's notifications. OnItemExpanding returns 1 when it refused or
    // undid the expansion; OnSelChanged returns 1 when the selection was
    // accepted as current (0 while SelectPath walks the tree).
    int OnItemExpanding(QTreeWidgetItem* item, bool expand);
    int OnSelChanged(QTreeWidgetItem* item);

    // Walks the tree from the path's root (added when missing) to path,
    // listing each level from the disk; with select, the end item becomes the
    // tree's current item. False for a relative path or a missing level below
    // a folder that has subfolders; true without selecting when the walk ends
    // at an item with nothing below it.
    bool SelectPath(const QString& path, bool select);
    // The index counts the root items after "My Documents" (0 = "/").
    void OnDriveChanged(int driveIndex);
    // Empties the tree, lists the roots again and selects path.
    void RebuildAndSelect(const QString& path);

    // Folder-change watchers: one thread per volume root item (at most 32)
    // watches the volume's top folder and posts msgFolderTree with the
    // volume's index to the tree when entries there are made, removed or
    // renamed, or the volume goes; the tree then refreshes what is open
    // (OnDriveChanged). Returns the number of watchers running. Programs
    // that want their trees kept current start them after Attach.
    int StartWatchers();
    // Stops every watcher thread and waits, without a time limit, until all
    // have ended; notices they posted and the tree has not yet handled are
    // void. The destructor calls it.
    void StopWatchers();
    // Whether a msgFolderTree with this param is to be handled: one sent by
    // another window (param 0), or one of the watchers now running.
    bool TakesNotice(std::intptr_t round) const;
    int WatcherCount() const { return watchers_.Count(); }

    QString GetCurrentPath() const { return currentPath_; }
    int GetCurrentKind() const { return currentKind_; }
    QString GetSelectedItemPath() const;
    void SelectNextSibling();
    void SelectPreviousSibling();
    void SetCurrentPath(const QString& path);

    QString GetItemPath(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* FindRootItem(const QString& text) const;

    // Helpers, public for panes that drive their own tree.
    static QTreeWidgetItem* AddPlaceholderChild(QTreeWidgetItem* item);
    static int DeleteChildren(QTreeWidgetItem* item);
    static QTreeWidgetItem* GetRootItem(QTreeWidgetItem* item);
    static bool IsRootItem(const QTreeWidgetItem* item);
    static bool IsPlaceholder(const QTreeWidgetItem* item);
    // 1 folder (other than "." and ".."), 2 wanted file, 0 not shown.
    int ClassifyEntry(bool isFolder, const QString& name) const;
    bool IsWantedFile(const QString& name) const;
    bool PathExists(const QString& path) const;
    // False when a removable volume at path is gone or was swapped since it
    // was last seen (then the tree collapses it).
    bool CheckVolume(const QString& path);
    QTreeWidgetItem* FindChildByText(QTreeWidgetItem* parent, const QString& text) const;
    int AddFolderItems(QTreeWidgetItem* item, const QString& path);
    QTreeWidgetItem* InsertChildItem(QTreeWidgetItem* parent, int kind, const QString& name);
    void FillChildren(QTreeWidgetItem* item);
    void UpdateChildren(QTreeWidgetItem* item, const QString& path);
    bool RemoveIfGone(QTreeWidgetItem* item, const QString& path);

    // Replaces the volume identity probe (tests): returns an identity for a
    // mounted removable volume root, or empty when no medium is there; the
    // second function says whether a root is removable.
    void SetVolumeProbeForTesting(std::function<QString(const QString&)> identity,
                                  std::function<bool(const QString&)> removable);

private:
    static void SetImages(QTreeWidgetItem* item, int image, int selected);
    int RootImage(const QString& root) const;
    void ResetRoot(QTreeWidgetItem* item);
    QString VolumeIdentity(const QString& root) const;
    bool IsRemovable(const QString& root) const;
    QStringList ListEntries(const QString& path, bool* ok) const;

    int expanding_ = 0;
    QString myDocumentsPath_;
    QString currentPath_;
    QString expandingPath_;
    int selecting_ = 0;
    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* currentItem_ = nullptr;
    QHash<QString, QString> volumeSerial_;  // root -> identity last seen
    int kindMask_ = 0;
    int currentKind_ = 0;
    std::function<QString(const QString&)> identityProbe_;
    std::function<bool(const QString&)> removableProbe_;
    platform::FolderWatchers watchers_;
    std::intptr_t watchRound_ = 1;  // the param of the running watchers' notices
};
