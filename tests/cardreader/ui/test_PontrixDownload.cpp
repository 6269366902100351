#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cardreader/CFCconfiguration.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "cardreader/ui/DlgAutosaveParams.h"
#include "core/ui/FolderChooser.h"
#include "platform/ui/MessageBox.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"

namespace fs = std::filesystem;

namespace {

using O = DlgAutosaveParams;
constexpr std::int64_t kHour = 3'600'000'000;

QCheckBox* Box(const O& d, int id) { return qobject_cast<QCheckBox*>(d.Control(id)); }

// A card of one recording of module CARD0001 (2000-01-01 14:00) after
// `signature`, whose clock steps back an hour in sector 2: the "Clock
// conflict" question comes to the dialog while the download runs, the
// output folder chosen.
std::vector<qwtest::CardSector> ClockStepsBackCard(const qwtest::CardSector& signature) {
    std::vector<qwtest::CardSector> card{signature};
    card.push_back(qwtest::CardSector::Data(1, 0xFF, false)
                       .At(6)
                       .Record(0xF6, 2 * kHour)
                       .Id(0, "CARD0001")
                       .Record(0xF1, 2 * kHour)
                       .Interval(1500, 2));
    card.push_back(qwtest::CardSector::Data(2, 0xFF, false).At(6).Record(0xF6, kHour).Record(0xF2, kHour));
    card.resize(5);
    return card;
}

// The dialog shown with `card` chosen as its card file, as a user leaves it
// before pressing Download.
void ShowWithCard(CPontrixDlg& d, const std::string& card) {
    d.values = PontrixDlgValues::FromSettings(CFCconfiguration());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    d.SetFileChooserForTesting([card](const QString&) { return QString::fromStdString(card); });
    d.OnChooseInputFile();
}

TEST(DownloadOptions, UseAndSaveOnCalKeepOneTicked) {
    O d;
    PontrixDlgValues v;
    v.doUseAuto = 0;
    v.doSaveOnCal = 0;
    v.doSaveDataFile = 1;
    d.Load(v);
    d.show();
    // Opened with neither: Save on Cal is ticked, the auto-save edits are off.
    EXPECT_TRUE(Box(d, O::kSaveOnCal)->isChecked());
    for (int id : {O::kMaxTbc, O::kLineLength, O::kSmooth, O::kMaxTbcLabel})
        EXPECT_FALSE(d.Control(id)->isEnabled()) << id;
    Box(d, O::kSaveOnCal)->click();
    EXPECT_FALSE(Box(d, O::kSaveOnCal)->isChecked());
    EXPECT_TRUE(Box(d, O::kUseAuto)->isChecked());
    for (int id : {O::kMaxTbc, O::kLineLength, O::kSmooth, O::kMaxTbcLabel})
        EXPECT_TRUE(d.Control(id)->isEnabled()) << id;
    // Unticking Use while Save on Cal is off ticks Save on Cal again.
    Box(d, O::kUseAuto)->click();
    EXPECT_TRUE(Box(d, O::kSaveOnCal)->isChecked());

    PontrixDlgValues out;
    out.doSaveDataFile = 0;
    d.Store(out);
    EXPECT_EQ(out.doSaveDataFile, 1);  // the hidden box keeps its value
    EXPECT_FALSE(d.Control(O::kSaveDatFile)->isVisible());
    EXPECT_EQ(out.doSaveOnCal, 1);
    EXPECT_EQ(out.doUseAuto, 0);
}

TEST(DownloadOptions, NumbersOutOfRangeKeepTheDialogOpen) {
    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard answer([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    const std::tuple<int, const char*, bool> cases[] = {{O::kDivRatio, "0", false},   {O::kDivRatio, "65", false},
                                                        {O::kDivRatio, "64", true},   {O::kMaxTbc, "11", false},
                                                        {O::kLineLength, "2", false}, {O::kSmooth, "-7", true}};
    for (const auto& [id, text, accepted] : cases) {
        O d;
        d.Load(PontrixDlgValues());
        d.show();
        qobject_cast<QLineEdit*>(d.Control(id))->setText(QString::fromLatin1(text));
        boxes.clear();
        qobject_cast<QPushButton*>(d.Control(1))->click();
        EXPECT_EQ(d.result() == QDialog::Accepted, accepted) << id << text;
        EXPECT_EQ(boxes.empty(), accepted) << id << text;
    }
}

TEST(PontrixDownload, DownloadButtonWritesTheOutputFolder) {
    qwtest::ScratchDir dir("pontrix-download");
    const std::string path = dir.File("card/DATA.DAT");
    qwtest::WriteCardImage(path, ClockStepsBackCard(qwtest::CardSector::Signature(0)));
    dir.Write("chosen/earlier.txt");

    std::vector<platform::MessageBoxRequest> boxes;
    platform::MessageBoxAnswerGuard answer([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r);
        return int(platform::IDYES);
    });
    CPontrixDlg d;
    ShowWithCard(d, path);
    d.SetDownloadOptionsForTesting([](DlgAutosaveParams& o) {
        Box(o, O::kMakeVireta)->setChecked(false);
        return true;
    });
    d.SetFolderChooserForTesting([&](const QString&) { return QString::fromStdString(dir.path() + "chosen"); });

    auto* download = qobject_cast<QPushButton*>(d.Control(CPontrixDlg::kDownload));
    ASSERT_TRUE(download->isEnabled());
    download->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !d.IsBusy() && d.MessageLine() == "Finished"; }))
        << d.MessageLine().toStdString();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Clock conflict\nIgnore ?"));
    EXPECT_EQ(d.values.makeVireta, 0);
    const std::string out = dir.path() + "chosen/Download/";
    EXPECT_EQ(d.values.batCallPath, out);
    EXPECT_TRUE(qwtest::Exists(out + "CARD0001  000101-1400 000101-1300.dat"));
    EXPECT_TRUE(qwtest::Exists(out + "CARD0001  000101-1400 000101-1300 status.txt"));
    EXPECT_TRUE(download->isEnabled());
}

// Fault: a download whose card copy did not fit said "Finished" and showed
// no box; a user who trusts it and erases the card loses the night. The
// disk is made full by a file-size limit.
TEST(PontrixDownload, CardCopyThatDoesNotFitEndsWithABoxNotFinished) {
    qwtest::ScratchDir dir("pontrix-full");
    std::vector<qwtest::CardSector> card{qwtest::CardSector::Signature(0)};
    for (std::uint32_t n = 1; n <= 64; ++n)
        card.push_back(qwtest::CardSector::Data(n, 0xFF, false).At(6).Record(0xF6, kHour + n * 1'000'000));
    card.resize(card.size() + 1);
    const std::string path = dir.File("card/DATA.DAT");
    qwtest::WriteCardImage(path, card);

    std::vector<QString> boxes;
    platform::MessageBoxAnswerGuard answer([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return int(platform::IDOK);
    });
    CPontrixDlg d;
    ShowWithCard(d, path);
    d.SetDownloadOptionsForTesting([](DlgAutosaveParams&) { return true; });
    d.SetFolderChooserForTesting([&](const QString&) { return QString::fromStdString(dir.Folder("out")); });
    {
        FileSizeLimit full(16 * 1024);
        ASSERT_TRUE(full.ok());
        qobject_cast<QPushButton*>(d.Control(CPontrixDlg::kDownload))->click();
        ASSERT_TRUE(qwtest::PumpUntil([&] { return !d.IsBusy(); }));
    }
    const std::string why = "Batfile.dat: the card's data need more than the 16 KB a file may take";
    EXPECT_EQ(d.MessageLine().toStdString(), "Not written: " + why);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].toStdString(), "Not written:\n" + why);
    for (const std::string& name : qwtest::FilesIn(dir.path() + "out/"))
        EXPECT_EQ(name.find(".dat"), std::string::npos) << name;
}

// The message line at the end of a download as a user sees it behind the
// boxes the end brings: the count of sectors read while the files are
// renamed, then the sampling check file being written; a check file that
// cannot be written ends the run with its failure.
TEST(PontrixDownload, TheEndShowsTheSectorsReadAndTheCheckFile) {
    qwtest::ScratchDir dir("pontrix-end");
    // A default sampling table in sector 0: the check file is written at the end.
    qwtest::CardSector signature = qwtest::CardSector::Signature(40);
    signature.At(64).U32(1).U32(3).U32((2024u << 16) | (6u << 8) | 1u).U32(0).U32(12).U32(2500).U32(720).U32(30);
    std::fill(signature.b.begin() + 96, signature.b.begin() + 384, 0);
    const std::string path = dir.File("card/DATA.DAT");
    qwtest::WriteCardImage(path, ClockStepsBackCard(signature));

    CPontrixDlg d;
    std::map<QString, std::string> lineBehind;  // a box's first line -> the message line then
    platform::MessageBoxAnswerGuard answer([&](const platform::MessageBoxRequest& r) {
        lineBehind[r.text.section(QLatin1Char('\n'), 0, 0)] = d.MessageLine().toStdString();
        if (!r.text.startsWith("Clock conflict")) return int(platform::IDOK);
        // The card copy's final name and the check file's are taken.
        const std::string out = d.values.batCallPath;
        qwtest::WriteFile(out + "CARD0001  000101-1400 000101-1300.dat", "taken");
        fs::create_directory(out + "SamplingTableCheck.txt");
        return int(platform::IDYES);
    });
    ShowWithCard(d, path);
    d.SetDownloadOptionsForTesting([](DlgAutosaveParams&) { return true; });
    d.SetFolderChooserForTesting([&](const QString&) { return QString::fromStdString(dir.Folder("out")); });
    qobject_cast<QPushButton*>(d.Control(CPontrixDlg::kDownload))->click();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !d.IsBusy(); }));
    EXPECT_EQ(lineBehind["Couldn't rename DAT file"], "Valid Vireta sectors read = 2");
    EXPECT_EQ(lineBehind["Not written:"], "Writing sampling check file");
    EXPECT_TRUE(
        d.MessageLine().startsWith("Writing Sampling Check file failed !!; not written: SamplingTableCheck.txt"))
        << d.MessageLine().toStdString();
}

// The card at `path` downloaded through the Download button with the
// options as they stand, into the folder "out" of `dir`, every message box
// answered OK: the status file it wrote. The download must end "Finished".
std::string StatusOfDownload(const std::string& path, qwtest::ScratchDir& dir) {
    platform::MessageBoxAnswerGuard answer([](const platform::MessageBoxRequest&) { return int(platform::IDOK); });
    CPontrixDlg d;
    ShowWithCard(d, path);
    d.SetDownloadOptionsForTesting([](DlgAutosaveParams&) { return true; });
    d.SetFolderChooserForTesting([&](const QString&) { return QString::fromStdString(dir.Folder("out")); });
    qobject_cast<QPushButton*>(d.Control(CPontrixDlg::kDownload))->click();
    EXPECT_TRUE(qwtest::PumpUntil([&] { return !d.IsBusy(); }));
    EXPECT_EQ(d.MessageLine(), "Finished");
    std::string status;
    for (const auto& e : fs::recursive_directory_iterator(d.values.batCallPath))
        if (e.path().filename().string().ends_with(" status.txt")) status = qwtest::ReadFile(e.path().string());
    return status;
}

// One byte of a card without a CRC changed into a longer code's lead, as
// Download reads it: an interval of 40 s in a sector whose next clock
// record lies 0.1 s on is damage in both passes' lists of the status file,
// and the download still ends "Finished".
TEST(PontrixDownload, AnIntervalPastTheNextClockRecordIsNamedInTheStatusFile) {
    qwtest::ScratchDir dir("pontrix-past-clock");
    const std::int64_t t = 2 * kHour;
    std::vector<qwtest::CardSector> card{qwtest::CardSector::Signature(0)};
    qwtest::CardSector first = qwtest::CardSector::Data(1, 0xFF, false);
    first.At(6).Record(0xF6, t).Id(0, "CARD0001").Record(0xF1, t).Interval(1500, 2);
    for (int k = 0; k < 20; ++k) first.Put({k % 2 ? 0x03 : 0x7D});
    const int lead = first.pos;
    first.Interval(40'000'000, 4);
    for (int k = 0; k < 20; ++k) first.Put({k % 2 ? 0x03 : 0x7D});
    card.push_back(first);
    card.push_back(qwtest::CardSector::Data(2, 0xFF, false).At(6).Record(0xF6, t + 100'000).Interval(1500, 2));
    card.push_back(qwtest::CardSector::Data(3, 0xFF, false).At(6).Record(0xF6, t + 200'000));
    card.resize(6);
    const std::string path = dir.File("card/DATA.DAT");
    qwtest::WriteCardImage(path, card);

    const std::string status = StatusOfDownload(path, dir);
    const std::string line = "Bad Transition Time, Sector 1 Offset " + std::to_string(lead);
    std::size_t lines = 0;
    for (std::size_t at = status.find(line); at != std::string::npos; at = status.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << status;
    EXPECT_NE(status.find("Restart after damaged sector"), std::string::npos) << status;
}

// The module's clock set back half a second at a time pair, as Download
// reads it: the sector's intervals run past the next clock record as the
// clock read before, but the pair set the clock, and the count goes on from
// the time it was set to. No damage: the resynchronisation is logged and
// the download ends "Finished".
TEST(PontrixDownload, AClockSetBackAtATimePairIsNoDamage) {
    qwtest::ScratchDir dir("pontrix-time-pair");
    const std::int64_t t = 2 * kHour;
    std::vector<qwtest::CardSector> card{qwtest::CardSector::Signature(0)};
    qwtest::CardSector first = qwtest::CardSector::Data(1, 0xFF, false);
    first.At(6).Record(0xF6, t).Id(0, "CARD0001").Record(0xF1, t).Interval(1'000'000, 4);
    // At t + 1 s the clock read 0.5 s ahead: it is set to t + 0.5 s.
    first.Put({0xF7}).Stamp(t + 1'000'000, false).Stamp(t + 500'000, false).Put({0xFF});
    first.Interval(1500, 2);
    for (int k = 0; k < 20; ++k) first.Put({k % 2 ? 0x03 : 0x7D});
    first.Interval(200'000, 3);
    card.push_back(first);
    // The next sector opens at the clock as set: 0.5 s plus the intervals
    // since the pair (1.5 ms, 20 changes of 1.5 ms give or take 3 us, and
    // 0.2 s) after t.
    card.push_back(qwtest::CardSector::Data(2, 0xFF, false)
                       .At(6)
                       .Record(0xF6, t + 500'000 + 1500 + 30'000 + 200'000)
                       .Interval(1500, 2));
    card.push_back(qwtest::CardSector::Data(3, 0xFF, false).At(6).Record(0xF6, t + 800'000));
    card.resize(6);
    const std::string path = dir.File("card/DATA.DAT");
    qwtest::WriteCardImage(path, card);

    const std::string status = StatusOfDownload(path, dir);
    EXPECT_EQ(status.find("Bad "), std::string::npos) << status;
    EXPECT_EQ(status.find("Restart after damaged sector"), std::string::npos) << status;
    EXPECT_NE(status.find("Resynch"), std::string::npos) << status;
}

TEST(PontrixDownload, CancelInTheOptionsStartsNothing) {
    qwtest::ScratchDir dir("pontrix-cancel");
    std::vector<qwtest::CardSector> card{qwtest::CardSector::Signature(0), qwtest::CardSector::Data(1)};
    const std::string path = dir.File("DATA.DAT");
    qwtest::WriteCardImage(path, card);
    CPontrixDlg d;
    d.values = PontrixDlgValues::FromSettings(CFCconfiguration());
    ASSERT_TRUE(d.OnInitDialog());
    d.SetFileChooserForTesting([&](const QString&) { return QString::fromStdString(path); });
    d.OnChooseInputFile();
    d.SetDownloadOptionsForTesting([](DlgAutosaveParams&) { return false; });
    bool asked = false;
    d.SetFolderChooserForTesting([&](const QString&) {
        asked = true;
        return QString();
    });
    d.OnDownload();
    EXPECT_EQ(d.MessageLine(), "Cancelled by user");
    EXPECT_FALSE(asked);
    EXPECT_FALSE(d.IsBusy());
}

// Fault: on fresh settings the output folder's chooser opened with the root
// selected, so two presses of Return downloaded into "/Download/". With no
// earlier folder it starts at the user's home folder.
TEST(PontrixDownload, TheFirstDownloadsFolderChooserStartsAtHome) {
    qwtest::ScratchDir dir("pontrix-home");
    const std::string path = dir.File("card/DATA.DAT");
    qwtest::WriteCardImage(path, ClockStepsBackCard(qwtest::CardSector::Signature(0)));
    const std::string home = dir.Folder("home");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home));
    struct RestoreHome {
        QByteArray value;
        ~RestoreHome() { qputenv("HOME", value); }
    } restore{oldHome};

    CPontrixDlg d;
    ShowWithCard(d, path);
    ASSERT_TRUE(d.values.batCallPath.empty());
    d.SetDownloadOptionsForTesting([](DlgAutosaveParams&) { return true; });
    QString selected, treePath;
    bool shown = false;
    const auto answer = qwtest::WhenShown<FolderChooser>([&](FolderChooser* chooser) {
        shown = true;
        selected = chooser->selectedPath;
        treePath = chooser->Tree()->GetCurrentPath();
        chooser->reject();
    });
    qobject_cast<QPushButton*>(d.Control(CPontrixDlg::kDownload))->click();
    ASSERT_TRUE(shown);
    const auto bare = [](QString p) {
        while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
        return p.toStdString();
    };
    const std::string want = bare(QString::fromStdString(home));
    EXPECT_EQ(bare(selected), want);
    EXPECT_EQ(bare(treePath), want);
    EXPECT_FALSE(d.IsBusy());
    EXPECT_TRUE(d.values.batCallPath.empty());
}

}  // namespace
