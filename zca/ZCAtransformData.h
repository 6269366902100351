#pragma once
// The dots of one channel collected for the time-difference search, with the
// channel's time and Doppler shift and the dots as they look after both.
//
// Units: times in microseconds since the collection start, frequencies in
// millihertz, the Doppler shift in millimetres per second (positive: the
// source approaches this microphone faster than the base), the speed of
// sound in metres per second. Not thread-safe.
#include <cstdint>
#include <vector>

struct ZCAdata {
    int32_t time = 0;
    int32_t state = 2;  // 2 kept, 1 excluded
    int32_t mark = 0;   // cleaning work flag: 2 part of a straight triple
    int32_t frequency = 0;
    int32_t shiftedTime = 0;
    int32_t shiftedFrequency = 0;
};

class ZCAtransformData {
public:
    static constexpr int kNoLowest = 300000000;

    ZCAtransformData() { Reset(345.0); }

    // Drops every dot and shift; the channel is excluded until its third dot.
    void Reset(double speedOfSound);
    void AddDot(int32_t time, int32_t frequency);
    // Sets both shifts and recomputes the shifted dots.
    void SetShift(int timeShift, int dopplerShift);
    void Recompute();
    // Tolerance 0 keeps every excluded dot again (the undo of cleaning);
    // above 0 excludes every dot that is not part of a triple lying on a
    // straight line within tolerance / 1024 of its middle frequency.
    void Clean(int tolerance);
    void ComputeStatistics();
    // The interpolated frequency at a shifted time; 0 outside the dots or
    // where either neighbour is excluded.
    double FrequencyAt(int32_t time) const;
    // The first three consecutive kept dots with shifted frequencies in
    // [low, high]: true and the middle dot in tripleFrequency / tripleTime.
    bool FindTriple(int low, int high);
    // From the first kept dot, the first crossing of frequency f: true and
    // the interpolated shifted time in foundTime.
    bool FindTimeAtFrequency(int f);
    // Marks dots excluded (state 1) or kept again (state 2) by a box of
    // shifted time and frequency; then recomputes.
    void ExcludeInBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void ExcludeOutsideBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void IncludeInBox(int32_t left, int32_t top, int32_t right, int32_t bottom);

    bool HasKeptDots() const;
    int KeptCount() const;
    const std::vector<ZCAdata>& Dots() const { return dots; }
    int Count() const { return static_cast<int>(dots.size()); }

    int divisionRatio = 8;
    int excluded = 1;
    int highest = 0;
    int lowest = kNoLowest;
    int duration = 0;
    int32_t firstDotTime = 0;
    int32_t lastDotTime = 0;
    bool statisticsDone = false;
    int tripleFrequency = 0;
    int32_t tripleTime = 0;
    int32_t foundTime = 0;
    double speedOfSound = 345.0;
    int timeShift = 0;
    int dopplerShift = 0;

private:
    static bool Inside(const ZCAdata& d, int32_t left, int32_t top, int32_t right, int32_t bottom);
    std::vector<ZCAdata> dots;
};
