// The windows open when the program is closed come back at its next start,
// and when a configuration is loaded: call windows and ZCA windows, each on
// its file, in its place and at the record it showed, however often the
// program starts; the recorder and the buddy in their roles. A window the
// user closed during the run stays closed.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/StartupValues.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/ProgramParts.h"
#include "core/VRconfiguration.h"
#include "display/VRviewstate.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/QuenfelFrame.h"
#include "display/ui/VRView.h"
#include "formats/ZCAfile.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/ProgramStart.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/zca/ZcaTestSupport.h"
#include "zca/ui/ZCAframe.h"
#include "zca/ui/ZCAview.h"

namespace {

// What one window of the main frame shows.
struct ShownWindow {
    std::string kind;  // "call" or "zca"
    std::string file;
    QRect place;
    int record = 0;  // the view's StartIndex: for a ZCA window the byte offset of its first record shown
    int points = 0;  // a ZCA window's "points displayed"; 0 for the others
    bool operator==(const ShownWindow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ShownWindow& w) {
    return os << w.kind << " " << w.file << " at " << w.place.x() << "," << w.place.y() << " " << w.place.width() << "x"
              << w.place.height() << " from record " << w.record << ", " << w.points << " points";
}

// A ZCA window has drawn its file and has no repaint waiting.
bool Drawn(const ZCAview* zca) { return zca->PassesDone() > 0 && !zca->PassRunning() && !zca->RedrawDeferred(); }

// Does `action` and waits until the window has drawn again after it.
bool AndDrawn(ZCAview* zca, const std::function<void()>& action) {
    const int passes = zca->PassesDone();
    action();
    return qwtest::PumpUntil([&] { return zca->PassesDone() > passes && Drawn(zca); });
}

class ReopenWindows : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        RegisterProgramTools();
    }
    void TearDown() override {
        Stop();
        Reset();
        CallViewServices::Instance().fileDialog = {};
    }
    static void Reset() {
        theConfiguration = VRconfiguration();
        theDefaultFolder.clear();
        theConfigFolder.clear();
        theConfigName = "default";
    }

    // Starts the program with no file named, as the desktop's menu does.
    CMainFrame* Start() {
        app_ = std::make_unique<CQuenfelApp>();
        run_ = std::make_unique<qwtest::ProgramRun>(*app_);
        RegisterProgramWindows(*app_);
        if (!run_->Start(qwtest::ProgramOptions(dir.path()))) return nullptr;
        CMainFrame* frame = app_->MainFrame();
        frame->resize(1100, 700);
        frame->show();
        return frame;
    }
    // Closes the main window, which stores the windows to reopen, and ends
    // the program. The location the last window closed left on the
    // saved-window list goes to lastSaved.
    void Close() {
        app_->MainFrame()->close();
        Stop();
        VRviewstate last;
        last.Read(theConfiguration.State0);
        lastSaved = last.Path;
        Reset();
    }
    void Stop() {
        run_.reset();
        app_.reset();
    }

    // A menu command whose file dialog is answered with file.
    void Choose(int command, const std::string& file) {
        app_->SetFileDialog([file](const CQuenfelApp::FileDialogRequest&) { return QString::fromStdString(file); });
        app_->MainFrame()->RouteCommand(command);
    }
    // Opens file through the menu command; its window.
    QuenfelFrame* Open(int command, const std::string& file) {
        Choose(command, file);
        for (QMdiSubWindow* sub : app_->MainFrame()->MdiArea()->subWindowList())
            if (auto* own = qobject_cast<QuenfelFrame*>(sub);
                own && own->ActiveView() && own->ActiveView()->DocumentPath() == file)
                return own;
        return nullptr;
    }

    // The windows shown once each has loaded its file, by file name.
    std::vector<ShownWindow> Windows() {
        std::vector<ShownWindow> out;
        for (QMdiSubWindow* sub : app_->MainFrame()->MdiArea()->subWindowList()) {
            auto* own = qobject_cast<QuenfelFrame*>(sub);
            QuenfelView* v = own ? own->ActiveView() : nullptr;
            if (auto* call = qobject_cast<VRView*>(v)) {
                EXPECT_TRUE(qwtest::PumpUntil([&] { return call->DataReady(); })) << call->DocumentPath();
                out.push_back({"call", call->DocumentPath(), sub->geometry(), call->State().StartIndex});
            } else if (auto* zca = qobject_cast<ZCAview*>(v)) {
                EXPECT_TRUE(qwtest::PumpUntil([&] { return Drawn(zca); }));
                EXPECT_GT(zca->DotsDisplayed(), 0) << "the ZCA window draws its file";
                out.push_back(
                    {"zca", zca->DocumentPath(), sub->geometry(), zca->State().StartIndex, zca->DotsDisplayed()});
            } else {
                out.push_back({"other", {}, sub->geometry()});
            }
        }
        std::sort(out.begin(), out.end(), [](const ShownWindow& a, const ShownWindow& b) { return a.file < b.file; });
        return out;
    }

    qwtest::ScratchDir dir{"reopen"};
    std::unique_ptr<CQuenfelApp> app_;
    std::unique_ptr<qwtest::ProgramRun> run_;
    std::string lastSaved;
    std::vector<std::string> boxes;
    platform::MessageBoxAnswerGuard answerBoxes{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text.toStdString());
        return platform::IDOK;
    }};
};

}  // namespace

TEST_F(ReopenWindows, CallAndZcaWindowsComeBackOnTheirFilesInTheirPlaces) {
    const std::string calls = dir.Folder("bats") + "/a.zc";
    ASSERT_EQ(qwtest::WriteSweepCalls(calls, 3, 40, 45000), "");
    std::vector<zcatest::Rec> records;
    for (int64_t t = 1000; t < 200000; t += 100) records.push_back({t, {1 + int(t / 50000) % 2}});
    const std::string array = dir.path() + "bats/night.zca";
    ASSERT_EQ(zcatest::WriteZca(array, 2, VRT64(2026, 7, 14, 22, 0, 0, 0), records), array);

    // First run: a call window and a ZCA window, each put somewhere else.
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    QuenfelFrame* call = Open(cmd::kOpenAny, calls);     // File > Open
    QuenfelFrame* zca = Open(cmd::kOpenZcaFile, array);  // File > Open ZCA file
    ASSERT_TRUE(call && zca);
    call->setGeometry(20, 10, 600, 320);
    zca->setGeometry(120, 250, 700, 360);
    const std::vector<ShownWindow> both = Windows();
    ASSERT_EQ(both.size(), 2u);
    // Each shows its file from the start: the ZCA window from the first
    // record, after the header block and the two channels' blocks.
    const int firstRecord = 3 * ZCAfile::kBlockSize + ZCAfile::kRecordStart;
    EXPECT_EQ(both[0], (ShownWindow{"call", calls, QRect(20, 10, 600, 320), 0}));
    EXPECT_EQ(both[1], (ShownWindow{"zca", array, QRect(120, 250, 700, 360), firstRecord, both[1].points}));
    // A display setting of the call window's own: the cycles axis in time.
    frame->MdiArea()->setActiveSubWindow(call);
    ASSERT_TRUE(frame->RouteCommand(cmd::kCyclesAxisTime));
    ASSERT_EQ(call->ActiveView()->State().CYCIsCycles, 0);
    Close();

    // Second run: both are back as they were. The user closes the call window.
    frame = Start();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(Windows(), both);
    for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
        if (auto* v = qobject_cast<VRView*>(qobject_cast<QuenfelFrame*>(sub)->ActiveView())) {
            EXPECT_EQ(v->State().CYCIsCycles, 0);
            sub->close();
        }
    ASSERT_TRUE(qwtest::PumpUntil([&] { return frame->MdiArea()->subWindowList().size() == 1; }));
    // File > Save Configuration, then File > Load Configuration of it: the
    // window closes and opens again from the configuration.
    Choose(cmd::kSaveConfiguration, dir.path() + "array.cfg");
    Choose(cmd::kLoadConfiguration, theDefaultFolder + "array.cfg");
    EXPECT_EQ(theConfigName, "array");
    EXPECT_EQ(Windows(), std::vector<ShownWindow>{both[1]});
    Close();

    // Third run: only the ZCA window that was open at the close.
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(Windows(), std::vector<ShownWindow>{both[1]});
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ReopenWindows, RecorderAndBuddyComeBackInTheirRoles) {
    auto roles = [&] {
        std::vector<std::string> out;
        for (QMdiSubWindow* sub : app_->MainFrame()->MdiArea()->subWindowList())
            if (auto* v = qobject_cast<VRView*>(qobject_cast<QuenfelFrame*>(sub)->ActiveView()))
                out.push_back(v->State().IsRecorder ? "recorder" : v->State().IsRecordBuddy ? "buddy" : "plain");
        std::sort(out.begin(), out.end());
        return out;
    };
    // A new call window asks for the name of a new file: Cancel, none.
    CallViewServices::Instance().fileDialog = [](const FileDialogRequest&) { return QString(); };
    ASSERT_NE(Start(), nullptr);
    app_->MainFrame()->RouteCommand(cmd::kMakeBuddy);  // Record > Make Buddy
    const std::vector<std::string> made = roles();
    ASSERT_EQ(made, (std::vector<std::string>{"buddy", "recorder"}));
    Close();
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(roles(), made);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Two ZCA windows, each left at its own place in its own file, come back
// each at that place: the place the last one to close left with the ZCA
// settings is a place in that one's file only.
TEST_F(ReopenWindows, TwoZcaWindowsComeBackEachAtItsOwnRecord) {
    // One channel: records 100 us apart (one byte each after the first) for
    // two seconds, more than a screen; the second file a minute later.
    std::vector<zcatest::Rec> records;
    for (int64_t t = 1000; t < 2000000; t += 100) records.push_back({t, {1}});
    const std::string a = dir.path() + "a.zca", b = dir.path() + "b.zca";
    ASSERT_EQ(zcatest::WriteZca(a, 1, VRT64(2026, 7, 14, 22, 0, 0, 0), records), a);
    ASSERT_EQ(zcatest::WriteZca(b, 1, VRT64(2026, 7, 14, 22, 1, 0, 0), records), b);

    ASSERT_NE(Start(), nullptr);
    // Each opened from the menu at a millisecond per pixel, then moved by a
    // number key: a a third of a screen on, b three fifths.
    for (const auto& [file, key] : {std::pair{a, Qt::Key_5}, std::pair{b, Qt::Key_9}}) {
        QuenfelFrame* sub = Open(cmd::kOpenZcaFile, file);
        ASSERT_NE(sub, nullptr) << file;
        auto* zca = qobject_cast<ZCAview*>(sub->ActiveView());
        ASSERT_NE(zca, nullptr);
        ASSERT_TRUE(qwtest::PumpUntil([&] { return Drawn(zca); }));
        ASSERT_TRUE(AndDrawn(zca, [&] {
            zca->State().MicrosecondsPerPixel = 1000;
            zca->Refresh();
        }));
        ASSERT_TRUE(AndDrawn(zca, [&] { QTest::keyClick(zca, key); }));
    }
    const std::vector<ShownWindow> left = Windows();
    ASSERT_EQ(left.size(), 2u);
    ASSERT_NE(left[0].record, left[1].record);
    Close();

    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(Windows(), left);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

namespace {

// Where the user leaves a ZCA window before the program closes.
struct ZcaPlace {
    const char* name;
    std::function<void(ZCAview&)> go;  // nothing: where the new window opened, the first record
};

// The place by its name in the test's output (test lists and failures).
void PrintTo(const ZcaPlace& place, std::ostream* os) { *os << place.name; }

// The places the window is left at.
const ZcaPlace kZcaPlaces[] = {
    {"FirstRecord", {}},
    // A number key starts the display at the record drawn that many
    // fifteenths of the screen further on.
    {"NumberKey", [](ZCAview& v) { QTest::keyClick(&v, Qt::Key_5); }},
    // The thumb let go three quarters along: the record at that time, blocks
    // further on, with the file's end on the screen.
    {"ScrollThumb",
     [](ZCAview& v) {
         QScrollBar* bar = qobject_cast<ZCAframe*>(v.ParentFrame())->ScrollBar();
         bar->setSliderDown(true);
         bar->setSliderPosition(24576);
         bar->setSliderDown(false);
     }},
};

class ReopenZcaWindow : public ReopenWindows, public ::testing::WithParamInterface<ZcaPlace> {};

}  // namespace

// Reopening a ZCA window reads the record it stood on; the window must still
// start at that record, not at the one after it, at every start.
TEST_P(ReopenZcaWindow, ComesBackAtTheSameRecordAtEveryStart) {
    // One channel: records 100 us apart (one byte each after the first) for
    // two seconds, more than a screen, over forty data blocks.
    std::vector<zcatest::Rec> records;
    for (int64_t t = 1000; t < 2000000; t += 100) records.push_back({t, {1}});
    const std::string array = dir.path() + "night.zca";
    ASSERT_EQ(zcatest::WriteZca(array, 1, VRT64(2026, 7, 14, 22, 0, 0, 0), records), array);
    const int firstRecord = 2 * ZCAfile::kBlockSize + ZCAfile::kRecordStart;

    ASSERT_NE(Start(), nullptr);
    QuenfelFrame* sub = Open(cmd::kOpenZcaFile, array);
    ASSERT_NE(sub, nullptr);
    auto* zca = qobject_cast<ZCAview*>(sub->ActiveView());
    ASSERT_NE(zca, nullptr);
    ASSERT_TRUE(qwtest::PumpUntil([&] { return Drawn(zca); }));
    ASSERT_EQ(zca->State().StartIndex, firstRecord);
    // A millisecond per pixel: the file is wider than the screen.
    ASSERT_TRUE(AndDrawn(zca, [&] {
        zca->State().MicrosecondsPerPixel = 1000;
        zca->Refresh();
    }));
    if (GetParam().go) {
        ASSERT_TRUE(AndDrawn(zca, [&] { GetParam().go(*zca); }));
        ASSERT_GT(zca->State().StartIndex, firstRecord) << "the window moved into its file";
    }
    const std::vector<ShownWindow> left = Windows();
    ASSERT_EQ(left.size(), 1u);
    Close();
    const std::string saved = lastSaved;
    EXPECT_TRUE(saved.ends_with(".@" + std::to_string(left[0].record))) << saved;

    for (int run = 2; run <= 4; ++run) {
        SCOPED_TRACE("start " + std::to_string(run));
        ASSERT_NE(Start(), nullptr);
        EXPECT_EQ(Windows(), left);
        Close();
        EXPECT_EQ(lastSaved, saved);
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

INSTANTIATE_TEST_SUITE_P(Places, ReopenZcaWindow, ::testing::ValuesIn(kZcaPlaces),
                         [](const ::testing::TestParamInfo<ZcaPlace>& info) { return std::string(info.param.name); });
