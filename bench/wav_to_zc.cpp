// Converts a generated tree of 384 kHz 16-bit WAV recordings (about 1 GB:
// 16 files of 64 MiB in 4 folders; $QW_BENCH_WAV_MB sets another total) into
// ZC files, full-spectrum, division ratio 8, as a Convert Tree run does,
// beside three floors over the same files: read() of their bytes, `cat` of
// the tree and sox decoding each file; and one recording of 128 MiB less a
// little, off centre, against `sox file -n stat`, converted both in this
// process and as a whole process (bench/tools/wav_to_zc, whose peak memory
// is given, also for a recording of 1 GiB). The files are made once a run
// in the scratch folder and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/SweepRecording.h"
#include "tests/support/ScratchDir.h"
#include "tools/WaveToViretaConverter.h"

namespace {

constexpr uint64_t kFileBytes = 64ull << 20;

struct Tree {
    std::string root;
    std::vector<std::string> files;
    uint64_t bytes = 0;
};

const Tree& Recordings() {
    static const Tree tree = [] {
        Tree t;
        const char* env = std::getenv("QW_BENCH_WAV_MB");
        const uint64_t total = (env ? std::strtoull(env, nullptr, 10) : 1024) << 20;
        t.root = qwtest::FreshFolder("wav_to_zc");
        const uint64_t count = std::max<uint64_t>(1, (total + kFileBytes - 1) / kFileBytes);
        const uint64_t each = std::min<uint64_t>(kFileBytes, total);
        for (uint64_t i = 0; i < count; ++i) {
            const std::string folder = t.root + "night" + std::to_string(i % 4) + "/";
            std::filesystem::create_directories(folder);
            const std::string path = folder + "rec" + std::to_string(i) + ".wav";
            sweep::WriteRecording(path, each, unsigned(i + 1));
            t.files.push_back(path);
            t.bytes += std::filesystem::file_size(path);
        }
        return t;
    }();
    return tree;
}

struct Quiet : WaveToViretaConverter::Reporter {
    int errors = 0;
    void LogError(const std::string&) override { ++errors; }
};

// Times convert(converter, output folder) over and over, full-spectrum, each
// time into a fresh output folder (made and removed outside the timing).
template <class Convert>
void TimeConversions(benchmark::State& state, uint64_t bytes, Convert&& convert) {
    Quiet quiet;
    std::atomic<int> cancel{0};
    WaveToViretaConverter conv(quiet, cancel);
    conv.mode = WaveToViretaConverter::Mode::FullSpectrum;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string out = qwtest::FreshFolder("wav_to_zc_out");
        state.ResumeTiming();
        if (!convert(conv, out) || quiet.errors) state.SkipWithError("conversion failed");
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_WavToZcTree(benchmark::State& state) {
    const Tree& tree = Recordings();
    TimeConversions(state, tree.bytes, [&](WaveToViretaConverter& conv, const std::string& out) {
        WaveToViretaConverter::TreeCounters n;
        return conv.WalkTree(tree.root, out, false, 3000, 8, 1, n) && n.errors == 0;
    });
}
BENCHMARK(BM_WavToZcTree)->Unit(benchmark::kMillisecond)->Iterations(2);

// Floor: the same bytes with read() in 1 MiB pieces.
void BM_WavReadBytes(benchmark::State& state) {
    const Tree& tree = Recordings();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        uint64_t total = 0;
        for (const std::string& f : tree.files) {
            const int fd = ::open(f.c_str(), O_RDONLY);
            for (ssize_t r; fd >= 0 && (r = ::read(fd, buffer.data(), buffer.size())) > 0;) total += uint64_t(r);
            if (fd >= 0) ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tree.bytes));
}
BENCHMARK(BM_WavReadBytes)->Unit(benchmark::kMillisecond)->Iterations(2);

// Floor: cat of the tree, as a process.
void BM_WavCatTree(benchmark::State& state) {
    const Tree& tree = Recordings();
    const std::string cmd = "find '" + tree.root + "' -name '*.wav' -print0 | xargs -0 cat > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tree.bytes));
}
BENCHMARK(BM_WavCatTree)->Unit(benchmark::kMillisecond)->Iterations(2);

// Floor: sox decoding every file (to its null output).
void BM_WavSoxDecode(benchmark::State& state) {
    const Tree& tree = Recordings();
    if (std::system("sox --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    for (auto _ : state)
        for (const std::string& f : tree.files)
            if (std::system(("sox -q '" + f + "' -n").c_str()) != 0) state.SkipWithError("sox failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tree.bytes));
}
BENCHMARK(BM_WavSoxDecode)->Unit(benchmark::kMillisecond)->Iterations(2);

// One recording of the size a whole load once took at most, its mean 3 off
// zero (so that the DC removal moves every sample).
const std::string& LargestRecording() {
    static const std::string path = [] {
        const std::string folder = qwtest::FreshFolder("wav_to_zc_one");
        const std::string p = folder + "large.wav";
        sweep::WriteRecording(p, (128ull << 20) - (64 << 10), 7, 3);
        return p;
    }();
    return path;
}

// A recording of 1 GiB, for the peak memory of the whole process.
const std::string& GigabyteRecording() {
    static const std::string path = [] {
        const std::string folder = qwtest::FreshFolder("wav_to_zc_gib");
        const std::string p = folder + "gib.wav";
        sweep::WriteRecording(p, 1ull << 30, 7, 3);
        return p;
    }();
    return path;
}

// The whole-process converter, built beside this program; empty when missing.
std::string ConverterProgram() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string p(self, size_t(n));
    p = p.substr(0, p.rfind('/') + 1) + "wav_to_zc";
    return ::access(p.c_str(), X_OK) == 0 ? p : std::string();
}

// Runs program with args and waits for it; its peak memory in KiB, or -1
// when it could not run or failed.
long RunForPeak(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// The conversion as a whole process, as a user runs it: full-spectrum,
// division ratio 8, each time into a fresh output folder.
void TimeProcess(benchmark::State& state, const std::string& path) {
    const std::string program = ConverterProgram();
    if (program.empty()) {
        state.SkipWithError("bench/tools/wav_to_zc is not built beside this program");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string out = qwtest::FreshFolder("wav_to_zc_process");
        state.ResumeTiming();
        const long kib = RunForPeak({program, "-t", "3000", "-n", "8", out, path});
        if (kib < 0) state.SkipWithError("wav_to_zc failed");
        peak = std::max(peak, kib);
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
    }
    const auto bytes = std::filesystem::file_size(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["process_peak_MiB"] = double(peak) / 1024.0;
    state.counters["input_MiB"] = double(bytes) / (1 << 20);
}

void BM_WavToZcOneFile(benchmark::State& state) {
    const std::string& path = LargestRecording();
    TimeConversions(state, std::filesystem::file_size(path), [&](WaveToViretaConverter& conv, const std::string& out) {
        return conv.ConvertTreeFile(path, out, 3000, 8, 1);
    });
}
BENCHMARK(BM_WavToZcOneFile)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WavToZcOneFileProcess(benchmark::State& state) { TimeProcess(state, LargestRecording()); }
BENCHMARK(BM_WavToZcOneFileProcess)->Unit(benchmark::kMillisecond)->Iterations(2);

// Not in the paired rounds: it is there for its peak memory.
void BM_WavToZcGigabyteProcess(benchmark::State& state) { TimeProcess(state, GigabyteRecording()); }
BENCHMARK(BM_WavToZcGigabyteProcess)->Unit(benchmark::kMillisecond)->Iterations(1);

// Floor: sox reading the same recording for its statistics.
void BM_WavSoxStat(benchmark::State& state) {
    const std::string& path = LargestRecording();
    if (std::system("sox --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    for (auto _ : state)
        if (std::system(("sox -q '" + path + "' -n stat 2>/dev/null").c_str()) != 0) state.SkipWithError("sox failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_WavSoxStat)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
