/*
 * Holds intervals until clock readings show how long they lasted, then sends them out.
 * Resynchronise compares the clock's span with the data's since the remembered base times: a near
 * match rescales the queue, a larger mismatch cuts or pads it. Drain and Close send what waits at
 * the last accepted scale and move the base to the latest times given.
 */
#include "cardreader/IntervalQueue.h"

#include <cmath>

void IntervalQueue::Reset() {
    if (queue_.empty()) return;
    scale_ = 1.0;
    clockNote_ = false;
    out_.ClockNote(0, 0);
    queue_.clear();
}

void IntervalQueue::Scaled() {
    // Each output interval is what brings the output sum to the scaled
    // input sum so far: rounding never accumulates.
    double raw = 0, sent = 0;
    for (const std::int64_t v : queue_) {
        raw += static_cast<double>(v);
        // Three intervals of 100 at scale 1.004 go out as 100, 101 and 100: 301 in all, where
        // rounding each alone gives 300.
        const auto e = static_cast<std::int64_t>(scale_ * raw - sent + 0.5);
        sent += static_cast<double>(e);
        out_.Interval(e);
    }
    queue_.clear();
}

void IntervalQueue::Drain() {
    if (queue_.empty()) return;
    Scaled();
    Remember(lastA_, lastO_, lastI_);
}

void IntervalQueue::Close() {
    if (!queue_.empty()) {
        Scaled();
        Remember(lastA_, lastO_, lastI_);
    }
    out_.EndRecording();
}

void IntervalQueue::Resynchronise(VRT64 a, VRT64 o, VRT64 i) {
    lastA_ = a, lastO_ = o, lastI_ = i;
    if (queue_.empty()) return;
    const double iSpan = static_cast<double>((i - prevI_).GetValue()) / 1e6;
    // The base times stay, so the next call measures over all the data still waiting.
    if (iSpan < kShortestSpan) return;
    if (o > prevO_ && i > prevI_) {
        const double oSpan = static_cast<double>((o - prevO_).GetValue()) / 1e6;
        const double ratio = oSpan / iSpan;
        if (ratio > 0.995 && ratio < 1.005) {
            if (clockNote_) {
                clockNote_ = false;
                out_.ClockNote(0, 0);
            }
            scale_ = ratio;
            Scaled();
        } else {
            // Clock and data disagree beyond correction: the files say so,
            // and the data are cut or padded to the clock's span.
            clockNote_ = true;
            out_.ClockNote(oSpan, iSpan);
            const double r = iSpan - oSpan;
            const auto u = static_cast<std::int64_t>(r * 1e6 + 0.5);
            const double oSpanUs = oSpan * 1e6;
            const auto t = static_cast<std::int64_t>(std::floor(oSpanUs + 0.5));
            if (r <= 0) {
                std::int64_t sum = 0;
                for (const std::int64_t v : queue_) {
                    out_.Interval(v);
                    sum += v;
                }
                out_.EndRecording();
                // The next file starts where the clock says.
                const auto gap = static_cast<std::int64_t>(oSpanUs - static_cast<double>(sum) + 0.5);
                // With 900 s of intervals against 1000 s of clock, the remaining 100 s goes out as
                // one interval.
                if (gap > 0) out_.Interval(gap);
            } else {
                // The whole excess comes out of the first interval that keeps more than 8 us: with
                // 400 s of data against 300 s of clock, one of 150 s goes out as 50 s.
                const std::int64_t threshold = u + 8;
                std::int64_t acc = 0;
                bool shortened = false;
                for (const std::int64_t v : queue_) {
                    if (!shortened && v > threshold) {
                        out_.Interval(v - u);
                        acc += v - u;
                        shortened = true;
                    } else if (!shortened && acc + v > t) {
                        // Until that cut is made, an interval that would carry the sum past the
                        // clock's span is left out.
                        continue;  // dropped
                    } else {
                        out_.Interval(v);
                        acc += v;
                    }
                }
            }
            queue_.clear();
        }
    }
    Remember(a, o, i);
}
