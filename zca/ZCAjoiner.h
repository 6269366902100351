#pragma once
// Joins two to eight ZCA files into one whose channels are those of all the
// inputs side by side: the first input's channels keep their numbers, the
// second's follow them, and so on. Records of different inputs at the same
// instant become one record; every record keeps its absolute time.
//
// The inputs are joined two at a time (first with second into the output,
// then the output with the third, ...). Each step writes a new file beside
// the output and puts it in place only when the step is complete, so the
// output may also be one of the step's inputs, and a stopped or failed step
// leaves the output of the steps before it.
//
// Runs on any one thread; the stop flag may be set from another thread.
// Messages for the user are kept as text (GetErrorText, GetWarningText).
#include <atomic>
#include <functional>
#include <string>
#include <vector>

class ZCAjoiner {
public:
    static constexpr int kMaxInputs = 8;
    enum Result : int { kFailed = -1, kStopped = 0, kDone = 1 };

    // Progress of the running step: (bytes read of both inputs, their total).
    using Progress = std::function<void(double done, double total)>;
    // Called after step `input` (2..8: the input just joined) finished.
    using StepDone = std::function<void(int input)>;

    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    void SetProgress(Progress p) { progress_ = std::move(p); }

    // One step: first and second joined into output. kDone, kStopped (the
    // output untouched), kFailed (the output untouched, GetErrorText says
    // why).
    int JoinTwo(const std::string& first, const std::string& second, const std::string& output);
    // The whole join of inputs[0], inputs[1], then every further input up to
    // the first empty one (later inputs are not used). Needs two inputs and
    // an output path.
    int Join(const std::vector<std::string>& inputs, const std::string& output, const StepDone& stepDone = {});

    const std::string& GetErrorText() const { return error_; }
    // Notes that did not stop the join (different time zones), one a line.
    const std::string& GetWarningText() const { return warnings_; }

private:
    bool StopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    const std::atomic<bool>* stop_ = nullptr;
    Progress progress_;
    std::string error_;
    std::string warnings_;
};
