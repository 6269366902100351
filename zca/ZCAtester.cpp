/*
 * Run takes a file through the whole test: it writes out the channel headers, passes the data
 * blocks one after another to TestBlock, and ends with a summary. Walk carries the running times
 * and the block number between those steps, while the counters that the getters return live in the
 * tester itself. Text goes through Line, which feeds the kept lines, the sink and the report.
 * Intervals go through Count, which feeds the short-interval totals and the histogram. The returns
 * of Run pass through Finish, which commits the report or, after a stop, drops it together with
 * the counted values.
 */
#include "zca/ZCAtester.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/TextRules.h"
#include "formats/ChannelData.h"
#include "formats/ZCAfile.h"
#include "zca/ZCAtestReport.h"

// columns_ is declared before scale_, so it is already set when scale_ is worked out from it. 360
// columns give 40 per decade; fewer than 9 give a scale of 0, which turns the histogram off in
// Count.
ZCAtester::ZCAtester(int columns) : columns_(columns > 0 ? columns : 0), scale_(columns_ / 9) {}

int ZCAtester::BarHeight(uint32_t count, uint32_t largest, int room) {
    if (largest == 0 || room <= 0) return 0;
    // Worked out in double because the product of two large counters and pixels can pass 32 bits.
    // A count of 50 against a largest of 200 in 80 pixels gives 20; fractions are cut off, so a
    // small count can have height 0.
    return int(std::trunc(double(count) * double(room) / double(largest)));
}

std::string ZCAtester::FormatTime(const VRT64& t) { return t.Format("YYYYMMDD hhmm ssdddddd"); }

namespace {
// Takes the largest unit off first and carries the remainder down. 90061000001 microseconds become
// 1 day, 1 hour, 1 minute, 1 second and 1 microsecond. A negative time is treated as zero, so the
// fields are never negative.
void Split(int64_t v, int64_t& days, int& h, int& m, int& s, int& us) {
    if (v < 0) v = 0;
    days = v / VRT64::Day;
    v %= VRT64::Day;
    h = int(v / VRT64::Hour);
    v %= VRT64::Hour;
    m = int(v / VRT64::Minute);
    v %= VRT64::Minute;
    s = int(v / VRT64::Second);
    us = int(v % VRT64::Second);
}
}  // namespace

// The day count is split off and not printed: a time of 25 hours reads "0100 00.000000".
// FormatDuration is the one that shows the days.
std::string ZCAtester::FormatClock(const VRT64& t) {
    int64_t d;
    int h, m, s, us;
    Split(t.GetValue(), d, h, m, s, us);
    char text[48];
    std::snprintf(text, sizeof text, "%02d%02d %02d.%06d", h, m, s, us);
    return text;
}

std::string ZCAtester::FormatDuration(const VRT64& t) {
    int64_t d;
    int h, m, s, us;
    Split(t.GetValue(), d, h, m, s, us);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld %02d%02d %02d.%06d", static_cast<long long>(d), h, m, s, us);
    return text;
}

// Needs report_ when a report is asked for, and Run sets that pointer only for its own duration.
// The report is opened by the first line that arrives. If that fails, WriteLine ignores the text
// and the test goes on without a report.
void ZCAtester::Line(const std::string& text) {
    if (keepLines_) lines_.push_back(text);
    if (sink_) sink_(text);
    if (!makeReport_) return;
    if (!report_->IsOpen() && !reportTried_) {
        // One try a run: a report that cannot be opened is said once, not at
        // every line.
        reportTried_ = true;
        if (!report_->Open(reportPath_)) reportError_ = "Cannot open error file";
    }
    report_->WriteLine(text);
}

void ZCAtester::Line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = TextRules::VPrintf(format, args);
    va_end(args);
    Line(text);
}

// Books one interval in the caller's short count and lowest value, in the totals of the file and
// in the histogram. With several channels the caller passes a channel's own counters, and the
// totals are updated as well.
void ZCAtester::Count(int64_t interval, int& shortCount, int& lowest) {
    if (interval < kShortInterval) {
        ++shortCount;
        if (interval < lowest) lowest = int(interval);
        // For a one-channel file the caller passes the totals themselves. Comparing addresses
        // keeps such an interval from being counted twice.
        if (&shortCount != &shortCount_) {
            ++shortCount_;
            if (interval < lowest_) lowest_ = int(interval);
        }
    }
    // The logarithm needs an interval of at least 1. At 40 columns per decade, 1000 microseconds
    // fall in column 3 * 40 = 120. Intervals inside the table are looked up, longer ones are
    // computed by the same formula.
    if (interval >= 1 && scale_ > 0) {
        const double column = interval < int64_t(columnOf_.size()) ? double(columnOf_[size_t(interval)])
                                                                   : std::trunc(std::log10(double(interval)) * scale_);
        // Intervals beyond the last column are left out. With 360 columns and the 8 spare ones the
        // histogram reaches 9.2 decades, about 26 minutes.
        if (column >= 0 && column < double(histogram_.size())) ++histogram_[size_t(column)];
    }
}

void ZCAtester::ClearValues() {
    channels_ = records_ = sectors_ = nonfatal_ = shortCount_ = 0;
    // Lies above kShortInterval, so the first short interval replaces it.
    lowest_ = 100;
    startText_.clear();
    endText_.clear();
    totalText_.clear();
    stats_.clear();
}

int ZCAtester::Finish(int result) {
    if (result == kStopped) {
        // Nothing of a stopped run stays, in the report or the values.
        report_->Abort();
        ClearValues();
        // Goes round Line, so the message stays out of the report, and it is kept even when
        // keepLines_ is off.
        lines_.push_back("Stopped by user");
        if (sink_) sink_("Stopped by user");
        return result;
    }
    // Commit succeeds when no report was opened, so a run without one adds no error here. An
    // earlier failure to open is kept rather than overwritten.
    if (!report_->Commit() && reportError_.empty()) reportError_ = report_->GetErrorText();
    return result;
}

// What the walk over the data blocks carries from block to block.
struct ZCAtester::Walk {
    int n = 0;  // channels
    double dataLength = 0;
    VRT64 expected;  // the start time the next block should report
    VRT64 total, firstRecord;
    // The records' running time, summed here with a check: a file whose
    // times add up past what 64 bits hold is no recording.
    int64_t at = 0;
    std::vector<ZCAfile::Record> batch = std::vector<ZCAfile::Record>(ZCAfile::kMaxRecordsPerBlock);
    uint32_t k = 0;  // the block being read
};

// Writes lines but leaves nonfatal_ alone: odd header values here are warnings and do not change
// the count in the summary.
void ZCAtester::DescribeChannels(ZCAfile& file, int n) {
    for (int c = 1; c <= n; ++c) {
        const ChannelData& ch = file.GetChannel(c);
        Line(std::string());
        std::string name = ch.Name;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        Line("Channel %d named as %s", c, name.c_str());
        const int d = ch.DivisionRatio;
        if (d == 8 || d == 16 || d == 32)
            Line("Channel %d Divratio = %d", c, d);
        else
            Line("Warning: Channel %d Divratio not 8, 16 or 32 ( = %d) - continuing", c, d);
        // The header holds whole numbers: degrees times 1000000 and elevation times 100. A stored
        // latitude of 51500000 is printed as 51.50000.
        const double lat = ch.Latitude / 1000000.0, lon = ch.Longitude / 1000000.0, ele = ch.Elevation / 100.0;
        if (lat > -90 && lat < 90)
            Line("Channel %d Latitude = %.5f", c, lat);
        else
            Line("Warning: Channel %d Latitude out of range ( = %.5f) - continuing", c, lat);
        if (lon >= -180 && lon <= 180)
            Line("Channel %d Longitude = %.5f", c, lon);
        else
            Line("Warning: Channel %d Longitude out of range ( = %.5f) - continuing", c, lon);
        if (ele >= -500 && ele <= 10000)
            Line("Channel %d Elevation = %.2f", c, ele);
        else
            Line("Warning: Channel %d Elevation out of range ( = %.2f) - continuing", c, ele);
    }
}

// One data block, w.k, the file at its start: its records counted and its
// header's values checked; false after a fatal line.
bool ZCAtester::TestBlock(ZCAfile& file, Walk& w) {
    const int n = w.n;
    const uint32_t k = w.k;
    std::vector<ZCAfile::Record>& batch = w.batch;
    const VRT64 blockStart = file.GetBlockStartTime();
    if (blockStart != w.expected) {
        Line("NonFatal: Sector %d reports start time of %s\n\tFound %s", int(k), FormatTime(blockStart).c_str(),
             FormatTime(w.expected).c_str());
        ++nonfatal_;
    }
    VRT64 blockTotal;
    // records_ still holds the count from the blocks before this one, which is what the block
    // header should report. The check must therefore come before the loop that raises it.
    if (file.GetBlockPriorRecords() != records_) {
        Line("NonFatal: PriorRecords reports %d, Found %d", int(file.GetBlockPriorRecords()), records_);
        ++nonfatal_;
    }
    const int count = file.GetBlockRecordCount();
    // r moves on in the inner loop, by the number of records handled. If 300 records are due and
    // the first read returns 120, r becomes 121 and the next read asks for 180.
    for (int r = 1; r <= count;) {
        // The block's records a batch at a time; a block whose records
        // end early reads on into the next, as record by record.
        const int got = file.ReadRecords(batch.data(), std::min(count - r + 1, int(batch.size())));
        // A read that returns nothing or an error still makes one pass, with a delta of 0, and so
        // reaches the fatal branch. Without that pass r would stand still and the outer loop would
        // not end.
        for (int i = 0; i < std::max(got, 1); ++i, ++r) {
            const int64_t delta = got > 0 ? batch[size_t(i)].delta : 0;
            if (delta <= 0) {
                if (got < 0 && file.TakeErrorText() == ZCAfile::kTimeOutOfRange)
                    Line("Fatal: Record time out of range @ sector %d record %d", int(k), r);
                else
                    Line("Fatal: getNextTransitionUnits failed @ sector %d record %d", int(k), r);
                return false;
            }
            // w.at starts at the file's start time, so this guards the absolute time of the record
            // and not just the sum of the intervals.
            if (__builtin_add_overflow(w.at, delta, &w.at)) {
                Line("Fatal: Record time out of range @ sector %d record %d", int(k), r);
                return false;
            }
            const ZCAfile::Record& record = batch[size_t(i)];
            const VRT64 running = record.time;
            // In a one-channel file the time since the previous record is the channel's interval.
            // With more channels a record may name just some of them, so the interval runs from
            // the channel's own previous record: with a start at 0, channel 1 at 5 and 20 and
            // channel 2 at 12, the intervals are 5 and 15 for the first and 12 for the second.
            if (n == 1) {
                if (delta < kShortInterval)
                    Line("Short Period %lld in sector %d record %d", static_cast<long long>(delta), int(k), r);
                Count(delta, shortCount_, lowest_);
            } else {
                for (int j = 0; j < record.channelCount; ++j) {
                    ChannelStats& s = stats_[size_t(record.channels[j])];
                    if (s.first == 0) s.first = running;
                    s.last = running;
                    ++s.records;
                    // Must be taken before previous is overwritten. Run sets previous to the start
                    // time, so a channel's first interval is measured from the start of the file.
                    const VRT64 interval = running - s.previous;
                    s.previous = running;
                    s.sum += interval;
                    Count(interval.GetValue(), s.shortCount, s.lowest);
                }
            }
            ++records_;
            if (records_ == 1) w.firstRecord = running;
            // Progress is reported once in 16 records, to keep the callback's cost low on large
            // files.
            if ((records_ & 15) == 0 && progress_) {
                // Where the record ends: where the next begins.
                const double after = i + 1 < got ? double(batch[size_t(i + 1)].position) : file.GetPosition();
                // Positions count from the start of the file and dataLength does not, so the n + 1
                // blocks ahead of the data are taken off: 2560 bytes for 4 channels.
                progress_(after - double(n + 1) * 512, w.dataLength);
            }
            blockTotal += delta;
        }
    }
    const VRT64 reported = file.GetBlockReportedTotal();
    if (blockTotal != reported) {
        Line("NonFatal: TotalTime reported in sector %d = %s\n\tFound %s", int(k), FormatClock(reported).c_str(),
             FormatClock(blockTotal).c_str());
        ++nonfatal_;
    }
    w.total += blockTotal;
    totalText_ = FormatDuration(w.total);
    // Goes on from the start this block reports, not from the one that was expected. A single gap
    // is therefore reported once instead of again at the blocks after it.
    w.expected = blockStart + blockTotal;
    return true;
}

void ZCAtester::Summarise(const std::string& path, const Walk& w) {
    const int n = w.n;
    Line(std::string());
    Line("Summary for ZCAfile   %s", path.c_str());
    Line(std::string());
    Line("Total number of records = %d", records_);
    Line("In %d data sectors", sectors_);
    if (shortCount_ == 0)
        Line("No transitions under 10 us");
    else
        Line("%d transitions under 10 us, lowest value = %d", shortCount_, lowest_);
    Line("Start Time = %s", startText_.c_str());
    Line("Time of first transition = %s", FormatTime(w.firstRecord).c_str());
    // This is the last block's reported start plus that block's own total. Where the blocks do not
    // follow on from each other, it can differ from the start time plus the sum below.
    Line("Time of last transition = %s", endText_.c_str());
    Line("Sum of all transitions = %s", FormatDuration(w.total).c_str());
    Line(std::string());
    // stats_ is filled only for files of several channels; for one channel the totals above
    // already say it all.
    for (int c = 1; n > 1 && c <= n; ++c) {
        const ChannelStats& s = stats_[size_t(c)];
        Line("Report for Channel %d", c);
        Line("\tFirst transition at: %s", FormatTime(s.first).c_str());
        Line("\tLast transition at:  %s", FormatTime(s.last).c_str());
        Line("\tSum of all transitions = %s", FormatDuration(s.sum).c_str());
        Line("\tNumber of records = %d", s.records);
        if (s.shortCount == 0)
            Line("\tNo transitions under 10 us");
        else
            Line("\t%d transitions under 10 us, lowest value = %d", s.shortCount, s.lowest);
        Line(std::string());
    }
    if (nonfatal_ == 0)
        Line("OK - no errors");
    else
        Line("OK - %d nonfatal errors", nonfatal_);
}

int ZCAtester::Run(const std::string& path) {
    ClearValues();
    lines_.clear();
    reportError_.clear();
    reportTried_ = false;
    reportPath_ = ZCAtestReport::PathFor(path);
    auto report = std::make_unique<ZCAtestReport>();
    report_ = report.get();
    // Clears the pointer on whichever return is taken. It is declared after report and so runs
    // before the report is destroyed, and report_ never points at a dead object.
    struct Detach {
        ZCAtestReport*& r;
        ~Detach() { r = nullptr; }
    } detach{report_};
    histogram_.assign(size_t(columns_) + 8, 0);
    // The column of every short interval, worked out once: most intervals of
    // bat calls are far below the table's end.
    if (scale_ > 0 && columnOf_.empty()) {
        // Built once and kept for later runs, as the number of columns is fixed by the
        // constructor. Entry 0 stays 0 and is not looked up, because Count leaves out intervals
        // below 1.
        columnOf_.resize(65536);
        for (size_t d = 1; d < columnOf_.size(); ++d)
            columnOf_[d] = uint16_t(std::trunc(std::log10(double(d)) * scale_));
    }

    Line(std::string());
    Line("Starting test on ZCAfile   %s", path.c_str());
    auto file = std::make_unique<ZCAfile>();
    file->SetFileName(path);
    const int opened = file->Open();
    if (opened == 0) {
        Line("Fatal: File empty - terminating");
        return Finish(kFatal);
    }
    if (opened < 0) {
        Line("Fatal: LoadOpen failed - terminating");
        return Finish(kFatal);
    }
    const int n = file->GetChannelCount();
    channels_ = n;
    // Has to pass before the count is used to size stats_, to find the first data block and to
    // loop over the channels.
    if (n < 1 || n > ZCAfile::kMaxChannels) {
        Line("Fatal: Illegal number of channels - terminating");
        return Finish(kFatal);
    }
    Walk w;
    w.n = n;
    w.dataLength = file->GetDataLength();
    if (progress_) progress_(0, w.dataLength);
    const int utc = file->GetUtcOffset();
    if (utc < -ZCAfile::kUtcLimit || utc > ZCAfile::kUtcLimit) {
        Line("NonFatal: Illegal time zone of %d - continuing", utc);
        ++nonfatal_;
    }
    DescribeChannels(*file, n);
    Line(std::string());
    const VRT64 start = file->GetStartTime();
    w.expected = start;
    startText_ = FormatTime(start);
    if (start < VRT64(1980, 1, 1, 0, 0, 0, 0) || start > VRT64(2100, 1, 1, 0, 0, 0, 0))
        Line("Warning: Start Time out of range ( = %s) - continuing", startText_.c_str());
    else
        Line("Start Time = %s", startText_.c_str());
    if (n > 1) {
        // One entry more than there are channels, so that channel numbers, which start at 1, index
        // it directly.
        stats_.assign(size_t(n) + 1, ChannelStats());
        for (auto& s : stats_) s.previous = start;
    }

    w.at = start.GetValue();
    w.k = uint32_t(n + 1);
    int seek;
    // 1 means a block was found and 0 the end of the data; other results are failures and are told
    // apart after the loop. The stop flag is looked at once per block.
    while ((seek = file->SeekBlock(w.k)) == 1) {
        if (StopRequested()) return Finish(kStopped);
        w.k = file->GetBlockNumber();
        ++sectors_;
        if (!TestBlock(*file, w)) return Finish(kFatal);
        ++w.k;
    }
    if (seek != 0) {
        Line(std::string());
        Line("Summary for ZCAfile   %s", path.c_str());
        Line("Fatal: LoadDataSector failed - terminating");
        return Finish(kFatal);
    }
    // Compares the blocks walked with the length of the data. With 2 channels and 10 data blocks k
    // runs from 3 to 13, and 512 * 10 must equal the data length; an early end or a partial block
    // at the end fails here. A file without data passes, with 0 records.
    if (w.dataLength != 512.0 * double(w.k - uint32_t(n + 1))) {
        Line(std::string());
        Line("Summary for ZCAfile   %s", path.c_str());
        Line("Fatal: LoadDataSector returned unexpected 0 - terminating");
        return Finish(kFatal);
    }
    if (progress_) progress_(w.dataLength, w.dataLength);
    endText_ = FormatTime(w.expected);
    Summarise(path, w);
    return Finish(kCompleted);
}
