/*
 * Translates command ids and typed characters into settings or actions, and works out window
 * rectangles. The functions keep no state and do not depend on call order; they read constant
 * tables or compute from their arguments. An unknown id mostly gives 0, but FreqPresetForId falls
 * back to a default range and TbcScaleForId returns false, so callers have to check each result in
 * its own way.
 */
#include "display/QuenfelViewTables.h"

#include <algorithm>

namespace {

// One step, reachable by two ids. At 40 pixels per major tick, 25 microseconds per pixel makes a
// tick of 1 ms.
struct MagEntry {
    int id;
    int alias;
    int usPerPixel;
};

// Each step is 40 pixels per major tick; the alias ids serve tool bars and
// the function keys.
constexpr MagEntry kMagnifications[] = {
    {36900, 36910, 7500000}, {36901, 36911, 3000000}, {36902, 36912, 1500000}, {36903, 36913, 375000},
    {36904, 36914, 125000},  {36905, 36915, 50000},   {36810, 36850, 25000},   {36811, 36851, 12500},
    {36812, 36852, 6250},    {36813, 36853, 2500},    {36814, 36854, 1250},    {36815, 36855, 625},
    {36816, 36856, 250},     {36817, 36857, 125},     {36818, 36858, 63},      {36819, 36859, 25},
    {36906, 36916, 10},      {36907, 36917, 5},
};

// The two limits use different units, and FreqPresetForId brings both to millihertz. Rows that
// start at 0 Hz have isLog 0, because a logarithmic axis cannot begin at zero.
struct PresetEntry {
    int id;
    int fminHz;
    int fmaxKHz;
    int isLog;
};

// Frequencies: Fmin in Hz (some presets start below 1 kHz), Fmax in kHz.
constexpr PresetEntry kFreqPresets[] = {
    {37009, 4000, 160, 1},   {37010, 15000, 160, 1}, {37011, 4000, 80, 1},   {37012, 15000, 100, 1},
    {37013, 15000, 220, 1},  {37014, 30000, 80, 1},  {37015, 30000, 100, 1}, {37016, 30000, 160, 1},
    {37017, 30000, 220, 1},  {37018, 80000, 320, 1}, {37019, 40000, 80, 1},  {37020, 40000, 160, 1},
    {37021, 40000, 220, 1},  {37022, 40000, 100, 1}, {37023, 80000, 160, 1}, {37024, 5000, 25, 0},
    {37025, 15000, 30, 0},   {37026, 15000, 40, 0},  {37027, 15000, 80, 0},  {37028, 20000, 60, 0},
    {37029, 0, 30, 0},       {37030, 0, 60, 0},      {37031, 0, 100, 0},     {37032, 0, 120, 0},
    {37033, 0, 220, 0},      {37034, 40000, 120, 0}, {37035, 60000, 160, 0}, {37036, 80000, 220, 0},
    {37037, 100000, 300, 0}, {37043, 4000, 320, 1},  {37045, 4000, 100, 1},  {37046, 15000, 80, 1},
    {37047, 4000, 25, 1},    {37049, 0, 320, 0},     {37050, 0, 160, 0},     {37051, 0, 80, 0},
    {37053, 0, 40, 0},       {37054, 10, 25, 1},     {37055, 100, 10, 1},    {37056, 0, 10, 0},
    {37058, 0, 5, 0},        {37059, 4000, 220, 1},  {37060, 0, 20, 0},
};

// Meant for values from zero up, because the cast drops the fraction toward zero: 2.5 gives 3 and
// 2.4 gives 2.
int RoundHalfUp(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

// Two id blocks give the same values, so 36713 and 36723 both return 3.
int QuenfelViewTables::DotsPerPixelForId(int id) {
    if (id >= 36711 && id <= 36714) return id - 36710;
    if (id >= 36721 && id <= 36724) return id - 36720;
    return 0;
}

int QuenfelViewTables::MagnificationForId(int id) {
    for (const auto& e : kMagnifications)
        if (e.id == id || e.alias == id) return e.usPerPixel;
    return 0;
}

// Preset 37055 gives 100000 and 10000000 millihertz, that is 100 Hz to 10 kHz. An fmaxKHz above
// 2147 would overflow a 32-bit int in the multiplication.
QuenfelViewTables::FreqRange QuenfelViewTables::FreqPresetForId(int id) {
    for (const auto& e : kFreqPresets)
        if (e.id == id) return {e.fminHz * 1000, e.fmaxKHz * 1000000, e.isLog};
    // An unknown id gets 4 to 220 kHz, logarithmic, which the caller cannot tell from preset
    // 37059.
    return {4000000, 220000000, 1};
}

// Fills out only when the id is known and leaves it untouched on false. The first value is 1 for
// the frequency ids and 0 for the time ids; the last is 1 only for 34417 and 34517, which reuse
// the largest maximum of their list. Id 34412 gives 1, 50000, 0.
bool QuenfelViewTables::TbcScaleForId(int id, TbcScale& out) {
    static constexpr int kFreqMax[] = {10000, 20000, 50000, 100000, 200000, 500000, 1000000};
    static constexpr int kTimeMax[] = {100000, 200000, 500000, 1000000, 2000000, 5000000, 10000000};
    if (id >= 34410 && id <= 34416) {
        out = {1, kFreqMax[id - 34410], 0};
        return true;
    }
    if (id == 34417) {
        out = {1, 1000000, 1};
        return true;
    }
    if (id >= 34510 && id <= 34516) {
        out = {0, kTimeMax[id - 34510], 0};
        return true;
    }
    if (id == 34517) {
        out = {0, 10000000, 1};
        return true;
    }
    return false;
}

// The range test guards the index, so the id limits and the array length must change together; the
// three functions below follow the same pattern.
int QuenfelViewTables::TbcIgnoreForId(int id) {
    static constexpr int kIgnore[] = {5, 10, 20, 50, 100};
    return id >= 34610 && id <= 34614 ? kIgnore[id - 34610] : 0;
}

int QuenfelViewTables::SlopeTransitionsForId(int id) {
    static constexpr int kTransitions[] = {40, 80, 160, 320};
    return id >= 34208 && id <= 34211 ? kTransitions[id - 34208] : 0;
}

int QuenfelViewTables::AltCompMagnificationForId(int id) {
    static constexpr int kComp[] = {625, 250, 125, 63};
    return id >= 34826 && id <= 34829 ? kComp[id - 34826] : 0;
}

int QuenfelViewTables::AltTrueMagnificationForId(int id) {
    static constexpr int kTrue[] = {25000, 12500, 6250, 2500};
    return id >= 34801 && id <= 34804 ? kTrue[id - 34801] : 0;
}

// The digit and hexadecimal letter tests come before the switch, so a case for a to f or A to F
// there would never be reached. Upper case is told apart by sign: b gives 11 and B gives -11. The
// character 0 has no entry and falls to the default.
QuenfelViewTables::CharEntry QuenfelViewTables::CharActionFor(int c) {
    using A = CharAction;
    if (c >= '1' && c <= '9') return {A::NumberKey, c - '0', true};
    if (c >= 'a' && c <= 'f') return {A::NumberKey, 10 + (c - 'a'), true};
    if (c >= 'A' && c <= 'F') return {A::NumberKey, -(10 + (c - 'A')), true};
    switch (c) {
    case '\t': return {A::ActivateNextView, 0, false};
    case ' ': return {A::SpaceKey, 0, false};
    case '-': return {A::PreviousMarkedFile, 0, false};
    case '=': return {A::NextMarkedFile, 0, false};
    case 'L': return {A::OpenHere, 0, true};
    case 'N': return {A::RecordKey, 0, true};
    case 'T': return {A::ShowHeaderBar, 0, true};
    case 'V': return {A::CycleAlternateView, 0, false};
    case 'Z': return {A::DecreaseSmoothing, 0, true};
    case '[':
    case 'q': return {A::PreviousFile, 0, false};
    case ']':
    case 'w': return {A::NextFile, 0, false};
    case 'm': return {A::ToggleMeasures, 0, true};
    case 's': return {A::SaveKey, 0, false};
    case 't': return {A::EditHeader, 0, true};
    case 'v': return {A::ToggleAlternateView, 0, false};
    case 'x': return {A::OffDots, 0, false};
    case 'z': return {A::IncreaseSmoothing, 0, true};
    case '{': return {A::PreviousLabelledFile, 0, false};
    case '}': return {A::NextLabelledFile, 0, false};
    default: return {};
    }
}

// Edges are given in twelfths of the area. Position and size are rounded separately, so equal
// spans get equal sizes wherever they start. At width 1366, columns 4 to 8 give left 455 and right
// 910, while a window starting at column 8 begins at 911.
VRRect QuenfelViewTables::PlacementRect(int left12, int top12, int right12, int bottom12, int width, int height) {
    VRRect r;
    r.top = RoundHalfUp(top12 / 12.0 * height);
    r.left = RoundHalfUp(left12 / 12.0 * width);
    r.bottom = r.top + RoundHalfUp((bottom12 - top12) / 12.0 * height);
    r.right = r.left + RoundHalfUp((right12 - left12) / 12.0 * width);
    return r;
}

// Keeps the top left corner and moves only the right or bottom edge, so an empty or inverted
// stored rectangle also becomes at least 200 by 200.
VRRect QuenfelViewTables::FrameRectFromState(const VRRect& stored) {
    VRRect r = stored;
    if (r.right - r.left < 200) r.right = r.left + 200;
    if (r.bottom - r.top < 200) r.bottom = r.top + 200;
    return r;
}

// Cascades new windows by index. For 1920 by 1080 the window is 1440 by 810, and the smaller of
// 480 / 24 and 270 / 24 allows 11 shifts, so room is 12. Index 13 then wraps to step 1, giving
// left 24, top 24, right 1464, bottom 834.
VRRect QuenfelViewTables::FirstFrameRect(int width, int height, int index) {
    constexpr int kStep = 24;
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Three quarters of the area, raised to the minimum size and then capped, so a small area is
    // filled but not exceeded.
    const int w = std::min(width, std::max(width * 3 / 4, 480));
    const int h = std::min(height, std::max(height * 3 / 4, 320));
    const int room = std::min((width - w) / kStep, (height - h) / kStep) + 1;
    const int step = room > 0 ? std::max(index, 0) % room : 0;
    VRRect r;
    r.left = step * kStep;
    r.top = step * kStep;
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}
