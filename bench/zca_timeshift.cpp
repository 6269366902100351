// Fix Times on a 16 MB ZCA file: every block's time shifted in a copy that
// then replaces the file. Beside it the floors: read() of the same bytes,
// and a plain copy (read(), write() to a new file, fsync, rename over the
// old one), which is what any safe whole-file replacement must do. The file
// is written once into a scratch folder that is removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/ZCAfile.h"
#include "tests/support/ScratchDir.h"
#include "zca/ZCAtimeShift.h"

namespace fs = std::filesystem;

namespace {

const std::string& File() {
    static const std::string path = [] {
        const std::string p = qwtest::FreshFolder("zca_timeshift") + "night.zca";
        ZCAfile w;
        w.SetFileName(p);
        for (int i = 0; i < 4; ++i) {
            ChannelData c;
            c.SetDivisionRatio(8);
            w.AddChannel(c);
        }
        if (w.Create() != 0) std::abort();
        w.WriteRecordAtTime(VRT64(2024, 7, 1, 20, 0, 0, 0));
        const uint8_t rec[] = {0x81, 0x64};  // channel 1, 100 us later
        for (int i = 0; i < 8 * 1024 * 1024; ++i) w.AppendRecordBytes(rec, 2, 100);
        if (w.CloseWrite() != 0) std::abort();
        return p;
    }();
    return path;
}

int64_t Size() { return int64_t(fs::file_size(File())); }

void BM_ZcaFixTimes(benchmark::State& state) {
    const std::string& path = File();
    int64_t shift = 1000000;
    for (auto _ : state) {
        if (zcatime::ShiftBlockTimes(path, shift) != zcatime::ShiftResult::Done) state.SkipWithError("shift failed");
        shift = -shift;  // back and forth: the file stays valid
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Size());
}
BENCHMARK(BM_ZcaFixTimes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ZcaFixTimesPlainRead(benchmark::State& state) {
    const std::string& path = File();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += size_t(got);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Size());
}
BENCHMARK(BM_ZcaFixTimesPlainRead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ZcaFixTimesPlainCopy(benchmark::State& state) {
    const std::string& path = File();
    const std::string temp = path + ".copy";
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
            if (::write(out, buffer.data(), size_t(got)) != got) state.SkipWithError("write failed");
        ::fsync(out);
        ::close(out);
        ::close(in);
        std::rename(temp.c_str(), path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Size());
}
BENCHMARK(BM_ZcaFixTimesPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
