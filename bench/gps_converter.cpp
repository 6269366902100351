// Converting a handheld computer's GPS log of 100,000 records (a night at
// one fix every third of a second) into GPSU text and into the spreadsheet
// table, beside their floor: read() of the same bytes with every record
// decoded. The input is generated once a run into the scratch folder and
// removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "positions/GPSconverter.h"
#include "positions/PdaRecord.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr int kRecords = 100000;

const std::string& Log() {
    static const std::string path = [] {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRecords) * PdaRecord::kSize);
        for (int i = 0; i < kRecords; ++i) {
            PdaRecord r;
            r.year = 2024;
            r.month = 6;
            r.day = 1;
            r.milliseconds = 72000000 + i * 333;
            r.latitude = 51500000 + i;
            r.longitude = -250000 - i;
            r.altitude = 12345;
            r.fixKind = '=';
            r.satellites = 8;
            r.pdop = 15;
            r.hdop = 9;
            r.vdop = 21;
            r.Encode(bytes.data() + static_cast<std::size_t>(i) * PdaRecord::kSize);
        }
        const std::string p = qwtest::ProcessScratch().File("bench.vrg");
        qwtest::WriteBytes(p, bytes);
        return p;
    }();
    return path;
}

void Convert(benchmark::State& state, int output) {
    const std::string& path = Log();
    for (auto _ : state) {
        GPSconverter c;
        if (c.Run(GPSconverter::PdaInput, output, path, 10.0, 0) != 1) state.SkipWithError("not converted");
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PdaToGpsu(benchmark::State& state) { Convert(state, GPSconverter::GpsuOutput); }
void BM_PdaToExcel(benchmark::State& state) { Convert(state, GPSconverter::ExcelOutput); }
BENCHMARK(BM_PdaToGpsu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdaToExcel)->Unit(benchmark::kMillisecond);

// The floor: read() of the same bytes, every record decoded.
void BM_ReadPdaLogOnly(benchmark::State& state) {
    const std::string& path = Log();
    std::vector<std::uint8_t> buffer(1 << 16);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::int64_t sum = 0;
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            for (ssize_t at = 0; at + PdaRecord::kSize <= n; at += PdaRecord::kSize)
                sum += PdaRecord::Decode(buffer.data() + at).latitude;
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadPdaLogOnly)->Unit(benchmark::kMillisecond);

}  // namespace
