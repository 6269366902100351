// Walks a generated tree of 100,000 files in 5,000 folders (50 top folders
// with 99 subfolders each, 20 ZC-named files per folder). The tree is made
// once a run in the scratch folder and removed at exit; a tree at
// $QW_BENCH_TREE is made there once and kept for later runs. Compare with
// `find <tree> -type f | sort` on the same tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/DirScanner.h"
#include "core/FolderTreeMachine.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr int kTop = 50;
constexpr int kSub = 99;
constexpr int kFilesPerFolder = 20;

void MakeFiles(const std::string& folder, int seed) {
    std::filesystem::create_directories(folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
        char name[32];
        // Names in no particular creation order, so the walker must sort.
        std::snprintf(name, sizeof name, "%08X.zc", static_cast<unsigned>((seed * 7919 + f * 104729) % 0x7fffffff));
        const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

const std::string& Tree() {
    static const std::string root = [] {
        const char* env = std::getenv("QW_BENCH_TREE");
        std::string r = env ? env : qwtest::FreshFolder("folder_walk_tree");
        if (r.back() != '/') r += '/';
        if (!std::filesystem::exists(r + ".complete")) {
            std::filesystem::remove_all(r);
            int seed = 0;
            for (int t = 0; t < kTop; ++t) {
                const std::string top = r + "T" + std::to_string(t) + "/";
                MakeFiles(top, ++seed);
                for (int s = 0; s < kSub; ++s) MakeFiles(top + "s" + std::to_string(s) + "/", ++seed);
            }
            const int fd = ::open((r + ".complete").c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) ::close(fd);
        }
        return r;
    }();
    return root;
}

void BM_FolderTreeMachineWalk(benchmark::State& state) {
    const std::string& root = Tree();
    long files = 0;
    for (auto _ : state) {
        FolderTreeMachine ftm;
        if (ftm.Start(root, "*.zc") != 1) state.SkipWithError("cannot start");
        files = 0;
        while (ftm.NextFile() == 1) ++files;
        benchmark::DoNotOptimize(files);
    }
    if (files != 100000) state.SkipWithError("unexpected file count");
    state.counters["files"] = static_cast<double>(files);
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FolderTreeMachineWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DirScannerFoldersOnly(benchmark::State& state) {
    const std::string& root = Tree();
    long folders = 0;
    for (auto _ : state) {
        DirScanner ds;
        ds.Reset(root);
        std::string f;
        folders = 0;
        while (ds.NextFolder(f)) ++folders;
        benchmark::DoNotOptimize(folders);
    }
    state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(BM_DirScannerFoldersOnly)->Unit(benchmark::kMillisecond);

}  // namespace
