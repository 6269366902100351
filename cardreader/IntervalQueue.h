#pragma once
// The download's interval queue: intervals of the card wait here until the
// next resynchronisation ties them to the module's clock, then go out
// stretched or shrunk so that they cover the clock's span. Scaling is
// drift-free: the output intervals always add up to the rounded scaled sum
// of the input, never to a sum of rounded pieces.
//
// Times are VRT64 (microseconds); spans are compared in seconds. Intervals
// are microseconds. One thread; the object lives for the program's run, so
// the scale of the last good resynchronisation carries over to the next
// download (Reset with intervals still queued starts again from 1.0).
#include <cstdint>
#include <deque>

#include "core/VRT64.h"

class IntervalQueue {
public:
    // Where the intervals go (the ZC file object and/or the ZCA file).
    class Output {
    public:
        virtual ~Output() = default;
        virtual void Interval(std::int64_t us) = 0;
        // Ends the current ZC recording (its pending call is written).
        virtual void EndRecording() = 0;
        // The clock note of the ZC files: (0, 0) clears it.
        virtual void ClockNote(double clockSpan, double intervalSpan) = 0;
    };

    // More queued intervals than this and output may not wait any longer.
    static constexpr std::size_t kMostQueued = 1'000'000;
    // Resynchronisations over less data than this wait for the next one.
    static constexpr double kShortestSpan = 200.0;  // s

    explicit IntervalQueue(Output& out) : out_(out) {}

    void Push(std::int64_t us) { queue_.push_back(us); }
    void Push(const std::int64_t* us, int count) { queue_.insert(queue_.end(), us, us + count); }
    std::size_t Size() const { return queue_.size(); }
    double Scale() const { return scale_; }
    bool ClockNoteOn() const { return clockNote_; }

    // A restart at t: the previous and the current resynchronisation
    // times all become t.
    void Restart(VRT64 t) { prevA_ = prevO_ = prevI_ = lastA_ = lastO_ = lastI_ = t; }
    VRT64 PreviousO() const { return prevO_; }
    VRT64 PreviousI() const { return prevI_; }

    // Drops queued intervals unwritten and starts again from scale 1.0
    // (nothing when the queue is empty).
    void Reset();
    // A resynchronisation record: a and o its two times, i the data clock
    // at its first interval. Sends the queue out corrected to the clock, or
    // keeps it waiting when the data span is under kShortestSpan.
    void Resynchronise(VRT64 a, VRT64 o, VRT64 i);
    // Sends the queue out with the current scale, then ends the recording
    // (also when nothing was queued: a call may still be pending).
    void Close();
    // Sends the queue out with the current scale.
    void Drain();

private:
    void Scaled();
    void Remember(VRT64 a, VRT64 o, VRT64 i) { prevA_ = a, prevO_ = o, prevI_ = i; }

    Output& out_;
    std::deque<std::int64_t> queue_;
    double scale_ = 1.0;
    bool clockNote_ = false;
    VRT64 prevA_, prevO_, prevI_;
    VRT64 lastA_, lastO_, lastI_;
};

// Intervals from this long on reach the outputs in pieces.
inline constexpr std::int64_t kLongInterval = std::int64_t(1) << 31;

// The pieces an interval reaches the outputs in: intervals of 2^31 us and
// more go out as pieces of 0x3F000000 us and a remainder. Nothing for an
// interval of 0 or less.
template <class Fn>
void ForEachIntervalPiece(std::int64_t v, Fn&& fn) {
    constexpr std::int64_t kPiece = 0x3F000000;
    while (v > 0) {
        const std::int64_t p = v < kLongInterval ? v : kPiece;
        fn(p);
        v -= p;
    }
}
