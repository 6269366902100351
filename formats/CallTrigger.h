#pragma once
// The call detector of live recording into ZC files. It watches a stream of
// intervals kept in a ring (owned by the file object that configures it),
// and reports the ring range of each recording worth writing: the window
// before a steady reference tone, or a stretch holding at least two pulses
// (runs of smooth interval trains) that ends with a long enough silence or
// fills the longest recording.
//
// Units: intervals, gaps and totals in microseconds; the ring holds one
// interval and one point status per entry. Ring positions are masked with
// ring size - 1 (a power of two). Not shared between threads.
#include <cstdint>

#include "core/VRT64.h"

class CallTrigger {
public:
    CallTrigger() = default;
    ~CallTrigger() = default;

    // Empties the window and all run state; clock and window start 0. The
    // configuration (tests, ring, limits) stays.
    void Reset();
    // The ring (not owned) and the limits: longest window in us, ring
    // request (the window holds at most ringRequest - 2 intervals), the
    // smoothness tolerance in 1/1024, the silence that ends a call in ms,
    // the smooth intervals a pulse needs, the detector's division ratio.
    void Configure(bool toneTest, bool shapeTest, std::int32_t* timesRing, std::uint8_t* statusRing, std::int32_t mask,
                   double referenceFrequency, std::uint32_t longestWindow, std::uint32_t ringRequest,
                   std::int32_t sensitivity, std::uint32_t gapMs, std::uint32_t shortestPulse, int divisionRatio);
    void SetClock(const VRT64& t);
    // 1 when a recording is ready: it is the ring range [from, to) that
    // begins at `start` and lasts `total` us.
    int AddInterval(VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total, std::int32_t interval,
                    std::uint8_t status);
    int CheckWindow(std::int32_t x);
    int CheckShape(std::int32_t x);
    int TakePending(VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total);
    int TakeIfLong(VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total);
    int TakeIfIdle(std::uint32_t idleMs, VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total);

    const std::int32_t* GetRing() const { return times; }
    std::int32_t GetMask() const { return mask; }
    std::int32_t GetHead() const { return head; }
    VRT64 GetClock() const { return clock; }
    std::uint32_t GetWindowCount() const { return windowCount; }
    std::uint32_t GetPulseCount() const { return pulseCount; }
    std::uint32_t GetToneLow() const { return toneLow; }
    std::uint32_t GetToneHigh() const { return toneHigh; }
    std::uint32_t GetLongestWindow() const { return longestWindow; }

private:
    void EmptyWindow();
    void DropOldest();
    void Handout(VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total);
    void SetResult(std::int32_t to, std::uint32_t total);

    std::int32_t* times = nullptr;
    std::uint8_t* statuses = nullptr;
    std::int32_t mask = 0;
    std::int32_t head = 0;
    VRT64 clock;
    std::int32_t tail = 0;
    VRT64 windowStart;
    std::uint32_t windowCount = 0;
    std::uint32_t windowTotal = 0;
    bool shapeTest = false;
    bool toneTest = false;
    std::int32_t sensitivity = 0;
    std::uint32_t gap = 0;
    std::uint32_t shortestPulse = 0;
    std::uint32_t longestWindow = 0;
    std::uint32_t mostIntervals = 0;
    std::int32_t shortestSpan = 0, longestSpan = 0;
    std::uint32_t toneLow = 0, toneHigh = 0;
    std::int32_t toneRunStart = 0;
    std::uint32_t toneRunCount = 0, toneRunTotal = 0;
    bool toneReported = false;
    std::int32_t resultFrom = 0, resultTo = 0;
    VRT64 resultStart;
    std::uint32_t resultTotal = 0;
    std::int32_t lastInterval = 0;
    std::int32_t span1 = 0, span2 = 0, span3 = 0;
    std::uint32_t runLength = 0;
    std::int32_t runStart = 0;
    std::int32_t firstPulseStart = 0;
    std::uint32_t sinceLastPulse = 0;
    std::uint32_t pulseCount = 0;
};
