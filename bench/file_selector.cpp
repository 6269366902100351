// File selector listings and marking by label:
// - lists and sorts a folder of 50,000 files (45,000 ZC-named in both
//   namings and mixed case, 5,000 other files that the listing skips);
// - marks by label over 10,000 ZC files, reading only their headers.
// The files are generated once a run with our ZC writer in the scratch
// folder, which is removed when the program ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/FileSelectorModel.h"
#include "tests/support/RecordingMaker.h"
#include "tests/support/ScratchDir.h"

namespace {

// Counts names tried, not ZC files: the tenth of them with i % 10 == 9 become .txt, which leaves
// 45,000 for the model to list.
constexpr int kListed = 50000;
constexpr int kLabelled = 10000;

// Goes through a temporary file because the writer takes a path; the bytes are then held in
// memory, so one recording can be stamped out under thousands of names. 64 points keep it small.
std::string ZcBytes(const std::string& species) {
    const std::string path = qwtest::ProcessScratch().path() + "one.zc";
    std::vector<std::int32_t> times;
    for (int i = 0; i < 64; ++i) times.push_back(i * 150);
    qwtest::WritePoints(path, times, {}, species);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

class Folders {
public:
    // Folder names are joined by plain concatenation, so root, listed and labelled must each end
    // in a slash.
    Folders() {
        root = qwtest::FreshFolder("file_selector");
        listed = root + "listed/";
        labelled = root + "labelled/";
        std::filesystem::create_directories(listed);
        std::filesystem::create_directories(labelled);
        for (int i = 0; i < kListed; ++i) {
            char name[40];
            // The unsigned product wraps at 2^32 and scatters the keys, so creation order is not
            // name order and the sort has work to do. For i = 1 the key is 54435761, giving
            // p54435761.ZC; for i = 2 it is 13904226, giving P13904226.zc; i = 3 takes the other
            // naming, P8339987.03#.
            const unsigned key = static_cast<unsigned>((i * 2654435761u) % 100000000u);
            if (i % 10 == 9)
                std::snprintf(name, sizeof name, "note%08u.txt", key);
            else if (i % 3 == 0)
                std::snprintf(name, sizeof name, "P%07u.%02u#", key % 10000000u, i % 100);
            else
                std::snprintf(name, sizeof name, i % 2 ? "p%08u.ZC" : "P%08u.zc", key);
            // The files stay empty: this folder is only listed, never marked by label.
            const int fd = ::open((listed + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::close(fd);
        }
        const std::string with = ZcBytes("MYOLUC,EPTFUS");
        const std::string without = ZcBytes("");
        for (int i = 0; i < kLabelled; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "R%07d.zc", i);
            // Every fourth file carries the species, so 2,500 of the 10,000 hold EPTFUS. The
            // temporary stream closes at the end of the statement, before the next file is opened.
            std::ofstream(labelled + name, std::ios::binary) << (i % 4 == 0 ? with : without);
        }
    }
    std::string root, listed, labelled;
};

// Built on the first call. The benchmarks call it ahead of their timing loops, so generating the
// files is not measured.
Folders& TheFolders() {
    static Folders folders;
    return folders;
}

void BM_ListAndSortFolder50k(benchmark::State& state) {
    const std::string folder = TheFolders().listed;
    // One model serves all iterations, so from the second pass on it lists into a model that is
    // already filled.
    FileSelectorModel model;
    for (auto _ : state) {
        model.ListFolder(folder);
        benchmark::DoNotOptimize(model.GetCount());
    }
    state.counters["entries"] = model.GetCount();
    state.SetItemsProcessed(state.iterations() * kListed);
}
BENCHMARK(BM_ListAndSortFolder50k)->Unit(benchmark::kMillisecond);

void BM_MarkByLabel10k(benchmark::State& state) {
    FileSelectorModel model;
    // Listed once outside the loop, so only the marking is timed. Nothing here clears the marks
    // between passes.
    model.ListFolder(TheFolders().labelled);
    for (auto _ : state) {
        model.MarkFilesWithLabel("EPTFUS");
        benchmark::DoNotOptimize(model.GetMarkedCount());
    }
    state.counters["files"] = model.GetCount();
    state.counters["marked"] = model.GetMarkedCount();
    state.SetItemsProcessed(state.iterations() * model.GetCount());
}
BENCHMARK(BM_MarkByLabel10k)->Unit(benchmark::kMillisecond);

// Runs on the same folder as the marking by label. Each file with species there also holds EPTFUS,
// so both benchmarks have the same 2,500 candidates.
void BM_MarkIfLabelled10k(benchmark::State& state) {
    FileSelectorModel model;
    model.ListFolder(TheFolders().labelled);
    for (auto _ : state) {
        model.OnMarkIfLabelled();
        benchmark::DoNotOptimize(model.GetMarkedCount());
    }
    state.counters["marked"] = model.GetMarkedCount();
    state.SetItemsProcessed(state.iterations() * model.GetCount());
}
BENCHMARK(BM_MarkIfLabelled10k)->Unit(benchmark::kMillisecond);

}  // namespace
