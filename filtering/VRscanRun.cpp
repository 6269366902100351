#include "filtering/VRscanRun.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/FolderTreeMachine.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "filtering/VRfilterSlave.h"
#include "formats/VRfileVFL.h"
#include "formats/VRfileVML.h"
#include "formats/VRfileVNL.h"
#include "formats/VRfileVPL.h"
#include "formats/vyrFile.h"
#include "platform/CpuFeatures.h"
#include "platform/Processors.h"

namespace {

// At most this many unreadable recordings, and as many folders left out,
// are named one by one.
constexpr int kNamedUnreadFiles = 20;
constexpr int kNamedFoldersLeftOut = 20;
// Most workers of one run.
constexpr int kMaxThreads = 16;
// Files each worker of several may scan ahead of the writing.
constexpr std::size_t kFilesAheadPerThread = 16;

// A path relative to the working folder made whole, so that the paths the
// engine opens and those the outputs record stay the same from start to end.
std::string WholePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    return ec ? path : whole.string();
}

std::string BaseNameOf(const std::string& path) { return PathString(path).GetBaseName(); }

// A path as a message names it: a line break in it shown as "\n" or "\r",
// so that the message keeps to its line and the place of the break shows.
std::string Shown(const std::string& path) {
    std::string shown;
    for (const char c : path) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else
            shown += c;
    }
    return shown;
}

// What one recording gave: filled by a worker, written to the outputs in
// walk order by the run's own thread.
struct FileResult {
    std::string folder;
    std::string name;
    std::string path;      // the walker's full path
    bool scanned = false;  // false: not reached (Stop)
    bool read = false;
    std::string error;  // why it could not be read
    VRT64 start;
    int callCount = 0;
    std::vector<int> stepCounts;  // labelled steps, in step order
    bool passed = false;          // some call passed the filter or a step
    // The measured calls' data lines when measures are wanted; a name that
    // would break the line keeps the calls instead, for the writer to refuse.
    std::string measureLines;
    std::vector<VRfilterResult> measures;
    bool wantMeasures = false;
    bool nameBreaksLine = false;
    bool done = false;  // several threads: scanned or passed over (Stop), under the run's lock
};

// The engine's sink: counts the passing calls of the recording and puts
// each measured call in the measures file's lines.
int CountCall(VRfilterSlave* engine, FileResult* r) {
    if (engine->GetReleaseKind() > 1) ++r->callCount;
    if (engine->IsSendingResult() == 1 && r->wantMeasures) {
        if (r->nameBreaksLine)
            r->measures.push_back(engine->GetResult());
        else
            VRfileVML::FormatRecord(r->measureLines, r->name, engine->GetResult());
    }
    return 2;
}

// A piece of m points as the engine takes them: each interval from its time
// and the one before (`before` for the first; times and intervals wrap round
// in 32 bits alike), each status widened with its sign.
[[gnu::always_inline]] inline void PieceDots(const std::uint32_t* __restrict t, std::uint32_t before,
                                             const std::uint8_t* __restrict status, int m,
                                             std::int32_t* __restrict intervals, std::int32_t* __restrict statuses) {
    intervals[0] = static_cast<std::int32_t>(t[0] - before);
    for (int k = 1; k < m; ++k) intervals[k] = static_cast<std::int32_t>(t[k] - t[k - 1]);
    for (int k = 0; k < m; ++k) statuses[k] = static_cast<std::int8_t>(status[k]);
}

void PieceDotsPlain(const std::uint32_t* t, std::uint32_t before, const std::uint8_t* status, int m,
                    std::int32_t* intervals, std::int32_t* statuses) {
    PieceDots(t, before, status, m, intervals, statuses);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen dots a step, intervals and statuses in one loop: the compiler's
// two loops paid the statuses' widening in extra shuffles and each loop its
// count.
__attribute__((target("avx2"))) void PieceDotsAvx2(const std::uint32_t* t, std::uint32_t before,
                                                   const std::uint8_t* status, int m, std::int32_t* intervals,
                                                   std::int32_t* statuses) {
    int k = 0;
    if (m >= 17) {
        intervals[0] = static_cast<std::int32_t>(t[0] - before);
        statuses[0] = static_cast<std::int8_t>(status[0]);
        for (k = 1; k + 16 <= m; k += 16) {
            const auto* now = reinterpret_cast<const __m256i*>(t + k);
            const auto* last = reinterpret_cast<const __m256i*>(t + k - 1);
            auto* to = reinterpret_cast<__m256i*>(intervals + k);
            _mm256_storeu_si256(to, _mm256_sub_epi32(_mm256_loadu_si256(now), _mm256_loadu_si256(last)));
            _mm256_storeu_si256(to + 1, _mm256_sub_epi32(_mm256_loadu_si256(now + 1), _mm256_loadu_si256(last + 1)));
            auto* wide = reinterpret_cast<__m256i*>(statuses + k);
            const auto* bytes = reinterpret_cast<const __m128i*>(status + k);
            _mm256_storeu_si256(wide, _mm256_cvtepi8_epi32(_mm_loadl_epi64(bytes)));
            _mm256_storeu_si256(
                wide + 1, _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(status + k + 8))));
        }
    }
    if (k < m) PieceDots(t + k, k > 0 ? t[k - 1] : before, status + k, m - k, intervals + k, statuses + k);
}
#endif

// Feeds a loaded recording's dots to an engine running a built-in filter,
// in pieces: the engine takes them faster than single dots, with the same
// outcome. A loaded recording's points lie in one piece of its rings.
void FeedDots(VRfilterSlave& engine, const vyrFile& recording) {
    const int d = recording.GetDivRatio();
    const double x = d * 500000.0;
    engine.init(d, recording.GetStartTime(), static_cast<int>(std::trunc(x / 300000 + 0.5)),
                static_cast<int>(std::trunc(x / 4000 + 0.5)));
    engine.SetUseCallMetrics(1);       // init leaves no call kept or measured
    engine.SetSinkReadsValues(false);  // CountCall reads the sent call alone
    const std::int32_t* const times = recording.PointTimes();
    const std::uint8_t* const status = recording.PointStatus();
    const std::int32_t* const aux = recording.PointAux();  // null: the engine's own
    const int n = times ? recording.GetPointCount() : 0;   // null only for points not loaded
    constexpr int kPiece = 4096;
    std::int32_t intervals[kPiece];
    std::int32_t statuses[kPiece];
    auto piece = PieceDotsPlain;
#if defined(__x86_64__) && defined(__GNUC__)
    if (platform::VectorLevel() >= platform::kVectorAvx2) piece = PieceDotsAvx2;
#endif
    for (int first = 0; first < n; first += kPiece) {
        const int m = std::min(kPiece, n - first);
        const std::uint32_t* t = reinterpret_cast<const std::uint32_t*>(times) + first;
        piece(t, first > 0 ? t[-1] : 0u, status + first, m, intervals, statuses);
        engine.InputDots(m, intervals, statuses, aux ? aux + first : nullptr, first);
    }
    engine.InputData(-1, 0, 0);
}

// One engine and one reader: a worker's own.
struct Scanner {
    VRfilterSlave engine;
    vyrFile reader;
    // listed: the names come from the walk of a tree, which lists regular
    // files only.
    explicit Scanner(bool listed) {
        reader.SetRingSize(VRfilterSlave::kRingSize);
        reader.HoldFolderOpen(true);  // for this run only
        reader.NamesFromListing(listed);
    }

    void Scan(FileResult& r) {
        r.scanned = true;
        r.read = false;
        r.callCount = 0;
        r.passed = false;
        r.stepCounts.clear();
        r.measures.clear();
        r.measureLines.clear();
        r.nameBreaksLine = VRfiletext::HoldsLineBreak(r.name);
        // The built-in filters test the intervals alone; their frequencies
        // would be worked out for nothing.
        reader.FrequenciesOnLoad(engine.GetFilterMode() < 0);
        if (reader.LoadFile(r.folder, r.name) == 1) {
            r.error = reader.GetErrorText();
            return;
        }
        r.read = true;
        engine.SetResultCallback(&r, &CountCall);
        if (engine.GetFilterMode() < 0)
            engine.RunVyrFile(reader, 1);
        else
            FeedDots(engine, reader);
        engine.SetResultCallback(nullptr);
        r.start = reader.GetStartTime();
        if (engine.GetFilterMode() == VRfilterSlave::kModeScan)
            for (int i = 0; i < engine.GetOperationCount(); ++i)
                if (!engine.GetScanLabel(i).empty()) r.stepCounts.push_back(engine.GetOperation(i).Count);
        r.passed =
            r.callCount > 0 || std::any_of(r.stepCounts.begin(), r.stepCounts.end(), [](int n) { return n > 0; });
    }
};

}  // namespace

VRT64 VRscanRun::GetPeriodLength(int index) {
    static constexpr std::int64_t kLengths[] = {60000000LL,   300000000LL,  600000000LL,  900000000LL,
                                                1800000000LL, 3600000000LL, 86400000000LL};
    if (index < 0 || index > 6) return VRT64(std::int64_t{60000000});
    return VRT64(kLengths[index]);
}

const std::vector<std::string>& VRscanRun::PeriodNames() {
    static const std::vector<std::string> names = {"1 minute",   "5 minutes", "10 minutes", "15 minutes",
                                                   "30 minutes", "1 hour",    "1 night"};
    return names;
}

// What one run carries from step to step: its settings, the walk, the
// result files and the walk-order state their lines depend on.
struct VRscanRun::Job {
    VRscanRun& run;
    const VRscanSettings& settings;
    const std::atomic<bool>* stop;
    const Progress& progress;
    bool singleFile = false;
    bool filterMode = false;
    std::string rootPath;
    int outputs = 0;  // VRscanSettings bits of the outputs still on
    std::vector<std::string> fields;
    std::string stem;
    std::string measuresPath;
    FolderTreeMachine walker;
    VRfileVML measures;
    VRfileVPL periods;
    VRfileVFL folders;
    VRfileVNL list;
    bool writeMeasures = false;
    bool writePeriods = false;
    bool writeFolders = false;
    bool writeList = false;
    std::mutex warningLock;  // run.warnings: workers and the main thread both add
    std::string currentFolder;
    bool firstFolder = true;
    // A folder whose path holds a line break cannot be named on the result
    // files' lines: its recordings are left out of all of them and the
    // folder is named, rather than their rows filed under the folder before
    // or the period file given up.
    bool folderWritten = true;
    int foldersLeftOut = 0;
    int listFailures = 0;

    Job(VRscanRun& owner, const VRscanSettings& s, const std::atomic<bool>* stopFlag, const Progress& p)
        : run(owner), settings(s), stop(stopFlag), progress(p) {}

    // Workers add their engines' messages while the main thread adds its own.
    void Warn(const std::string& text) {
        const std::lock_guard<std::mutex> lock(warningLock);
        run.warnings.push_back(text);
    }
    // An output that is not on disk as this run's, and the writer's reason.
    void NotWritten(const std::string& path, const VRfiletext& file) {
        const std::string& why = file.GetLastError();
        run.notWritten.push_back(Shown(path) + ": " + (why.empty() ? "not written" : Shown(why)));
    }
    Outcome Fail(const std::string& text) {
        run.message = text;
        return Outcome::Failed;
    }
    // A filter or scan that cannot set up the outputs: the reason, then
    // what that means for the run.
    Outcome FailToOpen(const std::string& text) {
        return Fail(text + "\n\n" + (filterMode ? "Filter file cannot load" : "Scan file did not compile"));
    }
    // A filter or scan that does not load: one message, naming the file
    // when it cannot be read at all, else holding what the engine said of
    // it (which would otherwise follow as a second message).
    Outcome FailToLoad(const std::string& text, const std::string& path) {
        RegularFile::Failure failure = RegularFile::Failure::None;
        const bool readable = RegularFile::CanRead(path, &failure);
        const std::string reason = failure == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(path)
                                                                               : path + ": " + std::strerror(errno);
        std::string notes;
        for (const std::string& note : run.warnings) notes += "\n" + note;
        run.warnings.clear();
        return readable ? FailToOpen(text + notes) : Fail(text + "\n\n" + reason);
    }

    std::optional<Outcome> LoadEngine(VRfilterSlave& engine);
    void OpenOutputs();
    std::vector<std::unique_ptr<Scanner>> MakeScanners(int mode);
    bool NextFile(FileResult& r);
    void BeginFolder(const std::string& folder);
    void Write(FileResult& r, bool report);
    Outcome ScanFileByFile(Scanner& scanner);
    Outcome ScanAhead(const std::vector<std::unique_ptr<Scanner>>& scanners);
    void Close(bool open, VRfiletext& file, const std::string& path);
};

// Loads the filter or scan into the run's first engine and names the
// fields and files it gives; an outcome when the run cannot go on.
std::optional<VRscanRun::Outcome> VRscanRun::Job::LoadEngine(VRfilterSlave& engine) {
    if (filterMode) {
        if (engine.ApplyFilterSpec(settings.filterFile, 1) != 1)
            return FailToLoad("Filter file could not be loaded", settings.filterFile);
        const int mode = engine.GetFilterMode();
        if (mode != VRfilterSlave::kModeFilterFile && (mode < 1 || mode > 9))
            return FailToOpen("Filter file could not be loaded");
        // The path rules give the name: a\high.vrf in a Linux folder is the
        // filter a\high, never high. A base name holds no separator, so the
        // measures file stays in the stem's folder.
        const std::string f = BaseNameOf(settings.filterFile);
        stem = PathString::FolderPart(settings.outSpec) + BaseNameOf(settings.outSpec);
        measuresPath = stem + "_" + f + "_VML.txt";
        fields.push_back(f);
    } else {
        if (engine.ApplyFilterSpec(settings.scanFile, 1) != 1 || engine.GetFilterMode() != VRfilterSlave::kModeScan)
            return FailToLoad("Cannot load Scan File", settings.scanFile);
        if (engine.GetOperationCount() < 1) return FailToOpen("Scan did not include any filters!");
        stem = settings.outSpec;
        measuresPath = stem + "_VML.txt";
        for (int i = 0; i < engine.GetOperationCount(); ++i)
            if (const std::string label = engine.GetScanLabel(i); !label.empty()) fields.push_back(label);
    }
    return std::nullopt;
}

// Outputs: one that cannot be opened is off for this run.
void VRscanRun::Job::OpenOutputs() {
    const auto warn = [this](const std::string& text) { Warn(text); };
    for (VRfiletext* file : {static_cast<VRfiletext*>(&measures), static_cast<VRfiletext*>(&periods),
                             static_cast<VRfiletext*>(&folders), static_cast<VRfiletext*>(&list)})
        file->SetNotifier(warn);
    const auto cannotOpen = [&](int bit, const VRfiletext& file, const std::string& path) {
        outputs &= ~bit;
        NotWritten(path, file);
    };
    if (outputs & VRscanSettings::kMeasures) {
        if (measures.OpenForWrite(measuresPath) != 1) cannotOpen(VRscanSettings::kMeasures, measures, measuresPath);
    }
    if (outputs & VRscanSettings::kPeriods) {
        const std::string path = stem + "_VPL.txt";
        if (periods.OpenPeriodForWrite(path) != 1) {
            cannotOpen(VRscanSettings::kPeriods, periods, path);
        } else {
            periods.SetInterval(GetPeriodLength(settings.periodIndex), settings.storeFiles);
            periods.SetTreePath(rootPath);
            periods.ResetFields();
            for (const std::string& f : fields) periods.AddField(f);
            periods.WriteFieldHeader();
        }
    }
    if (outputs & VRscanSettings::kFolders) {
        const std::string path = stem + "_VFL.txt";
        if (folders.OpenForWrite(path) != 1) {
            cannotOpen(VRscanSettings::kFolders, folders, path);
        } else {
            folders.SetCountFiles(settings.storeVFLFiles);
            folders.WriteRootLine(rootPath);
            folders.ClearFields();
            for (const std::string& f : fields) folders.AddField(f);
            folders.WriteFieldHeader();
        }
    }
    if (outputs & VRscanSettings::kList) {
        const std::string path = stem + ".vnl";
        if (!list.OpenListForWrite(path)) {
            cannotOpen(VRscanSettings::kList, list, path);
        } else {
            list.WriteRootLine(rootPath);
            for (const std::string& f : fields) list.AddField(f);
            list.AddField(std::string());
        }
    }
    writeMeasures = (outputs & VRscanSettings::kMeasures) != 0;
    writePeriods = (outputs & VRscanSettings::kPeriods) != 0;
    writeFolders = (outputs & VRscanSettings::kFolders) != 0;
    writeList = (outputs & VRscanSettings::kList) != 0;
}

// Engines: each thread has its own with the same filter or scan as the
// first engine, whose filter mode is `mode`; they end before the first one
// that cannot load it (none when that is the first).
std::vector<std::unique_ptr<Scanner>> VRscanRun::Job::MakeScanners(int mode) {
    int threads = settings.threads > 0 ? settings.threads : platform::UsableProcessorCount();
    threads = std::clamp(threads, 1, kMaxThreads);
    std::vector<std::unique_ptr<Scanner>> scanners;
    for (int i = 0; i < threads; ++i) {
        auto s = std::make_unique<Scanner>(!singleFile);
        s->engine.SetNotifier([](const std::string&) {});  // the first load has said it all
        if (s->engine.ApplyFilterSpec(filterMode ? settings.filterFile : settings.scanFile, 1) != 1 ||
            s->engine.GetFilterMode() != mode)
            break;
        s->engine.SetNotifier([this](const std::string& text) { Warn(text); });
        scanners.push_back(std::move(s));
    }
    return scanners;
}

// The next file of the walk that is to be scanned into r; false at the end.
bool VRscanRun::Job::NextFile(FileResult& r) {
    // The walker gives the ZC call files of both namings ("*.??#" and
    // "*.zc") in a tree, and a file picked on its own whatever its name.
    if (walker.NextFile() != 1) return false;
    r.folder = walker.folder;
    r.name = walker.fileName;
    r.path = walker.path;
    r.scanned = false;
    r.wantMeasures = writeMeasures;
    return true;
}

// The outputs' lines that open a folder, or the warning that names a
// folder left out.
void VRscanRun::Job::BeginFolder(const std::string& folder) {
    firstFolder = false;
    currentFolder = folder;
    folderWritten = !VRfiletext::HoldsLineBreak(currentFolder);
    if (!folderWritten) {
        if (++foldersLeftOut <= kNamedFoldersLeftOut)
            Warn("Folder left out of the results, its name holds a line break: " + Shown(currentFolder));
    } else {
        if (writePeriods) periods.WriteFolderLine(currentFolder);
        if (writeMeasures) measures.WriteHeader(currentFolder);
        if (writeFolders) folders.BeginFolder(currentFolder);
    }
}

// Writes a scanned file's results to the outputs, in walk order.
void VRscanRun::Job::Write(FileResult& r, bool report) {
    if (firstFolder || r.folder != currentFolder) BeginFolder(r.folder);
    const auto fullPath = [&] { return currentFolder + r.name; };  // for messages only
    if (report && progress) progress(fullPath(), run.filesScanned);
    if (writeMeasures) measures.SetFileName(r.name);
    // A recording that cannot be read has no time and no counts: it
    // is left out rather than listed with another file's.
    if (!r.read) {
        if (++run.unreadCount <= kNamedUnreadFiles) Warn("Cannot read " + Shown(fullPath()) + ": " + r.error);
        return;
    }
    ++run.filesScanned;
    if (r.passed) ++run.filesPassed;
    if (!folderWritten) return;
    if (!r.measureLines.empty()) {
        if (measures.IsOpenForWriting())  // else closed by a write error
            measures.WriteEndedLines(r.measureLines);
    } else
        for (const VRfilterResult& m : r.measures) measures.WriteRecord(m);  // refuses the name
    if (writeList) list.BeginRecord(r.path, r.start);
    if (filterMode) {
        if (writePeriods) periods.AddCount(r.start, 1, r.callCount);
        if (writeList) list.AddValue(r.callCount);
        if (writeFolders) folders.AddCount(0, r.callCount);
    } else {
        for (std::size_t field = 0; field < r.stepCounts.size(); ++field) {
            const int count = r.stepCounts[field];
            if (writePeriods) periods.AddCount(r.start, static_cast<int>(field) + 1, count);
            if (writeFolders) folders.AddCount(static_cast<int>(field), count);
            if (writeList) list.AddValue(count);
        }
    }
    if (writeList && list.WriteRecord() != 1 && ++listFailures == 1)
        Warn("List line not written for " + Shown(fullPath()) + ": " + list.GetLastError());
}

// File by file on this thread.
VRscanRun::Outcome VRscanRun::Job::ScanFileByFile(Scanner& scanner) {
    FileResult r;
    while (NextFile(r)) {
        if (stop && stop->load()) return Outcome::Stopped;
        if (progress) progress(r.folder + r.name, run.filesScanned);
        scanner.Scan(r);
        Write(r, false);
    }
    return Outcome::Done;
}

// The workers scan the files of a window ahead of the writing in walk
// order, each taking the next file not taken; this thread walks and
// writes. Stop is seen before each file, and the files after the first
// one not reached are not written.
VRscanRun::Outcome VRscanRun::Job::ScanAhead(const std::vector<std::unique_ptr<Scanner>>& scanners) {
    Outcome outcome = Outcome::Done;
    const std::size_t window = scanners.size() * kFilesAheadPerThread;
    std::vector<FileResult> slots(window);
    std::mutex lock;
    std::condition_variable work, scanned;
    std::size_t queued = 0, taken = 0;
    bool quit = false;
    const auto worker = [&](Scanner& s) {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            work.wait(held, [&] { return quit || taken < queued; });
            if (quit) return;
            FileResult& r = slots[taken++ % window];
            held.unlock();
            if (!(stop && stop->load())) s.Scan(r);
            held.lock();
            r.done = true;
            scanned.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (const auto& s : scanners) pool.emplace_back(worker, std::ref(*s));
    bool walking = true;
    for (std::size_t written = 0;; ++written) {
        // Queue files up to a window ahead (the slot of the file a
        // window back has been written).
        while (walking && queued - written < window) {
            FileResult& r = slots[queued % window];
            if (!NextFile(r)) {
                walking = false;
                break;
            }
            {
                const std::lock_guard<std::mutex> held(lock);
                r.done = false;
                ++queued;
            }
            work.notify_one();
        }
        if (written == queued) break;
        FileResult& r = slots[written % window];
        {
            std::unique_lock<std::mutex> held(lock);
            scanned.wait(held, [&] { return r.done; });
        }
        if (!r.scanned) {
            outcome = Outcome::Stopped;
            break;
        }
        Write(r, true);
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        quit = true;
    }
    work.notify_all();
    for (std::thread& t : pool) t.join();
    return outcome;
}

// Closes an output that was opened; a file whose writing failed keeps its
// old contents and is named.
void VRscanRun::Job::Close(bool open, VRfiletext& file, const std::string& path) {
    if (!open) return;
    // A failed line write has already closed the file (its old
    // contents stay), so a file no longer open failed as well.
    const bool wasOpen = file.IsOpenForWriting();
    if (file.Close() && wasOpen)
        run.outputPaths.push_back(path);
    else
        NotWritten(path, file);
}

VRscanRun::Outcome VRscanRun::Run(const VRscanSettings& settings, const std::atomic<bool>* stop,
                                  const Progress& progress) {
    message.clear();
    warnings.clear();
    outputPaths.clear();
    notWritten.clear();
    filesScanned = 0;
    filesPassed = 0;
    unreadCount = 0;
    fieldCount = 0;
    Job job(*this, settings, stop, progress);

    // Input.
    job.singleFile = settings.inputIsFile != 0;
    job.rootPath = WholePath(job.singleFile ? settings.inFile : settings.inTree);
    if (job.rootPath.empty()) return job.Fail(job.singleFile ? "No input file specified" : "No input tree specified");
    job.outputs = settings.EffectiveOutputs();
    if (job.outputs == 0) return job.Fail("No output filetype checked");
    job.filterMode = settings.useFilter != 0;
    if (settings.outSpec.empty()) return job.FailToOpen("No ouput file specified");

    // The filter or scan comes before any output is opened, so that a run
    // that cannot start replaces no earlier result file.
    VRfilterSlave engine;
    engine.SetNotifier([&job](const std::string& text) { job.Warn(text); });
    if (const std::optional<Outcome> failed = job.LoadEngine(engine)) return *failed;
    fieldCount = job.filterMode ? 1 : engine.GetOperationCount();

    // A tree without one ZC call file has nothing to scan: said as such,
    // before any earlier result file is replaced by title lines.
    if (job.walker.Start(job.rootPath, "*.??#") != 1) return job.Fail("Error in startpath");
    if (!job.singleFile && job.walker.NextFile() != 1) {
        message = "No ZC files found in " + job.rootPath;
        return Outcome::NothingFound;
    }
    job.walker.Start(job.rootPath, "*.??#");

    job.OpenOutputs();
    if (job.outputs == 0) return job.Fail("Cannot continue!\n\n Check output files not open elsewhere.");

    const std::vector<std::unique_ptr<Scanner>> scanners = job.MakeScanners(engine.GetFilterMode());
    if (scanners.empty())
        return job.FailToOpen(job.filterMode ? "Filter file could not be loaded" : "Cannot load Scan File");

    const Outcome outcome = scanners.size() == 1 ? job.ScanFileByFile(*scanners[0]) : job.ScanAhead(scanners);
    if (unreadCount > kNamedUnreadFiles) job.Warn(std::to_string(unreadCount) + " recordings could not be read");
    if (job.foldersLeftOut > kNamedFoldersLeftOut)
        job.Warn(std::to_string(job.foldersLeftOut) + " folders left out of the results, their names hold line breaks");

    job.Close(job.writeMeasures, job.measures, job.measuresPath);
    job.Close(job.writePeriods, job.periods, job.stem + "_VPL.txt");
    job.Close(job.writeFolders, job.folders, job.stem + "_VFL.txt");
    job.Close(job.writeList, job.list, job.stem + ".vnl");
    return outcome;
}
