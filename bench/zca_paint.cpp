// The ZCA painter's first screen of a 12-hour eight-channel file, painted
// with the display at the file's start, middle and end: the time from the
// start of the pass to its first flush with dots should not grow with the
// distance into the file. Beside it the floors: read() of the 64 KB at the
// display start, and plain QPainter dots of the same count into a QImage.
// The file is written once into a scratch folder that is removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"
#include "zca/ui/PaintZCA.h"
#include "tests/support/ScratchDir.h"

namespace {

const VRT64 kStart(2024, 7, 1, 20, 0, 0, 0);
constexpr int64_t kHours = 12;
constexpr int64_t kLength = kHours * VRT64::Hour;

const std::string& Scratch() {
    // Inside the process's scratch folder, which goes at exit.
    static const std::string dir = qwtest::FreshFolder("zca_paint");
    return dir;
}

// Every second each channel in turn sends a 40 kHz pass of twelve dots
// (division ratio 8: 100 us apart), the channels 60 ms apart.
const std::string& File() {
    static const std::string path = [] {
        const std::string p = Scratch() + "night.zca";
        ZCAfile w;
        w.SetFileName(p);
        for (int i = 0; i < 8; ++i) {
            ChannelData c;
            c.SetDivisionRatio(8);
            w.AddChannel(c);
        }
        w.Create();
        w.WriteRecordAtTime(kStart);
        uint8_t rec[ZCAfile::kMaxRecordBytes];
        int64_t last = 0;
        for (int64_t s = 0; s < kLength; s += VRT64::Second)
            for (int ch = 1; ch <= 8; ++ch)
                for (int k = 0; k < 12; ++k) {
                    const int64_t at = s + 1000 + ch * 60000 + k * 100;
                    int64_t d = at - last;
                    int len = 0;
                    rec[len++] = uint8_t(0x80 | ch);
                    for (int64_t v = d;; v >>= 7) {
                        rec[len++] = uint8_t(v & 0x7F);
                        if ((v >> 7) == 0) break;
                    }
                    w.AppendRecordBytes(rec, len, d);
                    last = at;
                }
        if (w.CloseWrite() != 0) std::abort();
        return p;
    }();
    return path;
}

// Notes the time of the first flush that carries dots: any timed flush
// after the one that shows the empty grid, or else the final flush.
class TimedPainter : public PaintZCA {
public:
    std::chrono::steady_clock::time_point firstFlush;
    bool flushed = false;
    bool gridShown = false;
    void TimedFlush() override {
        if (!gridShown) {
            gridShown = true;
        } else if (!flushed) {
            firstFlush = std::chrono::steady_clock::now();
            flushed = true;
        }
        PaintZCA::TimedFlush();
    }
    void FinalFlush() override {
        if (!flushed) {
            firstFlush = std::chrono::steady_clock::now();
            flushed = true;
        }
        PaintZCA::FinalFlush();
    }
};

QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "bench_zca_paint";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *app;
}

QImage& Window() {
    static QImage w(1, 1, QImage::Format_RGB32);
    return w;
}

void SetUp(TimedPainter& p) {
    App();
    p.CreateBuffers(&Window(), {0, 0, 800, 400});
    p.layout.plotRect = {0, 0, 800, 400};
    p.layout.gridRect = {40, 0, 760, 380};
    p.layout.gridLabelRect = {0, 0, 40, 380};
    p.layout.timeBandRect = {40, 380, 760, 400};
    p.layout.axisY = 380;
    p.layout.leftColumn = 40;
    p.layout.rightColumn = 760;
    p.layout.frequencyScale = 3.6e-6;
    p.layout.frequencyOffset = 380;
    p.state.FreqIsLog = 0;
    p.state.MicrosecondsPerPixel = 10000;  // 7.2 s on the screen
    p.state.FilterString.clear();
    if (p.OpenFile(File(), 0) != 1) std::abort();
}

// range(0): display start as per mille of the file (0, 500, 999).
void BM_ZcaFirstScreen(benchmark::State& state) {
    TimedPainter p;
    SetUp(p);
    const VRT64 at = kStart + kLength * state.range(0) / 1000;
    double firstMs = 0;
    uint64_t blocks = 0;
    p.state.StartIndex = -1;
    p.state.StartTime = at;
    p.PaintJob();  // warm-up: fonts and the first reads of the file
    for (auto _ : state) {
        p.state.StartIndex = -1;
        p.state.StartTime = at;
        p.flushed = p.gridShown = false;
        p.lastFlushTick = 0;
        const uint64_t before = p.File().GetBlockReadCount();
        const auto t0 = std::chrono::steady_clock::now();
        p.PaintJob();
        firstMs += std::chrono::duration<double, std::milli>(p.firstFlush - t0).count();
        blocks = p.File().GetBlockReadCount() - before;
        // The pass's own wall time includes the final flush's settling pause;
        // the figure that matters is the time to the first flush.
        state.SetIterationTime(std::chrono::duration<double>(p.firstFlush - t0).count());
    }
    state.counters["first_flush_ms"] = firstMs / double(state.iterations());
    state.counters["blocks_read"] = double(blocks);
    state.counters["dots"] = double(p.DotsDrawn());
}
// Each pass ends with the final flush's 10 ms settling pause: few iterations.
BENCHMARK(BM_ZcaFirstScreen)
    ->Arg(0)
    ->Arg(500)
    ->Arg(999)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// Floor: read() of the 64 KB at the display start.
void BM_ReadAtDisplayStart(benchmark::State& state) {
    ZCAfile f;
    f.SetFileName(File());
    f.Open();
    const double offset = f.FindOffsetOfTime(kStart + kLength * state.range(0) / 1000);
    f.Close();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(File().c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), off_t(offset));
        ::close(fd);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_ReadAtDisplayStart)->Arg(0)->Arg(500)->Arg(999)->Unit(benchmark::kMicrosecond);

// Floor: a plain QPainter filling the plot and drawing the first screen's
// dots (8 channels x 12 dots per second x 7.2 s).
void BM_PlainQPainterDots(benchmark::State& state) {
    App();
    QImage image(800, 400, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter g(&image);
        g.fillRect(0, 0, 800, 400, Qt::white);
        for (int s = 0; s < 8; ++s)
            for (int ch = 0; ch < 8; ++ch)
                for (int k = 0; k < 12; ++k) g.fillRect(40 + s * 100 + ch * 6, 236, 1, 1, QColor(255, 0, 0));
        g.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlainQPainterDots)->Unit(benchmark::kMicrosecond);

}  // namespace
