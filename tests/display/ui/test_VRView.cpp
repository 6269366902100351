// The zero-crossing view on its real worker and painter: opening a
// generated recording, dot edits, copy and paste of calls, saving and the
// failures the user must hear about, the cursor read-out.
#include "CallViewTestSupport.h"
#include "PaintVRHarness.h"

#include "display/DisplayData.h"
#include "display/Measurefile.h"
#include "display/VRfileSynth.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/VRView.h"
#include "formats/ViretaFile.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ui/QScratchDir.h"

#include <QClipboard>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// `calls` calls sweeping from 80 down to 40 kHz over `dots` intervals at
// division ratio 8, `gapUs` apart.
std::string WriteRecording(const std::string& path, int calls, int dots, int gapUs) {
    EXPECT_EQ(qwtest::WriteSweepCalls(path, calls, dots, gapUs), "");
    return path;
}

// The file a new synthesised window starts from: six points 10 us apart.
std::string WriteSynthesised(const std::string& path) {
    ViretaFile f;
    EXPECT_EQ(f.BeginIntervals(true, 8), 1);
    for (int k = 0; k < 5; ++k) f.AppendInterval(10, 2);
    EXPECT_EQ(f.WriteRing(path), 1) << f.GetErrorText();
    return path;
}

struct Loaded {
    std::vector<std::int32_t> times;
    std::vector<int> states;
};

Loaded Load(const std::string& path) {
    ViretaFile f;
    Loaded out;
    if (!f.Load(path)) return out;
    for (int i = 0; i < f.GetPointCount(); ++i) {
        out.times.push_back(f.GetTimeArray()[i]);
        out.states.push_back(f.GetStatusArray()[i]);
    }
    return out;
}

using paintvrtest::PumpUntil;

// The view with a marker job: its answer arrives after every result of the
// jobs posted before it (the worker runs jobs in order and posts in order).
class MarkedView : public VRView {
public:
    static constexpr int kMarkerJob = 0x7777;
    void DoWorkerJob(int job, platform::MessagePayload& record) override {
        if (job == kMarkerJob)
            PostToNotifyTarget(kMarkerJob);
        else
            VRView::DoWorkerJob(job, record);
    }
    void OnWorkerProgress(int value) override {
        if (value == kMarkerJob)
            ++markers;
        else
            VRView::OnWorkerProgress(value);
    }
    int markers = 0;
};

// A single-file selector for the window under test.
class OneFile : public FakeSelector {
public:
    explicit OneFile(std::string path) { entries = {std::move(path)}; }
};

class ZcView : public ::testing::Test {
protected:
    void SetUp() override {
        theConfiguration = VRconfiguration();
        CallViewServices::Instance() = CallViewServices();
        main.show();
    }
    void TearDown() override {
        if (frame) frame->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CallViewServices::Instance() = CallViewServices();
    }

    // Opens path the way the template does and waits for its first picture.
    void Open(const std::string& path) {
        CallViewServices::Instance().makeFileSelector = [path] { return std::make_unique<OneFile>(path); };
        doc = new VRDoc(path);
        frame = new VRChildFrame;
        view = new MarkedView;
        frame->SetView(view);
        frame->OnCreate(main.area);
        frame->resize(820, 420);
        doc->AddFrame(frame);
        view->SetDocument(doc, path);
        frame->show();
        view->OnInitialUpdate();
        WaitForPicture();
        // 300 us per pixel: a recording of 0.2 s fills most of the plot.
        view->State().MicrosecondsPerPixel = 300;
        Settle();
    }

    // Waits until the worker has answered every job posted so far and a
    // picture with its report has arrived. A redraw that the window's first
    // resize posts after the marker can still be on its way when the marker
    // returns, so the report is waited for too.
    void WaitForPicture() {
        const int before = view->markers;
        view->PostJob(MarkedView::kMarkerJob);
        PumpUntil([&] { return view->markers > before && view->DataReady(); });
        ASSERT_TRUE(view->DataReady());
    }

    // Repaints and waits until every job posted so far has run and its
    // results have arrived. A resize puts its redraw off until sizes have
    // settled: that redraw is posted first. It aborts a queued redraw and
    // posts its own, so the picture is waited for too.
    void Settle() {
        PumpUntil([&] { return !view->RedrawDeferred(); });
        ASSERT_FALSE(view->RedrawDeferred());
        view->PostRedraw();
        const int before = view->markers;
        view->PostJob(MarkedView::kMarkerJob);
        // The picture's report can arrive after the marker under load.
        PumpUntil([&] { return view->markers > before && view->DataReady(); });
        ASSERT_TRUE(view->DataReady());
    }

    // The plot in client pixels, its last column included.
    VRRect Plot() const {
        VRRect r = view->Display().plot1Rect;
        r.right -= 1;
        return r;
    }
    std::vector<int> States() const {
        return std::vector<int>(view->Painter().dotStates, view->Painter().dotStates + view->Painter().dotCount);
    }

    TestMainWindow main;
    VRDoc* doc = nullptr;
    VRChildFrame* frame = nullptr;
    MarkedView* view = nullptr;
    qwtest::QScratchDir dir{"zc_view"};
    std::vector<platform::MessageBoxRequest> boxes;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r);
        return platform::IDOK;
    }};
    std::string Path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    bool BoxSaid(const QString& text) const {
        for (const auto& b : boxes)
            if (b.text.contains(text)) return true;
        return false;
    }
};

TEST_F(ZcView, OpensFiltersAndShowsThePanes) {
    const std::string path = WriteRecording(Path("a.zc"), 4, 40, 50000);
    Open(path);
    ASSERT_FALSE(Plot().IsEmpty());
    EXPECT_GT(view->PointsDisplayed(), 0);

    ViretaFile f;
    ASSERT_TRUE(f.Load(path));
    const VRT64 t = f.GetStartTime();
    char expected[64];
    std::snprintf(expected, sizeof expected, "Filetime: %4d%02d%02d %02d%02d %02d", t.GetYear(), t.GetMonth(),
                  t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond());
    std::string text;
    view->GetFileTimePaneText(text);
    EXPECT_EQ(text, expected);
    view->GetDivPaneText(text);
    EXPECT_EQ(text, "Div: 8");
    view->GetPointsPaneText(text);
    char points[64];
    std::snprintf(points, sizeof points, "N points displayed: %12d", view->PointsDisplayed());
    EXPECT_EQ(text, points);
    ViewCmdUI filter(105);
    view->OnUpdateFilterPane(&filter);
    EXPECT_EQ(filter.text, "Filter: " + view->Display().filterText);

    // The cursor over the plot reads its time, frequency and start index.
    ViewCmdUI cursor(102);
    view->OnUpdateCursorPane(&cursor);
    EXPECT_TRUE(cursor.enableSet && !cursor.enabled) << "no cursor yet";
    const QPoint at(Plot().left + 100, Plot().top + 40);
    view->OnMouseMove(0, at);
    cursor = ViewCmdUI(102);
    view->OnUpdateCursorPane(&cursor);
    EXPECT_TRUE(cursor.enabled);
    const double seconds = view->Display().columnTimes[at.x()];
    const double khz = view->Display().rowFrequencies[at.y() - Plot().top];
    EXPECT_GT(seconds, 0.0);
    EXPECT_GT(khz, 0.0);
    EXPECT_NE(cursor.text.find("kHz st=     0"), std::string::npos) << cursor.text;
    view->OnMouseMove(0, QPoint(1, 1));
    cursor = ViewCmdUI(102);
    view->OnUpdateCursorPane(&cursor);
    EXPECT_FALSE(cursor.enabled) << "outside both panels the read-out goes";
}

TEST_F(ZcView, CursorReadoutFormats) {
    const std::string path = WriteRecording(Path("r.zc"), 1, 20, 20000);
    Open(path);
    // A display record of our own: column x is x milliseconds plus 250 us,
    // row y is 100 - y kHz.
    auto data = std::make_unique<DisplayData>(view->Display());
    data->plot1Rect = {10, 0, 400, 200};
    data->plot2Rect = {};
    data->columnTimes.assign(400, 0.0);
    for (int x = 0; x < 400; ++x) data->columnTimes[x] = x / 1000.0 + 0.000250;
    data->rowFrequencies.assign(202, 0.0);
    for (int y = 0; y < 202; ++y) data->rowFrequencies[y] = 100.0 - y;
    data->state.StartIndex = 7;
    view->TakeDisplayData(std::move(data));

    struct Case {
        QPoint anchor, corner;
        const char* text;
    } cases[] = {
        // No drag: time split into ms and the microseconds beyond.
        {{}, {}, " 0.123 250s  80.0kHz st=     7"},
        // Same column: no slope.
        {{100, 20}, {100, 60}, " 0.000 000s  40.0kHz st=     7"},
        // Falling frequency later in time: a positive slope, two decimals below 10.
        {{100, 20}, {300, 30}, " 0.200 000s  10.0kHz   0.96 OPS"},
        // Steeper: one decimal from 10, none from 100. A time difference of
        // 10 ms computed in floating point still reads 0.010 000, not 0.009 1000.
        {{100, 20}, {110, 30}, " 0.010 000s  10.0kHz   19.3 OPS"},
        {{100, 20}, {101, 60}, " 0.001 000s  40.0kHz   1000 OPS"},
        // A rising frequency gives a negative slope, printed with two decimals.
        {{100, 30}, {110, 20}, " 0.010 000s  10.0kHz  -19.26 OPS"},
    };
    for (const Case& c : cases) {
        view->SetDragCorners(c.anchor, c.corner);
        view->SetCursorPoint(QPoint(123, 20));
        EXPECT_EQ(view->CursorReadout(), c.text);
    }
}

TEST_F(ZcView, DotEditsSaveAndRoundTrip) {
    const std::string path = WriteRecording(Path("e.zc"), 4, 40, 50000);
    Open(path);
    const VRRect plot = Plot();
    const VRRect left{plot.left, plot.top, plot.left + 300, plot.bottom};
    const std::vector<int> initial = States();
    const auto clearedNow = [&] {
        int n = 0;
        for (size_t i = 0; i < initial.size(); ++i) n += initial[i] != 1 && view->Painter().dotStates[i] == 1;
        return n;
    };

    // Clear inside with no previous rectangle: nothing changes.
    view->PostMouseAction(0, 0, left, VRRect{}, MouseTool::kClearInside, 0, MouseCode::kApplyTool);
    Settle();
    EXPECT_EQ(clearedNow(), 0);

    // A magnifying drag of 3 pixels changes nothing.
    const int usPerPixel = view->State().MicrosecondsPerPixel;
    view->PostMouseAction(0, 0, VRRect{plot.left + 5, plot.top, plot.left + 8, plot.bottom}, VRRect{},
                          MouseTool::kMagnify, 0, MouseCode::kApplyTool);
    Settle();
    EXPECT_EQ(view->State().MicrosecondsPerPixel, usPerPixel);

    // Clear inside the left part, then save: the file on disk has the cleared dots.
    view->PostMouseAction(0, 0, left, left, MouseTool::kClearInside, 0, MouseCode::kApplyTool);
    Settle();
    const std::vector<int> edited = States();
    const int cleared = clearedNow();
    EXPECT_GT(cleared, 20);
    EXPECT_LT(cleared, static_cast<int>(edited.size()) - 20);
    main.codes.clear();
    view->PostSave("", "", SaveCode::kSaveFile);
    Settle();
    const Loaded saved = Load(path);
    ASSERT_EQ(saved.states.size(), edited.size());
    for (size_t i = 1; i < edited.size(); ++i)
        EXPECT_EQ(saved.states[i], edited[i]) << "the saved file carries the edit at " << i;
    EXPECT_NE(std::find(main.codes.begin(), main.codes.end(), 48), main.codes.end()) << "\"File Saved OK\" reported";

    // Restore inside brings them back.
    view->PostMouseAction(0, 0, left, left, MouseTool::kRestoreInside, 0, MouseCode::kApplyTool);
    Settle();
    EXPECT_EQ(clearedNow(), 0);

    // Clear outside the left part clears the rest and keeps the inside.
    view->PostMouseAction(0, 0, left, left, MouseTool::kClearOutside, 0, MouseCode::kApplyTool);
    Settle();
    const int outside = clearedNow();
    EXPECT_GT(outside, 20);
    int keptInside = 0;
    for (int i = 0; i < view->Painter().dotCount; ++i) keptInside += view->Painter().dotStates[i] >= 2;
    EXPECT_GT(keptInside, 0);
}

TEST_F(ZcView, FailuresToSaveOrWriteTheHeaderAreReported) {
    const std::string folder = Path("gone");
    std::filesystem::create_directory(folder);
    const std::string path = WriteRecording(folder + "/f.zc", 2, 30, 40000);
    Open(path);
    std::filesystem::remove_all(folder);
    view->PostSave("", "", SaveCode::kSaveFile);
    view->PostLabel("Nyctalus", HeaderEditCode::kSpeciesField);
    Settle();
    PumpUntil([&] { return boxes.size() >= 2; }, 3000);
    EXPECT_TRUE(BoxSaid("Cannot Save File"));
    EXPECT_TRUE(BoxSaid("Cannot write header"));
}

TEST_F(ZcView, WritesTheMeasuresOfTheCallsShown) {
    const std::string path = WriteRecording(Path("m.zc"), 4, 40, 50000);
    Open(path);
    view->State().Measures = 1;
    Settle();
    const std::string measures = Path("measures.txt");
    view->SaveMeasures("m.zc", measures);
    Settle();
    std::ifstream in(measures, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind(std::string(Measurefile::kHeader).substr(0, 8), 0), 0u);
    int rows = 0;
    for (size_t at = text.find("\n"); at != std::string::npos; at = text.find("\n", at + 1)) ++rows;
    EXPECT_EQ(rows - 1, 4) << "one row per call kept:\n" << text;
    EXPECT_NE(text.find("        m.zc\t"), std::string::npos);

    // A measure file that cannot be opened is reported.
    view->SaveMeasures("m.zc", Path("no/such/folder/measures.txt"));
    Settle();
    PumpUntil([&] { return !boxes.empty(); }, 3000);
    EXPECT_TRUE(BoxSaid("Measure File failed to open"));

    // So is one that is a FIFO, at once: the worker does not wait for a
    // reader.
    boxes.clear();
    const std::string fifo = Path("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    view->SaveMeasures("m.zc", fifo);
    Settle();
    PumpUntil([&] { return !boxes.empty(); }, 3000);
    EXPECT_TRUE(BoxSaid(QString::fromStdString("Measure File failed to open - not a regular file\n" + fifo)));
}

TEST_F(ZcView, CopiesCallsAsTextAndPastesThemIntoASynthesisedFile) {
    const std::string source = WriteRecording(Path("s.zc"), 2, 30, 40000);
    Open(source);
    const VRRect plot = Plot();
    QApplication::clipboard()->clear();
    view->PostSelectionEdit("", plot, 0, EditRangeCode::kCopy);
    PumpUntil([] { return !QApplication::clipboard()->text().isEmpty(); });
    const std::string text = QApplication::clipboard()->text().toStdString();
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(all[0], "Vireta ZCA Data\r");
    EXPECT_EQ(all[1], "Divratio = 8\r");
    EXPECT_EQ(all[2].rfind("From file: " + source + " @ st = ", 0), 0u) << all[2];
    EXPECT_EQ(all[3].rfind("Data starts @ ", 0), 0u);
    EXPECT_EQ(all[4], "         Time\t  Frequency\r");
    for (size_t i = 5; i < all.size(); ++i)
        EXPECT_EQ(all[i].size() + 1, 27u) << "every data line is 27 characters with CR LF: " << all[i];
    // Frequencies of the sweep lie between 40 and 80 kHz.
    double t = 0, hz = 0;
    ASSERT_EQ(std::sscanf(all[6].c_str(), "%lf %lf", &t, &hz), 2);
    EXPECT_GT(hz, 39000.0);
    EXPECT_LT(hz, 81000.0);

    // Pasting into an ordinary recording is refused and changes nothing.
    const Loaded before = Load(source);
    view->PostSelectionEdit(text, plot, plot.left + 10, EditRangeCode::kPaste);
    Settle();
    EXPECT_TRUE(BoxSaid("Destination not synthesised file"));
    EXPECT_EQ(Load(source).times, before.times);

    // Into a synthesised file: one 40 kHz dot becomes (60, 1) (160, 1) (260, 2)
    // after the six starting points and a 10 us gap, and the file is saved.
    frame->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frame = nullptr;
    const std::string synth = WriteSynthesised(Path("new.zc"));
    Open(synth);
    const std::string one =
        "Vireta ZCA Data\r\nDivratio = 8\r\nFrom file: x @ st = 0\r\nData starts @ x\r\n"
        "         Time\t  Frequency\r\n     0.000000\t  40000.000\r\n";
    view->PostSelectionEdit(one, Plot(), Plot().left, EditRangeCode::kPaste);
    Settle();
    Loaded after = Load(synth);
    ASSERT_EQ(after.times.size(), 9u);
    EXPECT_EQ(std::vector<std::int32_t>(after.times.begin() + 6, after.times.end()),
              (std::vector<std::int32_t>{60, 160, 260}));
    EXPECT_EQ(std::vector<int>(after.states.begin() + 6, after.states.end()), (std::vector<int>{1, 1, 2}));

    // A text of another kind is refused.
    boxes.clear();
    view->PostSelectionEdit("Something else\r\n", Plot(), Plot().left, EditRangeCode::kPaste);
    Settle();
    EXPECT_TRUE(BoxSaid("Clipboard format not compatible"));

    // A paste that would bring the file to 16,380 points fails and leaves it.
    std::string many = "Vireta ZCA Data\r\nDivratio = 8\r\nx\r\nx\r\n         Time\t  Frequency\r\n";
    char row[64];
    for (int k = 0; k < 6000; ++k) {
        std::snprintf(row, sizeof row, "%13.6f\t %10.3f\r\n", k * 0.001, 40000.0);
        many += row;
    }
    boxes.clear();
    view->PostSelectionEdit(many, Plot(), Plot().left, EditRangeCode::kPaste);
    Settle();
    EXPECT_TRUE(BoxSaid("Pulse insertion failed - pulse too long"));
    EXPECT_EQ(Load(synth).times, after.times);

    // Removing over the pasted run deletes it and saves the file (at one
    // microsecond per pixel the few points spread over the plot).
    view->State().MicrosecondsPerPixel = 1;
    Settle();
    view->PostSelectionEdit("", VRRect{Plot().left, Plot().top, Plot().right, Plot().bottom}, 0,
                            EditRangeCode::kRemove);
    Settle();
    EXPECT_EQ(Load(synth).times.size(), 6u);
}

TEST_F(ZcView, AWindowWithoutAFileOffersANewSynthesisedFile) {
    // Cancel: nothing is made and the window stays empty.
    CallViewServices::Instance().makeFileSelector = [] {
        auto s = std::make_unique<FakeSelector>();
        s->entries.clear();
        return s;
    };
    std::vector<FileDialogRequest> asked;
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return QString();
    };
    auto openEmpty = [&] {
        doc = new VRDoc();
        frame = new VRChildFrame;
        view = new MarkedView;
        frame->SetView(view);
        frame->OnCreate(main.area);
        doc->AddFrame(frame);
        view->SetDocument(doc, std::string());
        frame->show();
        view->OnInitialUpdate();
    };
    openEmpty();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(asked[0].defaultExtension, "zc");
    EXPECT_EQ(asked[0].filter, "Vireta files (*.zc)");
    EXPECT_TRUE(view->DocumentPath().empty());
    frame->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // OK: a file of six points 10 us apart, which is a synthesised file.
    const std::string made = Path("made.zc");
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) { return QString::fromStdString(made); };
    openEmpty();
    EXPECT_EQ(view->DocumentPath(), made);
    EXPECT_EQ(doc->GetPathName(), made);
    EXPECT_EQ(theConfiguration.PathNewVireta, made);
    const Loaded loaded = Load(made);
    ASSERT_EQ(loaded.times.size(), 6u);
    EXPECT_EQ(VRfileSynth::IsSynthesisedFile(loaded.times.data(), 6), 1);
    WaitForPicture();
}

}  // namespace
