// Reading a large eight-channel ZCA file record by record against read() of
// the same bytes in 64 KB pieces, and the number of blocks a seek by time
// reads as the file grows. The files are written once per run into a
// scratch folder that is removed at exit. The reader reads the next piece
// on a helper thread, whose time the process's CPU time of the benchmark
// thread would not count: every reading benchmark, floors too, gives
// wall-clock time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"
#include "formats/ZcaVectorRecords.h"
#include "platform/CpuFeatures.h"
#include "tests/support/ScratchDir.h"

namespace {

const VRT64 kStart(2022, 7, 1, 21, 0, 0, 0);

// Inside the process's scratch folder, which goes at exit.
const std::string& Scratch() {
    static const std::string dir = qwtest::FreshFolder("zca_read");
    return dir;
}

// An eight-channel file of about `megabytes` MB: each channel in about half
// the records, 20..419 us apart.
std::string File(int megabytes) {
    static std::map<int, std::string> made;
    if (auto it = made.find(megabytes); it != made.end()) return it->second;
    const std::string path = Scratch() + "/" + std::to_string(megabytes) + ".zca";
    ZCAfile w;
    w.SetFileName(path);
    for (int i = 0; i < 8; ++i) w.AddChannel(ChannelData());
    w.Create();
    w.WriteRecordAtTime(kStart);
    uint8_t rec[ZCAfile::kMaxRecordBytes];
    const double target = double(megabytes) * 1024 * 1024;
    uint32_t x = 1;
    for (int64_t i = 0;; ++i) {
        x = x * 1103515245u + 12345u;
        int len = 0;
        for (int ch = 1; ch <= 8; ++ch)
            if ((x >> (ch + 8)) & 1u) rec[len++] = uint8_t(0x80 | ch);
        if (len == 0) rec[len++] = 0x81;
        const int64_t delta = 20 + (x >> 20) % 400;
        int64_t d = delta;
        do {
            rec[len++] = uint8_t(d & 0x7F);
            d >>= 7;
        } while (d);
        w.AppendRecordBytes(rec, len, delta);
        if ((i & 0xFFFF) == 0 && w.GetPosition() >= target) break;
    }
    w.CloseWrite();
    made[megabytes] = path;
    return path;
}

// The large file's size in MB: 500, or $QW_BENCH_ZCA_MB (a small one for
// runs under valgrind).
int LargeMegabytes() {
    static const int mb = [] {
        const char* env = std::getenv("QW_BENCH_ZCA_MB");
        return env && std::atoi(env) > 0 ? std::atoi(env) : 500;
    }();
    return mb;
}

void BM_ZcaReadRecords(benchmark::State& state) {
    const std::string path = File(LargeMegabytes());
    int64_t records = 0;
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(path);
        f.Open();
        records = 0;
        while (f.ReadRecord() > 0) ++records;
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ZcaReadRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same records a block's worth at a time: the in-order readers' way.
void BM_ZcaReadRecordsBulk(benchmark::State& state) {
    const std::string path = File(LargeMegabytes());
    std::vector<ZCAfile::Record> batch(ZCAfile::kMaxRecordsPerBlock);
    int64_t records = 0, time = 0;
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(path);
        f.Open();
        records = 0;
        for (int got; (got = f.ReadRecords(batch.data(), int(batch.size()))) > 0;) {
            records += got;
            time += batch[size_t(got - 1)].time.GetValue();
        }
        benchmark::DoNotOptimize(records + time);
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ZcaReadRecordsBulk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Runs a reading benchmark with the fast loops held to `level` (skipped
// where the decoder cannot reach it here), then lifts the limit again.
void AtLevel(benchmark::State& state, int level, void (*run)(benchmark::State&)) {
    if (zca_vector::Level() < level) {
        state.SkipWithError("that vector level is not available here");
        return;
    }
    const platform::ScopedVectorLevel limit(level);
    run(state);
}

// The same on the plain path, without the vector decoder.
void BM_ZcaReadRecordsBulkPlain(benchmark::State& state) {
    AtLevel(state, platform::kVectorNone, BM_ZcaReadRecordsBulk);
}
BENCHMARK(BM_ZcaReadRecordsBulkPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same with AVX2 alone, as on processors without AVX-512.
void BM_ZcaReadRecordsBulkAvx2(benchmark::State& state) {
    AtLevel(state, platform::kVectorAvx2, BM_ZcaReadRecordsBulk);
}
BENCHMARK(BM_ZcaReadRecordsBulkAvx2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same records column by column (times, steps, positions, channel list
// offsets and counts, dot states in arrays of their own).
void BM_ZcaReadColumns(benchmark::State& state) {
    const std::string path = File(LargeMegabytes());
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    int64_t records = 0, time = 0;
    for (auto _ : state) {
        ZCAfile f;
        f.SetFileName(path);
        f.Open();
        records = 0;
        for (int got; (got = f.ReadColumns(*columns)) > 0;) {
            records += got;
            time += columns->time[got - 1];
        }
        benchmark::DoNotOptimize(records + time);
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ZcaReadColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same on the plain path.
void BM_ZcaReadColumnsPlain(benchmark::State& state) { AtLevel(state, platform::kVectorNone, BM_ZcaReadColumns); }
BENCHMARK(BM_ZcaReadColumnsPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same with AVX2 alone.
void BM_ZcaReadColumnsAvx2(benchmark::State& state) { AtLevel(state, platform::kVectorAvx2, BM_ZcaReadColumns); }
BENCHMARK(BM_ZcaReadColumnsAvx2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor: the same bytes through read() in 64 KB pieces.
void BM_PlainRead(benchmark::State& state) {
    const std::string path = File(LargeMegabytes());
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += size_t(got);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floors below: the file read in 64 KB pieces with read(), and each
// data block (past the file header and the eight channel blocks) handed to
// perBlock with its offset in the piece.
template <class PerBlock>
void ForEachDataBlock(const std::string& path, std::vector<uint8_t>& buffer, PerBlock&& perBlock) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int64_t block = 0;
    // Whole blocks a piece (what lies past them is room for vector loads).
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size() & ~size_t(511))) > 0;)
        for (ssize_t b = 0; b + 512 <= got; b += 512, ++block)
            if (block >= 9) perBlock(buffer.data() + b, b);
    ::close(fd);
}

// What any record reader must do beyond read(): the same 64 KB pieces, and
// in every data block each record's channels and time step, in one plain
// loop without the reader's state (record number, position, dot states,
// checks). The gap between this and BM_PlainRead is the work per record.
void BM_PlainRecordLoop(benchmark::State& state) {
    const std::string path = File(LargeMegabytes());
    std::vector<uint8_t> buffer(64 * 1024);
    for (auto _ : state) {
        int64_t records = 0, time = 0, channels = 0;
        ForEachDataBlock(path, buffer, [&](const uint8_t* p, ssize_t) {
            const int end = p[30] | (p[31] << 8);
            for (int o = 48; o < end && o < 511;) {
                for (; o < 511 && p[o] >= 0x80; ++o) channels += p[o] & 0x7F;
                int64_t delta = 0;
                for (int shift = 0; o < 511 && p[o] < 0x80; ++o, shift += 7) delta |= int64_t(p[o]) << shift;
                time += delta;
                ++records;
            }
        });
        benchmark::DoNotOptimize(records + time + channels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainRecordLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What storing the Records alone costs beyond read(): the same 64 KB
// pieces, and for every data block as many Records as its header counts
// stored into a block's batch, their fields from a counter, nothing decoded.
void BM_PlainRecordStores(benchmark::State& state) {
    const std::string path = File(LargeMegabytes());
    std::vector<uint8_t> buffer(64 * 1024);
    std::vector<ZCAfile::Record> batch(ZCAfile::kMaxRecordsPerBlock);
    static const uint8_t kList[1] = {1};
    for (auto _ : state) {
        int64_t records = 0, time = 0;
        ForEachDataBlock(path, buffer, [&](const uint8_t* p, ssize_t b) {
            const int count = std::min(p[28] | (p[29] << 8), ZCAfile::kMaxRecordsPerBlock);
            for (int i = 0; i < count; ++i) {
                ZCAfile::Record& r = batch[size_t(i)];
                r.delta = i + 1;
                r.time = VRT64(time += i + 1);
                r.channels = kList;
                r.channelCount = 1;
                r.position = uint32_t(b + i);
                r.dots = ~uint32_t(0);
            }
            benchmark::DoNotOptimize(batch.data());
            benchmark::ClobberMemory();
            records += count;
        });
        benchmark::DoNotOptimize(records + time);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainRecordStores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same fields stored column by column (times, steps, positions, channel
// list offsets and counts in arrays of their own): what a reader that gave
// columns instead of Records would have to store at least.
void BM_PlainColumnStores(benchmark::State& state) {
    const std::string path = File(LargeMegabytes());
    std::vector<uint8_t> buffer(64 * 1024);
    constexpr size_t kMost = ZCAfile::kMaxRecordsPerBlock;
    std::vector<int64_t> deltas(kMost), times(kMost);
    std::vector<uint32_t> positions(kMost);
    std::vector<uint16_t> lists(kMost);
    std::vector<uint8_t> counts(kMost);
    for (auto _ : state) {
        int64_t records = 0, time = 0;
        ForEachDataBlock(path, buffer, [&](const uint8_t* p, ssize_t b) {
            const int count = std::min(p[28] | (p[29] << 8), ZCAfile::kMaxRecordsPerBlock);
            for (int i = 0; i < count; ++i) {
                deltas[size_t(i)] = i + 1;
                times[size_t(i)] = time += i + 1;
                positions[size_t(i)] = uint32_t(b + i);
                lists[size_t(i)] = uint16_t(i);
                counts[size_t(i)] = 1;
            }
            benchmark::DoNotOptimize(times.data());
            benchmark::ClobberMemory();
            records += count;
        });
        benchmark::DoNotOptimize(records + time);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainColumnStores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen records' columns from their steps, channel list offsets (their
// places in the block too) and channel counts, the times running on from
// carry.
__attribute__((target("avx512f,avx512bw"))) inline void StoreSixteen(ZCAfile::RecordColumns& c, int g, __m512i delta,
                                                                     __m512i start, __m512i lead, ssize_t b,
                                                                     __m512i& carry) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i sum = _mm512_add_epi32(delta, _mm512_alignr_epi32(delta, zero, 15));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 14));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 12));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 8));
    const __m512i low = _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(sum)), carry);
    const __m512i high = _mm512_add_epi64(_mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(sum, 1)), carry);
    carry = _mm512_permutexvar_epi64(_mm512_set1_epi64(7), high);
    _mm512_storeu_si512(c.time + g, low);
    _mm512_storeu_si512(c.time + g + 8, high);
    _mm512_storeu_si512(c.delta + g, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(delta)));
    _mm512_storeu_si512(c.delta + g + 8, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(delta, 1)));
    _mm512_storeu_si512(c.position + g, _mm512_add_epi32(start, _mm512_set1_epi32(int(b))));
    _mm512_storeu_si512(c.dots + g, _mm512_set1_epi32(-1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.listAt + g), _mm512_cvtepi32_epi16(start));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.channelCount + g), _mm512_cvtepi32_epi8(lead));
}

// The same column stores made with AVX-512, sixteen records at a time (the
// times as a running sum in registers), nothing decoded: the least any
// column reader stores beyond read().
__attribute__((target("avx512f,avx512bw"))) int StoreColumns16(ZCAfile::RecordColumns& c, int count, ssize_t b,
                                                               int64_t& time) {
    const __m512i step = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i carry = _mm512_set1_epi64(time);
    for (int i = 0; i < count; i += 16) {
        const __m512i index = _mm512_add_epi32(step, _mm512_set1_epi32(i));
        const __m512i delta = _mm512_add_epi32(index, _mm512_set1_epi32(1));
        StoreSixteen(c, i, delta, index, delta, b, carry);
    }
    time = c.time[count - 1];
    return count;
}

void BM_PlainVectorColumnStores(benchmark::State& state) {
    if (platform::MachineVectorLevel() < platform::kVectorAvx512) {
        state.SkipWithError("no AVX-512 here");
        return;
    }
    const std::string path = File(LargeMegabytes());
    std::vector<uint8_t> buffer(64 * 1024);
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    for (auto _ : state) {
        int64_t records = 0, time = 0;
        ForEachDataBlock(path, buffer, [&](const uint8_t* p, ssize_t b) {
            const int count = std::min(p[28] | (p[29] << 8), ZCAfile::kMaxRecordsPerBlock);
            if (count > 0) records += StoreColumns16(*columns, count, b, time);
            benchmark::DoNotOptimize(columns->time);
            benchmark::ClobberMemory();
        });
        benchmark::DoNotOptimize(records + time);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainVectorColumnStores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Each record located as the column decoder locates it (the flag bits of
// every 64 bytes, their edges packed into positions with compress) and its
// columns stored from those positions sixteen records at a time: no byte
// checked and no time step decoded (its byte count stands in for it). What
// any column reader of this format does beyond read() at least, in the
// fastest form we know.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) int LocateAndStoreColumns(const uint8_t* p, int end,
                                                                                         int count, ssize_t b,
                                                                                         ZCAfile::RecordColumns& c,
                                                                                         int64_t& time) {
    alignas(64) uint16_t at[ZCAfile::kBlockSize + 160];
    const __m512i step = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                          12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // Edges from the first record on, and the byte after the last.
    const uint64_t first = ~uint64_t(0) << ZCAfile::kRecordStart;
    uint64_t flagBefore = 0;
    int marks = 0;
    for (int w = 0; w < 8; ++w) {
        const __m512i v = _mm512_loadu_si512(p + 64 * w);
        _mm512_storeu_si512(c.channels + 64 * w, _mm512_and_si512(v, _mm512_set1_epi8(0x7F)));
        const uint64_t f = _mm512_movepi8_mask(v);
        uint64_t edges = f ^ ((f << 1) | flagBefore);
        flagBefore = f >> 63;
        if (w == 0) edges = (edges & first) | (uint64_t(1) << ZCAfile::kRecordStart);
        const int to = end + 1 - 64 * w;
        if (to < 64) edges &= to <= 0 ? 0 : ~(~uint64_t(0) << to);
        const __m512i at0 = _mm512_add_epi16(step, _mm512_set1_epi16(short(64 * w)));
        const auto lo = uint32_t(edges), hi = uint32_t(edges >> 32);
        _mm512_storeu_si512(at + marks, _mm512_maskz_compress_epi16(lo, at0));
        marks += __builtin_popcount(lo);
        _mm512_storeu_si512(at + marks, _mm512_maskz_compress_epi16(hi, _mm512_add_epi16(at0, _mm512_set1_epi16(32))));
        marks += __builtin_popcount(hi);
    }
    for (int z = 0; z < 3; ++z) _mm512_storeu_si512(at + marks + 32 * z, _mm512_setzero_si512());
    count = std::min(count, (marks - 1) / 2);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    __m512i carry = _mm512_set1_epi64(time);
    for (int g = 0; g < count; g += 16) {
        const __m512i pair = _mm512_loadu_si512(at + 2 * g);
        const __m512i start = _mm512_and_si512(pair, low16);
        const __m512i firstDelta = _mm512_srli_epi32(pair, 16);
        const __m512i stop = _mm512_and_si512(_mm512_loadu_si512(at + 2 * g + 2), low16);
        StoreSixteen(c, g, _mm512_sub_epi32(stop, firstDelta), start, _mm512_sub_epi32(firstDelta, start), b, carry);
    }
    if (count > 0) time = c.time[count - 1];
    return count;
}

#pragma GCC diagnostic pop

void BM_PlainLocateAndStoreColumns(benchmark::State& state) {
    if (platform::MachineVectorLevel() < platform::kVectorAvx512) {
        state.SkipWithError("no AVX-512 here");
        return;
    }
    const std::string path = File(LargeMegabytes());
    std::vector<uint8_t> buffer(64 * 1024);
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    int64_t records = 0;
    for (auto _ : state) {
        int64_t time = 0;
        records = 0;
        ForEachDataBlock(path, buffer, [&](const uint8_t* p, ssize_t b) {
            const int count = std::min(p[28] | (p[29] << 8), ZCAfile::kMaxRecordsPerBlock);
            const int end = std::min(p[30] | (p[31] << 8), ZCAfile::kRecordLimit);
            records += LocateAndStoreColumns(p, end, count, b, *columns, time);
            benchmark::DoNotOptimize(columns->time);
            benchmark::ClobberMemory();
        });
        benchmark::DoNotOptimize(records + time);
    }
    state.counters["records"] = double(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainLocateAndStoreColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

// The vector column decoder alone at `level` on every data block, straight
// from the 64 KB pieces of read(): no reader state, block header checks or
// copies. The gap between this and BM_ZcaReadColumns is the reader's own
// work.
void PlainReadVectorColumns(benchmark::State& state, int level) {
    if (zca_vector::Level() < level) {
        state.SkipWithError("that vector level is not available here");
        return;
    }
    const std::string path = File(LargeMegabytes());
    std::vector<uint8_t> buffer(64 * 1024 + 128);
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    for (auto _ : state) {
        int64_t records = 0, time = 0;
        ForEachDataBlock(path, buffer, [&](const uint8_t* p, ssize_t) {
            const int count = std::min(p[28] | (p[29] << 8), ZCAfile::kMaxRecordsPerBlock);
            const int end = std::min(p[30] | (p[31] << 8), ZCAfile::kRecordLimit);
            int after = 0;
            const int got = count > 0 ? zca_vector::DecodeUsualColumns(p, ZCAfile::kRecordStart, end, 8, count, 0, time,
                                                                       *columns, &after, level)
                                      : 0;
            if (got > 0) time = columns->time[got - 1];
            records += got;
        });
        benchmark::DoNotOptimize(records + time);
        state.counters["records"] = double(records);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

void BM_PlainReadVectorColumns(benchmark::State& state) { PlainReadVectorColumns(state, platform::kVectorAvx512); }
BENCHMARK(BM_PlainReadVectorColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainReadVectorColumnsAvx2(benchmark::State& state) { PlainReadVectorColumns(state, platform::kVectorAvx2); }
BENCHMARK(BM_PlainReadVectorColumnsAvx2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The vector column decoder alone at `level` on the data blocks of the
// file's first 32 MB, held in memory: what the decoding costs a record
// without read(). The stages split as the reader may split them: kMapped
// makes each 256 KB piece's block maps (zca_vector::MapPiece, as the
// reader's helper thread makes them) and then decodes the piece with them,
// kMapsOnly makes only the maps; the decoding stage alone is the
// difference. kFromMaps decodes from maps made for every piece before the
// timing starts: the decoding stage alone, the maps coming from memory as
// in the reader.
enum class Stages { kWhole, kMapped, kMapsOnly, kFromMaps };

void VectorColumnsInMemory(benchmark::State& state, int level, Stages stages = Stages::kWhole) {
    if (zca_vector::Level() < level) {
        state.SkipWithError("that vector level is not available here");
        return;
    }
    const std::string path = File(LargeMegabytes());
    std::vector<uint8_t> bytes(32 << 20);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t have = 0;
    for (ssize_t got; have < bytes.size() && (got = ::read(fd, bytes.data() + have, bytes.size() - have)) > 0;)
        have += size_t(got);
    ::close(fd);
    // Whole pieces of the maps' size from the first data block on.
    constexpr size_t kPiece = size_t(zca_vector::PieceMaps::kBlocks) * ZCAfile::kBlockSize;
    const size_t first = 9 * ZCAfile::kBlockSize, pieces = (have - first) / kPiece;
    have = first + pieces * kPiece;
    bytes.resize(have + 128);
    std::vector<std::unique_ptr<zca_vector::PieceMaps>> made(stages == Stages::kFromMaps ? pieces : 1);
    for (size_t i = 0; i < made.size(); ++i) {
        made[i] = std::make_unique<zca_vector::PieceMaps>();
        if (stages == Stages::kFromMaps) zca_vector::MapPiece(bytes.data() + first + i * kPiece, 8, *made[i]);
    }
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    int64_t records = 0;
    for (auto _ : state) {
        int64_t time = 0;
        records = 0;
        for (size_t piece = first; piece < have; piece += kPiece) {
            const auto& maps = made[stages == Stages::kFromMaps ? (piece - first) / kPiece : 0];
            if (stages == Stages::kMapped || stages == Stages::kMapsOnly)
                zca_vector::MapPiece(bytes.data() + piece, 8, *maps);
            if (stages == Stages::kMapsOnly) continue;
            for (int block = 0; block < zca_vector::PieceMaps::kBlocks; ++block) {
                const uint8_t* p = bytes.data() + piece + size_t(block) * ZCAfile::kBlockSize;
                const int count = std::min(p[28] | (p[29] << 8), ZCAfile::kMaxRecordsPerBlock);
                const int end = std::min(p[30] | (p[31] << 8), ZCAfile::kRecordLimit);
                int after = 0;
                const zca_vector::BlockMap map = maps->Block(block);
                const int got = count > 0 ? zca_vector::DecodeUsualColumns(p, ZCAfile::kRecordStart, end, 8, count, 0,
                                                                           time, *columns, &after, level,
                                                                           stages == Stages::kWhole ? nullptr : &map)
                                          : 0;
                if (got > 0) time = columns->time[got - 1];
                records += got;
            }
        }
        benchmark::DoNotOptimize(records + time + made[0]->usual[0]);
    }
    state.counters["records"] = double(records);
    if (records > 0)
        state.counters["ns_per_record"] = benchmark::Counter(
            double(records) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VectorColumnsInMemory(benchmark::State& state) { VectorColumnsInMemory(state, platform::kVectorAvx512); }
BENCHMARK(BM_VectorColumnsInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VectorColumnsInMemoryAvx2(benchmark::State& state) { VectorColumnsInMemory(state, platform::kVectorAvx2); }
BENCHMARK(BM_VectorColumnsInMemoryAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VectorColumnsInMemoryMappedAvx2(benchmark::State& state) {
    VectorColumnsInMemory(state, platform::kVectorAvx2, Stages::kMapped);
}
BENCHMARK(BM_VectorColumnsInMemoryMappedAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VectorColumnsMapsOnlyAvx2(benchmark::State& state) {
    VectorColumnsInMemory(state, platform::kVectorAvx2, Stages::kMapsOnly);
}
BENCHMARK(BM_VectorColumnsMapsOnlyAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VectorColumnsFromMapsAvx2(benchmark::State& state) {
    VectorColumnsInMemory(state, platform::kVectorAvx2, Stages::kFromMaps);
}
BENCHMARK(BM_VectorColumnsFromMapsAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Blocks read per FindOffsetOfTime, without and with an offset table, for
// files of 1, 8, 64 and 500 MB.
void BM_SeekByTimeBlocks(benchmark::State& state) {
    const bool table = state.range(1) != 0;
    const std::string path = File(int(state.range(0)));
    ZCAfile f;
    f.SetFileName(path);
    f.Open();
    if (table) f.BuildOffsetTable(1000);
    const int64_t span = (f.GetEndTime() - f.GetStartTime()).GetValue();
    uint64_t seeks = 0, blocks = 0;
    uint32_t x = 7;
    for (auto _ : state) {
        x = x * 1103515245u + 12345u;
        const VRT64 t = f.GetStartTime() + int64_t(double(x % 1000003) / 1000003.0 * double(span));
        const uint64_t before = f.GetBlockReadCount();
        benchmark::DoNotOptimize(f.FindOffsetOfTime(t));
        blocks += f.GetBlockReadCount() - before;
        ++seeks;
    }
    state.counters["data_blocks"] = f.GetDataLength() / 512;
    state.counters["blocks_per_seek"] = double(blocks) / double(seeks);
    f.Close();
}
BENCHMARK(BM_SeekByTimeBlocks)->ArgsProduct({{1, 8, 64, 500}, {0, 1}})->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
