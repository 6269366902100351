#pragma once
// Data work behind pasting copied dots into a synthesised call file and
// removing pasted stretches again.
//
// A synthesised file starts with six points 10 us apart; every pasted run is
// bounded by intervals of BlockGap us. Pasted dots become one cycle of the
// divided signal each ("pulses"): the last crossing of a cycle carries the
// dot (state 2), the earlier ones are cleared (state 1).
//
// The point arrays passed in are the loaded file's: times in microseconds
// from point 0 (non-decreasing), one status byte per point, the point count.
// They must have room for the grown count (InsertPulses refuses 16380 or
// more points). Not thread-safe; made for one edit and dropped afterwards.
#include <cstdint>
#include <string>
#include <vector>

// One crossing of a pasted run.
struct synthdat {
    int32_t Time = 0;   // us from the start of the run (first crossing at 0)
    uint8_t State = 0;  // 1 cleared, 2 normal
};

class VRfileSynth {
public:
    // Largest point count a file may reach by insertion, exclusive.
    static constexpr int kMaxPoints = 16380;

    VRfileSynth(int blockGap, int divratio);

    // 1 when count >= 6 and the first five intervals are exactly 10 us.
    static int IsSynthesisedFile(const int32_t* times, int count);

    // Builds the run from copied-dot text ("Vireta ..." header, "Divratio = N",
    // two further lines, a heading whose first token is "Time", then one
    // "seconds  hertz" line per dot). 1 on success; 0 when the header is not
    // acceptable, the ratio cannot be converted to Divratio, or no line
    // carried a usable dot. Lines without a positive time-and-frequency pair
    // are skipped.
    int ParseClipboardText(const std::string& text);

    // Turns dots (times in `pulses`, frequencies in mHz) into crossings at
    // Divratio. Called by ParseClipboardText.
    void BuildPulses(const std::vector<uint32_t>& frequencies);

    // Inserts the run at `index` (0..count) with its first crossing at
    // startTime; later points are moved up and shifted to start 10 us after
    // the run. 1 done (count updated; an empty run changes nothing), 0 when
    // the file would reach kMaxPoints or the index is outside the file.
    int InsertPulses(int index, int32_t startTime, int32_t* times, uint8_t* states, int& count) const;

    // Removes the stretch between the 10-us gaps around first..last (never
    // the first six points). Returns the number of points removed; the caller
    // lowers its count by that number. Points after the stretch are moved down
    // and closed up; when the stretch runs to the end nothing is moved.
    static int RemoveBlock(int32_t* times, uint8_t* states, int count, int first, int last);

    // 1 when |a - b| (truncated) is at most tolerance.
    static int IsWithin(uint32_t a, double b, int tolerance);

    const std::vector<synthdat>& Pulses() const { return pulses; }

    int BlockGap;
    int Divratio;

private:
    // Re-times dots copied at textRatio (16 or 4) for Divratio 8 before the
    // pulses are built: a ratio-16 dot stands for two ratio-8 cycles, so each
    // gains the crossing one cycle before it; of ratio-4 dots, which come two
    // per ratio-8 cycle, every second one of a running call is kept.
    void ConvertDivratio(int textRatio, std::vector<uint32_t>& frequencies);

    std::vector<synthdat> pulses;
};
