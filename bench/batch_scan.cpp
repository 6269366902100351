// Batch scan of a generated tree of ZC recordings (10,000 by default; set
// QW_BENCH_SCAN_FILES for another count) in folders of 100, beside its
// floor: walking the same tree and reading every file's bytes with read(),
// and that with writing and syncing the bytes of the scan's outputs.
// The tree is made once a run and removed at exit; every pass runs on a
// warm cache, its bytes already written back. Two scans: a built-in
// filter, and a scan file of three steps (Reload, Subset, Exclude), each on
// one thread and on four. Counters: files per second, a pass's user-mode
// CPU time (ms) and the process's peak resident memory (kB) after the pass.
// With QW_BENCH_SCAN_KEEP naming a folder, each scan's outputs of its first
// pass are copied there (BENCHMARK_NAME.OUTPUT_NAME) with the tree's scratch
// folder written as "TREE/", so that two builds' outputs can be hashed and
// compared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/FolderTreeMachine.h"
#include "filtering/VRscanRun.h"
#include "platform/CpuFeatures.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr int kFilesPerFolder = 100;

int FileCount() {
    const char* env = std::getenv("QW_BENCH_SCAN_FILES");
    const int n = env ? std::atoi(env) : 10000;
    return n > 0 ? n : 10000;
}

struct Tree {
    qwtest::ScratchDir dir{"batch_scan"};
    std::string root = dir.path() + "tree/";
    std::string out = dir.path() + "out/";
    std::string filters = dir.path() + "filters/";
    int files = FileCount();

    Tree() {
        std::filesystem::create_directories(out);
        std::filesystem::create_directories(filters);
        for (int i = 0; i < files; ++i) {
            const std::string folder = root + "n" + std::to_string(i / kFilesPerFolder) + "/";
            if (i % kFilesPerFolder == 0) std::filesystem::create_directories(folder);
            char name[32];
            std::snprintf(name, sizeof name, "R%07d.00#", i);
            // A minute apart, 10 to 29 calls of 40 to 79 dots each.
            const VRT64 start = VRT64(2024, 6, 1, 21, 0, 0, 0) + VRT64(std::int64_t{60000000} * i);
            const std::string error =
                qwtest::WriteSweepCalls(folder + name, 10 + i % 20, 40 + i % 40, 60000, start, 85000 - (i % 7) * 5000);
            if (!error.empty()) {
                std::fprintf(stderr, "cannot write %s: %s\n", name, error.c_str());
                std::exit(1);
            }
        }
        const std::string s = "smooth= 64\r\n";
        Write(filters + "high.vrf", s + "useFmax= 1\r\nminFmax= 70000000\r\n");
        Write(filters + "low.vrf", s + "useFmax= 1\r\nmaxFmax= 75000000\r\n");
        Write(filters + "all.vrf", s);
        Write(filters + "three.vrs",
              "Rodorir Scanfile version 2.0\r\nby file\r\n"
              "Reload\thigh.vrf\tHigh\tNone\r\n"
              "Subset\tall.vrf\tAll\tNone\r\n"
              "Exclude\tlow.vrf\tLow\tNone\r\n");
        // The new tree's bytes on the disk before any pass: its write-back
        // would otherwise run under the first rounds' syncs.
        ::sync();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

double PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss);
}

// The process's user-mode CPU time so far, in ms.
double UserMilliseconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) * 1e3 + static_cast<double>(u.ru_utime.tv_usec) / 1e3;
}

// Counters of a pass; userBefore: UserMilliseconds() before the passes. A
// pass's user time moves less with the other jobs' load than its wall-clock
// time, where the system calls' share moves with it.
void Report(benchmark::State& state, int files, double userBefore) {
    state.counters["user_ms"] =
        benchmark::Counter((UserMilliseconds() - userBefore) / static_cast<double>(state.iterations()));
    state.counters["files"] = files;
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_kB"] = PeakKilobytes();
}

// A scan of the tree with every output: the built-in filter, or the scan
// file of three steps.
VRscanSettings ScanSettings(const Tree& t, bool builtin, int threads) {
    VRscanSettings settings;
    settings.inTree = t.root;
    settings.outSpec = t.out + "S";
    settings.outType = 15;
    settings.useFilter = builtin ? 1 : 0;
    settings.filterFile = "Builtin 3";
    settings.scanFile = t.filters + "three.vrs";
    settings.threads = threads;
    return settings;
}

// The same walk as the scan's, each file's bytes read with read(); returns
// the files read.
int WalkAndRead(const Tree& t, std::string& buffer) {
    FolderTreeMachine walker;
    walker.Start(t.root, "*.??#");
    int files = 0;
    long bytes = 0;
    while (walker.NextFile() == 1) {
        const int fd = ::open(walker.path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += n;
        ::close(fd);
        ++files;
    }
    benchmark::DoNotOptimize(bytes);
    return files;
}

// The floor: the walk and reads alone.
void BM_ReadTree(benchmark::State& state) {
    Tree& t = TheTree();
    std::string buffer(1 << 16, '\0');
    int files = 0;
    const double user = UserMilliseconds();
    for (auto _ : state) files = WalkAndRead(t, buffer);
    if (files != t.files) state.SkipWithError("unexpected file count");
    Report(state, files, user);
}
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a scan with its outputs: the same walk and reads, then the
// bytes the built-in scan writes (its output files, read once beforehand)
// written to as many files and synced, as the scan's outputs are.
void BM_ReadTreeWriteOutputs(benchmark::State& state) {
    Tree& t = TheTree();
    VRscanRun scan;
    if (scan.Run(ScanSettings(t, true, 1)) != VRscanRun::Outcome::Done) {
        state.SkipWithError("the scan failed");
        return;
    }
    // This scan's outputs only: the folder also holds those of the scan
    // file's runs when they came first.
    std::vector<std::string> outputs;
    for (const std::string& path : scan.GetOutputPaths()) {
        std::ifstream in(path, std::ios::binary);
        outputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string copies = t.dir.path() + "copies/";
    std::filesystem::create_directories(copies);
    std::string buffer(1 << 16, '\0');
    int files = 0;
    const double user = UserMilliseconds();
    for (auto _ : state) {
        files = WalkAndRead(t, buffer);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const std::string path = copies + std::to_string(i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 ||
                ::write(fd, outputs[i].data(), outputs[i].size()) != static_cast<ssize_t>(outputs[i].size()) ||
                ::fsync(fd) != 0)
                state.SkipWithError("cannot write the copies");
            if (fd >= 0) ::close(fd);
        }
    }
    if (files != t.files) state.SkipWithError("unexpected file count");
    Report(state, files, user);
}
BENCHMARK(BM_ReadTreeWriteOutputs)->Unit(benchmark::kMillisecond)->UseRealTime();

// $QW_BENCH_SCAN_KEEP, or null when not set.
const char* KeepFolder() {
    const char* keep = std::getenv("QW_BENCH_SCAN_KEEP");
    return keep && *keep ? keep : nullptr;
}

// Copies the outputs of a scan to KeepFolder(), the scratch folder's path
// in them replaced (it differs from run to run).
void KeepOutputs(const Tree& t, const std::string& benchmark, const std::vector<std::string>& outputs) {
    const char* keep = KeepFolder();
    for (const std::string& path : outputs) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string& scratch = t.dir.path();
        std::string copy;
        std::size_t at = 0;
        for (std::size_t hit; (hit = bytes.find(scratch, at)) != std::string::npos; at = hit + scratch.size())
            copy.append(bytes, at, hit - at).append("TREE/");
        copy.append(bytes, at, std::string::npos);
        Tree::Write(std::string(keep) + "/" + benchmark + "." + std::filesystem::path(path).filename().string(), copy);
    }
}

void RunScan(benchmark::State& state, const char* name, bool builtin, int threads = 1) {
    Tree& t = TheTree();
    const VRscanSettings settings = ScanSettings(t, builtin, threads);
    int files = 0;
    bool kept = KeepFolder() == nullptr;
    const double user = UserMilliseconds();
    for (auto _ : state) {
        VRscanRun run;
        if (run.Run(settings) != VRscanRun::Outcome::Done) state.SkipWithError(run.GetMessage().c_str());
        files = run.GetFilesScanned();
        if (!kept) {
            state.PauseTiming();
            KeepOutputs(t, name, run.GetOutputPaths());
            state.ResumeTiming();
            kept = true;
        }
    }
    if (files != t.files) state.SkipWithError("unexpected file count");
    Report(state, files, user);
}

void BM_ScanBuiltinFilter(benchmark::State& state) { RunScan(state, "BM_ScanBuiltinFilter", true); }
BENCHMARK(BM_ScanBuiltinFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on a processor without AVX-512 (loading and filtering take
// their AVX2 paths).
void BM_ScanBuiltinFilterAvx2(benchmark::State& state) {
    const platform::ScopedVectorLevel atLevel(platform::kVectorAvx2);
    RunScan(state, "BM_ScanBuiltinFilterAvx2", true);
}
BENCHMARK(BM_ScanBuiltinFilterAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanThreeSteps(benchmark::State& state) { RunScan(state, "BM_ScanThreeSteps", false); }
BENCHMARK(BM_ScanThreeSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scans reading ahead and filtering on four threads (the outputs
// are the same bytes).
void BM_ScanBuiltinFilter4(benchmark::State& state) { RunScan(state, "BM_ScanBuiltinFilter4", true, 4); }
BENCHMARK(BM_ScanBuiltinFilter4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanThreeSteps4(benchmark::State& state) { RunScan(state, "BM_ScanThreeSteps4", false, 4); }
BENCHMARK(BM_ScanThreeSteps4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
