#pragma once
// Finds the smooth sections of a stretch of zero crossings: runs of dots
// whose crossing times are evenly spaced, as in the tonal parts of a call.
// A dot i (from 4 on) is smooth when the two middle intervals of the window
// of four ending at it take the same time as the window's mean pair of
// intervals within 1/32. A run of smooth dots, closed by the first dot that
// is not smooth, is a section; its dots from two after the window start to
// the last smooth dot are inside it. A run still open at the last dot is
// not a section.
//
// Times are absolute crossing times in microseconds, taken with unsigned
// 32-bit arithmetic (they may wrap). Marks: 16 inside a section, 1 outside.
//
// Results: 1 done, 0 failed with GetErrorText ("Invalid input data",
// "Allocate error", "Invalid"). Owns its buffers; keeps only its last
// result. One thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "filtering/VyrMeasureData.h"

class VyrMeasure {
public:
    static constexpr std::uint8_t kInside = 16;
    static constexpr std::uint8_t kOutside = 1;

    VyrMeasure() = default;
    ~VyrMeasure() = default;

    // count dots of times are examined; capacity (at least count) is the
    // size the buffers must have. Fails on missing times, count, capacity or
    // divide ratio, or a capacity below count.
    int Measure(const std::int32_t* times, int count, int capacity, int divRatio);
    // Writes count bytes: 1 everywhere, 16 inside every section. 0 with
    // "Invalid" without a valid measurement or without an array.
    int MarkCallDots(std::uint8_t* marks);

    // Buffers are replaced only when n exceeds the capacity held.
    bool EnsureCapacity(int n);
    void FreeBuffers();

    const std::string& GetErrorText() const { return errorText; }
    int IsValid() const { return valid; }
    int GetCount() const { return count; }
    int GetDivRatio() const { return divRatio; }
    const std::vector<VyrMeasureData>& GetSections() const { return sections; }

private:
    void FindSmoothSections();

    std::string errorText;
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> marks;
    int capacity = 0;
    int count = 0;
    int divRatio = 0;
    int valid = 0;
    std::vector<VyrMeasureData> sections;
};
