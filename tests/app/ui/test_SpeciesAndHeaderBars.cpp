// The species bar, the header bar and the quick-entry list in the running
// program: label buttons, buffers, clear and undo change the species field
// of the recording in the active call window, on disk; list files load and
// save; the header bar shows the recording's header and writes the edited
// one back; the quick-entry list picks labels by key.
#include "app/ui/CQuenfelApp.h"

#include <QApplication>
#include <QMdiArea>
#include <QPushButton>
#include <QSettings>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/HeaderRecord.h"
#include "app/SpeciesListFile.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/DlgHeader.h"
#include "app/ui/HeaderBar.h"
#include "app/ui/QuickEntryList.h"
#include "app/ui/SpeciesList.h"
#include <QTest>
#include "app/ui/SpeciesListDialogs.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRView.h"
#include "formats/ViretaFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"
#include "tests/app/ui/ZcViewFixture.h"

namespace {

using qwtest::PumpUntil;

std::string Species(const std::string& path) {
    ViretaFile f;
    std::string field;
    if (!f.LoadFile(path) || !f.GetSpeciesField(field)) return "<unreadable>";
    const std::size_t end = field.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

class SpeciesBarTest : public qwtest::RunningProgram {
protected:
    SpeciesBarTest() : RunningProgram("speciesbar") {}
    void SetUp() override {
        Reset();
        folder = dir.Folder("bats") + "/";
        ASSERT_EQ(qwtest::WriteSweepCalls(folder + "a.zc", 3, 30, 40000, std::nullopt, 80000, 40000), "");
        StartProgram(folder + "a.zc", QSize(1100, 700));
        bar = frame->findChild<SpeciesList*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(Settle());

        SpeciesListFile::Labels labels;
        labels[0] = "Myo";
        labels[1] = "Ept";
        labels[12] = "Pip";
        listPath = dir.path() + "bats.vps";
        std::string error;
        ASSERT_TRUE(SpeciesListFile::WriteList(listPath, labels, error)) << error;
        theConfiguration.rslPath1 = listPath;
        theConfiguration.rslSelected = 1;
        ASSERT_TRUE(bar->LoadCurrentList());
    }
    // The labels change the file on disk; the picture does not matter here.
    bool Settle() { return RunningProgram::Settle(Until::JobsRun); }
    void Click(int id) {
        QPushButton* b = bar->Button(id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
        ASSERT_TRUE(Settle());
    }

    std::string folder;
    std::string listPath;
    SpeciesList* bar = nullptr;
};

TEST_F(SpeciesBarTest, ButtonsAndBuffersChangeTheRecordingOnDisk) {
    const std::string a = folder + "a.zc";
    EXPECT_EQ(bar->Button(35000)->text(), "Myo");
    EXPECT_EQ(bar->Button(35012)->text(), "Pip");
    EXPECT_EQ(bar->Button(1601)->text(), "bats");
    EXPECT_TRUE(bar->Button(1601)->isChecked());
    EXPECT_FALSE(bar->Button(35050)->isEnabled());  // Buf1+ with an empty buffer

    Click(35000);
    EXPECT_EQ(Species(a), "Myo");
    EXPECT_EQ(theConfiguration.rslLastUsed, 35000);
    Click(35001);
    const std::string two = Species(a);
    EXPECT_NE(two.find("Ept"), std::string::npos);
    EXPECT_NE(two.find("Myo"), std::string::npos);
    Click(35044);  // Undo
    EXPECT_EQ(Species(a), "Myo");

    Click(35046);  // Save to buffer 1
    EXPECT_EQ(theConfiguration.rslbuffer1, "Myo");
    EXPECT_TRUE(bar->Button(35050)->isEnabled());
    Click(35045);  // Clear
    EXPECT_EQ(Species(a), "");
    theConfiguration.rslbuffer3 = "  Nyc ";
    bar->UpdateStates();
    Click(35052);  // Buf3-: replaces the field
    EXPECT_EQ(Species(a), "Nyc");
    Click(35050);  // Buf1+: adds
    EXPECT_NE(Species(a).find("Myo"), std::string::npos);
    EXPECT_NE(Species(a).find("Nyc"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SpeciesBarTest, RenamingAButtonRewritesItsListAndRevertKeepsIt) {
    auto answer = qwtest::WhenShown<SppListContext>([](SppListContext* d) {
        d->Edit()->setText(" Bar?bast ");
        d->accept();
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(bar->Button(35003), &menu);
    EXPECT_EQ(bar->Button(35003)->text(), "Bar");
    SpeciesListFile::Labels back;
    ASSERT_EQ(SpeciesListFile::ReadList(listPath, back), SpeciesListFile::ReadResult::Ok);
    EXPECT_EQ(back[3], "Bar");
    EXPECT_EQ(back[0], "Myo");

    answer = qwtest::WhenShown<SppListContext>([](SppListContext* d) { d->RevertButton()->click(); });
    QApplication::sendEvent(bar->Button(35003), &menu);
    EXPECT_EQ(bar->Button(35003)->text(), "Bar");

    // A list whose file cannot be created says so.
    theConfiguration.rslPath = dir.path() + "no such folder/bats.vps";
    answer = qwtest::WhenShown<SppListContext>([](SppListContext* d) {
        d->Edit()->setText("Nyc");
        d->accept();
    });
    boxes.clear();
    QApplication::sendEvent(bar->Button(35003), &menu);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, boxes[0].find('\n')), "Cannot open species list file");
}

TEST_F(SpeciesBarTest, EditorUpdateAndListChoice) {
    // Update keeps the first forty labels, drops "/" lines, fills up to forty.
    QString many;
    for (int i = 0; i < 45; ++i)
        many += QStringLiteral("L%1\r\n").arg(i) + (i == 3 ? QStringLiteral("// note\r\n") : QString());
    const QString updated = SpeciesListEditor::UpdatedText(many);
    EXPECT_TRUE(updated.startsWith("//Button 00\nL0\nL1\nL2\nL3\nL4\n"));
    EXPECT_TRUE(updated.endsWith("L39\n//End\n"));
    EXPECT_TRUE(updated.contains("L9\n//Button 10\nL10\n"));
    EXPECT_TRUE(SpeciesListEditor::UpdatedText("A\n\n").endsWith("\n \n//End\n"));
    EXPECT_EQ(SpeciesListEditor::UpdatedText("A").count('\n'), 45);

    // The editor's OK applies its text and writes the list.
    auto answer = qwtest::WhenShown<SpeciesListEditor>([](SpeciesListEditor* d) {
        d->Edit()->setPlainText("//Button 00\nNew\n//Button 20\nTwenty\n//End\n");
        d->accept();
    });
    bar->Button(35041)->click();
    EXPECT_EQ(bar->Button(35000)->text(), "New");
    EXPECT_EQ(bar->Button(35001)->text(), "");
    EXPECT_EQ(bar->Button(35020)->text(), "Twenty");
    SpeciesListFile::Labels back;
    ASSERT_EQ(SpeciesListFile::ReadList(listPath, back), SpeciesListFile::ReadResult::Ok);
    EXPECT_EQ(back[20], "Twenty");

    // List 2 has no file: its buttons are empty; back to list 1.
    bar->Button(1602)->click();
    EXPECT_EQ(theConfiguration.rslSelected, 2);
    EXPECT_EQ(bar->Button(35000)->text(), "");
    EXPECT_TRUE(bar->Button(1602)->isChecked());
    EXPECT_FALSE(bar->Button(1601)->isChecked());
    bar->Button(1601)->click();
    EXPECT_EQ(bar->Button(35020)->text(), "Twenty");
    EXPECT_EQ(theConfiguration.rslPath, listPath);
}

std::string HeaderOnDisk(const std::string& path) {
    ViretaFile f;
    return f.LoadFile(path) ? f.GetHeaderText() : std::string("<unreadable>");
}

TEST_F(SpeciesBarTest, HeaderBarShowsAndWritesTheRecordingsHeader) {
    const std::string a = folder + "a.zc";
    auto* header = frame->findChild<HeaderBar*>();
    ASSERT_NE(header, nullptr);
    Click(35000);  // the new species reaches the bar with the file's information
    ASSERT_TRUE(PumpUntil([&] { return header->Field(3)->text().trimmed() == "Myo"; }));
    EXPECT_TRUE(header->Field(3)->isReadOnly());

    // Enter applies: the notes typed reach the file.
    view->setFocus();
    platform::Send(frame, msgVireta, ViretaCode::kHeaderEdit, view);
    ASSERT_TRUE(header->IsEditing());
    EXPECT_FALSE(header->Field(5)->isReadOnly());
    QTest::keyClick(header->Field(3), Qt::Key_Down);
    ASSERT_EQ(frame->focusWidget(), header->Field(5));  // the frame may be inactive offscreen
    QTest::keyClicks(header->Field(5), "roost exit");
    QTest::keyClick(header->Field(5), Qt::Key_Return);
    EXPECT_FALSE(header->IsEditing());
    ASSERT_TRUE(Settle());
    std::string text = HeaderOnDisk(a);
    ASSERT_EQ(text.size(), 275u);
    EXPECT_EQ(text.substr(122, 10), "roost exit");
    EXPECT_EQ(text.substr(56, 4), "Myo ");

    // Esc returns without applying.
    platform::Send(frame, msgVireta, ViretaCode::kHeaderEdit, view);
    header->Field(5)->setText("not kept");
    QTest::keyClick(header->Field(5), Qt::Key_Escape);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(HeaderOnDisk(a).substr(122, 10), "roost exit");

    // A click into a field behind its text and typing, as a user does: the
    // field is shown without its padding blanks, so nothing typed is cut.
    QLineEdit* place = header->Field(2);
    QTest::mouseClick(place, Qt::LeftButton, {}, QPoint(place->width() - 4, place->height() / 2));
    ASSERT_TRUE(header->IsEditing());
    QTest::keyClicks(place, "Wood edge");
    QTest::keyClick(place, Qt::Key_Return);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(HeaderOnDisk(a).substr(16, 10), "Wood edge ");

    // A header record arriving while the user edits is ignored.
    platform::Send(frame, msgVireta, ViretaCode::kHeaderEdit, view);
    header->Field(0)->setText("mine");
    HeaderRecord record;
    record.view = view;
    record.headerText = std::string(275, 'x');
    EXPECT_FALSE(header->ShowRecord(&record));
    EXPECT_EQ(header->Field(0)->text(), "mine");

    // Header buffers: Ctrl+F11 keeps the header, F11 puts it back; F12 with
    // an empty buffer changes nothing but still says so.
    QTest::keyClick(header->Field(0), Qt::Key_F11, Qt::ControlModifier);
    EXPECT_EQ(theHeaderBufferF11.substr(0, 8), "mine    ");
    EXPECT_EQ(frame->PaneText(0), "Entire Header saved to F11 buffer");
    header->Field(0)->setText("other");
    QTest::keyClick(header->Field(0), Qt::Key_F11);
    EXPECT_EQ(header->Field(0)->text(), "mine");
    theHeaderBufferF12.clear();
    QTest::keyClick(header->Field(0), Qt::Key_F12);
    EXPECT_EQ(header->Field(0)->text(), "mine");
    EXPECT_EQ(frame->PaneText(0), "Header updated from buffer F12");
    QTest::keyClick(header->Field(0), Qt::Key_Escape);
    ASSERT_TRUE(Settle());
}

TEST_F(SpeciesBarTest, HeaderBarPositionAndFieldKeys) {
    auto* header = frame->findChild<HeaderBar*>();
    ASSERT_NE(header, nullptr);
    HeaderRecord record;
    record.view = view;
    record.headerText = "Tape0001" + std::string(267, ' ');
    record.latitude = -33.5;
    record.longitude = 151.25;
    record.altitude = 12.5;
    record.hasPosition = true;
    ASSERT_TRUE(header->ShowRecord(&record));
    EXPECT_EQ(header->PositionText(33608), "33.50000");
    EXPECT_EQ(header->PositionText(33609), "S");
    EXPECT_EQ(header->PositionText(33610), "151.25000");
    EXPECT_EQ(header->PositionText(33611), "E");
    EXPECT_EQ(header->PositionText(33607), "13");
    EXPECT_EQ(header->PositionText(33606), "WGS84");

    header->SetEditMode(true);
    // Down from tape goes to species, from species to notes, from notes to tape.
    struct Step {
        int from;
        Qt::Key key;
        int to;
    } steps[] = {{0, Qt::Key_Down, 3},   {3, Qt::Key_Down, 5}, {5, Qt::Key_Down, 0}, {1, Qt::Key_Up, 5},
                 {4, Qt::Key_PageUp, 0}, {5, Qt::Key_Up, 3},   {5, Qt::Key_Tab, 0},  {0, Qt::Key_Backtab, 5}};
    for (const Step& s : steps) {
        header->Field(s.from)->setFocus();
        QTest::keyClick(header->Field(s.from), s.key);
        EXPECT_EQ(frame->focusWidget(), header->Field(s.to)) << s.from << " " << s.key;
    }
    header->Field(2)->setText("Loch Ness");
    header->Field(2)->setFocus();
    header->Field(2)->setCursorPosition(4);
    QTest::keyClick(header->Field(2), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(header->Field(2)->text(), "Loch");
    header->Field(2)->setCursorPosition(2);
    QTest::keyClick(header->Field(2), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(header->Field(2)->text(), "ch");
    header->CancelEditing();
    EXPECT_EQ(header->HeaderText().substr(16, 4), "ch  ");
    EXPECT_EQ(header->HeaderText().size(), 275u);
}

// The header bar shows the position of a recording that has one, and
// empty position boxes for one that has none (not 0 N 0 E at 0 m).
TEST_F(SpeciesBarTest, HeaderBarShowsAPositionOnlyWhenTheFileHasOne) {
    auto* header = frame->findChild<HeaderBar*>();
    ASSERT_NE(header, nullptr);
    const std::string b = folder + "b.zc";
    ASSERT_EQ(qwtest::WriteSweepCalls(b, 3, 30, 40000), "");
    {
        ViretaFile f;
        ASSERT_TRUE(f.LoadFile(b));
        f.SetNote("with a position");
        f.SetLatitude(-33.5);
        f.SetLongitude(151.25);
        f.SetElevation(12);
        ASSERT_EQ(f.Save(), 1) << f.GetErrorText();
    }
    // A window comes to the front as a click into it brings it.
    const auto activate = [&](QWidget* v) {
        QApplication::setActiveWindow(frame);
        static_cast<QuenfelView*>(v)->ActivateView();
    };
    // In a window of its own, as File > Open makes it.
    QWidget* second = app.OpenWithTemplate(129, QString::fromStdString(b));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, view);
    activate(second);
    ASSERT_TRUE(PumpUntil([&] { return header->Field(5)->text() == "with a position"; }, 10000));
    EXPECT_EQ(header->PositionText(33608), "33.50000");
    EXPECT_EQ(header->PositionText(33609), "S");
    EXPECT_EQ(header->PositionText(33610), "151.25000");
    EXPECT_EQ(header->PositionText(33611), "E");
    EXPECT_EQ(header->PositionText(33607), "12");
    EXPECT_EQ(header->PositionText(33606), "WGS84");

    // Back to the first window, whose recording has no position.
    activate(view);
    ASSERT_TRUE(PumpUntil([&] { return header->Field(5)->text().isEmpty(); }, 10000));
    for (int id = 33606; id <= 33611; ++id) EXPECT_EQ(header->PositionText(id), "") << id;
}

TEST_F(SpeciesBarTest, QuickEntryListKeysAndItsOwnFile) {
    // A first run with nothing set shows forty empty cells.
    theConfiguration.rslString.clear();
    theConfiguration.rslQuickPath = dir.path() + "none.vps";
    {
        VRrecspecList list;
        EXPECT_EQ(theConfiguration.rslString, std::string(320, ' '));
    }
    SpeciesListFile::Labels labels;
    labels[5] = "Myo";
    labels[35] = "Nyctalus";
    theConfiguration.rslString = SpeciesListFile::ToLabelString(labels);
    theConfiguration.rslPos = 35;
    VRrecspecList list;
    auto answer = qwtest::WhenShown<VRrecspecList>([](VRrecspecList* d) {
        QTest::keyClick(d, Qt::Key_PageDown);  // 35 -> 5
        QTest::keyClick(d, Qt::Key_BracketRight);
    });
    ASSERT_EQ(list.exec(), QDialog::Accepted);
    EXPECT_EQ(list.ResultCode(), 5);
    EXPECT_EQ(list.ChosenLabel(), "Myo");
    EXPECT_EQ(theConfiguration.rslPos, 5);

    // Saving the quick-entry list goes to its own file; the species bar's
    // list file keeps its marked form.
    const std::string quickPath = dir.path() + "quick.vps";
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) {
        return QString::fromStdString(quickPath);
    };
    VRrecspecList editing;
    editing.SetEditMode(true);
    answer = qwtest::WhenShown<VRrecspecList>([](VRrecspecList* d) {
        d->Cell(0)->setText("Barbastella");
        d->findChild<QPushButton*>("1241")->click();
        d->reject();
    });
    editing.exec();
    CallViewServices::Instance().fileDialog = nullptr;
    EXPECT_EQ(theConfiguration.rslQuickPath, quickPath);
    EXPECT_EQ(theConfiguration.rslPath, listPath);
    SpeciesListFile::Labels plain;
    ASSERT_TRUE(SpeciesListFile::ReadPlainList(quickPath, plain));
    EXPECT_EQ(plain[0], "Barbaste");
    EXPECT_EQ(plain[5], "Myo");
    SpeciesListFile::Labels marked;
    ASSERT_EQ(SpeciesListFile::ReadList(listPath, marked), SpeciesListFile::ReadResult::Ok);
    EXPECT_EQ(marked[0], "Myo");
    EXPECT_EQ(marked[12], "Pip");
}

TEST_F(SpeciesBarTest, QuickEntryFromTheHeaderBarLabelsTheRecording) {
    const std::string a = folder + "a.zc";
    auto* header = frame->findChild<HeaderBar*>();
    ASSERT_NE(header, nullptr);
    SpeciesListFile::Labels labels;
    labels[12] = "Pip";  // column 1 (Shift), row 2 (F3)
    theConfiguration.rslString = SpeciesListFile::ToLabelString(labels);
    platform::Send(frame, msgVireta, ViretaCode::kHeaderEdit, view);
    ASSERT_TRUE(header->IsEditing());
    auto answer = qwtest::WhenShown<VRrecspecList>([](VRrecspecList* d) { QTest::keyClick(d, Qt::Key_Return); });
    QTest::keyClick(header->Field(3), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_TRUE(header->IsEditing());
    EXPECT_EQ(header->Field(3)->text().toStdString().substr(0, 3), "Pip");
    QTest::keyClick(header->Field(3), Qt::Key_Return);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Species(a).substr(0, 3), "Pip");
}

TEST_F(SpeciesBarTest, ScreenshotOfTheMainWindowWithTheBars) {
    auto* header = frame->findChild<HeaderBar*>();
    ASSERT_NE(header, nullptr);
    Click(35001);
    ASSERT_TRUE(PumpUntil([&] { return header->Field(3)->text().trimmed() == "Ept"; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(qwtest::SaveShot(frame->grab(), "QuenfelW-species-and-header-bars.png"));
}

}  // namespace

namespace {

TEST_F(SpeciesBarTest, HeaderDialogComposesOnCancelTooAndUsesTheBuffers) {
    DlgHeader dialog;
    HeaderFields::Fields f = {"T1", "D1", "Loc", "Myotis", "sp", "notes"};
    dialog.SetHeaderText(HeaderFields::Compose(f));
    dialog.SetPrompt("Global header change");
    auto answer = qwtest::WhenShown<DlgHeader>([](DlgHeader* d) {
        EXPECT_EQ(d->windowTitle(), "Global header change");
        // the dialog may not be the active window offscreen: ask where focus goes
        EXPECT_EQ(d->focusWidget(), d->Field(3));
        QTest::keyClick(d->Field(3), Qt::Key_Return);  // does not close
        EXPECT_TRUE(d->isVisible());
        d->Field(5)->setText(QString(160, 'n'));  // longer than the field: cut
        d->Field(0)->setText("T2");
        QTest::keyClick(d->Field(0), Qt::Key_F11, Qt::ControlModifier);
        d->Field(0)->setText("T3");
        QTest::keyClick(d->Field(0), Qt::Key_F11);
        EXPECT_EQ(d->Field(0)->text(), "T2");
        d->Field(1)->setText("D9");
        d->reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    const std::string h = dialog.HeaderText();
    ASSERT_EQ(h.size(), 275u);
    EXPECT_EQ(h.substr(0, 16), "T2      D9      ");
    EXPECT_EQ(h.substr(56, 7), "Myotis ");
    EXPECT_EQ(h.substr(122), std::string(153, 'n'));
}

}  // namespace
