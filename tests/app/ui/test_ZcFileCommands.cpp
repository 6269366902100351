// The zero-crossing view's file commands as a user drives them in the
// running program: marking (by key, by label, by filter), stepping through
// marked files with the change delay, relabelling the marked files, pasting
// a file list, and the items that stay disabled until their window exists.
#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/FileSelector.h"
#include "core/ui/FolderChooser.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/MakeWaveRequest.h"
#include "formats/ui/WaveDialog.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRView.h"
#include "display/ui/ViewToolDialogs.h"
#include "formats/ViretaFile.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/app/ui/ZcViewFixture.h"

namespace {

using qwtest::PumpUntil;

// The species field of a recording, as its header holds it.
std::string Species(const std::string& path) {
    // The file is loaded afresh on each call, so the result is what stands on disk, not what the
    // program holds in memory. A file that fails to load gives a marker text, which makes a failed
    // comparison readable.
    ViretaFile f;
    std::string field;
    if (!f.LoadFile(path) || !f.GetSpeciesField(field)) return "<unreadable>";
    const std::size_t end = field.find_last_not_of(' ');
    // The field is padded with blanks: "Myo" followed by blanks has its last other character at 2,
    // so three characters are kept. A field of blanks alone gives npos and becomes an empty
    // string.
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

// A failed ASSERT here leaves only this helper; the caller carries on with its next statement.
void SetSpecies(const std::string& path, const std::string& species) {
    ViretaFile f;
    ASSERT_TRUE(f.LoadFile(path)) << f.GetErrorText();
    f.SetSpeciesField(species);
    ASSERT_TRUE(f.RewriteHeader()) << f.GetErrorText();
}

class ZcFileCommands : public qwtest::RunningProgram {
protected:
    ZcFileCommands() : RunningProgram("zcfiles") {}
    void SetUp() override {
        Reset();
        // The closing slash lets the tests join folder and file name directly.
        folder = dir.Folder("bats") + "/";
        // a, c: calls from 80 kHz down; b, d: from 60 kHz down. a, b labelled.
        struct File {
            const char* name;
            double fromHz;
            const char* species;
        } files[] = {{"a.zc", 80000, "Myo"}, {"b.zc", 60000, "Pip,Myo"}, {"c.zc", 80000, ""}, {"d.zc", 60000, ""}};
        for (const File& f : files) {
            ASSERT_EQ(qwtest::WriteSweepCalls(folder + f.name, 3, 30, 40000, std::nullopt, f.fromHz, 40000), "");
            // An empty species starts with the terminating zero, so c and d keep the header the
            // writer gave them.
            if (*f.species) SetSpecies(folder + f.name, f.species);
        }
        // Named like a recording, but not one.
        std::ofstream(folder + "e.zc", std::ios::binary) << "not a recording";
        filterPath = dir.path() + "high.vrf";
        // The limit of 70000000 is 70 kHz in the filter's units. It lies between the two starting
        // frequencies, so the calls of a and c (80 kHz) pass and those of b and d (60 kHz) do not.
        // Binary mode keeps the line ends as written.
        std::ofstream(filterPath, std::ios::binary) << "smooth= 64\r\nuseFmax= 1\r\nminFmax= 70000000\r\n";

        // The files must all exist by now, because the list is expected to hold them as soon as
        // the program has opened a.zc.
        StartProgram(folder + "a.zc");
        selector = dynamic_cast<FileSelector*>(view->Selector());
        ASSERT_NE(selector, nullptr);
        ASSERT_TRUE(Settle());
        view->setFocus();
    }
    // The file commands need the file's data, not its picture.
    bool Settle() { return RunningProgram::Settle(Until::DataReady); }
    // Sends a press without its release, so two calls in a row act as a key held down. A text,
    // where given, travels with the event as typed; otherwise QTest makes one from the key code.
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
        if (text.isEmpty())
            QTest::keyPress(view, key, mods);
        else
            QTest::sendKeyEvent(QTest::KeyAction::Press, view, key, text, mods);
    }
    // A full stroke. The release matters for the stepping keys, where a second press without it
    // counts as a repeat.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
        Press(key, mods, text);
        QTest::keyRelease(view, key, mods);
    }
    // Walks the list by index, so the names come in list order and can be compared with a fixed
    // vector.
    std::vector<std::string> Marked() const {
        std::vector<std::string> out;
        for (int i = 0; i < selector->GetEntryCount(); ++i)
            if (selector->Model().IsMarked(i)) out.push_back(selector->GetFileName(i));
        return out;
    }
    std::string Current() const { return PathString(selector->GetCurrentPath()).GetFileName(); }
    // The states are refreshed first; without that the action would still show whatever the last
    // refresh had set.
    bool Enabled(int id) {
        frame->UpdateCommandStates();
        return frame->CommandAction(id)->isEnabled();
    }
    // Clears the old marks first, so exactly the given entries are marked afterwards; an empty
    // list leaves none. It works on the list directly and does not depend on the commands under
    // test.
    void Mark(std::initializer_list<int> entries) {
        selector->OnUnmarkAll();
        for (int i : entries) selector->MarkItem(i);
    }

    std::string folder;
    std::string filterPath;
    // Null until SetUp has started the program; Marked, Current and Mark all use it unchecked.
    FileSelector* selector = nullptr;
};

TEST_F(ZcFileCommands, MarkingKeysAndMenuItemsMarkExactlyTheirEntries) {
    ASSERT_EQ(Current(), "a.zc");
    Key(Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(Marked(), (std::vector<std::string>{"a.zc"}));
    EXPECT_TRUE(view->StatusText().ends_with("  [+]")) << view->StatusText();
    Key(Qt::Key_R, Qt::AltModifier);
    // Reversing swaps every mark: a alone was marked, so the other four are now, and the status
    // line of a loses its sign.
    EXPECT_EQ(Marked(), (std::vector<std::string>{"b.zc", "c.zc", "d.zc", "e.zc"}));
    EXPECT_FALSE(view->StatusText().ends_with("[+]"));
    Key(Qt::Key_U, Qt::AltModifier);
    EXPECT_TRUE(Marked().empty());

    struct Case {
        int command;
        std::vector<std::string> marked;
    } cases[] = {
        {cmd::kMarkAll, {"a.zc", "b.zc", "c.zc", "d.zc", "e.zc"}},  // Mark All
        {cmd::kUnmarkAll, {}},                                      // Unmark All
        {cmd::kMarkCurrent, {"a.zc"}},                              // Mark
        {cmd::kReverseAll, {"b.zc", "c.zc", "d.zc", "e.zc"}},       // Reverse All
        {cmd::kMarkIfLabelled, {"a.zc", "b.zc"}},                   // Mark if labelled
    };
    // The cases build on each other and their order counts. Reverse All gives b to e only because
    // Mark left a alone marked, and "Mark if labelled" then has to take the marks off c, d and e
    // as well as add a.
    for (const Case& c : cases) {
        ASSERT_TRUE(Enabled(c.command)) << c.command;
        ASSERT_TRUE(frame->RouteCommand(c.command));
        EXPECT_EQ(Marked(), c.marked) << c.command;
    }
    // Unmark acts on the current entry, which the list marked.
    EXPECT_TRUE(view->EntryMarked());
    // Of a and b, left marked by the last case, only the current entry a loses its mark.
    ASSERT_TRUE(frame->RouteCommand(cmd::kUnmarkCurrent));
    EXPECT_EQ(Marked(), (std::vector<std::string>{"b.zc"}));

    // Mark if desired label: the label asked for is kept for next time.
    std::string offered;
    // The label goes both ways through the reference: it arrives holding the configured label and
    // leaves holding the answer. Returning true accepts it.
    CallViewServices::Instance().askDesiredLabel = [&](QWidget*, std::string& label) {
        offered = label;
        label = "Pip";
        return true;
    };
    theConfiguration.DesiredLabel = "Myo";
    ASSERT_TRUE(frame->RouteCommand(cmd::kMarkIfDesiredLabel));
    EXPECT_EQ(offered, "Myo");
    EXPECT_EQ(theConfiguration.DesiredLabel, "Pip");
    // The species field of b is "Pip,Myo", so one label out of a comma-separated list is enough
    // for a match. The file a, with "Myo" alone, is left out.
    EXPECT_EQ(Marked(), (std::vector<std::string>{"b.zc"}));
}

// The file list is on the Go menu beside the steps through it, with its
// key shown, and opens from there as from Shift+L.
TEST_F(ZcFileCommands, TheGoMenuOpensTheFileListShowingItsKey) {
    QAction* openHere = frame->CommandAction(cmd::kOpenHere);
    ASSERT_NE(openHere, nullptr);
    QMenu* go = frame->Menu(QStringLiteral("&Go"));
    ASSERT_NE(go, nullptr);
    EXPECT_TRUE(go->actions().contains(openHere));
    // Qt shows the part of a menu text after the tab in the shortcut column. It is display only
    // and binds no key, which is why the key itself is tried further down.
    EXPECT_TRUE(openHere->text().endsWith(QStringLiteral("\tShift+l"))) << openHere->text().toStdString();
    ASSERT_FALSE(selector->isVisible());
    ASSERT_TRUE(Enabled(cmd::kOpenHere));
    openHere->trigger();
    EXPECT_TRUE(PumpUntil([&] { return selector->isVisible(); }));
    // Hidden again so that the second wait can only succeed through the key.
    selector->hide();
    view->setFocus();
    Key(Qt::Key_L, Qt::ShiftModifier, QStringLiteral("L"));
    EXPECT_TRUE(PumpUntil([&] { return selector->isVisible(); }));
    selector->hide();
}

TEST_F(ZcFileCommands, MarkIfPassFilterMarksTheFilesWithPassingCalls) {
    // The mark on d shows two things: a refused command leaves the marks alone, and a later
    // successful one replaces them, since d does not pass the filter.
    Mark({3});
    ASSERT_TRUE(frame->RouteCommand(cmd::kMarkIfPassFilter));
    EXPECT_EQ(boxes, (std::vector<std::string>{"No Filter or Scan activated"}));
    EXPECT_EQ(Marked(), (std::vector<std::string>{"d.zc"}));

    boxes.clear();
    view->State().FilterString = filterPath;
    ASSERT_TRUE(frame->RouteCommand(cmd::kMarkIfPassFilter));
    // e.zc cannot be read: counted apart, not taken for a file without calls.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Files Marked = 2 (4 files scanned, 1 not read)"}));
    EXPECT_EQ(Marked(), (std::vector<std::string>{"a.zc", "c.zc"}));
    EXPECT_TRUE(view->EntryMarked());
    // The status line says so too, not the "All files unmarked" of the start.
    frame->UpdatePanes();
    EXPECT_EQ(frame->PaneText(0).toStdString(), "Files Marked = 2 (4 files scanned, 1 not read)");
}

TEST_F(ZcFileCommands, RelabellingRewritesTheMarkedFilesAndNamesThoseItCannot) {
    struct Case {
        const char* from;
        const char* to;
        std::initializer_list<int> marked;
        const char* status;
    } refusals[] = {
        {"Myotisnattere", "Nyc", {0}, "Original label too long"},
        {"Myo", "Nyctalusnoctu", {0}, "New label too long"},
        {"Myo", "Nyc", {}, "No marked files"},
    };
    // Both long labels have thirteen characters, one over the limit. Each refusal must show in the
    // status pane alone, with no message box, and leave the file on disk as it was.
    for (const Case& c : refusals) {
        theConfiguration.rslReplaceFrom = c.from;
        theConfiguration.rslReplaceTo = c.to;
        Mark(c.marked);
        platform::Send(view, msgVireta, ViretaCode::kRelabelMarked);
        EXPECT_EQ(frame->PaneText(0).toStdString(), c.status);
        EXPECT_EQ(Species(folder + "a.zc"), "Myo");
    }
    EXPECT_TRUE(boxes.empty());

    // Twelve characters are allowed; blanks around the labels do not count.
    theConfiguration.rslReplaceFrom = " Myo ";
    theConfiguration.rslReplaceTo = "Myotisnatter";
    // The file c stays unmarked, and d is marked but has no label to replace.
    Mark({0, 1, 3, 4});
    platform::Send(view, msgVireta, ViretaCode::kRelabelMarked);
    // The count takes in a, b and d: a marked file that could be read is counted even where its
    // species field held nothing to replace.
    EXPECT_EQ(frame->PaneText(0).toStdString(), "3 files modified");  // e.zc is no recording
    EXPECT_EQ(Species(folder + "a.zc"), "Myotisnatter");
    // Only the matching label in the list changes; its neighbour and the comma stay.
    EXPECT_EQ(Species(folder + "b.zc"), "Pip,Myotisnatter");
    EXPECT_EQ(Species(folder + "c.zc"), "");
    EXPECT_EQ(Species(folder + "d.zc"), "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("1 marked files could not be relabelled"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(folder + "e.zc"), std::string::npos) << boxes[0];

    boxes.clear();
    // With only the unreadable file marked the count is zero, which has its own wording, and the
    // box naming the file still comes.
    Mark({4});
    platform::Send(view, msgVireta, ViretaCode::kRelabelMarked);
    EXPECT_EQ(frame->PaneText(0).toStdString(), "No files modified");
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ZcFileCommands, AHeldKeyWaitsForTheDrawingWhileTheChangeDelayIsSet) {
    theConfiguration.ChangeFileDelay_ms = 200;
    Mark({1, 3});
    // ']' held: the first press steps, the repeat finds b still being drawn.
    Press(Qt::Key_BracketRight, Qt::NoModifier, "]");
    EXPECT_EQ(Current(), "b.zc");
    // No events are handled between the press and this check, so b cannot be ready yet. The repeat
    // below depends on that; a Settle here would let it step on to c.
    EXPECT_FALSE(view->DataReady());
    Press(Qt::Key_BracketRight, Qt::NoModifier, "]");
    EXPECT_EQ(Current(), "b.zc");
    // '-' (previous marked) is never held back.
    Press(Qt::Key_Minus, Qt::NoModifier, "-");
    EXPECT_EQ(Current(), "b.zc");  // b is the first marked entry: nothing before it
    // Press leaves the key down, so it is released by hand before the next strokes.
    QTest::keyRelease(view, Qt::Key_Minus);
    ASSERT_TRUE(Settle());

    // Released and pressed again it steps; '=' and '}' step to marked and
    // labelled entries.
    Key(Qt::Key_BracketRight, Qt::NoModifier, "]");
    EXPECT_EQ(Current(), "c.zc");
    ASSERT_TRUE(Settle());
    Key(Qt::Key_Equal, Qt::NoModifier, "=");
    // The marks are still 1 and 3, so from c the next marked entry is d.
    EXPECT_EQ(Current(), "d.zc");
    ASSERT_TRUE(Settle());
    Key(Qt::Key_BraceLeft, Qt::ShiftModifier, "{");
    // Going back from d, c is passed over because it has no label, and b is the nearest labelled
    // entry.
    EXPECT_EQ(Current(), "b.zc");
    ASSERT_TRUE(Settle());
    // Two presses without a release, now with the drawing finished: b is the first marked entry,
    // so '-' stays there whether or not the key is held.
    Press(Qt::Key_Minus, Qt::NoModifier, "-");
    Press(Qt::Key_Minus, Qt::NoModifier, "-");
    EXPECT_EQ(Current(), "b.zc");
    QTest::keyRelease(view, Qt::Key_Minus);
    ASSERT_TRUE(Settle());
    Key(Qt::Key_BracketLeft, Qt::NoModifier, "[");
    EXPECT_EQ(Current(), "a.zc");
    ASSERT_TRUE(Settle());
}

TEST_F(ZcFileCommands, CtrlBracketsMarkOrUnmarkThenStep) {
    Key(Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(Marked(), (std::vector<std::string>{"a.zc"}));
    EXPECT_EQ(Current(), "b.zc");
    ASSERT_TRUE(Settle());
    // The mark goes to the entry being left, so this marks b and shows c, which itself stays
    // unmarked.
    Key(Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(Current(), "c.zc");
    ASSERT_TRUE(Settle());
    Key(Qt::Key_BracketLeft, Qt::ControlModifier);  // c unmarked already: only steps
    EXPECT_EQ(Current(), "b.zc");
    ASSERT_TRUE(Settle());
    // Unmarks b on leaving it. The file a is only arrived at, so the mark from the first stroke
    // remains.
    Key(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(Marked(), (std::vector<std::string>{"a.zc"}));
    EXPECT_EQ(Current(), "a.zc");
    ASSERT_TRUE(Settle());
}

TEST_F(ZcFileCommands, PastingAListOfPathsListsThemAndOpensTheFirst) {
    // Lists name their recordings the old way ("*.??#").
    std::filesystem::copy_file(folder + "d.zc", folder + "P7141205.12#");
    std::filesystem::copy_file(folder + "b.zc", folder + "P7141206.12#");
    // Each path ends in a line break, the last one too, and this must not add an empty third
    // entry.
    QApplication::clipboard()->setText(
        QString::fromStdString(folder + "P7141205.12#\r\n" + folder + "P7141206.12#\r\n"));
    ASSERT_TRUE(Enabled(cmd::kPaste));
    Key(Qt::Key_V, Qt::ControlModifier);
    // The pasted paths replace the five files of the folder in the list; they are not added to
    // them.
    EXPECT_EQ(selector->GetEntryCount(), 2);
    EXPECT_EQ(Current(), "P7141205.12#");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(view->StatusText().ends_with(folder + "P7141205.12#")) << view->StatusText();
}

TEST_F(ZcFileCommands, SaveWritesTheShownFile) {
    const std::string path = folder + "a.zc";
    // The file was written moments ago, and a coarse file clock could give the save the same time.
    // An hour's distance makes the comparison certain. The time is read back afterwards because
    // the file system may round it.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const auto before = std::filesystem::last_write_time(path);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(PumpUntil([&] { return frame->PaneText(0) == "File Saved OK"; }));
    EXPECT_GT(std::filesystem::last_write_time(path), before);
}

TEST_F(ZcFileCommands, GlobalHeaderChangeRewritesTheMarkedFilesOnly) {
    // The text block's place field is 16/40, the species field 56/50.
    std::string asked;
    CallViewServices::Instance().editHeader = [&](QWidget*, std::string& header, const std::string& prompt) {
        asked = prompt;
        EXPECT_EQ(header, std::string(275, ' '));
        // Each text replaces as many blanks as it has characters, so the block keeps its length of
        // 275 and the later offsets still hold.
        header.replace(16, 9, "Wood edge");
        header.replace(56, 3, "Nyc");
        return true;
    };
    ASSERT_TRUE(Enabled(cmd::kGlobalHeaderChange));
    Mark({0, 2, 4});  // a, c and the file that is no recording
    int questions = 0;
    {
        // This guard answers Yes to the question and OK to other boxes, and records both kinds.
        // The braces end it right after the command, before the local counter it refers to is
        // checked.
        platform::MessageBoxAnswerGuard yes{[&](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            if (r.buttons == platform::BoxButtons::YesNo) ++questions;
            return r.buttons == platform::BoxButtons::YesNo ? platform::IDYES : platform::IDOK;
        }};
        ASSERT_TRUE(frame->RouteCommand(cmd::kGlobalHeaderChange));
    }
    EXPECT_EQ(asked, "Alter fields for global headerblank change");
    // Three files are marked but the user is asked once for all of them.
    EXPECT_EQ(questions, 1);
    auto place = [](const std::string& path) {
        ViretaFile f;
        const char* block = f.LoadFile(path) ? f.GetHeaderTextPointer() : nullptr;
        // The text is copied into a string before f, which supplied the pointer, goes out of
        // scope.
        return block ? std::string(block + 16, 9) : std::string("<unreadable>");
    };
    EXPECT_EQ(place(folder + "a.zc"), "Wood edge");
    // The new species is put in front of the labels already there; in c, whose field was empty, it
    // stands alone without a comma.
    EXPECT_EQ(Species(folder + "a.zc"), "Nyc,Myo");
    EXPECT_EQ(place(folder + "c.zc"), "Wood edge");
    EXPECT_EQ(Species(folder + "c.zc"), "Nyc");
    EXPECT_NE(place(folder + "b.zc"), "Wood edge") << "not marked";
    EXPECT_EQ(Species(folder + "b.zc"), "Pip,Myo");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("e.zc"), std::string::npos) << "the file that could not be changed is named";
    // An empty function takes the handler away, which also drops its reference to the local text,
    // and the command must then be disabled.
    CallViewServices::Instance().editHeader = {};
    EXPECT_FALSE(Enabled(cmd::kGlobalHeaderChange)) << "no header dialog, no command";
}

TEST_F(ZcFileCommands, ToolCommandsStayDisabledUntilTheirDialogIsRegistered) {
    for (int id : {cmd::kOpenHeaderTool, cmd::kMakeGpsFile, cmd::kDisperseFiles}) EXPECT_FALSE(Enabled(id)) << id;
    int opened = 0;
    std::string seen;
    // The handler gets the view the command was given to, so a dialog can find the current file
    // through the view's list.
    ViewToolDialogs::Register(cmd::kMakeGpsFile, [&](QuenfelView& v) {
        ++opened;
        seen = v.Selector()->GetCurrentPath();
    });
    EXPECT_TRUE(Enabled(cmd::kMakeGpsFile));
    ASSERT_TRUE(frame->RouteCommand(cmd::kMakeGpsFile));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(seen, folder + "a.zc");
    // The header tool gets the current folder before it opens.
    ViewToolDialogs::Register(cmd::kOpenHeaderTool, [&](QuenfelView&) { ++opened; });
    ASSERT_TRUE(frame->RouteCommand(cmd::kOpenHeaderTool));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(theConfiguration.HeadTreePathCur, folder);
    EXPECT_EQ(theConfiguration.HeadGPSPathCur, folder + "*.*");
    EXPECT_EQ(theConfiguration.HeadFromCur, 1);
    // The registrations are not tied to the fixture and the handlers refer to local variables, so
    // both are taken out before the test ends.
    ViewToolDialogs::Register(cmd::kMakeGpsFile, {});
    ViewToolDialogs::Register(cmd::kOpenHeaderTool, {});
    EXPECT_FALSE(Enabled(cmd::kMakeGpsFile));
}

TEST_F(ZcFileCommands, CopyOpenAndTheWaveFileFromTheFileMenu) {
    // Copy if marked: the list asks for the destination.
    const std::string copies = dir.Folder("copies") + "/";
    Mark({0, 1});
    // Stands in for running the dialog: it fills in the folder as a user would and returns 1 for
    // OK. Any other dialog gets 0, as if cancelled.
    FileSelector::SetDialogRunnerForTesting([&](QDialog* d) {
        auto* chooser = qobject_cast<FolderChooser*>(d);
        if (!chooser) return 0;
        chooser->selectedPath = QString::fromStdString(copies);
        return 1;
    });
    ASSERT_TRUE(frame->RouteCommand(cmd::kCopyMarked));
    // The runner refers to the local folder name, so it is removed as soon as the copy is done.
    FileSelector::SetDialogRunnerForTesting({});
    EXPECT_TRUE(std::filesystem::exists(copies + "a.zc"));
    EXPECT_TRUE(std::filesystem::exists(copies + "b.zc"));
    EXPECT_FALSE(std::filesystem::exists(copies + "c.zc"));

    // Vireta to Wave: the dialog, the output file, then the worker writes it.
    const std::string wav = dir.path() + "a.wav";
    MakeWaveRequest::DialogRunner() = [](WaveDialog& d) {
        d.OnAudible();
        return static_cast<int>(QDialog::Accepted);
    };
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) { return QString::fromStdString(wav); };
    ASSERT_TRUE(frame->RouteCommand(cmd::kExportWave));
    MakeWaveRequest::DialogRunner() = nullptr;
    // The file can exist before the worker has written its samples. A plain wave header takes 44
    // bytes, so a larger size means sound data has arrived. The existence test comes first because
    // file_size throws on a missing file.
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(wav) && std::filesystem::file_size(wav) > 44; }));

    // The tool bar's open button opens a recording in a window of its own.
    QString initialFolder;
    // This dialog belongs to the application and is separate from the view's own file dialog set
    // above.
    app.SetFileDialog([&](const auto& r) {
        initialFolder = r.initialFolder;
        return QString::fromStdString(folder + "c.zc");
    });
    ASSERT_TRUE(frame->RouteCommand(cmd::kOpenFileDialog));
    // The dialog is given the folder without its closing slash, so one is added for the
    // comparison.
    EXPECT_EQ(initialFolder.toStdString() + "/", folder);
    // The window from SetUp stays open beside the new one.
    EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 2);
}

}  // namespace
