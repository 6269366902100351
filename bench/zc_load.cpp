// Loading and decoding ZC call files (both file objects) against only
// reading their bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/ViretaFile.h"
#include "formats/vyrFile.h"
#include "platform/CpuFeatures.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kDistinct = 25;  // files with their own points; the others repeat them

// The bytes of a type-132 file of 30,000 points: calls of slowly changing
// intervals (one byte each) with gaps and a few cleared points.
std::vector<std::uint8_t> MakeFileBytes(std::mt19937& rng) {
    std::vector<std::int32_t> times{0};
    std::vector<std::uint8_t> statuses{2};
    while (times.size() < 30000) {
        const std::int32_t interval =
            rng() % 400 == 0 ? 5000 + static_cast<int>(rng() % 40000) : 15 + static_cast<int>(rng() % 40);
        times.push_back(times.back() + interval);
        statuses.push_back(rng() % 100 == 0 ? 1 : 2);
    }
    ViretaFile f;
    f.MakeType132Header(0, 0);
    f.EnsurePointCapacity(static_cast<std::int64_t>(times.size()));
    std::copy(times.begin(), times.end(), f.GetTimeArray());
    std::copy(statuses.begin(), statuses.end(), f.GetStatusArray());
    f.SetPointCount(static_cast<int>(times.size()));
    if (!f.EncodeAll()) std::abort();
    std::vector<std::uint8_t> bytes(f.GetImage(), f.GetImage() + f.GetHeaderLength());
    ZcFileHeader::WriteWord(bytes.data() + ZcFileHeader::kOffDataOffset, f.GetHeaderLength());
    bytes.insert(bytes.end(), f.GetImage() + f.GetDataPosition(),
                 f.GetImage() + f.GetDataPosition() + f.GetDataLength());
    return bytes;
}

// 10,000 files of about 31 KB each in a scratch folder, written once per
// run with plain writes (scratch files need no safe replacement) and
// removed at exit.
struct BenchFile {
    std::string path, folder, name;
    std::int64_t size;
};

const std::vector<BenchFile>& Files() {
    static std::vector<BenchFile> files = [] {
        // Inside the process's scratch folder, which goes at exit.
        const std::string folder = qwtest::FreshFolder("zc_load");
        const std::string dir = folder.substr(0, folder.size() - 1);
        std::mt19937 rng(7);
        std::vector<std::vector<std::uint8_t>> contents;
        for (int k = 0; k < kDistinct; ++k) contents.push_back(MakeFileBytes(rng));
        std::vector<BenchFile> out;
        for (int k = 0; k < kFiles; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "%05d.zc", k);
            const auto& bytes = contents[static_cast<std::size_t>(k % kDistinct)];
            out.push_back({dir + "/" + name, dir + "/", name, static_cast<std::int64_t>(bytes.size())});
            const int fd = ::open(out.back().path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
            ::close(fd);
        }
        return out;
    }();
    return files;
}

void Rates(benchmark::State& state, std::int64_t bytes, std::int64_t points) {
    state.SetBytesProcessed(bytes);
    state.counters["files"] =
        benchmark::Counter(static_cast<double>(Files().size()) * state.iterations(), benchmark::Counter::kIsRate);
    if (points > 0)
        state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}

void BM_ReadBytesOnly(benchmark::State& state) {
    const auto& files = Files();
    std::vector<char> buffer(1 << 20);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& file : files) {
            const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            ::fstat(fd, &st);
            bytes += ::read(fd, buffer.data(), static_cast<std::size_t>(st.st_size));
            ::close(fd);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    Rates(state, bytes, 0);
}

// The decoding alone: the data bytes of the distinct files decoded from
// memory into arrays, no file opened, at each vector level. Beside the
// loads it tells the decoding's share from the system calls'.
void DecodeInMemory(benchmark::State& state, int level) {
    std::mt19937 rng(7);
    std::vector<std::vector<std::uint8_t>> contents;
    for (int k = 0; k < kDistinct; ++k) contents.push_back(MakeFileBytes(rng));
    std::vector<std::int32_t> times(1 << 16);
    std::vector<std::uint8_t> statuses(1 << 16);
    const platform::ScopedVectorLevel atLevel(level);
    std::int64_t bytes = 0, points = 0;
    for (auto _ : state) {
        for (const auto& c : contents) {
            const int offset = ZcFileHeader::ReadWord(c.data() + ZcFileHeader::kOffDataOffset);
            std::fill(statuses.begin(), statuses.end(), ZcStatusNormal);
            points += static_cast<std::int64_t>(ZcFileHeader::DecodeToArrays(
                c[ZcFileHeader::kOffType], c.data() + offset, c.size() - static_cast<std::size_t>(offset),
                ZcFileHeader::kStandardRes, times.data(), statuses.data(), statuses.size()));
            bytes += static_cast<std::int64_t>(c.size());
        }
    }
    state.SetBytesProcessed(bytes);
    state.counters["ns_a_point"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_DecodeInMemory(benchmark::State& state) { DecodeInMemory(state, platform::kVectorAvx512); }
void BM_DecodeInMemoryAvx2(benchmark::State& state) { DecodeInMemory(state, platform::kVectorAvx2); }

// Loads every file with `load` into one ViretaFile, as the views do.
template <class Load>
void TimeViretaLoads(benchmark::State& state, Load load) {
    const auto& files = Files();
    ViretaFile f;
    std::int64_t bytes = 0, points = 0;
    for (auto _ : state) {
        for (const auto& file : files) {
            if (!load(f, file.path)) state.SkipWithError("load failed");
            bytes += file.size;
            points += f.GetPointCount();
        }
    }
    Rates(state, bytes, points);
}

// The ZC view's reader: file image and point arrays (frequencies on demand).
void BM_LoadAndDecode(benchmark::State& state) {
    TimeViretaLoads(state, [](ViretaFile& f, const std::string& path) { return f.Load(path) != 0; });
}

// The same at the lower vector levels: a processor without AVX-512, and
// one without AVX2.
void BM_LoadAndDecodeAvx2(benchmark::State& state) {
    const platform::ScopedVectorLevel atLevel(platform::kVectorAvx2);
    BM_LoadAndDecode(state);
}
void BM_LoadAndDecodePlain(benchmark::State& state) {
    const platform::ScopedVectorLevel atLevel(platform::kVectorNone);
    BM_LoadAndDecode(state);
}

// The same with the frequencies, which a load makes only when they are
// first asked for: the whole of what loading did before they were made on
// demand.
void BM_LoadDecodeFrequencies(benchmark::State& state) {
    TimeViretaLoads(state, [](ViretaFile& f, const std::string& path) {
        if (!f.Load(path)) return false;
        benchmark::DoNotOptimize(f.GetFrequencyArray());
        return true;
    });
}

// The ZC view's load: points decoded in place, no data bytes kept.
void BM_LoadPoints(benchmark::State& state) {
    TimeViretaLoads(state, [](ViretaFile& f, const std::string& path) { return f.LoadPoints(path) != 0; });
}

// The scanning reader: header fields, rings and frequencies.
void BM_LoadAndDecodeRings(benchmark::State& state) {
    const auto& files = Files();
    vyrFile f;
    std::int64_t bytes = 0, points = 0;
    for (auto _ : state) {
        for (const auto& file : files) {
            if (f.LoadFile(file.folder, file.name) != 0) state.SkipWithError("load failed");
            bytes += file.size;
            points += f.GetPointCount();
        }
    }
    Rates(state, bytes, points);
}

}  // namespace

BENCHMARK(BM_ReadBytesOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadAndDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadAndDecodeAvx2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadAndDecodePlain)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DecodeInMemory);
BENCHMARK(BM_DecodeInMemoryAvx2);
BENCHMARK(BM_LoadDecodeFrequencies)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadPoints)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadAndDecodeRings)->Unit(benchmark::kMillisecond)->MinTime(1.0);
