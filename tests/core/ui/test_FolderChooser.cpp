/*
 * Checks a folder tree that reads the disk level by level, and the folder chooser dialog built on
 * it. Each test gets its own small directory tree on disk, so listings, new folders and deletions
 * are real. An unread item holds one placeholder child, which expanding swaps for the true
 * contents and collapsing brings back; many of the checks look at that switch. The chooser keeps
 * its selected path in step with the tree's selection, and modal windows are answered by callbacks
 * set up before the call that opens them.
 */
#include "core/ui/DlgNewFolder.h"
#include "core/ui/FolderChooser.h"
#include "core/ui/FolderTree.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/QScratchDir.h"
#include "tests/support/ui/WhenShown.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// googletest finds PrintTo by the namespace of its argument, so the function has to live where
// QString does, also when Qt is built inside a namespace of its own. With it, a failed comparison
// shows the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {
// tmp/ a/ b/ c/   a/d/   Data/   empty/   lists/ one.vnl two.zc notes.txt
class FolderTreeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // Paths are compared as text below, so symbolic links on the way to the temporary
        // directory are resolved first.
        root = QDir(tmp.path()).canonicalPath();
        // mkpath also makes the parents: "a/b/c" creates three folders.
        for (const char* d : {"a/b/c", "a/d", "Data", "empty", "lists"}) ASSERT_TRUE(QDir(root).mkpath(d));
        for (const char* f : {"lists/one.vnl", "lists/two.zc", "lists/notes.txt"}) {
            QFile file(root + "/" + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    // Lists what the tree holds at this moment, without causing a read; a placeholder would count
    // as a child too.
    QStringList ChildTexts(QTreeWidgetItem* item) {
        QStringList t;
        for (int i = 0; i < item->childCount(); ++i) t << item->child(i)->text(0);
        return t;
    }
    // Finds only items already loaded and compares the path exactly, in letter case and without a
    // trailing slash. Returns null if no item matches.
    QTreeWidgetItem* ItemOf(FolderTree& tree, const QString& path) {
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            if (tree.maker.GetItemPath(*it) == path) return *it;
        return nullptr;
    }

    qwtest::QScratchDir tmp{"folder_chooser"};
    QString root;
};
}  // namespace

TEST_F(FolderTreeTest, WalksToAFolderReadingOnlyTheLevelsOnTheWay) {
    FolderTree tree;
    // A mask of 0 shows folders and no files.
    tree.Fill(0);
    ASSERT_NE(tree.maker.FindRootItem("/"), nullptr);
    // Starts at -1 so that a signal that never came differs from one carrying 0 or 1.
    int accepted = -1;
    QObject::connect(&tree, &FolderTree::selectionHandled, [&](int a) { accepted = a; });

    ASSERT_TRUE(tree.SelectPath(root + "/a", true));
    // GetCurrentPath ends a folder's path with a slash, while GetSelectedItemPath, checked at the
    // end of this test, does not.
    EXPECT_EQ(tree.GetCurrentPath(), root + "/a/");
    EXPECT_EQ(tree.GetCurrentKind(), 0);
    EXPECT_EQ(accepted, 1) << "the parent hears of the selection";
    QTreeWidgetItem* a = tree.currentItem();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(0), "a");
    EXPECT_EQ(a->data(0, Qt::UserRole).toInt(), FolderTreeMaker::kFolder);
    EXPECT_EQ(a->data(0, Qt::UserRole + 1).toInt(), FolderTreeMaker::kFolderOpen);
    // a itself was not read yet: one placeholder below it.
    ASSERT_EQ(a->childCount(), 1);
    // The placeholder gives the item an expand button before anything is known about its contents.
    EXPECT_TRUE(FolderTreeMaker::IsPlaceholder(a->child(0)));
    QTreeWidgetItem* top = a->parent();
    // By byte value capital letters come before small ones, so "Data" precedes "a".
    EXPECT_EQ(ChildTexts(top), QStringList({"Data", "a", "empty", "lists"})) << "sorted by byte value, folders only";

    // Expanding reads the disk; collapsing throws the children away again.
    tree.expandItem(a);
    EXPECT_EQ(ChildTexts(a), QStringList({"b", "d"}));
    tree.collapseItem(a);
    ASSERT_EQ(a->childCount(), 1);
    EXPECT_TRUE(FolderTreeMaker::IsPlaceholder(a->child(0)));
    // An empty folder loses its expand button when expanded.
    QTreeWidgetItem* empty = FolderTreeMaker().FindChildByText(top, "empty");
    tree.expandItem(empty);
    EXPECT_EQ(empty->childCount(), 0);

    // With and without trailing slash, and in other letter case.
    ASSERT_TRUE(tree.SelectPath(root + "/a/b/", true));
    EXPECT_EQ(tree.GetCurrentPath(), root + "/a/b/");
    // Letter case is ignored when matching, but the path handed back uses the spelling on disk.
    ASSERT_TRUE(tree.SelectPath(root + "/A/B/C", true));
    EXPECT_EQ(tree.GetCurrentPath(), root + "/a/b/c/") << "returned as the tree writes it";
    ASSERT_TRUE(tree.SelectPath(root + "/data", true));
    EXPECT_EQ(tree.GetCurrentPath(), root + "/Data/");
    EXPECT_EQ(tree.GetSelectedItemPath(), root + "/Data");
}

TEST_F(FolderTreeTest, MissingFoldersAndRelativePaths) {
    FolderTree tree;
    tree.Fill(0);
    // a has subfolders, none called zzz: false.
    EXPECT_FALSE(tree.SelectPath(root + "/a/zzz", true));
    // c has nothing below it: true, but nothing selected.
    tree.setCurrentItem(nullptr);
    EXPECT_TRUE(tree.SelectPath(root + "/a/b/c/zzz", true));
    EXPECT_EQ(tree.currentItem(), nullptr);
    EXPECT_TRUE(tree.GetCurrentPath().isEmpty());
    // The walk starts from a root item, and a relative path matches none.
    EXPECT_FALSE(tree.SelectPath("relative/path", true));

    // A folder made after its parent was listed (a new night's folder) is
    // found and selected; one that is still missing is not.
    ASSERT_TRUE(QDir(root + "/a/b").mkdir("new"));
    // The level below b was listed by the searches above, when it held only c. The walk has to
    // read it again to find the new folder, and c must survive that.
    ASSERT_TRUE(tree.SelectPath(root + "/a/b/new/", true));
    EXPECT_EQ(tree.GetCurrentPath(), root + "/a/b/new/");
    EXPECT_EQ(ChildTexts(ItemOf(tree, root + "/a/b")), QStringList({"c", "new"}));
    EXPECT_FALSE(tree.SelectPath(root + "/a/b/zzz", true));

    // A folder that vanished is removed when it is expanded or selected.
    ASSERT_TRUE(tree.SelectPath(root + "/a/d", false));
    QTreeWidgetItem* d = ItemOf(tree, root + "/a/d");
    ASSERT_NE(d, nullptr);
    // The parent is fetched now because the item for d leaves the tree during the expansion below
    // and must not be used after it.
    QTreeWidgetItem* a = d->parent();
    ASSERT_TRUE(QDir(root + "/a/d").removeRecursively());
    tree.expandItem(d);
    EXPECT_EQ(ChildTexts(a), QStringList({"b"}));
    ASSERT_TRUE(QDir(root + "/a/b").removeRecursively());
    // Selecting triggers the same check as expanding: b is dropped, and no current path is left
    // behind.
    tree.setCurrentItem(a->child(0));
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_TRUE(tree.GetCurrentPath().isEmpty());
}

TEST_F(FolderTreeTest, KindMaskShowsWantedFilesThatCannotBeExpanded) {
    FolderTree tree;
    // The mask picks file kinds by bit. 2 alone lets one.vnl through; 1 | 2 | 8 further down adds
    // two.zc. notes.txt matches neither mask and stays hidden.
    tree.Fill(2);  // list files
    ASSERT_TRUE(tree.SelectPath(root + "/lists", true));
    QTreeWidgetItem* lists = tree.currentItem();
    tree.expandItem(lists);
    ASSERT_EQ(ChildTexts(lists), QStringList({"one.vnl"}));
    QTreeWidgetItem* file = lists->child(0);
    EXPECT_EQ(file->data(0, Qt::UserRole).toInt(), FolderTreeMaker::kFile);
    EXPECT_EQ(file->data(0, Qt::UserRole + 1).toInt(), FolderTreeMaker::kFileSelected);
    ASSERT_EQ(file->childCount(), 1);  // placeholder until it is tried
    tree.expandItem(file);
    // Trying to expand a file only removes its placeholder, and with it the expand button.
    EXPECT_EQ(file->childCount(), 0);
    tree.setCurrentItem(file);
    // A file's path gets no trailing slash, and its kind is the mask bit that let it in.
    EXPECT_EQ(tree.GetCurrentPath(), root + "/lists/one.vnl");
    EXPECT_EQ(tree.GetCurrentKind(), 2);

    FolderTree all;
    all.Fill(1 | 2 | 8);
    ASSERT_TRUE(all.SelectPath(root + "/lists", true));
    all.expandItem(all.currentItem());
    EXPECT_EQ(ChildTexts(all.currentItem()), QStringList({"one.vnl", "two.zc"}));
}

TEST_F(FolderTreeTest, SwappedRemovableMediumCollapsesTheVolumeOnce) {
    FolderTree tree;
    tree.Fill(0);
    QString medium = "card-1";
    // The first callback names the medium in the drive, the second says which roots are removable.
    // The first one captures medium by reference, so assigning to that variable later on acts as
    // swapping the card.
    tree.maker.SetVolumeProbeForTesting([&](const QString&) { return medium; },
                                        [&](const QString& r) { return r == root; });
    // An ordinary folder is registered as a volume and plays the removable drive.
    ASSERT_TRUE(tree.maker.AddDriveItem(root));
    QTreeWidgetItem* vol = tree.maker.FindRootItem(root);
    ASSERT_NE(vol, nullptr);

    tree.expandItem(vol);  // first look: remembered
    // Data, a, empty and lists.
    EXPECT_EQ(vol->childCount(), 4);
    tree.collapseItem(vol);
    medium = "card-2";
    // The medium is compared with the remembered one on expansion. card-2 differs from card-1, so
    // the old contents are dropped and the new name is remembered; the next expansion finds them
    // equal and reads the disk.
    tree.expandItem(vol);  // swapped: collapsed back to an unread volume
    EXPECT_FALSE(vol->isExpanded());
    ASSERT_EQ(vol->childCount(), 1);
    EXPECT_TRUE(FolderTreeMaker::IsPlaceholder(vol->child(0)));
    tree.expandItem(vol);  // the new medium is read
    EXPECT_EQ(vol->childCount(), 4);

    medium.clear();  // taken out
    tree.collapseItem(vol);
    tree.expandItem(vol);
    EXPECT_EQ(vol->childCount(), 1);
    // SelectPath prefers the volume's own root item over "/".
    medium = "card-3";
    ASSERT_TRUE(tree.SelectPath(root + "/a", true));
    // The folder can be reached from "/" as well as from the volume's own item, so the root of the
    // selected item shows which way the walk went.
    EXPECT_EQ(FolderTreeMaker::GetRootItem(tree.currentItem()), vol);
}

TEST_F(FolderTreeTest, DriveChangedMessageRefreshesWhatIsOpen) {
    FolderTree tree;
    tree.Fill(0);
    ASSERT_TRUE(tree.SelectPath(root + "/a", true));
    QTreeWidgetItem* top = tree.currentItem()->parent();
    // No watcher is started in this test, so the tree learns of these two changes only through the
    // message.
    ASSERT_TRUE(QDir(root).mkdir("new"));
    ASSERT_TRUE(QDir(root + "/empty").removeRecursively());
    // "/" is volume 0.
    platform::SendMessage(&tree, msgFolderTree, 0, 0);
    EXPECT_EQ(ChildTexts(top), QStringList({"Data", "a", "lists", "new"}));
}

TEST_F(FolderTreeTest, WatchersKeepAnOpenVolumeCurrentUntilStopped) {
    FolderTree tree;
    tree.Fill(0);
    ASSERT_TRUE(tree.maker.AddDriveItem(root));
    // A drive item is added behind the existing ones, so the last top-level item is the new
    // volume.
    QTreeWidgetItem* volume = tree.topLevelItem(tree.topLevelItemCount() - 1);
    volume->setExpanded(true);
    ASSERT_EQ(ChildTexts(volume), QStringList({"Data", "a", "empty", "lists"}));

    ASSERT_GE(tree.maker.StartWatchers(), 2) << "one per volume, \"/\" and ours at least";
    ASSERT_TRUE(QDir(root).mkdir("new"));
    ASSERT_TRUE(QDir(root + "/empty").removeRecursively());
    // Change notices come in through the event loop and may arrive one at a time, so the loop is
    // run until both changes show.
    EXPECT_TRUE(qwtest::PumpUntil([&] { return ChildTexts(volume) == QStringList({"Data", "a", "lists", "new"}); }));

    tree.maker.StopWatchers();
    EXPECT_EQ(tree.maker.WatcherCount(), 0);
    ASSERT_TRUE(QDir(root).mkdir("later"));
    // Waits with the event loop running, which gives a leftover watcher the chance to deliver its
    // notice; a plain sleep would pass without testing that.
    QTest::qWait(100);
    EXPECT_FALSE(ChildTexts(volume).contains("later")) << "no watcher after StopWatchers";
}

TEST_F(FolderTreeTest, ChooserSelectsMakesAFolderAndReturnsIt) {
    FolderChooser chooser;
    // lastFolder is left unset while currentFolder is given, which is why only the button for the
    // latter is visible later on.
    chooser.selectedPath = root + "/a";
    chooser.currentFolder = root + "/Data/";
    QString titleSeen, displaySeen;
    bool lastVisible = true, currentVisible = false;
    // Runs inside the loop of exec below. Widget states are copied out here because they are
    // checked after the dialog has closed.
    QTimer::singleShot(0, &chooser, [&] {
        titleSeen = chooser.windowTitle();
        lastVisible = chooser.LastButton()->isVisible();
        currentVisible = chooser.CurrentButton()->isVisible();
        displaySeen = chooser.DisplayLabel()->text();

        // New Folder: answer the name box.
        auto answer = qwtest::WhenShown<DlgNewFolder>([](DlgNewFolder* ask) {
            EXPECT_EQ(ask->Edit()->text(), "New Folder");
            EXPECT_EQ(ask->Edit()->selectedText(), "New Folder");
            // Blanks at both ends are trimmed and the inner one stays, so the folder is called
            // "night 3".
            ask->Edit()->setText("  night 3  ");
            ask->accept();
        });
        // Opens the name box and waits for it, so the answer has to be in place beforehand. The
        // new folder is made below the selected one, a, and becomes the selection.
        chooser.OnNewFolder();
        EXPECT_TRUE(qwtest::SaveShot(chooser.grab(), "FolderChooser.png"));
        chooser.accept();
    });
    ASSERT_EQ(chooser.exec(), 1);
    EXPECT_EQ(titleSeen, "Choose Folder");
    EXPECT_FALSE(lastVisible);
    EXPECT_TRUE(currentVisible);
    EXPECT_FALSE(displaySeen.isEmpty());
    EXPECT_TRUE(QFileInfo(root + "/a/night 3").isDir());
    EXPECT_EQ(chooser.selectedPath, root + "/a/night 3/");
    EXPECT_EQ(chooser.Tree()->GetCurrentPath(), root + "/a/night 3/");
}

TEST_F(FolderTreeTest, ChooserButtonsAndRefusedNewFolders) {
    // Records each message box and answers it with OK, so none waits for a user and the count
    // shows which refusals speak up.
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return platform::IDOK;
    });
    FolderChooser chooser;
    chooser.selectedPath = root + "/a/b";
    chooser.lastFolder = root + "/lists";
    chooser.show();
    EXPECT_EQ(chooser.selectedPath, root + "/a/b/") << "the start folder, as the tree writes it";
    chooser.OnLast();
    EXPECT_EQ(chooser.selectedPath, root + "/lists/");
    // The displayed path is kept to 50 characters at most, however long the real one is.
    EXPECT_EQ(chooser.DisplayLabel()->text().size() <= 50, true);

    // Picking an item in the tree.
    chooser.Tree()->setCurrentItem(chooser.Tree()->currentItem()->parent()->child(0));
    EXPECT_EQ(chooser.selectedPath, root + "/Data/");

    auto answerNewFolder = [](QString name) {
        // The name is captured by value because the callback runs after this helper has returned.
        return qwtest::WhenShown<DlgNewFolder>([name](DlgNewFolder* ask) {
            ask->Edit()->setText(name);
            ask->accept();
        });
    };
    // 300 characters exceed the length limit, the one refusal here that shows a message.
    auto answer = answerNewFolder(QString(300, QLatin1Char('x')));
    chooser.OnNewFolder();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Suggested path is too long");
    ASSERT_TRUE(QDir(root + "/Data").mkdir("taken"));
    // Blanks alone leave no name after trimming, "../escape" would land outside the selected
    // folder, and "taken" already exists. None of them may change the selection.
    for (const QString& bad : {QString("   "), QString("../escape"), QString("taken")}) {
        answer = answerNewFolder(bad);
        chooser.OnNewFolder();
        EXPECT_EQ(chooser.selectedPath, root + "/Data/") << bad.toStdString();
    }
    // The place "../escape" would have reached from Data.
    EXPECT_FALSE(QFileInfo(root + "/escape").exists());
    EXPECT_EQ(boxes.size(), 1u) << "a failed creation is silent";
}
