/*
 * Locates the body of a call as an inclusive pair of dot indices. It grows the flattest window
 * outwards while the deviation stays small, grows again from a middle dot, then picks each end by
 * slope. `cm` supplies deviations and slopes, so it must already hold the same dots as `t` and
 * `f`.
 */
#pragma once
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "filtering/CallMetrics.h"

// The body search as plainly written: every deviation divided out, the
// last one worked out remembered as it goes, every slope of the end
// refinements worked out afresh; the flattest window from findWindow.
template <class WindowFinder>
std::pair<int, int> PlainBodySearch(const CallMetrics& cm, const std::vector<std::int32_t>& t,
                                    const std::vector<std::int32_t>& f, int B, WindowFinder findWindow) {
    const int n = static_cast<int>(t.size());
    if (n < 5) return {0, n - 1};
    const CallMetrics::Window window = findWindow(t.data(), f.data(), n, B);
    const int w = window.first;
    int e = window.last;
    double last = 0;
    auto near = [&](int i, int j, double limit) {
        last = cm.LineDeviation(i, j);
        // A NaN deviation compares false and so ends the growth.
        return std::fabs(last) < limit;
    };
    // One percent of the frequency at the window's third dot: 80,000,000 gives a limit of 800,000.
    const double u = f[w + 2] / 100.0;
    for (int i = e + 1; i <= n - 1; ++i) {
        if (!near(w + 4, i, u)) break;
        e = i;
    }
    int start = w;
    for (int i = w - 1; i >= 0; --i) {
        if (!near(i, w, u)) break;
        start = i;
    }
    // The midpoint of the longer side of dot w + 2. With w 10, start 8 and e 20 the sides are 4
    // and 8, so m is (12 + 20) / 2 = 16.
    const int m = (w - start + 2) < (e - w - 2) ? (w + 2 + e) / 2 : (w + 2 + start) / 2;
    const double v = f[m] / 100.0;
    int je = m + 1;
    for (int j = m + 1; j <= e; ++j) {
        if (!near(m, j, v)) break;
        je = j;
    }
    // Must be read before the backward loop overwrites `last`; it may hold the deviation that
    // failed the limit.
    const double cF = last;
    int kb = m - 1;
    for (int k = m - 1; k >= start; --k) {
        if (!near(k, m, v)) break;
        kb = k;
    }
    const double cB = last;
    const int h = (kb + je) / 2;
    int end = je, first = kb;
    if (je > h) {
        const bool above = cF > 0;
        const double r = above ? f[h] * 1.02 : f[h] / 1.02;
        double chosen = std::nan("");
        for (int j = je; j >= h + 1; --j) {
            const double sl = cm.SlopeToDot(h, r, j);
            // The strict comparison keeps the dot farthest from h on a tie.
            if (!std::isnan(sl) && (std::isnan(chosen) || (above ? sl < chosen : sl > chosen))) {
                chosen = sl;
                end = j;
            }
        }
    }
    if (kb < h) {
        const bool above = cB > 0;
        const double r = above ? f[h] * 1.02 : f[h] / 1.02;
        double chosen = std::nan("");
        for (int k = kb; k <= h - 1; ++k) {
            const double sl = cm.SlopeFromDot(k, h, r);
            if (!std::isnan(sl) && (std::isnan(chosen) || (above ? sl > chosen : sl < chosen))) {
                chosen = sl;
                first = k;
            }
        }
    }
    return {first, end};
}
