#pragma once
// Magnitude spectra of sample blocks for the spectrogram panel.
//
// Use: SetSize(N) once per drawing (N a power of two, at least 4);
// SetHammingWindow(n) with the block length n <= N; then per column write N
// samples into `input` (the n-sample block in the middle, zeros around it),
// ApplyWindow(input + (N - n) / 2, n) and Run(out) for N/2 magnitudes.
// Single precision throughout; magnitudes are unnormalised |X[k]|.
// Not thread-safe: owned and used by one painter on its worker thread.
#include "display/RealFFT.h"

#include <cstdint>

class SpectrumCalc {
public:
    enum WindowKind { WindowNone = 0, WindowFlatTop = 1, WindowHamming = 2, WindowHann = 3 };

    SpectrumCalc() = default;
    ~SpectrumCalc();
    SpectrumCalc(const SpectrumCalc&) = delete;
    SpectrumCalc& operator=(const SpectrumCalc&) = delete;

    // 1 when ready for size n (also when n is the current size); 0 when n is
    // not a power of two, is 1 or 2, or memory ran out (then not ready).
    int SetSize(int32_t n);
    // Builds the window table of kind `windowKind` for n samples; n = 0 frees
    // the table and switches windowing off. 1 done, 0 out of memory (window off).
    int BuildWindow(int32_t n);
    int SetHammingWindow(int32_t n);
    // Multiplies samples[0 .. n-1] by the window table in place; nothing when
    // the window is off. n must not exceed the length the table was built for.
    void ApplyWindow(float* samples, int32_t n) const;
    // Transforms `input` and writes N/2 magnitudes into out; nothing unless ready.
    void Run(double* out);
    // Frees the transform and the window table; not ready afterwards.
    void Release();

    float* input = nullptr;             // N floats, written by the caller
    float* magnitudeScratch = nullptr;  // N/2 floats of the transform, unused here
    RealFFT fft;
    int ready = 0;
    int32_t N = 0;
    int32_t bins = 0;  // N/2 + 1
    int windowKind = WindowNone;
    int32_t windowCapacity = 0;  // floats the window table holds
    float* window = nullptr;
};
