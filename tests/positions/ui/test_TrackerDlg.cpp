/*
 * Drives the tracker dialog through its menu actions in a scratch folder and checks status text,
 * written files, the global configuration and the plan view. A timer in the fixture closes message
 * boxes and keeps their text, so an action that ends in a modal box does not hang the test. Runs
 * go on after trigger() returns, so tests pump events until IsRunning() is false before they look
 * at results. Tests that calculate or save first load a five-microphone array through Open(). The
 * last test checks pixels of the plan view without the dialog.
 */
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/VRconfiguration.h"
#include "positions/Tracker.h"
#include "positions/ui/TrackerDlg.h"
#include "positions/ui/TrackerPlanView.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"
#include "tests/support/ui/PumpUntil.h"

namespace {

// M rows hold microphone number, x, y and z and must stay equal to kMics, from which the TDOA
// delays are computed. The 45 in the first O row is the plan direction of microphone 1 that the
// pixel test looks for.
const char* const kArray =
    "T\tArray Definition File\n"
    "M\t1\t0\t0\t1\nM\t2\t4\t0\t1\nM\t3\t4\t3\t1\nM\t4\t0\t3\t1\nM\t5\t2\t1.5\t2.25\n"
    "O\t1\t10\t45\nO\t3\t-5\t-135\n";
const double kMics[5][3] = {{0, 0, 1}, {4, 0, 1}, {4, 3, 1}, {0, 3, 1}, {2, 1.5, 2.25}};

// A TDOA file of fixes, each a bat somewhere above the array.
std::string TdoaText(int fixes) {
    std::string text = "T\tTDOA File\n";
    char buf[300];
    for (int f = 0; f < fixes; ++f) {
        // The three remainders change at different rates, so neighbouring fixes differ; positions
        // repeat after 140 fixes. Fix 0 is at (-2, 1, 4), and the height stays between 4.0 and
        // 4.8, above the highest microphone at 2.25.
        const double bat[3] = {-2.0 + 0.4 * (f % 20), 1.0 + 0.3 * (f % 7), 4.0 + 0.2 * (f % 5)};
        double t[5];
        for (int k = 0; k < 5; ++k)
            t[k] = std::sqrt(std::pow(bat[0] - kMics[k][0], 2) + std::pow(bat[1] - kMics[k][1], 2) +
                             std::pow(bat[2] - kMics[k][2], 2)) /
                   344.0;
        text += "P\tfix\n";
        for (int k = 0; k < 5; ++k) {
            // Delays are relative to microphone 1, times 1000, with the sign turned so that a
            // microphone farther from the bat gets a negative value. For fix 0 the distances to
            // microphones 1 and 2 are 3.742 and 6.782, so microphone 2 gets -(3.041 / 344) * 1000
            // = -8.839.
            std::snprintf(buf, sizeof buf,
                          "C\t%d\t0\t%d\t8\t20240612 2130:%02d.000000\t5.0\t40.0\t60.0\t20\t20\t%+.3f\t0.0\t1.0\n",
                          k + 1, k == 0 ? 1 : 0, f % 60, -(t[k] - t[0]) * 1000.0);
            text += buf;
        }
        text += "\n";
    }
    return text;
}

bool Exists(const std::string& p) { return std::filesystem::exists(p); }

class TrackerDialog : public ::testing::Test {
protected:
    void SetUp() override {
        theConfiguration = VRconfiguration();
        // Message boxes are answered as they come, and remembered.
        QObject::connect(&boxCloser, &QTimer::timeout, [this] {
            // A modal box runs its own event loop, in which this timer still fires. accept() hides
            // the box, so the next tick does not record it again.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    boxes.push_back(box->text().toStdString());
                    box->accept();
                }
        });
        boxCloser.start(20);
    }
    void TearDown() override {
        theConfiguration = VRconfiguration();
        // Choosers set by the tests capture their locals by reference, so the saved one must come
        // back before anything can call them later.
        TrackerDlg::Chooser() = savedChooser;
    }

    // Shows the dialog and loads the array through Run > Mic positions.
    void Open(TrackerDlg& dlg) {
        // A failed ASSERT in here returns from Open() alone; the calling test goes on.
        theConfiguration.TrackerMicPosFile = dir.Write("site_MicPos.txt", kArray);
        dlg.show();
        dlg.Action(TrackerDlg::kRunMicPositions)->trigger();
        ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
        ASSERT_EQ(dlg.StatusText(), QStringLiteral("Mic Position file loaded successfully"));
        // Five of eight microphones have positions: the tracker says so.
        for (const std::string& b : boxes) EXPECT_NE(b.find("not all microphones"), std::string::npos) << b;
        boxes.clear();
    }

    qwtest::ScratchDir dir;
    QTimer boxCloser;
    std::vector<std::string> boxes;
    TrackerDlg::FileChooser savedChooser = TrackerDlg::Chooser();
};

}  // namespace

TEST_F(TrackerDialog, RunAllWritesBatsAndTablesForEveryTdoaFile) {
    TrackerDlg dlg;
    Open(dlg);
    dir.Write("night1_TDOA.txt", TdoaText(20));
    dir.Write("night2_TDOA.txt", TdoaText(30));
    theConfiguration.TrackerTDOAFile = dir.path() + "night1_TDOA.txt";
    dlg.Action(TrackerDlg::kRunAll)->trigger();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    qwtest::PumpUntil([] { return false; }, 50);  // the last status texts
    EXPECT_EQ(dlg.StatusText(), QStringLiteral("Bat positions calculated OK"));
    for (const char* n : {"night1", "night2"}) {
        EXPECT_TRUE(Exists(dir.path() + n + "_Bats.txt")) << n;
        EXPECT_TRUE(Exists(dir.path() + n + "_Bats_Info.txt")) << n;  // the tracker names it after the output
        EXPECT_TRUE(Exists(dir.path() + n + "_Excel.txt")) << n;      // beside the output, not in the working folder
    }
    // The configuration ends on the last file handled, and the view holds that file's 30 bats, not
    // the 50 of both.
    EXPECT_EQ(theConfiguration.TrackerTDOAFile, dir.path() + "night2_TDOA.txt");
    EXPECT_EQ(theConfiguration.TrackerOutputFile, dir.path() + "night2_Bats.txt");
    EXPECT_EQ(dlg.PlanView()->BatCount(), 30);
    EXPECT_FALSE(Exists("Excel.txt"));
    for (const std::string& b : boxes) ADD_FAILURE() << b;
}

TEST_F(TrackerDialog, StopEndsRunAll) {
    TrackerDlg dlg;
    Open(dlg);
    const std::string big = TdoaText(4000);
    for (const char* n : {"a_TDOA.txt", "b_TDOA.txt", "c_TDOA.txt"}) dir.Write(n, big);
    theConfiguration.TrackerTDOAFile = dir.path() + "a_TDOA.txt";
    dlg.Action(TrackerDlg::kRunAll)->trigger();
    EXPECT_TRUE(dlg.IsRunning());
    // Waits for a first plotted bat so that the stop meets a calculation under way; 4000 fixes per
    // file leave plenty still to do.
    qwtest::PumpUntil([&] { return dlg.PlanView()->BatCount() > 0; });
    dlg.OnStop();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    qwtest::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(dlg.StatusText(), QStringLiteral("Aborted by user"));
    // The missing table of the first file and the missing bats of the third show that the stop
    // ends both the file in hand and the queue behind it.
    EXPECT_FALSE(Exists(dir.path() + "a_Excel.txt"));
    EXPECT_FALSE(Exists(dir.path() + "c_Bats.txt"));
    EXPECT_LT(dlg.PlanView()->BatCount(), 4000);
}

// Array > Save writes the solved array where the user chose; a file that
// cannot be written is said in the window, with the file and why.
TEST_F(TrackerDialog, SaveArraySaysWhetherTheFileWasWritten) {
    TrackerDlg dlg;
    Open(dlg);
    const std::string saved = dir.path() + "site_Array.txt";
    const std::string missing = dir.path() + "gone/site_Array.txt";
    std::string answer;
    TrackerDlg::Chooser() = [&](QWidget*, bool save, const QString&, const QString& filter) {
        EXPECT_TRUE(save);
        EXPECT_EQ(filter, QStringLiteral("Array position files (*Array.txt)"));
        return QString::fromStdString(answer);
    };
    const auto saveAs = [&](const std::string& path) {
        answer = path;
        dlg.Action(TrackerDlg::kSaveArray)->trigger();
        ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
        qwtest::PumpUntil([] { return false; }, 50);  // the box, if any
    };

    saveAs(missing);
    EXPECT_EQ(dlg.StatusText(), QStringLiteral("Array Definition save failed"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The array definition file was not saved:\n" + missing + "\nCannot create a file beside " +
                            missing + ": No such file or directory");
    EXPECT_FALSE(Exists(missing));

    boxes.clear();
    saveAs(saved);
    EXPECT_EQ(dlg.StatusText(), QStringLiteral("Array Definition saved"));
    EXPECT_TRUE(boxes.empty());
    // rfind limited to position 0 tests for a prefix. The saved lines end in CR LF, though the
    // loaded text had LF alone.
    EXPECT_EQ(qwtest::ReadFile(saved).rfind("T\tArray Definition File\r\n", 0), 0u);
    EXPECT_EQ(theConfiguration.TrackerArrayFile, saved);
}

// A file chosen in a folder whose name is not plain ASCII is the file
// opened, and its name shows as it is.
TEST_F(TrackerDialog, FilesInAFolderOfAnyNameAreFound) {
    const std::string folder = dir.Folder("Nacht Ü 夜") + "/";
    const std::string mic = dir.Write("Nacht Ü 夜/site_MicPos.txt", kArray);
    TrackerDlg::Chooser() = [&](QWidget*, bool, const QString&, const QString&) {
        return QString::fromUtf8("%1site_MicPos.txt").arg(QString::fromUtf8(folder));
    };
    TrackerDlg dlg;
    dlg.show();
    dlg.Action(TrackerDlg::kChooseMicPos)->trigger();
    EXPECT_EQ(theConfiguration.TrackerMicPosFile, mic);
    EXPECT_TRUE(dlg.FileText(0).endsWith(QString::fromUtf8("Nacht Ü 夜/site_MicPos.txt")))
        << dlg.FileText(0).toStdString();
    dlg.Action(TrackerDlg::kRunMicPositions)->trigger();
    ASSERT_TRUE(qwtest::PumpUntil([&] { return !dlg.IsRunning(); }));
    EXPECT_EQ(dlg.StatusText(), QStringLiteral("Mic Position file loaded successfully"));
}

TEST_F(TrackerDialog, AutoAndClearAll) {
    TrackerDlg dlg;
    theConfiguration.TrackerWeatherFile = "/data/n5Weather.txt";
    // Auto derives the other names from the one that is set: /data/n5Weather.txt without
    // Weather.txt leaves /data/n5, to which MicPos.txt, TDOA.txt and Positions.txt are added.
    dlg.Action(TrackerDlg::kAuto)->trigger();
    EXPECT_EQ(theConfiguration.TrackerMicPosFile, "/data/n5MicPos.txt");
    EXPECT_EQ(theConfiguration.TrackerOutputFile, "/data/n5Positions.txt");
    EXPECT_EQ(dlg.FileText(2), QStringLiteral("/data/n5TDOA.txt"));
    dlg.Action(TrackerDlg::kClearAll)->trigger();
    EXPECT_TRUE(theConfiguration.TrackerTDOAFile.empty());
    EXPECT_EQ(dlg.FileText(2), QStringLiteral("No FIle Chosen"));
    EXPECT_FALSE(dlg.Action(TrackerDlg::kCalculateArray)->isEnabled());
}

// Test > Matrix and Test > roots run their self-checks and show the results.
TEST_F(TrackerDialog, TestMenuShowsTheMatrixAndRootChecks) {
    TrackerDlg dlg;
    dlg.show();
    QAction* matrix = dlg.Action(TrackerDlg::kTestMatrix);
    QAction* roots = dlg.Action(TrackerDlg::kTestRoots);
    ASSERT_NE(matrix, nullptr);
    ASSERT_NE(roots, nullptr);
    EXPECT_EQ(matrix->text(), QStringLiteral("Matrix"));
    EXPECT_EQ(roots->text(), QStringLiteral("roots"));
    ASSERT_TRUE(matrix->isEnabled());
    matrix->trigger();
    // trigger() returns after the fixture's timer has closed the box, so the text is there without
    // pumping.
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& m = boxes[0];
    EXPECT_NE(m.find("Determinant 0\n"), std::string::npos) << m;
    EXPECT_NE(m.find("Inverse: none (singular)"), std::string::npos) << "rows of 1, 2, 3: singular";
    // About Z by 30 degrees, the first row (1, 1, 1) becomes (c - s, s + c, 1).
    EXPECT_NE(m.find("     0.366025       1.366025       1.000000"), std::string::npos) << m;
    // (1, 1, 1) turned onto the x axis keeps its length sqrt(3).
    EXPECT_NE(m.find("     1.732051       0.000000       0.000000"), std::string::npos) << m;

    boxes.clear();
    roots->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    // Every root shown solves its equation.
    const std::string& r = boxes[0];
    const size_t quartic = r.find("\nx^4");
    ASSERT_NE(quartic, std::string::npos) << r;
    const auto rootsOf = [](std::string line) {
        std::vector<double> out;
        // Reads numbers from behind the "= 0:" until the text ends or something else comes.
        // Cutting the text at the quartic keeps the two sets of roots apart.
        std::istringstream in(line.substr(line.find("= 0:") + 4));
        for (double x; in >> x;) out.push_back(x);
        return out;
    };
    const std::vector<double> c = rootsOf(r.substr(0, quartic));
    const std::vector<double> q = rootsOf(r.substr(quartic + 1));
    EXPECT_EQ(c.size(), 3u) << r;
    EXPECT_FALSE(q.empty()) << r;
    // Horner form of x^3 + 910x^2 - 91000x - 1e6. The roots are read back from printed digits, so
    // the result need not be exactly zero; after division by 1e9 the tolerance admits a remainder
    // of up to 1000.
    for (double x : c) EXPECT_NEAR((((x + 910) * x - 91000) * x - 1e6) / 1e9, 0.0, 1e-6) << x;
    for (double x : q) EXPECT_NEAR(((((x - 90) * x - 1001000) * x + 9e7) * x + 1e9) / 1e12, 0.0, 1e-6) << x;
}

// The plan view of the five-microphone array with two oriented microphones
// and a few bats, saved as a picture.
TEST(TrackerPlanView, DrawsArrayOrientationsAndBats) {
    qwtest::ScratchDir dir;
    Tracker tracker(8);
    tracker.SetNotifier([](const std::string&, bool) {});
    ASSERT_EQ(tracker.LoadArrayFile(dir.Write("p_Array.txt", kArray)), 1);
    TrackerPlanView view;
    view.SetArray(tracker);
    // i = 5 gives (1.5, 2.0), the bat whose pixels are checked at the end.
    for (int i = 0; i < 12; ++i) view.AddBat(-1.0 + 0.5 * i, 1.0 + 0.2 * i);
    view.AddBat(1000.0, 1000.0);  // off the plot: not drawn
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(qwtest::SaveShot(shot, QStringLiteral("tracker_plan_view.png")));
    // The array is 4 m wide and 3 m deep: 37.5 pixels per metre, microphone 1
    // (0, 0) a quarter in from the left and 1.5 m below the centre line.
    const double m = 150.0 / 4.0;
    // floor(v + 0.5) rounds to the nearest pixel. Half the depth is 1.5 * 37.5 = 56.25, so oy = 1
    // + 56 + 150 = 207, and ox = 76.
    const int ox = 1 + 75, oy = 1 + static_cast<int>(std::floor(3.0 * m / 2.0 + 0.5)) + 150;
    EXPECT_EQ(shot.pixelColor(ox, oy), QColor(255, 255, 0));
    EXPECT_EQ(shot.pixelColor(ox + static_cast<int>(std::floor(4 * m + 0.5)), oy),
              QColor(255, 255, 0));                                   // microphone 2
    // Pixel rows count downwards, so up and to the right is +20 in x and -20 in y, here (96, 187).
    EXPECT_EQ(shot.pixelColor(ox + 20, oy - 20), QColor(255, 0, 0));  // microphone 1 points at 45 degrees
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(0, 0, 0));
    // 1.5 m is 56 pixels to the right and 2.0 m is 75 pixels up from microphone 1, which gives
    // (132, 132). The diagonal neighbour is checked too, as the mark covers more than one pixel.
    const int bx = ox + static_cast<int>(std::floor(1.5 * m + 0.5)),
              by = oy - static_cast<int>(std::floor(2.0 * m + 0.5));
    EXPECT_EQ(shot.pixelColor(bx, by), QColor(0, 255, 255));  // the bat at (1.5, 2.0)
    EXPECT_EQ(shot.pixelColor(bx + 1, by + 1), QColor(0, 255, 255));
}
