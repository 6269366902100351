/*
 * Fills a QTreeWidget from the disk one level at a time, as items are opened. Items hold no path:
 * GetItemPath joins their texts from the root down. A level not yet listed has one child with
 * empty text, the placeholder, which gives it an expand button; OnItemExpanding swaps it for the
 * real entries and puts it back on closing. Attach comes first and lists the roots. SelectPath
 * then opens levels down to a path, and volume watchers post notices that lead to OnDriveChanged,
 * which refreshes open levels.
 */
#include "core/ui/FolderTreeMaker.h"

#include "core/PathString.h"
#include "platform/ui/WindowMessage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>

namespace {
// Shows the wait cursor while a disk operation runs.
struct WaitCursor {
    // Override cursors form a stack, so nested guards, as when SelectPath leads to
    // OnItemExpanding, each undo only their own.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Empty stays empty, so that an unset path does not turn into the root "/".
QString WithSlash(QString s) {
    if (!s.isEmpty() && !s.endsWith(QLatin1Char('/'))) s += QLatin1Char('/');
    return s;
}

// "/media/a//" becomes "/media/a", while "/" is kept.
QString StripSlash(QString s) {
    while (s.size() > 1 && s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

// The place of the mount point alone decides. The closing slashes keep out "/media" itself and
// names such as "/mnt2".
bool UnderRemovableMountArea(const QString& root) {
    return root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")) ||
           root.startsWith(QLatin1String("/mnt/"));
}

// The prefix test for nfs takes in nfs4 as well.
bool IsNetworkFs(const QByteArray& fs) {
    return fs.startsWith("nfs") || fs == "cifs" || fs == "smb3" || fs.startsWith("fuse.sshfs") || fs == "9p";
}

QIcon IconFor(int image) {
    QStyle* s = QApplication::style();
    switch (image) {
    case FolderTreeMaker::kFixedDrive: return s->standardIcon(QStyle::SP_DriveHDIcon);
    case FolderTreeMaker::kRemovableDrive: return s->standardIcon(QStyle::SP_DriveFDIcon);
    case FolderTreeMaker::kCdDrive: return s->standardIcon(QStyle::SP_DriveCDIcon);
    case FolderTreeMaker::kNetworkDrive: return s->standardIcon(QStyle::SP_DriveNetIcon);
    case FolderTreeMaker::kRamDisk: return s->standardIcon(QStyle::SP_DriveHDIcon);
    case FolderTreeMaker::kMyDocuments:
    case FolderTreeMaker::kMyDocumentsOpen: return s->standardIcon(QStyle::SP_DirHomeIcon);
    case FolderTreeMaker::kFolder: return s->standardIcon(QStyle::SP_DirClosedIcon);
    case FolderTreeMaker::kFolderOpen: return s->standardIcon(QStyle::SP_DirOpenIcon);
    default: return s->standardIcon(QStyle::SP_FileIcon);
    }
}
}  // namespace

FolderTreeMaker::FolderTreeMaker() = default;
FolderTreeMaker::~FolderTreeMaker() { StopWatchers(); }

// Gives each root except the documents entry a watcher and a number. OnDriveChanged passes over
// the same entry when it counts, so 0 means the first drive item; the two counts must stay alike.
int FolderTreeMaker::StartWatchers() {
    StopWatchers();
    if (!tree_) return 0;
    const platform::WindowHandle window = platform::WindowHandleOf(tree_);
    // The callback gets copies of the handle and the round, so it does not touch this object from
    // a watcher thread. The round is read after StopWatchers has raised it.
    const std::intptr_t round = watchRound_;
    int index = 0;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = tree_->topLevelItem(i);
        if (r->text(0) == QLatin1String(kMyDocumentsText)) continue;
        // Posted, never sent: StopWatchers waits for these threads on the
        // tree's own thread.
        watchers_.Start(QFile::encodeName(GetItemPath(r)).toStdString(), index++, [window, round](int volume) {
            platform::PostMessage(window, msgFolderTree, static_cast<std::uintptr_t>(volume), round);
        });
    }
    return watchers_.Count();
}

void FolderTreeMaker::StopWatchers() {
    watchers_.StopAll();
    // What the stopped watchers posted may still wait in the queue: it is
    // of a round that is over.
    ++watchRound_;
}

// Round 0 is accepted at any time; another number must be the present one. Once StopWatchers has
// gone from 3 to 4, a queued notice of round 3 is dropped.
bool FolderTreeMaker::TakesNotice(std::intptr_t round) const { return round == 0 || round == watchRound_; }

// Each probe stands by itself: an empty function leaves the real check in use.
void FolderTreeMaker::SetVolumeProbeForTesting(std::function<QString(const QString&)> identity,
                                               std::function<bool(const QString&)> removable) {
    identityProbe_ = std::move(identity);
    removableProbe_ = std::move(removable);
}

void FolderTreeMaker::Attach(QTreeWidget* tree, int kindMask) {
    tree_ = tree;
    kindMask_ = kindMask;
    if (tree_) {
        tree_->clear();
        // clear() has deleted the item this pointed to.
        currentItem_ = nullptr;
        ListDrives();
    }
}

// The roots come in a fixed order: documents, "/", then removable and network mounts sorted by
// path. Other mounts, such as /proc, get no root of their own and are reached through "/".
void FolderTreeMaker::ListDrives() {
    currentKind_ = 0;
    currentPath_.clear();
    AddMyDocuments();
    AddDriveItem(QStringLiteral("/"));
    QStringList roots;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        const QString root = v.rootPath();
        if (v.isValid() && root != QLatin1String("/") &&
            (UnderRemovableMountArea(root) || IsNetworkFs(v.fileSystemType())))
            roots << root;
    }
    roots.sort();
    for (const QString& r : roots) AddDriveItem(r);
}

// The item shows a fixed text, not its path; myDocumentsPath_ holds the folder, and GetItemPath
// puts it in place of the text.
bool FolderTreeMaker::AddMyDocuments() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty() || !QFileInfo(docs).isDir()) {
        myDocumentsPath_.clear();
        return false;
    }
    myDocumentsPath_ = StripSlash(docs);
    if (!tree_) return true;
    auto* item = new QTreeWidgetItem(tree_, QStringList(QString::fromLatin1(kMyDocumentsText)));
    SetImages(item, kMyDocuments, kMyDocumentsOpen);
    AddPlaceholderChild(item);
    return true;
}

int FolderTreeMaker::RootImage(const QString& root) const {
    if (root == QLatin1String("/")) return kFixedDrive;
    const QStorageInfo v(root);
    // Any existing folder lies on some volume, so a valid answer is not enough. If nothing is
    // mounted at "/media/a", the volume found may be "/", and the differing root shows it.
    if (!v.isValid() || StripSlash(v.rootPath()) != StripSlash(root))
        return kNetworkDrive;  // a folder root that is not a volume of its own
    const QByteArray fs = v.fileSystemType();
    if (IsNetworkFs(fs)) return kNetworkDrive;
    if (fs == "tmpfs" || fs == "ramfs") return kRamDisk;
    if (fs == "iso9660" || fs == "udf" || v.device().startsWith("/dev/sr")) return kCdDrive;
    return IsRemovable(root) ? kRemovableDrive : kFixedDrive;
}

bool FolderTreeMaker::AddDriveItem(const QString& rootText) {
    // Root texts are kept without a closing slash, because FindRootItem and SelectPath compare
    // them as they stand.
    const QString root = rootText == QLatin1String("/") ? rootText : StripSlash(rootText);
    if (root.isEmpty() || !root.startsWith(QLatin1Char('/')) || !QFileInfo(root).isDir() || !tree_) return false;
    auto* item = new QTreeWidgetItem(tree_, QStringList(root));
    const int image = RootImage(root);
    SetImages(item, image, image);
    AddPlaceholderChild(item);
    return true;
}

// The item's data keeps both image numbers, UserRole for the normal state and UserRole + 1 for the
// selected one; the icon set here is the normal one.
void FolderTreeMaker::SetImages(QTreeWidgetItem* item, int image, int selected) {
    item->setData(0, Qt::UserRole, image);
    item->setData(0, Qt::UserRole + 1, selected);
    item->setIcon(0, IconFor(image));
}

QTreeWidgetItem* FolderTreeMaker::AddPlaceholderChild(QTreeWidgetItem* item) {
    auto* child = new QTreeWidgetItem(item, QStringList(QString()));
    SetImages(child, 0, 0);
    return child;
}

int FolderTreeMaker::DeleteChildren(QTreeWidgetItem* item) {
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    qDeleteAll(children);
    return int(children.size());
}

QTreeWidgetItem* FolderTreeMaker::GetRootItem(QTreeWidgetItem* item) {
    while (item && item->parent()) item = item->parent();
    return item;
}

bool FolderTreeMaker::IsRootItem(const QTreeWidgetItem* item) { return item && !item->parent(); }

// Entries read from the disk have a name, so empty text below a root is enough to tell a
// placeholder.
bool FolderTreeMaker::IsPlaceholder(const QTreeWidgetItem* item) {
    return item && item->parent() && item->text(0).isEmpty();
}

bool FolderTreeMaker::IsWantedFile(const QString& name) const {
    // With mask 0 the tree holds folders only.
    if (kindMask_ == 0) return false;
    return (PathString(QFile::encodeName(name).toStdString()).GetFileKind() & kindMask_) != 0;
}

// Returns 0 to leave the entry out, 1 for a folder, 2 for a wanted file. ListEntries passes this
// number on with the name.
int FolderTreeMaker::ClassifyEntry(bool isFolder, const QString& name) const {
    if (isFolder) return (name == QLatin1String(".") || name == QLatin1String("..")) ? 0 : 1;
    return IsWantedFile(name) ? 2 : 0;
}

// A file that exists but is of no wanted kind counts as missing, as the tree would not list it.
bool FolderTreeMaker::PathExists(const QString& path) const {
    const QFileInfo fi(path);
    if (!fi.exists()) return false;
    return fi.isDir() ? true : ClassifyEntry(false, fi.fileName()) == 2;
}

bool FolderTreeMaker::IsRemovable(const QString& root) const {
    if (removableProbe_) return removableProbe_(root);
    return UnderRemovableMountArea(root);
}

// Two media mounted in turn at one path can share the device name, so the volume's name and size
// are part of the identity.
QString FolderTreeMaker::VolumeIdentity(const QString& root) const {
    if (identityProbe_) return identityProbe_(root);
    const QStorageInfo v(root);
    if (!v.isValid() || !v.isReady() || StripSlash(v.rootPath()) != StripSlash(root))
        return QString();  // no medium mounted there
    return QString::fromLocal8Bit(v.device()) + QLatin1Char('|') + v.name() + QLatin1Char('|') +
           QString::number(v.bytesTotal());
}

// False means that the medium of a removable root is gone or is not the one seen last, and callers
// then reset the root. A first sight counts as unchanged. With A stored and B found, B is stored
// and the answer is false; the next call finds B again and gives true.
bool FolderTreeMaker::CheckVolume(const QString& path) {
    // Only a volume root is asked, as a drive item's path is its root.
    const QString root = path == QLatin1String("/") ? path : StripSlash(path);
    const QTreeWidgetItem* rootItem = FindRootItem(root);
    if (!rootItem || root == QLatin1String("/") || !IsRemovable(root)) return true;
    const QString id = VolumeIdentity(root);
    if (id.isEmpty()) {
        // Forgotten, so the next medium counts as first seen; the callers drop the old listing on
        // this answer.
        volumeSerial_.remove(root);
        return false;
    }
    const auto it = volumeSerial_.constFind(root);
    const bool same = it == volumeSerial_.constEnd() || *it == id;
    volumeSerial_[root] = id;
    return same;
}

// Root "/media/a" with "b" and "c" below gives "/media/a/b/c", and root "/" with "b" gives "/b",
// because WithSlash does not double a slash. The last part gets none.
QString FolderTreeMaker::GetItemPath(const QTreeWidgetItem* item) const {
    QStringList parts;
    for (const QTreeWidgetItem* i = item; i; i = i->parent()) {
        QString text = i->text(0);
        if (!i->parent() && text == QLatin1String(kMyDocumentsText)) text = myDocumentsPath_;
        parts.prepend(text);
    }
    QString path;
    for (int k = 0; k < parts.size(); ++k) path += (k + 1 < parts.size()) ? WithSlash(parts[k]) : parts[k];
    return path;
}

QTreeWidgetItem* FolderTreeMaker::FindRootItem(const QString& text) const {
    if (!tree_) return nullptr;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        if (tree_->topLevelItem(i)->text(0) == text) return tree_->topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem* FolderTreeMaker::FindChildByText(QTreeWidgetItem* parent, const QString& text) const {
    // Names on Linux are case-sensitive: an exact match wins, then one that
    // differs only in letter case.
    QTreeWidgetItem* nocase = nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* c = parent->child(i);
        if (c->text(0) == text) return c;
        if (!nocase && c->text(0).compare(text, Qt::CaseInsensitive) == 0) nocase = c;
    }
    return nocase;
}

// Each string is the kind digit followed by the name: folder "x" is "1x", a wanted file "y" is
// "2y". Readers split it with at(0) and mid(1). ok tells an unreadable folder from an empty one.
QStringList FolderTreeMaker::ListEntries(const QString& path, bool* ok) const {
    QDir dir(path);
    *ok = dir.exists() && dir.isReadable();
    QStringList shown;
    if (!*ok) return shown;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllDirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const int kind = ClassifyEntry(e.isDir(), e.fileName());
        if (kind) shown << QString::number(kind) + e.fileName();
    }
    return shown;
}

QTreeWidgetItem* FolderTreeMaker::InsertChildItem(QTreeWidgetItem* parent, int kind, const QString& name) {
    // Children are kept sorted by byte value of their names.
    int at = 0;
    while (at < parent->childCount() && parent->child(at)->text(0) < name) ++at;
    // Made without a parent, so that insertChild alone decides its sorted place.
    auto* item = new QTreeWidgetItem(QStringList(name));
    parent->insertChild(at, item);
    if (kind == 1)
        SetImages(item, kFolder, kFolderOpen);
    else
        SetImages(item, kFile, kFileSelected);
    // Files get a placeholder too; opening one removes it, since AddFolderItems lists nothing for
    // a file.
    AddPlaceholderChild(item);
    return item;
}

int FolderTreeMaker::AddFolderItems(QTreeWidgetItem* item, const QString& path) {
    if (PathString(QFile::encodeName(path).toStdString()).GetFileKind() != 0 && !QFileInfo(path).isDir())
        return 0;  // a file item lists nothing
    bool ok = false;
    const QStringList entries = ListEntries(path, &ok);
    if (!ok) {
        // An unreadable root keeps its expand button, so that it can be tried again; a folder
        // further down loses it.
        if (IsRootItem(item)) AddPlaceholderChild(item);
        return 0;
    }
    int count = 0;
    for (const QString& e : entries) {
        InsertChildItem(item, e.at(0).digitValue(), e.mid(1));
        ++count;
    }
    return count;
}

void FolderTreeMaker::ResetRoot(QTreeWidgetItem* item) {
    QTreeWidgetItem* root = GetRootItem(item);
    // Closing and deleting would otherwise signal back into OnItemExpanding and OnSelChanged
    // halfway through. Pointers to items below the root are invalid afterwards.
    const QSignalBlocker block(tree_);
    root->setExpanded(false);
    DeleteChildren(root);
    AddPlaceholderChild(root);
}

// Serves both opening and closing. A changed volume resets its root, a path gone from the disk
// takes its item with it, and otherwise the children are listed anew or replaced by the
// placeholder. Returns 1 if the root was reset, the item removed or nothing was listed on opening,
// else 0.
int FolderTreeMaker::OnItemExpanding(QTreeWidgetItem* item, bool expand) {
    WaitCursor wait;
    const QString path = GetItemPath(item);
    int result = 0;
    // Deleting children can move the tree's current item and so call OnSelChanged from inside this
    // method; while this is set, it ignores paths other than expandingPath_.
    expanding_ = 1;
    expandingPath_ = path;
    if (!CheckVolume(path)) {
        ResetRoot(item);
        result = 1;
    } else if (!PathExists(path)) {
        // currentItem_ is a bare pointer and must not outlive its item.
        if (currentItem_ == item) currentItem_ = nullptr;
        delete item;
        result = 1;
    } else if (expand) {
        DeleteChildren(item);
        if (AddFolderItems(item, path) == 0) result = 1;  // nothing below: the expand button goes with the placeholder
    } else {
        // Closing drops the whole subtree, so the next opening reads the disk afresh.
        DeleteChildren(item);
        AddPlaceholderChild(item);
    }
    expanding_ = 0;
    return result;
}

// Makes item the current one if its volume and path are still there, and returns 1. While
// SelectPath is walking, the path is stored as well but the answer is 0, so that a step on the way
// is not taken for the user's choice.
int FolderTreeMaker::OnSelChanged(QTreeWidgetItem* item) {
    if (!item || IsPlaceholder(item)) return 0;
    WaitCursor wait;
    const QString path = GetItemPath(item);
    if (expanding_ && path != expandingPath_) return 0;
    if (!CheckVolume(path)) {
        ResetRoot(item);
        currentPath_.clear();
        return 0;
    }
    if (RemoveIfGone(item, path)) {
        currentPath_.clear();
        return 0;
    }
    if (!(item->isExpanded() && item->childCount() > 0)) UpdateChildren(item, path);
    currentItem_ = item;
    SetCurrentPath(path);
    return selecting_ ? 0 : 1;
}

// Gives the expand button back to an item whose last opening found nothing, so that it can be
// opened again.
void FolderTreeMaker::UpdateChildren(QTreeWidgetItem* item, const QString&) {
    if (item->childCount() == 0) AddPlaceholderChild(item);
}

// True means that item has been deleted and must not be used again. A path of a wanted file kind
// is kept without asking the disk.
bool FolderTreeMaker::RemoveIfGone(QTreeWidgetItem* item, const QString& path) {
    if (IsWantedFile(path) || PathExists(path)) return false;
    if (currentItem_ == item) currentItem_ = nullptr;
    delete item;
    return true;
}

void FolderTreeMaker::SetCurrentPath(const QString& path) {
    // The disk is asked first, so a folder named like a recording still has kind 0 and gets its
    // closing slash.
    currentKind_ = QFileInfo(path).isDir() ? 0 : PathString(QFile::encodeName(path).toStdString()).GetFileKind();
    currentPath_ = currentKind_ == 0 ? WithSlash(path) : path;
}

QString FolderTreeMaker::GetSelectedItemPath() const {
    if (!tree_) return QString();
    const QList<QTreeWidgetItem*> sel = tree_->selectedItems();
    return sel.isEmpty() ? QString() : GetItemPath(sel.front());
}

// Walks down from a root one name at a time, opening levels on the way. currentPath_ is emptied
// first and set again only through OnSelChanged, so with select false it stays empty.
bool FolderTreeMaker::SelectPath(const QString& path, bool select) {
    WaitCursor wait;
    currentPath_.clear();
    if (!tree_ || !path.startsWith(QLatin1Char('/'))) return false;  // only absolute paths have a root
    // The root: the deepest listed volume holding the path, else "/".
    QString root = QStringLiteral("/");
    // With "/media/a" listed, "/media/a/b" takes that root, but "/media/ab" stays with "/": the
    // added slash stops a match on a mere shared beginning.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        const QString t = tree_->topLevelItem(i)->text(0);
        if (t.startsWith(QLatin1Char('/')) && t.size() > root.size() && (path == t || path.startsWith(WithSlash(t))))
            root = t;
    }
    // Makes OnSelChanged answer 0 during the walk. Each way out below has to clear it, or later
    // clicks would be refused.
    selecting_ = 1;
    QTreeWidgetItem* item = FindRootItem(root);
    if (!item) {
        AddDriveItem(root);
        item = FindRootItem(root);
    }
    if (!item) {
        selecting_ = 0;
        return false;
    }
    // Skips the root and its slash: with root "/media/a", "/media/a/b/c/" leaves "b/c/", then
    // "b/c". A path equal to the root leaves nothing, and the loop does not run.
    QString rest = path.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
    while (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
    while (!rest.isEmpty()) {
        // The listing depends on the tree's itemExpanded signal reaching OnItemExpanding, so the
        // tree's signals must not be blocked here.
        if (!item->isExpanded()) tree_->expandItem(item);  // lists it from the disk
        if (item->childCount() == 0 || (item->childCount() == 1 && IsPlaceholder(item->child(0)))) {
            selecting_ = 0;
            return true;
        }
        const int slash = rest.indexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? rest : rest.left(slash);
        // An empty name comes from a doubled slash, as in "b//c"; the walk then stays on the same
        // item.
        QTreeWidgetItem* child = name.isEmpty() ? item : FindChildByText(item, name);
        if (!child) {
            // A level listed earlier lacks what was made since (the folder
            // of a new night): an entry that is on the disk now joins it.
            const QFileInfo made(WithSlash(GetItemPath(item)) + name);
            const int kind = made.exists() ? ClassifyEntry(made.isDir(), name) : 0;
            if (kind) child = InsertChildItem(item, kind, name);
        }
        if (!child) {
            selecting_ = 0;
            return false;
        }
        item = child;
        rest = slash < 0 ? QString() : rest.mid(slash + 1);
    }
    currentItem_ = item;
    // Cleared before the selection below, so that this one is reported as accepted.
    selecting_ = 0;
    if (select) {
        if (tree_->currentItem() == item) OnSelChanged(item);  // no change notification for the same item
        tree_->setCurrentItem(item);
        tree_->scrollToItem(item);
    }
    return true;
}

void FolderTreeMaker::OnDriveChanged(int driveIndex) {
    if (!tree_) return;
    int index = driveIndex;
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = tree_->topLevelItem(i);
        if (r->text(0) == QLatin1String(kMyDocumentsText) && !r->text(0).startsWith(QLatin1Char('/'))) continue;
        // Counts drive items only: with the documents entry on top, index 1 finds the third
        // top-level item. An index past the last finds none, and nothing happens.
        if (index-- == 0) {
            item = r;
            break;
        }
    }
    if (!item) return;
    WaitCursor wait;
    if (CheckVolume(GetItemPath(item)))
        FillChildren(item);
    else
        ResetRoot(item);
}

void FolderTreeMaker::FillChildren(QTreeWidgetItem* item) {
    // Reads the item's folder again: children gone from the disk are removed,
    // new entries inserted, open subfolders refreshed the same way.
    const bool open = item->isExpanded() && item->childCount() > 0 && !IsPlaceholder(item->child(0));
    // A closed folder goes back to its placeholder, so its next opening reads the disk. A closed
    // root is left as it is.
    if (!open) {
        if (!IsRootItem(item)) {
            DeleteChildren(item);
            AddPlaceholderChild(item);
            item->setExpanded(false);
        }
        return;
    }
    const QString path = GetItemPath(item);
    bool ok = false;
    const QStringList entries = ListEntries(path, &ok);
    QStringList names;
    for (const QString& e : entries) names << e.mid(1);
    // Entries still on the disk keep their items, and with them their open state and selection;
    // only names missing from this list are inserted.
    QStringList kept;
    // Runs backwards because deleting a child moves the later ones down.
    for (int i = item->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* c = item->child(i);
        if (!names.contains(c->text(0))) {
            if (currentItem_ == c) currentItem_ = nullptr;
            delete c;
        } else {
            kept << c->text(0);
        }
    }
    for (const QString& e : entries)
        if (!kept.contains(e.mid(1))) InsertChildItem(item, e.at(0).digitValue(), e.mid(1));
    // Closed subfolders are visited too; for them the call ends in the branch above. File items
    // are passed over.
    for (int i = 0; i < item->childCount(); ++i)
        if (QFileInfo(GetItemPath(item->child(i))).isDir()) FillChildren(item->child(i));
}

void FolderTreeMaker::RebuildAndSelect(const QString& path) {
    if (!tree_) return;
    WaitCursor wait;
    {
        // Keeps the deletion of the old items from reaching OnSelChanged. The block ends before
        // SelectPath, which needs the signals to open levels.
        const QSignalBlocker block(tree_);
        tree_->clear();
    }
    currentItem_ = nullptr;
    ListDrives();
    SelectPath(path, true);
}

void FolderTreeMaker::SelectNextSibling() {
    if (!currentItem_ || !tree_) return;
    QTreeWidgetItem* parent = currentItem_->parent();
    const int at = parent ? parent->indexOfChild(currentItem_) : tree_->indexOfTopLevelItem(currentItem_);
    // Past the last sibling both calls return null, so the end needs no check of its own.
    QTreeWidgetItem* next = parent ? parent->child(at + 1) : tree_->topLevelItem(at + 1);
    // The change signal then runs OnSelChanged, which moves currentItem_. Only the direct
    // neighbour is tried: if it is a file, the selection stays.
    if (next && QFileInfo(GetItemPath(next)).isDir()) tree_->setCurrentItem(next);
}

void FolderTreeMaker::SelectPreviousSibling() {
    if (!currentItem_ || !tree_) return;
    QTreeWidgetItem* parent = currentItem_->parent();
    const int at = parent ? parent->indexOfChild(currentItem_) : tree_->indexOfTopLevelItem(currentItem_);
    // The first sibling has none before it, and an index of -1 from a failed search ends here as
    // well.
    QTreeWidgetItem* prev = at > 0 ? (parent ? parent->child(at - 1) : tree_->topLevelItem(at - 1)) : nullptr;
    if (prev && QFileInfo(GetItemPath(prev)).isDir()) tree_->setCurrentItem(prev);
}
