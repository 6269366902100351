// A restart with a file on the command line: the windows of the last run
// (a ZCA window at division ratio 32, a recorder, a call window) come back
// first, and the new call window must draw its file at the file's own
// ratio, not at one left by another window's state.
#include "tests/app/ui/ZcViewFixture.h"

#include <QMdiSubWindow>

#include "app/ui/ProgramParts.h"
#include "display/ui/VRChildFrame.h"
#include "formats/ChannelData.h"
#include "formats/ZCAfile.h"
#include "zca/ui/ZCAview.h"

namespace {

class RestartDivisionRatio : public qwtest::RunningProgram {
protected:
    RestartDivisionRatio() : RunningProgram("restartdiv") {}
    void SetUp() override {
        Reset();
        RegisterProgramTools();
        RegisterProgramWindows(app);
    }

    // A small ZCA file whose channels are divided by 32.
    std::string WriteZca32(const std::string& path) {
        ZCAfile w;
        w.SetFileName(path);
        for (int i = 1; i <= 2; ++i) {
            ChannelData c;
            c.SetDivisionRatio(32);
            w.AddChannel(c);
        }
        EXPECT_EQ(w.Create(), 0);
        w.WriteRecordAtTime(VRT64(2026, 7, 14, 22, 0, 0, 0));
        for (int k = 1; k <= 50; ++k) EXPECT_EQ(w.WriteRecordDelta(400), 1);
        EXPECT_EQ(w.CloseWrite(), 0);
        return path;
    }

    // The window of a kind showing path, or null.
    template <class View>
    View* ViewOf(const std::string& path) {
        for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
            if (auto* own = qobject_cast<QuenfelFrame*>(sub))
                if (auto* v = qobject_cast<View*>(own->ActiveView()); v && v->DocumentPath() == path) return v;
        return nullptr;
    }
};

}  // namespace

TEST_F(RestartDivisionRatio, NewWindowDrawsItsFileAtItsOwnRatio) {
    const std::string earlier = dir.Folder("bats") + "/earlier.zc";
    const std::string shown = dir.path() + "bats/shown.zc";
    ASSERT_EQ(qwtest::WriteSweepCalls(earlier, 3, 40, 45000), "");
    ASSERT_EQ(qwtest::WriteSweepCalls(shown, 3, 40, 45000), "");  // divided by 8
    const std::string zca = WriteZca32(dir.path() + "bats/array.zca");

    // The last run's windows as its close stored them: a recorder (no file,
    // the state's own ratio), a call window and a ZCA window. The restored
    // windows' states pass through the configuration's current state, which
    // a new window starts from.
    {
        VRconfiguration last;
        last.RestoreFileNumber = 3;
        auto push = [&](const std::string& path, int ratio, int recorder) {
            VRviewstate s;
            s.Read(last.State0.empty() ? last.State : last.State0);
            s.Path = path;
            s.DivratOriginal = s.DivratDisplay = ratio;
            s.IsRecorder = recorder;
            last.PushRecentState(s.Write());
        };
        push(std::string(), 16, 1);
        push(earlier, 8, 0);
        push(zca, 32, 0);
        dir.Folder("share/Quorst/QuenfelW");
        last.Save(dir.path() + "share/Quorst/QuenfelW/default.cfg");
    }

    StartProgram(shown);
    VRView* v = ViewOf<VRView>(shown);
    ASSERT_NE(v, nullptr);
    // The window is sized and drawn again while its file is still loading,
    // as arranging the windows at the start does: those jobs carry the
    // state the window began with, the last restored window's.
    v->ParentFrame()->setGeometry(0, 0, 900, 420);
    v->PostRedraw();
    view = v;
    ASSERT_TRUE(Settle());
    frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(v->ParentFrame()));
    ASSERT_TRUE(Settle());

    EXPECT_EQ(v->State().DivratOriginal, 8);
    EXPECT_EQ(v->Painter().state.DivratDisplay, 8);
    std::string div;
    v->GetDivPaneText(div);
    EXPECT_EQ(div, "Div: 8");
    // The ZCA window of the last run keeps its own ratio.
    ZCAview* z = ViewOf<ZCAview>(zca);
    ASSERT_NE(z, nullptr);
    z->GetDivPaneText(div);
    EXPECT_EQ(div, "Div: 32");

    // Each dot lies on the row of its frequency at ratio 8 (the calls fall
    // from 80 to 40 kHz), not of twice or four times it.
    const PaintVR& p = v->Painter();
    ASSERT_GT(p.dotCount, 20);
    for (int i = 2; i < 20; ++i) {
        const double kHz = 8e3 / double(p.dotTimes[i] - p.dotTimes[i - 2]);
        EXPECT_NEAR(p.axis.RowToFrequency(p.dotRow[size_t(i)]), kHz, 0.05 * kHz) << i;
    }
}
