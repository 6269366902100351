#pragma once
// Converts the files of one folder between ZC call files ("*.zc" and the
// older "*.??#" names) and one-channel ZCA files with their ".zcd" dot mask
// and ".zch" header store.
//
// ZC to ZCA walks the folder tree and writes one ZCA file per folder and
// night (noon to noon), named after the night's first ZC file with its points
// turned into underscores (P5121945.zc gives P5121945_zc.zca, .zcd, .zch); a
// name already given in the same run gets "_2", "_3", ... A ZC file that
// starts before the end of the file before it cannot follow it in one ZCA
// file and starts a new one. Each output replaces its three files whole and
// only when it is complete, so a rerun never mixes old and new companions.
//
// ZCA to ZC takes the "*.zca" files of the folder itself: a file with a
// ".zch" companion gives back the ZC files it was made from (names, headers,
// dots and cleared dots); one without is cut into call files by the
// recording engine. Files of more than one channel are skipped.
//
// Results: kDone, kStopped (the output being written is dropped, finished
// ones stay), kFailed (GetErrorText holds the message for the user).
// One thread at a time; the stop flag may be set from any thread.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

class ZCAconverter {
public:
    enum Result : int { kFailed = -1, kStopped = 0, kDone = 1 };
    enum Direction : int { kZcaToZc = 0, kZcToZca = 1 };

    // What the folder itself (no subfolders) holds.
    struct Contents {
        bool zc = false;
        bool zca = false;
    };
    static Contents Look(const std::string& folder);

    // Progress: (work done, total work), units of the running conversion.
    using Progress = std::function<void(double done, double total)>;
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    void SetProgress(Progress p) { progress_ = std::move(p); }
    // Names of cut call files: non-zero ".zc" names, 0 the old names.
    void SetNamingForm(int form) { namingForm_ = form; }

    // Folders end in '/' or get one.
    int ConvertZcToZca(const std::string& source, const std::string& output);
    int ConvertZcaToZc(const std::string& source, const std::string& output);

    // The files written by the last conversion, in order.
    const std::vector<std::string>& GetWrittenFiles() const { return written_; }
    // ZC files the last ZC-to-ZCA run could not read, ZCA files of more than
    // one channel, and header-store entries that could not be rebuilt.
    const std::vector<std::string>& GetSkippedFiles() const { return skipped_; }
    const std::string& GetErrorText() const { return error_; }

    // Ring length of the ZC file objects: room for every point a ZC file
    // can hold (at least a byte each after the header).
    static constexpr int kRingSize = 32768;

private:
    bool StopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }
    int RebuildZcFiles(class ZCAfile& zca, const std::string& storePath, const std::string& output);
    int CutZcaIntoZcFiles(class ZCAfile& zca, const std::string& output);

    const std::atomic<bool>* stop_ = nullptr;
    Progress progress_;
    int namingForm_ = 1;
    std::vector<std::string> written_;
    std::vector<std::string> skipped_;
    std::string error_;
};
