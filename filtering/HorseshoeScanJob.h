#pragma once
// The scan stage of the horseshoe-bat identification: walks a folder tree
// for ZC call files, runs each through two built-in filters (greater
// horseshoe bat "GHB", lesser horseshoe bat "LHB"), adds the label "eGHB" or
// "eLHB" to the species field of every file in which a call passed that
// filter, rewrites that file's header (the whole file is replaced, never
// written in place) and copies the file into a folder per species code
// under the output folder.
//
// Threads: the owner makes the job, calls SetUpSteps while no job of it runs
// and queues PostSetup (binds the job to the worker and the owner's window)
// and then PostScan on its VyrThread. The scan reports only by posting
// msgVyrThread messages to that window:
//   word 5 (kBlock256): a progress block, ReadProgress gives {kind 0, files walked}
//   word 7 (kMessageBox), VyrThreadItem{code, text}:
//        code 4 a label added to a file ("eGHB" or "eLHB"),
//        code 5 a line for the event log (copy errors, refused folder names)
//   word 4 (kProgress): long 8 the scan ended, 9 it ended after a cancel
// Cancel may be called from any thread; the scan sees it (or the worker's
// AbortCurrentJob) before the next file. The owner must keep the job alive
// until its queued jobs have run or the worker has been stopped.
#include <atomic>
#include <string>

#include "core/VyrThreadItem.h"
#include "filtering/VRfilter.h"
#include "filtering/VRfilterSlave.h"

class VyrThread;

class HorseshoeScanJob {
public:
    enum EndCode : int { kScanEnded = 8, kScanCancelled = 9 };
    enum ItemKind : int { kLabelAdded = 4, kLogLine = 5 };
    static constexpr int kProgressKind = 0;
    static constexpr const char* kGreaterLabel = "eGHB";
    static constexpr const char* kLesserLabel = "eLHB";

    // The two built-in filters (frequencies in mHz, times in us).
    static VRfilter GreaterHorseshoeFilter();
    static VRfilter LesserHorseshoeFilter();

    HorseshoeScanJob();
    HorseshoeScanJob(const HorseshoeScanJob&) = delete;
    HorseshoeScanJob& operator=(const HorseshoeScanJob&) = delete;

    // --- owner's thread, while no job of this object runs ---------------------
    // Gives the engine the two steps: GHB (replacing every step) labelled
    // "eGHB", then LHB labelled "eLHB", each starting from every dot.
    void SetUpSteps();
    // Queues the binding to link.thread and link.window: 0 when the worker
    // does not run (nothing queued), else 1.
    int PostSetup(const VyrThreadItem& link);
    // Queues one scan of source (a folder tree) into output (the root of the
    // label folders): 0 when the worker does not run, else 1.
    int PostScan(VyrThread* worker, const std::string& source, const std::string& output, int updateHeaders,
                 int copyToLabelFolders);
    // Asks the running scan to stop before its next file. Any thread.
    void Cancel() { cancel_ = true; }

    // --- worker thread (tests may call these directly) ------------------------
    void OnSetup(const VyrThreadItem& link);
    void Scan(const std::string& source, const std::string& output, int updateHeaders, int copyToLabelFolders);

    // Files walked by the last scan (loaded or not).
    int FilesDone() const { return filesDone_; }
    VRfilterSlave& Engine() { return engine_; }

    // The {kind, count} of a progress block (little-endian 32-bit words at 0
    // and 4).
    static void ReadProgress(const unsigned char* block, int& kind, int& count);

private:
    bool Cancelled() const;
    void PostProgress();
    void PostItem(int kind, const std::string& text);
    void CopyToLabelFolders(vyrFile& file, const std::string& path, const std::string& name);

    VyrThread* worker_ = nullptr;
    VyrThreadItem link_;
    std::string output_;
    VRfilterSlave engine_;
    std::atomic<bool> cancel_{false};
    int filesDone_ = 0;
};
