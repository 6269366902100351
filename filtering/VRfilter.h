#pragma once
// One call filter: the limits and switches that decide which calls of a
// zero-crossing recording pass, four line-test variable names, a name and
// the path of the ".vrf" file it came from.
//
// Units of the limits: frequencies in millihertz (mHz), times in
// microseconds (us), slopes in octaves per second x 1000 (positive when the
// frequency falls), percentages x 1000. A switch is 0 (off) or 1 (on).
// A limit pair applies only while its switch is on; a value passes when
// min <= value <= max.
//
// Filter file: single-byte text, lines "key= value" ending in CR LF. Write
// produces exactly 108 lines in a fixed order; Read is lenient (any order,
// unknown keys ignored, missing keys keep their defaults, the name and path
// come from SetPath, never from the file).
//
// Result codes of Read and Write: 0 done, -1 no path, -2 the file cannot be
// opened / created (for Read also a path that names a folder, FIFO or
// device: GetErrorText says so; for Write also a target that is not a
// regular file or is write-protected), -3 a file error while reading /
// writing. Write replaces the file whole: on -2 or -3 the old file stays as
// it was. For Read -4 the file's limits are refused (see CheckLimits; the
// filter then holds the default limits and GetErrorText says why).
//
// A plain value, used by one thread at a time.
#include <cstdint>
#include <string>

// Describes one variable the line tests can use (GetLineVariable).
struct LineVariableInfo {
    std::int32_t scale = 0;    // stored units per shown unit
    std::int32_t lowest = 0;   // stored units
    std::int32_t highest = 0;  // stored units
    std::string unit;          // "kHz", "OPS" or "ms"
    std::string name;          // "Fc", "Sc", ... as the value lookup knows it
};

class VRfilter {
public:
    static constexpr int kReadRefused = -4;

    // Name "default", empty path, every limit at its default.
    VRfilter();
    VRfilter(const VRfilter& other) = default;
    VRfilter& operator=(const VRfilter& other) = default;
    virtual ~VRfilter();

    // Copies every field, version, name and path included.
    void CopyFrom(const VRfilter& other) { *this = other; }

    // 1 when any limit, switch or line-variable name differs, else 0. The
    // version, name and path are not compared.
    int Differs(const VRfilter& other) const;
    int IsEqual(const VRfilter& other) const { return Differs(other) ? 0 : 1; }

    // Every limit and switch to its default; version, name and path stay.
    void SetDefaultLimits();
    // Name "default", empty path, default limits.
    void SetDefault();
    // name = text, path emptied (built-in and smoothing-only filters).
    void SetName(const std::string& text);
    // path = text and name = the part after the last '/' or '\\' (the
    // extension stays). A text without either separator gives the name
    // "none" and an empty path.
    void SetPath(const std::string& text);

    // Reads the file named by path (codes above). Unreadable lines and keys
    // are ignored; a failed read leaves a usable filter.
    int Read();
    // Writes the file named by path, replacing an existing one; sets
    // version to 3 first.
    int Write();

    // 1 when the filter can drive the engine. Only a horseshoe filter needs
    // its Fc limits to be usable: its band is computed from both and divides
    // by each, so it needs minFc above 0 and not above maxFc. Every other
    // filter is taken as it stands (the Fc test with minFc above maxFc
    // simply passes no call). Otherwise 0 and why holds a message for the
    // user.
    int CheckLimits(std::string* why = nullptr) const;
    // Text of the last refused Read, or why its path could not be read as a
    // file (empty after a good one and after other failures).
    const std::string& GetErrorText() const { return errorText; }

    // The twelve line-test variables; 0 for i outside 0..11, else 1.
    static int GetLineVariable(int i, LineVariableInfo& info);
    static int GetLineVariableCount() { return 12; }

    // Fields, each named by its key in the filter file.
    std::int32_t version = 0;  // file-format version; Write sets 3
    std::int32_t IsHorseshoeBat = 0;
    std::int32_t useMNC = 0;
    std::int32_t useMPC = 0;
    std::int32_t useDur = 0;
    std::int32_t useSc = 0;
    std::int32_t useDc = 0;
    std::int32_t useFc = 0;
    std::int32_t useFk = 0;
    std::int32_t useTc = 0;
    std::int32_t useTk = 0;
    std::int32_t useFmax = 0;
    std::int32_t useFmean = 0;
    std::int32_t useFmin = 0;
    std::int32_t usesweep = 0;
    std::int32_t useinclude = 0;
    std::int32_t useexclude = 0;
    std::int32_t useS1 = 0;
    std::int32_t usePmc = 0;
    std::int32_t useLine1 = 0;
    std::int32_t useLine2 = 0;
    std::int32_t useCallsPerTime = 0;
    std::int32_t useMinTBC = 0;
    std::int32_t buzz = 0;            // stored only
    std::int32_t keepfilestatus = 0;  // pumps take each dot's status from the recording
    std::int32_t smooth = 0;          // smoothing tolerance, 1/1024
    std::int32_t H2 = 0;
    std::int32_t H3 = 0;
    std::int32_t fragmentignore = 0;
    std::int32_t minFragmentLength = 0;  // us
    std::int32_t fragmentjoin = 0;
    std::int32_t maxFragmentGap = 0;  // us
    std::int32_t minCallGap = 0;      // us
    std::int32_t rejectfirst = 0;
    std::int32_t rejectsecond = 0;
    std::int32_t maxposchg = 0;  // mHz
    std::int32_t maxnegchg = 0;  // mHz, held negative
    std::int32_t highstart = 0;
    std::int32_t lowstart = 0;
    std::int32_t alldrop = 0;
    std::int32_t minNtrans = 0;  // stored only
    std::int32_t mindur = 0;     // us
    std::int32_t maxdur = 0;
    std::int32_t minFmax = 0;  // mHz
    std::int32_t maxFmax = 0;
    std::int32_t minFmin = 0;
    std::int32_t maxFmin = 0;
    std::int32_t minFmean = 0;
    std::int32_t maxFmean = 0;
    std::int32_t bodyover = 0;  // us
    std::int32_t minFc = 0;     // mHz
    std::int32_t maxFc = 0;
    std::int32_t minDc = 0;  // us
    std::int32_t maxDc = 0;
    std::int32_t minTc = 0;
    std::int32_t maxTc = 0;
    std::int32_t minFk = 0;  // mHz
    std::int32_t maxFk = 0;
    std::int32_t minTk = 0;  // us
    std::int32_t maxTk = 0;
    std::int32_t minsweep = 0;  // mHz
    std::int32_t maxsweep = 0;
    std::int32_t maxinclude = 0;
    std::int32_t mininclude = 0;
    std::int32_t maxexclude = 0;
    std::int32_t minexclude = 0;
    std::int32_t minS1 = 0;  // OPS x 1000
    std::int32_t maxS1 = 0;
    std::int32_t minPmc = 0;  // % x 1000
    std::int32_t maxPmc = 0;
    std::string Line1Xvar;
    std::string Line1Yvar;
    std::string Line2Xvar;
    std::string Line2Yvar;
    std::int32_t Line1Min = 0;
    std::int32_t Line1Max = 0;
    std::int32_t Line2Min = 0;
    std::int32_t Line2Max = 0;
    std::int32_t Line1Y1 = 0;
    std::int32_t Line1Y2 = 0;
    std::int32_t Line1X1 = 0;
    std::int32_t Line1X2 = 0;
    std::int32_t Line2Y1 = 0;
    std::int32_t Line2Y2 = 0;
    std::int32_t Line2X1 = 0;
    std::int32_t Line2X2 = 0;
    std::int32_t minSc = 0;  // OPS x 1000
    std::int32_t maxSc = 0;
    std::int32_t minNcalls = 0;
    std::int32_t Tforcalls = 0;   // us
    std::int32_t TminTBC = 0;     // us
    std::int32_t maxstrtlin = 0;  // the rest are stored only
    std::int32_t maxstrtdev = 0;
    std::int32_t minstrtdur = 0;
    std::int32_t maxstrtdur = 0;
    std::int32_t minstrtslope = 0;
    std::int32_t maxstrtslope = 0;
    std::int32_t maxbuzzdur = 0;
    std::int32_t maxbuzzsep = 0;
    std::int32_t minbuzzN = 0;
    std::int32_t minbuzzlen = 0;
    std::int32_t maxbuzzlen = 0;
    std::int32_t minbuzzFmax = 0;
    std::int32_t maxbuzzFmax = 0;
    std::int32_t minbuzzFmean = 0;
    std::int32_t maxbuzzFmean = 0;
    std::string name;  // file name (extension kept), "none", "default" or a built-in's name
    std::string path;  // full path of the filter file; empty for default and built-in filters

private:
    std::string errorText;
};
