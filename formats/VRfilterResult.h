#pragma once
// One measured call, as the filter engine fills it and the views, the measures
// window, the measure files and the batch scan read it.
//
// Units: times in microseconds (us), frequencies in millihertz (mHz), slopes
// in octaves per second x 1000 (positive when the frequency falls),
// percentages x 1000. All numbers are signed 32-bit unless said otherwise.
// A plain value: copying copies every field.
#include <cstdint>
#include <string>

#include "core/VRT64.h"

class VRfilterResult {
public:
    // Every number and both times 0, FileName empty.
    VRfilterResult();
    VRfilterResult(const VRfilterResult& other) = default;
    VRfilterResult& operator=(const VRfilterResult& other) = default;
    virtual ~VRfilterResult();

    // Back to the constructed state, except st, Line1Height, Line2Height,
    // H2LastDot and H3LastDot, which keep their values: the engine sets them
    // for every call it measures.
    void Clear();
    // Copies every field of other.
    void Assign(const VRfilterResult& other);
    // The measure a filter line test names: "Fc", "Sc", "Dur", "Dc", "Tc",
    // "Fk", "Tk", "Fmin", "Fmax", "Fmean", "Sweep", "S1" (exact case); any
    // other name 0.
    std::int32_t GetValue(const std::string& name) const;

    std::int32_t Passed = 0;       // 1 sent as passing; 0 turned off
    std::int32_t TestsPassed = 0;  // 1 passed the call tests
    std::int32_t Decided = 0;      // 1 once the sequence step decided
    std::string FileName;          // recording the call belongs to
    std::int32_t N = 0;            // calls averaged into this record (0: single call)
    std::int32_t Ntbc = 0;         // TBC values averaged into this record
    std::int32_t FirstDot = 0;     // ring position of the first dot
    std::int32_t LastDot = 0;      // ring position of the last dot
    std::int32_t st = 0;           // caller's number of a dot at the call's start
    VRT64 StartTime;               // absolute time of the first dot
    VRT64 EndTime;                 // absolute time of the last dot
    std::int32_t Dur = 0;          // us, first to last dot
    std::int32_t Fc = 0;           // mHz, characteristic frequency
    std::int32_t Tc = 0;           // us, characteristic time
    std::int32_t Sc = 0;           // OPS x 1000, characteristic slope
    std::int32_t Dc = 0;           // us, Tc - Tknee
    std::int32_t Fknee = 0;        // mHz
    std::int32_t Tknee = 0;        // us
    std::int32_t Fmean = 0;        // mHz
    std::int32_t Fmin = 0;         // mHz
    std::int32_t Fmax = 0;         // mHz
    std::int32_t Sweep = 0;        // mHz, Fmax - Fmin
    std::int32_t S1 = 0;           // OPS x 1000, initial slope
    std::int32_t Pmc = 0;          // % x 1000, Fmax above Fc in percent of Fc
    std::int32_t Line1Height = 0;  // y units above filter line 1
    std::int32_t Line2Height = 0;  // y units above filter line 2
    std::int32_t TBC = 0;          // us, time between calls
    std::int32_t Prev = 0;         // us from the previous kept call's start (0: none)
    std::int32_t Next = 0;         // us to the next kept call's start (0: none)
    std::int32_t Qual = 0;         // % x 1000, roughness
    std::int32_t Qk = 0;           // % x 1000, curvature up to the body's end
    std::int32_t HasH2 = 0;
    std::int32_t H2FirstDot = 0;
    std::int32_t H2LastDot = 0;
    std::int32_t H2Dur = 0;  // us
    std::int32_t HasH3 = 0;
    std::int32_t H3FirstDot = 0;
    std::int32_t H3LastDot = 0;
    std::int32_t H3Dur = 0;  // us
};
