#pragma once
// Measures one call from its dots: frequency range, duration, mean
// frequency, initial and characteristic slopes, the body (the flattest
// stretch of the call, grown while the call stays close to straight) with
// its knee and characteristic points, curvature and roughness.
//
// Inputs (SetData): the divide ratio d (1..64), the body span B (us, the
// filter's bodyover) and n dots in stream order, each on and with a
// frequency above 0: t (us from the call's first dot, non-decreasing),
// f (mHz) and s (state: 2 on, 3 on and inside the body). The arrays stay
// the caller's; Compute rewrites s (every body dot becomes 3).
//
// Units of the results: us, mHz, slopes in octaves per second x 1000
// (positive when the frequency falls), Qk and Qual in percent x 1000.
//
// Short and degenerate calls give plain numbers: a call of fewer than five
// dots has the whole call as its body; a call whose dots all share one time
// has Fmean = the mean dot frequency; a slope or curvature across no time
// is 0.
//
// Created, used and dropped for one call on the engine's thread.
#include <cstdint>

class CallMetrics {
public:
    // The body finder's ordinary search (the only mode there is).
    void Init();
    void SetData(int d, const std::int32_t* t, const std::int32_t* f, std::uint8_t* s, int n,
                 int B);
    // 1 when the body was searched, 0 when it came from dots already marked
    // 3, n itself when n < 1 (nothing else is computed then).
    int Compute();
    void GetResults(std::int32_t& Fmin, std::int32_t& Fmax, std::int32_t& Fmean,
                    std::int32_t& Dur, std::int32_t& S1, std::int32_t& Sc, std::int32_t& Fc,
                    std::int32_t& Tc, std::int32_t& Fknee, std::int32_t& Tknee,
                    std::int32_t& Qk, std::int32_t& Qual) const;

    // First and last dot of the body (valid after Compute with n >= 1).
    int GetBodyFirst() const { return p; }
    int GetBodyLast() const { return q; }

    // x truncated towards zero into the int range; NaN gives 0.
    static std::int32_t TruncToInt(double x);

    // The helper formulas, in double precision; NaN stands for "no value".
    double Slope(int i, int j) const;
    double SlopeToDot(int h, double r, int j) const;
    double SlopeFromDot(int k, int h, double r) const;
    double LineDeviation(int i, int j) const;
    std::int32_t RangeOf5(int i) const { return RangeOf(i, i + 4); }
    std::int32_t RangeOf(int i, int j) const;

    // The flattest window of the body search: for every start i the
    // shortest stretch i..j of at least five dots spanning B us or more
    // (B = 0: exactly five dots), the one with the smallest frequency range
    // (a later one wins a tie); {0, 0} when no stretch spans B. The plain
    // form looks at every window afresh (call length x window); the other
    // finds the same window in one pass over the call.
    struct Window {
        int first = 0;
        int last = 0;
    };
    static Window FlattestWindow(const std::int32_t* t, const std::int32_t* f, int n, int B);
    static Window FlattestWindowByScan(const std::int32_t* t, const std::int32_t* f, int n, int B);

private:
    void FindBody();
    // LineDeviation that also remembers its value as the last one computed.
    double Deviation(int i, int j);

    int d = 16;
    int B = 0;
    int n = 0;
    const std::int32_t* t = nullptr;
    const std::int32_t* f = nullptr;
    std::uint8_t* s = nullptr;

    int p = 0;
    int q = 0;
    double lastDeviation = 0;

    std::int32_t Fmin = 0;
    std::int32_t Fmax = 0;
    std::int32_t Dur = 0;
    std::int32_t Fmean = 0;
    double S1 = 0;
    double Sc = 0;
    std::int32_t Fc = 0;
    std::int32_t Tc = 0;
    std::int32_t Fknee = 0;
    std::int32_t Tknee = 0;
    double Qk = 0;
    double Qual = 0;
};
