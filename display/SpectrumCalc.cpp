/*
 * Produces windowed magnitude spectra with one RealFFT and a window table. SetSize plans the
 * transform and takes over its buffer pointers, while the window is built separately, so either
 * can change alone. The caller fills input, applies the window in place if wanted, then calls Run,
 * which executes the transform and turns its output into magnitudes.
 */
#include "display/SpectrumCalc.h"

#include "display/AlignedAlloc.h"

#include <cmath>
#include <numbers>

SpectrumCalc::~SpectrumCalc() { Release(); }

int SpectrumCalc::SetSize(int32_t n) {
    if (ready && n == N) return 1;
    if (!fft.Plan(n)) {
        input = nullptr;
        magnitudeScratch = nullptr;
        N = 0;
        bins = 0;
        ready = 0;
        return 0;
    }
    // Copied again after each new plan, because planning a larger size replaces the transform's
    // buffers.
    input = fft.input;
    magnitudeScratch = fft.magnitudeScratch;
    N = n;
    bins = n / 2 + 1;
    ready = 1;
    return 1;
}

int SpectrumCalc::BuildWindow(int32_t n) {
    if (n <= 0) {
        AlignedFree(window);
        window = nullptr;
        windowCapacity = 0;
        windowKind = WindowNone;
        return 1;
    }
    // A table that is long enough is reused, so windowCapacity stays 512 after building for 512
    // and then for 256.
    if (window == nullptr || windowCapacity < n) {
        AlignedFree(window);
        window = static_cast<float*>(AlignedAlloc(sizeof(float) * static_cast<size_t>(n)));
        if (window == nullptr) {
            windowCapacity = 0;
            windowKind = WindowNone;
            return 0;
        }
        windowCapacity = n;
    }
    if (n == 1) {
        // A one-sample window has no shape; let the sample through unchanged.
        if (windowKind != WindowNone) window[0] = 1.0f;
        return 1;
    }
    const double twoPi = 2.0 * std::numbers::pi;
    for (int32_t i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the table symmetric and is why n = 1 is handled above. With n =
        // 5, Hann gives 0, 0.5, 1, 0.5, 0; the flat top is not scaled to 1 and reaches 4.636 in
        // the middle.
        const double x = static_cast<double>(i) / (n - 1);
        double w;
        switch (windowKind) {
        case WindowFlatTop:
            w = 1.0 - 1.93 * std::cos(twoPi * x) + 1.29 * std::cos(2 * twoPi * x) - 0.388 * std::cos(3 * twoPi * x) +
                0.028 * std::cos(4 * twoPi * x);
            break;
        case WindowHamming: w = 0.53836 - 0.46164 * std::cos(twoPi * x); break;
        case WindowHann: w = 0.5 - 0.5 * std::cos(twoPi * x); break;
        default: return 1;  // no shape for this kind: the table is left as it was
        }
        window[i] = static_cast<float>(w);
    }
    return 1;
}

int SpectrumCalc::SetHammingWindow(int32_t n) {
    // Set first because BuildWindow reads the kind; it falls back to WindowNone when n <= 0 or
    // memory runs out.
    windowKind = WindowHamming;
    return BuildWindow(n);
}

void SpectrumCalc::ApplyWindow(float* samples, int32_t n) const {
    if (windowKind == WindowNone || n <= 0 || samples == nullptr || window == nullptr) return;
    if (n > windowCapacity) n = windowCapacity;
    for (int32_t i = 0; i < n; ++i) samples[i] *= window[i];
}

void SpectrumCalc::Run(double* out) {
    if (!ready || out == nullptr) return;
    fft.Execute();
    fft.Magnitudes(out);
}

void SpectrumCalc::Release() {
    fft.Release();
    AlignedFree(window);
    window = nullptr;
    windowCapacity = 0;
    windowKind = WindowNone;
    input = nullptr;
    magnitudeScratch = nullptr;
    N = 0;
    bins = 0;
    ready = 0;
}
