// The painter's runs of the filter engine and the smooth-section measurer on
// a real worker: marking smooth sections, scans through the engine's pump,
// and refused filters reaching the user.
#include "PaintVRHarness.h"

#include "tests/filtering/FilterTestSupport.h"
#include "display/ui/PaintVR.h"
#include "formats/ViretaFile.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The harness waiting for each job to end, with the loads and filter
// settings these tests post.
class Harness : public paintvrtest::PaintVRHarness {
public:
    Harness() : PaintVRHarness(true) {}

    template <class T>
    T* Record() {
        auto* r = new T;
        r->clientRect = {0, 0, 800, 400};
        r->state = state;
        r->secondState = state;
        return r;
    }

    void LoadAndPaint(const std::string& path) {
        Do(PaintVR::kJobCreateDC, Record<PaintVRdata>());
        auto* load = Record<PaintVRreallocData>();
        load->path = path;
        Do(PaintVR::kJobReallocate, load);
    }

    void SetFilter(FilterCode subCode, const std::string& spec = {}, const VRfilter* filter = nullptr) {
        auto* r = new PaintVRfilterData;
        r->subCode = subCode;
        r->spec = spec;
        if (filter) r->filter = *filter;
        Do(PaintVR::kJobSetFilter, r);
    }
};

void WriteRecording(const std::string& path, const filtertest::Train& t) { ASSERT_EQ(qwtest::WriteTrain(path, t), ""); }

// Uneven intervals in which no window of four is evenly spaced.
void Uneven(filtertest::Train& t, int rounds) {
    for (int r = 0; r < rounds; ++r)
        for (int iv : {300, 700, 200, 450, 900, 250}) t.Add(1, iv);
}

// Two 80 to 45 kHz sweeps around a 44.9 kHz tone, at divide ratio 8;
// clearedFirst clears the first sweep's dots in the file.
filtertest::Train Calls(bool clearedFirst) {
    filtertest::Train t;
    Uneven(t, 1);
    t.Add(1, 50, 1).Sweep(30, 50, 1.02, clearedFirst ? 1 : 2).Add(1, 50000);
    Uneven(t, 1);
    t.Add(30, 89).Add(1, 50000);
    Uneven(t, 1);
    t.Sweep(30, 50, 1.02).Add(1, 20000);
    Uneven(t, 1);
    return t;
}

using filtertest::WriteScan;

class PaintVREngineRuns : public ::testing::Test {
protected:
    qwtest::ScratchDir dir{"engine_runs"};
    std::string folder = dir.path();
};

}  // namespace

TEST_F(PaintVREngineRuns, SmoothSectionsAreMarkedAndPainted) {
    // Uneven dots, a run of 25 evenly spaced ones (100 us: 40 kHz), uneven again.
    filtertest::Train t;
    Uneven(t, 3);
    t.Add(25, 100);
    Uneven(t, 3);
    const std::string path = folder + "tone.zc";
    WriteRecording(path, t);

    ViretaFile f;
    ASSERT_EQ(f.Load(path), 1);
    const std::int32_t* times = f.GetTimeArray();
    const int n = f.GetPointCount();
    int first = -1, last = -1;  // the evenly spaced dots
    for (int i = 1; i < n; ++i)
        if (times[i] - times[i - 1] == 100) {
            if (first < 0) first = i - 1;
            last = i;
        }
    ASSERT_EQ(last - first, 25);

    Harness h;
    h.state.AttribColor[0] = 0x00FF00;  // green: the colour of state 16
    h.LoadAndPaint(path);
    const int reports = h.reports;
    h.SetFilter(FilterCode::kSmoothSections);
    EXPECT_EQ(h.reports, reports + 1);  // painted again
    EXPECT_EQ(h.painter.state.UseAllBats, 1);
    EXPECT_TRUE(h.warnings.empty());

    const std::uint8_t* st = h.painter.file.GetStatusArray();
    ASSERT_EQ(h.painter.file.GetPointCount(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(st[i], i >= first + 2 && i <= last ? 16 : 1) << i;

    const QImage image = h.painter.ScreenCopyImage();
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) green += image.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_GT(green, 0);

    // Without a loaded recording there is nothing to measure: no paint, no message.
    Harness empty;
    empty.SetFilter(FilterCode::kSmoothSections);
    EXPECT_EQ(empty.reports, 0);
    EXPECT_TRUE(empty.warnings.empty());
    EXPECT_EQ(empty.painter.state.UseAllBats, 0);
}

TEST_F(PaintVREngineRuns, AScanGivesTheStatesOfTheEnginesPump) {
    const std::string s = "smooth= 64\r\n";
    filtertest::WriteFilter(folder + "high.vrf", s + "useFmax= 1\r\nminFmax= 70000000\r\n");
    filtertest::WriteFilter(folder + "low.vrf", s + "useFmax= 1\r\nmaxFmax= 60000000\r\n");
    filtertest::WriteFilter(folder + "all.vrf", s);
    filtertest::WriteFilter(folder + "highkeep.vrf", s + "useFmax= 1\r\nminFmax= 70000000\r\nkeepfilestatus= 1\r\n");
    WriteRecording(folder + "rec.zc", Calls(false));
    WriteRecording(folder + "cleared.zc", Calls(true));

    const struct {
        const char* what;
        std::vector<std::string> steps;
        const char* file;
        int measures;
    } cases[] = {
        {"reload, exclude", {"Reload\thigh.vrf\tHigh\tNone", "Exclude\tlow.vrf\tLow\tNone"}, "rec.zc", 1},
        {"reload, subset, keep",
         {"Reload\thigh.vrf\tHigh\tNone", "Subset\tall.vrf\tAll\tNone", "Keep\tlow.vrf\tLow\tNone"},
         "rec.zc",
         0},
        {"the file's cleared dots stay out",
         {"Reload\thighkeep.vrf\tHigh\tNone", "Reload\tlow.vrf\tLow\tNone"},
         "cleared.zc",
         1},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scan = WriteScan(folder + "s" + std::to_string(++serial) + ".vrs", c.steps);

        VRfilterSlave direct;
        ASSERT_EQ(direct.SetFilter(scan), 1);
        ViretaFile f;
        ASSERT_EQ(f.Load(folder + c.file), 1);
        ASSERT_EQ(direct.RunFileData(f, c.measures), 1);
        const std::vector<std::uint8_t> want(f.GetStatusArray(), f.GetStatusArray() + f.GetPointCount());

        Harness h;
        h.state.Measures = c.measures;
        h.LoadAndPaint(folder + c.file);
        const int reports = h.reports;
        h.SetFilter(FilterCode::kSpec, scan);
        EXPECT_EQ(h.reports, reports + 1);
        EXPECT_EQ(h.label, scan);
        EXPECT_EQ(h.painter.engine.GetFilterMode(), VRfilterSlave::kModeScan);
        const std::uint8_t* st = h.painter.file.GetStatusArray();
        ASSERT_EQ(h.painter.file.GetPointCount(), static_cast<int>(want.size()));
        EXPECT_EQ(std::vector<std::uint8_t>(st, st + want.size()), want);
        EXPECT_NE(std::count(want.begin(), want.end(), 2) + std::count(want.begin(), want.end(), 3), 0);
        EXPECT_EQ(h.painter.GetFilterSummaryText(), direct.GetSummary());
        EXPECT_FALSE(h.painter.GetFilterSummaryText().empty());
        // Every step's dots arrived in order: no count warning.
        EXPECT_TRUE(h.warnings.empty()) << h.warnings.front();
    }
}

TEST_F(PaintVREngineRuns, ARefusedFilterReachesTheUser) {
    // Fc limits matter to a horseshoe filter, whose band they make.
    filtertest::WriteFilter(folder + "good.vrf", "smooth= 64\r\nIsHorseshoeBat= 1\r\n");
    filtertest::WriteFilter(folder + "upside.vrf",
                            "smooth= 64\r\nIsHorseshoeBat= 1\r\nminFc= 90000000\r\nmaxFc= 80000000\r\n");
    WriteRecording(folder + "rec.zc", Calls(false));

    Harness h;
    h.LoadAndPaint(folder + "rec.zc");
    h.SetFilter(FilterCode::kSpec, folder + "upside.vrf");
    ASSERT_EQ(h.warnings.size(), 1u);
    EXPECT_NE(h.warnings[0].find("Couldn't load filter"), std::string::npos) << h.warnings[0];
    EXPECT_NE(h.warnings[0].find("refused"), std::string::npos) << h.warnings[0];

    h.SetFilter(FilterCode::kSpec, folder + "good.vrf");
    EXPECT_EQ(h.warnings.size(), 1u);
    EXPECT_EQ(h.label, folder + "good.vrf");
    const int labels = h.labels;
    const int reports = h.reports;

    // An edited filter of the same file whose minimum Fc is 0: refused with a
    // message, the engine keeps its filter, the label and the remembered
    // previous filter stay.
    VRfilter edited = h.painter.engine.GetFilter();
    edited.minFc = 0;
    const std::string oldBefore = h.painter.state.FilterOldString;
    h.SetFilter(FilterCode::kEdited, {}, &edited);
    ASSERT_EQ(h.warnings.size(), 2u);
    EXPECT_NE(h.warnings[1].find("refused"), std::string::npos) << h.warnings[1];
    EXPECT_EQ(h.painter.engine.GetFilter().minFc, 4000000);
    EXPECT_EQ(h.labels, labels);
    EXPECT_EQ(h.reports, reports);
    EXPECT_EQ(h.painter.state.FilterOldString, oldBefore);

    // An acceptable edit is taken and the recording filtered and painted again.
    edited.minFc = 5000000;
    h.SetFilter(FilterCode::kEdited, {}, &edited);
    EXPECT_EQ(h.warnings.size(), 2u);
    EXPECT_EQ(h.painter.engine.GetFilter().minFc, 5000000);
    EXPECT_EQ(h.reports, reports + 1);

    // Any other filter is taken as it stands, whatever its Fc limits.
    edited.IsHorseshoeBat = 0;
    edited.minFc = 0;
    h.SetFilter(FilterCode::kEdited, {}, &edited);
    EXPECT_EQ(h.warnings.size(), 2u);
    EXPECT_EQ(h.painter.engine.GetFilter().minFc, 0);
    EXPECT_EQ(h.reports, reports + 2);
}
