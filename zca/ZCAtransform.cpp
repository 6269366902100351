/*
 * Lines up the dots of one channel with those of a base channel by a shift in time and one in
 * Doppler. base_ and current_ choose the pair, and both must be set before a guess or a tuning
 * step. FirstGuess finds a rough time shift from a frequency the two have in common; TuneTime,
 * TuneDoppler and FineTune then try ranges of shifts through Sweep and keep the one with the
 * smallest AverageDeviation. AutoShiftAll does this for the usable channels in turn, and
 * SaveToFile appends the outcome to a text file.
 */
#include "zca/ZCAtransform.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"

namespace {

const char kNeedChannels[] = "Cannot procede !\n\nNeed to choose Base channel\nNeed to select channel to modify";

}  // namespace

void ZCAtransform::Begin(const VRT64& start, const std::string& zcaPath) {
    start_ = start;
    for (ZCAtransformData& d : data_) d.Reset(kSpeedOfSound);
    base_ = 0;
    zcaPath_ = zcaPath;
    // For "a/b.zca" the results go to "a/b_TDOA.txt".
    tdoaPath_ = PathString::WithoutExtension(zcaPath) + "_TDOA.txt";
}

void ZCAtransform::AddDot(int32_t time, int32_t frequency, int channel) {
    if (channel < 1 || channel > kChannels) return;
    Data(channel).AddDot(time, frequency);
}

void ZCAtransform::ZeroAllShifts(bool autoClean, int tolerance) {
    for (int c = 1; c <= kChannels; ++c) Data(c).SetShift(0, 0);
    if (autoClean) CleanAll(tolerance);
}

void ZCAtransform::CleanAll(int tolerance) {
    for (int c = 1; c <= kChannels; ++c) Data(c).Clean(tolerance);
}

// Averages the distance in frequency between the channel's shifted dots and the base at the same
// time, skipping times where the base has no frequency. Distances of 200 and 400 give 300. The
// result is -1 when nothing could be compared, which keeps that apart from a perfect 0. lastCount
// stays set for SaveToFile.
double ZCAtransform::AverageDeviation(int channel) {
    const ZCAtransformData& b = Data(base_);
    lastCount = 0;
    lastSum = 0;
    for (const ZCAdata& d : Data(channel).Dots()) {
        if (d.state != 2) continue;
        const double f = b.FrequencyAt(d.shiftedTime);
        if (f > 0) {
            ++lastCount;
            lastSum += std::fabs(f - d.shiftedFrequency);
        }
    }
    return lastCount ? lastSum / lastCount : -1;
}

bool ZCAtransform::CheckChannels() {
    if (base_ == 0 || current_ == 0) {
        error_ = kNeedChannels;
        return false;
    }
    if (Data(current_).excluded) {
        error_ = "Channel to modify has been excluded";
        return false;
    }
    return true;
}

bool ZCAtransform::FirstGuess() {
    if (!CheckChannels()) return false;
    ZCAtransformData& b = Data(base_);
    ZCAtransformData& c = Data(current_);
    b.ComputeStatistics();
    c.ComputeStatistics();
    // The range both channels cover: 20000 to 50000 and 40000 to 80000 leave 40000 to 50000. When
    // the low end lies above the high end they share nothing.
    const int low = std::max(b.lowest, c.lowest);
    const int high = std::min(b.highest, c.highest);
    if (high < low) {
        error_ = "No overlap in frequency";
        return false;
    }
    if (!c.FindTriple(low, high)) {
        error_ = "Cannot find overlapping frequency";
        return false;
    }
    if (!b.FindTimeAtFrequency(c.tripleFrequency)) {
        error_ = "Cannot find overlapping frequency in Base channel";
        return false;
    }
    // Adds to the shift already there instead of replacing it: a shift of 100 with the base at
    // 1500 and the channel at 1200 becomes 400. The Doppler shift is left alone.
    c.SetShift(c.timeShift + (b.foundTime - c.tripleTime), c.dopplerShift);
    return true;
}

void ZCAtransform::Apply(int t, int d) { Data(current_).SetShift(t, d); }

// Varies one of the two shifts and holds the other. Trying a value really moves the channel's
// dots, so the best value has to be applied again at the end. On a tie the first value tried wins.
// done belongs to the caller and runs on over several sweeps.
int ZCAtransform::Sweep(bool time, int from, int to, int step, const Progress& progress, int& done, int total,
                        int advance) {
    ZCAtransformData& c = Data(current_);
    const int keepTime = c.timeShift, keepDoppler = c.dopplerShift;
    double best = -1;
    int bestValue = 0;
    for (int v = from; v <= to; v += step) {
        if (time)
            Apply(v, keepDoppler);
        else
            Apply(keepTime, v);
        const double dev = AverageDeviation(current_);
        if (dev >= 0 && (best < 0 || dev < best)) {
            best = dev;
            bestValue = v;
        }
        done += advance;
        // Both ends of a range are tried, so 101 time steps of 10 add up to 1010 against a total
        // of 1000. The cap keeps the progress within its total.
        if (progress) progress(std::min(done, total), total);
    }
    if (time)
        Apply(bestValue, keepDoppler);
    else
        Apply(keepTime, bestValue);
    return bestValue;
}

bool ZCAtransform::TuneTime(const Progress& progress) {
    if (!CheckChannels()) return false;
    const int s = Data(current_).timeShift;
    int done = 0;
    Sweep(true, s - 500, s + 500, 10, progress, done, 1000, 10);
    return true;
}

bool ZCAtransform::TuneDoppler(const Progress& progress) {
    if (!CheckChannels()) return false;
    const int d = Data(current_).dopplerShift;
    int done = 0;
    Sweep(false, d - 30000, d + 30000, 50, progress, done, 60000, 50);
    return true;
}

bool ZCAtransform::FineTune(const Progress& progress) {
    if (!CheckChannels()) return false;
    ZCAtransformData& c = Data(current_);
    // The step follows the channel's lowest frequency; measure it when no
    // first guess has yet.
    if (!c.statisticsDone) c.ComputeStatistics();
    int step = 0;
    if (c.lowest > 0 && c.lowest < ZCAtransformData::kNoLowest) {
        // The step shrinks as the lowest frequency falls. With a ratio of 16 and a lowest value of
        // 40000000 the period is 400 / 2 = 200; half that frequency gives 400 and so half the
        // step.
        const int64_t period = static_cast<int64_t>(std::trunc(c.divisionRatio * 1e9 / c.lowest + 0.5)) / 2;
        if (period > 0) step = static_cast<int>(std::trunc(kSpeedOfSound / double(period) / 5 * 1000 + 0.5));
    }
    if (step < 1) step = 50;  // no usable frequency: the coarse Doppler step
    const int s = c.timeShift, d = c.dopplerShift;
    // Three time sweeps of 100 steps, one Doppler sweep over 60000 and one over 20000. A step of
    // 50 gives 1200 + 300 + 400 = 1900.
    const int total = 60000 / step + 300 + 20000 / step;
    int done = 0;
    // The two shifts affect each other, so they are tuned in turn. The time sweeps stay centred on
    // the starting value s and cannot drift further than 500 from it; the second Doppler sweep
    // searches closely around the result of the first.
    Sweep(true, s - 500, s + 500, 10, progress, done, total, 1);
    const int d1 = Sweep(false, d - 30000, d + 30000, step, progress, done, total, 1);
    Sweep(true, s - 500, s + 500, 10, progress, done, total, 1);
    Sweep(false, d1 - 10000, d1 + 10000, step, progress, done, total, 1);
    Sweep(true, s - 500, s + 500, 10, progress, done, total, 1);
    return true;
}

bool ZCAtransform::Usable(int channel) const {
    return channel >= 1 && channel <= kChannels && channel != base_ && !Data(channel).excluded &&
           Data(channel).HasKeptDots();
}

int ZCAtransform::NextUsable(int step) const {
    // With no current channel the search begins just outside the range, so that a step of 1 tries
    // channel 1 first and a step of -1 the last channel.
    int c = current_ == 0 ? (step > 0 ? 0 : 1) : current_;
    // A full round ends on the current channel itself, which is returned when no other one is
    // usable.
    for (int i = 0; i < kChannels; ++i) {
        c = ((c - 1 + step + kChannels) % kChannels) + 1;
        if (Usable(c)) return c;
    }
    return 0;
}

bool ZCAtransform::AutoShiftAll(const Progress& progress) {
    if (base_ == 0) {
        error_ = "Must choose base channel first";
        return false;
    }
    for (int c = 1; c <= kChannels; ++c) {
        if (!Usable(c)) continue;
        current_ = c;
        // A channel without a frequency in common keeps its shifts; the
        // fine tune still runs from them, as the dialog's buttons would.
        FirstGuess();
        // A failed guess is not a failure of the whole run, so its message is not left for the
        // caller.
        error_.clear();
        FineTune(progress);
    }
    return true;
}

bool ZCAtransform::SaveToFile() {
    if (base_ == 0) {
        error_ = "No Base channel selected";
        return false;
    }
    RegularFile::Failure why = RegularFile::Failure::None;
    std::FILE* f = RegularFile::OpenAppendStream(tdoaPath_, &why);
    if (!f) {
        error_ = why == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(tdoaPath_)
                                                         : "Cannot open output file";
        return false;
    }
    std::string text;
    // The position of an append stream is not certain before the first write, so it is moved to
    // the end. Position 0 there means a new file, which gets the heading lines once.
    std::fseek(f, 0, SEEK_END);
    if (std::ftell(f) == 0)
        text +=
            "T\tTDOA "
            "File\r\nF\tChannel\tIsExcluded\tIsBase\tDivrat\tCallStart\tDuration\tFmin\tFmax\tNdots\tNcorrelated\tXshif"
            "t\tVshift\tAvDeviation\r\n";
    int64_t earliest = 1000000000;
    for (int c = 1; c <= kChannels; ++c) {
        ZCAtransformData& d = Data(c);
        if (d.Count() == 0) continue;  // a channel without dots has no first-dot time
        // Refreshes the duration and the frequency limits printed in the rows below.
        if (d.HasKeptDots()) d.ComputeStatistics();
        earliest = std::min<int64_t>(earliest, d.firstDotTime);
    }
    const char* pattern = "YYYYMMDD hhmm:ssdddddd";
    text += TextRules::Printf("P\t%s @ %s\r\n", zcaPath_.c_str(), (start_ + earliest).Format(pattern).c_str());
    for (int c = 1; c <= kChannels; ++c) {
        ZCAtransformData& d = Data(c);
        if (d.excluded || !d.HasKeptDots()) {
            // A channel that is left out still gets a row with all its columns, so each save has
            // the same number of rows.
            text +=
                TextRules::Printf("C\t%d\t%d\t%d\t%d\t%s\t%7.3f\t%10.6f\t%10.6f\t%d\t%d\t%+8.3f\t%+7.3f\t%10.3f\r\n", c,
                                  1, 0, d.divisionRatio, "", 0.0, 0.0, 0.0, 0, 0, 0.0, 0.0, 0.0);
            continue;
        }
        double deviation = 0;
        int correlated = 0;
        if (c != base_) {
            // AverageDeviation must run before lastCount is read, as it sets it. Its -1 for
            // nothing to compare is written as 0, with a count of 0. The base is not compared with
            // itself and keeps both zeros.
            deviation = std::max(0.0, AverageDeviation(c));
            correlated = lastCount;
        }
        text += TextRules::Printf("C\t%d\t%d\t%d\t%d\t%s\t%7.3f\t%10.6f\t%10.6f\t%d\t%d\t%+8.3f\t%+7.3f\t%10.3f\r\n", c,
                                  0, c == base_ ? 1 : 0, d.divisionRatio,
                                  (start_ + int64_t(d.firstDotTime)).Format(pattern).c_str(), d.duration / 1000.0,
                                  d.lowest / 1e6, d.highest / 1e6, d.KeptCount(), correlated, d.timeShift / 1000.0,
                                  d.dopplerShift / 1000.0, deviation / 1000.0);
    }
    text += "\r\n";
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered text may reach the disk only on closing, so a failed close counts as a failed
    // write.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        error_ = "Error writing to output file";
        return false;
    }
    return true;
}

std::string ZCAtransform::TakeErrorText() {
    std::string e;
    // The swap leaves error_ empty, so a message is handed out once.
    e.swap(error_);
    return e;
}
