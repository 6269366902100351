// Dispersal of 2,000 recordings (three in four labelled with two species
// codes) into species folders, and the Sorted.vnl list of the same folder,
// each beside its floor: copying the same bytes into the same number of
// files with read() and write(), and reading every file once with read().
// The folder is generated once a run with our ZC writer in the scratch
// folder, which is removed when the program ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"
#include "tools/FileDispersal.h"

namespace {

constexpr int kFiles = 2000;

std::string ZcBytes(const std::string& species) {
    const std::string path = qwtest::ProcessScratch().path() + "one.zc";
    std::vector<std::int32_t> times;
    for (int i = 0; i < 400; ++i) times.push_back(i * 150);
    qwtest::WritePoints(path, times, {}, species);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

struct Night {
    Night() {
        source = qwtest::FreshFolder("dispersal_night");
        const std::string labelled[2] = {ZcBytes("MYOLUC,EPTFUS"), ZcBytes("PIPPIP,NYCNOC")};
        const std::string blank = ZcBytes("");
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "R%07d.zc", i);
            names.push_back(name);
            const bool isLabelled = i % 4 != 3;
            std::ofstream(source + name, std::ios::binary) << (isLabelled ? labelled[i % 2] : blank);
            if (isLabelled) copied.push_back(name);
        }
    }
    std::string source;
    std::vector<std::string> names;
    std::vector<std::string> copied;  // the labelled ones
};

Night& TheNight() {
    static Night night;
    return night;
}

void CopyWithReadWrite(const std::string& from, const std::string& to) {
    char buffer[1 << 16];
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
        if (::write(out, buffer, static_cast<std::size_t>(n)) != n) break;
    ::close(in);
    ::close(out);
}

void BM_DisperseByCopy(benchmark::State& state) {
    Night& night = TheNight();
    int files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dest = qwtest::FreshFolder("dispersal_sorted");
        state.ResumeTiming();
        DispersalOptions o;
        o.source = night.source;
        o.destination = dest;
        o.action = DispersalOptions::kCopy;
        FileDispersal job;
        job.Begin(o);
        while (job.Step()) {
        }
        files = job.Files();
    }
    state.counters["files"] = files;
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DisperseByCopy)->Unit(benchmark::kMillisecond);

// Floor: the same copies (two per labelled file) with read() and write().
void BM_DisperseFloorReadWrite(benchmark::State& state) {
    Night& night = TheNight();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dest = qwtest::FreshFolder("dispersal_floor");
        std::filesystem::create_directories(dest + "a");
        std::filesystem::create_directories(dest + "b");
        state.ResumeTiming();
        for (const std::string& name : night.copied) {
            CopyWithReadWrite(night.source + name, dest + "a/" + name);
            CopyWithReadWrite(night.source + name, dest + "b/" + name);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DisperseFloorReadWrite)->Unit(benchmark::kMillisecond);

void BM_SortedList(benchmark::State& state) {
    Night& night = TheNight();
    for (auto _ : state) {
        DispersalOptions o;
        o.source = night.source;
        o.action = DispersalOptions::kListFile;
        FileDispersal job;
        job.Begin(o);
        while (job.Step()) {
        }
        benchmark::DoNotOptimize(job.Files());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SortedList)->Unit(benchmark::kMillisecond);

// Floor: every file read twice (the list walks the folder twice) with read().
void BM_SortedListFloorRead(benchmark::State& state) {
    Night& night = TheNight();
    char buffer[1 << 16];
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (const std::string& name : night.names) {
                const int fd = ::open((night.source + name).c_str(), O_RDONLY);
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
                ::close(fd);
            }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SortedListFloorRead)->Unit(benchmark::kMillisecond);

}  // namespace
