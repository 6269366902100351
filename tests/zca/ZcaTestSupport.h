#pragma once
// Small ZCA files built with our own writer, and their records read back
// with absolute times, for the ZCA tool tests.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/VRT64.h"
#include "formats/ChannelData.h"
#include "formats/ZCAfile.h"

namespace zcatest {

// A record at `at` microseconds after the file's start with these channels.
struct Rec {
    int64_t at;
    std::vector<int> channels;
};

inline std::string WriteZca(const std::string& path, int channels, const VRT64& start, const std::vector<Rec>& records,
                            int utc = 0, const std::string& namePrefix = "ch") {
    ZCAfile w;
    w.SetFileName(path);
    for (int i = 1; i <= channels; ++i) {
        ChannelData c;
        c.SetDivisionRatio(8);
        c.Name = namePrefix + std::to_string(i);
        w.AddChannel(c);
    }
    w.SetUtcOffset(utc);
    if (w.Create() != 0) return {};
    w.WriteRecordAtTime(start);
    int64_t last = 0;
    for (const Rec& r : records) {
        std::vector<uint8_t> b;
        if (channels > 1)
            for (int ch : r.channels) b.push_back(uint8_t(0x80 | ch));
        int64_t d = r.at - last;
        const size_t first = b.size();
        do {
            b.push_back(uint8_t(d & 0x7F));
            d >>= 7;
        } while (d);
        if (channels == 1) b[first] |= 0x80;
        w.AppendRecordBytes(b.data(), int(b.size()), r.at - last);
        last = r.at;
    }
    return w.CloseWrite() == 0 ? path : std::string();
}

// A one-channel file whose records follow one another by these deltas (us),
// however large their sum.
inline std::string WriteDeltas(const std::string& path, const VRT64& start, const std::vector<int64_t>& deltas) {
    ZCAfile w;
    w.SetFileName(path);
    ChannelData c;
    c.SetDivisionRatio(8);
    w.AddChannel(c);
    if (w.Create() != 0) return {};
    w.WriteRecordAtTime(start);
    for (int64_t d : deltas)
        if (w.WriteRecordDelta(d) != 1) return {};
    return w.CloseWrite() == 0 ? path : std::string();
}

// Every (absolute time, channel) of a file, in order.
using Dots = std::vector<std::pair<int64_t, int>>;

inline Dots ReadDots(const std::string& path, int* channels = nullptr, VRT64* start = nullptr) {
    Dots out;
    ZCAfile f;
    f.SetFileName(path);
    if (f.Open() != 1) return out;
    if (channels) *channels = f.GetChannelCount();
    if (start) *start = f.GetStartTime();
    while (f.ReadRecord() > 0)
        for (int c = 1; c <= f.GetChannelCount(); ++c)
            if (f.RecordHasChannel(c)) out.emplace_back(f.GetCurrentTime().GetValue(), c);
    return out;
}

}  // namespace zcatest
