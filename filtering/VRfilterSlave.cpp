// The filter engine's interface: construction, filter selection, the input
// ring with the dot frequency, and the hand-over of dots to the sink.
#include "filtering/VRfilterSlave.h"

#include <array>
#include <atomic>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "core/ProgramLog.h"
#include "formats/vyrFile.h"

namespace {

// Optional sign, then digits up to the first other character; 0 without
// digits. Saturates instead of overflowing.
int ParseLeadingInt(const std::string& text, std::size_t at) {
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long long v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        v = v * 10 + (text[at] - '0');
        // The cap is the magnitude of INT_MIN, so -2147483648 still parses exactly and v cannot
        // overflow however many digits follow; a positive 2147483648 is lowered to INT_MAX below.
        if (v > 2147483648LL) v = 2147483648LL;
        ++at;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(v);
}

constexpr const char* kNoFilterFile = "Couldn't load filter\n File might be wrong format\n Or file may no longer exist";

}  // namespace

void VRfilterSlave::Notify(const std::string& text) {
    // Stored before the callback, so a message raised in the constructor, when no notifier can be
    // set yet, can still be read with GetLastMessage.
    lastMessage = text;
    if (notifier) notifier(text);
}

VRfilterSlave::VRfilterSlave() {
    try {
        DotFlags.assign(kRingSize, 0);
        Intervals.assign(kRingSize, 0);
        Colours.assign(kRingSize, 0);
        Frequencies.assign(kRingSize, 0);
        FileStatus.assign(kRingSize, 0);
        DotMask.assign(kRingSize, 0);
        MaskCapacity = kRingSize;
        CallDots.intervals.assign(256, 0);
        CallDots.times.assign(256, 0);
        CallDots.states.assign(256, 0);
        CallDots.frequencies.assign(256, 0);
        CallDots.capacity = 256;
        File = std::make_unique<vyrFile>();
        Constructed = File->SetRingSize(kRingSize) == 0 ? 1 : 0;
    } catch (const std::bad_alloc&) {
        // Running out of memory for the ring leaves an engine that exists but that init refuses to
        // activate.
        Constructed = 0;
    }
    if (!File) File = std::make_unique<vyrFile>();
    if (!Constructed) Notify("Insufficient memory problem");
    SetDefaults();
}

VRfilterSlave::~VRfilterSlave() { ResetState(); }

void VRfilterSlave::SetDefaults() {
    ResetState();
    DivRatio = 16;
    Active = 0;
    FilterMode = kModeNone;
    BuiltinNumber = 0;
    Sink = nullptr;
    SetBuiltinFilter(0);
    MeasureCalls = Bypass = KeepResults = Averaging = 0;
    MaskMode = 0;
    useCallMetrics = 1;
    RecordingStart = 0;
    Summary.clear();
}

// ---- filter selection -------------------------------------------------------

int VRfilterSlave::SetFilter(const std::string& spec) {
    LogFlowF(0, "\n\nSetting Filter to: %s\n%s\n", "****************************************************",
             spec.c_str());
    return ApplyFilterSpec(spec, 0);
}

// Tries the spec as a built-in, a smoothing label, then a file extension. Each selection runs
// ResetState, which clears measuring, keeping, averaging and bypass, so ResetRun and SetBypass
// must come afterwards.
int VRfilterSlave::ApplyFilterSpec(const std::string& spec, int measureFlag) {
    LogFilterF(0, "\n\nSet Filter %s", spec.c_str());
    ResetState();
    BuiltinNumber = 0;
    Tolerance = 512;

    // Both prefixes are 8 characters long, so the number starts at index 8. "Builtin 12" is out of
    // range and selects no filter, yet still returns 1.
    if (spec.compare(0, 8, "Builtin ") == 0 && spec.size() >= 8) {
        SetBuiltinFilter(ParseLeadingInt(spec, 8));
        return 1;
    }
    if (spec.compare(0, 8, "Smooth  ") == 0 && spec.size() >= 8) {
        SetSmoothingOnly(ParseLeadingInt(spec, 8));
        return 1;
    }

    std::string ext;
    const std::size_t dot = spec.find_last_of('.');
    if (dot != std::string::npos)
        for (char c : spec.substr(dot + 1))
            ext.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));

    if (ext == "vrf") {
        Filter.SetPath(spec);
        const int r = Filter.Read();
        if (r < 0) {
            Notify(!Filter.GetErrorText().empty() ? "Couldn't load filter\n" + Filter.GetErrorText()
                                                  : std::string(kNoFilterFile));
            Filter.SetPath("");
            SetSmoothingOnly(0);
            FilterPath = Filter.path;
            FilterName = Filter.name;
            OperationCount = 0;
            return 0;
        }
        FilterMode = kModeFilterFile;
        Filter.SetPath(spec);
        // ResetState above ran this with the previous filter still in place, so it is run again
        // now that the new limits are loaded.
        SetupCallRate();
        FilterPath = Filter.path;
        FilterName = Filter.name;
        return LoadFilterFile(spec, measureFlag);
    }
    if (ext == "vrs") {
        const int ok = CompileScan(spec, measureFlag);
        if (ok) {
            FilterMode = kModeScan;
        } else {
            Notify("Couldn't load scan");
            Filter.SetPath("");
            SetSmoothingOnly(0);
        }
        // Path and name come from Scan on failure too; GetFilterLabel is then still empty, because
        // the mode is none.
        FilterPath = Scan.path;
        FilterName = Scan.name;
        return ok ? 1 : 0;
    }
    SetSmoothingOnly(0);
    return 1;
}

void VRfilterSlave::SetBuiltinFilter(int n) {
    ResetState();
    if (n < 1 || n > 9) {
        // The limits in Filter stay as they were; the mode is what marks the engine as having no
        // filter.
        FilterMode = kModeNone;
        Filter.SetPath("");
        FilterPath.clear();
        FilterName = "none";
        Tolerance = 512;
        BuiltinNumber = 0;
        return;
    }
    FilterMode = n;
    // The tolerance is in 1/1024 and halves with each step: n = 3 gives 128 (one eighth), n = 9
    // gives 2.
    const int s = n == 1 ? 512 : 1024 >> n;
    Filter.SetDefault();
    char name[64];
    std::snprintf(name, sizeof name, "Builtin %d, Smooth = %d", n, s);
    Filter.SetName(name);
    FilterName = Filter.name;
    FilterPath = Filter.path;
    BuiltinNumber = n;
    Filter.smooth = s;
    Tolerance = s;
}

void VRfilterSlave::SetSmoothingOnly(int n) {
    // A tolerance so large that the mode number N + 10 would not fit an int
    // is no smoothing at all; treat it as no filter.
    if (n < 1 || n > INT_MAX - 10) {
        SetBuiltinFilter(0);
        return;
    }
    ResetState();
    // The offset keeps clear of modes 1 to 9: tolerance 1 becomes mode 11, tolerance 64 mode 74.
    FilterMode = n + 10;
    Filter.SetDefault();
    char name[64];
    std::snprintf(name, sizeof name, "Smoothing only = %d", n);
    Filter.SetName(name);
    FilterName = Filter.name;
    FilterPath = Filter.path;
    Filter.smooth = n;
    Tolerance = n;
    BuiltinNumber = 0;
}

// Checks before assigning, so a refused filter changes nothing. The call-rate set-up is redone at
// the next ResetState, which init and ResetRun both perform.
int VRfilterSlave::TakeFilter(const VRfilter& f) {
    std::string why;
    if (!f.CheckLimits(&why)) {
        Notify(why);
        return 0;
    }
    Filter = f;
    BandReady = 0;  // the horseshoe band follows the new Fc limits
    return 1;
}

std::string VRfilterSlave::FormatBuiltinLabel(int n) {
    if (n < 1 || n > 9) return {};
    return "Builtin " + std::to_string(n);
}

std::string VRfilterSlave::FormatSmoothLabel(int tolerance) {
    if (tolerance < 1 || tolerance > 100000) return {};
    return "Smooth  " + std::to_string(tolerance);
}

std::string VRfilterSlave::GetFilterLabel() const {
    if (FilterMode == kModeNone) return {};
    if (FilterMode < 0) return FilterPath;
    if (FilterMode <= 9) return FormatBuiltinLabel(BuiltinNumber);
    return FormatSmoothLabel(Tolerance);
}

VRT64 VRfilterSlave::GetLookbackTime() const {
    if ((FilterMode == kModeFilterFile || FilterMode == kModeScan) && Filter.useCallsPerTime) {
        // Widened to 64 bits because the 1.5-fold value can leave the int range: 2000000000 gives
        // 3000000000. The shift drops a half, so 3 gives 4.
        const std::int64_t t = Filter.Tforcalls;
        return VRT64(t + (t >> 1));
    }
    return VRT64(0);
}

// ---- run ----------------------------------------------------------------------

const std::int32_t* VRfilterSlave::PairFrequencyTable(int divRatio) {
    if (divRatio < 1 || divRatio > 64) return nullptr;
    // One table per divide ratio, made by the first engine that needs it
    // and shared by all (a loser of the race to publish drops its copy).
    static std::atomic<const std::int32_t*> tables[65];
    std::atomic<const std::int32_t*>& slot = tables[divRatio];
    // The acquire pairs with the release in the exchange below: whoever sees the pointer also sees
    // the filled entries.
    if (const std::int32_t* ready = slot.load(std::memory_order_acquire)) return ready;
    // The factor 1e9 turns a pair sum in us into mHz: at ratio 16 a sum of 400 us gives 40000000
    // mHz, or 40 kHz.
    const double numerator = divRatio * 1000000000.0;
    auto* made = new std::int32_t[kPairTableSize];
    made[0] = 0;
    // Starts at 1 to avoid dividing by zero. At ratio 16 the sums 1 to 7 saturate, while 8 gives
    // 2000000000.
    for (int sum = 1; sum < kPairTableSize; ++sum) made[sum] = PairFrequency(numerator, sum);
    const std::int32_t* expected = nullptr;
    // On failure the exchange puts the winner's pointer into expected, which is why that is
    // returned. The published table is not freed, so engines can hold plain pointers to it.
    if (!slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        delete[] made;
        return expected;
    }
    return made;
}

int VRfilterSlave::init(int d, VRT64 start, int lo, int hi) {
    LogFilterF(0, "INIT with init(int,VRT64,int,int)  Tstart = %lld  %s", static_cast<long long>(start.GetValue()),
               "**************************************");
    Active = 0;
    BandReady = 0;
    // Must precede ResetState, which sets Now from it.
    RecordingStart = start;
    ResetState();
    // ResetState leaves the kept calls alone, so they outlive a ResetRun and are dropped here.
    CallList.RemoveAll();
    if (lo == 0 && hi == 0) {
        lo = 10;
        hi = 0xFFFFFFF;
    }
    MinInterval = lo;
    MaxInterval = hi;
    // A pair sum spans two intervals, so its limits are doubled (10 us becomes 20), in 64 bits
    // because twice a large hi would overflow an int.
    MinPairSum = 2 * static_cast<std::int64_t>(lo);
    MaxPairSum = 2 * static_cast<std::int64_t>(hi);
    DivRatio = d;
    if (d >= 1 && d <= 64) {
        Numerator = d * 1000000000.0;
        PairFrequencies = PairFrequencyTable(d);
        if (Constructed == 1) Active = 1;
        return Active;
    }
    Numerator = 0;
    PairFrequencies = nullptr;
    return 0;
}

// The arguments are stored after ResetState, which zeroes both fields.
void VRfilterSlave::ResetRun(int keep, int measure) {
    ResetState();
    KeepResults = keep;
    MeasureCalls = measure;
}

// Empties the ring by its counters; the arrays keep their old contents. Position 0 is the restart
// point, matching colours that start at 0. The filter, interval limits and sink stay.
void VRfilterSlave::ResetState() {
    SentCount = 0;
    SinkNdots = 0;
    FragmentList.clear();
    TempList.clear();
    SeqList.clear();
    Result.Clear();
    ResultStarted = ResultEnded = 0;
    SendingResult = 0;
    OpenFragment.Clear();
    BufHead = LastPos = BufTail = BufN = 0;
    CleanupPos = 0;
    PairSum = 0;
    PrevInterval = 0;
    for (int k = 0; k < 3; ++k) SumHistory[k] = FreqHistory[k] = StatusHistory[k] = 0;
    RunLength = 0;
    FirstRunSeen = 0;
    DotCount = 0;
    RunCount = 0;
    PrevSentStart = 0;
    PassCount = 0;
    BandReady = 0;
    Averaging = KeepResults = MeasureCalls = Bypass = 0;
    Now = RecordingStart;
    SetupCallRate();
}

// ---- hand-over ------------------------------------------------------------------

int VRfilterSlave::SinkDots() {
    SinkFirstColour = Colours[BufTail];
    if (MaskMode == 1) {
        // Every dot of every step of a pump comes through here: one table
        // look-up a dot instead of the merge's compares.
        static constexpr auto kMerged = [] {
            std::array<std::array<std::uint8_t, 256>, 4> t{};
            for (int b = 0; b < 4; ++b)
                for (int m = 0; m < 256; ++m)
                    t[b][m] = MergeMask(static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(b));
            return t;
        }();
        const std::int32_t* const colours = Colours.data();
        const std::uint8_t* const flags = DotFlags.data();
        std::uint8_t* const mask = DotMask.data();
        const auto capacity = static_cast<unsigned>(MaskCapacity);
        for (int k = 0, p = BufTail; k < SinkNdots; ++k, p = Wrap(p + 1)) {
            // Colours index the mask only while a pump feeds dot numbers;
            // anything else is ignored rather than written out of bounds.
            const auto index = static_cast<unsigned>(colours[p]);
            if (index >= capacity) continue;
            // The row is the dot's flag, the column its old mask. Flag 2 on an empty mask gives 42
            // (2 in all three fields); a later flag 1 gives 43, so bits 0-1 gather both flags
            // while the upper fields still hold 2.
            mask[index] = kMerged[flags[p] & 3][mask[index]];
        }
    }
    // Tested after the merge, so a pump's mask is filled even without a sink.
    if (!Sink) return -1;
    return Sink(this);
}

// The caller must keep k within BufN, as nothing here checks it. The tail moves after the sink
// call because the sink reads from BufTail; it wraps, so 16380 plus 10 dots gives 6.
int VRfilterSlave::ReleaseDots(int k, int kind) {
    if (k <= 0) return -1;  // an empty batch is not worth a sink call
    SinkNdots = k;
    ReleaseKind = kind;
    const int answer = SinkDots();
    BufTail = Wrap(BufTail + k);
    BufN -= k;
    return answer;
}
