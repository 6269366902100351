#pragma once
// Forward real fast Fourier transform of a power-of-two size N >= 4, in
// single precision.
//
// The caller writes N real samples into `input` and calls Execute; `output`
// then holds the unnormalised transform X[k] = sum x[n] exp(-2 pi j k n / N)
// for k = 0 .. N/2 as interleaved (real, imaginary) float pairs. Internally
// the N reals are treated as N/2 complex values, transformed by a mixed
// radix-8/4/2 self-sorting (Stockham) FFT and split by one real step.
//
// Plan(N) builds the twiddle tables and buffers once per size; Execute
// allocates nothing. Buffers grow when a larger N is planned and are kept
// when a smaller one is. All buffers are 64-byte aligned.
// Not thread-safe: one thread uses one object.
#include <cstdint>

struct RealFFTPlan;

struct RealFFT {
    RealFFTPlan* plan = nullptr;        // complex plan of size N/2; nullptr when none
    float* input = nullptr;             // N floats: the real samples
    float* magnitudeScratch = nullptr;  // N/2 floats, free for the caller
    int32_t N = 0;                      // current size, 0 when not planned
    int32_t halfN = 0;                  // N / 2
    float* output = nullptr;            // N/2 + 1 complex values (re, im)
    int32_t capacity = 0;               // N the buffers were made for

    RealFFT() = default;
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    // 1 when ready for size n; 0 when n is not a power of two, n < 4, or
    // memory ran out (then no plan is left and N is 0).
    int Plan(int32_t n);
    // Frees plan and buffers; N = 0.
    void Release();
    // Transforms `input` into `output`; does nothing without a plan.
    void Execute();
    // out[k] = |X[k]| for k = 0 .. N/2 - 1 (N/2 doubles; bin N/2 omitted).
    void Magnitudes(double* out) const;

private:
    void FreeBuffers();
    void FreePlan();
};
