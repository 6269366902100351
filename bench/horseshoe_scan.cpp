// The horseshoe-bat scan (two built-in filters per file) over a generated
// tree of ZC recordings (2,000 by default; set QW_BENCH_HORSESHOE_FILES for
// another count) in folders of 100, beside its floor: walking the same tree
// and reading every file's bytes with read(). Every third file holds
// constant-frequency calls at 82 kHz, every third at 110 kHz, the rest
// falling sweeps. The scan labels in memory only (no header rewrites, no
// copies), so every pass sees the same files. The tree is made once a run
// and removed at exit. Counters: files per second and the process's peak
// resident memory (kB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/FolderTreeMachine.h"
#include "filtering/HorseshoeScanJob.h"
#include "tests/support/DotTrain.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr int kFilesPerFolder = 100;

int FileCount() {
    const char* env = std::getenv("QW_BENCH_HORSESHOE_FILES");
    const int n = env ? std::atoi(env) : 2000;
    return n > 0 ? n : 2000;
}

struct Tree {
    qwtest::ScratchDir dir{"horseshoe_scan"};
    std::string root = dir.path() + "tree/";
    std::string out = dir.path() + "out/";
    int files = FileCount();

    Tree() {
        std::filesystem::create_directories(out);
        for (int i = 0; i < files; ++i) {
            const std::string folder = root + "n" + std::to_string(i / kFilesPerFolder) + "/";
            if (i % kFilesPerFolder == 0) std::filesystem::create_directories(folder);
            char name[32];
            std::snprintf(name, sizeof name, "R%07d.zc", i);
            qwtest::DotTrain t;
            const int calls = 5 + i % 10;
            for (int c = 0; c < calls; ++c) {
                if (i % 3 == 2) {
                    t.Sweep(40, qwtest::IntervalAt(80000), 1.018).Gap(60000);
                } else {
                    const int iv = qwtest::IntervalAt(i % 3 == 0 ? 82000 : 110000);
                    t.Add(25000 / iv, iv).Gap(60000);
                }
            }
            const std::string error = qwtest::WriteTrain(folder + name, t);
            if (!error.empty()) {
                std::fprintf(stderr, "cannot write %s: %s\n", name, error.c_str());
                std::exit(1);
            }
        }
    }
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

void Report(benchmark::State& state, int files) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["files"] = files;
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_kB"] = static_cast<double>(u.ru_maxrss);
}

// The floor: the same walk, each file's bytes read with read().
void BM_HorseshoeReadTree(benchmark::State& state) {
    Tree& t = TheTree();
    std::string buffer(1 << 16, '\0');
    int files = 0;
    for (auto _ : state) {
        FolderTreeMachine walker;
        walker.Start(t.root, "*.??#");
        files = 0;
        long bytes = 0;
        while (walker.NextFile() == 1) {
            const int fd = ::open(walker.path.c_str(), O_RDONLY);
            if (fd < 0) continue;
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += n;
            ::close(fd);
            ++files;
        }
        benchmark::DoNotOptimize(bytes);
    }
    if (files != t.files) state.SkipWithError("unexpected file count");
    Report(state, files);
}
BENCHMARK(BM_HorseshoeReadTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HorseshoeScan(benchmark::State& state) {
    Tree& t = TheTree();
    HorseshoeScanJob job;
    job.SetUpSteps();
    int files = 0;
    for (auto _ : state) {
        job.Scan(t.root, t.out, 0, 0);
        files = job.FilesDone();
    }
    if (files != t.files) state.SkipWithError("unexpected file count");
    Report(state, files);
}
BENCHMARK(BM_HorseshoeScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
