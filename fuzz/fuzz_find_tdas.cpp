// Find TDAs: dots of up to eight channels, as the ZCA view collects them
// from a hostile file through the filters, go through the time and Doppler
// searches and are appended to a TDOA file, which the tracker then reads
// with an array of eight microphones. Input: a byte of settings (base
// channel, auto clean), a tolerance byte, then dots of 6 bytes each: the
// channel, the time step since the channel's last dot (16 bits) and the
// frequency (24 bits, in units of 8 millihertz).
// fuzz-options: -max_len=1024
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "positions/Tracker.h"
#include "zca/ZCAtransform.h"

namespace {

const char kArray[] =
    "T\tArray Definition File\n"
    "M\t1\t0\t0\t1\nM\t2\t4\t0\t1\nM\t3\t4\t3\t1\nM\t4\t0\t3\t1\n"
    "M\t5\t2\t1.5\t2.25\nM\t6\t1\t1\t0.5\nM\t7\t3\t2\t1.5\nM\t8\t2\t0\t3\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    if (size < 2) return 0;
    const int settings = data[0], tolerance = data[1];
    ZCAtransform t;
    t.Begin(VRT64(2024, 6, 12, 21, 30, 45, 0), fuzz::ScratchDir() + "night.zca");
    std::int32_t times[ZCAtransform::kChannels + 1] = {};
    for (std::size_t i = 2; i + 6 <= size; i += 6) {
        const int c = data[i] % ZCAtransform::kChannels + 1;
        times[c] += std::int32_t(data[i + 1] | data[i + 2] << 8);
        t.AddDot(times[c], std::int32_t(data[i + 3] | data[i + 4] << 8 | data[i + 5] << 16) * 8, c);
    }
    for (int c = 1; c <= ZCAtransform::kChannels; ++c) t.SetDivisionRatio(c, 1 << (c % 5));
    t.ZeroAllShifts(settings & 0x10, tolerance);
    t.SetBase(settings % 9);
    t.AutoShiftAll();
    for (int c = 1; c <= ZCAtransform::kChannels; ++c) t.AverageDeviation(c);
    t.SaveToFile();
    t.TakeErrorText();

    const std::string array =
        fuzz::WriteFile("site_Array.txt", reinterpret_cast<const std::uint8_t*>(kArray), sizeof kArray - 1);
    Tracker tracker(8);
    tracker.SetNotifier([](const std::string&, bool) {});
    tracker.SetStatusCallback([](int, std::string) {});
    if (tracker.LoadArrayFile(array) != 1) std::abort();
    // What Find TDAs writes, the tracker must take for a TDOA file.
    if (tracker.ProcessTdoaFile(t.TdoaPath(), fuzz::ScratchDir() + "night_Bats.txt", "") == -256 && t.Base() != 0) {
        std::fprintf(stderr, "fuzz: the tracker refused the TDOA file Find TDAs wrote\n");
        std::abort();
    }
    return 0;
}
