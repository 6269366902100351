/*
 * Walks a folder tree on a worker thread, runs each file that loads through two labelled filter
 * steps and adds the label of each step that let a call pass. The steps must be set up before a
 * scan, and the setup job must run before the scan job if anything is to be posted, because it
 * stores the worker and window that the posting methods use. For a labelled file the scan can then
 * rewrite the header and copy the file into one folder per species code. Progress goes out at
 * intervals during the walk and once more after it.
 */
#include "filtering/HorseshoeScanJob.h"

#include <cstring>
#include <filesystem>

#include "core/FolderTreeMachine.h"
#include "core/PathString.h"
#include "core/VyrThread.h"
#include "filtering/VRfilterOperation.h"
#include "formats/VerifiedCopy.h"
#include "formats/vyrFile.h"
#include "platform/Clock.h"

namespace {

// Every batch of the engine is taken as it is; a passing call counts.
void PutWord(unsigned char* at, std::int32_t v) {
    // Shifting an unsigned copy stores the low byte first on any machine: 258 becomes 2, 1, 0, 0.
    // GetWord reverses this, negative values included.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(u >> (8 * i));
}

std::int32_t GetWord(const unsigned char* at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

}  // namespace

// With frequencies in mHz and times in us, this asks for calls of 5 to 150 ms with Fc from 70 to
// 90 kHz, Fmax from 75 to 90 kHz and Sc within 5 either side of 0. A limit pair needs its use
// switch as well, since SetDefault leaves those switches at 0.
VRfilter HorseshoeScanJob::GreaterHorseshoeFilter() {
    VRfilter f;
    f.SetName("GHB");
    f.IsHorseshoeBat = 1;
    f.smooth = 100;
    f.maxFragmentGap = 10;
    f.mindur = 5000;
    f.maxdur = 150000;
    f.useDur = 1;
    f.minFc = 70000000;
    f.maxFc = 90000000;
    f.useFc = 1;
    f.minFmax = 75000000;
    f.maxFmax = 90000000;
    f.useFmax = 1;
    f.minSc = -5000;
    f.maxSc = 5000;
    f.useSc = 1;
    f.minFmean = 75000000;
    f.maxFmean = 90000000;
    return f;
}

VRfilter HorseshoeScanJob::LesserHorseshoeFilter() {
    VRfilter f;
    f.SetName("LHB");
    f.IsHorseshoeBat = 1;
    f.smooth = 100;
    f.maxFragmentGap = 10;
    f.mindur = 1000;
    f.maxdur = 100000;
    f.useDur = 1;
    // The upper limit is 1200 kHz, far above any bat: in effect "from 100 kHz".
    f.minFc = 100000000;
    f.maxFc = 1200000000;
    f.useFc = 1;
    f.minFmean = 75000000;
    f.maxFmean = 90000000;
    return f;
}

HorseshoeScanJob::HorseshoeScanJob() {
    // Every result gets the same answer, 2; the scan learns what passed from the Count of each
    // operation, not from this callback.
    engine_.SetResultCallback([](VRfilterSlave*) { return 2; });
}

void HorseshoeScanJob::SetUpSteps() {
    VRfilterOperation greater;
    greater.Filter = GreaterHorseshoeFilter();
    greater.Reload = 1;
    greater.Label = kGreaterLabel;
    // The 1 replaces all steps and the 0 further down appends, so calling SetUpSteps again still
    // leaves these two steps, in this order.
    engine_.AddOperation(greater, 1);
    VRfilterOperation lesser;
    lesser.Filter = LesserHorseshoeFilter();
    lesser.Reload = 1;
    lesser.Label = kLesserLabel;
    engine_.AddOperation(lesser, 0);
}

int HorseshoeScanJob::PostSetup(const VyrThreadItem& link) {
    if (!link.thread || !link.thread->IsRunning()) return 0;
    // The link is captured by value because the job runs after this call has returned; the job
    // object itself is captured by pointer and must outlive the queue.
    return link.thread->PostJob([this, link] { OnSetup(link); });
}

int HorseshoeScanJob::PostScan(VyrThread* worker, const std::string& source, const std::string& output,
                               int updateHeaders, int copyToLabelFolders) {
    if (!worker || !worker->IsRunning()) return 0;
    return worker->PostJob([this, source, output, updateHeaders, copyToLabelFolders] {
        Scan(source, output, updateHeaders, copyToLabelFolders);
    });
}

void HorseshoeScanJob::OnSetup(const VyrThreadItem& link) {
    worker_ = link.thread;
    link_ = link;
}

void HorseshoeScanJob::ReadProgress(const unsigned char* block, int& kind, int& count) {
    kind = GetWord(block);
    count = GetWord(block + 4);
}

// Without a worker, as when Scan is called directly, only the cancel flag counts, and the posting
// methods do nothing.
bool HorseshoeScanJob::Cancelled() const { return cancel_ || (worker_ && worker_->AbortRequested()); }

void HorseshoeScanJob::PostProgress() {
    if (!worker_) return;
    unsigned char block[256] = {};
    PutWord(block, kProgressKind);
    PutWord(block + 4, filesDone_);
    worker_->PostBlock256(link_.window, block);
}

void HorseshoeScanJob::PostItem(int kind, const std::string& text) {
    if (worker_) worker_->PostMessageBox(link_.window, kind, text);
}

void HorseshoeScanJob::Scan(const std::string& source, const std::string& output, int updateHeaders,
                            int copyToLabelFolders) {
    cancel_ = false;
    output_ = output;
    // The label folder names are appended straight to this text, so "/out" must become "/out/"; an
    // empty output stays empty and makes the folders relative.
    if (!output_.empty() && output_.back() != '/') output_ += '/';
    vyrFile file;
    file.SetRingSize(VRfilterSlave::kRingSize);
    engine_.ResetRun(0, 0);
    engine_.SetUseCallMetrics(1);
    filesDone_ = 0;
    std::uint32_t mark = platform::TickCountMs() + 50;
    bool cancelled = false;

    FolderTreeMachine walk;
    if (!source.empty() && walk.Start(source, "*.??#") == 1) {
        while (walk.NextFile() == 1) {
            if (Cancelled()) {
                cancelled = true;
                break;
            }
            const std::string name = walk.fileName;
            const std::string path = walk.path;
            // 1 is failure; 2 (decoded in part) still carries a whole header.
            if (file.LoadFile(walk.folder, name) != 1) {
                engine_.RunVyrFile(file, 0);
                bool labelled = false;
                for (int i = 0; i < engine_.GetOperationCount(); ++i) {
                    const VRfilterOperation op = engine_.GetOperation(i);
                    // Both steps are looked at for each file, so one file can receive both labels.
                    if (op.Label.empty() || op.Count < 1) continue;
                    file.AddSpeciesCode(op.Label);
                    PostItem(kLabelAdded, op.Label);
                    labelled = true;
                }
                if (labelled) {
                    // The header goes first because the copies are made from the file on disk: in
                    // this order they carry the new codes as well.
                    if (updateHeaders && file.UpdateHeaderInFile() != 1)
                        PostItem(kLogLine, "ERROR updating header of " + path);
                    if (copyToLabelFolders) CopyToLabelFolders(file, path, name);
                }
            }
            ++filesDone_;
            // The signed difference survives the wrap of the 32-bit tick counter: with mark at 20
            // and the clock at 4294967290 it is -26, so nothing is due yet.
            if (static_cast<std::int32_t>(platform::TickCountMs() - mark) >= 0) {
                PostProgress();
                mark += 50;
            }
        }
    }
    // The count is posted once more because files finished since the last 50 ms mark have not been
    // reported yet.
    PostProgress();
    if (cancelled) {
        if (worker_) worker_->PostProgress(link_.window, kScanCancelled);
    }
    if (worker_) worker_->PostProgress(link_.window, kScanEnded);
}

void HorseshoeScanJob::CopyToLabelFolders(vyrFile& file, const std::string& path, const std::string& name) {
    // The split comes before the codes are counted. The loop takes every code of the file, so
    // codes it had before this scan get a copy too.
    file.SplitSpecies();
    for (int i = 0; i < file.GetSpeciesCount(); ++i) {
        const std::string code = file.GetSpeciesCode(i);
        // Codes come from the file's header: one that is not a bare name
        // ("..", separators, control characters) would lead out of the
        // output folder.
        if (!vyrFile::IsBareFileName(code)) {
            PostItem(kLogLine, "ERROR species code \"" + code + "\" of " + path + " cannot name a folder");
            continue;
        }
        const std::string folder = output_ + code + "/";
        PathString(folder).CreateFolderPath();
        const std::string target = folder + name;
        std::error_code ec;
        std::string placed;
        // An existing target is never overwritten but logged as an error. symlink_status does not
        // follow links, so even a dangling link counts as taken, and a failed query also blocks
        // the copy.
        if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found ||
            !VerifiedCopy::Copy(path, target, placed))
            PostItem(kLogLine, "ERROR copying file " + path + " to " + target);
    }
}
