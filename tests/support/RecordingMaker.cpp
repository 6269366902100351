/*
 * Builds recordings in memory through ViretaFile and writes them out, turning the first failed
 * step into a text that ends with the file object's own error. WriteSweepCalls and WriteTrain
 * begin a run of intervals, append to it and end in Finish. WritePoints instead makes a header,
 * fills the point arrays directly, encodes them and writes.
 */
#include "tests/support/RecordingMaker.h"

#include "formats/ViretaFile.h"

#include <algorithm>

namespace qwtest {

namespace {

std::string Finish(ViretaFile& f, const std::string& path, const std::optional<VRT64>& start) {
    if (start && f.SetStartTime(*start) != 1) return "cannot set the start time: " + f.GetErrorText();
    if (f.WriteRing(path) != 1) return "cannot write " + path + ": " + f.GetErrorText();
    return {};
}

}  // namespace

int IntervalAt(double hz, int divRatio) { return static_cast<int>(divRatio * 5.0e5 / hz + 0.5); }

std::vector<int> SweepIntervals(int dots, double fromHz, double toHz, int divRatio) {
    std::vector<int> out;
    // The last dot stops one step short of toHz: 4 dots from 80000 to 40000 Hz at ratio 8 give 80,
    // 70, 60 and 50 kHz, so 50, 57, 67 and 80 us.
    for (int k = 0; k < dots; ++k) out.push_back(IntervalAt(fromHz - (fromHz - toHz) * k / dots, divRatio));
    return out;
}

std::string WriteSweepCalls(const std::string& path, int calls, int dotsPerCall, int gapUs,
                            const std::optional<VRT64>& start, double fromHz, double toHz, int divRatio) {
    ViretaFile f;
    if (f.BeginIntervals(true, divRatio) != 1) return "cannot begin the intervals: " + f.GetErrorText();
    const std::vector<int> call = SweepIntervals(dotsPerCall, fromHz, toHz, divRatio);
    for (int c = 0; c < calls; ++c) {
        int used = 0;
        for (int interval : call) {
            if (f.AppendInterval(interval, 2) != 1) return "cannot add a dot: " + f.GetErrorText();
            used += interval;
        }
        // Calls start gapUs apart only because the intervals already used are taken off, so gapUs
        // must be larger than their sum.
        if (f.AppendInterval(gapUs - used, 2) != 1) return "cannot add a gap: " + f.GetErrorText();
    }
    return Finish(f, path, start);
}

std::string WriteTrain(const std::string& path, const DotTrain& t, int divRatio, const std::optional<VRT64>& start) {
    ViretaFile f;
    if (f.BeginIntervals(true, divRatio) != 1) return "cannot begin the intervals: " + f.GetErrorText();
    for (int i = 0; i < t.size(); ++i)
        if (f.AppendInterval(t.iv[static_cast<std::size_t>(i)], t.st[static_cast<std::size_t>(i)]) != 1)
            return "cannot add dot " + std::to_string(i) + ": " + f.GetErrorText();
    return Finish(f, path, start);
}

std::string WritePoints(const std::string& path, const std::vector<std::int32_t>& times,
                        const std::vector<std::uint8_t>& statuses, const std::string& species) {
    ViretaFile f;
    if (f.MakeType132Header(0, 0) != 1) return "cannot make a header: " + f.GetErrorText();
    if (!species.empty() && f.SetSpeciesField(species) != 1) return "cannot set the species field: " + f.GetErrorText();
    const auto n = static_cast<std::int64_t>(times.size());
    if (f.EnsurePointCapacity(std::max<std::int64_t>(n, 1)) != 1) return "cannot hold the points: " + f.GetErrorText();
    std::copy(times.begin(), times.end(), f.GetTimeArray());
    // Surplus statuses are ignored; a shorter list leaves the remaining points' statuses as they
    // were.
    if (!statuses.empty())
        std::copy(statuses.begin(), statuses.begin() + std::min(statuses.size(), times.size()), f.GetStatusArray());
    f.SetPointCount(static_cast<int>(n));
    if (f.EncodeAll() <= 0 || f.WriteTo(path) != 1) return "cannot write " + path + ": " + f.GetErrorText();
    return {};
}

}  // namespace qwtest
