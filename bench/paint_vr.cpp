// A full main pass of the zero-crossing painter over 16,000 dots at
// 1920 x 1080, against a plain QPainter drawing the same dots as points and
// against the least work for them (a fill and a store per dot).
#include <benchmark/benchmark.h>

#include "display/ui/PaintVR.h"

#include "formats/ViretaFile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "bench_paint_vr";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *app;
}

// 160 calls of 100 dots each (80 to 40 kHz at ratio 8), 10 ms apart, in a
// scratch folder removed at exit.
std::string Recording() {
    static std::string path = [] {
        static std::string dir = (std::filesystem::temp_directory_path() / "paint_vr_bench_XXXXXX").string();
        if (!::mkdtemp(dir.data())) std::abort();
        const pid_t owner = ::getpid();
        static pid_t removingProcess = owner;
        std::atexit([] {
            if (::getpid() != removingProcess) return;  // a forked writer leaves the folder to its parent
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        ViretaFile f;
        f.BeginIntervals(true, 8);
        for (int c = 0; c < 160; ++c) {
            int used = 0;
            for (int k = 0; k < 99; ++k) {
                const int interval = static_cast<int>(8 * 5.0e5 / (80000.0 - 400.0 * k) + 0.5);
                f.AppendInterval(interval, 2);
                used += interval;
            }
            f.AppendInterval(10000 - used, 2);
        }
        const std::string p = dir + "/bench.zc";
        if (f.WriteRing(p) != 1) std::abort();
        return p;
    }();
    return path;
}

std::uint32_t FrozenTicks() { return 0; }

struct Painter {
    PaintVR painter;
    QImage device{1, 1, QImage::Format_RGB32};
    Painter() {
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

// The whole timed loop per dot drawn, as a plain number of nanoseconds.
class NsPerDot {
public:
    explicit NsPerDot(benchmark::State& st) : st_(st), start_(std::chrono::steady_clock::now()) {}
    void Report(double dots) {
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_).count();
        const double all = dots * static_cast<double>(st_.iterations());
        st_.counters["dots"] = dots;
        st_.counters["ns_per_dot"] = all > 0 ? ns / all : 0;
    }

private:
    benchmark::State& st_;
    std::chrono::steady_clock::time_point start_;
};

void BM_PaintPass(benchmark::State& st) {
    Painter p;
    NsPerDot perDot(st);
    for (auto _ : st) {
        p.painter.newDrawing = 1;
        p.painter.PaintPass();
    }
    perDot.Report(p.painter.dotsShown);
}
BENCHMARK(BM_PaintPass)->Unit(benchmark::kMillisecond);

// Where the painter put its dots, one point per dot shown.
std::vector<QPoint> DotPoints(const PaintVR& v) {
    std::vector<QPoint> points;
    for (int i = 0; i < v.dotCount; ++i)
        if (v.dotRow[i] > 0)
            points.emplace_back(v.layout.plotLeft + (v.dotTimes[i] - v.dotTimes[0]) / 1000, v.dotRow[i]);
    return points;
}

void BM_PlainDrawPoints(benchmark::State& st) {
    Painter p;
    const std::vector<QPoint> points = DotPoints(p.painter);
    QImage image(1920, 1080, QImage::Format_RGB32);
    NsPerDot perDot(st);
    for (auto _ : st) {
        image.fill(Qt::white);
        QPainter q(&image);
        q.setPen(QPen(Qt::red, 0));
        q.drawPoints(points.data(), static_cast<int>(points.size()));
        q.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    perDot.Report(static_cast<double>(points.size()));
}
BENCHMARK(BM_PlainDrawPoints)->Unit(benchmark::kMillisecond);

// One store of colour per dot inside the image (out of line, so that
// callgrind can count it on its own).
[[gnu::noinline]] void StoreDots(QImage& image, const std::vector<QPoint>& points, QRgb colour) {
    uchar* bits = image.bits();
    const qsizetype line = image.bytesPerLine();
    const int width = image.width(), height = image.height();
    for (const QPoint& d : points)
        if (d.x() >= 0 && d.x() < width && d.y() >= 0 && d.y() < height)
            reinterpret_cast<QRgb*>(bits + d.y() * line)[d.x()] = colour;
}

// The least work for the same picture: the image filled and one store of
// the dot colour per dot, no painter.
void BM_PlainFillAndStores(benchmark::State& st) {
    Painter p;
    const std::vector<QPoint> points = DotPoints(p.painter);
    QImage image(1920, 1080, QImage::Format_RGB32);
    NsPerDot perDot(st);
    for (auto _ : st) {
        image.fill(Qt::white);
        StoreDots(image, points, qRgb(255, 0, 0));
        benchmark::DoNotOptimize(image.constBits());
    }
    perDot.Report(static_cast<double>(points.size()));
}
BENCHMARK(BM_PlainFillAndStores)->Unit(benchmark::kMillisecond);

// Peak memory of showing a file near the size limit (2^25 bytes): a
// recording of about 32 million one-byte intervals, loaded, filtered and
// painted once. The file is written by a child process, so that none of
// the writer's memory counts; the process's peak is measured from just
// before the load (its high-water mark reset, Linux).
long StatusKiB(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0) value = std::atol(line + std::strlen(key));
    std::fclose(f);
    return value;
}

std::string NearCapRecording() {
    static std::string path = [] {
        const std::string p = std::filesystem::path(Recording()).parent_path().string() + "/near_cap.zc";
        const pid_t child = ::fork();
        if (child == 0) {
            ViretaFile f;
            f.BeginIntervals(true, 8);
            std::uint32_t x = 1;
            for (int i = 0; i < 32'000'000; ++i) {
                x = x * 1103515245u + 12345u;
                f.AppendInterval(15 + static_cast<int>((x >> 16) % 40), 2);
            }
            ::_exit(f.WriteRing(p) == 1 ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) std::abort();
        return p;
    }();
    return path;
}

void BM_ShowNearCapFile(benchmark::State& st) {
    const std::string path = NearCapRecording();
    App();
    double peak = 0;
    for (auto _ : st) {
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);  // the high-water mark starts again from now
            std::fclose(f);
        }
        const long before = StatusKiB("VmRSS:");
        {
            PaintVR painter;
            QImage device(1, 1, QImage::Format_RGB32);
            painter.tickSource = &FrozenTicks;
            PaintVRreallocData job;
            job.clientRect = {0, 0, 1920, 1080};
            job.state.MicrosecondsPerPixel = 1000;
            job.state.ScaleAbsolute = 0;
            job.path = path;
            painter.CreateBuffers(&device, job.clientRect);
            painter.OnCreateDC(job, 28, 9);
            painter.OnReallocate(job);
            painter.newDrawing = 1;
            painter.PaintPass();
            st.counters["points"] = painter.file.GetPointCount();
            st.counters["row_blocks"] = painter.dotRow.BlocksMade();  // of 65536 rows
        }
        peak = static_cast<double>(StatusKiB("VmHWM:") - before) / 1024.0;
    }
    const double file = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
    st.counters["file_MiB"] = file;
    st.counters["peak_MiB"] = peak;
    st.counters["peak_per_file"] = peak / file;
}
BENCHMARK(BM_ShowNearCapFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
