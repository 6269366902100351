// Label counting over a folder of 2,000 labelled recordings (15-minute
// bins) beside its floor, reading every file once with read(); and the
// list-to-map sums of a 200,000-record list beside reading the same bytes
// with read(). Inputs are generated once a run with our own writers in the
// scratch folder, which is removed when the program ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tools/LabelCounting.h"
#include "tools/ListToMap.h"

namespace {

constexpr int kFiles = 2000;
// At one record every 3 seconds the list spans just under seven days. The dates stay within June
// up to 864,000 records (30 days of 28,800).
constexpr int kRecords = 200000;

// Holds the input of all four benchmarks: the recordings in folder, their names for the floor that
// opens them directly, and the big list.
struct Inputs {
    Inputs() {
        folder = qwtest::FreshFolder("folder_tools_night");
        std::vector<std::int32_t> times;
        for (int i = 0; i < 400; ++i) times.push_back(i * 150);
        // The labels rotate with i % 3: two species, one species, none. Every third recording
        // therefore has no label.
        const char* species[3] = {"Pip,Myo", "Ept", ""};
        for (int i = 0; i < kFiles; ++i) {
            // One start time for all (the writer's default): every file joins one bin.
            char name[32];
            std::snprintf(name, sizeof name, "R%07d.zc", i);
            names.push_back(name);
            const std::string error = qwtest::WritePoints(folder + name, times, {}, species[i % 3]);
            // Stops the whole program, since timings over an incomplete folder would not be
            // comparable.
            if (!error.empty()) {
                std::fprintf(stderr, "cannot write %s: %s\n", name, error.c_str());
                std::exit(1);
            }
        }
        // The list lies in the same folder as the recordings but is not added to names, so the
        // label counting floor does not read it.
        list = folder + "big.vnl";
        std::ofstream out(list, std::ios::binary);
        // The rows below must keep this column order, separated by tabs: path, date, time, then
        // the Pip and Myo counts.
        out << "Vireta List File\n!/data/\n$Path\tDate\tTime\tPip\tMyo\n";
        for (int i = 0; i < kRecords; ++i) {
            // Seconds since the start of 1 June. The last record, i = 199999, gives s = 599997,
            // hence 2024-06-07 22:39:57 with Pip 1 and Myo 4.
            const int s = i * 3;
            char line[96];
            std::snprintf(line, sizeof line, "n/R%07d.zc\t2024-06-%02d\t%02d:%02d:%02d\t%d\t%d\n", i, 1 + s / 86400,
                          s / 3600 % 24, s / 60 % 60, s % 60, i % 3, i % 5);
            out << line;
        }
    }
    std::string folder, list;
    std::vector<std::string> names;
};

Inputs& TheInputs() {
    static Inputs inputs;
    return inputs;
}

// Returns the number of bytes read, so that callers have a result to keep alive. The loop ends on
// 0 (end of file) as well as on -1, and a file that cannot be opened counts as 0 bytes.
std::size_t ReadWhole(const std::string& path) {
    char buffer[1 << 16];
    std::size_t bytes = 0;
    const int fd = ::open(path.c_str(), O_RDONLY);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
    ::close(fd);
    return bytes;
}

void BM_LabelCounting(benchmark::State& state) {
    Inputs& in = TheInputs();
    for (auto _ : state) {
        LabelCountOptions o;
        o.startFolder = in.folder;
        o.format = LabelCountOptions::k15min;
        o.dummy = LabelCountOptions::kAlways;
        // Counter and table are new in each iteration, so no pass builds on the results of an
        // earlier one.
        LabelCounting counter;
        std::string table;
        counter.Run(o, table);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_LabelCounting)->Unit(benchmark::kMillisecond);

// Opens the files by their known names, so the floor contains no folder walk, only opening,
// reading and closing.
void BM_LabelCountingFloorRead(benchmark::State& state) {
    Inputs& in = TheInputs();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const std::string& name : in.names) bytes += ReadWhole(in.folder + name);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_LabelCountingFloorRead)->Unit(benchmark::kMillisecond);

void BM_ListToMap(benchmark::State& state) {
    Inputs& in = TheInputs();
    // The options are set once and reused; only the output table is new in each pass. Myo repeats
    // 0 to 4, so 100 records, or five minutes of the list, add up to 200.
    ListToMapOptions o;
    o.date = o.time = o.number = true;
    o.minutes = 5;
    for (auto _ : state) {
        std::string table;
        ListToMap::Convert(in.list, "Myo", o, table);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ListToMap)->Unit(benchmark::kMillisecond);

void BM_ListToMapFloorRead(benchmark::State& state) {
    Inputs& in = TheInputs();
    for (auto _ : state) benchmark::DoNotOptimize(ReadWhole(in.list));
    // Counts records although only bytes are read, so the rate compares directly with that of the
    // conversion.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ListToMapFloorRead)->Unit(benchmark::kMillisecond);

}  // namespace
