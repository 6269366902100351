// The example recordings of scripts/make-examples.sh open in QuenfelW's
// windows: a call file drawn with its calls, the array recording in a ZCA
// window beside it.
#include "tests/app/ui/ZcViewFixture.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/ui/ProgramParts.h"
#include "tests/support/ExampleRecordings.h"
#include "tests/support/ui/Offscreen.h"
#include "zca/ui/ZCAview.h"

namespace {

class ExampleRecordingsOpen : public qwtest::RunningProgram {
protected:
    ExampleRecordingsOpen() : RunningProgram("examplesopen") {}
};

TEST_F(ExampleRecordingsOpen, CallsAndTheArrayRecordingOpenInTheirWindows) {
    Reset();
    // As the entry point does: the ZCA window is one of the program's parts.
    RegisterProgramTools();
    RegisterProgramWindows(app);
    qwtest::ExampleRecordings made;
    ASSERT_EQ(qwtest::MakeExampleRecordings(dir.path() + "examples/", &made), "");
    StartProgram(made.callFiles.front(), QSize(1200, 800));
    ASSERT_TRUE(Settle());
    EXPECT_GT(view->PointsDisplayed(), 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    ASSERT_NE(app.OpenDocumentFile(QString::fromStdString(made.arrayFile)), nullptr);
    const QList<QMdiSubWindow*> windows = frame->MdiArea()->subWindowList();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_TRUE(windows[1]->windowTitle().contains(QStringLiteral("array.zca")))
        << windows[1]->windowTitle().toStdString();
    frame->MdiArea()->tileSubWindows();
    // Both windows redraw once their new sizes have settled.
    auto* arrayFrame = qobject_cast<QuenfelFrame*>(windows[1]);
    ASSERT_NE(arrayFrame, nullptr);
    auto* array = qobject_cast<ZCAview*>(arrayFrame->ActiveView());
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(qwtest::PumpUntil([&] { return !array->RedrawDeferred() && !array->PassRunning(); }));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(qwtest::SaveShot(frame->grab(), QStringLiteral("examples_open.png")));
}

}  // namespace
