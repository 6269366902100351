/*
 * Tests the bar that lists a call's measured values and saves them to a file the user picks. The
 * fixture installs the bar's factory, builds a frame around a recording view, and takes the bar
 * from the frame. Values go in through ShowCall and are read back as column texts. File dialogs
 * and message boxes are replaced by lambdas that store the request and return a prepared answer.
 */
#include "CallViewTestSupport.h"

#include "display/VRviewstate.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/MeasureSaveTarget.h"
#include "display/ui/MeasureWindow.h"
#include "tests/support/ui/Offscreen.h"

#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Stores a save as one string, call file and measure file, so a single comparison covers both
// arguments and the number of saves.
class SavingView : public ProbeView, public MeasureSaveTarget {
public:
    void SaveMeasures(const std::string& callFileName, const std::string& measurePath) override {
        saves.push_back(callFileName + "|" + measurePath);
    }
    std::vector<std::string> saves;
};

class MeasureWindowTest : public ::testing::Test {
protected:
    // The factory has to be in place before the frame is created, and the bar is fetched after the
    // view's initial update. The cast gives null when the frame has no bar or one of another
    // class, which is why the tests assert on bar first.
    void SetUp() override {
        theConfiguration = VRconfiguration();
        CallViewServices::Instance() = CallViewServices();
        CallViewServices::Instance().makeFileSelector = [] { return std::make_unique<FakeSelector>(); };
        // The lambda uses the fixture's members, so TearDown must replace the services before the
        // fixture is gone.
        CallViewServices::Instance().fileDialog = [this](const FileDialogRequest& r) {
            requests.push_back(r);
            return answer;
        };
        MeasureWindow::InstallAsMeasureBar();
        main.show();
        doc = new VRDoc(std::string());
        frame = new VRChildFrame;
        view = new SavingView;
        frame->SetView(view);
        frame->OnCreate(main.area);
        doc->AddFrame(frame);
        view->SetDocument(doc, std::string());
        frame->show();
        view->OnInitialUpdate();
        bar = qobject_cast<MeasureWindow*>(frame->MeasureBar());
    }
    // A deferred delete waits for an event loop, and none runs between tests. Sending the posted
    // events of that type here destroys such objects while main still exists, not during a later
    // test.
    void TearDown() override {
        VRChildFrame::MeasureBarFactory() = nullptr;
        CallViewServices::Instance() = CallViewServices();
        frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList Column(int c) const {
        QStringList texts;
        for (int i = 0; i < bar->List()->topLevelItemCount(); ++i) texts << bar->List()->topLevelItem(i)->text(c);
        return texts;
    }

    TestMainWindow main;
    platform::MessageBoxAnswerGuard boxes{[this](const platform::MessageBoxRequest& r) {
        boxTexts.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
    std::vector<std::string> boxTexts;
    std::vector<FileDialogRequest> requests;
    QString answer;
    VRDoc* doc = nullptr;
    VRChildFrame* frame = nullptr;
    SavingView* view = nullptr;
    MeasureWindow* bar = nullptr;
};

}  // namespace

TEST_F(MeasureWindowTest, ANewBarShowsLegacyZerosAndTheColumns) {
    ASSERT_NE(bar, nullptr);
    QTreeWidgetItem* h = bar->List()->headerItem();
    EXPECT_EQ(h->text(0), "Param");
    EXPECT_EQ(h->text(1), "Value");
    EXPECT_EQ(h->text(2), "Units");
    const QStringList params = Column(0);
    // The empty names are spacer rows and count as rows, so value indexes include them: N is row
    // 2, Fc row 4, Ntbc row 12 and Qk row 17.
    ASSERT_EQ(params.size(), 22);
    EXPECT_EQ(params.join(","), "Mode,,N,,Fc,Sc,Dur,,Fmax,Fmin,Fmean,,Ntbc,TBC,,Fknee,Tknee,Qk,,S1,Tc,Qual");
    EXPECT_EQ(Column(1).join(","), "legacy,,0,,0.00,0.00,0.00,,0.00,0.00,0.00,,0,0.00,,0.00,0.00,0.00,,0.00,0.00,0.00");
    EXPECT_EQ(Column(2).join(","), ",,,,kHz,OPS,ms,,kHz,kHz,kHz,,,ms,,kHz,ms,%,,OPS,ms,%");
}

TEST_F(MeasureWindowTest, ShowCallFillsValuesAndColours) {
    ASSERT_NE(bar, nullptr);
    VRviewstate s;
    s.ColourMeasureBackground = 0x00FF0000;  // blue
    s.ColourMeasureText = 0x000000FF;        // red
    VRfilterResult c;
    c.FileName = "/data/a.zc";
    c.N = 3;
    // Numbers are stored in finer units than the ones shown: 41234567 becomes 41.23 kHz, divided
    // by a million, while Sc, Dur, TBC and Qk are divided by a thousand, so 4567 reads 4.57 and
    // 12345 reads 12.35.
    c.Fc = 41234567;
    c.Sc = -1500;
    c.Dur = 4567;
    c.Ntbc = 2;
    c.TBC = 98000;
    c.Qk = 12345;
    bar->ShowCall(s, c);
    const QStringList v = Column(1);
    EXPECT_EQ(v[2], "3");
    EXPECT_EQ(v[4], "41.23");
    EXPECT_EQ(v[5], "-1.50");
    EXPECT_EQ(v[6], "4.57");
    EXPECT_EQ(v[12], "2");
    EXPECT_EQ(v[13], "98.00");
    EXPECT_EQ(v[17], "12.35");
    EXPECT_EQ(bar->List()->palette().color(QPalette::Base), QColor(0, 0, 255));
    EXPECT_EQ(bar->List()->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(bar->Call().FileName, "/data/a.zc");
}

TEST_F(MeasureWindowTest, SaveWaitsForAChosenFileAndGoesToTheActiveView) {
    ASSERT_NE(bar, nullptr);
    theConfiguration.MeasureFile = "/tmp/old.txt";
    EXPECT_FALSE(bar->SaveButton()->isEnabled());  // a stored path is not a choice made here

    answer.clear();  // Cancel
    // Cancelling must leave both the stored path and the disabled button as they were; the stored
    // path serves as the dialog's starting point.
    bar->OnChooseFile();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].initialPath, "/tmp/old.txt");
    EXPECT_EQ(requests[0].defaultExtension, "txt");
    EXPECT_EQ(requests[0].filter, "Call Parameter txt files (*.txt)");
    EXPECT_FALSE(bar->SaveButton()->isEnabled());
    EXPECT_EQ(theConfiguration.MeasureFile, "/tmp/old.txt");

    theConfiguration.MeasureFile.clear();
    answer = "/tmp/new.txt";
    bar->OnChooseFile();
    EXPECT_EQ(requests[1].initialPath, "Params.txt");
    EXPECT_TRUE(bar->SaveButton()->isEnabled());
    EXPECT_EQ(theConfiguration.MeasureFile, "/tmp/new.txt");

    VRfilterResult c;
    c.FileName = "/data/b.zc";
    bar->ShowCall(VRviewstate(), c);
    // The saved call is the one last given to ShowCall, and the target is the path chosen above.
    bar->SaveButton()->click();
    EXPECT_EQ(view->saves, std::vector<std::string>{"/data/b.zc|/tmp/new.txt"});
}

TEST_F(MeasureWindowTest, LayoutAndScanFailure) {
    ASSERT_NE(bar, nullptr);
    bar->OnSize(400, 300);
    // The buttons take a strip of 21 pixels at the bottom, which leaves the list 300 - 21 = 279.
    EXPECT_EQ(bar->List()->geometry(), QRect(0, 0, 400, 279));
    QPushButton* save = bar->SaveButton();
    // QRect::right() is the last column inside, hence the + 1: the button ends 3 pixels before the
    // bar's edge.
    EXPECT_EQ(save->geometry().right() + 1, 400 - 3);
    EXPECT_EQ(save->y(), 279 + (21 - save->height()) / 2);
    EXPECT_EQ(bar->ScanButton()->x(), 3);
    // Integer division: 400 / 3 is 133, so the button starts at 130.
    EXPECT_EQ(bar->ChooseFileButton()->x(), 400 / 3 - 3);

    bar->OnScan();
    EXPECT_EQ(boxTexts, std::vector<std::string>{"Cannot create dialog"});
}

// The user narrows the call window as far as it goes: the bar keeps its
// smallest width, and every button stays whole and apart from the others.
TEST_F(MeasureWindowTest, ButtonsStayWholeAtTheBarsSmallestWidth) {
    ASSERT_NE(bar, nullptr);
    frame->ShowMeasureWindow(1);
    // 120 is less than the 180 the bar needs at least, so the bar must hold its minimum instead of
    // following the frame. The events are processed so that the new layout is in place before it
    // is measured.
    frame->resize(120, 400);
    QCoreApplication::processEvents();
    ASSERT_EQ(bar->width(), bar->minimumWidth());
    EXPECT_GE(bar->minimumWidth(), 180);
    QPushButton* buttons[] = {bar->ScanButton(), bar->ChooseFileButton(), bar->SaveButton()};
    for (QPushButton* b : buttons) {
        SCOPED_TRACE(b->text().toStdString());
        // A button narrower than its size hint would cut its text.
        EXPECT_GE(b->width(), b->sizeHint().width());
        EXPECT_TRUE(bar->rect().contains(b->geometry())) << b->x() << "+" << b->width() << " in " << bar->width();
        for (QPushButton* other : buttons)
            EXPECT_TRUE(other == b || !b->geometry().intersects(other->geometry())) << other->text().toStdString();
    }
    // Left to right as the bar has them.
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
    EXPECT_LT(buttons[1]->x(), buttons[2]->x());
    EXPECT_TRUE(qwtest::SaveShot(bar->grab(), QStringLiteral("measure_bar_smallest.png")));
}
