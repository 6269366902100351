// The card download of three generated card images (QW_DOWNLOAD_BENCH_MB
// each, by default 256 MB; the time scales linearly with the card, so a 4 GB
// card takes 16 times as long): the copy of the card file, the two passes
// with the status and readings files, the recording outputs (ZC files and a
// "5m synch" ZCA file of every interval) and the whole download, each beside
// its floor: `dd bs=1M` (read() in 1 MiB pieces) for the passes and `cp` of
// the same image (and `cp` then `sync` of the copy) for the copy and the
// whole download, whose copy is on the disk before it finishes.
//
// The uniform card holds one long run of interval changes in every sector;
// the card of nights (the names ending in "Nights") is what a module writes
// over a season, as tests/support/NightsCard.h describes it with its
// parameters: restarts, readings, GPS fixes, wave bursts, damaged sectors
// and calls as runs of 50 to 400 intervals. Its passes also run without the
// status file, so that the status file's share shows apart. The card of
// mixed species (names ending in "Mixed") is such a card whose passes are
// mostly of frequency-modulated bats, short calls of 10 to 40 intervals
// (about 15 % of its interval codes are longer codes, against 1 % on the
// card of nights). Each card's passes also stand beside `dd` run as a
// whole process (the `DdFloor` benchmarks). On the card of mixed species
// the recordings (a ZC file for each bat pass) and every output together
// stand beside the same files made again (`cp -r` of a download's output
// folder, then `sync -f`). The card of wave bursts (names ending in
// "Bursts") is a card of such short calls with a short burst of wave
// samples before about every pass, a WAV file for every twenty calls or so:
// its user download (the default outputs: the card copy, the passes' files,
// the ZC and WAV files) stands beside its output folder made again in the
// same way. The images are
// written once into a scratch folder that is removed at exit; each run's
// output folder is removed after it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "formats/DatIntervalCode.h"
#include "platform/CpuFeatures.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NightsCard.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kChunkSectors = 2048;  // 1 MiB

const std::string& Scratch() {
    // Inside the process's scratch folder, which goes at exit.
    static const std::string dir = qwtest::FreshFolder("card_download");
    return dir;
}

std::uint64_t ImageSectors() {
    const char* mb = std::getenv("QW_DOWNLOAD_BENCH_MB");
    const long m = mb ? std::atol(mb) : 256;
    return static_cast<std::uint64_t>(m > 0 ? m : 256) * 2048;
}

enum class Card { Uniform, Nights, Mixed, Bursts };

// Sector 0, then data sectors with their clock records: a restart every
// 4096 sectors, intervals, a reading every 256 sectors. Each sector's clock
// record, restart and readings are stamped with the time its first interval
// starts, as a module writes them: the sector before's clock plus its
// intervals (about 196 ms a sector). A clock that ran apart from the
// intervals would make every sector damage to the download. Only the times
// differ from the card of earlier figures (a clock of 50 ms a sector): its
// other bytes are the same, so the figures compare.
const std::string& UniformImage() {
    static const std::string path = [] {
        const std::string p = Scratch() + "card/DATA.DAT";
        fs::create_directories(Scratch() + "card");
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) std::abort();
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunkSectors) * 512);
        const std::uint64_t total = ImageSectors();
        std::int64_t t = 50'000;  // the clock as sector 1 begins
        for (std::uint64_t first = 0; first < total; first += kChunkSectors) {
            for (int i = 0; i < kChunkSectors; ++i) {
                const std::uint64_t n = first + static_cast<std::uint64_t>(i);
                qwtest::CardSector s;
                if (n == 0) {
                    s = qwtest::CardSector::Signature(static_cast<std::uint32_t>(total - 1));
                } else {
                    s = qwtest::CardSector::Data(static_cast<std::uint32_t>(n), 0xFF, false).At(6).Record(0xF6, t);
                    if (n == 1) s.Version("V30000").Id(0x1122334455667788ULL, "BENCH001");
                    if (n % 4096 == 1) s.Record(0xF1, t);
                    if (n % 256 == 0) s.ReadingTime(t).TempHumidity(0, 2150, 5500).Voltage(0, 3300);
                    std::int64_t interval = 400;
                    s.Interval(400, 2);
                    t += interval;
                    for (int k = 0; s.pos < 508; ++k) {
                        const std::uint8_t change = k % 2 ? 0x03 : 0x7D;
                        s.Put({change});
                        interval += DatIntervalCode::Change(change);
                        t += interval;
                    }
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

// A card written by NightsCard into `folder`, its counts printed.
std::string WriteSeasonCard(const std::string& folder, qwtest::NightsCardSpec spec, const char* label) {
    const std::string p = Scratch() + folder + "/DATA.DAT";
    fs::create_directories(Scratch() + folder);
    spec.sectors = ImageSectors();
    const qwtest::NightsCardCounts c = qwtest::WriteNightsCard(p, spec);
    if (c.sectors != spec.sectors) std::abort();
    std::fprintf(
        stderr,
        "%s: %d nights, %llu passes (%llu of FM bats), %llu calls, %llu intervals (%.1f %% longer codes), "
        "%llu readings, %llu GPS blocks, %llu wave bursts in %llu sectors, %llu damaged sectors\n",
        label, c.nights, static_cast<unsigned long long>(c.passes), static_cast<unsigned long long>(c.fmPasses),
        static_cast<unsigned long long>(c.calls), static_cast<unsigned long long>(c.intervals),
        100.0 * static_cast<double>(c.longerCodes) / static_cast<double>(std::max<std::uint64_t>(1, c.intervals)),
        static_cast<unsigned long long>(c.readings), static_cast<unsigned long long>(c.gpsBlocks),
        static_cast<unsigned long long>(c.waves), static_cast<unsigned long long>(c.waveSectors),
        static_cast<unsigned long long>(c.damaged));
    return p;
}

const std::string& NightsImage() {
    static const std::string path = WriteSeasonCard("nights", {}, "card of nights");
    return path;
}

// A season's mix of species: most passes by frequency-modulated bats, whose
// short calls put a longer code among every few one-byte changes (about 15 %
// of the interval codes, as on cards of a real season).
const std::string& MixedImage() {
    static const std::string path = [] {
        qwtest::NightsCardSpec spec;
        spec.fmPassShare = 0.93;
        return WriteSeasonCard("mixed", spec, "card of mixed species");
    }();
    return path;
}

// Short calls as on the card of mixed species, and before about every pass
// (a pass is 5 to 40 calls) a burst of 0.2 to 0.5 s of wave samples.
const std::string& BurstsImage() {
    static const std::string path = [] {
        qwtest::NightsCardSpec spec;
        spec.fmPassShare = 0.93;
        spec.waveEvery = 1'000'000;
        spec.waveSamplesLow = 2000;
        spec.waveSamplesHigh = 6000;
        return WriteSeasonCard("bursts", spec, "card of wave bursts");
    }();
    return path;
}

const std::string& Image(Card card) {
    switch (card) {
    case Card::Nights: return NightsImage();
    case Card::Mixed: return MixedImage();
    case Card::Bursts: return BurstsImage();
    default: return UniformImage();
    }
}

// The status file a download left in `out` ("... status.txt" once renamed).
std::string StatusFile(const std::string& out) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
        if (e.path().filename().string().ends_with("status.txt")) return e.path().string();
    return {};
}

struct QuietAsker : DownloadAsker {
    int Ask(const std::string&, Buttons) override { return kYes; }
    void Warn(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void Message(const std::string&) override {}
};

struct Outputs {
    bool copy = false, passes = false, record = false;
    bool status = true;                     // with the passes: the status file too
    bool zca = true;                        // with the recordings: the ZCA file too
    int vectors = platform::kVectorAvx512;  // the fast loops' highest level
};

// One download with the given outputs into a fresh folder, removed after.
// The status file's size and lines of the last run are counters.
void RunDownload(benchmark::State& state, Card card, Outputs o) {
    const std::string& image = Image(card);
    const std::string out = Scratch() + "out/";
    const platform::ScopedVectorLevel atLevel(o.vectors);
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out);
        state.ResumeTiming();
        PontrixDlgValues v;
        v.filePath = image;
        v.batCallPath = out;
        v.timeZone = "0";
        v.doSaveDataFile = o.copy ? 1 : 0;
        v.makeVireta = o.record ? 1 : 0;
        v.makeZCA = o.record && o.zca ? 1 : 0;
        v.zcaType = 1;
        v.makeOther = o.passes ? 1 : 0;
        v.makeStatus = o.passes && o.status ? 1 : 0;
        QuietAsker asker;
        DownloadRecorder recorder;
        CardDownload download(v, asker, o.record ? &recorder : nullptr);
        std::atomic<int> stop{0};
        if (download.Run(stop) != "Finished") state.SkipWithError("the download did not finish");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(image)) * state.iterations());
    if (const std::string status = StatusFile(out); !status.empty()) {
        const std::string text = qwtest::ReadFile(status);
        state.counters["status_MB"] = static_cast<double>(text.size()) / 1e6;
        state.counters["status_lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    }
    std::error_code ec;
    fs::remove_all(out, ec);
}

void BM_DownloadCopy(benchmark::State& state) { RunDownload(state, Card::Uniform, {.copy = true}); }
void BM_DownloadPasses(benchmark::State& state) { RunDownload(state, Card::Uniform, {.passes = true}); }
void BM_DownloadWhole(benchmark::State& state) { RunDownload(state, Card::Uniform, {.copy = true, .passes = true}); }
void BM_DownloadRecordings(benchmark::State& state) { RunDownload(state, Card::Uniform, {.record = true}); }
void BM_DownloadPassesNights(benchmark::State& state) { RunDownload(state, Card::Nights, {.passes = true}); }
void BM_DownloadPassesNightsAvx2(benchmark::State& state) {
    RunDownload(state, Card::Nights, {.passes = true, .vectors = platform::kVectorAvx2});
}
void BM_DownloadPassesNightsNoStatus(benchmark::State& state) {
    RunDownload(state, Card::Nights, {.passes = true, .status = false});
}
void BM_DownloadWholeNights(benchmark::State& state) {
    RunDownload(state, Card::Nights, {.copy = true, .passes = true});
}
void BM_DownloadWholeNightsAvx2(benchmark::State& state) {
    RunDownload(state, Card::Nights, {.copy = true, .passes = true, .vectors = platform::kVectorAvx2});
}
void BM_DownloadRecordingsNights(benchmark::State& state) { RunDownload(state, Card::Nights, {.record = true}); }
void BM_DownloadPassesMixed(benchmark::State& state) { RunDownload(state, Card::Mixed, {.passes = true}); }
void BM_DownloadPassesMixedAvx2(benchmark::State& state) {
    RunDownload(state, Card::Mixed, {.passes = true, .vectors = platform::kVectorAvx2});
}
void BM_DownloadWholeMixed(benchmark::State& state) { RunDownload(state, Card::Mixed, {.copy = true, .passes = true}); }
void BM_DownloadWholeMixedAvx2(benchmark::State& state) {
    RunDownload(state, Card::Mixed, {.copy = true, .passes = true, .vectors = platform::kVectorAvx2});
}
// The recordings: on this card a ZC file for each of its bat passes (about
// 750 a megabyte of card) and a ZCA file a night.
void BM_DownloadRecordingsMixed(benchmark::State& state) { RunDownload(state, Card::Mixed, {.record = true}); }
// Every output, as the user downloads a card (the ZC files are asked for
// by default).
void BM_DownloadEverythingMixed(benchmark::State& state) {
    RunDownload(state, Card::Mixed, {.copy = true, .passes = true, .record = true});
}
// A user's download of the card of wave bursts with the default outputs
// (no ZCA file): a WAV file and a ZC file for about every pass.
void BM_DownloadUserBursts(benchmark::State& state) {
    RunDownload(state, Card::Bursts, {.copy = true, .passes = true, .record = true, .zca = false});
}

// The floors: the bytes read as `dd bs=1M` reads them, and `cp` of the image.
void ReadFloor(benchmark::State& state, Card card) {
    const std::string& path = Image(card);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        bytes = qwtest::ReadThrough(path, 1 << 20);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(bytes * state.iterations());
}

// The same read as a whole process: `dd bs=1M` started for each run.
void DdFloor(benchmark::State& state, Card card) {
    const std::string& path = Image(card);
    const std::string command = "dd if='" + path + "' of=/dev/null bs=1M status=none";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(path)) * state.iterations());
}

// `cp` alone leaves the copy in the page cache; the download's copy is on
// the disk before it counts as made, as `cp` and `sync` of the file are.
void CpFloor(benchmark::State& state, Card card, bool sync) {
    const std::string& path = Image(card);
    const std::string copy = Scratch() + "cp.dat";
    const std::string command = "cp '" + path + "' '" + copy + "'" + (sync ? " && sync '" + copy + "'" : "");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        std::remove(copy.c_str());
        // The copy's write-back and removal end here, untimed, rather than
        // in the benchmark that runs next: on a virtual machine that kernel
        // work slowed the next one's passes by a fifth.
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(path)) * state.iterations());
}

// The output folder of a download of `card` made once into `folder`, with
// the default outputs (and the "5m synch" ZCA file with `zca`).
std::string MadeTree(Card card, const std::string& folder, bool zca) {
    const std::string t = Scratch() + folder + "/";
    fs::create_directories(t);
    PontrixDlgValues v;
    v.filePath = Image(card);
    v.batCallPath = t;
    v.timeZone = "0";
    v.zcaType = 1;
    v.makeZCA = zca ? 1 : 0;
    QuietAsker asker;
    DownloadRecorder recorder;
    CardDownload download(v, asker, &recorder);
    std::atomic<int> stop{0};
    if (download.Run(stop) != "Finished") std::abort();
    return t;
}

// The floor of a download that makes many files: the same files made
// again, each whole, and on the disk (`cp -r` of the output folder of a
// download made once, then `sync -f`, one flush of the file system as the
// download's ZC files have).
void TreeFloor(benchmark::State& state, Card card, const std::string& tree) {
    const std::string copy = Scratch() + "tree_copy";
    const std::string command = "cp -r '" + tree + "' '" + copy + "' && sync -f '" + copy + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(copy, ec);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(Image(card))) * state.iterations());
}

void BM_DownloadTreeFloorMixed(benchmark::State& state) {
    static const std::string tree = MadeTree(Card::Mixed, "tree", true);
    TreeFloor(state, Card::Mixed, tree);
}
void BM_DownloadTreeFloorBursts(benchmark::State& state) {
    static const std::string tree = MadeTree(Card::Bursts, "tree_bursts", false);
    TreeFloor(state, Card::Bursts, tree);
}

void BM_DownloadReadFloor(benchmark::State& state) { ReadFloor(state, Card::Uniform); }
void BM_DownloadCpFloor(benchmark::State& state) { CpFloor(state, Card::Uniform, false); }
void BM_DownloadCpSyncFloor(benchmark::State& state) { CpFloor(state, Card::Uniform, true); }
void BM_DownloadReadFloorNights(benchmark::State& state) { ReadFloor(state, Card::Nights); }
void BM_DownloadCpFloorNights(benchmark::State& state) { CpFloor(state, Card::Nights, false); }
void BM_DownloadReadFloorMixed(benchmark::State& state) { ReadFloor(state, Card::Mixed); }
void BM_DownloadCpFloorMixed(benchmark::State& state) { CpFloor(state, Card::Mixed, false); }
void BM_DownloadCpSyncFloorMixed(benchmark::State& state) { CpFloor(state, Card::Mixed, true); }
void BM_DownloadDdFloor(benchmark::State& state) { DdFloor(state, Card::Uniform); }
void BM_DownloadDdFloorNights(benchmark::State& state) { DdFloor(state, Card::Nights); }
void BM_DownloadDdFloorMixed(benchmark::State& state) { DdFloor(state, Card::Mixed); }

// The read takes a twentieth of a pass: more runs of it, so that a round's
// floor is measured over as long a time as the pass beside it.
BENCHMARK(BM_DownloadReadFloor)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_DownloadDdFloor)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DownloadCpFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadCpSyncFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadPasses)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadWhole)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadRecordings)->Unit(benchmark::kMillisecond)->Iterations(3);
// The passes on the card of nights take longer: fewer runs of its floor.
BENCHMARK(BM_DownloadReadFloorNights)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DownloadDdFloorNights)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DownloadCpFloorNights)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadPassesNights)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadPassesNightsAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadPassesNightsNoStatus)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadWholeNights)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadWholeNightsAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadRecordingsNights)->Unit(benchmark::kMillisecond)->Iterations(3);
// The card of mixed species.
BENCHMARK(BM_DownloadReadFloorMixed)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DownloadDdFloorMixed)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DownloadCpFloorMixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadCpSyncFloorMixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadPassesMixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadPassesMixedAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadWholeMixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadWholeMixedAvx2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadRecordingsMixed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DownloadEverythingMixed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DownloadTreeFloorMixed)->Unit(benchmark::kMillisecond)->Iterations(1);
// The card of wave bursts.
BENCHMARK(BM_DownloadUserBursts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DownloadTreeFloorBursts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
