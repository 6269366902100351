// A full main pass of the zero-crossing painter over 16,000 dots at
// 1920 x 1080, against a plain QPainter drawing the same dots as points.
#include <benchmark/benchmark.h>

#include "display/ui/PaintVR.h"

#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/Offscreen.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_paint_vr";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = [] {
        qwtest::UseOffscreenPlatform();
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *app;
}

// 160 calls of 100 dots each (80 to 40 kHz at ratio 8), 10 ms apart,
// written once a run into the scratch folder.
std::string Recording()
{
    static std::string path = [] {
        const std::string p = qwtest::FreshFolder("paint_vr") + "bench.zc";
        // 99 dots 400 Hz apart, then the gap's dot.
        const std::string error = qwtest::WriteSweepCalls(p, 160, 99, 10000, std::nullopt, 80000, 40400);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return p;
    }();
    return path;
}

std::uint32_t FrozenTicks() { return 0; }

struct Painter {
    PaintVR painter;
    QImage device{1, 1, QImage::Format_RGB32};
    Painter()
    {
        App();
        painter.tickSource = &FrozenTicks;  // no timed copies: one final copy per pass
        PaintVRreallocData job;
        job.clientRect = {0, 0, 1920, 1080};
        job.state.MicrosecondsPerPixel = 1000;
        job.state.ScaleAbsolute = 0;
        job.path = Recording();
        painter.CreateBuffers(&device, job.clientRect);
        painter.OnCreateDC(job, 28, 9);
        painter.OnReallocate(job);
    }
};

void BM_PaintPass(benchmark::State& st)
{
    Painter p;
    for (auto _ : st) {
        p.painter.newDrawing = 1;
        p.painter.PaintPass();
    }
    st.counters["dots"] = p.painter.dotsShown;
}
BENCHMARK(BM_PaintPass)->Unit(benchmark::kMillisecond);

void BM_PlainDrawPoints(benchmark::State& st)
{
    Painter p;
    std::vector<QPoint> points;
    const PaintVR& v = p.painter;
    for (int i = 0; i < v.dotCount; ++i)
        if (v.dotRow[i] > 0)
            points.emplace_back(v.layout.plotLeft + (v.dotTimes[i] - v.dotTimes[0]) / 1000, v.dotRow[i]);
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (auto _ : st) {
        image.fill(Qt::white);
        QPainter q(&image);
        q.setPen(QPen(Qt::red, 0));
        q.drawPoints(points.data(), static_cast<int>(points.size()));
        q.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    st.counters["dots"] = static_cast<double>(points.size());
}
BENCHMARK(BM_PlainDrawPoints)->Unit(benchmark::kMillisecond);

}  // namespace
