/*
 * Drives the card preparation commands through the dialog's own buttons and menu items, then
 * compares card files byte for byte. A Window opens the dialog with default settings and selects
 * one card file; Boxes answers the message boxes, and chooser hooks answer the file dialogs, so no
 * user is needed. Card images are put together from CardSector values in scratch folders. Accepted
 * work ends later than the press that starts it, so such a test pumps events until the dialog is
 * idle before it reads files, messages and settings.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "cardreader/CFCconfiguration.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "cardreader/ui/CardPrepCommands.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/PumpUntil.h"

namespace {

using D = CPontrixDlg;
using qwtest::CardSector;

// Answers every box (Yes to questions unless told otherwise) and keeps
// their texts.
struct Boxes {
    // Texts stand in the order the boxes appeared. This and the answer are declared before the
    // guard, so they exist before it can catch a box and are destroyed after it.
    std::vector<QString> texts;
    // Read at each question, so a test can change it after construction. Boxes that are not Yes/No
    // get OK whatever is set here.
    int answer = platform::IDYES;
    // The callback holds this object's address, so a Boxes must stay where it was made while its
    // guard is active.
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        texts.push_back(r.text);
        return r.buttons == platform::BoxButtons::YesNo ? answer : int{platform::IDOK};
    }};
};

// A dialog with the given path already selected, as if the user had picked it. The constructor
// replaces all of d.values, so a test sets fields such as batCallPath after construction, or they
// would be lost.
struct Window {
    D d;
    CardPrepCommands* prep = nullptr;
    explicit Window(const std::string& card) {
        d.values = PontrixDlgValues::FromSettings(CFCconfiguration());
        d.OnInitDialog();
        d.show();
        prep = d.findChild<CardPrepCommands*>();
        d.SetFileChooserForTesting([card](const QString&) { return QString::fromStdString(card); });
        qobject_cast<QPushButton*>(d.Control(D::kChooseInputFile))->click();
    }
    void Press(int id) { qobject_cast<QPushButton*>(d.Control(id))->click(); }
    // Also true when no work was started, so callers check the message line or the file contents
    // as well.
    bool Finished() {
        return qwtest::PumpUntil([&] { return !d.IsBusy(); });
    }
    // Takes wall clock times and a zone as text in hours: "-5" ends up on the card as -300 minutes
    // and "9.5" as 570.
    void Window_(const QTime& begin, const QTime& end, const QString& zone) {
        qobject_cast<QCheckBox*>(d.Control(D::kActivateBeginEnd))->setChecked(true);
        qobject_cast<QDateTimeEdit*>(d.Control(D::kBeginPicker))->setTime(begin);
        qobject_cast<QDateTimeEdit*>(d.Control(D::kEndPicker))->setTime(end);
        qobject_cast<QLineEdit*>(d.Control(D::kTimeZone))->setText(zone);
    }
};

// Puts sector 0 first, then data sectors numbered from 1, then blanks that resize adds as default
// CardSector values. Recorded(6, 3) gives 10 sectors: a signature made with 9, data at 1 to 6 and
// blanks at 7 to 9.
std::vector<CardSector> Recorded(int data, int blanks) {
    std::vector<CardSector> v{CardSector::Signature(static_cast<std::uint32_t>(data + blanks))};
    for (int k = 1; k <= data; ++k) v.push_back(CardSector::Data(static_cast<std::uint32_t>(k)));
    v.resize(v.size() + static_cast<std::size_t>(blanks));
    return v;
}

std::vector<std::uint8_t> Image(const std::vector<CardSector>& sectors) {
    std::vector<std::uint8_t> b;
    for (const auto& s : sectors) b.insert(b.end(), s.b.begin(), s.b.end());
    return b;
}

TEST(CardPrepCommands, EraseButtonFreesTheCardAfterTheQuestion) {
    qwtest::ScratchDir dir;
    const std::string card = dir.File("DATA.DAT");
    qwtest::WriteCardImage(card, Recorded(6, 3));
    // Erasing must also empty the log folder beside the card file, so that folder starts with one
    // file in it.
    dir.Write("log/old.log");
    const auto before = qwtest::ReadBytes(card);
    Window w(card);
    w.Window_(QTime(18, 0), QTime(6, 30), "-5");

    {
        // A scratch folder is no removable card: the user is asked first.
        Boxes boxes;
        boxes.answer = platform::IDNO;
        w.Press(D::kErase);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_TRUE(boxes.texts[0].startsWith("You are trying to erase a file on\n non-removable media!"));
        EXPECT_FALSE(w.d.IsBusy());
        EXPECT_EQ(qwtest::ReadBytes(card), before);
    }
    Boxes boxes;
    w.Press(D::kErase);
    ASSERT_TRUE(w.Finished());
    EXPECT_EQ(w.d.MessageLine(), "Disk Erased to Sector 7");
    auto expected = before;
    // Times are stored as hours after midday, with the hour in the top byte and the minute in the
    // next: 18:00 becomes 6 hours, 0x06, and 06:30 becomes 18 hours 30, 0x12 and 0x1E.
    card::PutTimeFields(expected.data(), {0, 0x06000000u, 0x121E0000u, -300});
    // Erasing changes only the first byte of a data sector; its other 511 bytes and the blanks
    // from sector 7 on must stay as they were.
    for (int k = 1; k <= 6; ++k) expected[static_cast<std::size_t>(k) * 512] = 0x20;
    EXPECT_EQ(qwtest::ReadBytes(card), expected);
    EXPECT_TRUE(qwtest::FilesIn(dir.path() + "log").empty());
}

TEST(CardPrepCommands, SetWritesTimesOnlyOnAnEmptyCard) {
    qwtest::ScratchDir dir;
    const std::string full = dir.File("full/DATA.DAT");
    qwtest::WriteCardImage(full, Recorded(2, 2));
    const std::string empty = dir.File("empty/DATA.DAT");
    qwtest::WriteCardImage(empty, Recorded(0, 4));
    {
        Window w(full);
        Boxes boxes;
        const auto before = qwtest::ReadBytes(full);
        w.Press(D::kSetBeginEnd);
        EXPECT_EQ(boxes.texts, std::vector<QString>{"Card has data\n\nErase card first"});
        EXPECT_EQ(qwtest::ReadBytes(full), before);
    }
    Window w(empty);
    // A day window crosses midday: warned, written as 0; the zone is kept.
    w.Window_(QTime(6, 0), QTime(18, 0), "9.5");
    Boxes boxes;
    auto expected = qwtest::ReadBytes(empty);
    std::fill(expected.begin() + 40, expected.begin() + 48, 0x55);
    qwtest::WriteBytes(empty, expected);
    w.Press(D::kSetBeginEnd);
    ASSERT_TRUE(w.Finished());
    EXPECT_EQ(boxes.texts, std::vector<QString>{"Start must precede finish!\n\rActive time must not cross midday."});
    EXPECT_EQ(w.d.MessageLine(), "Begin an End times set");
    card::PutTimeFields(expected.data(), {0, 0, 0, 570});
    EXPECT_EQ(qwtest::ReadBytes(empty), expected);
}

TEST(CardPrepCommands, FileFixerButtonSortsTheCardFileIntoANewOne) {
    qwtest::ScratchDir dir;
    const std::string card = dir.File("card/DATA.DAT");
    std::vector<CardSector> shuffled{CardSector::Signature(0)};
    // Only the step from 6 to 1 breaks the sequence, which is why the question below reports one
    // non-sequential sector; starting at 4 is not counted.
    for (std::uint32_t k : {4u, 5u, 6u, 1u, 2u, 3u}) shuffled.push_back(CardSector::Data(k));
    qwtest::WriteCardImage(card, shuffled);
    Window w(card);
    w.d.values.batCallPath = dir.path() + "card/";
    QString proposed;
    const std::string out = dir.File("out/Fixed.dat");
    w.prep->SetSaveChooserForTesting([&](const QString& p) {
        proposed = p;
        return QString::fromStdString(out);
    });
    Boxes boxes;
    ASSERT_TRUE(w.d.Control(D::kFileFixer)->isEnabled());
    w.Press(D::kFileFixer);
    // Two boxes are due, the question and the final report. Waiting for idle alone could end too
    // early, and texts[1] is read below.
    ASSERT_TRUE(qwtest::PumpUntil([&] { return boxes.texts.size() == 2 && !w.d.IsBusy(); }));
    EXPECT_EQ(proposed, QString::fromStdString(dir.path() + "card/Batfile2.dat"));
    EXPECT_TRUE(boxes.texts[0].endsWith("Non-sequential sectors = 1\n\nContinue ?")) << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[1].startsWith("Generated repaired file\n"));
    EXPECT_EQ(w.d.MessageLine(), "File fixing complete");
    EXPECT_EQ(w.d.values.filePath, out);
    EXPECT_EQ(w.d.values.batCallPath, dir.path() + "out/");
    std::vector<CardSector> sorted{shuffled[0]};
    for (std::uint32_t k = 1; k <= 6; ++k) sorted.push_back(CardSector::Data(k));
    EXPECT_EQ(qwtest::ReadBytes(out), Image(sorted));
}

TEST(CardPrepCommands, DiskFixerMenuRebuildsFromTheVolumeAndNotOntoIt) {
    qwtest::ScratchDir dir;
    const std::string image = dir.File("card.img");
    CardSector boot;
    boot.b.fill(0);
    // The recording starts at sector 4 of the volume, behind four zero sectors, with its data in
    // the order 3, 1, 2 and zeros up to 60 sectors. The fixer therefore has to find the recording
    // as well as sort it.
    std::vector<CardSector> volume(4, boot);
    volume.push_back(CardSector::Signature(20));
    for (std::uint32_t k : {3u, 1u, 2u}) volume.push_back(CardSector::Data(k));
    volume.resize(60, boot);
    qwtest::WriteCardImage(image, volume);
    Window w(dir.Write("any.dat"));
    // The answer is a whole list entry, so the command has to take the path out of the text around
    // it.
    w.prep->SetVolumeChooserForTesting([&] { return QString::fromStdString("Drive " + image + " - 1 Mb"); });
    // The save chooser captures this by reference, so assigning a new path later changes its next
    // answer. The first answer is the volume itself, which must be refused.
    std::string out = image;
    QString proposed;
    w.prep->SetSaveChooserForTesting([&](const QString& p) {
        proposed = p;
        return QString::fromStdString(out);
    });
    Boxes boxes;
    w.d.MenuCommand(D::kDiskFixer)->trigger();
    EXPECT_EQ(w.d.MessageLine(), "ERROR - The output file must not be on the drive being recovered");
    EXPECT_FALSE(w.d.IsBusy());
    // The name proposed in the dialog, not taken, is not left behind.
    ASSERT_TRUE(proposed.endsWith(QStringLiteral(".dat"))) << proposed.toStdString();
    EXPECT_FALSE(QFile::exists(proposed)) << proposed.toStdString();

    out = dir.File("Batfile.dat");
    w.d.MenuCommand(D::kDiskFixer)->trigger();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !boxes.texts.empty() && !w.d.IsBusy(); }));
    ASSERT_TRUE(w.Finished());
    EXPECT_TRUE(boxes.texts[0].endsWith("Continue ?"));
    EXPECT_EQ(w.d.MessageLine(), "Pass 2 data recovery complete");
    EXPECT_EQ(w.d.StatusLine(), "Waiting");
    EXPECT_EQ(w.d.values.filePath, out);
    EXPECT_EQ(qwtest::ReadBytes(out),
              Image({volume[4], CardSector::Data(1), CardSector::Data(2), CardSector::Data(3)}));
}

TEST(CardPrepCommands, InitialiseRefusesAFixedDisk) {
    qwtest::ScratchDir dir;
    Window w(dir.Write("sub/x.dat"));
    Boxes boxes;
    w.Press(D::kInitialiseCF);
    EXPECT_EQ(w.d.MessageLine(), "ERROR - Drive not removable");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "ERROR\nDrive is not removable\nYou can only initialize a removable drive!");
    // The length test has to come first: with a shorter path, size() - 8 would wrap around and
    // compare would throw. The path ends in DATA.DAT although x.dat was picked, so the name
    // changes even when the drive is refused.
    EXPECT_TRUE(w.d.values.filePath.size() > 8 &&
                w.d.values.filePath.compare(w.d.values.filePath.size() - 8, 8, "DATA.DAT") == 0);
    EXPECT_FALSE(qwtest::Exists(w.d.values.filePath));
}

}  // namespace

namespace {

TEST(CardPrepCommands, BadResynchTimesMenuWritesACorrectedCopy) {
    qwtest::ScratchDir dir;
    const std::string card = dir.File("card/DATA.DAT");
    const std::int64_t good = (VRT64(2012, 5, 6, 21, 0, 0, 0) - VRT64(2000, 1, 1, 12, 0, 0, 0)).GetValue();
    const std::int64_t bad = (VRT64(2001, 3, 1, 3, 0, 0, 0) - VRT64(2000, 1, 1, 12, 0, 0, 0)).GetValue();
    // The first argument sets the clock of the ordinary records; a and o are the first and second
    // time after the 0xF7 byte. The source card has everything on the bad clock except o.
    auto image = [](std::int64_t before, std::int64_t a, std::int64_t o) {
        std::vector<CardSector> v{CardSector::Signature(0)};
        v.push_back(CardSector::Data(1, 0xFF, false).At(6).Record(0xF6, before).Record(0xF1, before + 1'000'000));
        v.push_back(CardSector::Data(2, 0xFF, false)
                        .At(6)
                        .Record(0xF6, before + 2'000'000)
                        .Put({0xF7})
                        .Stamp(a, false)
                        .Stamp(o));
        return v;
    };
    qwtest::WriteCardImage(card, image(bad, bad + 3'000'000, good + 3'000'000));
    Window w(card);
    w.d.values.batCallPath = dir.path() + "out/";
    QString proposed;
    const std::string out = dir.File("out/Batfile2.dat");
    w.prep->SetSaveChooserForTesting([&](const QString& p) {
        proposed = p;
        return QString::fromStdString(out);
    });
    QAction* item = w.d.MenuCommand(D::kBadResynchTimes);
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    ASSERT_TRUE(w.Finished());
    EXPECT_EQ(proposed, QString::fromStdString(out));
    EXPECT_EQ(w.d.MessageLine(), "Bad Resynch Times: 2 sectors copied, 1 corrections");
    // Sector 1 moved to the good clock; sector 2 keeps its own clock record
    // and gets the good first time.
    std::vector<CardSector> want = image(good, good + 3'000'000, good + 3'000'000);
    want[2] = image(bad, good + 3'000'000, good + 3'000'000)[2];
    EXPECT_EQ(qwtest::ReadBytes(out), Image(want));
    EXPECT_EQ(qwtest::ReadBytes(card), Image(image(bad, bad + 3'000'000, good + 3'000'000)));
}

TEST(CardPrepCommands, FileRepairsProposeTheirOutputAndOnlyFileFixerMovesTheDownloadFolder) {
    // Both repairs of a card file start alike; File Fixer then makes the
    // output's folder the download folder, Bad Resynch Times leaves it.
    struct Case {
        const char* name;
        void (*run)(Window&);
        bool movesFolder;
    };
    const Case cases[] = {
        {"Bad Resynch Times", [](Window& w) { w.d.MenuCommand(D::kBadResynchTimes)->trigger(); }, false},
        {"File Fixer", [](Window& w) { w.Press(D::kFileFixer); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qwtest::ScratchDir dir;
        {
            Window none("");
            Boxes boxes;
            c.run(none);
            EXPECT_EQ(boxes.texts, std::vector<QString>{"No input file selected"});
            EXPECT_FALSE(none.d.IsBusy());
        }
        const std::string card = dir.File("card/DATA.DAT");
        qwtest::WriteCardImage(card, Recorded(3, 0));
        Window w(card);
        w.d.values.batCallPath = dir.path() + "dl/";
        QString proposed;
        // Still unset on the first run, which counts as a cancelled chooser; it gets a path before
        // the second run.
        QString answer;
        w.prep->SetSaveChooserForTesting([&](const QString& p) {
            proposed = p;
            return answer;
        });
        Boxes boxes;
        c.run(w);
        EXPECT_EQ(proposed, QString::fromStdString(dir.path() + "dl/Batfile2.dat"));
        EXPECT_FALSE(w.d.IsBusy()) << "cancelled";
        EXPECT_EQ(w.d.values.batCallPath, dir.path() + "dl/");

        const std::string out = dir.File("other/Fixed.dat");
        answer = QString::fromStdString(out);
        c.run(w);
        // The output can exist while it is still being written, so the dialog must be idle as
        // well.
        ASSERT_TRUE(qwtest::PumpUntil([&] { return qwtest::Exists(out) && !w.d.IsBusy(); }));
        EXPECT_EQ(w.d.values.batCallPath, dir.path() + (c.movesFolder ? "other/" : "dl/"));
    }
}

}  // namespace
