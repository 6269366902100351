#pragma once
// The streaming filter engine. Its owner feeds the zero-crossing intervals
// of a recording one at a time; the engine derives a frequency for every
// dot, finds the smooth stretches, groups them into pulses (built-in,
// smoothing-only and no-filter modes) or fragments, calls and sequences
// (filter-file and scan modes), measures and tests them, and decides for
// every dot whether it is on or off. Dots leave in input order, in batches,
// through the result sink; passing calls are announced through the same
// sink together with their measures.
//
// Units: intervals and times in microseconds (us), frequencies in
// millihertz (mHz). The ring has 16384 positions; every ring index is taken
// modulo 16384.
//
// Calling protocol:
//   1. Construct; SetResultCallback(context, sink). Without a sink dots are
//      still released (each release yields -1).
//   2. Select a filter: SetFilter(spec), or ApplyFilterSpec /
//      SetBuiltinFilter / SetSmoothingOnly; optionally SetUseCallMetrics.
//   3. Per recording: init(divide ratio, start, lowest, highest interval),
//      ResetRun(keep, measure), optionally SetBypass(1) and BeginAverage().
//   4. InputData for every interval in time order; the colour of each dot is
//      its index in the caller's arrays, from 0 at init, rising by one (the
//      engine relies on colour % 16384 being the dot's ring position). Then
//      one InputData with a negative interval ends the input.
//   5. Read GetSummary, the kept calls and the averages.
//
// Sink protocol: the sink is called synchronously from inside InputData for
// every batch of released dots. During the call it may read (and only read)
// GetReleaseKind, GetSinkNdots, GetBufTail (ring position of the first dot
// handed over), GetSinkFirstColour, GetOperationIndex, GetFilterMode, the
// per-position readers for the GetSinkNdots positions from GetBufTail on,
// IsSendingResult and, while that is 1, GetResult (the measured call). Its
// answer matters only while a call is being sent: 2 asks for the call to be
// added to the running average. BufTail moves past the batch after the sink
// returns.
//
// Dot flags: before smoothing a position holds the caller's status; after
// it 1 (off) or 2 (on); measuring may raise 2 to 3 (inside a call's body).
//
// Messages the user must see ("Couldn't load filter", "Insufficient memory
// problem", ...) go to a notifier callback, never to a window; without one
// the text is kept as GetLastMessage.
//
// Threads: none of its own, no locks. One thread (the owner's) does
// everything; the sink runs on that thread.
#include <cmath>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "core/VRcalc.h"
#include "filtering/KeptResultList.h"
#include "filtering/NodeRecycler.h"
#include "filtering/VRfilter.h"
#include "filtering/VRfilterAverageResult.h"
#include "filtering/VRfilterFragment.h"
#include "filtering/VRfilterOperation.h"
#include "filtering/VRfilterscan.h"
#include "formats/VRfilterResult.h"

class ViretaFile;
class vyrFile;

class VRfilterSlave {
public:
    static constexpr int kRingSize = 16384;
    static constexpr int kRingMask = kRingSize - 1;

    // The result sink: called with the engine for every call it releases.
    using ResultSink = std::function<int(VRfilterSlave* engine)>;
    // Receives a message the user should see.
    using Notifier = std::function<void(const std::string& text)>;

    // Filter modes (GetFilterMode): 0 none, 1..9 built-in filter N, N + 10
    // smoothing only with tolerance N, -1 one filter file, -2 a scan.
    static constexpr int kModeNone = 0;
    static constexpr int kModeFilterFile = -1;
    static constexpr int kModeScan = -2;

    VRfilterSlave();
    virtual ~VRfilterSlave();
    VRfilterSlave(const VRfilterSlave&) = delete;
    VRfilterSlave& operator=(const VRfilterSlave&) = delete;

    // ---- messages ------------------------------------------------------
    void SetNotifier(Notifier n) { notifier = std::move(n); }
    const std::string& GetLastMessage() const { return lastMessage; }

    // ---- sink ------------------------------------------------------------
    // An empty sink removes the sink.
    void SetResultCallback(ResultSink sink) { Sink = std::move(sink); }
    // sink(engine, context) with the caller's own context; a null context
    // removes the sink (the function is then not kept).
    template <class Context>
    void SetResultCallback(Context* context, int (*sink)(VRfilterSlave* engine, Context* context)) {
        if (context && sink)
            SetResultCallback([context, sink](VRfilterSlave* engine) { return sink(engine, context); });
        else
            SetResultCallback(ResultSink());
    }

    // ---- filter selection ------------------------------------------------
    // Logs the filter spec to the flow log, then ApplyFilterSpec(spec, 0).
    int SetFilter(const std::string& spec);
    // "Builtin N", "Smooth  N" (two blanks), a ".vrf" or ".vrs" path
    // (extension in any case), anything else: no filter. 0 when a filter
    // file cannot be read or a scan cannot be compiled (the engine then has
    // no filter), else 1.
    int ApplyFilterSpec(const std::string& spec, int measureFlag);
    // N 1..9: built-in filter N (tolerance 512, 256, 128 ... 2); else none.
    void SetBuiltinFilter(int n);
    // N >= 1: smoothing only with tolerance N; else none.
    void SetSmoothingOnly(int n);
    // The engine's filter takes f (its limits only; the mode stays). A filter
    // whose Fc limits cannot drive the engine (VRfilter::CheckLimits) is
    // refused with a message: 0, the filter stays as it was. Else 1.
    int TakeFilter(const VRfilter& f);
    const VRfilter& GetFilter() const { return Filter; }
    int GetFilterMode() const { return FilterMode; }
    // Empty in mode 0; the file path in modes -1/-2; "Builtin %d" or
    // "Smooth  %d" otherwise (each itself a valid spec).
    std::string GetFilterLabel() const;
    static std::string FormatBuiltinLabel(int n);
    static std::string FormatSmoothLabel(int tolerance);
    const std::string& GetFilterName() const { return FilterName; }
    void SetUseCallMetrics(int x) { useCallMetrics = x; }
    // Off: the sink reads neither GetInterval nor GetFrequency. While calls
    // are not measured either, the smoothing modes then keep no interval or
    // frequency of a dot in the ring (nothing would read them) and work out
    // no frequency the caller does not give. On by default; kept by init.
    void SetSinkReadsValues(bool on) { sinkReadsValues = on; }

    // ---- run -------------------------------------------------------------
    // 1 when active afterwards; a divide ratio outside 1..64 leaves the
    // engine inactive (every input ignored). lo and hi both 0 mean 10 us and
    // 268435455 us.
    int init(int divRatio, VRT64 start, int lowestInterval, int highestInterval);
    void ResetRun(int keep, int measure);
    void SetBypass(int x) { Bypass = x; }

    // Feeds one dot: interval (us since the previous dot), status (values
    // of 1 and below make the dot off), colour. The four-argument form takes
    // the caller's frequency (mHz, 0 unknown) instead of computing one. A
    // negative interval ends the input.
    void InputData(int interval, int status, int colour);
    void InputData(int interval, int status, int frequency, int colour);
    // Feeds n dots at once, exactly as n InputData calls would: dot k has
    // intervals[k], statuses[k] and the colour firstColour + k, and the
    // frequency frequencies[k] (the four-argument form) or, with
    // frequencies null, the one the engine works out (the three-argument
    // form). A negative interval ends the input there, as in InputData.
    // The sink is called as for single dots. Every mode but the horseshoe-
    // bat filters (and every mode while flow logging is on) keeps the
    // per-dot state in locals between the dots where something opens or
    // closes; those take the engine's own steps, except in the smoothing
    // modes, whose runs open and whose short runs close in the loop itself.
    void InputDots(int n, const std::int32_t* intervals, const std::int32_t* statuses, const std::int32_t* frequencies,
                   int firstColour);

    // Modes -1/-2 with the call-rate test on: Tforcalls * 1.5; else 0.
    VRT64 GetLookbackTime() const;
    std::string GetSummary() const { return Summary; }
    int IsActive() const { return Active; }

    // ---- kept calls and averages ----------------------------------------
    int GetFirstKeptResult(VRfilterResult& r) { return CallList.GetFirst(r); }
    int GetNextKeptResult(VRfilterResult& r) { return CallList.GetNext(r); }
    void ClearKeptResults() { CallList.RemoveAll(); }
    void BeginAverage();
    void EndAverage();
    void AverageResultsInRange(VRT64 from, VRT64 to);
    const VRfilterResult& GetAverageResult() const { return AverageResult; }

    // ---- operations and file pumps ----------------------------------------
    // replace != 0: the operation becomes the only one (mode -1); otherwise
    // it is appended (mode -2).
    void AddOperation(const VRfilterOperation& op, int replace);
    int GetOperationCount() const { return OperationCount; }
    // A copy of operation i (0..GetOperationCount()-1); another index
    // throws std::invalid_argument.
    VRfilterOperation GetOperation(int i) const;
    // Output label of scan step i; empty without operations or for an index
    // the scan does not have.
    std::string GetScanLabel(int i) const;
    // Run every operation over a loaded recording: the sink is called as for
    // fed dots (OperationIndex tells the steps apart), the recording's
    // status bytes end with the highest flag each dot had in any step
    // (1 off, 2 on, 3 body), GetSummary gives "File\t<name>\n" plus a
    // "<label>\t<count>\n" line per step that counted calls, and
    // GetOperation(k).Count the passing calls of each step. 1 when the pump
    // ran, 0 when its mask could not be had (the recording is untouched).
    int RunFileData(ViretaFile& recording, int measure);
    int RunVyrFile(vyrFile& recording, int measure);
    // Loads folder + name into the engine's own reader and pumps it with
    // measuring on; the pump's result. A file that cannot be loaded is not
    // pumped: -1, the reader's reason in GetRunError, the summary emptied,
    // every operation's count 0; no sink call is made.
    int RunFile(const std::string& folder, const std::string& name);
    // Why the last RunFile did not run (the reader's error text); empty
    // after a run.
    const std::string& GetRunError() const { return runError; }
    // The engine's own reader (valid after RunFile).
    vyrFile& GetFile() { return *File; }

    // ---- readers for the sink --------------------------------------------
    int GetReleaseKind() const { return ReleaseKind; }  // 1 loose dots, 2 a call or pulse
    int GetSinkNdots() const { return SinkNdots; }
    int GetBufTail() const { return BufTail; }
    int GetSinkFirstColour() const { return SinkFirstColour; }
    int GetOperationIndex() const { return OperationIndex; }
    int IsSendingResult() const { return SendingResult; }
    const VRfilterResult& GetResult() const { return Result; }
    int GetDotFlag(int pos) const { return DotFlags[pos & kRingMask]; }
    int GetColour(int pos) const { return Colours[pos & kRingMask]; }
    int GetInterval(int pos) const { return Intervals[pos & kRingMask]; }
    int GetFrequency(int pos) const { return Frequencies[pos & kRingMask]; }

protected:
    // ---- life cycle and ring (interface) ----------------------------------
    void SetDefaults();
    void ResetState();
    void ActOnData(int a);
    // Calls the sink for SinkNdots dots from BufTail (merging them into
    // DotMask while MaskMode is on); the sink's answer, -1 without a sink.
    int SinkDots();
    // Hands k dots of the kind to the sink and moves BufTail past them.
    int ReleaseDots(int k, int kind);
    // A pump's mask byte m once a step has flagged its dot b (0..3): bits
    // 0-1 gather every flag, bits 2-3 and 4-5 each keep the highest flag.
    static constexpr std::uint8_t MergeMask(std::uint8_t m, std::uint8_t b) {
        m = static_cast<std::uint8_t>(m | b);
        if (b > ((m >> 2) & 3)) m = static_cast<std::uint8_t>((m & ~0x0C) | (b << 2));
        if (b > ((m >> 4) & 3)) m = static_cast<std::uint8_t>((m & ~0x30) | (b << 4));
        return m;
    }
    void Notify(const std::string& text);
    static int Wrap(int pos) { return pos & kRingMask; }

    // ---- smoothing -------------------------------------------------------
    // The smoothness test over the last three pair sums with tolerance t
    // (1/1024); keeps mid, deviation and limit.
    bool IsSmooth(int t);
    void ShiftSums();
    void SmoothPass(int t);
    // SmoothPass's run opens at the newest dot (pair sum s3) / ends before it.
    void OpenRun(int s3);
    void CloseRun();
    void GroupPulses();
    // GroupPulses's pulse opens at the newest dot / ends before it.
    void OpenPulse();
    void ClosePulse();
    void FlushPlain(int final);
    void ActFilterSmooth();
    // The rest of ActFilterSmooth once the newest dot's test is known: the
    // fragment grows, opens or closes, and the dot is flagged.
    void SmoothStep(bool pass);
    // InputDots for the filter-file and scan modes (not horseshoe bats),
    // with the state of InputData and ActFilterSmooth in locals.
    void InputFileDots(int n, const std::int32_t* intervals, const std::int32_t* statuses,
                       const std::int32_t* frequencies, int firstColour);
    void HorseshoeSmooth();
    // Closes OpenFragment (the sums check); false when the engine aborted.
    bool CloseFragment();
    // Opens OpenFragment at h-3 for the passing newest dot.
    void OpenFragmentHere();
    // InputDots for the modes whose every dot takes SmoothPass (built-in
    // filters, smoothing only, bypass): a stretch of dots at a time with
    // the state of InputData and SmoothPass in locals.
    template <bool GivenFrequencies>
    void SmoothDots(int n, const std::int32_t* intervals, const std::int32_t* statuses, const std::int32_t* frequencies,
                    int firstColour, int tolerance);
    // Its steps for one stretch of dots: the bits of the dots, the walk over
    // them (false: the engine stopped), and the two ways the walk hands its
    // state over (the members written back; dots released to the sink).
    struct SmoothStretch;
    template <bool GivenFrequencies>
    void ComputeSmoothBits(SmoothStretch& s);
    template <bool GivenFrequencies>
    bool WalkSmoothStretch(SmoothStretch& s);
    template <bool GivenFrequencies>
    void StoreSmoothStretch(SmoothStretch& s, int taken);
    void ReleaseSmoothDots(SmoothStretch& s, int k, int kind);
    // InputDots for the mode whose every dot takes GroupPulses.
    void PulseDots(int n, const std::int32_t* intervals, const std::int32_t* statuses, const std::int32_t* frequencies,
                   int firstColour);
    // Its state in locals, read from the members and written back.
    struct PulseState;
    void LoadPulseState(PulseState& p) const;
    void StorePulseState(PulseState& p);
    // The first pass of both stretch loops (VRfilterSlaveStretchBits.h).
    struct StretchBits;
    // InputFileDots's walk over the dots of one stretch from the bits of
    // its dots (state, bits and ring in the run).
    struct FileDotRun;
    static void RunFileDots(FileDotRun& run);
    // InputFileDots's steps: a block's bits, the fragments a stretch
    // closed, and the state written back after a stretch.
    struct FileDotBlock;
    void StartFileDotBlock(FileDotBlock& block, FileDotRun& run, int k, int n);
    void KeepClosedFragments(const FileDotRun& run);
    void WriteBackFileDots(const FileDotBlock& block, const FileDotRun& run, int kStart, int k, int count0);

    // ---- fragments, calls and sequences ----------------------------------
    void SetupCallRate();
    void AddFragment();
    void ParseFragments();
    // 1: n was joined onto c; 0: refused.
    int JoinFragments(VRfilterFragment& c, const VRfilterFragment& n);
    // Trend line (slope mHz/us, intercept mHz) of the positions first..last,
    // time origin at first.
    void FitFragmentLine(int first, int last, double& slope, double& intercept) const;
    void ParseCalls(const VRfilterFragment* fragment, int final);
    // The steps of ParseCalls over the calls before limit.
    bool FindHarmonicJumps(std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>::iterator limit);
    void MeasureAndTestCalls(std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>::iterator limit,
                             bool harmonics);
    void RejectCallsTooClose(std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>::iterator limit);
    void HandCallsToSequence(std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>::iterator limit);
    // it leaves TempList and its dots are turned off.
    void RemoveAndTurnOff(std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>::iterator it);
    // 1 when X starts at the harmonic jump a (2 or 3) after E's end: E takes
    // the jump's fields, X and every call between them leave TempList.
    int MatchHarmonic(std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>::iterator E,
                      std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>::iterator X, int a);
    void CutBeforeExtreme(VRfilterResult& r, bool highest);
    void CutAtHighStart(VRfilterResult& r);
    void CutAtLowStart(VRfilterResult& r);
    void CutAtFirstRise(VRfilterResult& r);
    void ParseSequence(int final);
    int SendNextCall();
    void SendOffCall(const VRfilterResult& call);
    void DiscardForRoom();
    void TurnOffFragment(const VRfilterFragment& f);
    bool SkipShortFragments(VRfilterFragment& c, std::int32_t minLength);
    void TurnOffCall(const VRfilterResult& r);
    // Releases k dots of kind 1 when k <= BufN (k > BufN: dots already
    // released by force; nothing happens).
    void ReleaseLoose(int k);
    void ParseHorseshoeFragments();
    int JoinHorseshoeFragments(VRfilterFragment& c, const VRfilterFragment& n);
    void ParseHorseshoeCalls(const VRfilterFragment* fragment, int final);
    void ActFilterCleanup(int final);
    // True when the sequence step has a rule that can hold a call back or
    // turn it off (call rate, shortest time between calls).
    bool SequenceRulesOn() const;

    // ---- measuring and sending --------------------------------------------
    void MeasureCall(VRfilterResult& r);
    // MeasureCall that, with screen, stops as soon as a test of the measures
    // that need no body (Dur, Fmax, Fmin, Fmean, Sweep) refuses the call:
    // false then, r only partly measured and its dots' flags as they were
    // (the caller turns the call off). True when r was measured as
    // MeasureCall measures it.
    bool MeasureCallScreened(VRfilterResult& r, bool screen);
    // Its steps: the call's measured dots into CallDots (their count), and
    // the measures from them by CallMetrics (false: refused by a range
    // test, with screen) or by the engine's own method.
    int GatherCallDots(const VRfilterResult& r, int m);
    bool MeasureByCallMetrics(VRfilterResult& r, int n, bool screen);
    void MeasureByEngine(VRfilterResult& r, int n);
    // True when one of those tests that is switched on refuses the values.
    bool FailsRangeTests(std::int32_t fmin, std::int32_t fmax, std::int32_t dur, std::int32_t fmean) const;
    // 1 pass, 0 fail (the first failing test is logged).
    int TestCall(const VRfilterResult& r);
    void MeasureHorseshoeCall(VRfilterResult& r);
    int TestHorseshoeCall(const VRfilterResult& r) const;
    int ComputeLine1Height(const VRfilterResult& r) const;
    int ComputeLine2Height(const VRfilterResult& r) const;
    // The engine's own method over the n measured dots of CallDots.
    double Integrate(int i, int j) const;
    double ChordDeviation(int i, int j) const;
    double SlopeBetween(int i, int j) const;
    // Least-squares line F = a + b T over measured dots i..j; with stats
    // also the largest deviation and the fit quality. Returns the line's
    // slope in octaves per second.
    double FitLine(int i, int j, double& a, double& b, double* maxDev = nullptr, double* quality = nullptr) const;
    void FitBody(VRfilterResult& r);
    // Grows the CallDots arrays to at least n entries; false (engine
    // disabled, message shown) when memory runs out.
    bool EnsureCallDots(int n);
    void SendResult();
    void KeepResult();
    void AddToAverage(const VRfilterResult& r);
    // MeasureCallScreened with the same answer and the same effects, for a
    // candidate of a few dots worked out directly (most candidates in noise
    // are three or four dots long); longer candidates go the general way.
    bool MeasureCandidate(VRfilterResult& r, bool screen);
    // The direct form for at most four measured dots within kShortCallDots
    // ring positions; false when the candidate is not such a one (nothing
    // changed then).
    static constexpr int kShortCallDots = 8;
    bool MeasureShortCall(VRfilterResult& r, bool screen, bool& answer);
    // Its S1 and Sc from a near log (CallMetrics::NearLog10, or any log
    // within CallMetrics::kNearLogError of std::log10; null: the two-lane
    // CallMetrics::NearLog10Pair that MeasureShortCall takes) for q = 1..3
    // and every frequency above 0; false when too close to call without the
    // library's log.
    static bool NearShortSlopes(const std::int32_t* F, const std::int32_t* T, int q, std::int32_t& s1Thousandths,
                                std::int32_t& scThousandths, double (*nearLog10)(double));
    // True when TestCall has no test switched on (it then passes every call
    // and logs nothing).
    bool NoCallTestOn() const;

    // ---- operations --------------------------------------------------------
    int LoadFilterFile(const std::string& path, int measureFlag);
    int CompileScan(const std::string& path, int measureFlag);
    int PumpViretaFile(ViretaFile& recording, int measure);
    int PumpVyrFile(vyrFile& recording, int measure);
    // The pump itself over plain arrays of n dots (t cumulative us from the
    // first dot, s the recording's status bytes, rewritten; f mHz).
    int Pump(int n, const std::int32_t* t, std::uint8_t* s, const std::int32_t* f, int divRatio, VRT64 start,
             const std::string& pathText, const std::string& fileName, int measure);

    // ---- state -------------------------------------------------------------
    std::vector<std::uint8_t> DotFlags;  // per position, see above
    int ReleaseKind = 0;
    VRfilter Filter;
    KeptResultList CallList;
    int SentCount = 0;
    std::string FilterName;
    int SinkNdots = 0;
    int SinkFirstColour = 0;
    int OperationIndex = 0;
    int BufTail = 0;
    int SendingResult = 0;
    VRfilterResult Result;
    VRfilterResult AverageResult;
    VRfilterAverageResult Average;
    std::string FilterPath;
    std::vector<std::int32_t> Intervals;    // us that ended at this dot
    std::vector<std::int32_t> Colours;      // caller's colour
    std::vector<std::int32_t> Frequencies;  // mHz, 0 unknown
    std::vector<std::uint8_t> FileStatus;   // recording's statuses during a pump
    std::vector<std::uint8_t> DotMask;      // per-dot mask of a pump, indexed by colour
    int MaskMode = 0;
    int MaskCapacity = 0;
    int OperationCount = 0;
    VRT64 RecordingStart;
    int FilterMode = 0;
    int PassCount = 0;
    std::vector<VRfilterOperation> Operations;
    VRfilterscan Scan;
    std::unique_ptr<vyrFile> File;  // the engine's own recording reader
    int useCallMetrics = 1;
    bool sinkReadsValues = true;
    std::vector<std::int32_t> PairSums;  // in-band pair sums of the measured call, us
    int BandReady = 0;
    int BandHigh = 0;  // us: pair sum of minFc
    int BandLow = 0;   // us: pair sum of maxFc
    int MeasureCalls = 0;
    int Bypass = 0;
    int KeepResults = 0;
    int Averaging = 0;
    VRT64 PrevSentStart;
    int BuiltinNumber = 0;
    int Tolerance = 512;
    int BufHead = 0;
    int LastPos = 0;
    int BufN = 0;
    int CleanupPos = 0;
    // Work arrays of the measured call (capacity 256 at construction).
    struct CallDotArrays {
        std::vector<std::int32_t> intervals;
        std::vector<std::int32_t> times;
        std::vector<std::uint8_t> states;
        std::vector<std::int32_t> frequencies;
        int count = 0;
        int capacity = 0;
    } CallDots;
    int ResultStarted = 0;
    int ResultEnded = 0;
    int DotCount = 0;
    int RunCount = 0;
    int Deviation = 0;
    int Limit = 0;
    int Mid = 0;
    int RunLength = 0;
    int FirstRunSeen = 0;
    int SumHistory[3] = {0, 0, 0};   // s1, s2, s3 (newest last)
    int FreqHistory[3] = {0, 0, 0};  // f1, f2, f3
    int CurFrequency = 0;
    int StatusHistory[3] = {0, 0, 0};  // q1, q2, q3
    int CurStatus = 0;
    double Numerator = 0;  // divide ratio x 1e9; 0 when invalid
    // Dot frequencies of the pair sums 0..kPairTableSize-1 at the divide
    // ratio (the same rule as for longer sums), shared by all engines;
    // nullptr when the ratio is invalid.
    static constexpr int kPairTableSize = 16384;
    static const std::int32_t* PairFrequencyTable(int divRatio);
    // The frequency (mHz) of a dot whose pair sum is `sum` us, for a
    // numerator of the divide ratio x 1e9. Sums too short for any real dot
    // saturate instead of leaving the int range.
    static int PairFrequency(double numerator, std::int64_t sum) {
        const double f = std::trunc(numerator / static_cast<double>(sum) + 0.5);
        return f >= 2147483647.0 ? 2147483647 : static_cast<int>(f);
    }
    // The frequency InputData gives a dot whose interval follows `previous`
    // with the pair sum `sum`: 0 after a first dot or outside the limits.
    int DotFrequency(int previous, std::int64_t sum) const {
        if (previous == 0 || sum < MinPairSum || sum > MaxPairSum || sum <= 0) return 0;
        return sum < kPairTableSize && PairFrequencies ? PairFrequencies[sum] : PairFrequency(Numerator, sum);
    }
    const std::int32_t* PairFrequencies = nullptr;
    int PairSum = 0;
    int PrevInterval = 0;
    int BodyFirst = 0;
    int BodyLast = 0;
    int LastInterval = 0;
    VRT64 Now;
    int GapSinceRun = 0;
    int Constructed = 0;
    int Active = 0;
    ResultSink Sink;
    int MaxInterval = 0;
    int MinInterval = 0;
    std::int64_t MaxPairSum = 0;
    std::int64_t MinPairSum = 0;
    std::string Summary;
    int RateCalls = 1;
    VRT64 CallGap;
    // The nodes of the three lists are recycled: a candidate call costs no
    // trip to the heap once the lists have been as long as they get.
    NodeRecycler ListNodes;
    using FragmentListType = std::list<VRfilterFragment, RecyclingAllocator<VRfilterFragment>>;
    using CallListType = std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>;
    FragmentListType FragmentList{RecyclingAllocator<VRfilterFragment>(&ListNodes)};
    CallListType TempList{RecyclingAllocator<VRfilterResult>(&ListNodes)};
    CallListType SeqList{RecyclingAllocator<VRfilterResult>(&ListNodes)};
    VRfilterFragment OpenFragment;
    int DivRatio = 16;
    VRcalc Calculator;
    // Scratch of the stretch loops: per dot of a stretch its time, its pair
    // sum (saturated) after the two before the stretch, and its frequency.
    std::vector<std::int64_t> StretchTimes;
    std::vector<std::int32_t> StretchSums;
    std::vector<std::int32_t> StretchFrequencies;

private:
    Notifier notifier;
    std::string lastMessage;
    std::string runError;
};
