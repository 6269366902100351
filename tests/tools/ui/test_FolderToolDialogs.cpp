// The folder and file tool dialogs driven as a user does: the menu commands
// open them, their runs go through the worker and leave their files, and
// Stop, cancelled questions and refused outputs show what they should.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>
#include <map>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "formats/VRfileVML.h"
#include "filtering/VRscanRun.h"
#include "formats/VRfilterResult.h"
#include "formats/ZcFileHeader.h"
#include "platform/ui/MessageBox.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"
#include "tests/tools/ZcFixtures.h"
#include "tools/ui/DLGunsplitter.h"
#include "tools/ui/DatFileGenerator.h"
#include "tools/ui/DlgFolderSplitter.h"
#include "tools/ui/DlgVNLtoMAP.h"
#include "tools/ui/FolderToolCommands.h"
#include "tools/ui/LabelCounter.h"
#include "tools/ui/VMLsubsampler.h"

namespace fs = std::filesystem;
using zcfix::At;

namespace {

// Keeps the text of each message box raised while the object lives and answers it with OK, so no
// box waits for a user. The guard's lambda holds this object's address, so a Boxes stays where it
// was built and is not copied or moved.
struct Boxes {
    std::vector<QString> texts;
    // Declared after texts on purpose: members are destroyed in reverse order, so the guard goes
    // first and its lambda has no chance to append to a dead vector.
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return platform::IDOK;
    }};
};

// Answers the file and folder questions from queues (empty: cancelled).
struct Answers {
    // Each answer is taken from the front and removed, so a test queues one entry per question in
    // the order they will be asked, and refills the queue before the next run.
    std::vector<std::string> paths, folders;
    Answers() {
        // The arguments are ignored, so questions for input and output files draw on the same
        // queue; only the order of the entries decides which gets which.
        FolderJobDlg::SetPathChooser([this](QWidget*, bool, const QString&, const QString&) {
            if (paths.empty()) return QString();
            const QString p = QString::fromStdString(paths.front());
            paths.erase(paths.begin());
            return p;
        });
        FolderJobDlg::SetFolderPicker([this](QWidget*, const QString&, const QString&) {
            if (folders.empty()) return QString();
            const QString p = QString::fromStdString(folders.front());
            folders.erase(folders.begin());
            return p;
        });
    }
    // The two hooks are static and their lambdas point into this object. Putting empty functions
    // back keeps a later dialog from calling into a destroyed Answers.
    ~Answers() {
        FolderJobDlg::SetPathChooser({});
        FolderJobDlg::SetFolderPicker({});
    }
};

// Waits until the dialog reports its worker thread, so that a test does not press buttons ahead of
// it. The ASSERT returns from this helper only: a timeout is recorded as a failure, but the
// calling test goes on.
void ShowAndWait(FolderJobDlg& d) {
    d.show();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return d.GetRunningThread() != nullptr; }));
}

// Pumps the event loop rather than blocking, because the end of a run has to reach the dialog on
// this same thread. Status texts and files are examined only after this has returned.
void RunAndWait(FolderJobDlg& d) {
    d.RunButton()->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !d.IsRunning(); }));
}

}  // namespace

// The menu's Split and UnSplit commands ask for the folder, open their
// dialogs, and GO sorts the files into night folders and back.
TEST(FolderToolDialogs, SplitAndUnsplitFromTheMenu) {
    // The configuration is a global shared by all tests in the process; starting from a fresh one
    // keeps folders and choices left by an earlier test out of this one.
    theConfiguration = VRconfiguration();
    // Registered before the frame is created, so that the commands are known by the time its menu
    // bar is searched.
    FolderToolCommands::Register();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    // Each list is a way through the menus, from the top menu down to the command, with the
    // ampersands that mark the shortcut keys written as part of the text.
    for (const QStringList& path : std::vector<QStringList>{{"&Tools", "Folder", "&Split folder"},
                                                            {"&Tools", "Folder", "&UnSplit folder"},
                                                            {"&Tools", "Converter", "Dat: Glue Vireta files"},
                                                            {"&Tools", "Converter", "VNL to MAP"},
                                                            {"&Tools", "Count &Labels"},
                                                            {"&Tools", "Subsample VML file"}}) {
        QAction* a = qwtest::MenuItem(frame->menuBar(), path);
        ASSERT_NE(a, nullptr) << path.join('|').toStdString();
        EXPECT_TRUE(a->isEnabled()) << path.join('|').toStdString();
    }

    qwtest::ScratchDir dir;
    // The names carry date and time, and a night runs past midnight: 031000 on 15 July belongs to
    // the night of the 14th, while 200000 on the same date starts the night of the 15th. Three
    // files therefore make two folders. The one-letter contents show later that each file arrived
    // as itself.
    dir.Write("20200714_210000.zc", "a");
    dir.Write("20200715_031000.zc", "b");
    dir.Write("20200715_200000.zc", "c");
    Answers answers;
    Boxes boxes;
    // Prepares the handling of a dialog that is not open yet. It has to be called before
    // trigger(), which returns only when the dialog has been closed again; the checks after
    // trigger() rely on the run being over by then.
    auto driveOpenDialog = [&](bool move) {
        // move is captured by value because this callback runs after driveOpenDialog has returned,
        // when a reference to its parameter would dangle.
        return qwtest::WhenShown<DlgFolderSplitter>([move](DlgFolderSplitter* d) {
            ASSERT_TRUE(qwtest::PumpUntil([&] { return d->GetRunningThread() != nullptr; }));
            (move ? d->MoveButton() : d->CopyButton())->click();
            RunAndWait(*d);
            EXPECT_EQ(d->StatusText(), "Finished");
            d->CloseButton()->click();
        });
    };
    // One entry is enough: the command asks for the folder once, before its dialog opens, and the
    // dialog takes it over.
    answers.folders = {dir.path()};
    auto answer = driveOpenDialog(true);
    qwtest::MenuItem(frame->menuBar(), {"&Tools", "Folder", "&Split folder"})->trigger();
    // The listing holds the two night folders and nothing else, so the files were moved and not
    // copied.
    EXPECT_EQ(qwtest::FilesIn(dir.path()), (std::vector<std::string>{"20200714", "20200715"}));
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "20200714/20200715_031000.zc"), "b");
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "20200715/20200715_200000.zc"), "c");

    // The first command used up the queued folder, so it is queued again; an empty queue would
    // count as a cancelled question.
    answers.folders = {dir.path()};
    answer = driveOpenDialog(true);
    qwtest::MenuItem(frame->menuBar(), {"&Tools", "Folder", "&UnSplit folder"})->trigger();
    EXPECT_EQ(qwtest::FilesIn(dir.path()),
              (std::vector<std::string>{"20200714_210000.zc", "20200715_031000.zc", "20200715_200000.zc"}));
    // The files being back is not enough: the night folder they came from must be gone too.
    EXPECT_FALSE(fs::exists(dir.path() + "20200714"));

    // Cancelling the folder question says so and opens the dialog with the
    // last folder and the last choice (Move).
    answer = qwtest::WhenShown<DlgFolderSplitter>([&](DlgFolderSplitter* d) {
        // The folder queue is empty at this point, so the picker returned an empty name, and still
        // the dialog opens on the folder of the run before.
        EXPECT_EQ(d->Folder(), dir.path());
        EXPECT_TRUE(d->MoveChosen());
        d->CloseButton()->click();
    });
    qwtest::MenuItem(frame->menuBar(), {"&Tools", "Folder", "&Split folder"})->trigger();
    // Boxes has been collecting since before the first Split, so a single entry also shows that
    // neither earlier run raised a box.
    EXPECT_EQ(boxes.texts, std::vector<QString>{"Cancelled by user"});
    // The frame was declared before the scratch folder and the stubs, so it would outlive them;
    // resetting it here destroys it while they are all still in place.
    frame.reset();
}

TEST(FolderToolDialogs, DatGeneratorGluesTheChosenFolder) {
    qwtest::ScratchDir dir;
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200701_210000.zc"), At(2020, 7, 1, 21, 0), "Pip"));
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200701_210100.zc"), At(2020, 7, 1, 21, 1), "Myo"));
    // The unreadable file sorts between the two good ones (210000, 210050, 210100), so the run has
    // to report it and carry on to reach the last.
    const std::string bad = dir.Write("20200701_210050.zc", "garbage");
    std::string remembered;
    Answers answers;
    Boxes boxes;
    {
        // remembered is passed by reference and is the way the chosen folder comes back to the
        // caller; it is read after the dialog is gone.
        DatFileGenerator d("", remembered);
        ShowAndWait(d);
        EXPECT_EQ(d.SourceText(), "No File Selected");
        // Queued before the click, because choosing button 2 is what asks for the folder.
        answers.folders = {dir.path()};
        d.ChoiceButton(2)->click();
        EXPECT_EQ(d.ChoiceButton(2)->text(), "OTHER");
        RunAndWait(d);
        EXPECT_EQ(d.StatusText(), "Done: 2 files glued");
        // An ASSERT, since the next line indexes the first box and must not run on an empty
        // vector.
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromStdString(bad))) << boxes.texts[0].toStdString();
    }
    EXPECT_EQ(remembered, dir.path());
    EXPECT_TRUE(fs::exists(dir.path() + "Glued.DAT"));
    // The file named here comes after the unreadable one, which shows that the list continues past
    // it.
    EXPECT_NE(qwtest::ReadFile(dir.path() + "Glued.txt").find("File: 20200701_210100.zc"), std::string::npos);
}

TEST(FolderToolDialogs, VnlToMapWritesTheSums) {
    qwtest::ScratchDir dir;
    // Rows a and b lie within the five minutes from 21:00:00 to 21:04:59, and row c falls on the
    // first second of the next five. A sum that put the border one second off would move b or c to
    // the wrong line.
    const std::string list = dir.Write("l.vnl",
                                       "Vireta List File\n!/data/\n$Path\tDate\tTime\tPip\tMyo\n"
                                       "a\t2020-07-01\t21:01:10\t2\t0\n"
                                       "b\t2020-07-01\t21:04:59\t1\t0\n"
                                       "c\t2020-07-01\t21:05:00\t4\t0\n");
    const std::string out = dir.File("map.txt");
    Answers answers;
    Boxes boxes;
    std::string offered;
    // This hook is static as well and holds a reference to the local offered, so it is replaced
    // further down and emptied before the test returns.
    DlgVNLtoMAP::SetFieldChooser([&](const std::string& names, const std::string&) {
        offered = names;
        return std::string("Pip");
    });
    {
        DlgVNLtoMAP d;
        ShowAndWait(d);
        EXPECT_EQ(d.StatusText(), "Ready");
        // A click toggles, so these lines count on both boxes being clear when the dialog opens.
        d.TimeBox()->click();
        d.NumberBox()->click();
        d.SumButton(2)->click();
        // The run asks for the list first and for the output second.
        answers.paths = {list, out};
        RunAndWait(d);
        EXPECT_TRUE(boxes.texts.empty());
    }
    // Only the count columns are offered, each followed by a tab, the last one included; path,
    // date and time are left out.
    EXPECT_EQ(offered, "Pip\tMyo\t");
    // Sum button 2 adds up five minutes at a time, and each line carries the second before its
    // period begins: 2 + 1 = 3 for the period from 21:00:00, written as 20:59:59, and 4 for the
    // one from 21:05:00, written as 21:04:59.
    EXPECT_EQ(qwtest::ReadFile(out), "20:59:59\t3\n21:04:59\t4\n");

    // The options are kept; "<none>" ends with "File Error".
    DlgVNLtoMAP::SetFieldChooser([](const std::string&, const std::string&) { return std::string(); });
    {
        DlgVNLtoMAP d;
        ShowAndWait(d);
        EXPECT_TRUE(d.TimeBox()->isChecked());
        EXPECT_TRUE(d.SumButton(2)->isChecked());
        EXPECT_FALSE(d.DateBox()->isChecked());
        answers.paths = {list, out};
        // Clicked without waiting for a run: the box is expected by the time the click returns.
        d.RunButton()->click();
        EXPECT_EQ(boxes.texts, std::vector<QString>{"File Error"});
    }
    DlgVNLtoMAP::SetFieldChooser({});
}

TEST(FolderToolDialogs, LabelCounterWritesItsTableAndKeepsItsSettings) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir;
    // Both recordings lie one folder below the start folder, which is why level 0 finds nothing
    // later on and level 1 finds two files.
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("site/20200501_210300.zc"), At(2020, 5, 1, 21, 3), "Pip,Myo"));
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("site/20200501_210400.zc"), At(2020, 5, 1, 21, 4), "Pip"));
    Answers answers;
    Boxes boxes;
    const std::string out = dir.File("counts_5min.txt");
    {
        LabelCounter d;
        ShowAndWait(d);
        EXPECT_FALSE(d.UseBox()->isEnabled());  // "File" has no period
        // No folder has been queued yet, so this first click is the cancelled question.
        d.ChangeButton()->click();
        EXPECT_EQ(boxes.texts, std::vector<QString>{"Cancelled by user"});
        answers.folders = {dir.path()};
        d.ChangeButton()->click();
        EXPECT_EQ(d.StartFolder(), dir.path());
        d.LevelButton(1)->click();
        d.FormatButton(2)->click();
        d.DummyButton(2)->click();
        // Format 2 has a period, which frees the box; the pickers stay disabled until the box is
        // ticked as well.
        EXPECT_TRUE(d.UseBox()->isEnabled());
        EXPECT_FALSE(d.FromPicker()->isEnabled());
        d.UseBox()->click();
        EXPECT_TRUE(d.FromPicker()->isEnabled());
        // The second click clears the box again, so the runs below are not limited to the pickers'
        // period.
        d.UseBox()->click();
        // The start folder itself holds no recording: said, not "Done".
        d.LevelButton(0)->click();
        answers.paths = {dir.File("top_5min.txt")};
        RunAndWait(d);
        EXPECT_EQ(d.StatusText(), QString::fromStdString("No ZC files found in " + dir.path()));
        d.LevelButton(1)->click();
        answers.paths = {out};
        RunAndWait(d);
        EXPECT_EQ(d.StatusText(), "Done (2 files counted)");
    }
    // 21:03 and 21:04 both fall in the five minutes from 21:00, shown as 09:00 on the twelve-hour
    // clock. The first file carries Pip and Myo, the second Pip alone, so Pip counts 2, Myo 1 and
    // NumFiles 2. Lines end in CR LF.
    EXPECT_EQ(qwtest::ReadFile(out),
              "Folder1\tNight\tTime\tLabel\tNumber\r\n"
              "site\t2020/05/01\t09:00\tMyo\t1\r\n"
              "site\t2020/05/01\t09:00\tPip\t2\r\n"
              "site\t2020/05/01\t09:00\tNumFiles\t2\r\n");
    EXPECT_EQ(theConfiguration.LabelCounterInFolder, dir.path());
    // Despite its name, this setting holds the full path of the output file and not just its
    // folder.
    EXPECT_EQ(theConfiguration.LabelCounterOutFolder, out);
    EXPECT_EQ(theConfiguration.LabelCounterLevels, 1);
    EXPECT_EQ(theConfiguration.LabelCounterFormat, 2);
    EXPECT_EQ(theConfiguration.LabelCounterDummy, 2);
    // A second dialog is only constructed, not shown: the stored choices must already be on its
    // buttons by then.
    LabelCounter again;
    EXPECT_TRUE(again.FormatButton(2)->isChecked());
    EXPECT_TRUE(again.LevelButton(1)->isChecked());
}

// A table that cannot be written names the file and the system's reason
// after the message, and the earlier file stays: on a full disk (the
// process's file size limit fails the write as ENOSPC would) and where the
// name is taken by a folder.
TEST(FolderToolDialogs, LabelCounterNamesTheTableNotWrittenAndWhy) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir;
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200501_210300.zc"), At(2020, 5, 1, 21, 3), "Pip,Myo"));
    const std::string out = dir.File("counts_file.txt");
    const std::string taken = dir.File("taken_file.txt");
    fs::create_directory(taken);
    struct Case {
        std::string path;
        bool fullDisk;
        std::string box;
    };
    // Each expected box is the message, an empty line and the reason. The first case fails while
    // writing and so ends with the system's text for EFBIG; the second is refused at opening,
    // because the path is a directory.
    const Case cases[] = {
        {out, true, "Output File Error\n\nCannot write " + out + ": " + std::strerror(EFBIG)},
        {taken, false, "Cannot open output file\n\n" + taken + " is not a regular file"},
    };
    // Written before any limit is set, since the limit holds for the whole process and would hit
    // this write too.
    dir.Write("counts_file.txt", "earlier counts");
    Answers answers;
    Boxes boxes;
    LabelCounter d;
    ShowAndWait(d);
    // Chosen once: the start folder stays in the dialog for both cases, while the output path is
    // asked for at each run.
    answers.folders = {dir.path()};
    d.ChangeButton()->click();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        boxes.texts.clear();
        answers.paths = {c.path};
        {
            // The optional lets one loop body serve both cases and lifts the limit at the closing
            // brace, before the checks, so other files the process writes are not cut short.
            std::optional<FileSizeLimit> full;
            if (c.fullDisk) full.emplace(4);
            RunAndWait(d);
        }
        EXPECT_EQ(boxes.texts, std::vector<QString>{QString::fromStdString(c.box)});
        EXPECT_FALSE(d.StatusText().startsWith(QStringLiteral("Done")));
    }
    // The old text survives whole, so the failed write did not go straight over the existing file.
    EXPECT_EQ(qwtest::ReadFile(out), "earlier counts");
    EXPECT_TRUE(fs::is_directory(taken));
    theConfiguration = VRconfiguration();
}

// The period pickers show the stored times in the format's clock ("hhmm"
// and AM or PM: a quarter past midnight reads "1215 AM") or date from the
// moment the dialog opens.
TEST(FolderToolDialogs, LabelCounterPickersShowTheStoredTimes) {
    theConfiguration = VRconfiguration();
    // Both values hold a date and a time. Set before the dialog is constructed, which reads them
    // from the configuration.
    theConfiguration.LabelCounterFromTime = VRT64(2020, 7, 15, 21, 30, 0, 0);
    theConfiguration.LabelCounterToTime = VRT64(2020, 7, 16, 0, 15, 0, 0);
    theConfiguration.LabelCounterFormat = 2;  // 5 min
    {
        LabelCounter d;
        d.show();
        EXPECT_EQ(d.FromPicker()->text(), "0930 PM");
        EXPECT_EQ(d.ToPicker()->text(), "1215 AM");
        // Only the display changes: the same two stored values now show their dates where they
        // showed their times.
        d.FormatButton(7)->click();  // Night
        EXPECT_EQ(d.FromPicker()->text(), "15 Jul 2020");
        EXPECT_EQ(d.ToPicker()->text(), "16 Jul 2020");
    }
    theConfiguration = VRconfiguration();
}

TEST(FolderToolDialogs, SubsamplerRefusesItsInputAsOutput) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir;
    const std::string input = dir.File("site_VML.txt");
    {
        VRfileVML vml;
        // Opening returns 1 on success. The header goes in first, the file name is set before the
        // record it belongs to, and Close comes before the bytes are read for comparison.
        ASSERT_EQ(vml.OpenForWrite(input), 1);
        vml.WriteHeader("/data/");
        vml.SetFileName("a.zc");
        vml.WriteRecord(VRfilterResult());
        ASSERT_TRUE(vml.Close());
    }
    const std::string before = qwtest::ReadFile(input);
    Answers answers;
    Boxes boxes;
    {
        VMLsubsampler d;
        ShowAndWait(d);
        EXPECT_EQ(d.RecordsBox()->value(), 1000);
        d.RunButton()->click();  // nothing loaded: nothing happens
        EXPECT_TRUE(boxes.texts.empty());
        answers.paths = {input};
        d.LoadButton()->click();
        EXPECT_EQ(theConfiguration.VMLsubsamplerPath, input);
        // The input path is given again, this time as the answer to the output question.
        answers.paths = {input};
        d.RunButton()->click();
        EXPECT_EQ(boxes.texts, std::vector<QString>{"The output file cannot be the input file"});
        // The comparison shows that the refusal comes before the file is opened for writing, which
        // would already have emptied it.
        EXPECT_EQ(qwtest::ReadFile(input), before);
        // The same dialog goes on after the refusal, with its input still loaded; a new output
        // name is all it needs.
        answers.paths = {dir.File("out_VML.txt")};
        d.RunButton()->click();
        EXPECT_TRUE(fs::exists(dir.File("out_VML.txt")));
        // Changed after the last run and checked once the dialog is gone, so the setting is kept
        // without another run.
        d.RecordsBox()->setValue(250);
    }
    EXPECT_EQ(theConfiguration.VMLsubsamplerMax, 250);
}

// The joint: a measures file written by a batch scan over two nights of
// recordings, subsampled from the menu's "Subsample VML file" at 4 records
// per folder, holds 4 records of each night, and the status says so.
TEST(FolderToolDialogs, SubsamplerTakesTheScansMeasuresPerFolder) {
    theConfiguration = VRconfiguration();
    qwtest::ScratchDir dir;
    for (int night = 0; night < 2; ++night)
        for (int i = 0; i < 3; ++i) {
            fs::create_directories(dir.path() + "tree/n" + std::to_string(night));
            // Recordings of one night start a minute apart, at 22:00, 22:01 and 22:02, so each
            // gets its own name from MakeFileName.
            const VRT64 start(2026, 6, 1 + night, 22, i, 0, 0);
            ASSERT_EQ(qwtest::WriteSweepCalls(
                          dir.path() + "tree/n" + std::to_string(night) + "/" + ZcFileHeader::MakeFileName(start, true),
                          3, 30, 40000, start),
                      "");
        }
    dir.Write("all.vrf", "smooth= 64\r\n");
    VRscanSettings scan;
    scan.inTree = dir.path() + "tree/";
    scan.useFilter = 1;
    scan.filterFile = dir.path() + "all.vrf";
    scan.outSpec = dir.path() + "S";
    scan.outType = VRscanSettings::kMeasures;
    VRscanRun run;
    ASSERT_EQ(run.Run(scan), VRscanRun::Outcome::Done) << run.GetMessage();
    ASSERT_EQ(run.GetFilesScanned(), 6);
    // The scan builds this name from the output spec S, the filter file's name without its
    // extension, and the ending for measures.
    const std::string measures = dir.path() + "S_all_VML.txt";
    // Counts records by the folder the reader reports after each one; the loop ends at the first
    // result other than 1.
    const auto perFolder = [](const std::string& path) {
        std::map<std::string, int> n;
        VRfileVML in;
        EXPECT_EQ(in.OpenForRead(path), 1) << path;
        for (VRfilterResult r; in.ReadRecord(r) == 1;) ++n[in.GetFolder()];
        return n;
    };
    const auto scanned = perFolder(measures);
    ASSERT_EQ(scanned.size(), 2u);
    for (const auto& [folder, n] : scanned) ASSERT_EQ(n, 9) << folder;  // 3 calls in each of 3 recordings

    FolderToolCommands::Register();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    Answers answers;
    Boxes boxes;
    QString status;
    // trigger() below does not return while the dialog is open, so the work is queued first and
    // runs from the dialog's own event loop, where it is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<VMLsubsampler*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(qwtest::PumpUntil([&] { return d->GetRunningThread() != nullptr; }));
        d->RecordsBox()->setValue(4);
        answers.paths = {measures};
        d->LoadButton()->click();
        answers.paths = {dir.path() + "sub_VML.txt"};
        d->RunButton()->click();
        // Copied out before the close, so the check after trigger() does not need the dialog any
        // more.
        status = d->StatusText();
        d->CloseButton()->click();
    });
    qwtest::MenuItem(frame->menuBar(), {"&Tools", "Subsample VML file"})->trigger();
    EXPECT_TRUE(boxes.texts.empty());
    // 18 is 2 folders of 9 records, and 8 is the limit of 4 taken from each; a limit over the
    // whole file would have copied 4.
    EXPECT_EQ(status, QStringLiteral("8 of 18 records copied from 2 folders"));
    const auto sub = perFolder(dir.path() + "sub_VML.txt");
    EXPECT_EQ(sub, (std::map<std::string, int>{{dir.path() + "tree/n0/", 4}, {dir.path() + "tree/n1/", 4}}));
    frame.reset();
    theConfiguration = VRconfiguration();
}
