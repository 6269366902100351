// The main frame's dispatcher against fake views: every code of its table.
#include "app/ui/CMainFrame.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>

#include "FakeViews.h"
#include "app/HeaderRecord.h"
#include "app/ui/HeaderBarPort.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/SpeciesBarPort.h"
#include "core/VRT64.h"
#include "core/VRconfiguration.h"
#include "filtering/VRfilter.h"
#include "formats/ViretaFile.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/ui/Offscreen.h"

namespace {

using namespace ViretaCode;

// Stands in for the header bar and writes down each call as a word in calls, in the order it came,
// so a test can compare the whole sequence. Both Show methods reply true, so a reply of 0 from the
// frame means that it never asked the bar to show anything.
class FakeHeaderBar : public HeaderBarPort {
public:
    QWidget* widget = new QWidget;  // owned by the frame once attached
    std::vector<std::string> calls;
    // HeaderOutcomesTable looks for this text in the view's headers, which shows that the frame
    // passed on the bar's own text and not one it made up.
    std::string text = std::string(275, 'h');
    QWidget* Widget() override { return widget; }
    bool ShowFromSource(QObject*, ViretaFile*) override {
        calls.push_back("source");
        return true;
    }
    bool ShowRecord(const HeaderRecord*) override {
        calls.push_back("record");
        return true;
    }
    void Clear() override { calls.push_back("clear"); }
    void CommitEditing() override { calls.push_back("commit"); }
    void CancelEditing() override { calls.push_back("cancel"); }
    void BeginEditing(bool quick) override { calls.push_back(quick ? "edit-quick" : "edit"); }
    std::string HeaderText() const override { return text; }
    void SaveToBuffer(int n) override { calls.push_back("buffer" + std::to_string(n)); }
};

class FakeSpeciesBar : public SpeciesBarPort {
public:
    QWidget* widget = new QWidget;
    int refreshes = 0;
    QWidget* Widget() override { return widget; }
    void RefreshButtons() override { ++refreshes; }
};

// Runs a real CMainFrame with both bars faked. The tests send it codes as a view would and then
// read what the fake bars and fake views received.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration is global. It is reset before the frame is built, so the frame starts
        // from defaults whatever an earlier test left.
        theConfiguration = VRconfiguration();
        frame = std::make_unique<CMainFrame>();
        // A fatal failure here ends SetUp and the test body does not run, so no test works with a
        // frame that has no bars.
        ASSERT_EQ(frame->OnCreate(), 0);
        frame->SetHeaderBar(&header);
        frame->SetSpeciesBar(&species);
    }
    void TearDown() override {
        // The frame goes first, while both bars still exist; anything it writes to the
        // configuration on its way out is then wiped by the reset.
        frame.reset();
        theConfiguration = VRconfiguration();
    }
    // Sends a code with its typed argument, or with none, and returns the frame's reply. Tests
    // that need a bare number as the code use platform::SendMessage instead.
    template <class C, class... A>
    std::intptr_t Code(C c, const A&... argument) {
        return platform::Send(frame.get(), msgVireta, c, argument...);
    }
    void Register(QObject* v) { Code(kRegisterView, v); }
    // Asks isHidden and not isVisible: most tests never show the frame, and a child of a window
    // that is not shown is never visible, even when its own bar is switched on.
    bool Shown(int bar) { return !frame->ToolBar(bar)->isHidden(); }

    // Both bars are declared before the frame, which was given their addresses. Members are
    // destroyed in reverse order, so the bars outlive it.
    FakeHeaderBar header;
    FakeSpeciesBar species;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(Dispatcher, RegistryCountsViewsOnceAndForgetsThemOnClose) {
    FakeCallView a, b;
    FakeZcaView z;
    Register(&a);
    Register(&b);
    Register(&z);
    std::vector<QString> boxes;
    {
        // Answers the box in place of a user. It lives only for the repeated registration, so
        // boxes holds just what that one call raised.
        platform::MessageBoxAnswerGuard guard([&](const platform::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return int(platform::IDOK);
        });
        Register(&a);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "QuenfelView already listed in MainFrame\nError ignored");
    // Two call views and one ZCA view: the repeated registration of a was not added as a fourth
    // entry.
    EXPECT_EQ(Code(kViewCount), 3);
    EXPECT_EQ(platform::SendMessage(frame.get(), msgVireta, kViewCount, 0), 3) << "through the message itself";

    // View a has to be the active one first, or the two null checks after its closing would prove
    // nothing.
    Code(kViewActivated, &a);
    Code(kViewClosing, &a);
    EXPECT_EQ(frame->ActiveView(), nullptr);
    EXPECT_EQ(frame->CurrentCallView(), nullptr);
    EXPECT_EQ(Code(kViewCount), 2);
    EXPECT_TRUE(header.calls.empty());
    {
        // A view destroyed without saying so is never sent to again.
        auto gone = std::make_unique<FakeCallView>();
        Register(gone.get());
    }
    // Still b and z: the destroyed view left the registry without a kViewClosing.
    EXPECT_EQ(Code(kViewCount), 2);
    Code(kViewClosing, &b);
    Code(kViewClosing, &z);
    EXPECT_EQ(header.calls, std::vector<std::string>{"clear"}) << "the last view closing clears the header bar";
}

TEST_F(Dispatcher, ActivationSwitchesToolBarsAndCurrentViews) {
    FakeCallView call;
    FakeZcaView zca;
    Register(&call);
    Register(&zca);
    Code(kViewActivated, &call);
    // Bar 129 goes with call views and bar 181 with ZCA views; activating one kind hides the bar
    // of the other.
    EXPECT_TRUE(Shown(129));
    EXPECT_FALSE(Shown(181));
    EXPECT_EQ(frame->CurrentCallView(), &call);

    Code(kViewActivated, &zca);
    EXPECT_FALSE(Shown(129));
    EXPECT_TRUE(Shown(181));
    EXPECT_EQ(frame->CurrentZcaView(), &zca);
    EXPECT_EQ(frame->CurrentCallView(), nullptr);
    Code(kHeaderEdit, &call);
    EXPECT_TRUE(header.calls.empty()) << "a call view that is no longer current opens no editing";

    Code(kViewActivated, &call);
    Code(kHeaderEdit, &call);
    Code(kHeaderEditQuick, &call);
    EXPECT_EQ(header.calls, (std::vector<std::string>{"edit", "edit-quick"}));
}

// Plays one whole edit for each outcome number: the edit opens the bar, the outcome hides it
// again, and the call view receives the codes listed for that number.
TEST_F(Dispatcher, HeaderOutcomesTable) {
    struct Case {
        int n;
        std::vector<int> sent;
    };
    // Where 46 is sent it comes first and carries the header text. Outcome 19, for example, sends
    // 46, then 55, then 38, while 0 sends only 55, and 2 and 7 send nothing.
    const Case cases[] = {
        {0, {55}},          {1, {46, 55}},      {3, {46, 55, 37}}, {5, {46, 55, 35}},
        {19, {46, 55, 38}}, {21, {46, 55, 36}}, {2, {}},           {7, {}},
    };
    FakeCallView call;
    Register(&call);
    Code(kViewActivated, &call);
    // With the setting at 0 the bar shows only during an edit, so every turn can see it both
    // appear and go.
    theConfiguration.ViewHeaderVisible = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Cleared before the edit opens, not after, so the empty lists of cases 2 and 7 also show
        // that kHeaderEdit itself sends the view no code.
        call.codes.clear();
        call.headers.clear();
        Code(kHeaderEdit, &call);  // shows the bar for editing only
        EXPECT_TRUE(frame->IsHeaderBarShown());
        EXPECT_EQ(Code(kHeaderOutcome, c.n), 1);
        EXPECT_FALSE(frame->IsHeaderBarShown()) << "hidden again after the edit";
        EXPECT_EQ(call.Codes(), c.sent);
        if (!c.sent.empty() && c.sent[0] == 46) {
            EXPECT_EQ(call.headers, std::vector<std::string>{header.text});
        }
    }
    // Without a current call view the bar is still hidden and the reply is 1.
    Code(kViewClosing, &call);
    frame->SetHeaderBar(&header);
    theConfiguration.ViewHeaderVisible = 0;
    EXPECT_EQ(Code(kHeaderOutcome, 1), 1);
    EXPECT_FALSE(frame->IsHeaderBarShown());
}

TEST_F(Dispatcher, HeaderBarCodes) {
    FakeCallView call, other;
    Register(&call);
    Register(&other);
    Code(kViewActivated, &call);
    ViretaFile source;
    // The empty source is enough because the fake bar never looks into it. In none both pointers
    // are null, which clears the bar and replies 0.
    ViewAndSource fromCall{&call, &source}, fromOther{&other, &source}, none{};
    EXPECT_EQ(Code(kHeaderFromSource, &fromCall), 1);
    // The other view is registered but neither current nor the buddy. It is refused without a
    // clear, so the header on show stays.
    EXPECT_EQ(Code(kHeaderFromSource, &fromOther), 0);
    other.isBuddy = 1;
    EXPECT_EQ(Code(kHeaderFromSource, &fromOther), 1) << "the record buddy may show its header";
    EXPECT_EQ(Code(kHeaderFromSource, &none), 0);
    HeaderRecord rec;
    rec.view = &call;
    EXPECT_EQ(Code(kHeaderRecord, &rec), 1);
    EXPECT_EQ(Code(kHeaderRecord, nullptr), 0);
    Code(kHeaderEnter);
    Code(kHeaderCancel);
    // With the header bar set to hidden, enter and cancel do not reach it: the list below holds
    // one commit and one cancel, not two.
    theConfiguration.ViewHeaderVisible = 0;
    Code(kHeaderEnter);
    Code(kHeaderCancel);
    EXPECT_EQ(header.calls,
              (std::vector<std::string>{"source", "source", "clear", "record", "clear", "commit", "cancel"}));
    Code(kSpeciesRefresh);
    EXPECT_EQ(species.refreshes, 1);
}

TEST_F(Dispatcher, ForwardingCodes) {
    FakeCallView a, b;
    FakeZcaView z;
    Register(&a);
    Register(&z);
    Register(&b);
    EXPECT_EQ(Code(kReloadFileList), 0) << "no active view";
    Code(kViewActivated, &a);
    // Drops what activation sent to a. The lists of b and z are not cleared, so their exact
    // contents also show that a's activation sent them nothing.
    a.codes.clear();

    const char* path = "/data/N0101.12#";
    VRfilter filter;
    EXPECT_EQ(Code(kRecorderChanged), 0);
    EXPECT_EQ(Code(kRecordingFilePath, path), 0);
    EXPECT_EQ(Code(kApplyFilter, &filter), 0);
    EXPECT_EQ(Code(kReloadFileList), 66) << "the active view's reply";
    using V = std::vector<GotCode>;
    // A number argument stands in second place and an object in third, as in {62, 4} and {9, 0,
    // &filter}. Code 6 is only in this list because it goes to the active view alone.
    EXPECT_EQ(a.codes, (V{{4}, {5, 0, path}, {9, 0, &filter}, {6}}));
    EXPECT_EQ(b.codes, (V{{4}, {5, 0, path}, {9, 0, &filter}}));
    EXPECT_EQ(z.codes, (V{{9, 0, &filter}})) << "4 and 5 go to call views only";

    // ZCA codes go to the current ZCA view only.
    z.codes.clear();
    const VRT64 time;
    const char* zca = "/data/Night.zca";
    // The ZCA view is registered but not yet current, so the reply is 0 and nothing arrives; its
    // list below holds a single 61, from the second sending.
    EXPECT_EQ(Code(kMapTime, &time), 0);
    Code(kViewActivated, &z);
    EXPECT_EQ(Code(kMapTime, &time), 1);
    EXPECT_EQ(Code(kMapZcaFile, zca), 1);
    // This code and the next reply 0 although the view receives them as 59 and 62, so a 0 does not
    // always mean undelivered.
    EXPECT_EQ(Code(kLeaveTransform), 0);
    EXPECT_EQ(Code(kShowChannel, 4), 0);
    EXPECT_EQ(z.codes, (V{{61, 0, &time}, {60, 0, zca}, {59}, {62, 4}}));

    // Codes the frame does not act on reply 0 and reach nobody.
    a.codes.clear();
    // Some of these, such as 46, 55, 60 and 61, are codes the frame sends to views; sent to the
    // frame they do nothing. The argument is the bare number 1, so a code whose handler reads a
    // pointer must not join this list.
    for (int code :
         {1, 7, 8, 10, 11, 13, 14, 15, 16, 17, 20, 30, 31, 35, 40, 43, 45, 46, 51, 53, 55, 57, 60, 61, 63, 999})
        EXPECT_EQ(platform::SendMessage(frame.get(), msgVireta, static_cast<std::uintptr_t>(code), 1), 0) << code;
    EXPECT_TRUE(a.codes.empty());
}

TEST_F(Dispatcher, FocusNextView) {
    FakeCallView a, b;
    FakeCallView stranger;
    Register(&a);
    Register(&b);
    // View b was registered last, so the next one wraps round to a. No view needs to be active for
    // this.
    Code(kFocusNextView, &b);
    EXPECT_EQ(a.Codes(), std::vector<int>{55});
    Code(kFocusNextView, &a);
    EXPECT_EQ(b.Codes(), std::vector<int>{55});
    Code(kFocusNextView, &stranger);
    // A view that was never registered has no next one, so the total stays at the two codes
    // already sent.
    EXPECT_EQ(a.Codes().size() + b.Codes().size(), 2u);
}

TEST_F(Dispatcher, ViewStateCodes) {
    FakeCallView a, b;
    FakeZcaView z;
    Register(&a);
    Register(&b);
    Register(&z);
    const ViewStateChange change = ViewStateChange::Of(ViewStateCode::kDotSize, 4);
    Code(kViewStateToActive, &change);
    Code(kViewStateToLinked, &change);
    EXPECT_TRUE(a.viewStates.empty() && b.viewStates.empty()) << "nothing without an active view";

    Code(kViewActivated, &a);
    Code(kViewStateToActive, &change);
    using S = std::vector<std::pair<int, std::intptr_t>>;
    EXPECT_EQ(a.viewStates, (S{{1, 4}}));
    Code(kViewStateToLinked, &change);
    EXPECT_EQ(a.viewStates, (S{{1, 4}})) << "not the active view itself";
    // The linked view gets {6, 0} ahead of the change itself, and the order is part of the check.
    EXPECT_EQ(b.viewStates, (S{{6, 0}, {1, 4}}));
    EXPECT_TRUE(z.viewStates.empty()) << "only views of the active view's kind";
}

// The owner is never registered as a view, yet the frame sends to it. It is held by pointer so
// that it can be destroyed halfway.
TEST_F(Dispatcher, MagnifierOwnerAndPanes) {
    auto owner = std::make_unique<FakeCallView>();
    // Naming the owner leaves the tool bars alone; only kMagnifierOwnerShow swaps 129 and 181 for
    // 106.
    Code(kMagnifierOwner, owner.get());
    EXPECT_TRUE(Shown(129));
    Code(kMagnifierOwnerShow, owner.get());
    EXPECT_FALSE(Shown(129));
    EXPECT_FALSE(Shown(181));
    EXPECT_TRUE(Shown(106));
    Code(kGraphDotSize);
    Code(kGraphColours);
    EXPECT_EQ(owner->Codes(), (std::vector<int>{21, 22}));
    owner.reset();
    EXPECT_EQ(Code(kGraphDotSize), 0) << "a destroyed owner is not sent to";

    EXPECT_EQ(Code(kReadoutText, "X=1.5"), 1);
    EXPECT_EQ(Code(kStatusText, "Ready"), 1);
    EXPECT_EQ(Code(kInfoText, "Drawtime: 3 ms"), 1);
    EXPECT_EQ(frame->PaneText(102), "X=1.5");
    EXPECT_EQ(frame->PaneText(0), "Ready");
    EXPECT_EQ(frame->PaneText(123), "Drawtime: 3 ms");
}

// The order of registration, z, a, b, decides these answers: the recorder search gives the later
// match, b, while the search for a view that does not record gives z.
TEST_F(Dispatcher, RegistrySearches) {
    FakeCallView a, b;
    FakeZcaView z;
    Register(&z);
    Register(&a);
    Register(&b);
    EXPECT_EQ(frame->FindRecorderView(), nullptr);
    a.isRecorder = b.isRecorder = 1;
    EXPECT_EQ(frame->FindRecorderView(), &b) << "the later of two recorders";
    EXPECT_EQ(frame->FindNonRecorderView(), &z);
    a.isBuddy = 1;
    EXPECT_EQ(frame->FindRecordBuddyView(), &a);
    EXPECT_EQ(frame->FindNonBuddyCallView(), &b);
    z.isShellOpened = 1;
    EXPECT_EQ(frame->FindShellCallView(), nullptr);
    EXPECT_EQ(frame->FindShellZcaView(), &z);
    EXPECT_EQ(frame->BroadcastToViews(kIsRecorder), 2);

    // A shell open goes to the shell-opened view of its kind, else it waits lower-cased.
    EXPECT_TRUE(frame->OpenInExistingView("/Data/Night.ZCA"));
    // The kind was recognised from ".ZCA" in capitals, and the view gets the path in its own
    // spelling; only a path left waiting is lower-cased.
    EXPECT_EQ(z.opened, std::vector<std::string>{"/Data/Night.ZCA"});
    // No call view is marked as shell-opened, so nobody takes this path.
    EXPECT_FALSE(frame->OpenInExistingView("/Data/N0101.12#"));
    EXPECT_EQ(frame->GetPendingOpenPath(), "/data/n0101.12#");
    frame->ClearPendingOpenPath();
    EXPECT_EQ(frame->GetPendingOpenPath(), "");
}

TEST_F(Dispatcher, FrameCommandsToggleBarsAndMouseTool) {
    EXPECT_TRUE(frame->IsHeaderBarShown());
    frame->RouteCommand(cmd::kToggleHeaderBar);
    EXPECT_EQ(theConfiguration.ViewHeaderVisible, 0);
    EXPECT_FALSE(frame->IsHeaderBarShown());
    theConfiguration.ViewHeaderVisible = 7;  // anything but 1 counts as off
    frame->RouteCommand(cmd::kToggleHeaderBar);
    EXPECT_EQ(theConfiguration.ViewHeaderVisible, 1);
    EXPECT_TRUE(frame->IsHeaderBarShown());
    EXPECT_TRUE(frame->CommandAction(cmd::kToggleHeaderBar)->isChecked());

    frame->RouteCommand(cmd::kToggleInfoBar);
    EXPECT_EQ(theConfiguration.ShowInfoBar, 0);
    EXPECT_FALSE(frame->IsInfoBarShown());
    frame->RouteCommand(cmd::kToggleSpeciesListBar);
    EXPECT_EQ(theConfiguration.ViewSpeciesListVisible, 0);

    // Selecting, with action 0, comes last, so it has to replace the 4 set just before it.
    const std::pair<int, int> tools[] = {{cmd::kSetDragMagnify, 1},
                                         {cmd::kSetDragClearDots, 2},
                                         {cmd::kSetDragClearOutside, 3},
                                         {cmd::kSetDragRestoreDots, 4},
                                         {cmd::kSetDragSelect, 0}};
    for (auto [command, action] : tools) {
        EXPECT_TRUE(frame->RouteCommand(command));
        EXPECT_EQ(theConfiguration.DragAction, action);
        EXPECT_TRUE(frame->CommandAction(command)->isChecked());
    }
    frame->RouteCommand(cmd::kHeaderToBuffer2);
    EXPECT_EQ(header.calls.back(), "buffer2");
}

TEST_F(Dispatcher, CloseCountsViewsTellsThemAndStoresPlacement) {
    FakeCallView a, b;
    FakeZcaView z;
    Register(&a);
    Register(&b);
    Register(&z);
    frame->setGeometry(QRect(40, 50, 640, 420));
    frame->showNormal();
    frame->close();
    EXPECT_EQ(theConfiguration.RestoreFileNumber, 3);
    for (FakeViewBase* v : std::initializer_list<FakeViewBase*>{&a, &b, &z})
        EXPECT_EQ(v->Codes(), std::vector<int>{53});
    EXPECT_EQ(theConfiguration.MainFrameState, 1);
    // The rectangle is stored as edges, not as a size: 40 + 640 gives 680 and 50 + 420 gives 470.
    // QRect's own right() and bottom() would be one less each.
    EXPECT_EQ(theConfiguration.MainFrameRect, (VRconfiguration::Rect{40, 50, 680, 470}));
}

TEST_F(Dispatcher, ScreenshotOfTheMainWindow) {
    frame->resize(1000, 640);
    frame->show();
    frame->SetPaneText(0, QStringLiteral("Ready"));
    const QImage shot = frame->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // At least, not exactly: on a scaled display the grabbed picture has more pixels than the
    // window has units.
    EXPECT_GE(shot.width(), 1000);
    EXPECT_TRUE(qwtest::SaveShot(shot, "QuenfelW-main-window.png"));
}

}  // namespace

#include "moc_FakeViews.cpp"
