/*
 * Turns pasted text of times and frequencies into a run of timed crossings, and splices such runs
 * into or out of a caller's time and state arrays. ParseClipboardText stores one entry per dot in
 * pulses, lets ConvertDivratio adapt the dots if the text has another ratio, and has BuildPulses
 * replace them with the crossings of whole cycles. InsertPulses then copies that result, so a
 * successful parse has to come first. Times are subtracted and shifted as unsigned 32-bit values,
 * so intervals stay right when the counter wraps.
 */
#include "display/VRfileSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Lines end with CR LF or LF; a final line without an end counts too.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // A line end at the very end of the text adds no extra line, but empty lines in between
        // are kept, so the heading lines can be found by index.
        pos = end + 1;
    }
    return lines;
}

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        // Runs of blanks count as one separator, and blanks at the end of a line give no empty
        // token.
        if (end > pos) tokens.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

// A decimal number scaled by `factor` and rounded to the nearest whole unit.
// The texts carry whole microseconds and millihertz; rounding (not cutting)
// keeps values such as 0.000249 s from turning into 248 us. False for text
// that is not a number or whose value is not a positive 32-bit count.
bool ScaledCount(const std::string& token, double factor, uint32_t& out) {
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    // Text left over after the number, as in "12x", refuses the whole token.
    if (end == token.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    const double scaled = v * factor + 0.5;
    // Zero passes, which a dot's time may be; a zero frequency is sorted out later, when Period
    // returns 0 for it.
    if (scaled < 0.0 || scaled >= 4294967295.0) return false;
    out = static_cast<uint32_t>(scaled);
    return true;
}

// One cycle at ratio d of a frequency in mHz, in us; 0 when it cannot be formed.
uint32_t Period(int d, uint32_t frequency) {
    if (frequency == 0) return 0;
    // With d = 8 and 40 kHz, which is 40000000 mHz, a cycle lasts 8e9 / 4e7 = 200 us.
    const double p = static_cast<double>(d) * 1000000000.0 / frequency + 0.5;
    if (p >= 4294967295.0 || p < 1.0) return 0;
    return static_cast<uint32_t>(p);
}

}  // namespace

VRfileSynth::VRfileSynth(int blockGap, int divratio) : BlockGap(blockGap), Divratio(divratio) { pulses.reserve(128); }

// Looks for five intervals of exactly 10 between the first six times. RemoveBlock never removes
// these six entries.
int VRfileSynth::IsSynthesisedFile(const int32_t* times, int count) {
    if (times == nullptr || count < 6) return 0;
    for (int k = 1; k <= 5; ++k)
        if (static_cast<uint32_t>(times[k]) - static_cast<uint32_t>(times[k - 1]) != 10u) return 0;
    return 1;
}

// For whole numbers a tolerance of 2 accepts a difference of 2 and refuses 3.
int VRfileSynth::IsWithin(uint32_t a, double b, int tolerance) {
    // trunc(|a - b|) <= tolerance, without converting a huge difference.
    return std::fabs(static_cast<double>(a) - b) < static_cast<double>(tolerance) + 1.0 ? 1 : 0;
}

int VRfileSynth::ParseClipboardText(const std::string& text) {
    // Cleared before the checks, so a refused text leaves no pulses from an earlier one.
    pulses.clear();
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.size() < 5) return 0;
    if (lines[0].compare(0, 6, "Vireta") != 0) return 0;
    static const char kRatioPrefix[] = "Divratio = ";
    if (lines[1].compare(0, 11, kRatioPrefix) != 0) return 0;
    const int textRatio = std::atoi(lines[1].c_str() + 11);
    const std::vector<std::string> heading = Tokens(lines[4]);
    if (heading.empty() || heading[0] != "Time") return 0;
    const bool convert = textRatio != Divratio;
    // Only texts of ratio 16 or 4 can be converted, and only to ratio 8; other mismatches are
    // refused.
    if (convert && !(Divratio == 8 && (textRatio == 16 || textRatio == 4))) return 0;

    std::vector<uint32_t> frequencies;
    frequencies.reserve(128);
    for (size_t i = 5; i < lines.size(); ++i) {
        const std::vector<std::string> tokens = Tokens(lines[i]);
        if (tokens.size() < 2) continue;
        uint32_t time = 0, frequency = 0;
        if (!ScaledCount(tokens[0], 1000000.0, time) || !ScaledCount(tokens[1], 1000.0, frequency)) continue;
        if (Period(Divratio, frequency) == 0) continue;  // no cycle can be formed from this dot
        // pulses and frequencies grow together, and the later steps pair them by index. The entry
        // stands for the end of a cycle until BuildPulses adds the other crossings.
        pulses.push_back({static_cast<int32_t>(time), 2});
        frequencies.push_back(frequency);
    }
    if (pulses.empty()) return 0;
    if (convert) ConvertDivratio(textRatio, frequencies);
    BuildPulses(frequencies);
    return 1;
}

void VRfileSynth::ConvertDivratio(int textRatio, std::vector<uint32_t>& frequencies) {
    std::vector<synthdat> dots;
    std::vector<uint32_t> freqs;
    dots.reserve(pulses.size() * 2);
    freqs.reserve(pulses.size() * 2);
    // A ratio-16 text has one dot for every two ratio-8 cycles. At 40 kHz, dots at 1000 and 1400
    // with p = 200 become 800, 1000, 1200 and 1400; dots only 200 apart are under the limit of 300
    // and get none added.
    if (textRatio == 16) {
        uint32_t previous = 0;
        for (size_t i = 0; i < pulses.size(); ++i) {
            const uint32_t t = static_cast<uint32_t>(pulses[i].Time);
            const uint32_t p = Period(Divratio, frequencies[i]);
            // The crossing one ratio-8 cycle earlier, unless the previous dot
            // already lies there (the text then was not a clean ratio-16 copy).
            // Times are relative; the run is re-based to 0 when it is built.
            if (i == 0 || t - previous > p + p / 2) {
                dots.push_back({static_cast<int32_t>(t - p), 2});
                freqs.push_back(frequencies[i]);
            }
            dots.push_back(pulses[i]);
            freqs.push_back(frequencies[i]);
            previous = t;
        }
    } else {  // ratio 4: keep a dot once a ratio-8 cycle has passed since the last kept one
        uint32_t lastKept = 0;
        for (size_t i = 0; i < pulses.size(); ++i) {
            const uint32_t t = static_cast<uint32_t>(pulses[i].Time);
            const uint32_t p = Period(Divratio, frequencies[i]);
            // At 40 kHz ratio-4 dots lie 100 us apart and p is 200, so the limit is 150: the dot
            // at 100 is dropped and the one at 200 kept. The quarter cycle of slack absorbs jitter
            // in the times.
            if (!dots.empty() && t - lastKept < p - p / 4) continue;
            dots.push_back(pulses[i]);
            freqs.push_back(frequencies[i]);
            lastKept = t;
        }
    }
    pulses = std::move(dots);
    frequencies = std::move(freqs);
}

void VRfileSynth::BuildPulses(const std::vector<uint32_t>& frequencies) {
    const size_t n = std::min(pulses.size(), frequencies.size());
    // Each dot writes three entries at w before w advances by at most three, so this size is
    // enough.
    std::vector<synthdat> out(3 * n + 3);
    size_t w = 0;
    uint32_t offset = 0;
    bool first = true;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t t = static_cast<uint32_t>(pulses[i].Time);
        const uint32_t p = Period(Divratio, frequencies[i]);
        if (p == 0) continue;
        if (first) {
            // Moves the first cycle's start to 0: a dot at 800 with p = 200 gets offset -600
            // modulo 2^32, so E = 200 and A = 0.
            offset = p - t;
            first = false;
        }
        const uint32_t E = t + offset;
        const uint32_t A = E - p;
        const uint32_t B = E - static_cast<uint32_t>(p * 0.5);
        out[w] = {static_cast<int32_t>(A), 1};
        out[w + 1] = {static_cast<int32_t>(B), 1};
        out[w + 2] = {static_cast<int32_t>(E), 2};
        if (w >= 3) {
            const uint32_t P = static_cast<uint32_t>(out[w - 1].Time);
            // With p = 200, two adjoining cycles give 0, 100, 200, 300, 400 and not a second
            // crossing at 200. The 2 us allow for times and periods that were rounded separately.
            if (IsWithin(P, static_cast<double>(A), 2)) {
                // Starts where the previous cycle ended: drop the start crossing.
                out[w] = {static_cast<int32_t>(B), 1};
                out[w + 1] = {static_cast<int32_t>(E), 2};
                w += 2;
            } else if (A < P) {
                // Overlapping cycles: join them.
                out[w - 2] = {static_cast<int32_t>(A), 2};
                out[w] = {static_cast<int32_t>(E), 2};
                w += 1;
            } else {
                w += 3;
            }
        } else {
            w += 3;
        }
    }
    out.resize(w);
    pulses = std::move(out);
}

// Both arrays need room for count plus the number of pulses. On refusal nothing is changed; with
// no pulses it succeeds and changes nothing.
int VRfileSynth::InsertPulses(int index, int32_t startTime, int32_t* times, uint8_t* states, int& count) const {
    const int n = static_cast<int>(pulses.size());
    const int c = count;
    if (times == nullptr || states == nullptr || c < 0 || index < 0 || index > c) return 0;
    if (static_cast<long long>(c) + n >= kMaxPoints) return 0;
    if (n == 0) return 1;
    // The tail has to move up before the pulses are written, or they would overwrite it.
    std::memmove(times + index + n, times + index, sizeof(int32_t) * static_cast<size_t>(c - index));
    std::memmove(states + index + n, states + index, static_cast<size_t>(c - index));
    for (int j = 0; j < n; ++j) {
        times[index + j] =
            static_cast<int32_t>(static_cast<uint32_t>(startTime) + static_cast<uint32_t>(pulses[j].Time));
        states[index + j] = pulses[j].State;
    }
    if (index < c) {
        // Puts the first entry after the run 10 behind the run's last crossing and keeps the
        // intervals that follow. If the run ends at 5400 and the next entry was 5000, the tail
        // moves by 410; a backward move works through wraparound.
        const uint32_t shift =
            static_cast<uint32_t>(times[index + n - 1]) - static_cast<uint32_t>(times[index + n]) + 10u;
        for (int k = index + n; k < c + n; ++k)
            times[k] = static_cast<int32_t>(static_cast<uint32_t>(times[k]) + shift);
    }
    count = c + n;
    return 1;
}

// Removes the entries from first up to but not including last, widened to the nearest intervals of
// 10. Returns the number removed; count is passed by value, so the caller has to lower its own.
int VRfileSynth::RemoveBlock(int32_t* times, uint8_t* states, int count, int first, int last) {
    if (times == nullptr || states == nullptr) return 0;
    const int c = count;
    int i = std::min(std::max(first, 6), c);
    int j = std::min(std::max(last, 6), c);
    if (j <= i) return 0;
    // An interval of 10 marks a block's edge, as InsertPulses leaves one behind its run. The
    // searches stop at entry 6 and at the end of the data.
    auto interval = [times](int k) { return static_cast<uint32_t>(times[k]) - static_cast<uint32_t>(times[k - 1]); };
    while (i > 6 && interval(i) != 10u) --i;
    while (j < c && interval(j) != 10u) ++j;
    if (j == c) return j - i;
    // Read before anything moves. The entry at j takes over the time of entry i, so the interval
    // to the entry before the block is kept: 1010 and 5410 give 4400, and 5410 becomes 1010.
    const uint32_t close = static_cast<uint32_t>(times[j]) - static_cast<uint32_t>(times[i]);
    for (int k = j; k < c; ++k) times[k] = static_cast<int32_t>(static_cast<uint32_t>(times[k]) - close);
    std::memmove(times + i, times + j, sizeof(int32_t) * static_cast<size_t>(c - j));
    std::memmove(states + i, states + j, static_cast<size_t>(c - j));
    return j - i;
}
