/*
 * Runs a FileSelectorModel over real files in a scratch folder and compares its list, current
 * entry and messages, and what is left on disk, with what is expected. A test usually opens a
 * location or fills the list, marks entries, and then copies, moves or deletes them. RecordingHost
 * plays the user: its answer fields are set before the call that asks, and the questions, warnings
 * and status lines it received are read afterwards. The remembered copy destinations, the folder
 * sync hook and the process start time are shared between tests, so they are cleared or put back.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <filesystem>

#include "tests/core/FileSizeLimit.h"
#include "SelectorTestSupport.h"
#include "app/FileSelectorModel.h"
#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/TempFiles.h"
#include "formats/VRfileVNL.h"
#include "tests/support/FileBytes.h"

using namespace selectortest;

namespace {

// Keeps the order of the entries, so a comparison with the result checks the sorting as well as
// the contents.
std::vector<std::string> Texts(const FileSelectorModel& m) {
    std::vector<std::string> t;
    for (const auto& e : m.Entries()) t.push_back(e.text);
    return t;
}

class FileSelectorModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.SetHost(&host);
        // Both destinations are reached without a model and outlive each one. Without clearing
        // them, a folder chosen in one test would still be there in the next.
        FileSelectorModel::CopyDestination().clear();
        FileSelectorModel::TreeCopyDestination().clear();
    }
    // A night folder: three ZC files in two namings and mixed case, things
    // that are not recordings, a ZCA file.
    std::string Night() {
        const std::string dir = scratch.Folder("night1/");
        EXPECT_TRUE(WriteZc(dir + "b.zc", "MYOLUC,EPTFUS"));
        EXPECT_TRUE(WriteZc(dir + "A.ZC", ""));
        EXPECT_TRUE(WriteZc(dir + "c.12#", "Myotis"));
        scratch.Write("night1/notes.txt", "n");
        scratch.Write("night1/m.zca", "z");
        // A folder whose name ends like a recording: a listing that went by the name alone would
        // show it as a fourth entry.
        scratch.Folder("night1/d.zc/");
        return dir;
    }
    ScratchFolder scratch;
    // Declared before the model, so it is destroyed after it; the model was given a pointer to
    // this host.
    RecordingHost host;
    FileSelectorModel model;
};

TEST_F(FileSelectorModelTest, ListsTheRecordingsOfAFolderSortedIgnoringCase) {
    const std::string dir = Night();
    // The part after the last ".@" is the sub index, here 7, and the part before it names the file
    // to make current.
    model.OpenLocation(dir + "b.zc.@7", 1);
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"A.ZC", "b.zc", "c.12#"}));
    EXPECT_EQ(model.GetCurrentIndex(), 1);
    EXPECT_EQ(model.GetSubIndex(), 7);
    EXPECT_EQ(model.GetCurrentPath(), dir + "b.zc");
    EXPECT_EQ(model.GetLocation(), dir + "b.zc.@7");
    EXPECT_EQ(model.GetLocationTitle(), dir);
    EXPECT_EQ(model.GetSourceKind(), 1);
    // Each count is right-aligned in eight characters, so the text keeps its length while the
    // numbers grow.
    EXPECT_EQ(model.StatusText(), "       3 Files,        0 marked");

    // A folder alone keeps the file that was current when the folder has it;
    // the case of the name on disk wins.
    model.OpenLocation(dir + "a.zc.@2", 1);
    EXPECT_EQ(model.GetCurrentPath(), dir + "A.ZC");
    model.OpenLocation(dir, 1);
    EXPECT_EQ(model.GetCurrentPath(), dir + "A.ZC");

    // A ZCA location lists ZCA files only.
    model.OpenLocation(dir + "m.zca.@2", 1);
    EXPECT_EQ(Texts(model), std::vector<std::string>{"m.zca"});
    EXPECT_EQ(model.GetSubIndex(), 2);
    // The kind follows the file that was named: 8 for a ZCA location, 1 for the recordings above.
    EXPECT_EQ(model.GetSourceKind(), 8);
}

TEST_F(FileSelectorModelTest, AnEmptyFolderLeavesNothingCurrent) {
    const std::string dir = scratch.Folder("empty/");
    model.OpenLocation(dir, 1);
    EXPECT_EQ(model.GetCount(), 0);
    EXPECT_FALSE(model.IsCurrentValid());
    EXPECT_EQ(model.GetCurrentPath(), "");
    EXPECT_EQ(model.GetLocation(), "");
    // A step reports 1 when it moved and 0 when it could not; with no entries neither direction
    // has anywhere to go.
    EXPECT_EQ(model.SelectNext(), 0);
    EXPECT_EQ(model.SelectLast(), 0);
    // GetCurrentIndex turns the raw -1 into 0. An index of 0 therefore does not prove that there
    // is a current entry; IsCurrentValid has to be asked.
    EXPECT_EQ(model.GetRawCurrentIndex(), -1);
    EXPECT_EQ(model.GetCurrentIndex(), 0);
    // After the failed steps the path is the folder joined with an empty entry text, so a path
    // that is not empty need not name a file.
    EXPECT_EQ(model.GetCurrentPath(), dir);
}

TEST_F(FileSelectorModelTest, StepsThroughEntriesAndStopsAtTheEnds) {
    const std::string dir = Night();
    model.OpenLocation(dir + "A.ZC.@0", 1);
    EXPECT_EQ(model.SelectPrevious(), 0);
    EXPECT_EQ(model.GetCurrentIndex(), 0);
    EXPECT_EQ(model.SelectNext(), 1);
    EXPECT_EQ(model.GetLocation(), dir + "b.zc.@0");
    EXPECT_EQ(model.SelectLast(), 1);
    EXPECT_EQ(model.GetCurrentPath(), dir + "c.12#");
    // A step past the end returns 0 and leaves the current entry as it was; it does not wrap
    // around to the first one.
    EXPECT_EQ(model.SelectNext(), 0);
    EXPECT_EQ(model.GetCurrentPath(), dir + "c.12#");
    // Three entries have the indexes 0 to 2, so 3 is refused.
    EXPECT_FALSE(model.SelectItem(3));
    EXPECT_TRUE(model.SelectItem(0));
    // The sub index is part of the location, which must follow the change at once without the
    // entry being selected again.
    model.SetSubIndex(44);
    EXPECT_EQ(model.GetLocation(), dir + "A.ZC.@44");
    EXPECT_EQ(model.GetFilePath(2), dir + "c.12#");
    // An index past the end gives an empty name instead of reading outside the list.
    EXPECT_EQ(model.GetFileName(5), "");
}

TEST_F(FileSelectorModelTest, GoesToFilesAndAppendsThem) {
    const std::string dir = Night();
    model.OpenLocation(dir + "A.ZC.@0", 1);
    // The file on disk is "c.12#". The search ignores case, and the path then takes the spelling
    // of the entry, not that of the request.
    model.GoToFile(dir + "C.12#");
    EXPECT_EQ(model.GetCurrentPath(), dir + "c.12#");

    // A file of another folder opens that folder.
    const std::string other = scratch.Folder("night2/");
    ASSERT_TRUE(WriteZc(other + "z.zc", ""));
    model.GoToFile(other + "z.zc");
    EXPECT_EQ(model.GetBaseFolder(), other);
    EXPECT_EQ(model.GetCurrentPath(), other + "z.zc");

    // Written after the folder was listed, so the model does not know this file yet.
    ASSERT_TRUE(WriteZc(other + "y.zc", ""));
    // A path outside the listed folder gives -2 and changes nothing: the next check still finds
    // "z.zc" first and alone before the new entry.
    EXPECT_EQ(model.LocateFile(dir + "y.zc", 1), -2);
    EXPECT_EQ(model.LocateFile(other + "y.zc", 1), 0);
    // LocateFile puts the new entry at the end and makes it current. The list is not sorted again,
    // so "y.zc" stands after "z.zc" and the index of the older entry stays valid.
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"z.zc", "y.zc"}));
    EXPECT_EQ(model.GetCurrentPath(), other + "y.zc");
    EXPECT_EQ(model.GetCurrentIndex(), 1);
}

TEST_F(FileSelectorModelTest, AnUnreachableLocationOpensThePreviousOne) {
    const std::string dir = Night();
    model.OpenLocation(dir + "b.zc.@1", 1);
    // Stores the open location, sub index included. It must come before the failing OpenLocation,
    // which has only this record to fall back on.
    model.KeepAsPrevious();
    model.OpenLocation(scratch.path() + "gone/x.zc.@0", 1);
    EXPECT_EQ(model.GetLocation(), dir + "b.zc.@1");
    EXPECT_EQ(model.GetCount(), 3);
}

// Adds a list file with two fields over three recordings, two of them in sub folders. The entry
// texts are paths relative to the folder of the list, so tests join them with root to reach the
// files.
class ListFileTest : public FileSelectorModelTest {
protected:
    void SetUp() override {
        // The base class sets the host and clears the destinations; an override that left this out
        // would run the tests without a host.
        FileSelectorModelTest::SetUp();
        root = scratch.Folder("survey/");
        ASSERT_TRUE(WriteZc(scratch.Folder("survey/site2/") + "P1.zc", ""));
        ASSERT_TRUE(WriteZc(scratch.Folder("survey/site1/") + "P2.zc", ""));
        ASSERT_TRUE(WriteZc(root + "P3.zc", ""));
        list = root + "all.vnl";
        // Each record holds one value per field, and only a value above zero puts it in the
        // listing of that field. Myotis has 1, 0 and 2, so it lists P1 and P3. Pip has 0, 3 and
        // -1, so it lists P2 alone.
        ASSERT_TRUE(WriteList(list, root, {"Myotis", "Pip"},
                              {{"site2/P1.zc", {1, 0}}, {"site1/P2.zc", {0, 3}}, {"P3.zc", {2, -1}}}));
    }
    std::string root, list;
};

TEST_F(ListFileTest, ListsTheRecordsOfTheChosenField) {
    host.fieldAnswer = "Myotis";
    ASSERT_TRUE(model.ListListFile(list));
    // The host is offered all field names in one string, each followed by a tab, the last one too.
    EXPECT_EQ(host.fieldQuestions, std::vector<std::string>{"Myotis\tPip\t"});
    // Sorted by the whole relative path, so "P3.zc" comes before "site2/P1.zc" although its record
    // is the last in the file.
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"P3.zc", "site2/P1.zc"}));
    EXPECT_EQ(model.GetBaseFolder(), root);
    // For a list file the location has four parts: list, field, entry and sub index. The field
    // must be in it, or opening the location again would have to ask.
    EXPECT_EQ(model.GetLocation(), list + ".@Myotis.@P3.zc.@0");
    EXPECT_EQ(model.GetLocationTitle(), list + "  Myotis");
    EXPECT_EQ(model.GetCurrentPath(), root + "P3.zc");

    // A location naming the field opens without the question and finds the
    // entry by its text.
    model.OpenLocation(list + ".@Pip.@site1/P2.zc.@5", 1);
    EXPECT_EQ(host.fieldQuestions.size(), 1u);
    EXPECT_EQ(Texts(model), std::vector<std::string>{"site1/P2.zc"});
    EXPECT_EQ(model.GetSubIndex(), 5);
    EXPECT_EQ(model.GetCurrentPath(), root + "site1/P2.zc");

    // An empty field part asks; "<none>" (an empty answer) lists every record.
    host.fieldAnswer = "";
    model.OpenLocation(list + ".@.@x.zc.@0", 1);
    EXPECT_EQ(host.fieldQuestions.size(), 2u);
    EXPECT_EQ(model.GetCount(), 3);
    // x.zc is not listed; the file that was current (P2.zc) still is.
    EXPECT_EQ(model.GetLocation(), list + ".@.@site1/P2.zc.@0");
    EXPECT_EQ(model.NextFolder(), 0);
    // P9.zc would lie in the base folder, but a list file shows only its own records: the answer
    // is -1 and nothing is appended, unlike in a folder listing.
    EXPECT_EQ(model.LocateFile(root + "P9.zc", 1), -1);
}

TEST_F(ListFileTest, ACancelledFieldQuestionKeepsListAndRoot) {
    const std::string dir = Night();
    model.OpenLocation(dir + "b.zc.@0", 1);
    // The host now answers the field question with a cancel. Entries and base folder have to stay
    // together, because paths are built from both: a new root with the old entries would name
    // files that do not exist.
    host.fieldAnswerOk = false;
    EXPECT_FALSE(model.ListListFile(list));
    EXPECT_EQ(model.GetBaseFolder(), dir);
    EXPECT_EQ(model.GetFilePath(0), dir + "A.ZC");
    EXPECT_EQ(model.GetCurrentPath(), dir + "b.zc");
    EXPECT_FALSE(model.IsListFileListed());
}

TEST_F(ListFileTest, AListThatCannotBeOpenedIsReported) {
    EXPECT_FALSE(model.ListListFile(root + "none.vnl"));
    // Stops the test here if there is no warning, because back() on an empty vector is undefined.
    ASSERT_FALSE(host.warnings.empty());
    EXPECT_EQ(host.warnings.back(), "Cannot open list file " + root + "none.vnl");
}

TEST_F(ListFileTest, DeleteMarkedFromTheListOnlyZeroesTheFieldAndKeepsTheFiles) {
    host.fieldAnswer = "Myotis";
    ASSERT_TRUE(model.ListListFile(list));
    model.SelectItem(1);
    model.MarkItem(1);  // site2/P1.zc
    // The host's answer decides between the two ways to delete: false takes the entry out of the
    // list only, true removes the file as well.
    host.deleteFromDisk = false;
    model.OnDeleteMarked();
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_NE(host.questions[0].find("from the VNL list file"), std::string::npos);
    EXPECT_EQ(Texts(model), std::vector<std::string>{"P3.zc"});
    EXPECT_EQ(model.GetMarkedCount(), 0);
    // The deleted entry was the current one, so the selection has to move to an entry that is
    // left.
    EXPECT_EQ(model.GetCurrentPath(), root + "P3.zc");
    EXPECT_EQ(host.ownerNotified, 1);
    EXPECT_TRUE(Exists(root + "site2/P1.zc"));

    // Reads the list again from disk with a separate object, so the check covers what was stored
    // and not what the model holds in memory.
    VRfileVNL check;
    ASSERT_TRUE(check.OpenListForRead(list));
    std::vector<std::pair<std::string, int>> values;
    while (check.ReadRecord() == 1) values.emplace_back(check.GetPath(), check.GetFieldValue(0));
    // The record of P1 stays in the list; only its Myotis value went from 1 to 0. P2 had 0 from
    // the start and P3 keeps its 2.
    EXPECT_EQ(values, (std::vector<std::pair<std::string, int>>{{"site2/P1.zc", 0}, {"site1/P2.zc", 0}, {"P3.zc", 2}}));
    check.Close();

    // The next listing with that field no longer shows it.
    model.OpenLocation(list + ".@Myotis.@P3.zc.@0", 1);
    EXPECT_EQ(Texts(model), std::vector<std::string>{"P3.zc"});
}

TEST_F(ListFileTest, DeleteMarkedFromListAndDiskAndItsRefusals) {
    // An empty answer chooses no field, so all three records are listed.
    host.fieldAnswer = "";
    ASSERT_TRUE(model.ListListFile(list));
    model.MarkItem(0);  // P3.zc
    // There are two places to refuse: first the choice between list and disk is cancelled, then
    // that choice is made but the confirmation is denied. Neither may remove an entry or a file.
    host.deleteAnswerOk = false;
    model.OnDeleteMarked();
    host.deleteAnswerOk = true;
    host.confirmAnswer = false;
    model.OnDeleteMarked();
    EXPECT_EQ(model.GetCount(), 3);
    EXPECT_TRUE(Exists(root + "P3.zc"));

    host.confirmAnswer = true;
    host.deleteFromDisk = true;
    // The mark set before the two refusals is still there, so the third call deletes P3.zc without
    // marking it again.
    model.OnDeleteMarked();
    EXPECT_NE(host.questions.back().find("from the disk"), std::string::npos);
    EXPECT_FALSE(Exists(root + "P3.zc"));
    EXPECT_EQ(model.GetCount(), 2);
    EXPECT_EQ(model.GetCurrentPath(), root + "site1/P2.zc");
}

TEST_F(FileSelectorModelTest, FillsFromPastedText) {
    // A line gives a folder, a name and a sub index, parted by blanks, a tab or a comma. The first
    // line becomes "/data/night1/P5121945.12#" with 17. The third names no folder and takes the
    // one used before it, with 3. The Windows line has no number and gets 0. The empty line, the
    // plain words and the ".zc" line add no entry.
    const std::string text =
        "/data/night1 P5121945.12# 17\r\n"
        "\r\n"
        "P5121950.12#,3\n"
        "just words 12\n"
        "/other/P6010101.12#\t4\n"
        "C:\\win\\path\\ Q1.12#\n"
        "/data/x.zc 5\n";
    // The result is 0 although four entries were made, so it must not be read as a count.
    EXPECT_EQ(model.FillFromListText(text), 0);
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"/data/night1/P5121945.12#", "/data/night1/P5121950.12#",
                                                      "/other/P6010101.12#", "C:\\win\\path\\Q1.12#"}));
    std::vector<int> subs;
    for (const auto& e : model.Entries()) subs.push_back(e.subIndex);
    EXPECT_EQ(subs, (std::vector<int>{17, 3, 4, 0}));
    // The entries come from several folders and carry their full paths, so there is no common base
    // folder to put in front of them.
    EXPECT_EQ(model.GetBaseFolder(), "");
    EXPECT_EQ(model.GetSourceKind(), 4);
    EXPECT_EQ(model.GetCurrentPath(), "/data/night1/P5121945.12#");
    EXPECT_EQ(model.GetSubIndex(), 17);
}

TEST_F(FileSelectorModelTest, MarksAndWalksOverThem) {
    const std::string dir = Night();
    model.OpenLocation(dir + "A.ZC.@0", 1);
    model.MarkItem(1);
    // Marking twice is not a toggle: the entry stays marked and counts once.
    model.MarkItem(1);
    model.MarkItem(2);
    EXPECT_EQ(model.GetMarkedCount(), 2);
    EXPECT_EQ(model.StatusText(), "       3 Files,        2 marked");
    // The walk with GetNextMarkedFile has a position of its own, which must be reset before each
    // walk. An empty name ends it.
    model.ResetMarkedIterator();
    EXPECT_EQ(model.GetNextMarkedFile(), "b.zc");
    EXPECT_EQ(model.GetNextMarkedFile(), "c.12#");
    EXPECT_EQ(model.GetNextMarkedFile(), "");

    // The walk above did not move the current entry. It is still 0, so the search forward finds 1
    // first.
    EXPECT_EQ(model.SelectNextMarked(), 1);
    EXPECT_EQ(model.GetCurrentIndex(), 1);
    EXPECT_EQ(host.LastStatus(), "");
    EXPECT_EQ(model.SelectNextMarked(), 1);
    // Nothing marked follows entry 2: the call returns 0, says so in the status line and leaves
    // entry 2 current.
    EXPECT_EQ(model.SelectNextMarked(), 0);
    EXPECT_EQ(host.LastStatus(), "No more marked files");
    EXPECT_EQ(model.GetCurrentIndex(), 2);
    EXPECT_EQ(model.SelectPreviousMarked(), 1);
    EXPECT_EQ(model.SelectPreviousMarked(), 0);
    EXPECT_EQ(host.LastStatus(), "No previous marked files");

    // The marks on 1 and 2 turn into a single mark on 0. Marking the current entry, which is 1,
    // then makes two.
    model.OnReverseMarks();
    EXPECT_EQ(host.LastStatus(), "All file marks reversed");
    EXPECT_TRUE(model.IsMarked(0));
    EXPECT_FALSE(model.IsMarked(1));
    model.SetCurrentMark(1);
    EXPECT_TRUE(model.IsCurrentMarked());
    EXPECT_EQ(model.GetMarkedCount(), 2);
    model.OnUnmarkAll();
    EXPECT_EQ(model.GetMarkedCount(), 0);
    model.MarkAll();
    EXPECT_EQ(model.GetMarkedCount(), 3);

    // Toggle: the next entry becomes current; on the last entry it stays.
    model.OnUnmarkAll();
    // Entry 2 becomes current because it follows the toggled entry.
    model.ToggleMark(1);
    EXPECT_TRUE(model.IsMarked(1));
    EXPECT_EQ(model.GetCurrentIndex(), 2);
    model.ToggleMark(2);
    EXPECT_TRUE(model.IsMarked(2));
    EXPECT_EQ(model.GetCurrentIndex(), 2);
    EXPECT_EQ(model.GetCurrentPath(), dir + "c.12#");
}

TEST_F(FileSelectorModelTest, MarksByLabelReadingHeaders) {
    const std::string dir = Night();
    // The folder listing goes by the name and does not look inside, so this file becomes entry 2.
    // It fails only when its header is read, and that must skip it without ending the search
    // before "c.12#".
    scratch.Write("night1/broken.zc", "not a recording");
    model.OpenLocation(dir + "A.ZC.@0", 1);  // A.ZC, b.zc, broken.zc, c.12#
    ASSERT_EQ(model.GetCount(), 4);
    // A.ZC was written with an empty label. Its mark has to vanish, because marking by label
    // replaces the marks that were set before and does not add to them.
    model.MarkItem(0);
    model.OnMarkIfLabelled();
    EXPECT_EQ(host.LastStatus(), "All labelled files marked");
    EXPECT_EQ((std::vector<bool>{model.IsMarked(0), model.IsMarked(1), model.IsMarked(2), model.IsMarked(3)}),
              (std::vector<bool>{false, true, false, true}));

    // "Myo" is only the beginning of "Myotis" and matches nothing. The search still clears the
    // marks of the one before, so the count falls to 0.
    model.MarkFilesWithLabel("Myo");  // whole codes only
    EXPECT_EQ(model.GetMarkedCount(), 0);
    // The label of b.zc is "MYOLUC,EPTFUS"; the codes between the commas are compared one by one,
    // and the second one matches.
    model.MarkFilesWithLabel("EPTFUS");
    EXPECT_TRUE(model.IsMarked(1));
    EXPECT_EQ(model.GetMarkedCount(), 1);
    model.MarkFilesWithLabel("myotis");  // case counts
    EXPECT_EQ(model.GetMarkedCount(), 0);
    EXPECT_EQ(host.LastStatus(), "All desired labels marked");

    // No entry is marked at this point. The search reads the labels themselves, stops at 1 and 3
    // and passes over the unreadable entry 2.
    EXPECT_EQ(model.SelectNextLabelled(), 1);
    EXPECT_EQ(model.GetCurrentIndex(), 1);
    EXPECT_EQ(model.SelectNextLabelled(), 1);
    EXPECT_EQ(model.GetCurrentIndex(), 3);
    EXPECT_EQ(model.SelectNextLabelled(), 0);
    EXPECT_EQ(host.LastStatus(), "No more labelled files");
    EXPECT_EQ(model.SelectPreviousLabelled(), 1);
    EXPECT_EQ(model.GetCurrentIndex(), 1);
    EXPECT_EQ(model.SelectPreviousLabelled(), 0);
    EXPECT_EQ(host.LastStatus(), "No previous labelled files");
}

TEST_F(FileSelectorModelTest, CopiesMarkedFilesWithNumberedNamesForOtherContent) {
    const std::string dir = Night();
    const std::string dest = scratch.Folder("dest/");
    // The two targets cover both cases of a name already in use: b.zc holds something else and
    // must survive, c.12# holds the same bytes and needs no second copy.
    scratch.Write("dest/b.zc", "other content");
    std::filesystem::copy_file(dir + "c.12#", dest + "c.12#");
    scratch.Write("dest/c_0001.12#", "taken");  // never a candidate: exists
    model.OpenLocation(dir + "A.ZC.@0", 1);

    EXPECT_EQ(model.CopyMarkedFiles(), 0);
    EXPECT_EQ(host.LastStatus(), "No marked files to copy");

    model.MarkItem(1);
    model.MarkItem(2);
    // The model has to add the separator itself; joined as it stands, the copies would land beside
    // the folder under names such as "destb.zc".
    host.folderAnswer = scratch.path() + "dest";  // no trailing separator
    EXPECT_EQ(model.CopyMarkedFiles(), 1);
    EXPECT_EQ(host.LastStatus(), "2 files copied");
    EXPECT_EQ(FileSelectorModel::CopyDestination(), dest);
    EXPECT_EQ(qwtest::ReadFile(dest + "b.zc"), "other content");
    EXPECT_EQ(qwtest::ReadFile(dest + "b_0001.zc"), qwtest::ReadFile(dir + "b.zc"));
    EXPECT_EQ(qwtest::ReadFile(dest + "c.12#"), qwtest::ReadFile(dir + "c.12#"));  // same content: replaced
    EXPECT_FALSE(Exists(dest + "c_0002.12#"));
    // Only the plain name is compared. "b.zc" still holds other content, so a new number is taken,
    // although "b_0001.zc" already has the same bytes as the source.
    EXPECT_EQ(model.CopyMarkedFiles(), 1);
    EXPECT_EQ(qwtest::ReadFile(dest + "b_0002.zc"), qwtest::ReadFile(dir + "b.zc"));  // the target differs again

    // The destination is now the folder the sources are in. This is refused with a message before
    // anything is copied.
    host.folderAnswer = dir;
    EXPECT_EQ(model.CopyMarkedFiles(), 0);
    EXPECT_EQ(host.informs, std::vector<std::string>{"Cannot copy files to same folder"});
    // Cancelling the folder question gives 0, the same result as having nothing to copy.
    host.folderAnswerOk = false;
    EXPECT_EQ(model.CopyMarkedFiles(), 0);
}

TEST_F(FileSelectorModelTest, MoveDeletesOnlySourcesWhoseCopySucceeded) {
    const std::string dir = Night();
    const std::string dest = scratch.Folder("dest/");
    scratch.Folder("dest/b.zc/");  // a folder in the way: b.zc cannot be copied
    model.OpenLocation(dir + "A.ZC.@0", 1);
    model.MarkItem(0);
    model.MarkItem(1);
    // Read before the move, because the source is gone when the copy is compared with it.
    const std::string a = qwtest::ReadFile(dir + "A.ZC");
    host.folderAnswer = dest;
    model.OnMoveMarked();
    EXPECT_EQ(qwtest::ReadFile(dest + "A.ZC"), a);
    EXPECT_FALSE(Exists(dir + "A.ZC"));
    EXPECT_TRUE(Exists(dir + "b.zc"));
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"b.zc", "c.12#"}));
    EXPECT_EQ(host.ownerNotified, 1);

    // Nothing copied: nothing deleted, not even asked.
    model.MarkItem(0);
    // Compared with the count after the second move: the delete question must not come up when no
    // copy succeeded.
    const std::size_t asked = host.questions.size();
    model.OnMoveMarked();
    EXPECT_EQ(host.LastStatus(), "No files copied");
    EXPECT_EQ(host.questions.size(), asked);
    EXPECT_TRUE(Exists(dir + "b.zc"));
}

// A move that could copy only some files (here the big ones do not fit)
// says how many stayed; the sources that stayed are whole.
TEST_F(FileSelectorModelTest, MoveOntoAFullDiskSaysHowManyWereNotMoved) {
    const std::string dir = scratch.Folder("night2/");
    const std::string dest = scratch.Folder("dest/");
    // 20000 bytes are above the limit of 8000 set below, while the five bytes of "small" fit. So
    // p1 and p2 can be copied and the other three fail.
    const std::string big(20000, 'b');
    for (const char* name : {"p1.zc", "p2.zc"}) scratch.Write(std::string("night2/") + name, "small");
    for (const char* name : {"p3.zc", "p4.zc", "p5.zc"}) scratch.Write(std::string("night2/") + name, big);
    model.ListFolder(dir);
    model.MarkAll();
    host.folderAnswer = dest;
    {
        // The limit object lives only as long as this block, around the move alone.
        FileSizeLimit full(8000);
        ASSERT_TRUE(full.ok());
        model.OnMoveMarked();
    }
    // Five files were marked and two were moved, which leaves three.
    EXPECT_EQ(host.LastStatus(), "3 marked files not moved");
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"p3.zc", "p4.zc", "p5.zc"}));
    for (const char* name : {"p3.zc", "p4.zc", "p5.zc"}) EXPECT_EQ(qwtest::ReadFile(dir + name), big);
    EXPECT_EQ(qwtest::ReadFile(dest + "p1.zc"), "small");
    // Counts everything in the destination, so a partial or temporary file left by one of the
    // failed copies would show up as a third entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), std::filesystem::directory_iterator()), 2);
}

// A copy lands under its name with one rename that is flushed with the
// folder, and leaves nothing else behind.
TEST_F(FileSelectorModelTest, CopiesAreFlushedWithTheirFolderAndLeaveNoWorkFiles) {
    const std::string dir = Night();
    const std::string dest = scratch.Folder("dest/");
    scratch.Write("dest/b.zc", "other content");
    model.OpenLocation(dir + "A.ZC.@0", 1);
    model.MarkAll();
    host.folderAnswer = dest;
    // The hook keeps a reference to this vector, so it has to be taken out before the test ends.
    // The call in between is checked with EXPECT, which goes on after a failure, so the hook is
    // removed in that case too.
    std::vector<std::string> synced;
    FileReplace::SetFolderSyncHookForTesting([&](const std::string& f) { synced.push_back(f); });
    EXPECT_EQ(model.CopyMarkedFiles(), 1);
    FileReplace::SetFolderSyncHookForTesting({});
    EXPECT_EQ(host.LastStatus(), "3 files copied");
    // One flush of the destination for each of the three copies.
    EXPECT_EQ(synced, std::vector<std::string>(3, dest));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dest)) names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order. The four names are the file that was there before
    // and the three copies; a leftover work file would be a fifth.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.ZC", "b.zc", "b_0001.zc", "c.12#"}));
}

// Listing a folder never shows our work files and first removes those a
// crash left: temporary copies of gone processes and numbered names that
// were reserved but never written. A copy being written on another machine
// (or in a sandbox) into the same folder is hidden and stays.
TEST_F(FileSelectorModelTest, ListingHidesWorkFilesAndSweepsStaleOnes) {
    const std::string dir = Night();
    const std::string deadCopy = ".b.zc.2147483646-0.qwtmp";
    // If the pattern for temporary names changed, the file would count as an ordinary one and the
    // checks below would mean nothing, so the test stops here.
    ASSERT_TRUE(TempFiles::IsTemporaryName(deadCopy));
    scratch.Write("night1/" + deadCopy, qwtest::ReadFile(dir + "b.zc"));
    // The tag must differ from the one of the place the test runs in. Should that happen to be the
    // first value, the second one is used.
    const std::string elsewhere = TempFiles::PlaceTag() == "0badf00d" ? "0badcafe" : "0badf00d";
    const std::string copyElsewhere = ".c.zc." + elsewhere + "-2147483646-0.qwtmp";
    scratch.Write("night1/" + copyElsewhere, "partial");
    PathString reserved(dir + "b.zc");
    reserved.MakeUniqueFileName();          // "b_0001.zc", empty
    // Being empty and having a number in the name is not enough for a file to be hidden or
    // removed.
    scratch.Write("night1/e_0001.zc", "");  // a user's empty file stays

    model.ListFolder(dir);  // as this process: nothing is old enough to go
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"A.ZC", "b.zc", "c.12#", "e_0001.zc"}));
    EXPECT_TRUE(Exists(dir + deadCopy));
    EXPECT_TRUE(Exists(reserved));

    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    // Moves the start of the process a minute ahead, so that the files written just now are older
    // than it and count as left over from an earlier run.
    later.tv_sec += 60;
    TempFiles::SetProcessStartForTesting(later);  // as the next run sees them
    model.ListFolder(dir);
    // Ends the shifted start time, which would otherwise carry over into the tests that follow.
    TempFiles::SetProcessStartForTesting({0, 0});
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"A.ZC", "b.zc", "c.12#", "e_0001.zc"}));
    EXPECT_FALSE(Exists(dir + deadCopy));
    EXPECT_TRUE(Exists(dir + copyElsewhere));
    EXPECT_FALSE(Exists(reserved));
    EXPECT_TRUE(Exists(dir + "e_0001.zc"));
}

TEST_F(FileSelectorModelTest, CopyWithFoldersKeepsSubFoldersAndStaysInsideTheDestination) {
    const std::string root = scratch.Folder("survey/");
    ASSERT_TRUE(WriteZc(scratch.Folder("survey/site2/") + "P1.zc", "X"));
    ASSERT_TRUE(WriteZc(scratch.Folder("outside/") + "P9.zc", "X"));
    const std::string list = root + "all.vnl";
    // The second record climbs out of the list's folder. Joined to the destination as it stands,
    // it would be written to "deep/outside/", beside the chosen tree.
    ASSERT_TRUE(WriteList(list, root, {"Myotis"}, {{"site2/P1.zc", {1}}, {"../outside/P9.zc", {1}}}));
    host.fieldAnswer = "Myotis";
    ASSERT_TRUE(model.ListListFile(list));
    model.MarkAll();
    // Neither "deep" nor "tree" exists yet; the copy has to create them along with "site2".
    host.folderAnswer = scratch.path() + "deep/tree/";
    model.CopyMarkedFilesWithFolders();
    EXPECT_EQ(qwtest::ReadFile(scratch.path() + "deep/tree/site2/P1.zc"), qwtest::ReadFile(root + "site2/P1.zc"));
    EXPECT_FALSE(Exists(scratch.path() + "deep/outside/P9.zc"));
    // The refused file is not counted among the copied ones.
    EXPECT_EQ(host.LastStatus(), "1 files copied");
    EXPECT_EQ(FileSelectorModel::TreeCopyDestination(), scratch.path() + "deep/tree/");
    // Each kind of copy remembers its own destination, so copying with folders must not change the
    // one for plain copies.
    EXPECT_EQ(FileSelectorModel::CopyDestination(), "");
}

// A backslash is a byte of a name on this system: a copy with folders keeps
// it, at the start of a name and around "..", and stays inside.
TEST_F(FileSelectorModelTest, CopyWithFoldersKeepsBackslashesInNames) {
    const std::string dir = scratch.Folder("night\\2/");
    // In the source each pair of backslashes stands for one. The second name is therefore a single
    // file name that contains "..", not a way up to another folder.
    const std::string names[] = {"\\lead.zc", "x\\..\\y.zc"};
    for (const std::string& name : names) ASSERT_TRUE(WriteZc(dir + name, "X"));
    model.ListFolder(dir);
    ASSERT_EQ(Texts(model), (std::vector<std::string>{names[0], names[1]}));
    model.MarkAll();
    const std::string tree = scratch.path() + "tree/";
    host.folderAnswer = tree;
    model.CopyMarkedFilesWithFolders();
    for (const std::string& name : names)
        EXPECT_EQ(qwtest::ReadFile(tree + name), qwtest::ReadFile(dir + name)) << name;
    // This file would exist if the leading backslash had been taken for a separator and dropped.
    EXPECT_FALSE(Exists(tree + "lead.zc"));
    EXPECT_EQ(host.LastStatus(), "2 files copied");
}

TEST_F(FileSelectorModelTest, DeleteMarkedInAFolder) {
    const std::string dir = Night();
    model.OpenLocation(dir + "b.zc.@0", 1);
    model.OnDeleteMarked();
    EXPECT_EQ(host.LastStatus(), "No marked files to delete");

    model.MarkItem(1);
    // A denied confirmation keeps the file and its mark, so the second OnDeleteMarked has the same
    // entry to work on.
    host.confirmAnswer = false;
    model.OnDeleteMarked();
    EXPECT_TRUE(Exists(dir + "b.zc"));
    host.confirmAnswer = true;
    model.OnDeleteMarked();
    EXPECT_EQ(host.questions.back(), "This will delete all marked files!\n\nAre you sure ??");
    EXPECT_FALSE(Exists(dir + "b.zc"));
    EXPECT_EQ(Texts(model), (std::vector<std::string>{"A.ZC", "c.12#"}));
    EXPECT_EQ(model.GetCurrentPath(), dir + "c.12#");  // the next unmarked entry
    EXPECT_EQ(host.LastStatus(), "All marked files deleted");
    EXPECT_EQ(host.ownerNotified, 1);

    // With every entry deleted the model ends in the same state as after opening an empty folder:
    // no path and nothing current.
    model.MarkAll();
    model.OnDeleteMarked();
    EXPECT_EQ(model.GetCount(), 0);
    EXPECT_EQ(model.GetCurrentPath(), "");
    EXPECT_FALSE(model.IsCurrentValid());
}

TEST_F(FileSelectorModelTest, DeleteMarkedOnAPastedListRemovesTheDeletedEntries) {
    const std::string dir = scratch.Folder("p/");
    for (const char* n : {"P1.12#", "P2.12#", "P3.12#"}) ASSERT_TRUE(WriteZc(dir + n, ""));
    // Each line holds the folder, a blank, the name and the sub index, so the entries are full
    // paths with the sub indexes 1, 2 and 3.
    model.FillFromListText(dir + " P1.12# 1\n" + dir + " P2.12# 2\n" + dir + " P3.12# 3\n");
    model.MarkItem(0);
    model.MarkItem(1);
    model.OnDeleteMarked();
    EXPECT_FALSE(Exists(dir + "P1.12#"));
    EXPECT_FALSE(Exists(dir + "P2.12#"));
    EXPECT_EQ(Texts(model), std::vector<std::string>{dir + "P3.12#"});
    EXPECT_EQ(model.GetCurrentPath(), dir + "P3.12#");
    // The sub index belongs to the entry: P3 brings its own 3 and does not take over the 1 of the
    // deleted entry that was current.
    EXPECT_EQ(model.GetSubIndex(), 3);
    EXPECT_EQ(model.GetMarkedCount(), 0);
}

TEST_F(FileSelectorModelTest, CancelReturnsToThePreviousRecord) {
    const std::string dir = Night();
    const std::string other = scratch.Folder("night2/");
    ASSERT_TRUE(WriteZc(other + "z.zc", ""));
    model.OpenLocation(dir + "b.zc.@4", 1);
    model.KeepAsPrevious();
    // First a change within the same folder is undone, further down a change to another folder,
    // where the old one has to be listed again.
    model.SelectItem(2);
    model.RestorePrevious();
    EXPECT_EQ(model.GetLocation(), dir + "b.zc.@4");
    EXPECT_EQ(host.ownerNotified, 1);
    model.KeepAsPrevious();
    model.ListFolder(other);
    model.RestorePrevious();
    EXPECT_EQ(model.GetLocation(), dir + "b.zc.@4");
    EXPECT_EQ(model.GetCount(), 3);
}

}  // namespace
