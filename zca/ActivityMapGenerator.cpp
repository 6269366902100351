#include "zca/ActivityMapGenerator.h"

#include <algorithm>
#include <cmath>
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
    std::vector<int> lastBin(size_t(n) + 1, 0), priorBin(size_t(n) + 1, 0);
    std::vector<double> lastTime(size_t(n) + 1, -1), priorTime(size_t(n) + 1, -1);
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

    // Spans are whole microseconds (sums of whole steps), and a channel
    // accepts only those from its shortest to its longest: each channel's
    // bins of those spans are worked out once, where the range is not too
    // long for a table. Spans outside a table take the same arithmetic.
    constexpr double kMostTabled = 1 << 16;
    std::vector<std::vector<int>> bins(size_t(n) + 1);
    std::vector<double> binsFrom(size_t(n) + 1, 0);
    for (int c = 1; c <= n && size_t(c) < layout.channels.size(); ++c) {
        const ZcaFrequencyLayout::Channel& ch = layout.channels[size_t(c)];
        if (!(ch.shortest >= 1 && ch.longest >= ch.shortest && ch.longest - ch.shortest < kMostTabled)) continue;
        binsFrom[size_t(c)] = ch.shortest;
        auto& table = bins[size_t(c)];
        table.resize(size_t(ch.longest - ch.shortest) + 1);
        for (size_t i = 0; i < table.size(); ++i) {
            int b = toRow(ch.shortest + double(i), ch.divisionRatio);
            if (b < 0 || b >= height + 10) b = 0;
            table[i] = b;
        }
    }

    VRT64 boundary = start + VRT64::Minute;
    double T = 0;
    bool stopped = false;
    file.ForEachRecordColumn([&](const ZCAfile::RecordColumns& r, int k) {
        T += double(r.delta[k]);
        const uint8_t* channels = r.Channels(k);
        for (int i = 0, count = r.channelCount[k]; i < count; ++i) {
            const int c = channels[i];
            if (c < 1 || c > n) continue;
            const double t2 = priorTime[size_t(c)], t1 = lastTime[size_t(c)];
            int b = 0;
            double D = 0;
            if (t2 > 0) {
                D = T - t2;
                if (layout.Accepts(c, D)) {
                    const auto& table = bins[size_t(c)];
                    const double at = D - binsFrom[size_t(c)];
                    if (!table.empty() && at >= 0 && at < double(table.size()) && at == std::floor(at)) {
                        b = table[size_t(at)];
                    } else {
                        b = toRow(D, layout.channels[size_t(c)].divisionRatio);
                        if (b < 0 || b >= height + 10) b = 0;
                    }
                }
            }
            const int last = lastBin[size_t(c)];
            if (priorBin[size_t(c)] != 0 && last != 0 && b != 0) {
                const double e = std::fabs(t1 - (t2 + D / 2));
                if (e <= D / 4) row[size_t(last)] += int32_t(std::trunc((1 - 4 * e / D) * 10 + 0.5));
            }
            priorBin[size_t(c)] = last;
            lastBin[size_t(c)] = b;
            priorTime[size_t(c)] = t1;
            lastTime[size_t(c)] = T;
        }
        // Every minute boundary the data pass gets its row, also past the
        // axis's end: the end time of a last data block that spans a day or
        // more is short by whole days. Only a damaged time step (the times
        // only grow) goes past the bound: the rest is not read.
        bool pastEnd = false;
        while (!failed && VRT64(r.time[k]) > boundary) {
            pastEnd = rows + 1 >= kMostMinutes;
            if (pastEnd) break;
            boundary += VRT64::Minute;
            writeRow();
        }
        if (failed || pastEnd) return false;
        stopped = stop && stop->load();
        return !stopped;
    });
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
