#include "display/AlignedAlloc.h"
#include "display/SpectrumCalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>
#include <numbers>

namespace {

// |X[k]| of the real block x by the defining sum, in double precision.
double DftMagnitude(const std::vector<double>& x, int k) {
    const size_t n = x.size();
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        // Reduce k * i modulo n first so the angle stays exact for large n.
        const uint64_t phase = (static_cast<uint64_t>(k) * i) % n;
        const double a = -2.0 * std::numbers::pi * static_cast<double>(phase) / static_cast<double>(n);
        re += x[i] * std::cos(a);
        im += x[i] * std::sin(a);
    }
    return std::hypot(re, im);
}

}  // namespace

TEST(SpectrumCalc, SmallBlocksGiveTheKnownMagnitudes) {
    SpectrumCalc calc;
    ASSERT_EQ(calc.SetSize(4), 1);
    EXPECT_EQ(calc.bins, 3);
    double out[2];
    const float impulse[4] = {1, 0, 0, 0};
    std::copy(impulse, impulse + 4, calc.input);
    calc.Run(out);
    EXPECT_FLOAT_EQ(out[0], 1.0);
    EXPECT_FLOAT_EQ(out[1], 1.0);
    std::fill(calc.input, calc.input + 4, 1.0f);
    calc.Run(out);
    EXPECT_FLOAT_EQ(out[0], 4.0);
    EXPECT_NEAR(out[1], 0.0, 1e-7);
}

TEST(SpectrumCalc, SineOfWholeCyclesPeaksAtHalfN) {
    SpectrumCalc calc;
    ASSERT_EQ(calc.SetSize(256), 1);
    for (int i = 0; i < 256; ++i) calc.input[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 10 * i / 256.0));
    std::vector<double> out(128);
    calc.Run(out.data());
    for (int k = 0; k < 128; ++k) EXPECT_NEAR(out[k], k == 10 ? 128.0 : 0.0, 1e-3) << "bin " << k;
}

// Hamming-windowed blocks in the middle of zero padding, exactly as the
// spectrogram feeds them, against the defining sum on the same block.
TEST(SpectrumCalc, WindowedBlocksAgreeWithTheDefiningSumForEverySize) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    SpectrumCalc calc;
    for (int n = 4; n <= (1 << 18); n *= 2) {
        SCOPED_TRACE(n);
        ASSERT_EQ(calc.SetSize(n), 1);
        const int blockLength = n > 8 ? n - n / 4 : n;
        ASSERT_EQ(calc.SetHammingWindow(blockLength), 1);
        std::fill(calc.input, calc.input + n, 0.0f);
        const int first = (n - blockLength) / 2;
        for (int i = 0; i < blockLength; ++i) calc.input[first + i] = sample(rng);
        // The reference windows the same samples in double precision.
        std::vector<double> x(n, 0.0);
        for (int i = 0; i < blockLength; ++i) {
            const double w =
                blockLength == 1 ? 1.0 : 0.53836 - 0.46164 * std::cos(2 * std::numbers::pi * i / (blockLength - 1));
            x[first + i] = calc.input[first + i] * w;
        }
        calc.ApplyWindow(calc.input + first, blockLength);
        std::vector<double> out(n / 2);
        calc.Run(out.data());

        // Every bin for the smaller sizes; a spread of bins (both ends
        // included) for the large ones, where the defining sum gets slow.
        std::vector<int> bins;
        const int step = n <= 4096 ? 1 : n / 512;
        for (int k = 0; k < n / 2; k += step) bins.push_back(k);
        bins.push_back(1);
        bins.push_back(n / 2 - 1);
        std::vector<double> ref;
        double sumSquares = 0;
        for (int k : bins) {
            ref.push_back(DftMagnitude(x, k));
            sumSquares += ref.back() * ref.back();
        }
        // Relative to the bin itself, or to the spectrum's typical level for
        // bins that happen to lie near zero.
        const double typical = std::sqrt(sumSquares / static_cast<double>(bins.size()));
        for (size_t i = 0; i < bins.size(); ++i)
            ASSERT_NEAR(out[bins[i]], ref[i], 1e-4 * std::max(ref[i], typical)) << "bin " << bins[i];
    }
}

TEST(SpectrumCalc, UnsupportedSizesAreRefused) {
    SpectrumCalc calc;
    ASSERT_EQ(calc.SetSize(64), 1);
    for (int n : {-8, 0, 1, 2, 3, 6, 12, 1000, 4097}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(calc.SetSize(n), 0);
        EXPECT_EQ(calc.ready, 0);
        EXPECT_EQ(calc.input, nullptr);
        EXPECT_EQ(calc.N, 0);
        double out[4] = {-1, -1, -1, -1};
        calc.Run(out);  // not ready: leaves out alone
        EXPECT_EQ(out[0], -1);
    }
    EXPECT_EQ(calc.SetSize(8), 1);
}

TEST(SpectrumCalc, SmallerSizeKeepsTheLargerBuffers) {
    SpectrumCalc calc;
    ASSERT_EQ(calc.SetSize(2048), 1);
    float* const buffer = calc.input;
    ASSERT_EQ(calc.SetSize(1024), 1);
    EXPECT_EQ(calc.input, buffer);
    EXPECT_EQ(calc.N, 1024);
    EXPECT_EQ(calc.fft.capacity, 2048);
    EXPECT_EQ(calc.bins, 513);
    // The smaller plan really is 1024: an impulse gives a flat spectrum.
    std::fill(calc.input, calc.input + 1024, 0.0f);
    calc.input[0] = 1.0f;
    std::vector<double> out(512);
    calc.Run(out.data());
    for (double m : out) EXPECT_FLOAT_EQ(m, 1.0);
}

TEST(SpectrumCalc, WindowTables) {
    SpectrumCalc calc;
    ASSERT_EQ(calc.SetHammingWindow(5), 1);
    const double hamming5[5] = {0.07672, 0.53836, 1.0, 0.53836, 0.07672};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(calc.window[i], hamming5[i], 1e-5);

    calc.windowKind = SpectrumCalc::WindowHann;
    ASSERT_EQ(calc.BuildWindow(3), 1);
    EXPECT_FLOAT_EQ(calc.window[0], 0.0f);
    EXPECT_FLOAT_EQ(calc.window[1], 1.0f);
    calc.windowKind = SpectrumCalc::WindowFlatTop;
    ASSERT_EQ(calc.BuildWindow(3), 1);
    EXPECT_NEAR(calc.window[1], 1 + 1.93 + 1.29 + 0.388 + 0.028, 1e-5);

    // A one-sample window passes the sample through (no division by zero).
    ASSERT_EQ(calc.SetHammingWindow(1), 1);
    float one = 0.75f;
    calc.ApplyWindow(&one, 1);
    EXPECT_EQ(one, 0.75f);

    // Length 0 switches windowing off.
    ASSERT_EQ(calc.BuildWindow(0), 1);
    EXPECT_EQ(calc.windowKind, SpectrumCalc::WindowNone);
    EXPECT_EQ(calc.window, nullptr);
    float samples[3] = {1, 2, 3};
    calc.ApplyWindow(samples, 3);
    EXPECT_EQ(samples[2], 3.0f);
}

TEST(AlignedAlloc, BlocksAreAlignedAndUsable) {
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{1000}}) {
        void* block = AlignedAlloc(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        std::fill_n(static_cast<unsigned char*>(block), bytes, 0xAB);
        AlignedFree(block);
    }
    AlignedFree(nullptr);
    EXPECT_EQ(AlignedAlloc(static_cast<size_t>(-1)), nullptr);
}
