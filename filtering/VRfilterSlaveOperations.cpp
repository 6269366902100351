// The filter engine's operations compiled from a filter file or a scan, and
// the pumps that run a whole recording through every operation, combine the
// dot states of all steps in a per-dot mask, count each step's passing calls
// and write the combined states back into the recording.
#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/PathString.h"
#include "core/ProgramLog.h"
#include "filtering/VRfilterSlave.h"
#include "formats/ViretaFile.h"
#include "formats/vyrFile.h"

namespace {

constexpr const char* kUnderline = "_______________________________________________________________";

// "name.vrf" -> "name"; the text after the last separator, without its
// extension.
std::string BaseName(const std::string& name) { return PathString(name).GetBaseName(); }

}  // namespace

// Turns the Filter already held by the engine into a one-step list. The path is only recorded with
// the step; nothing is read from it here. With Reload set, the single step starts from the
// recording's own dots and not from an earlier step's result.
int VRfilterSlave::LoadFilterFile(const std::string& path, int measureFlag) {
    OperationCount = 0;
    Operations.clear();
    VRfilterOperation op;
    op.Count = 0;
    op.Filter = Filter;
    op.FilterFilePath = path;
    op.Reload = 1;
    op.MeasureFlag = measureFlag != 0;
    op.Label = BaseName(FilterName);
    Operations.push_back(op);
    OperationCount = 1;
    return 1;
}

// Builds one operation per scan step, all or nothing: an invalid step or a filter that cannot be
// read throws away the steps compiled so far and returns 0. A scan without steps still returns 1
// and leaves an empty list, for which Pump gives back the recording's states unchanged.
int VRfilterSlave::CompileScan(const std::string& path, int measureFlag) {
    OperationCount = 0;
    Scan.SetPath(path);
    if (Scan.Read() != 0) {
        Filter.SetPath("");
        SetSmoothingOnly(0);
        return 0;
    }
    Operations.clear();
    const std::string folder = PathString::FolderPart(path);
    bool ok = true;
    for (int i = 0; ok && i < Scan.GetCount(); ++i) {
        const VRfilteraction& step = Scan.GetAt(i);
        if (!step.IsValid()) {
            ok = false;
            break;
        }
        // Filter files are looked up relative to the folder of the scan file, not the working
        // directory.
        const std::string p = folder + step.FilterFile;
        Filter.SetPath(p);
        const int r = Filter.Read();
        // Only a negative result stops the compilation; every other return value counts as a
        // filter that was read.
        if (r < 0) {
            Notify(!Filter.GetErrorText().empty() ? "Couldn't load filter\n" + Filter.GetErrorText()
                                                  : std::string("Couldn't load filter"));
            ok = false;
            break;
        }
        FilterMode = kModeFilterFile;
        Filter.SetPath(p);
        VRfilterOperation op;
        op.Filter = Filter;
        op.FilterFilePath = p;
        op.Reload = step.Action == VRfilteraction::kActionReload;
        op.Exclude = step.Action == VRfilteraction::kActionExclude;
        op.Subset = step.Action == VRfilteraction::kActionSubset;
        op.Keep = step.Action == VRfilteraction::kActionKeep;
        op.MeasureFlag = measureFlag != 0;
        op.Label = step.OutputLabel;
        Operations.push_back(op);
        ++OperationCount;
    }
    if (!ok) {
        Filter.SetPath("");
        SetSmoothingOnly(0);
        Operations.clear();
        OperationCount = 0;
        return 0;
    }
    return 1;
}

// Appends a step, or with replace makes it the only one. FilterMode follows that choice, so a
// single replaced step runs as a filter file and an appended one as part of a scan.
void VRfilterSlave::AddOperation(const VRfilterOperation& op, int replace) {
    if (replace) {
        Operations.clear();
        OperationCount = 0;
        FilterMode = kModeFilterFile;
    } else {
        FilterMode = kModeScan;
    }
    // OperationCount decides which entries are valid. CompileScan can return with a count of 0
    // while old entries are still in the vector, so those are cut off before the push; otherwise
    // the new step would not land at index OperationCount.
    Operations.resize(static_cast<std::size_t>(OperationCount));
    Operations.push_back(op);
    OperationCount += 1;
}

VRfilterOperation VRfilterSlave::GetOperation(int i) const {
    if (i < 0 || i >= OperationCount) throw std::invalid_argument("no such filter operation");
    return Operations[static_cast<std::size_t>(i)];
}

// Reads the label from Scan, not from Operations, and answers a bad index with an empty string
// where GetOperation throws.
std::string VRfilterSlave::GetScanLabel(int i) const {
    if (OperationCount == 0 || i < 0 || i >= Scan.GetCount()) return {};
    return Scan.GetAt(i).OutputLabel;
}

// ---- pumps ---------------------------------------------------------------------------

int VRfilterSlave::RunFileData(ViretaFile& recording, int measure) {
    RecordingStart = recording.GetStartTime();
    return PumpViretaFile(recording, measure);
}

int VRfilterSlave::RunVyrFile(vyrFile& recording, int measure) {
    RecordingStart = recording.GetStartTime();
    return PumpVyrFile(recording, measure);
}

int VRfilterSlave::RunFile(const std::string& folder, const std::string& name) {
    // A file that cannot be read is not run: nothing of an earlier file
    // (its points, start time or counts) may pass for this one's.
    if (File->LoadFile(folder, name) == 1) {
        runError = File->GetErrorText();
        Summary.clear();
        for (VRfilterOperation& op : Operations) op.Count = 0;
        LogFilterF(0, "File not read: %s", runError.c_str());
        return -1;
    }
    runError.clear();
    RecordingStart = File->GetStartTime();
    return PumpVyrFile(*File, 1);
}

// Hands Pump the recording's own arrays, so the new states are written in place and need no
// copying back.
int VRfilterSlave::PumpViretaFile(ViretaFile& recording, int measure) {
    int d = 0;
    recording.GetDivRatio(d);
    return Pump(recording.GetPointCount(), recording.GetTimeArray(), recording.GetStatusArray(),
                recording.GetFrequencyArray(), d, recording.GetStartTime(), recording.GetPathName(),
                recording.GetFileName(), measure);
}

// Works on copies of the times, frequencies and states, since this type is read dot by dot. The
// states go back only after Pump returns 1, so a failed run leaves the recording as it was.
int VRfilterSlave::PumpVyrFile(vyrFile& recording, int measure) {
    const int n = recording.GetPointCount();
    std::vector<std::int32_t> t, f;
    std::vector<std::uint8_t> s;
    try {
        t.resize(static_cast<std::size_t>(n));
        f.resize(static_cast<std::size_t>(n));
        s.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        t[static_cast<std::size_t>(i)] = recording.GetTime(i);
        f[static_cast<std::size_t>(i)] = recording.GetAux(i);
        s[static_cast<std::size_t>(i)] = recording.GetStatus(i);
    }
    const int ran = Pump(n, t.data(), s.data(), f.data(), recording.GetDivRatio(), recording.GetStartTime(),
                         recording.GetPathName(), recording.GetFileName(), measure);
    if (ran)
        for (int i = 0; i < n; ++i) recording.SetStatus(i, s[static_cast<std::size_t>(i)]);
    return ran;
}

int VRfilterSlave::Pump(int n, const std::int32_t* t, std::uint8_t* s, const std::int32_t* f, int divRatio, VRT64 start,
                        const std::string& pathText, const std::string& fileName, int measure) {
    if (n < 0) n = 0;
    MaskMode = 1;
    // The buffers grow but never shrink here, so they may be longer than n; only the first n
    // entries belong to this run. If growing fails, Pump returns before touching s.
    if (MaskCapacity < n) {
        try {
            FileStatus.assign(static_cast<std::size_t>(n), 0);
            DotMask.assign(static_cast<std::size_t>(n), 0);
        } catch (const std::bad_alloc&) {
            FileStatus.assign(static_cast<std::size_t>(kRingSize), 0);
            DotMask.assign(static_cast<std::size_t>(kRingSize), 0);
            MaskCapacity = kRingSize;
            MaskMode = 0;
            return 0;
        }
        MaskCapacity = n;
    }
    // From here until the final loop the recording's own states exist only in FileStatus, because
    // s is reused as the input state of each step.
    for (int l = 0; l < n; ++l) {
        FileStatus[static_cast<std::size_t>(l)] = s[l];
        DotMask[static_cast<std::size_t>(l)] = 0;
        s[l] = 1;
    }
    LogFilterF(0, "Starting Pump. Divrat %d  TFileStart %lld", divRatio, static_cast<long long>(start.GetValue()));
    LogFilterF(0, "File: %s", pathText.c_str());

    init(divRatio, start, 0, 0);
    CallList.RemoveAll();
    OperationIndex = 0;
    std::int32_t total = 0;

    for (int k = 0; k < OperationCount; ++k) {
        const VRfilterOperation op = Operations[static_cast<std::size_t>(k)];
        if (!op.Keep) Operations[static_cast<std::size_t>(k)].Count = 0;
        ResetState();
        // The engine's Filter is replaced at every step, and this has to happen before
        // keepfilestatus is read below.
        Filter = op.Filter;
        Filter.SetPath(op.FilterFilePath);
        ResetRun(1, measure);

        const bool keepStatus = Filter.keepfilestatus != 0;
        for (int l = 0; l < n; ++l) {
            const std::uint8_t o = FileStatus[static_cast<std::size_t>(l)];
            std::uint8_t& M = DotMask[static_cast<std::size_t>(l)];
            // State 2 lets a dot into the step and 1 bars it. A step with none of these flags
            // keeps the states the step before it was given, or 1 if it is the first.
            if (op.Reload) {
                s[l] = keepStatus ? (o < 2 ? 1 : 2) : 2;
                // Clears the previous step's bits and the since-reload bits but keeps the high
                // nibble, from which the final state is taken: 0x2A becomes 0x20.
                M &= 0xF0;
            } else if (op.Subset) {
                // Bit 0x02 still holds the previous step's outcome, so it must be read before the
                // mask below clears it. With M = 0x2A the dot goes in as 2 and M becomes 0x28.
                const bool wasOn = (M & 0x02) != 0;
                s[l] = (keepStatus ? (o > 1 && wasOn) : wasOn) ? 2 : 1;
                M &= 0xFC;
            } else if (op.Exclude || op.Keep) {
                // The masked value can be 0, 4, 8 or 12, so this tests bit 0x08. M = 0x28 bars the
                // dot, M = 0x14 lets it in. These bits survive until the next reload.
                const bool passedSinceReload = (M & 0x0C) > 7;
                s[l] = (keepStatus ? (o < 2 || passedSinceReload) : passedSinceReload) ? 1 : 2;
                M &= 0xFC;
            }
        }

        SentCount = 0;
        OperationIndex = k;
        // The dots go in in pieces, as InputData would take them one by one.
        constexpr int kPiece = 4096;
        std::int32_t steps[kPiece];
        std::int32_t states[kPiece];
        for (int first = 0; first < n; first += kPiece) {
            // The last piece may be shorter: 10000 dots go in as 4096, 4096 and 1808.
            const int m = std::min(kPiece, n - first);
            for (int j = 0; j < m; ++j) {
                const int l = first + j;
                // Times become differences, the first dot's being its time itself: 100, 250, 400
                // give 100, 150, 150. The index l runs over the whole recording, so the first dot
                // of a piece is measured from the last dot of the piece before. Subtracting in 64
                // bits cannot overflow.
                const std::int64_t step = l == 0 ? t[0] : static_cast<std::int64_t>(t[l]) - t[l - 1];
                steps[j] = static_cast<std::int32_t>(step);
                states[j] = static_cast<std::int8_t>(s[l]);
            }
            InputDots(m, steps, states, f + first, first);
        }
        // Closes the step's input after its last dot; SentCount is read only after this call.
        InputData(-1, 0, 0);
        LogFilterF(0, "Filter path:  %s\nCount = %d\n%s", op.FilterFilePath.c_str(), SentCount, kUnderline);

        VRfilterOperation& stored = Operations[static_cast<std::size_t>(k)];
        stored.Count = SentCount;
        // A subset takes its dots from those the previous step passed, so adding its count would
        // count them twice. A Keep step reports the running total, its own count included: Reload
        // 100, Subset 40, Keep 10 store 100, 40 and 110.
        if (!op.Subset) total += SentCount;
        if (op.Keep) stored.Count = total;
    }

    // Final states: the highest flag of any step. A dot that no step
    // released (an inactive engine, no operations) keeps the recording's
    // own state.
    for (int l = 0; l < n; ++l) {
        // For example, 0x2A gives 2, while 0x0A gives 0 and falls back to FileStatus.
        const std::uint8_t highest = (DotMask[static_cast<std::size_t>(l)] >> 4) & 3;
        s[l] = highest ? highest : FileStatus[static_cast<std::size_t>(l)];
    }

    Summary = "File\t" + fileName + "\n";
    bool counted = false;
    for (int k = 0; k < OperationCount; ++k) {
        const VRfilterOperation& op = Operations[static_cast<std::size_t>(k)];
        if (op.Count == 0) continue;
        Summary += op.Label + "\t" + std::to_string(op.Count) + "\n";
        counted = true;
    }
    Summary += "\n";
    // Steps with a count of 0 get no line, and if no step has one, the file heading is dropped
    // too, leaving Summary empty.
    if (!counted) Summary.clear();
    LogFilterF(0, "\nSummary:  \n%s%s", Summary.c_str(), kUnderline);
    MaskMode = 0;
    return 1;
}
