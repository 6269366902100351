#pragma once
// The ZCA integrity test: reads a ZCA file block by block and checks the
// channels' header values, the time zone, the start time, the continuity of
// the data blocks (start times, record counts, block time totals) and
// intervals shorter than 10 microseconds; counts the intervals by decade for
// a histogram. Every line it produces goes to the line sink and, when a
// report is asked for, to the report file beside the tested file (earlier
// runs kept; a stopped run adds nothing).
//
// Findings: "Fatal" lines end the run, "NonFatal" ones are counted,
// "Warning" ones are only written. One thread at a time; the stop flag may
// be set from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/VRT64.h"

class ZCAtester {
public:
    enum Result : int { kStopped = 0, kCompleted = 1, kFatal = 2 };
    static constexpr int kShortInterval = 10;  // us

    struct ChannelStats {
        VRT64 previous;  // time of the channel's previous record
        VRT64 sum;       // sum of its intervals
        VRT64 first, last;
        int shortCount = 0;
        int lowest = 100;
        int records = 0;
    };

    using LineSink = std::function<void(const std::string&)>;
    using Progress = std::function<void(double done, double total)>;

    // columns: width of the histogram (pixels); one decade of microseconds
    // spans columns / 9 of them.
    explicit ZCAtester(int columns = 360);

    void SetLineSink(LineSink sink) { sink_ = std::move(sink); }
    void SetProgress(Progress p) { progress_ = std::move(p); }
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    void SetMakeReport(bool on) { makeReport_ = on; }
    // Whether GetLines keeps every line of the run (on by default); a caller
    // that takes the lines through its sink can leave them out.
    void SetKeepLines(bool on) { keepLines_ = on; }

    int Run(const std::string& path);

    // --- values of the last run -----------------------------------------------
    int GetChannels() const { return channels_; }
    int GetRecords() const { return records_; }
    int GetSectors() const { return sectors_; }
    int GetNonfatalErrors() const { return nonfatal_; }
    int GetShortCount() const { return shortCount_; }
    int GetWorstCase() const { return shortCount_ > 0 ? lowest_ : 0; }
    const std::string& GetStartText() const { return startText_; }
    const std::string& GetEndText() const { return endText_; }
    const std::string& GetTotalText() const { return totalText_; }
    const std::vector<ChannelStats>& GetChannelStats() const { return stats_; }
    // One counter per histogram column (plus 8 spare) and the columns per
    // decade.
    const std::vector<uint32_t>& GetHistogram() const { return histogram_; }
    int GetScale() const { return scale_; }
    int GetColumns() const { return columns_; }
    const std::vector<std::string>& GetLines() const { return lines_; }
    // Set when the report could not be opened (said once a run).
    const std::string& GetReportError() const { return reportError_; }

    // Height of a histogram bar for count when the largest counter fills
    // room pixels; 0 when nothing was counted (an empty file).
    static int BarHeight(uint32_t count, uint32_t largest, int room);

    static std::string FormatTime(const VRT64& t);      // "YYYYMMDD hhmm ss.dddddd"
    static std::string FormatClock(const VRT64& t);     // "hhmm ss.dddddd"
    static std::string FormatDuration(const VRT64& t);  // "DDDD hhmm ss.dddddd"

private:
    void Line(const std::string& text);
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Count(int64_t interval, int& shortCount, int& lowest);
    int Finish(int result);
    void ClearValues();
    // The steps of Run: each channel's header values, each data block, and
    // the summary.
    struct Walk;
    void DescribeChannels(class ZCAfile& file, int n);
    bool TestBlock(class ZCAfile& file, Walk& w);
    void Summarise(const std::string& path, const Walk& w);
    bool StopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    LineSink sink_;
    Progress progress_;
    const std::atomic<bool>* stop_ = nullptr;
    bool makeReport_ = false;
    bool keepLines_ = true;
    class ZCAtestReport* report_ = nullptr;
    std::string reportPath_;
    bool reportTried_ = false;
    std::string reportError_;

    int columns_ = 0, scale_ = 0;
    int channels_ = 0, records_ = 0, sectors_ = 0, nonfatal_ = 0, shortCount_ = 0, lowest_ = 100;
    std::string startText_, endText_, totalText_;
    std::vector<ChannelStats> stats_;
    std::vector<uint32_t> histogram_;
    std::vector<uint16_t> columnOf_;  // histogram column of an interval below its size
    std::vector<std::string> lines_;
};
