// The live link fed a minute of the storage module's stream at 115200 baud
// (11,520 bytes a second, 691,200 bytes) through a pseudo-terminal: the
// recorder's path (MonitorVR polls, decodes, queues the values for the
// display and cuts call files) against a plain read() loop of the same bytes
// from a pseudo-terminal. The module side writes as fast as the terminal
// takes the bytes, so the times are the processor's cost of a minute's
// stream, not a minute. CPU time is this thread's: the one the link runs on.
// A second pair runs a second of silence: polling must wait, not spin.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devices/MonitorVR.h"
#include "tests/support/FakeStorageModule.h"
#include "tests/support/LiveStreamBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr std::size_t kMinuteBytes = 115200 / 10 * 60;

struct Minute {
    std::string bytes;
    std::size_t values = 0;
};

// Calls of smooth intervals (two bytes each), pulses 5 ms apart, calls
// 100 ms apart, with a silence every 40 calls that ends a file.
const Minute& MinuteOfStream() {
    static const Minute m = [] {
        Minute out;
        std::mt19937 rng(7);
        int calls = 0;
        while (out.bytes.size() < kMinuteBytes) {
            std::vector<int> v;
            for (int pulse = 0; pulse < 8; ++pulse) {
                const int base = 140 + static_cast<int>(rng() % 40);
                for (int i = 0; i < 40; ++i) v.push_back(base + i);
                v.push_back(5000);
            }
            v.push_back(++calls % 40 == 0 ? 700000 : 100000);
            out.bytes += qwtest::LiveValues(v);
            out.values += v.size();
        }
        out.bytes += qwtest::LiveValue(150);  // completes the last value
        return out;
    }();
    return m;
}

void BM_LiveLinkMinute(benchmark::State& state) {
    const Minute& minute = MinuteOfStream();
    for (auto _ : state) {
        state.PauseTiming();
        qwtest::ScratchDir scratch("bench-live");
        qwtest::FakeStorageModule module;
        VRserial::SetDevicePattern(module.DevicePath());
        module.QueueBurst(minute.bytes);
        MonitorVR monitor;
        monitor.SetRecordingParameters(8, scratch.path(), "", 500000, 0, 1, 50, 5, 1, 0);
        if (!monitor.Connect(1) || !monitor.Start()) {
            state.SkipWithError("no link to the simulated module");
            return;
        }
        state.ResumeTiming();
        std::size_t received = 0;
        std::string name;
        int files = 0;
        int idle = 0;
        while (received < minute.values) {
            // Bytes lost on the way would leave the loop waiting for ever.
            if (monitor.Poll() == Monitor::kNoByte && ++idle > 5000) {
                state.SkipWithError("bytes were lost");
                break;
            }
            while (monitor.PopValue() != 0) {  // the display's drain
                ++received;
                idle = 0;
            }
            files += monitor.TakeStatusText(name);
        }
        state.PauseTiming();
        monitor.Stop();
        monitor.StopAndClose();
        state.counters["files"] = files;
        VRserial::SetDevicePattern({});
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * minute.bytes.size()));
}
BENCHMARK(BM_LiveLinkMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same bytes read from a pseudo-terminal with read() as they
// come, waiting in poll().
void BM_LiveReadFloor(benchmark::State& state) {
    const Minute& minute = MinuteOfStream();
    for (auto _ : state) {
        state.PauseTiming();
        int master = -1, slave = -1;
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) std::abort();
        ::fcntl(slave, F_SETFL, O_NONBLOCK);
        std::thread writer([&] {
            std::size_t sent = 0;
            while (sent < minute.bytes.size()) {
                const ssize_t n = ::write(master, minute.bytes.data() + sent, minute.bytes.size() - sent);
                if (n > 0) sent += static_cast<std::size_t>(n);
            }
        });
        state.ResumeTiming();
        std::size_t got = 0;
        char buffer[4096];
        while (got < minute.bytes.size()) {
            const ssize_t n = ::read(slave, buffer, sizeof buffer);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                benchmark::DoNotOptimize(buffer[0]);
                continue;
            }
            pollfd p{slave, POLLIN, 0};
            ::poll(&p, 1, 1);
        }
        state.PauseTiming();
        writer.join();
        ::close(master);
        ::close(slave);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * minute.bytes.size()));
}
BENCHMARK(BM_LiveReadFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

// A second of silence while streaming: the link's idle polls.
void BM_LiveLinkIdleSecond(benchmark::State& state) {
    qwtest::ScratchDir scratch("bench-idle");
    qwtest::FakeStorageModule module;
    VRserial::SetDevicePattern(module.DevicePath());
    MonitorVR monitor;
    monitor.SetRecordingParameters(8, scratch.path(), "", 500000, 0, 1, 50, 5, 1, 0);
    if (!monitor.Connect(1) || !monitor.Start()) {
        state.SkipWithError("no link to the simulated module");
        return;
    }
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) monitor.Poll();
    }
    monitor.StopAndClose();
    VRserial::SetDevicePattern({});
}
BENCHMARK(BM_LiveLinkIdleSecond)->Unit(benchmark::kMillisecond)->Iterations(2);

// Its floor: a plain poll() with the same 1 ms time-out for a second.
void BM_IdlePollFloor(benchmark::State& state) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            ::poll(&p, 1, 1);
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_IdlePollFloor)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
