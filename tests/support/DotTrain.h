#pragma once
// A dot train for generated recordings and filter runs: per dot its interval
// (us) and status. At divide ratio 8 an interval of i us is a frequency of
// 4e9 / i mHz (50 us: 80 kHz).
#include <cmath>
#include <vector>

namespace qwtest {

struct DotTrain {
    std::vector<int> iv, st;
    DotTrain& Add(int count, int interval, int status = 2) {
        for (int k = 0; k < count; ++k) {
            iv.push_back(interval);
            st.push_back(status);
        }
        return *this;
    }
    // count dots whose intervals grow by factor a dot: a falling sweep
    // (factor > 1) or a rising one (< 1).
    DotTrain& Sweep(int count, double first, double factor, int status = 2) {
        double v = first;
        for (int k = 0; k < count; ++k, v *= factor) {
            iv.push_back(static_cast<int>(std::lround(v)));
            st.push_back(status);
        }
        return *this;
    }
    // Silence: one long interval, then a few cleared dots.
    DotTrain& Gap(int us) { return Add(1, us, 2).Add(3, 50, 1); }
    int size() const { return static_cast<int>(iv.size()); }
};

}  // namespace qwtest
