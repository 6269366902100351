/*
 * Lays dots out in pixel columns and passes the visible ones to a Sink. Plot rounds the index a
 * walk starts from and picks one of six walks; each clamps that index, steps through the dots by
 * the stride, moves a column cursor and notes in columnFirstDot where columns begin. The caller
 * must set the arrays and the column range first. A false from Visit ends the walk early, with the
 * count and indices reached so far.
 */
#include "display/DotPlot.h"

#include "display/DotRows.h"

#include <algorithm>

// A range with from beyond to writes nothing, which the walks rely on once their cursor has passed
// the edge. Only the low end is limited.
void DotPlot::FillColumns(int from, int to, int value) {
    for (int c = std::max(from, 0); c <= to; ++c) columnFirstDot[c] = value;
}

// The inner max keeps the bounds in order when there are no dots, as std::clamp requires; the
// result is then 0.
int DotPlot::ClampIndex(int i) const { return std::clamp(i, 0, std::max(count - 1, 0)); }

int DotPlot::Plot(Sink& sink, bool compressed, bool backward, int& startIndex, int& endIndex) {
    const int s = std::max(stride, 1);
    // With stride 4 an end of 7 becomes 4 and a start of 5 becomes 8, so walks in both directions
    // visit the same multiples of the stride, unless ClampIndex then pulls the index to the last
    // dot.
    if (backward)
        endIndex -= endIndex % s;
    else
        startIndex = (startIndex + s - 1) / s * s;
    // This has to come before the walks, which read times at the clamped index without checking
    // that a dot exists.
    if (count <= 0) {
        FillColumns(left, right, 0);
        startIndex = endIndex = 0;
        return 0;
    }
    if (dotsPerPixel > 0)
        return backward ? DotsPerPixelBackward(sink, startIndex, endIndex)
                        : DotsPerPixelForward(sink, startIndex, endIndex);
    if (compressed)
        return backward ? CompressedBackward(sink, startIndex, endIndex)
                        : CompressedForward(sink, startIndex, endIndex);
    return backward ? TrueBackward(sink, startIndex, endIndex) : TrueForward(sink, startIndex, endIndex);
}

int DotPlot::TrueForward(Sink& sink, int& startIndex, int& endIndex) {
    const int S = ClampIndex(startIndex);
    const int s = std::max(stride, 1);
    const std::int64_t u = std::max(usPerPixel, 1);
    endIndex = startIndex = S;
    int c = left;
    columnFirstDot[left] = S;
    // b is the time at which the next column begins. It is 64 bits wide because a 32-bit time plus
    // u could overflow.
    std::int64_t b = times[S] + u;
    int last = S;
    int shown = 0;
    for (int i = S; i < count; i += s) {
        // A gap in time skips columns: with u = 100, a first dot at 0 and the next at 250, b
        // passes 100 and 200, so the dot lands in left + 2 and both new columns begin at it. The
        // cursor can reach right + 1, hence the extra entry in columnFirstDot.
        while (b <= times[i] && c <= right) {
            ++c;
            columnFirstDot[c] = i;
            b += u;
            last = i;
        }
        if (c >= right) break;
        endIndex = i;
        if (Visible(i)) {
            sink.Dot(c, i);
            ++shown;
        }
        if (!sink.Visit()) break;
    }
    FillColumns(c, right, last + 1);
    return shown;
}

int DotPlot::TrueBackward(Sink& sink, int& startIndex, int& endIndex) {
    const int E = ClampIndex(endIndex);
    const int s = std::max(stride, 1);
    const std::int64_t u = std::max(usPerPixel, 1);
    startIndex = endIndex = E;
    int c = right;
    columnFirstDot[right] = E;
    std::int64_t b = times[E] - u;
    int shown = 0;
    int i = E;
    // Dots 0 and 1 are not visited; rows computed by DotRowTable are -1 there anyway. Unlike in
    // TrueForward, only visible dots move the cursor.
    for (; i > 1; i -= s) {
        if (Visible(i)) {
            while (times[i] <= b && c >= left) {
                --c;
                columnFirstDot[c] = i;
                b -= u;
            }
            if (c < left) return shown;
            sink.Dot(c, i);
            ++shown;
            // Later passes bring earlier dots, so the last write leaves the column's earliest
            // visible dot.
            columnFirstDot[c] = i;
            startIndex = i;
        }
        // An abort returns without filling, so columns left of the cursor keep their old entries.
        if (!sink.Visit()) return shown;
    }
    // Out of dots before the left edge: the columns left of the first drawn
    // dot begin at the recording's first dot.
    FillColumns(left, c - 1, 0);
    return shown;
}

int DotPlot::CompressedForward(Sink& sink, int& startIndex, int& endIndex) {
    const int S = ClampIndex(startIndex);
    const int s = std::max(stride, 1);
    const std::int64_t u = std::max(usPerPixel, 1);
    startIndex = endIndex = S;
    int c = left;
    columnFirstDot[left] = S;
    bool inRun = false;
    std::int64_t b = 0;
    int last = S;
    int shown = 0;
    for (int i = S; i < count; i += s) {
        if (Visible(i)) {
            // Each run restarts the clock at its own first dot, so the time since the previous run
            // takes up no columns.
            if (!inRun) {
                b = times[i] + u;
                inRun = true;
            }
            while (b <= times[i] && c <= right) {
                columnFirstDot[c + 1] = i;
                b += u;
                ++c;
                last = i;
            }
            if (c > right) break;
            sink.Dot(c, i);
            ++shown;
        } else if (inRun) {
            // The first hidden dot after a run makes the gap; further hidden ones add nothing
            // because inRun is false. With pixelsBetweenCalls 3 and a run ending in column 10,
            // columns 11 to 13 begin at this dot and the next run starts in 13.
            bool full = false;
            for (int k = 0; k < pixelsBetweenCalls; ++k) {
                ++c;
                columnFirstDot[c] = i;
                last = i;
                if (c > right) {
                    full = true;
                    break;
                }
            }
            if (full) break;
            inRun = false;
        }
        endIndex = i;
        if (!sink.Visit()) break;
    }
    FillColumns(c, right, last);
    return shown;
}

int DotPlot::CompressedBackward(Sink& sink, int& startIndex, int& endIndex) {
    const int E = ClampIndex(endIndex);
    const int s = std::max(stride, 1);
    const std::int64_t u = std::max(usPerPixel, 1);
    startIndex = endIndex = E;
    int c = right;
    columnFirstDot[right] = E;
    bool inRun = false;
    std::int64_t b = 0;
    int shown = 0;
    for (int i = E; i > 1; i -= s) {
        // Only a dot without a row ends the run here. One that has a row but is hidden by its
        // state is passed over and leaves the run open.
        if (Row(i) <= 0) {
            if (inRun) {
                for (int k = 0; k < pixelsBetweenCalls; ++k) {
                    --c;
                    // The cursor may just have stepped to left - 1, which is -1 when left is 0, so
                    // the index is held at 0 before the return.
                    columnFirstDot[std::max(c, 0)] = i;
                    if (c < left) return shown;
                }
                inRun = false;
            }
        } else if (Visible(i)) {
            if (!inRun) {
                b = times[i] - u;
                inRun = true;
            }
            while (times[i] <= b && c >= left) {
                --c;
                columnFirstDot[c] = i;
                b -= u;
            }
            if (c < left) return shown;
            sink.Dot(c, i);
            ++shown;
            columnFirstDot[c] = i;
            startIndex = i;
        }
        if (!sink.Visit()) return shown;
    }
    FillColumns(left, c - 1, 0);
    return shown;
}

int DotPlot::DotsPerPixelForward(Sink& sink, int& startIndex, int& endIndex) {
    const int S = ClampIndex(startIndex);
    const int s = std::max(stride, 1);
    const int n = std::max(dotsPerPixel, 1);
    startIndex = endIndex = S;
    int c = left;
    columnFirstDot[left] = S;
    int k = 1;
    int shown = 0;
    int last = S;
    for (int i = S; i < count; i += s) {
        last = i;
        endIndex = i;
        if (Visible(i)) {
            sink.Dot(c, i);
            ++shown;
            // k counts the visible dots in the column from 1 to n; hidden dots don't count. The
            // dot that fills a column is also entered as the beginning of the next one.
            if (k == n) {
                ++c;
                if (c > right) break;
                columnFirstDot[c] = i;
            }
            if (++k > n) k = 1;
        }
        if (!sink.Visit()) break;
    }
    FillColumns(c + 1, right, last);
    return shown;
}

int DotPlot::DotsPerPixelBackward(Sink& sink, int& startIndex, int& endIndex) {
    const int E = ClampIndex(endIndex);
    const int s = std::max(stride, 1);
    const int n = std::max(dotsPerPixel, 1);
    startIndex = endIndex = E;
    int c = right;
    columnFirstDot[right] = E;
    int k = 1;
    int shown = 0;
    // The dot that last filled a column; columns never reached are given this dot, or E if none
    // was filled.
    int moved = E;
    for (int i = E; i >= 0; i -= s) {
        if (Visible(i)) {
            sink.Dot(c, i);
            ++shown;
            columnFirstDot[c] = i;
            startIndex = i;
            if (k == n) {
                --c;
                if (c < left) break;
                columnFirstDot[c] = i;
                moved = i;
            }
            if (++k > n) k = 1;
        }
        if (!sink.Visit()) break;
    }
    FillColumns(left, c - 1, moved);
    return shown;
}

// With dotRows set, a read may compute a whole block of rows first, so this is not always a plain
// lookup.
int DotPlot::Row(int i) const { return dotRows != nullptr ? (*dotRows)[static_cast<std::size_t>(i)] : rows[i]; }
