/*
 * Drives the file selector dialog and its small helper dialogs the way a user would, and checks
 * what it shows and whom it tells. The fixture writes three files into a scratch folder and
 * connects the selector to two recording windows, one as its owner and one as the status window.
 * Tests place the selector with OpenLocation, act through clicks, keys or bound commands, then
 * compare the location and the recorded message codes. Questions the selector asks are answered by
 * a dialog runner that is static, so it has to be cleared after each test.
 */
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "tests/app/SelectorTestSupport.h"
#include "app/ui/DlgFieldChoice.h"
#include "app/ui/DlgGetDesiredLabel.h"
#include "app/ui/FileSelector.h"
#include "app/ui/dlgDeleteVNLfiles.h"
#include "core/ui/FolderChooser.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ui/Offscreen.h"

using namespace selectortest;

namespace {

// Stands for the owner view and the main window: records msgVireta.
class FakeWindow : public QObject {
public:
    // One code for each message received, in order. texts grows only with status texts, so the two
    // lists need not have the same length.
    std::vector<int> codes;
    std::vector<std::string> texts;
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

protected:
    // Match gives null for events other than msgVireta, which are dropped. The argument is read as
    // text only for the status code, and the result 1 is set on the message for its sender.
    void customEvent(QEvent* e) override {
        if (auto* m = platform::MessageEvent::Match(e, msgVireta)) {
            codes.push_back(static_cast<int>(m->Word()));
            if (static_cast<int>(m->Word()) == ViretaCode::kStatusText)
                texts.emplace_back(platform::ArgumentOf(*m, ViretaCode::kStatusText));
            m->SetResult(1);
        }
    }
};

class FileSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch.Folder("night1/");
        ASSERT_TRUE(WriteZc(dir + "b.zc", "MYOLUC"));
        ASSERT_TRUE(WriteZc(dir + "A.ZC", ""));
        ASSERT_TRUE(WriteZc(dir + "c.12#", ""));
        // The windows are connected before any location is opened, so the recorded counts cover
        // everything the selector sends during a test.
        selector.SetOwnerWindow(&owner);
        selector.SetStatusWindow(&mainWindow);
    }
    // The runner's lambdas hold references to locals of the test that set them, so it must not
    // stay set after that test.
    void TearDown() override { FileSelector::SetDialogRunnerForTesting({}); }

    // The dialog's key table: the command bound to key runs.
    void Press(QKeyCombination key) {
        // Triggers the action directly, so neither focus nor visibility matters. A key without a
        // command fails the test instead of passing unnoticed.
        for (QAction* a : selector.actions())
            if (a->shortcut() == QKeySequence(key)) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no command on the key";
    }

    void Click(int row) {
        QListWidget* list = selector.List();
        // The rectangle is in the viewport's coordinates, so the click goes to the viewport and
        // not to the list itself.
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

    ScratchFolder scratch;
    std::string dir;
    FakeWindow owner;
    FakeWindow mainWindow;
    // Declared last and so destroyed first, while the two windows it was given still exist.
    FileSelector selector;
};

TEST_F(FileSelectorTest, ShowsTheListingAndTellsTheOwnerOfAClick) {
    // A location is the path, then ".@" and a number. The path line shown below leaves the number
    // out.
    selector.OpenLocation(dir + "b.zc.@3", 1);
    selector.Present();
    QListWidget* list = selector.List();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "A.ZC");
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(list->item(1)->isSelected());
    // Both counts are right-aligned in eight places, which explains the runs of blanks.
    EXPECT_EQ(selector.StatusLine()->text(), "       3 Files,        0 marked");
    EXPECT_EQ(selector.LocationLine()->text(), QString::fromStdString(dir + "b.zc"));
    EXPECT_EQ(selector.windowTitle(), "Vireta File Selector");
    EXPECT_FALSE(selector.ChooseFieldButton()->isEnabled());
    EXPECT_EQ(selector.Tree()->GetCurrentPath().toStdString(), dir);

    Click(2);
    // Exactly one message: opening and showing the selector told the owner nothing, only the click
    // did.
    EXPECT_EQ(owner.codes, std::vector<int>{6});
    EXPECT_EQ(selector.GetCurrentPath(), dir + "c.12#");
    EXPECT_TRUE(selector.isVisible());

    // Enter takes the selected entry and hides the dialog.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(selector.isVisible());
    EXPECT_EQ(selector.GetCurrentPath(), dir + "A.ZC");
    EXPECT_EQ(owner.Count(6), 2);
}

TEST_F(FileSelectorTest, CancelGoesBackToTheEntryCurrentWhenShown) {
    selector.OpenLocation(dir + "b.zc.@3", 1);
    selector.Present();
    Click(0);
    EXPECT_EQ(selector.GetLocation(), dir + "A.ZC.@0");
    QTest::keyClick(&selector, Qt::Key_Escape);
    EXPECT_FALSE(selector.isVisible());
    // Cancel restores the whole location, including the number 3, although the click had moved it
    // to another file at 0. The owner is told twice, once for the click and once for the return.
    EXPECT_EQ(selector.GetLocation(), dir + "b.zc.@3");
    EXPECT_EQ(owner.Count(6), 2);
}

TEST_F(FileSelectorTest, MarksShowInTheListAndStatusTextsGoToTheMainWindow) {
    selector.OpenLocation(dir + "A.ZC.@0", 1);
    selector.Present();
    // The cache key identifies an icon's picture, so a different key after marking shows that the
    // entry got another icon.
    const qint64 blank = selector.List()->item(0)->icon().cacheKey();
    Press(Qt::ALT | Qt::Key_M);
    EXPECT_TRUE(selector.Model().IsMarked(0));
    EXPECT_NE(selector.List()->item(0)->icon().cacheKey(), blank);
    // Marking moves on to the next entry, from 0 to 1, yet the owner gets no message for that
    // step.
    EXPECT_EQ(selector.GetCurrentIndex(), 1);
    EXPECT_EQ(selector.StatusLine()->text(), "       3 Files,        1 marked");
    EXPECT_EQ(owner.Count(6), 0);

    // The search runs forward from entry 1 and does not wrap round, so the mark on entry 0 is not
    // found. The result is 0 and the reason goes to the status window.
    EXPECT_EQ(selector.SelectNextMarked(), 0);
    EXPECT_EQ(mainWindow.texts, std::vector<std::string>{"No more marked files"});
    EXPECT_EQ(mainWindow.codes, std::vector<int>{48});

    Press(Qt::ALT | Qt::Key_R);
    // One of three entries was marked, so reversing leaves two: entries 1 and 2. That is why the
    // right-click on entry 2 below removes a mark.
    EXPECT_EQ(selector.GetMarkedCount(), 2);
    EXPECT_EQ(mainWindow.texts.back(), "All file marks reversed");

    // Right-click on an entry that is not selected inverts its mark.
    selector.List()->clearSelection();
    const QRect r = selector.List()->visualItemRect(selector.List()->item(2));
    emit selector.List()->customContextMenuRequested(r.center());
    EXPECT_FALSE(selector.Model().IsMarked(2));
}

TEST_F(FileSelectorTest, AListFileAsksForItsFieldAndDeletesFromTheList) {
    const std::string list = dir + "all.vnl";
    // Each entry has one number per field. Under "Myotis" b.zc has 1, c.12# has 2 and A.ZC has 0,
    // so choosing that field lists two files.
    ASSERT_TRUE(WriteList(list, dir, {"Myotis", "Pip"}, {{"b.zc", {1, 0}}, {"c.12#", {2, 1}}, {"A.ZC", {0, 1}}}));
    std::vector<QString> offered;
    FileSelector::SetDialogRunnerForTesting([&](QDialog* d) {
        if (auto* field = qobject_cast<DlgFieldChoice*>(d)) {
            field->OnInitDialog();
            for (int i = 0; i < field->List()->count(); ++i) offered.push_back(field->List()->item(i)->text());
            field->List()->setCurrentRow(1);
            field->accept();
            return int(QDialog::Accepted);
        }
        if (auto* del = qobject_cast<dlgDeleteVNLfiles*>(d)) {
            del->DiskCheck()->setChecked(false);
            del->accept();
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    });
    // For a list file the location also holds the field and the entry. The field is left empty
    // here, which makes the selector ask for it.
    selector.OpenLocation(list + ".@.@b.zc.@0", 1);
    EXPECT_EQ(offered, (std::vector<QString>{"<none>", "Myotis", "Pip"}));
    EXPECT_EQ(selector.GetLocation(), list + ".@Myotis.@b.zc.@0");
    EXPECT_EQ(selector.List()->count(), 2);
    EXPECT_TRUE(selector.ChooseFieldButton()->isEnabled());

    platform::MessageBoxAnswerGuard yes([](const platform::MessageBoxRequest&) { return int(platform::IDYES); });
    selector.MarkItem(0);
    Press(Qt::ALT | Qt::Key_D);
    EXPECT_EQ(selector.List()->count(), 1);
    EXPECT_EQ(selector.GetCurrentPath(), dir + "c.12#");
    // The disk box was unticked, so the entry leaves the list but the file stays. The selection
    // moves to the remaining file, and the owner hears of it once.
    EXPECT_TRUE(Exists(dir + "b.zc"));
    EXPECT_EQ(owner.Count(6), 1);
}

TEST_F(FileSelectorTest, CopyAsksForTheDestinationWithTheFolderChooser) {
    const std::string dest = scratch.Folder("dest/");
    QString title;
    FileSelector::SetDialogRunnerForTesting([&](QDialog* d) {
        auto* chooser = qobject_cast<FolderChooser*>(d);
        if (!chooser) return int(QDialog::Rejected);
        title = chooser->title;
        chooser->selectedPath = QString::fromStdString(dest);
        return int(QDialog::Accepted);
    });
    selector.OpenLocation(dir + "A.ZC.@0", 1);
    selector.MarkItem(1);
    Press(Qt::ALT | Qt::Key_C);
    EXPECT_EQ(title, "Choose destination folder");
    // Only the marked file is copied, not the current one, hence the count of 1 in the status
    // text.
    EXPECT_EQ(qwtest::ReadFile(dest + "b.zc"), qwtest::ReadFile(dir + "b.zc"));
    EXPECT_EQ(mainWindow.texts.back(), "1 files copied");
}

TEST(SelectorDialogs, FieldChoiceOffersNoneFirstAndAnswersEmptyForIt) {
    DlgFieldChoice d;
    d.fields = "Myotis\t\tPip\t";
    d.chosen = "Pip";
    d.OnInitDialog();
    ASSERT_EQ(d.List()->count(), 3);
    EXPECT_EQ(d.List()->currentRow(), 2);
    EXPECT_EQ(d.windowTitle(), "Choose field");
    d.accept();
    EXPECT_EQ(d.chosen, "Pip");
    d.List()->setCurrentRow(0);
    d.accept();
    EXPECT_EQ(d.chosen, "");

    DlgFieldChoice unknown;
    unknown.fields = "A\t";
    unknown.chosen = "Z";
    unknown.OnInitDialog();
    EXPECT_EQ(unknown.List()->currentRow(), 0);
}

TEST(SelectorDialogs, DeleteQuestionAndDesiredLabel) {
    dlgDeleteVNLfiles del;
    EXPECT_EQ(del.windowTitle(), "Deleting files from VNL list");
    EXPECT_EQ(del.DiskCheck()->text(), "Delete from disk ?");
    del.DiskCheck()->setChecked(true);
    del.accept();
    EXPECT_TRUE(del.deleteFromDisk);

    DlgGetDesiredLabel label;
    label.label = "MYOLUC";
    label.show();
    EXPECT_EQ(label.Edit()->text(), "MYOLUC");
    // Sixteen characters are typed and accepting keeps the first twelve.
    label.Edit()->setText("ABCDEFGHIJKLMNOP");
    label.accept();
    EXPECT_EQ(label.label, "ABCDEFGHIJKL");
    EXPECT_EQ(label.windowTitle(), "Desired label");
}

TEST_F(FileSelectorTest, LaysOutTreeListAndButtons) {
    selector.OpenLocation(dir + "A.ZC.@0", 1);
    selector.Present();
    selector.resize(700, 450);
    const QRect tree = selector.Tree()->geometry();
    const QRect list = selector.List()->geometry();
    // The tree takes at most 300 of the 700 pixels and leaves the rest to the list.
    EXPECT_LE(tree.width(), 300);
    EXPECT_LT(tree.right(), list.left());
    EXPECT_LT(list.bottom(), selector.StatusLine()->geometry().top());
    EXPECT_LT(selector.ChooseFieldButton()->geometry().right(),
              selector.findChild<QPushButton*>("button1115")->geometry().left());
    qwtest::SaveShot(selector.grab(), "file_selector.png");
}

}  // namespace

namespace {

TEST_F(FileSelectorTest, NextAndPreviousFolderStepThroughTheTreesSiblings) {
    const std::string second = scratch.Folder("night2/");
    ASSERT_TRUE(WriteZc(second + "z.zc", ""));
    selector.OpenLocation(dir + "b.zc.@0", 1);
    // Returns 1 when it moved to a sibling folder, where the first file becomes current. At the
    // last sibling it returns 0 and stays, without wrapping round.
    EXPECT_EQ(selector.NextFolder(), 1);
    EXPECT_EQ(selector.GetBaseFolder(), second);
    EXPECT_EQ(selector.GetCurrentPath(), second + "z.zc");
    EXPECT_EQ(selector.NextFolder(), 0);  // no sibling after it
    EXPECT_EQ(selector.GetBaseFolder(), second);
    EXPECT_EQ(selector.PreviousFolder(), 1);
    EXPECT_EQ(selector.GetBaseFolder(), dir);
    EXPECT_EQ(selector.List()->count(), 3);
}

}  // namespace
