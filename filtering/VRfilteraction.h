#pragma once
// One step of a scan: what to do with the dots and calls of a recording
// (Action), the filter file that decides (FilterFile), and how the step's
// output is labelled (OutputLabel, LabelMode).
//
// A plain value, used by one thread at a time.
#include <cstdint>
#include <string>

class VRfilteraction {
public:
    static constexpr std::int32_t kActionNone = 0;
    static constexpr std::int32_t kActionReload = 1;
    static constexpr std::int32_t kActionExclude = 2;
    static constexpr std::int32_t kActionSubset = 3;
    static constexpr std::int32_t kActionKeep = 4;
    static constexpr std::int32_t kLabelNone = 257;
    static constexpr std::int32_t kLabelName = 258;

    VRfilteraction() = default;  // empty texts, Action 0, LabelMode 0
    VRfilteraction(const VRfilteraction&) = default;
    VRfilteraction& operator=(const VRfilteraction&) = default;
    virtual ~VRfilteraction();
    void CopyFrom(const VRfilteraction& other) { *this = other; }

    // Empty texts, Action Reload, LabelMode None.
    void Reset();
    // 1 when FilterFile is not empty, Action is 1..4 and LabelMode 257 or 258.
    int IsValid() const;

    // "Reload", "Exclude", "Subset", "Keep" for 1..4, "None" otherwise.
    void GetActionText(std::string& text) const;
    // "None" (257) or "Name" (258); any other mode leaves text unchanged.
    void GetLabelModeText(std::string& text) const;
    // Exact, case-sensitive words; any other text changes nothing.
    void SetActionFromText(const std::string& text);
    void SetLabelModeFromText(const std::string& text);

    // "action<TAB>FilterFile<TAB>OutputLabel<TAB>label mode" plus '\n'.
    void FormatLine(std::string& line) const;
    // Reset, then the four TAB-separated fields of line (a line end, if
    // left, ends the fourth). Fewer than three TABs leave the reset step,
    // which is not valid; unknown words keep Reload and None.
    void ParseLine(const std::string& line);

    std::string OutputLabel;
    std::int32_t LabelMode = 0;
    std::int32_t Action = 0;
    std::string FilterFile;  // path of the step's ".vrf" file, relative to the scan's folder
};
