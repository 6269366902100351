// The card preparation and repair paths against their floors: Disk Fixer's
// and File Fixer's scans of a whole card against reading the same bytes
// with read() in 2 MB pieces, and Initialise CF's writing of free sectors
// against write() of the same blanks in 64 KB blocks (both flushed). The
// card image (QW_CARD_REPAIR_BENCH_MB, by default 256 MB, its two halves of
// data sectors swapped) is written once per run into a scratch folder that
// is removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cardreader/CardInitialiser.h"
#include "cardreader/DiskFixer.h"
#include "cardreader/FileFixer.h"
#include "platform/SectorFetcher.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

// Callers append file names directly, so the folder's path has to end in a separator.
const std::string& Scratch() {
    // Inside the process's scratch folder, which goes at exit.
    static const std::string dir = qwtest::FreshFolder("card_repair");
    return dir;
}

// The count is 32 bits wide, which holds cards up to 2,097,151 MB. The default of 256 MB gives
// 524,288 sectors.
std::uint32_t ImageSectors() {
    const char* mb = std::getenv("QW_CARD_REPAIR_BENCH_MB");
    const long m = mb ? std::atol(mb) : 256;
    return static_cast<std::uint32_t>(m > 0 ? m : 256) * 2048;
}

const std::string& Image() {
    static const std::string path = [] {
        const std::string p = Scratch() + "DATA.DAT";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) std::abort();
        const std::uint32_t total = ImageSectors();
        // With 524,288 sectors, half is 262,144: places 1 to 262,143 get numbers 262,145 to
        // 524,287, and places 262,144 to 524,287 get 1 to 262,144. Each number occurs once, but no
        // data sector lies at its own place.
        const std::uint32_t half = total / 2;
        std::vector<std::uint8_t> chunk;
        chunk.reserve(std::size_t{4096} * 512);
        for (std::uint32_t n = 0; n < total; ++n) {
            // Sector 0, then the second half's numbers before the first's.
            const qwtest::CardSector s = n == 0 ? qwtest::CardSector::Signature(total - 1)
                                                : qwtest::CardSector::Data(n < half ? n + half : n - half + 1);
            chunk.insert(chunk.end(), s.b.begin(), s.b.end());
            // Writes when the reserved 2 MB are full, and at the last sector for what remains: a
            // 257 MB card ends with a piece of 2048 sectors. clear() keeps the capacity, so the
            // same test works for the next piece.
            if (chunk.size() == chunk.capacity() || n + 1 == total) {
                if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) std::abort();
                chunk.clear();
            }
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

// The pieces are 4096 * 512 = 2,097,152 bytes. ReadThrough's count is that of one run, hence the
// multiplication by the iterations.
void BM_RepairReadFloor(benchmark::State& state) {
    const std::string& path = Image();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        bytes = qwtest::ReadThrough(path, std::size_t{4096} * 512);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(bytes * state.iterations());
}

// The volume is opened once, outside the timing, and scanned again in each run. Nothing sets the
// stop flag, so a scan that isn't ok is a failure and ends the program.
void BM_DiskFixerScan(benchmark::State& state) {
    const std::string& path = Image();
    std::atomic<int> stop{0};
    platform::SectorFetcher volume;
    if (volume.Open(path) != 1) std::abort();
    DiskFixer::Scan scan;
    for (auto _ : state) {
        if (!DiskFixer::ScanVolume(volume, stop, {}, scan).ok) std::abort();
        benchmark::DoNotOptimize(scan.counts.dataSectors);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(volume.TotalSectors()) * 512 * state.iterations());
}

// Unlike the volume scan, this one is handed the path, so whatever opening it does is timed. The
// sector count passed in must be that of the image, so both come from ImageSectors().
void BM_FileFixerScan(benchmark::State& state) {
    const std::string& path = Image();
    std::atomic<int> stop{0};
    FileFixer::Scan scan;
    for (auto _ : state) {
        if (!FileFixer::ScanFile(path, ImageSectors(), stop, {}, scan).ok) std::abort();
        benchmark::DoNotOptimize(scan.counts.dataSectors);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(ImageSectors()) * 512 * state.iterations());
    // Capacity and not size, to show the memory the list holds after the last run, in units of
    // 2^20 bytes.
    state.counters["places_MB"] = static_cast<double>(scan.places.capacity() * sizeof(scan.places[0])) / (1 << 20);
}

constexpr std::uint32_t kFreeSectors = 64 * 2048;  // 64 MB

// O_TRUNC makes each run write the file anew, and fsync falls inside the timing so that the flush
// to disk counts. The file is removed only after the loop.
void BM_InitialiseWriteFloor(benchmark::State& state) {
    const std::string path = Scratch() + "floor.dat";
    const std::vector<std::uint8_t> block(65536, 0x20);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // A block of 65,536 bytes is 128 sectors, so a run makes 131,072 / 128 = 1024 writes.
        for (std::uint32_t n = 0; n < kFreeSectors; n += 128)
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        ::fsync(fd);
        ::close(fd);
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(std::int64_t{kFreeSectors} * 512 * state.iterations());
}

void BM_InitialiseWrite(benchmark::State& state) {
    const std::string root = Scratch() + "root/";
    std::filesystem::create_directories(root);
    std::uint8_t s0[512];
    // Built once, before the timing. It is given the same number of free sectors as Write() below,
    // and the two must stay equal.
    CardInitialiser::BuildSignature(s0, kFreeSectors, {});
    std::atomic<int> stop{0};
    for (auto _ : state) {
        // Each run has to start from an empty root, or it would meet the files of the run before.
        // Deleting those is kept out of the timing, since the floor has no such step.
        state.PauseTiming();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        state.ResumeTiming();
        if (!CardInitialiser::Write(root, s0, kFreeSectors, 2048, stop, {}).ok) std::abort();
    }
    std::filesystem::remove_all(root);
    // Counts the free sectors alone, as the floor does, so that the two rates compare directly.
    state.SetBytesProcessed(std::int64_t{kFreeSectors} * 512 * state.iterations());
}

}  // namespace

// No iteration count is fixed here, so the library chooses it and may call a function more than
// once. The benchmarks must therefore stay repeatable, which is why the image is kept in a static
// and the written files are removed.
BENCHMARK(BM_RepairReadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskFixerScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileFixerScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitialiseWriteFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitialiseWrite)->Unit(benchmark::kMillisecond);
