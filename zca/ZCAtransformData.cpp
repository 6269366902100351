/*
 * Holds one channel's dots and derives from each measured time and frequency a shifted pair that
 * can be laid over another channel. AddDot fills in only the measured values, so SetShift or
 * Recompute has to run before the statistics, the lookups or the boxes, which read the shifted
 * ones. Excluding a dot changes its state and does not erase it, and the first kept dot serves as
 * the fixed point of the Doppler scaling.
 */
#include "zca/ZCAtransformData.h"

#include <cmath>
#include <cstdlib>

void ZCAtransformData::Reset(double sound) {
    dots.clear();
    dots.reserve(64);
    speedOfSound = sound;
    excluded = 1;
    highest = 0;
    lowest = kNoLowest;
    duration = 0;
    firstDotTime = lastDotTime = 0;
    statisticsDone = false;
    tripleFrequency = 0;
    tripleTime = foundTime = 0;
    timeShift = dopplerShift = 0;
}

void ZCAtransformData::AddDot(int32_t time, int32_t frequency) {
    ZCAdata d;
    d.time = time;
    d.frequency = frequency;
    dots.push_back(d);
    if (dots.size() == 1) firstDotTime = time;
    lastDotTime = time;
    // Tested for equality so that only the third dot clears the flag: a channel excluded from
    // outside later stays excluded while more dots arrive.
    if (dots.size() == 3) excluded = 0;
}

void ZCAtransformData::SetShift(int t, int d) {
    timeShift = t;
    dopplerShift = d;
    Recompute();
}

void ZCAtransformData::Recompute() {
    // Frequency factor of the Doppler shift, which must stay below the speed of sound. With 345
    // m/s and a shift of 1000 mm/s it is 345 / 344, turning 20000000 mHz into 20058140.
    const double c = speedOfSound / (speedOfSound - dopplerShift / 1000.0);
    bool referenced = false;
    int64_t r = 0;
    for (ZCAdata& d : dots) {
        // The first kept dot becomes the time origin r, so Doppler scaling leaves it in place and
        // only timeShift moves it. Excluded dots before it have no origin yet and get the time
        // shift alone.
        if (!referenced && d.state == 2) {
            referenced = true;
            r = d.time;
            firstDotTime = d.time;
        }
        if (!referenced) {
            d.shiftedFrequency = d.frequency;
            d.shiftedTime = d.time + timeShift;
        } else {
            d.shiftedFrequency = static_cast<int32_t>(std::trunc(d.frequency * c + 0.5));
            // A raised frequency goes with compressed time, hence the division: with c = 345 /
            // 344, a dot 345000 after r lands 344000 after it, plus timeShift.
            d.shiftedTime = static_cast<int32_t>(std::trunc((d.time - r) / c + 0.5) + timeShift + r);
        }
    }
}

void ZCAtransformData::Clean(int tolerance) {
    if (tolerance == 0) {
        for (ZCAdata& d : dots)
            if (d.state == 1) d.state = 2;
        return;
    }
    for (ZCAdata& d : dots) d.mark = 0;
    const size_t n = dots.size();
    for (size_t j = 0; j + 2 < n; ++j) {
        const ZCAdata &a = dots[j], &m = dots[j + 1], &b = dots[j + 2];
        // Triples overlap, and states change only after the loop, so one straight triple is enough
        // to keep a dot whatever the others show.
        if (a.state != 2 || m.state != 2 || b.state != 2) continue;
        if (b.shiftedTime == a.shiftedTime || m.shiftedFrequency == 0) continue;  // no line to compare with
        const double p = a.shiftedFrequency + double(m.shiftedTime - a.shiftedTime) /
                                                  double(b.shiftedTime - a.shiftedTime) *
                                                  double(b.shiftedFrequency - a.shiftedFrequency);
        // Offset from the line in 1/1024 of the middle frequency: expected 20100 against measured
        // 20000 gives 5.12, rounded to 5, which passes tolerance 6 but not 5.
        const double deviation = std::trunc((p - m.shiftedFrequency) * 1024.0 / m.shiftedFrequency + 0.5);
        if (std::fabs(deviation) < tolerance) dots[j].mark = dots[j + 1].mark = dots[j + 2].mark = 2;
    }
    for (ZCAdata& d : dots)
        if (d.mark == 0) d.state = 1;
    Recompute();
}

void ZCAtransformData::ComputeStatistics() {
    highest = 0;
    lowest = kNoLowest;
    duration = 0;
    bool any = false;
    for (const ZCAdata& d : dots) {
        if (d.state != 2) continue;
        if (d.shiftedFrequency > highest) highest = d.shiftedFrequency;
        if (d.shiftedFrequency < lowest) lowest = d.shiftedFrequency;
        // From here firstDotTime is a shifted time, replacing the unshifted one Recompute stored.
        if (!any) firstDotTime = d.shiftedTime;
        lastDotTime = d.shiftedTime;
        any = true;
    }
    duration = any ? lastDotTime - firstDotTime : 0;
    statisticsDone = true;
}

double ZCAtransformData::FrequencyAt(int32_t t) const {
    if (dots.empty() || t < dots.front().shiftedTime || t > dots.back().shiftedTime) return 0;
    for (size_t i = 0; i < dots.size(); ++i) {
        const ZCAdata& d = dots[i];
        if (d.shiftedTime == t) return d.state == 2 ? d.shiftedFrequency : 0;
        // Needs shifted times in ascending order. The previous dot was earlier than t and this one
        // is later, so the divisor below is above zero.
        if (d.shiftedTime > t) {
            if (i == 0) return 0;
            const ZCAdata& p = dots[i - 1];
            if (p.state != 2 || d.state != 2) return 0;
            return p.shiftedFrequency + double(t - p.shiftedTime) * double(d.shiftedFrequency - p.shiftedFrequency) /
                                            double(d.shiftedTime - p.shiftedTime);
        }
    }
    return 0;
}

bool ZCAtransformData::FindTriple(int low, int high) {
    auto fits = [&](const ZCAdata& d) {
        return d.state == 2 && d.shiftedFrequency >= low && d.shiftedFrequency <= high;
    };
    for (size_t j = 0; j + 2 < dots.size(); ++j)
        if (fits(dots[j]) && fits(dots[j + 1]) && fits(dots[j + 2])) {
            tripleFrequency = dots[j + 1].shiftedFrequency;
            tripleTime = dots[j + 1].shiftedTime;
            return true;
        }
    return false;
}

bool ZCAtransformData::FindTimeAtFrequency(int f) {
    size_t k = 0;
    while (k < dots.size() && dots[k].state != 2) ++k;
    if (k == dots.size()) return false;
    if (dots[k].shiftedFrequency == f) {
        foundTime = dots[k].shiftedTime;
        return true;
    }
    const bool above = dots[k].shiftedFrequency > f;
    for (size_t i = k + 1; i < dots.size(); ++i) {
        const ZCAdata& d = dots[i];
        if (d.state != 2) continue;
        if (above ? d.shiftedFrequency > f : d.shiftedFrequency < f) continue;
        const ZCAdata& p = dots[i - 1];
        if (d.shiftedFrequency == p.shiftedFrequency) {
            // Excluded neighbour at the same frequency: no slope to follow,
            // the crossing is at this dot.
            foundTime = d.shiftedTime;
        } else {
            // Linear between the list neighbours, in 64 bits because microseconds times millihertz
            // can exceed 32: from (1000, 20000) to (2000, 20400), f = 20100 gives 1000 + 1000 *
            // 100 / 400 = 1250.
            foundTime =
                static_cast<int32_t>(p.shiftedTime + int64_t(d.shiftedTime - p.shiftedTime) * (f - p.shiftedFrequency) /
                                                         (int64_t(d.shiftedFrequency) - p.shiftedFrequency));
        }
        return true;
    }
    return false;
}

bool ZCAtransformData::Inside(const ZCAdata& d, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return left <= d.shiftedTime && d.shiftedTime <= right && bottom <= d.shiftedFrequency && d.shiftedFrequency <= top;
}

void ZCAtransformData::ExcludeInBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (ZCAdata& d : dots)
        if (Inside(d, left, top, right, bottom)) d.state = 1;
    Recompute();
}

// Dots inside keep their state, so those excluded earlier are not brought back.
void ZCAtransformData::ExcludeOutsideBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (ZCAdata& d : dots)
        if (!Inside(d, left, top, right, bottom)) d.state = 1;
    Recompute();
}

void ZCAtransformData::IncludeInBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (ZCAdata& d : dots)
        if (d.state == 1 && Inside(d, left, top, right, bottom)) d.state = 2;
    Recompute();
}

bool ZCAtransformData::HasKeptDots() const {
    for (const ZCAdata& d : dots)
        if (d.state == 2) return true;
    return false;
}

int ZCAtransformData::KeptCount() const {
    int n = 0;
    for (const ZCAdata& d : dots) n += d.state == 2;
    return n;
}
