// Downloading a detector SD card: one night's ZCA recording of about 40,000
// records (a call group a minute for 8 hours, each cut into one ZC file) and
// its CSV log of 60,000 lines, copied and converted into ZC call files and
// log texts, beside the floor: read() of the same card bytes. Most of the
// time goes to creating and flushing the call files. The card is generated
// once a run into the scratch folder; every output folder is removed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "devices/CardDownloader.h"
#include "formats/ChannelData.h"
#include "formats/ZCAfile.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr int kGroups = 480;  // 8 hours, one group a minute
constexpr int kLogLines = 60000;
const VRT64 kStart(2024, 5, 1, 20, 0, 0, 0);

const std::string& Card() {
    static const std::string root = [] {
        const std::string card = qwtest::FreshFolder("sdcard");
        ZCAfile w;
        w.SetFileName(card + "SN1001 2024-05-01.zca");
        ChannelData ch;
        ch.SetDivisionRatio(8);
        w.AddChannel(ch);
        if (w.Create() != 0) return card;
        w.WriteRecordAtTime(kStart);
        VRT64 t = kStart;
        for (int g = 0; g < kGroups; ++g) {
            const VRT64 groupStart = kStart + std::int64_t(g) * VRT64::Minute + VRT64::Second;
            t = groupStart;
            for (int call = 0; call < 2; ++call) {
                for (int i = 0; i < 40; ++i) {
                    t = t + std::int64_t(150 + i);
                    w.WriteRecordAtTime(t);
                }
                t = t + std::int64_t(50'000);
                w.WriteRecordAtTime(t);
            }
        }
        w.CloseWrite();
        std::filesystem::create_directories(card + "log");
        std::FILE* log = std::fopen((card + "log/SN1001 2024-05-01.csv").c_str(), "wb");
        std::fprintf(log, "20:00:00,DATE,2024-05-01\r\n");
        for (int i = 0; i < kLogLines; ++i) {
            const int s = i / 2;  // two readings every second
            std::fprintf(log, "%02d:%02d:%02d,%s\r\n", 20 + s / 3600, (s / 60) % 60, s % 60,
                         i % 2 ? "TEMP,2150" : "BATT,3712");
        }
        std::fclose(log);
        return card;
    }();
    return root;
}

void BM_DownloadCard(benchmark::State& state) {
    const std::string& card = Card();
    for (auto _ : state) {
        const std::string out = qwtest::FreshFolder("sdcard-out");
        CardDownloader engine;
        DownloadRequest r;
        r.source = card;
        r.destination = out;
        r.sourceRemovable = 0;
        engine.OnDownload(r);
        if (engine.ResultFlags() != 0) state.SkipWithError("download failed");
        std::filesystem::remove_all(out);
    }
    state.counters["groups/s"] =
        benchmark::Counter(static_cast<double>(kGroups), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DownloadCard)->Unit(benchmark::kMillisecond);

// The floor: read() of the same card files.
void BM_ReadCardOnly(benchmark::State& state) {
    const std::string& card = Card();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const char* name : {"SN1001 2024-05-01.zca", "log/SN1001 2024-05-01.csv"}) {
            const int fd = ::open((card + name).c_str(), O_RDONLY);
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += n;
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadCardOnly)->Unit(benchmark::kMillisecond);

}  // namespace
