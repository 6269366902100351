// The ZCA tools against a plain copy of the same bytes: joining two large
// ZCA files (floor: read() both, write() their bytes to one file), turning a
// folder of ZC files into ZCA files (floor: read() each file, write() the
// bytes to one file), turning them back (floor: copying each ZC file), and
// the integrity test (floor: read() of the file). Inputs are made once into
// the process's scratch folder, removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "zca/ZCAconverter.h"
#include "zca/ZCAjoiner.h"
#include "zca/ZCAtester.h"

namespace fs = std::filesystem;

namespace {

// Every input recording is placed relative to this instant. The files made by Zca() all begin
// exactly here, so the two inputs of the join cover overlapping times.
const VRT64 kStart(2022, 7, 1, 21, 0, 0, 0);
constexpr int kZcFiles = 2000;

// A one-channel file of about `megabytes` MB, 20..419 us between records.
std::string Zca(const std::string& name, int megabytes, uint32_t seed) {
    // A file that already exists is returned as it is, whatever size and seed are asked for, so
    // one name must always go with the same two values. This lets the join, copy and integrity
    // benchmarks share a.zca and run in any order or alone.
    const std::string path = qwtest::ProcessScratch().path() + name;
    if (fs::exists(path)) return path;
    ZCAfile w;
    w.SetFileName(path);
    w.AddChannel(ChannelData());
    w.Create();
    w.WriteRecordAtTime(kStart);
    const double target = double(megabytes) * 1024 * 1024;
    uint32_t x = seed;
    for (int64_t i = 0;; ++i) {
        // A linear congruential generator that wraps modulo 2^32, which unsigned arithmetic
        // permits. A given seed yields the same intervals in every run, keeping results
        // comparable.
        x = x * 1103515245u + 12345u;
        // The shift keeps the upper 12 bits, 0 to 4095. With seed 1 the first x is 1103527590, the
        // shift gives 1052, the remainder is 252 and the interval 272 us.
        w.WriteRecordDelta(20 + (x >> 20) % 400);
        // The position is looked at only once per 65536 records to keep the loop cheap, so the
        // file can run past the target by up to that many records.
        if ((i & 0xFFFF) == 0 && w.GetPosition() >= target) break;
    }
    w.CloseWrite();
    return path;
}

// kZcFiles call recordings of one night, 30 s apart.
const std::string& ZcFolder() {
    // Built on the first call and kept for the process. Callers ask for it before their timed
    // loop, so making the files is not measured.
    static const std::string folder = [] {
        const std::string f = qwtest::FreshFolder("zc");
        qwtest::DotTrain t;
        t.Sweep(60, 50, 1.015).Gap(40000).Sweep(60, 50, 1.015).Gap(40000).Sweep(60, 50, 1.015).Gap(20000);
        for (int i = 0; i < kZcFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "F%05d.zc", i);
            // The cast makes the product 64 bits wide; as a 32-bit int it would overflow from i =
            // 72 on (2,160,000,000). The last file, i = 1999, starts 59970 s after kStart.
            qwtest::WriteTrain(f + name, t, 8, kStart + int64_t(i) * 30'000'000);
        }
        return f;
    }();
    return folder;
}

// Directory order is unspecified, so callers that need sources and targets to match must derive
// both from one returned list.
std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().string());
    return out;
}

int64_t Bytes(const std::vector<std::string>& files) {
    int64_t n = 0;
    for (const auto& f : files) n += int64_t(fs::file_size(f));
    return n;
}

// Copies each source to its own target, or all of them to one target.
void Copy(const std::vector<std::string>& sources, const std::vector<std::string>& targets) {
    std::vector<char> buffer(64 * 1024);
    int out = -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        // A new target is opened only while there is one for this index; later sources continue in
        // the one still open. Two sources with one target are therefore joined end to end, while
        // equal counts give one copy each. At least one target is needed, as out is otherwise
        // still -1 when written to.
        if (i < targets.size()) {
            if (out >= 0) ::close(out);
            out = ::open(targets[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
        const int in = ::open(sources[i].c_str(), O_RDONLY | O_CLOEXEC);
        // A write shorter than the block just read ends the process, so an incomplete copy never
        // yields a figure.
        for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
            if (::write(out, buffer.data(), size_t(got)) != got) std::abort();
        ::close(in);
    }
    if (out >= 0) ::close(out);
}

void BM_ZcaJoin(benchmark::State& state) {
    // Different seeds give the two files different intervals. Both exist before the loop starts,
    // so only the join is timed.
    const std::vector<std::string> in = {Zca("a.zca", 32, 1), Zca("b.zca", 32, 2)};
    const std::string out = qwtest::ProcessScratch().path() + "joined.zca";
    for (auto _ : state) {
        ZCAjoiner j;
        if (j.Join(in, out) != ZCAjoiner::kDone) state.SkipWithError("join failed");
    }
    // The rate counts input bytes, as in the plain copy below, so the two figures can be compared
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes(in));
}
BENCHMARK(BM_ZcaJoin)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZcaJoinPlainCopy(benchmark::State& state) {
    const std::vector<std::string> in = {Zca("a.zca", 32, 1), Zca("b.zca", 32, 2)};
    const std::string out = qwtest::ProcessScratch().path() + "copied.zca";
    for (auto _ : state) Copy(in, {out});
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes(in));
}
BENCHMARK(BM_ZcaJoinPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZcToZca(benchmark::State& state) {
    const std::string src = ZcFolder();
    // The output folder is made once, so the second and third iterations meet the results of the
    // one before.
    const std::string out = qwtest::FreshFolder("zca");
    for (auto _ : state) {
        ZCAconverter c;
        if (c.ConvertZcToZca(src, out) != ZCAconverter::kDone) state.SkipWithError("conversion failed");
    }
    // Counted in ZC bytes read, not ZCA bytes written, to match the plain copy.
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes(FilesOf(src)));
}
BENCHMARK(BM_ZcToZca)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZcToZcaPlainCopy(benchmark::State& state) {
    const std::vector<std::string> in = FilesOf(ZcFolder());
    const std::string out = qwtest::FreshFolder("zcacopy") + "all.bin";
    // One target for all the sources, so a single file is opened for writing per iteration.
    for (auto _ : state) Copy(in, {out});
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes(in));
}
BENCHMARK(BM_ZcToZcaPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZcaToZc(benchmark::State& state) {
    const std::string zca = qwtest::FreshFolder("zcaback");
    ZCAconverter c;
    // The ZCA input is prepared outside the loop, leaving only the way back to be timed.
    c.ConvertZcToZca(ZcFolder(), zca);
    const std::string out = qwtest::FreshFolder("zcback");
    for (auto _ : state) {
        if (c.ConvertZcaToZc(zca, out) != ZCAconverter::kDone) state.SkipWithError("conversion failed");
    }
    // The original ZC files give the byte count, not the ZCA input, so this rate has the same base
    // as its floor.
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes(FilesOf(ZcFolder())));
}
BENCHMARK(BM_ZcaToZc)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZcaToZcPlainCopy(benchmark::State& state) {
    const std::vector<std::string> in = FilesOf(ZcFolder());
    const std::string out = qwtest::FreshFolder("zccopy");
    std::vector<std::string> targets;
    // Built from the same list as the sources, so index i names the same file on both sides. The
    // folder path must end in a separator, since the name is simply appended.
    for (const auto& f : in) targets.push_back(out + fs::path(f).filename().string());
    for (auto _ : state) Copy(in, targets);
    state.SetBytesProcessed(int64_t(state.iterations()) * Bytes(in));
}
BENCHMARK(BM_ZcaToZcPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZcaIntegrityTest(benchmark::State& state) {
    const std::string path = Zca("a.zca", 32, 1);
    for (auto _ : state) {
        ZCAtester t;
        // The result is handed to the library so that the compiler must keep it.
        benchmark::DoNotOptimize(t.Run(path));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_ZcaIntegrityTest)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZcaIntegrityPlainRead(benchmark::State& state) {
    const std::string path = Zca("a.zca", 32, 1);
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += size_t(got);
        ::close(fd);
        // Using the total keeps the summing from being optimised away.
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_ZcaIntegrityPlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
