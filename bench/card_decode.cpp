// Decoding a whole card data file (every sector carrying a CRC, records,
// intervals and wave samples) against reading the same bytes with read() in
// 1 MiB pieces, as `dd bs=1M` does. The card image (QW_CARD_BENCH_MB, by
// default 4096 MB) is written once per run into a scratch folder that is
// removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cardreader/CardDataFile.h"
#include "cardreader/CardSectorDecoder.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

// Both the writer and the decoder work in pieces of this size: 2048 * 512 = 1,048,576 bytes, the
// same as the 1 << 20 of the read floor, so the two benchmarks ask for equal amounts at a time.
constexpr int kChunkSectors = 2048;  // 1 MiB

const std::string& Scratch() {
    // Inside the process's scratch folder, which goes at exit.
    static const std::string dir = qwtest::FreshFolder("card_decode");
    return dir;
}

// Unset, non-numeric, zero and negative settings all give 4096 MB, as atol returns 0 for text. The
// result is a multiple of 2048 (4096 MB is 8,388,608 sectors), which lets Image() write whole
// chunks only.
std::uint64_t ImageSectors() {
    const char* mb = std::getenv("QW_CARD_BENCH_MB");
    const long m = mb ? std::atol(mb) : 4096;
    return static_cast<std::uint64_t>(m > 0 ? m : 4096) * 2048;
}

// Sector 0, then data sectors: mostly intervals (one- and two-byte codes),
// every sixteenth a wave sector.
const std::string& Image() {
    // Runs on the first call only. Both benchmarks call Image() before their timed loops, so
    // writing the card counts in neither.
    static const std::string path = [] {
        const std::string p = Scratch() + "DATA.DAT";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) std::abort();
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunkSectors) * 512);
        const std::uint64_t total = ImageSectors();
        for (std::uint64_t first = 0; first < total; first += kChunkSectors) {
            for (int i = 0; i < kChunkSectors; ++i) {
                const std::uint64_t n = first + static_cast<std::uint64_t>(i);
                qwtest::CardSector s;
                if (n == 0) {
                    s = qwtest::CardSector::Signature(static_cast<std::uint32_t>(total - 1));
                } else {
                    s = qwtest::CardSector::Data(static_cast<std::uint32_t>(n), 0xF1);
                    if (n % 16 == 0) {
                        s.Record(0xFC, 1000);
                        // Sample bytes stay within 0x80 to 0xFE, since the remainder is at most
                        // 0x7E: k = 1 gives 0xA5, k = 4 gives 0x95. The loop stops at 508 to leave
                        // room for the closing 0x00.
                        for (int k = 0; s.pos < 508; ++k) s.Put({0x80 + (k * 37) % 0x7F});
                        s.Put({0x00});  // wave mode ends within the sector
                    } else {
                        s.Interval(400, 2);
                        // The bound is lower than in the wave branch because a pass of this loop
                        // may append a code longer than one byte.
                        for (int k = 0; s.pos < 505; ++k) {
                            if (k % 8 == 7)
                                s.Interval(380 + k % 50, 2);
                            else
                                s.Put({k % 2 ? 0x03 : 0x7D});
                        }
                    }
                    // Sealed last, because bytes put after the CRC is computed would no longer
                    // match it.
                    s.SealCrc();
                }
                std::copy(s.b.begin(), s.b.end(), chunk.begin() + static_cast<long>(i) * 512);
            }
            if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) std::abort();
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

void BM_CardReadFloor(benchmark::State& state) {
    const std::string& path = Image();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        bytes = qwtest::ReadThrough(path, 1 << 20);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(bytes * state.iterations());
}

// Each run opens the card afresh and takes every sector through NextEvent(), so opening, reading
// and decoding are all timed against the floor's plain read.
void BM_CardDecode(benchmark::State& state) {
    const std::string& path = Image();
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunkSectors) * 512);
    std::int64_t bytes = 0, intervals = 0, samples = 0, errors = 0;
    for (auto _ : state) {
        CardDataFile file;
        if (!file.Open(path)) std::abort();
        CardSectorDecoder d;
        d.AttachSector(chunk.data());
        // Cleared per run, so after the loop they hold the last run's figures and not a sum; the
        // byte count is therefore multiplied by the iterations below.
        bytes = intervals = samples = errors = 0;
        // Starts after the signature sector, so the chunks begin at sectors 1, 2049, 4097 and so
        // on, and the last one is a sector short of full.
        for (std::uint64_t first = 1;; first += kChunkSectors) {
            const long got = file.ReadSectors(first, kChunkSectors, chunk.data());
            if (got <= 0) break;
            bytes += got;
            for (long at = 0; at + 512 <= got; at += 512) {
                // One decoder serves the whole card: only its buffer and read position are set for
                // each sector, and its other state carries over.
                d.buffer = chunk.data() + at;
                d.readIndex = 0;
                while (d.readIndex < 512) {
                    const int e = d.NextEvent();
                    if (e == SectorEvent::Interval)
                        ++intervals;
                    else if (e == SectorEvent::WaveSample)
                        ++samples;
                    else if (e < 0) {
                        // Only the first error of a run is printed, though all are counted. With
                        // first = 2049 and at = 1024 the sector named is 2051.
                        if (!errors++)
                            std::fprintf(
                                stderr, "event %d in sector %llu\n", e,
                                static_cast<unsigned long long>(first) + static_cast<unsigned long long>(at / 512));
                        // Gives up the rest of the sector, which ends the inner loop and keeps the
                        // count to one error a sector.
                        d.readIndex = 512;
                    }
                }
            }
        }
        if (errors) state.SkipWithError("the generated card decoded with errors");
        // Uses a result of the decoding, so that the compiler can't drop the work that produced
        // it.
        benchmark::DoNotOptimize(d.intervalSum);
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["intervals"] = static_cast<double>(intervals);
    state.counters["samples"] = static_cast<double>(samples);
}

BENCHMARK(BM_CardReadFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CardDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
