#include "zca/ActivityMapGenerator.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "formats/ZCAfile.h"
#include "zca/MapFile.h"

std::string ActivityMapGenerator::MapPathFor(const std::string& zcaPath) {
    const size_t slash = zcaPath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = zcaPath.find_last_of('.');
    const size_t end = dot == std::string::npos || dot < nameStart ? zcaPath.size() : dot;
    return zcaPath.substr(0, end) + "_FREQNIGHT.vrm";
}

std::string ActivityMapGenerator::MessageFor(Result r) {
    switch (r) {
    case Done: return {};
    case Stopped: return "Stopped by user";
    case StartDiscrepancy: return "File problem - Start time discrepancy";
    case BadTimeRange: return "File problem - the start or end time cannot be read, or the end lies before the start or years after it";
    case BadLayout: return "No frequency scale to map: the view has no valid layout";
    case NotOpen: return "The ZCA file is not open";
    case WriteFailed: return "Cannot write the map file";
    }
    return {};
}

ActivityMapGenerator::Result ActivityMapGenerator::Generate(ZCAfile& file, const ZcaFrequencyLayout& layout,
                                                            const std::string& mapPath, std::atomic<bool>* stop,
                                                            const Progress& progress) {
    error_.clear();
    if (stop) stop->store(false);
    if (!file.IsOpenForRead()) return NotOpen;
    if (!layout.IsValid()) return BadLayout;
    const int height = layout.plotHeight;
    const int n = file.GetChannelCount();

    VRT64 start = file.GetStartTime();
    VRT64 end = file.GetEndTime();
    // A block whose date cannot be read gives no time to map.
    if (start == VRT64(VRT64::Invalid) || end == VRT64(VRT64::Invalid)) return BadTimeRange;
    start.FloorToUnit(TimeUnitMinute);
    end.FloorToUnit(TimeUnitMinute);
    // One row per minute: a damaged time must not ask for millions.
    constexpr double kMostMinutes = 10.0 * 366 * 24 * 60;
    const double span = (end - start).ToMinutes();
    if (!(span >= 0 && span < kMostMinutes)) return BadTimeRange;
    const int minutes = int(std::trunc(span)) + 1;

    MapFile map;
    map.SetPath(mapPath);
    map.SetAxisTime(MapFile::RowAxis, minutes, start, end);
    if (layout.isLog) map.SetAxisLog(MapFile::ColumnAxis, height, int(layout.fmax), int(layout.fmin));
    else map.SetAxisLinear(MapFile::ColumnAxis, height, int(layout.fmax), int(layout.fmin));
    map.SetFlags(0, 0, 0);
    map.SetHeaderInts(1, 1);
    map.SetCellType(MapFile::S32);

    VRT64 first = file.SeekToOffset(0);
    first.FloorToUnit(TimeUnitMinute);
    if (first != start) return StartDiscrepancy;

    std::vector<int32_t> row(size_t(height) + 20, 0);
    if (map.OpenWrite() != 1) {
        error_ = map.GetErrorText();
        return WriteFailed;
    }
    int rows = 0;
    bool failed = false;
    auto writeRow = [&] {
        if (map.WriteRow(MapFile::S32, row.data(), height) != 1) failed = true;
        std::fill(row.begin(), row.begin() + height + 10, 0);
        ++rows;
        if (progress) progress(rows, std::max(rows, minutes));
    };

    // The view's row of a span, with the scale worked out once.
    const double h = height;
    const double scale = layout.isLog ? h / std::log10(double(layout.fmax) / double(layout.fmin))
                                      : h / double(layout.fmax - layout.fmin);
    const double offset = (layout.isLog ? std::log10(double(layout.fmin)) : double(layout.fmin)) * scale + h + 0.5;
    auto toRow = [&](double span, int ratio) {
        const double row = layout.isLog ? offset - (std::log10(double(ratio) / span) + 9) * scale
                                        : offset - scale * 1e9 * double(ratio) / span;
        return row > -2 && row < h + 21 ? int(row) : -1;
    };
    // The bin of a span the channel accepts; 0 for no bin.
    auto binOf = [&](int c, double span) {
        if (!layout.Accepts(c, span)) return 0;
        const int b = toRow(span, layout.channels[size_t(c)].divisionRatio);
        return b < 0 || b >= height + 10 ? 0 : b;
    };

    // Every channel byte has a lane: its last two dots and its bins. Times
    // are sums of whole steps, so spans are whole microseconds, and a
    // channel accepts only those from its shortest to its longest: where
    // that range begins at a whole span and is not too long for a table,
    // the bins of all its spans are worked out once, and a span outside it
    // reads the 0 past the table's end. Other channels work out each bin;
    // bytes that are no channel of the file or the layout never have one.
    struct alignas(64) Lane {
        double t1 = -HUGE_VAL, t2 = -HUGE_VAL;  // times of the last dot and the one before
        int32_t last = 0, prior = 0;            // their bins
        const int32_t* bins = nullptr;          // bins[span - from]; bins[-1] = bins[size] = 0
        double from = 0, size = 0;
        bool computed = false;
    };
    constexpr double kMostTabled = 1 << 16;
    static const int32_t kNoBins[2] = {0, 0};
    std::vector<Lane> lanes(256);
    std::vector<std::vector<int32_t>> tables(size_t(n) + 1);
    bool anyComputed = false;
    for (Lane& lane : lanes) lane.bins = kNoBins + 1;
    for (int c = 1; c <= n && size_t(c) < layout.channels.size(); ++c) {
        const ZcaFrequencyLayout::Channel& ch = layout.channels[size_t(c)];
        Lane& lane = lanes[size_t(c)];
        if (!(ch.shortest >= 1 && ch.shortest < 0x1p52 && ch.shortest == std::floor(ch.shortest) &&
              ch.longest >= ch.shortest && ch.longest - ch.shortest < kMostTabled)) {
            lane.computed = anyComputed = true;
            continue;
        }
        auto& table = tables[size_t(c)];
        table.resize(size_t(ch.longest - ch.shortest) + 3, 0);
        for (size_t i = 1; i + 1 < table.size(); ++i) table[i] = binOf(c, ch.shortest + double(i - 1));
        lane.bins = table.data() + 1;
        lane.from = ch.shortest;
        lane.size = double(table.size() - 2);
    }

    // The middle dot of three binned ones scores into its bin when it lies
    // within a quarter span of half way. A run of records is laid out dot
    // by dot first, each dot with its record's time; the dots then go by in
    // one loop without a branch that depends on the data, and their scores
    // are added up after.
    struct Score {
        int32_t bin;
        double e, span;
    };
    std::vector<Score> scores(ZCAfile::kBlockSize + 1);
    double T = 0;
    auto addDots = [&](const ZCAfile::RecordColumns& r, int from, int to, auto computedLanes) {
        size_t scored = 0;
        for (int k = from; k < to; ++k) {
            T += double(r.delta[k]);
            const uint8_t* channels = r.Channels(k);
            for (int i = 0, count = r.channelCount[k]; i < count; ++i) {
                Lane& lane = lanes[channels[i]];
                const double D = T - lane.t2;
                // Spans outside the table read one of its two zeros.
                const double at = std::min(std::max(D - lane.from, -1.0), lane.size);
                int32_t b = lane.bins[int(at)];
                if constexpr (computedLanes) {
                    if (lane.computed) b = lane.t2 > 0 ? binOf(channels[i], D) : 0;
                }
                const double e = std::fabs(lane.t1 - (lane.t2 + D / 2));
                scores[scored] = {lane.last, e, D};
                scored += (lane.prior != 0) & (lane.last != 0) & (b != 0) & (e <= D / 4);
                lane.prior = lane.last;
                lane.last = b;
                lane.t2 = lane.t1;
                lane.t1 = T;
            }
        }
        for (size_t i = 0; i < scored; ++i)
            row[size_t(scores[i].bin)] += int32_t(std::trunc((1 - 4 * scores[i].e / scores[i].span) * 10 + 0.5));
    };

    VRT64 boundary = start + VRT64::Minute;
    bool stopped = false;
    // A block's records, up to one past a minute boundary at a time; false
    // when the reading ends (a step of 0 ends the data).
    auto addBlock = [&](const ZCAfile::RecordColumns& r, int got) {
        for (int k = 0, to; k < got; k = to) {
            to = k;
            while (to < got && r.delta[to] > 0 && VRT64(r.time[to]) <= boundary) ++to;
            const bool ends = to < got && r.delta[to] <= 0;
            const bool crosses = to < got && !ends;
            if (anyComputed) addDots(r, k, to + crosses, std::true_type{});
            else addDots(r, k, to + crosses, std::false_type{});
            if (!crosses) return !ends;
            // Every minute boundary the data pass gets its row, also past
            // the axis's end: the end time of a last data block that spans
            // a day or more is short by whole days. Only a damaged time
            // step (the times only grow) goes past the bound: the rest is
            // not read.
            bool pastEnd = false;
            while (!failed && VRT64(r.time[to]) > boundary) {
                pastEnd = rows + 1 >= kMostMinutes;
                if (pastEnd) break;
                boundary += VRT64::Minute;
                writeRow();
                // A long gap of empty minutes stops as promptly as records do.
                if (stop && stop->load()) break;
            }
            if (failed || pastEnd) return false;
            if ((stopped = stop && stop->load())) return false;
            to += 1;
        }
        return !(stopped = stop && stop->load());
    };
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    for (int got; (got = file.ReadColumns(*columns)) > 0 && addBlock(*columns, got);) {
    }
    if (stopped) {
        map.AbandonWrite();
        return Stopped;
    }
    // The minute still being filled, and any minute of the axis that no
    // record reached; rows past the axis move its end to their last minute.
    if (!failed) writeRow();
    while (!failed && rows < minutes) writeRow();
    if (rows > minutes) map.SetAxisTime(MapFile::RowAxis, rows, start, start + VRT64::Minute * (rows - 1));
    if (failed || map.CloseWrite() != 1) {
        error_ = map.GetErrorText();
        return WriteFailed;
    }
    return Done;
}
