/*
 * Places ticks along a pixel axis, keeps their labels apart and turns values into short label
 * texts. A layout clears the old ticks, derives a step from the number of label slots the axis can
 * hold, then offers candidate positions to IsFree and passes the text of an accepted one to
 * AddLabel. AddLabel marks the label's spacing in the occupancy map, so candidates offered earlier
 * win over later ones. Range, spacing, number format and tick lengths are read while a layout
 * runs, so they have to be set beforehand.
 */
#include "display/VRScale.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

constexpr size_t kMaxLabel = 16;
// A hard stop for the layout loops, far above any real axis.
constexpr long long kMaxSteps = 1000000;

// Exact power of ten for an integer exponent.
double Pow10(int e) { return std::pow(10.0, e); }

// floor(log10 v) for v > 0, corrected where log10 rounds across a power.
int DecadeOf(double v) {
    int e = static_cast<int>(std::floor(std::log10(v)));
    if (Pow10(e + 1) <= v)
        ++e;
    else if (Pow10(e) > v)
        --e;
    return e;
}

// Allows for binary rounding: 0.29 * 100 comes out just below 29 and still counts as whole. The
// tolerance is relative above 1 and absolute below.
bool IsWhole(double v) {
    const double r = std::round(v);
    return std::fabs(v - r) <= 1e-9 * std::max(1.0, std::fabs(v));
}

// Digits after the point that carry more than trailing zeros.
int SignificantDecimals(double v, int k) {
    // Once v * 10^i is whole it stays whole for larger i, so the count equals the number of
    // trailing zeros. For v = 2.5 and k = 3, i = 1 and i = 2 are whole, which leaves 3 - 2 = 1
    // decimal.
    int whole = 0;
    for (int i = 0; i < k; ++i)
        if (IsWhole(v * Pow10(i))) ++whole;
    return k - whole;
}

// The sign is written from the flag, so v has to be the absolute value; a negative v would get two
// signs.
std::string Printf(int precision, double v, bool negative, const char* suffix) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, negative ? "-%.*f%s" : "%.*f%s", precision, v, suffix);
    return buffer;
}

}  // namespace

void VRScale::SetColours(uint32_t background, uint32_t grid, uint32_t text, uint32_t axis, const VRFont& labelFont) {
    colourBackground = background;
    colourGrid = grid;
    colourText = text;
    colourAxis = axis;
    font = labelFont;
}

// The left offset is signed relative to the tick: -20 becomes a box reaching 20 pixels before it.
// The spacing that IsFree tests is not set here but by SetLabelSpacing, and while both its values
// are 0 no label is placed.
void VRScale::SetHorizontalLayout(const VRRect& scale, const VRRect& axis, int labelLeftOffset, int labelTop,
                                  int labelRightOffset, int labelBottom, int width, int gridTop, int gridBottom) {
    scaleRect = scale;
    axisRect = axis;
    bandStart = labelTop;
    bandEnd = labelBottom;
    gridFirst = gridTop;
    gridSecond = gridBottom;
    SetRange(scale.left, scale.right);
    SetLabelBox(-labelLeftOffset, labelRightOffset, width);
}

void VRScale::SetVerticalLayout(const VRRect& scale, const VRRect& axis, int labelLeft, int labelTopOffset,
                                int labelRight, int labelBottomOffset, int width, int gridLeft, int gridRight) {
    scaleRect = scale;
    axisRect = axis;
    bandStart = labelLeft;
    bandEnd = labelRight;
    gridFirst = gridLeft;
    gridSecond = gridRight;
    SetRange(scale.top, scale.bottom);
    SetLabelBox(-labelTopOffset, labelBottomOffset, width);
}

// minimumPlaces lasts only until the next LayoutLinear, which replaces it with the number of
// decimals its step needs.
void VRScale::SetNumberFormat(int chars, int places, int minimumPlaces, int engineeringSwitch) {
    maxChars = chars;
    decimals = places;
    minDecimals = minimumPlaces;
    engineering = engineeringSwitch;
}

void VRScale::SetLabelSpacing(int before, int after, int fit) {
    labelBefore = before;
    labelAfter = after;
    fitLabels = fit;
}

void VRScale::SetLabelBox(int before, int after, int width) {
    defaultBefore = before;
    defaultAfter = after;
    charWidth = width;
}

void VRScale::SetTickLength(int length, int grid, int centre) { SetTickLengths(length, length, grid, centre); }

// AddLabel copies the labelled length and the grid flag into each tick, so a change here does not
// reach ticks that already exist.
void VRScale::SetTickLengths(int labelled, int unlabelled, int grid, int centre) {
    labelledTickLength = labelled;
    unlabelledTickLength = unlabelled;
    gridFlag = grid;
    centreLabels = centre;
}

void VRScale::SetAxisRect(int left, int top, int right, int bottom) { axisRect = {left, top, right, bottom}; }
void VRScale::SetScaleRect(int left, int top, int right, int bottom) { scaleRect = {left, top, right, bottom}; }

void VRScale::SetTickLineEnds(int first, int second) {
    gridFirst = first;
    gridSecond = second;
}

// Both ends are inclusive: 0..299 gives 300 bytes. The existing marks are lost, but the ticks stay
// until Clear.
void VRScale::SetRange(int first, int last) {
    mapFirst = first;
    mapLast = last;
    occupancy.assign(last >= first ? static_cast<size_t>(static_cast<long long>(last) - first + 1) : 0, 0);
}

void VRScale::Clear() {
    std::fill(occupancy.begin(), occupancy.end(), 0);
    ticks.clear();
    haveLastFree = false;
    lastFree = -1;
}

// Accepts p only if p - labelBefore to p + labelAfter, both ends included, lies inside the map and
// is unmarked. With 10 before and after, a label at 50 occupies 40..60, so 70 is refused and 71 is
// accepted. A refusal also forgets the position accepted before it.
int VRScale::IsFree(int p) {
    haveLastFree = false;
    lastFree = -1;
    if (labelBefore == 0 && labelAfter == 0) return 0;
    const long long start = static_cast<long long>(p) - labelBefore;
    const long long end = static_cast<long long>(p) + labelAfter;
    if (occupancy.empty() || start < mapFirst || end > mapLast || end < start) return 0;
    for (long long i = start; i <= end; ++i)
        if (occupancy[static_cast<size_t>(i - mapFirst)]) return 0;
    haveLastFree = true;
    lastFree = p;
    return 1;
}

void VRScale::AddLabel(const std::string& label) {
    if (!haveLastFree) return;
    // The acceptance is used up here, even if the label is then dropped for its size; the next
    // label needs a new IsFree call.
    const int p = lastFree;
    haveLastFree = false;
    lastFree = -1;

    std::string text = label;
    int before = defaultBefore;
    int after = defaultAfter;
    if (!fitLabels) {
        if (text.size() > kMaxLabel) text.resize(kMaxLabel);
    } else if (text.empty() || text.size() > kMaxLabel) {
        text.clear();
        before = after = 0;
    } else {
        const int w = static_cast<int>(text.size()) * charWidth;
        if (centreLabels) {
            before = after = (w + 1) / 2;
        } else {
            // The box keeps its right edge and grows to the left: 4 characters of 6 pixels with
            // defaultAfter 3 reach 21 pixels before the tick.
            after = defaultAfter;
            before = w - defaultAfter;
        }
        // A text wider than the default box drops the whole tick and marks nothing, so the pixels
        // stay free for a later candidate.
        if (before > defaultBefore || after > defaultAfter) return;
    }
    const long long start = static_cast<long long>(p) - labelBefore;
    const long long end = static_cast<long long>(p) + labelAfter;
    // SetRange or a write to the public spacing fields may have come since IsFree, so the bounds
    // are tested again before the map is written.
    if (start < mapFirst || end > mapLast) return;
    for (long long i = start; i <= end; ++i) occupancy[static_cast<size_t>(i - mapFirst)] = 1;
    ticks.push_back({p, text, before, after, labelledTickLength, gridFlag});
}

// Neither reads nor marks the occupancy map, so such ticks can lie inside a label's spacing. It
// also cancels a pending IsFree acceptance.
void VRScale::AddTick(int p, int length, int grid) {
    ticks.push_back({p, std::string(), 0, 0, length, grid});
    haveLastFree = false;
    lastFree = -1;
}

// Positions 0 and 299 with a spacing of 50 give 300 / 50 = 6 slots; an axis of 30 pixels gives 0,
// which is raised to 1.
int VRScale::Slots(int a, int c) const {
    const long long spacing = static_cast<long long>(labelBefore) + labelAfter;
    if (spacing <= 0) return 0;
    const long long slots = (std::llabs(static_cast<long long>(c) - a) + 1) / spacing;
    return static_cast<int>(std::clamp(slots, 1LL, static_cast<long long>(INT_MAX)));
}

int VRScale::Round(double x) {
    // Half up also for negative arguments: cutting toward zero would put an
    // exact -30 at -29 and shift every tick of a rising axis by a pixel.
    const double r = std::floor(x + 0.5);
    // The negated comparison also catches NaN, which ends up as INT_MIN; converting it or an
    // out-of-range double to int would be undefined.
    if (!(r > INT_MIN)) return INT_MIN;
    if (!(r < INT_MAX)) return INT_MAX;
    return static_cast<int>(r);
}

void VRScale::LayoutLinear(int a, double va, int c, double vc) {
    Clear();
    const int slots = Slots(a, c);
    if (slots == 0 || !std::isfinite(va) || !std::isfinite(vc) || va == vc) return;
    // The least value step per label, rounded up below to 1, 2, 5 or 10 times a power of ten. For
    // 0 to 100 on 6 slots it is 16.7, so g = 10, r = 1.67 and the step becomes 20.
    const double e = std::fabs(vc - va) / slots;
    if (!(e > 0) || !std::isfinite(e)) return;
    int f = static_cast<int>(std::floor(std::log10(e)));
    const double g = Pow10(f);
    const double r = e / g;
    double step;
    if (r > 5) {
        f += 1;
        step = Pow10(f);
    } else if (r > 2) {
        step = 5 * g;
    } else if (r > 1) {
        step = 2 * g;
    } else {
        step = g;
    }
    // FormatNumber must show enough places to tell neighbouring ticks apart: a step of 0.02 has f
    // = -2 and needs two. This is why f is raised together with the step when r is above 5.
    minDecimals = std::max(0, -f);

    // Truncation goes toward zero, so the lowest multiple can lie outside the values: va = 5 with
    // step 20 starts at 0. IsFree refuses it if its spacing leaves the map.
    const double k1 = std::trunc(va / step);
    const double k2 = std::trunc(vc / step);
    const double kLow = std::min(k1, k2);
    const double kHigh = std::max(k1, k2);
    if (kHigh - kLow > kMaxSteps) return;
    // Multiplying the index by the step keeps rounding errors from adding up, as they would in a
    // running sum.
    for (double k = kLow; k <= kHigh; k += 1) {
        const double t = k * step;
        // The divisor va - vc flips the sign and the subtraction flips it back: with a = 0, c =
        // 300 and values 0 to 100, t = 20 gives 0 - (-60) = 60.
        const int position = a - Round((t - va) * (c - a) / (va - vc));
        if (IsFree(position)) AddLabel(FormatNumber(t));
    }
}

void VRScale::LayoutLog(int a, double va, int c, double vc) {
    Clear();
    if (!(va > 0) || !(vc > 0) || !std::isfinite(va) || !std::isfinite(vc) || va == vc) return;
    const int slots = Slots(a, c);
    if (slots == 0) return;
    // The ratio between two values one label slot apart; on a logarithmic axis it is the same
    // everywhere.
    const double q = std::pow(10.0, std::log10(std::max(vc / va, va / vc)) / slots);
    const double g = std::log10(va);
    const int firstDecade = DecadeOf(va);
    const int lastDecade = DecadeOf(vc);
    const double r = (c - a) / (std::log10(vc) - g);
    auto position = [&](double v) { return a + Round((std::log10(v) - g) * r); };

    for (int d = firstDecade; d <= lastDecade; ++d) {
        const double t = Pow10(d);
        if (IsFree(position(t))) AddLabel(FormatNumber(t));
    }
    // Runs after the powers of ten have claimed their pixels, so 2 to 9 times a decade only get
    // what is left.
    for (int d = firstDecade; d <= lastDecade; ++d) {
        const double o = Pow10(d);
        for (int t = 2; t <= 9; ++t)
            if (IsFree(position(t * o))) AddLabel(FormatNumber(t * o));
    }

    // Fill the gaps with round values at least one slot ratio apart.
    const double w0 = q * va - va;
    if (!(w0 > 0) || !std::isfinite(w0)) return;
    // The width of one slot at va is rounded up to a 1, 2 or 5 step. With va = 100 and q = 1.3 it
    // is 30, so w = 50 and the first value is 150.
    double u = Pow10(DecadeOf(w0));
    double s = w0 / u;
    if (s > 5) {
        u *= 10;
        s = 1;
    } else {
        s = s > 2 ? 5 : s > 1 ? 2 : 1;
    }
    double w = s * u;
    double C = std::floor((w + va) / w) * w;
    if (C <= va) C += w;
    for (long long steps = 0; C < vc && steps < kMaxSteps; ++steps) {
        if (IsFree(position(C))) AddLabel(FormatNumber(C));
        const double D = C + w;
        // Equal steps shrink on a logarithmic axis as C grows. Continuing with q = 1.3 and w = 50,
        // 200 to 250 is only a ratio of 1.25, so w becomes 100 and C moves to 300.
        if (D / C < q) {
            // Too fine here: the next round step (1, 2, 5, 10, ...).
            if (s == 1) {
                s = 2;
            } else if (s == 2) {
                s = 5;
            } else {
                s = 1;
                u *= 10;
            }
            w = s * u;
            // The next multiple of the new step above C. If rounding leaves E no higher than C,
            // another w is added so that the loop advances.
            const double E = std::floor((C + w) / w) * w;
            C = C >= E ? E + w : E;
        } else {
            C = D;
        }
    }
}

std::string VRScale::FormatNumber(double x) const {
    if (engineering) return FormatEngineering(x);
    if (decimals != 0) return FormatFixed(x);
    return FormatInteger(x);
}

std::string VRScale::FormatInteger(double x) const {
    const double n = std::floor(std::fabs(x) + 0.5);
    // Keeps the conversion to long long in range; NaN fails the comparison too and gives an empty
    // text.
    if (!(n < 1e18)) return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, x < 0 ? "-%lld" : "%lld", static_cast<long long>(n));
    const std::string text = buffer;
    return static_cast<int>(text.size()) > maxChars ? std::string() : text;
}

// Here decimals only selects this formatter; the places come from the free room. For 12.5 with
// maxChars 6, 2 digits and the point leave k = 3, and dropping zeros gives "12.5", or "12.50" when
// minDecimals is 2.
std::string VRScale::FormatFixed(double x) const {
    if (!std::isfinite(x)) return {};
    const bool negative = x < 0;
    const double ax = std::fabs(x);
    const int room = maxChars - (negative ? 1 : 0);
    const int digits = ax < 1 ? 1 : DecadeOf(ax) + 1;
    if (room < digits) return {};
    int k = room - digits - 1;
    if (k < 0) k = 0;
    if (k < minDecimals) return {};
    const double scale = Pow10(k);
    const double v = std::floor(ax * scale + 0.5) / scale;
    const int precision = std::max(k > 0 ? SignificantDecimals(v, k) : 0, minDecimals);
    const std::string text = Printf(precision, v, negative, "");
    // Rounding can add a digit after the room was worked out, as when 9.9996 becomes 10, so the
    // finished text is measured again.
    return static_cast<int>(text.size()) > maxChars ? std::string() : text;
}

std::string VRScale::FormatEngineering(double x) const {
    if (!std::isfinite(x)) return {};
    const bool negative = x < 0;
    const double ax = std::fabs(x);
    int e = 0;
    double c = 0;
    int room = maxChars;
    if (ax != 0) {
        // Flooring, not truncating, keeps c at 1 or more for small values: 0.05 has decade -2,
        // which gives e = -3 and "50m".
        e = static_cast<int>(std::floor(DecadeOf(ax) / 3.0)) * 3;
        c = ax / Pow10(e);
        room = maxChars - (e != 0 ? 1 : 0) - (negative ? 1 : 0);
    }
    // One character is kept for the point. 12500 with maxChars 5 and decimals 2 gives c = 12.5 and
    // room 4, so k = 1 and the text is "12.5K".
    int k = room - (c < 10 ? 1 : c < 100 ? 2 : 3) - 1;
    if (k <= 0 || decimals == 0) k = 0;
    if (k < minDecimals) return {};
    k = std::min(k, decimals);
    const double scale = Pow10(k);
    const double v = std::floor(c * scale + 0.5) / scale;
    const int precision = std::max(k > 0 ? SignificantDecimals(v, k) : 0, minDecimals);
    const char* letter = "";
    switch (e) {
    case 3: letter = "K"; break;
    case 6: letter = "M"; break;
    case 9: letter = "G"; break;
    case 12: letter = "T"; break;
    case -3: letter = "m"; break;
    case -6: letter = "u"; break;
    case -9: letter = "n"; break;
    case -12: letter = "p"; break;
    default: break;
    }
    const std::string text = Printf(precision, v, negative, letter);
    return static_cast<int>(text.size()) > maxChars ? std::string() : text;
}

std::string VRScale::FormatTime(const VRT64& t) {
    const std::int64_t v = t.GetValue();
    const char* pattern = "ssddd";
    // The first match wins, so coarse units come first: a multiple of 100000 is also one of 10000
    // and would otherwise get a needless digit.
    if (v % VRT64::Minute == 0)
        pattern = "hhmm";
    else if (v % VRT64::Second == 0)
        pattern = "ss";
    else if (v % 100000 == 0)
        pattern = "ssd";
    else if (v % 10000 == 0)
        pattern = "ssdd";
    const std::string text = t.Format(pattern);
    return text.size() > 6 ? std::string() : text;
}
