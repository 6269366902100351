// The activity map's scores of whole spans at each vector level against the
// plain double form, over every pair of small spans, every pair that lies
// exactly on a step between two scores up to the largest span, and random
// pairs on and beside those steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/CpuFeatures.h"
#include "zca/ActivityMapScore.h"

namespace {

constexpr int32_t kLargestSpan = 1 << 30;

// Gathers (twice e, span) pairs and checks them a batch at a time: every
// vector level this processor has gives what ScoreOf gives. Raw arrays
// filled in place: the steps test checks some 480 million pairs.
class ScoreCheck {
public:
    static constexpr int kBatch = 1 << 14;
    // Room for the vector forms' whole vectors past the count.
    int32_t twiceE[kBatch + 16] = {}, span[kBatch + 16] = {};

    ScoreCheck() {
        for (int level : {platform::kVectorAvx512, platform::kVectorAvx2})
            if (level <= platform::MachineVectorLevel()) levels_.push_back(level);
    }
    ~ScoreCheck() { Check(count_); }
    void Add(int32_t e2, int32_t d) {
        twiceE[count_] = e2;
        span[count_] = d;
        if (++count_ == kBatch) Check(count_);
    }
    // Checks the first `count` pairs of the arrays.
    void Check(int count) {
        // ScoreOf of every pair (the plain form, built with the library's
        // optimisation: these tests are built without).
        activity_map::WholeScores(twiceE, span, plain_, count, platform::kVectorNone);
        for (int level : levels_) {
            activity_map::WholeScores(twiceE, span, value_, count, level);
            if (std::memcmp(plain_, value_, sizeof(int32_t) * size_t(count)) == 0) continue;
            for (int i = 0; i < count && wrong_ < 10; ++i) {
                if (value_[i] == plain_[i]) continue;
                ++wrong_;
                ADD_FAILURE() << "level " << level << ": twice e " << twiceE[i] << ", span " << span[i] << ": "
                              << value_[i] << ", plain " << plain_[i];
            }
        }
        count_ = 0;
    }

private:
    std::vector<int> levels_;
    int32_t value_[kBatch + 16] = {}, plain_[kBatch] = {};
    int count_ = 0, wrong_ = 0;
};

}  // namespace

TEST(ActivityMapScore, EveryPairOfSmallSpans) {
    auto checkOwner = std::make_unique<ScoreCheck>();
    ScoreCheck& check = *checkOwner;
    for (int32_t span = 1; span <= 4096; ++span)
        for (int32_t twiceE = 0; 2 * twiceE <= span; ++twiceE) check.Add(twiceE, span);
}

// Score k starts where 40 twice e = (21 - 2k) span: every span up to the
// largest has the pairs on those steps that are whole, the plain form's
// rounding decides them.
TEST(ActivityMapScore, EveryPairOnAStepUpToTheLargestSpan) {
    auto checkOwner = std::make_unique<ScoreCheck>();
    ScoreCheck& check = *checkOwner;
    for (int k = 1; k <= 10; ++k) {
        const int32_t m = 21 - 2 * k;
        // The least span whose step is whole: 40 / gcd(m, 40); each next
        // such span moves the step by m / gcd(m, 40).
        const int32_t every = m % 5 == 0 ? 8 : 40, by = m % 5 == 0 ? m / 5 : m;
        for (int32_t span = every, twiceE = by; span <= kLargestSpan;) {
            int n = 0;
            for (; n < ScoreCheck::kBatch && span <= kLargestSpan; ++n, span += every, twiceE += by) {
                check.twiceE[n] = twiceE;
                check.span[n] = span;
            }
            check.Check(n);
        }
    }
}

// Random spans up to the largest, random pairs and the pairs beside each
// step, and the ends of the range.
TEST(ActivityMapScore, RandomPairsOnAndBesideTheSteps) {
    auto checkOwner = std::make_unique<ScoreCheck>();
    ScoreCheck& check = *checkOwner;
    std::mt19937_64 rng(63);
    std::uniform_int_distribution<int32_t> spans(1, kLargestSpan);
    for (int i = 0; i < (1 << 21); ++i) {
        const int32_t span = spans(rng);
        check.Add(int32_t(rng() % (uint64_t(span) / 2 + 1)), span);
        if (i % 8 != 0) continue;
        for (int64_t m = 1; m <= 19; m += 2) {
            const int64_t step = m * span / 40;
            for (int64_t twiceE = step - 1; twiceE <= step + 1; ++twiceE)
                if (twiceE >= 0 && 2 * twiceE <= span) check.Add(int32_t(twiceE), span);
        }
    }
    for (int32_t span : {1, 2, 3, kLargestSpan - 1, kLargestSpan})
        for (int32_t twiceE : {0, 1, span / 2 - 1, span / 2})
            if (twiceE >= 0 && 2 * twiceE <= span) check.Add(twiceE, span);
}
