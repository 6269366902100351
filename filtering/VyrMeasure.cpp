/*
 * Copies a stretch of crossing times, finds its evenly spaced runs and later paints them into a
 * caller's array. Measure checks the input, grows the buffers, clears the marks and calls
 * FindSmoothSections, which fills the sections and marks that MarkCallDots reads. Measure has to
 * succeed first: it drops valid before anything else, so a failed call leaves nothing to paint.
 */
#include "filtering/VyrMeasure.h"

#include <algorithm>
#include <new>

bool VyrMeasure::EnsureCapacity(int n) {
    if (n <= capacity) return true;
    try {
        std::vector<std::int32_t> t(static_cast<std::size_t>(n));
        std::vector<std::uint8_t> m(static_cast<std::size_t>(n));
        // Both vectors are built before either is swapped in, so a failed allocation leaves times,
        // marks and capacity in step.
        times.swap(t);
        marks.swap(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    capacity = n;
    return true;
}

void VyrMeasure::FreeBuffers() {
    times = {};
    marks = {};
    capacity = 0;
}

int VyrMeasure::Measure(const std::int32_t* t, int n, int cap, int d) {
    valid = 0;
    // A capacity below the count would let the copy run past the buffers.
    if (!t || n <= 0 || cap <= 0 || d == 0 || cap < n) {
        errorText = "Invalid input data";
        return 0;
    }
    if (!EnsureCapacity(cap)) {
        FreeBuffers();
        errorText = "Allocate error";
        return 0;
    }
    std::copy(t, t + n, times.begin());
    std::fill(marks.begin(), marks.begin() + n, std::uint8_t{0});
    count = n;
    divRatio = d;
    valid = 1;
    FindSmoothSections();
    return 1;
}

void VyrMeasure::FindSmoothSections() {
    sections.clear();
    bool inRun = false;
    VyrMeasureData run;
    auto time = [this](int i) { return static_cast<std::uint32_t>(times[static_cast<std::size_t>(i)]); };
    for (int i = 4; i < count; ++i) {
        const std::uint32_t s = (time(i) - time(i - 4)) / 2;
        const std::int64_t e = static_cast<std::int64_t>(time(i - 1) - time(i - 3)) - static_cast<std::int64_t>(s);
        // Times 0, 100, 200, 300, 400 give s = 200, e = 0 and a limit of 200 / 32 = 6: smooth.
        // Below s = 32 the limit is 0, so no dot passes.
        const bool smooth = (e < 0 ? -e : e) < static_cast<std::int64_t>(s / 32);
        if (smooth) {
            if (!inRun) {
                inRun = true;
                run.start = i - 4;
                run.firstMarked = i - 2;
            }
            run.last = i;
        } else if (inRun) {
            inRun = false;
            sections.push_back(run);
            for (int k = run.firstMarked; k <= run.last; ++k) marks[static_cast<std::size_t>(k)] = kInside;
        }
    }
}

int VyrMeasure::MarkCallDots(std::uint8_t* out) {
    if (!valid || !out) {
        errorText = "Invalid";
        return 0;
    }
    std::fill(out, out + count, kOutside);
    for (const VyrMeasureData& sec : sections)
        for (int k = sec.firstMarked; k <= sec.last; ++k) out[k] = marks[static_cast<std::size_t>(k)];
    return 1;
}
