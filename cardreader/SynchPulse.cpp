/*
 * Intervals pass one by one through a small state machine: count_ tracks how far a train has
 * matched, buffer_ holds the candidate, and queue_ holds the last whole train and what followed
 * it. A failed candidate goes back to queue_ in its order, so the minute's sum stays complete.
 * When the next train completes, the queue is rescaled and written, and the closing train starts
 * the new queue.
 */
#include "cardreader/SynchPulse.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr std::int64_t kMinute = 60'000'000;

VRT64 CutToMinute(VRT64 t) {
    int y, mo, d, h, mi, s, us;
    if (!t.GetFields(y, mo, d, h, mi, s, us)) return t;
    return VRT64(y, mo, d, h, mi, 0, 0);
}

}  // namespace

void SynchPulse::Reset() {
    established_ = false;
    queue_.clear();
    buffer_.clear();
    seen_ = false;
    count_ = 0;
}

// Unlike after Reset, established_ stays set, so minutes after the gap use the same offset_.
void SynchPulse::EndStretch() {
    queue_.clear();
    buffer_.clear();
    seen_ = false;
    count_ = 0;
}

// Intervals before the first whole train are dropped, having no minute to belong to.
void SynchPulse::Keep(std::int64_t v) {
    if (seen_) queue_.push_back(v);
}

void SynchPulse::KeepBuffer() {
    if (seen_) queue_.insert(queue_.end(), buffer_.begin(), buffer_.end());
    buffer_.clear();
}

int SynchPulse::FindSynchPulse(std::int64_t v, VRT64 clock) {
    if (v >= 99 && v <= 101) {
        // A train may begin here; what was buffered was no train.
        KeepBuffer();
        (seen_ ? endPulse_ : startPulse_) = clock;
        buffer_.assign(1, v);
        count_ = 1;
        return 0;
    }
    if (v >= 49 && v <= 51 && count_ >= 1 && count_ <= 40) {
        buffer_.push_back(v);
        ++count_;
        return 0;
    }
    if (v >= 991 && v <= 1009 && count_ == 41) {
        out_.Log("40T10K synch pulse found", clock);
        if (seen_) {
            int r;
            if (established_) {
                r = CorrectResynch(startPulse_, endPulse_, firstPulse_, false);
            } else {
                firstPulse_ = startPulse_;
                r = CorrectResynch(startPulse_, endPulse_, firstPulse_, true);
                established_ = true;
            }
            if (r < 0) return r;
            startPulse_ = endPulse_;
        }
        seen_ = true;
        // The train opens the next minute.
        queue_.assign(buffer_.begin(), buffer_.end());
        queue_.push_back(v);
        buffer_.clear();
        count_ = 0;
        return 0;
    }
    KeepBuffer();
    Keep(v);
    count_ = 0;
    return 0;
}

int SynchPulse::CorrectResynch(VRT64 start, VRT64 end, VRT64 first, bool isFirst) {
    if (queue_.empty()) return 0;
    if (isFirst) {
        // Pulses go onto the nearest whole minute.
        const int s = first.GetSecond();
        // A first train at second 20 gives -20 s, one at second 50 gives +10 s.
        offset_ = (s < 30 ? -s : 60 - s) * std::int64_t(1'000'000);
    }
    VRT64 e = end + offset_;
    VRT64 d = start + offset_;
    const double apart = static_cast<double>((e - d).GetValue()) / 1e6;
    const auto seconds = static_cast<std::int64_t>(std::round(apart));
    // Rounding lets trains 59.6 s apart pass as 60; a gap of 120 s keeps the file too, but its
    // data are dropped below.
    if (seconds % 60 != 0) {
        // The pulses left the minute grid: the file ends here.
        if (!out_.NewFile()) return -1;
    }
    e = CutToMinute(e);
    d = CutToMinute(d);
    // The queue is tested again because NewFile may have reset this object.
    if ((e - d).GetValue() != kMinute || queue_.empty()) {
        queue_.clear();
        return 0;
    }
    std::int64_t sum = 0;
    for (const std::int64_t v : queue_) sum += v;
    if (sum < 59'940'000 || sum > 60'060'000) {
        queue_.clear();
        return 0;
    }
    const double scale = static_cast<double>(kMinute) / static_cast<double>(sum);
    if (d != writtenMinute_) {
        out_.WriteTime(d);
        errorSum_ = 0;
    }
    double raw = 0;
    for (const std::int64_t v : queue_) {
        raw += static_cast<double>(v);
        // errorSum_ is the total written so far, so rounding does not build up: at scale 1.0004,
        // two intervals of 1000 come out as 1000 and 1001.
        const double w = std::trunc(scale * raw - errorSum_ + 0.5);
        errorSum_ += w;
        out_.WriteDelta(static_cast<std::int64_t>(w));
    }
    queue_.clear();
    // What is left is the rounding carried into the next minute.
    errorSum_ -= static_cast<double>(kMinute);
    if (errorSum_ <= -1 || errorSum_ >= 1) {
        char text[96];
        std::snprintf(text, sizeof text, "Accumulated more than tolerable error\nError = %f", errorSum_);
        out_.Warn(text);
        errorSum_ = 0;
    }
    writtenMinute_ = e;
    return 0;
}
