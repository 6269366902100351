#pragma once
// WAV fixtures of the conversion tests: recordings synthesised by sox, and
// small WAV files built by hand from the RIFF layout (with an optional
// "guan" metadata chunk).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/ViretaFile.h"
#include "formats/LeBytes.h"
#include "tools/WaveToViretaConverter.h"

namespace wavefix {

// sox -n synthesis into path; false when sox fails (or is missing).
inline bool Sox(const std::string& path, int rate, const std::string& synth, int channels = 1, int bits = 16) {
    const std::string cmd = "sox -D -r " + std::to_string(rate) + " -n -r " + std::to_string(rate) + " -b " +
                            std::to_string(bits) + " -c " + std::to_string(channels) + " '" + path + "' synth " +
                            synth + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// A PCM WAV of interleaved 16-bit (bits 16) or 8-bit/24-bit samples given
// as ints; a non-empty guano adds a "guan" chunk.
inline std::string WavBytes(uint32_t rate, int channels, int bits, const std::vector<int>& samples,
                            const std::string& guano = {}) {
    const uint32_t bps = uint32_t(bits / 8);
    std::string data;
    for (int s : samples) {
        if (bps == 1)
            data += char(uint8_t(s / 256 + 128));
        else
            for (uint32_t b = 0; b < bps; ++b) data += char(uint8_t(uint32_t(s) >> (8 * b)));
    }
    auto u32 = [](uint32_t v) {
        std::string s(4, '\0');
        le::Put32(reinterpret_cast<uint8_t*>(s.data()), v);
        return s;
    };
    auto u16 = [](uint32_t v) {
        std::string s(2, '\0');
        le::Put16(reinterpret_cast<uint8_t*>(s.data()), v);
        return s;
    };
    std::string fmt = u16(1) + u16(uint32_t(channels)) + u32(rate) + u32(rate * bps * uint32_t(channels)) +
                      u16(bps * uint32_t(channels)) + u16(uint32_t(bits));
    std::string body = "WAVE" + std::string("fmt ") + u32(uint32_t(fmt.size())) + fmt;
    if (!guano.empty()) {
        std::string g = guano;
        body += "guan" + u32(uint32_t(g.size())) + g;
        if (g.size() % 2) body += '\0';
    }
    body += "data" + u32(uint32_t(data.size())) + data;
    if (data.size() % 2) body += '\0';
    return "RIFF" + u32(uint32_t(body.size())) + body;
}

// Event times (microseconds from the start of the data) of a written ZC
// file: the running sums of its intervals, point 0 (time 0) left out.
inline std::vector<int64_t> Events(const std::string& zcPath) {
    ViretaFile f;
    std::vector<int64_t> out;
    if (!f.Load(zcPath)) return out;
    const int32_t* t = f.GetTimeArray();
    for (int i = 1; i < f.GetPointCount(); ++i) out.push_back(t[i]);
    return out;
}

// Records what the engine reports.
struct RecordingReporter : WaveToViretaConverter::Reporter {
    std::vector<std::string> logs, logErrors, shownErrors, statuses;
    std::vector<WaveProgressBlock> blocks;
    void Status(const std::string& t) override { statuses.push_back(t); }
    void Log(const std::string& t, bool) override { logs.push_back(t); }
    void LogError(const std::string& t) override { logErrors.push_back(t); }
    void ShownError(const std::string& t) override { shownErrors.push_back(t); }
    void Block(const WaveProgressBlock& b) override { blocks.push_back(b); }
};

}  // namespace wavefix
