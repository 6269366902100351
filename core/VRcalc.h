#pragma once
// Stateless numerical routines shared by displays and analyses: the
// frequency distribution of zero-crossing periods, smoothing and slopes of
// interval runs (octaves per second), real roots of polynomials up to
// degree four, and rotations of 3-D points. Every routine works only on its
// arguments; any thread may call any routine on its own data. Divisions by
// zero give infinities or NaN as double arithmetic does; nothing throws.
#include <cstdint>

#include "core/FrequencyDistribution.h"

class VRcalc {
public:
    VRcalc() = default;
    virtual ~VRcalc() = default;

    // Fills fd.bins and the five outputs. Frequencies of bin r in millihertz:
    // 10^((t - r - 0.5) / u) (logarithmic) or (t - r - 0.5) / u (linear).
    void AnalyseFrequencyDistribution(FrequencyDistribution& fd) const;
    // Running mean in place: p[1], p[n-2] three-value, p[2]..p[n-3]
    // five-value means of the unsmoothed values; p[0], p[n-1] stay.
    void SmoothSeries(double* p, int n) const;
    // slopes[1..n-1] in octaves per second (positive when intervals shrink);
    // intervals are smoothed in place; slopes[0] is not written.
    // times in microseconds, intervals in microseconds.
    void ComputeSlopes(const int* times, double* intervals, int n, double* slopes) const;
    // 1,000,000 * log2((interval + slope/2) / (interval - slope/2)).
    double SlopeToOctaves(double slope, double interval) const;

    // Real roots of x^2 + a x + b: 0, 1 (double root, both outputs) or 2.
    int SolveQuadratic(double a, double b, double& x1, double& x2) const;
    // Real roots of x^3 + a x^2 + b x + c: 1 (x1; x2 = x3 hold the real
    // part of the complex pair), 2 (x1 simple, x2 = x3 double), 3; 0 only for NaN input.
    int SolveCubic(double a, double b, double c, double& x1, double& x2, double& x3) const;
    // Real roots of x^4 + a x^3 + b x^2 + c x + d in the first `result`
    // outputs; the others carry no roots.
    int SolveQuartic(double a, double b, double c, double d, double& x1, double& x2, double& x3, double& x4) const;

    // Rotate a point in place by `angle` radians about an axis.
    void RotateAboutX(double* x, double* y, double* z, double angle) const;
    void RotateAboutY(double* x, double* y, double* z, double angle) const;
    void RotateAboutZ(double* x, double* y, double* z, double angle) const;

    // Decodes the next value of a ZC call file's data bytes (types 131/132
    // coding) at `position` and advances it. A run code (0xE0 and above)
    // first sets `status` (its low two bits) and `runCount` (the next byte).
    // `result` receives the interval (raw units) and becomes `previous`; a
    // run code straight after a run code gives 0 and consumes nothing more.
    // `status` stays while `runCount` counts down, then returns to 2.
    // Returns 1, or 0 when the value's bytes do not lie within `length`.
    int DecodeZcInterval(const unsigned char* data, int length, int& position, std::int64_t& previous,
                         std::int64_t& result, int& status, int& runCount) const;

    // CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, not reflected, no
    // final XOR) of data[0..length-1], as the card sectors carry it; a
    // length of 0 or less gives 0.
    std::uint16_t Crc16Ccitt(const std::uint8_t* data, int length) const;
};
