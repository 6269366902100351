// The species bar in the running program: label buttons, buffers, clear and
// undo change the species field of the recording in the active call window,
// on disk; list files load and save; renaming a button rewrites its list.
#include "app/ui/CQuenfelApp.h"

#include <QApplication>
#include <QMdiArea>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/SpeciesListFile.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/SpeciesList.h"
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

namespace {

using qwtest::PumpUntil;

// Loads the file anew through its own ViretaFile, so the tests see what has reached the disk and
// not what the open window holds. A failed load or field read gives "<unreadable>", which keeps it
// apart from an empty species field.
std::string Species(const std::string& path)
{
    ViretaFile f;
    std::string field;
    if (!f.LoadFile(path) || !f.GetSpeciesField(field))
        return "<unreadable>";
    // Padding blanks at the end are cut, blanks in front are kept: "Myo   " has its last non-blank
    // at 2 and gives substr(0, 3), "Myo". An all-blank field gives npos and so an empty string.
    const std::size_t end = field.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

// Runs answer on the next modal dialog of type D once it shows.
template <class D>
void WhenShown(std::function<void(D*)> answer)
{
    // Must be armed before the action that opens the dialog: a modal dialog holds its caller in a
    // nested event loop, and only a timer running in that loop can reach it.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs, as the answer may process events and would then be
            // called again. deleteLater is used because the timer is still emitting its signal.
            poll->stop();
            poll->deleteLater();
            answer(d);
        }
    });
    poll->start(10);
}

// Each test gets a fresh program showing one scratch recording, with species list 1 loaded from a
// file of three labels. Clicks act on the recording through the view's worker, so Settle has to
// come between a click and a look at the disk.
class SpeciesBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        folder = dir.Folder("bats") + "/";
        ASSERT_EQ(qwtest::WriteSweepCalls(folder + "a.zc", 3, 30, 40000, std::nullopt, 80000, 40000), "");
        CQuenfelApp::StartOptions o;
        o.programPath = dir.path() + "QuenfelW";
        o.tokens = {o.programPath, folder + "a.zc"};
        o.dataHome = dir.path() + "share/";
        o.instanceFolder = QString::fromStdString(dir.Folder("run"));
        // Recent files go to an ini file in the scratch folder, so a run leaves the user's own
        // settings alone.
        o.recentFiles = std::make_unique<RecentFileList>(
            std::make_unique<QSettings>(QString::fromStdString(dir.path() + "recent.ini"), QSettings::IniFormat));
        ASSERT_TRUE(app.InitInstance(std::move(o)));
        frame = app.MainFrame();
        frame->resize(1100, 700);
        frame->show();
        // value(0) yields null when no window opened; the null then passes through to the check on
        // view.
        auto* own = qobject_cast<VRChildFrame*>(frame->MdiArea()->subWindowList().value(0));
        view = own ? qobject_cast<VRView*>(own->ActiveView()) : nullptr;
        ASSERT_NE(view, nullptr);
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
        // Path and selection have to be set before LoadCurrentList, which takes the list to load
        // from the configuration.
        theConfiguration.rslPath1 = listPath;
        theConfiguration.rslSelected = 1;
        ASSERT_TRUE(bar->LoadCurrentList());
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp; a null frame means the program did not start,
        // so there is nothing to exit.
        if (frame)
            app.ExitInstance();
        Reset();
    }
    // These globals outlive the fixture, so they are reset on both sides of a test to keep labels,
    // buffers and paths from leaking into the next.
    static void Reset()
    {
        theConfiguration = VRconfiguration();
        theDefaultFolder.clear();
        theConfigFolder.clear();
        theConfigName = "default";
    }
    // Posts a marker job and waits for it, relying on the worker to run jobs in order, so that
    // earlier ones are done too. Events are then processed to deliver what those jobs sent back to
    // the window.
    bool Settle()
    {
        // Shared with the job, so the flag still exists if the wait times out and the job runs
        // later; atomic because another thread sets it.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        VyrThread* worker = view->GetRunningWorker();
        if (!worker || !worker->PostJob([ran] { *ran = true; }))
            return false;
        if (!PumpUntil([&] { return ran->load(); }))
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    void Click(int id)
    {
        QPushButton* b = bar->Button(id);
        ASSERT_NE(b, nullptr) << id;
        // Qt ignores click() on a disabled button, so a buffer button must be enabled first.
        b->click();
        ASSERT_TRUE(Settle());
    }

    // Declared before app, hence destroyed after it: the folder outlasts the program using it.
    qwtest::ScratchDir dir{"speciesbar"};
    std::string folder;
    std::string listPath;
    CQuenfelApp app;
    CMainFrame* frame = nullptr;
    VRView* view = nullptr;
    SpeciesList* bar = nullptr;
    std::vector<std::string> boxes;
    // Answers every message box with OK, which would otherwise block the test, and keeps its text.
    // Declared after boxes so that the guard goes first.
    platform::MessageBoxAnswerGuard answer{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
};

TEST_F(SpeciesBarTest, ButtonsAndBuffersChangeTheRecordingOnDisk)
{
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
    // The buffer was set behind the bar's back; this makes it enable the button. Species keeps
    // leading blanks, so "Nyc" below shows that the program trimmed "  Nyc ".
    bar->UpdateStates();
    Click(35052);  // Buf3-: replaces the field
    EXPECT_EQ(Species(a), "Nyc");
    Click(35050);  // Buf1+: adds
    EXPECT_NE(Species(a).find("Myo"), std::string::npos);
    EXPECT_NE(Species(a).find("Nyc"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SpeciesBarTest, RenamingAButtonRewritesItsListAndRevertKeepsIt)
{
    WhenShown<SppListContext>([](SppListContext* d) {
        // The blank in front and everything from the "?" on are expected to go, leaving "Bar".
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

    // Revert must also close the dialog, since this answer runs only once. The rename is already
    // saved, so reverting gives "Bar".
    WhenShown<SppListContext>([](SppListContext* d) { d->RevertButton()->click(); });
    QApplication::sendEvent(bar->Button(35003), &menu);
    EXPECT_EQ(bar->Button(35003)->text(), "Bar");
}

TEST_F(SpeciesBarTest, EditorUpdateAndListChoice)
{
    // Update keeps the first forty labels, drops "/" lines, fills up to forty.
    QString many;
    for (int i = 0; i < 45; ++i)
        many += QStringLiteral("L%1\r\n").arg(i) + (i == 3 ? QStringLiteral("// note\r\n") : QString());
    const QString updated = SpeciesListEditor::UpdatedText(many);
    EXPECT_TRUE(updated.startsWith("//Button 00\nL0\nL1\nL2\nL3\nL4\n"));
    EXPECT_TRUE(updated.endsWith("L39\n//End\n"));
    EXPECT_TRUE(updated.contains("L9\n//Button 10\nL10\n"));
    EXPECT_TRUE(SpeciesListEditor::UpdatedText("A\n\n").endsWith("\n \n//End\n"));
    // Forty label lines, four "//Button" headings, one per ten labels, and "//End" make 45.
    EXPECT_EQ(SpeciesListEditor::UpdatedText("A").count('\n'), 45);

    // The editor's OK applies its text and writes the list.
    WhenShown<SpeciesListEditor>([](SpeciesListEditor* d) {
        // A heading sets the position of the label after it, so "Twenty" lands on button 20. The
        // text replaces the whole list, which is why "Ept" on button 1 disappears.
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

TEST_F(SpeciesBarTest, ScreenshotOfTheMainWindowWithTheBars)
{
    // Lets pending layout and paint events finish before the window is grabbed; the picture is
    // only saved, not compared.
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(qwtest::SaveShot(frame->grab(), "QuenfelW-species-bar.png"));
}

}  // namespace
