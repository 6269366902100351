#pragma once
// The "40T10k" synchronisation of the download's ZCA output: the module
// received a pulse train once a minute (one ~100 us interval, forty ~50 us
// intervals, one ~1 ms interval). FindSynchPulse recognises the trains in
// the interval stream and collects the intervals between two trains;
// CorrectResynch scales each complete minute to exactly 60 s and writes it
// into the ZCA file starting at a whole minute. Minutes whose trains are not
// one minute apart, or whose intervals miss 60 s by more than 0.1 %, are
// left out; the next written minute starts with a time record.
//
// Times are VRT64 (microseconds), intervals microseconds. One thread; the
// object lives for the program's run.
#include <cstdint>
#include <string>
#include <vector>

#include "core/VRT64.h"

class SynchPulse {
public:
    class Output {
    public:
        virtual ~Output() = default;
        virtual void WriteTime(VRT64 t) = 0;
        virtual void WriteDelta(std::int64_t us) = 0;
        // Closes the current ZCA file under its final name and opens the
        // next; false when it cannot be opened. Opening resets this object.
        virtual bool NewFile() = 0;
        virtual void Log(const std::string& text, VRT64 t) = 0;
        // A message the user acknowledges.
        virtual void Warn(const std::string& text) = 0;
    };

    explicit SynchPulse(Output& out) : out_(out) {}

    // Full reset: no synchronisation, no minute, no train.
    void Reset();
    // The data are interrupted: the current minute is dropped.
    void EndStretch();
    // One interval; clock is the ZCA clock at its start. 0, or -1 when a
    // new ZCA file could not be opened.
    int FindSynchPulse(std::int64_t v, VRT64 clock);
    // One minute between the trains at start and end. 0, or -1.
    int CorrectResynch(VRT64 start, VRT64 end, VRT64 first, bool isFirst);

    std::int64_t OffsetUs() const { return offset_; }
    std::size_t Queued() const { return queue_.size(); }

private:
    void Keep(std::int64_t v);
    void KeepBuffer();

    Output& out_;
    std::vector<std::int64_t> queue_;
    std::vector<std::int64_t> buffer_;
    int count_ = 0;
    bool seen_ = false;
    bool established_ = false;
    VRT64 startPulse_, endPulse_, firstPulse_;
    VRT64 writtenMinute_;
    std::int64_t offset_ = 0;
    double errorSum_ = 0;
};
