/*
 * Splits a stream of intervals into recordings, adding up times and positions as intervals arrive
 * so that the ring is never rescanned. Configure comes first, then SetClock, because both clear
 * the run state and Configure also zeroes the clock. AddInterval stores one interval, then lets
 * the tone test and the shape test decide whether a range is ready; the Take methods hand out what
 * is left when the caller decides to stop or the input goes quiet. Throughout, windowStart plus
 * windowTotal equals clock. Returned ranges are only positions in the ring, so they must be read
 * before later intervals overwrite them.
 */
#include "formats/CallTrigger.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr std::uint32_t kToneLimit = 64'000;  // us of reference tone that end a recording
// This limit is reached before kToneLimit only when the intervals average less than about 12.5 us.
constexpr std::uint32_t kMostToneIntervals = 5100;
}  // namespace

void CallTrigger::Reset() {
    head = tail = 0;
    clock = VRT64();
    windowStart = VRT64();
    windowCount = windowTotal = 0;
    toneRunStart = 0;
    toneRunCount = toneRunTotal = 0;
    toneReported = false;
    resultFrom = resultTo = 0;
    resultStart = VRT64();
    resultTotal = 0;
    lastInterval = 0;
    span1 = span2 = span3 = 0;
    runLength = 0;
    runStart = 0;
    firstPulseStart = 0;
    sinceLastPulse = 0;
    pulseCount = 0;
}

void CallTrigger::Configure(bool tone, bool shape, std::int32_t* timesRing, std::uint8_t* statusRing,
                            std::int32_t ringMask, double referenceFrequency, std::uint32_t longest,
                            std::uint32_t ringRequest, std::int32_t sens, std::uint32_t gapMs, std::uint32_t shortest,
                            int d) {
    Reset();
    toneTest = tone;
    shapeTest = shape;
    times = timesRing;
    statuses = statusRing;
    mask = ringMask;
    longestWindow = longest;
    // The guard keeps a request below 2 from wrapping to a huge unsigned limit.
    mostIntervals = ringRequest >= 2 ? ringRequest - 2 : 0;
    sensitivity = sens;
    gap = gapMs * 1000;
    shortestPulse = shortest;
    shortestSpan = 4 * d;
    longestSpan = 286 * d;
    // Half the time of d reference cycles, in us, widened by 1% each way. With d = 16 and 40000
    // Hz, f is 200 and the band is 198 to 202. The frequency must not be zero.
    const double f = d * 1'000'000.0 / referenceFrequency * 0.5;
    toneLow = static_cast<std::uint32_t>(std::floor(f - f / 100 + 0.5));
    toneHigh = static_cast<std::uint32_t>(std::floor(f + f / 100 + 0.5));
}

// Any window still held is lost here, so take pending intervals first.
void CallTrigger::SetClock(const VRT64& t) {
    Reset();
    clock = t;
    windowStart = t;
}

void CallTrigger::EmptyWindow() {
    tail = head;
    windowStart = clock;
    windowCount = 0;
    windowTotal = 0;
}

void CallTrigger::DropOldest() {
    const std::uint32_t x = static_cast<std::uint32_t>(times[tail]);
    windowTotal -= x;
    windowStart += static_cast<std::int64_t>(x);
    tail = (tail + 1) & mask;
    if (windowCount > 0) --windowCount;
}

void CallTrigger::SetResult(std::int32_t to, std::uint32_t total) {
    resultStart = windowStart;
    resultFrom = tail;
    resultTo = to;
    resultTotal = total;
}

// Unlike the ranges from SetResult, this one runs up to head and so includes the newest interval.
void CallTrigger::Handout(VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total) {
    start = windowStart;
    from = tail;
    to = head;
    total = windowTotal;
    EmptyWindow();
    toneRunCount = 0;
    pulseCount = 0;
    runLength = 0;
    sinceLastPulse = 0;
}

int CallTrigger::AddInterval(VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total, std::int32_t x,
                             std::uint8_t status) {
    times[head] = x;
    statuses[head] = status;
    clock += static_cast<std::int64_t>(static_cast<std::uint32_t>(x));
    head = (head + 1) & mask;
    windowTotal += static_cast<std::uint32_t>(x);
    if (head == tail) {
        // The ring is full: the oldest interval leaves the window.
        const std::uint32_t old = static_cast<std::uint32_t>(times[tail]);
        windowTotal -= old;
        windowStart += static_cast<std::int64_t>(old);
        tail = (tail + 1) & mask;
    } else {
        ++windowCount;
    }
    // The tone test goes first; when it reports, the shape test does not see this interval.
    bool report = toneTest && CheckWindow(x);
    if (!report) {
        if (shapeTest) {
            report = CheckShape(x) != 0;
        } else {
            // Without the shape test the window simply slides, keeping the latest intervals within
            // both limits.
            while (windowCount > mostIntervals || windowTotal > longestWindow) {
                if (tail == head) break;
                DropOldest();
            }
        }
    }
    if (!report) return 0;
    start = resultStart;
    from = resultFrom;
    to = resultTo;
    total = resultTotal;
    // The range was saved by SetResult, so the window can go, and with it the tone or the newest
    // interval. toneReported stays set, which makes CheckWindow discard the rest of the same tone.
    EmptyWindow();
    toneRunCount = 0;
    pulseCount = 0;
    runLength = 0;
    sinceLastPulse = 0;
    return 1;
}

int CallTrigger::CheckWindow(std::int32_t x) {
    const std::uint32_t u = static_cast<std::uint32_t>(x);
    if (u < toneLow || u > toneHigh) {
        toneRunCount = 0;
        toneReported = false;
        return 0;
    }
    if (toneReported) {
        // The intervals of a reported tone are dropped as they come.
        EmptyWindow();
        return 0;
    }
    if (toneRunCount == 0) {
        toneRunCount = 1;
        toneRunStart = (head - 1) & mask;
        toneRunTotal = u;
        toneReported = false;
        return 0;
    }
    toneRunTotal += u;
    ++toneRunCount;
    if (toneRunTotal > kToneLimit || toneRunCount >= kMostToneIntervals) {
        // The range stops where the tone began. If the tone began in an empty window, from equals
        // to and the total is 0.
        SetResult(toneRunStart, windowTotal - toneRunTotal);
        toneReported = true;
        return 1;
    }
    return 0;
}

int CallTrigger::CheckShape(std::int32_t x) {
    const std::uint32_t n = windowCount;
    // CheckWindow may just have emptied the window while discarding a tone.
    if (n == 0) return 0;
    if (n == 1) {
        lastInterval = x;
        return 0;
    }
    if (n == 2) {
        span1 = lastInterval + x;
        lastInterval = x;
        return 0;
    }
    if (n == 3) {
        span2 = lastInterval + x;
        lastInterval = x;
        return 0;
    }
    span3 = lastInterval + x;
    lastInterval = x;
    const std::int64_t sum = static_cast<std::int64_t>(span1) + span3;
    // Each span is the sum of two neighbouring intervals, and the middle one must lie close to the
    // mean of the outer two. Spans 400, 404 and 410 give a deviation of 2 and a sum of 810: 64 <
    // 25 * sensitivity, which passes from sensitivity 3 upwards.
    const bool smooth = std::llabs(2 * static_cast<std::int64_t>(span2) - sum) * 32 < (sum >> 5) * sensitivity &&
                        span1 >= shortestSpan && span1 <= longestSpan && span2 >= shortestSpan &&
                        span2 <= longestSpan && span3 >= shortestSpan && span3 <= longestSpan;
    if (smooth) {
        if (runLength > 0) {
            ++runLength;
        } else {
            runStart = (head - 5) & mask;
            // Three spans have already agreed, so a new run starts at 3.
            runLength = 3;
        }
        sinceLastPulse = 0;
    } else {
        // A pulse is counted only once its run breaks; a run still going is not in pulseCount.
        if (runLength > 0 && runLength >= shortestPulse) {
            if (pulseCount == 0) firstPulseStart = runStart;
            ++pulseCount;
            sinceLastPulse = 0;
        }
        runLength = 0;
    }
    sinceLastPulse += static_cast<std::uint32_t>(x);
    const std::int32_t newest = (head - 1) & mask;
    const std::uint32_t withoutNewest = windowTotal - static_cast<std::uint32_t>(x);
    if (sinceLastPulse >= gap) {
        if (pulseCount > 1) {
            SetResult(newest, withoutNewest);
            return 1;
        }
        EmptyWindow();
        pulseCount = 0;
        sinceLastPulse = 0;
    }
    if (windowCount > mostIntervals) {
        if (pulseCount > 1) {
            SetResult(newest, withoutNewest);
            return 1;
        }
        // At most one pulse is counted here, so the count drops to zero when the entry marked as
        // its start leaves.
        if (tail == firstPulseStart) pulseCount = 0;
        DropOldest();
    }
    while (windowTotal >= longestWindow && tail != head) {
        if (pulseCount > 1) {
            SetResult(newest, withoutNewest);
            return 1;
        }
        if (tail == firstPulseStart) pulseCount = 0;
        DropOldest();
        if (tail == head) {
            windowTotal = 0;
            windowStart = clock;
        }
    }
    span1 = span2;
    span2 = span3;
    return 0;
}

int CallTrigger::TakePending(VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total) {
    const bool enough = pulseCount >= 2;
    VRT64 s;
    std::int32_t f = 0, t = 0;
    std::uint32_t n = 0;
    // The window is emptied even when there are too few pulses; the caller's outputs then stay
    // untouched.
    Handout(s, f, t, n);
    if (!enough) return 0;
    start = s;
    from = f;
    to = t;
    total = n;
    return 1;
}

int CallTrigger::TakeIfLong(VRT64& start, std::int32_t& from, std::int32_t& to, std::uint32_t& total) {
    if (windowCount < 7) return 0;
    Handout(start, from, to, total);
    return 1;
}

int CallTrigger::TakeIfIdle(std::uint32_t idleMs, VRT64& start, std::int32_t& from, std::int32_t& to,
                            std::uint32_t& total) {
    // On 0 the window is kept, so a call can continue. The product is 64-bit because 4,294,968 ms
    // would already wrap 32 bits.
    if (pulseCount < 2 || static_cast<std::uint64_t>(idleMs) * 1000 < gap) return 0;
    Handout(start, from, to, total);
    return 1;
}
