#include "tests/support/ExampleRecordings.h"

#include "formats/ChannelData.h"
#include "formats/ViretaFile.h"
#include "formats/ZCAfile.h"
#include "tests/support/CardImage.h"
#include "tests/support/RecordingMaker.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>

namespace qwtest {

namespace {

constexpr int kDivRatio = 8;

// One species' calls: the sweep and the time from call to call.
struct Species {
    const char* code;
    double fromHz, toHz;
    int dotsPerCall, callEveryUs;
};
constexpr Species kSpecies[] = {{"Myda", 80000, 35000, 40, 90000}, {"Pipi", 60000, 45000, 60, 110000}};

// The intervals (us) of one call of s.
std::vector<int> CallIntervals(const Species& s) { return SweepIntervals(s.dotsPerCall, s.fromHz, s.toHz, kDivRatio); }

std::string WriteCalls(const std::string& folder, ExampleRecordings& made) {
    VRT64 start;
    start.SetDateTime(2026, 7, 14, 22, 5, 9, 0);
    int minute = 0;
    for (const Species& s : kSpecies) {
        for (int file = 0; file < 3; ++file, minute += 7) {
            VRT64 t = start;
            t.SetValue(start.GetValue() + minute * 60 * VRT64::Second);
            const std::string path = folder + t.Format("YYYYMMDD_hhmmss") + ".zc";
            if (std::string e =
                    WriteSweepCalls(path, 8 + 2 * file, s.dotsPerCall, s.callEveryUs, t, s.fromHz, s.toHz, kDivRatio);
                !e.empty())
                return e;
            ViretaFile f;
            if (f.LoadFile(path) != 1 || f.SetSpeciesField(s.code) != 1 || f.RewriteHeader() != 1)
                return "cannot label " + path + ": " + f.GetErrorText();
            made.callFiles.push_back(path);
        }
    }
    return {};
}

// Calls every 100 ms for two seconds; the sound reaches channel c (1..4)
// (c - 1) x 350 us after channel 1.
std::string WriteArray(const std::string& path) {
    constexpr int kChannels = 4;
    std::map<std::int64_t, std::vector<std::uint8_t>> dots;  // time (us) -> channels
    const std::vector<int> call = CallIntervals(kSpecies[0]);
    for (std::int64_t callAt = 5000; callAt < 2 * VRT64::Second; callAt += 100000)
        for (int c = 1; c <= kChannels; ++c) {
            std::int64_t t = callAt + (c - 1) * 350;
            for (int interval : call) dots[t += interval].push_back(static_cast<std::uint8_t>(c));
        }
    ZCAfile w;
    w.SetFileName(path);
    for (int c = 1; c <= kChannels; ++c) {
        ChannelData channel;
        channel.SetDivisionRatio(kDivRatio);
        channel.SetIdText("Mic " + std::to_string(c));
        w.AddChannel(channel);
    }
    if (w.Create() != 0) return "cannot create " + path;
    VRT64 start;
    start.SetDateTime(2026, 7, 14, 22, 40, 0, 0);
    w.WriteRecordAtTime(start);
    std::int64_t last = 0;
    std::uint8_t bytes[ZCAfile::kMaxRecordBytes];
    for (const auto& [at, channels] : dots) {
        ZCAfile::Record r{};
        r.channels = channels.data();
        r.channelCount = static_cast<int>(channels.size());
        const int length = ZCAfile::EncodeRecordFrom(r, kChannels, at - last, bytes, 0);
        if (w.AppendRecordBytes(bytes, length, at - last) != 1) return "cannot add a record to " + path;
        last = at;
    }
    return w.CloseWrite() == 0 ? std::string() : "cannot write " + path;
}

// One night on the module's card: each data sector begins with its clock
// record, which follows the sum of the intervals (the module's clock). The
// night opens as the module writes it: the restart, then the firmware and
// the ID, which the recordings after the restart carry in their headers.
std::string WriteCard(const std::string& path) {
    VRT64 epoch, night;
    epoch.SetDateTime(2000, 1, 1, 12, 0, 0, 0);
    night.SetDateTime(2026, 7, 14, 21, 30, 0, 0);
    std::int64_t clock = night.GetValue() - epoch.GetValue();  // us after the card's epoch
    std::vector<CardSector> sectors{CardSector::Signature(0)};
    std::uint32_t number = 1;
    auto next = [&] { sectors.push_back(CardSector::Data(number++, 0xFF, false).At(6).Record(0xF6, clock)); };
    next();
    sectors.back().Record(0xF1, clock).Version("V30000").Id(0x4558414D504C4531ULL, "EXAMPLE1");
    // Room for a whole call or a readings group before the sector's end.
    constexpr int kRoom = 512 - 2 * 60 - 8;
    int callNumber = 0;
    for (int pass = 0; pass < 40; ++pass) {
        const Species& s = kSpecies[(pass / 10) % 2];
        if (sectors.back().pos > kRoom) next();
        if (pass % 10 == 0) {
            sectors.back().ReadingTime(clock).TempHumidity(0, 1850 - 10 * pass, 7200).Voltage(0, 3310 - pass);
            if (sectors.back().pos > kRoom) next();
        }
        int used = 0;
        for (int interval : CallIntervals(s)) {
            sectors.back().Interval(static_cast<std::uint32_t>(interval), 2);
            used += interval;
        }
        // The pause to the next call, longer between passes of a bat.
        const int pause = (++callNumber % 10 == 0 ? 3 * VRT64::Second : s.callEveryUs) - used;
        sectors.back().Interval(static_cast<std::uint32_t>(pause), pause < 4096 ? 2 : pause < 524288 ? 3 : 4);
        clock += used + pause;
    }
    next();
    sectors.back().Record(0xF2, clock);
    sectors.resize(sectors.size() + 4);  // free sectors after the data
    WriteCardImage(path, sectors);
    std::error_code ec;
    return std::filesystem::file_size(path, ec) == sectors.size() * 512 ? std::string() : "cannot write " + path;
}

std::string Folder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return ec ? "cannot make the folder " + path + ": " + ec.message() : std::string();
}

}  // namespace

std::string MakeExampleRecordings(const std::string& folder, ExampleRecordings* made) {
    ExampleRecordings out;
    out.arrayFile = folder + "array/array.zca";
    out.cardImage = folder + "card/DATA.DAT";
    for (const char* sub : {"calls", "array", "card"})
        if (std::string e = Folder(folder + sub); !e.empty()) return e;
    std::string e = WriteCalls(folder + "calls/", out);
    if (e.empty()) e = WriteArray(out.arrayFile);
    if (e.empty()) e = WriteCard(out.cardImage);
    if (made) *made = out;
    return e;
}

}  // namespace qwtest
