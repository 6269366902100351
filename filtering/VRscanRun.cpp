#include "filtering/VRscanRun.h"

#include <cmath>

#include "core/FolderTreeMachine.h"
#include "filtering/VRfilterSlave.h"
#include "formats/VRfileVFL.h"
#include "formats/VRfileVML.h"
#include "formats/VRfileVNL.h"
#include "formats/VRfileVPL.h"
#include "formats/vyrFile.h"

namespace {

// At most this many unreadable recordings are named one by one.
constexpr int kNamedUnreadFiles = 20;

std::string FolderOf(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string BaseNameOf(const std::string& path)
{
    std::string name = FileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

// The engine's sink during a run: counts the passing calls of the current
// recording and writes each measured call to the measures file.
struct SinkState {
    int callCount = 0;
    VRfileVML* measures = nullptr;  // null when no measures are written
};

int CountCall(VRfilterSlave* engine, void* context)
{
    auto* s = static_cast<SinkState*>(context);
    if (engine->GetReleaseKind() > 1)
        ++s->callCount;
    if (engine->IsSendingResult() == 1 && s->measures)
        s->measures->WriteRecord(engine->GetResult());
    return 2;
}

// Feeds a loaded recording's dots to an engine running a built-in filter.
void FeedDots(VRfilterSlave& engine, const vyrFile& recording)
{
    const int d = recording.GetDivRatio();
    const double x = d * 500000.0;
    engine.init(d, recording.GetStartTime(), static_cast<int>(std::trunc(x / 300000 + 0.5)),
                static_cast<int>(std::trunc(x / 4000 + 0.5)));
    engine.ResetRun(0, 0);
    engine.SetUseCallMetrics(1);
    const int n = recording.GetPointCount();
    std::int32_t previous = 0;
    for (int i = 0; i < n; ++i) {
        const std::int32_t t = recording.GetTime(i);
        const std::int64_t interval = static_cast<std::int64_t>(t) - previous;
        previous = t;
        engine.InputData(static_cast<int>(interval), static_cast<std::int8_t>(recording.GetStatus(i)),
                         recording.GetAux(i), i);
    }
    engine.InputData(-1, 0, 0);
}

}  // namespace

VRT64 VRscanRun::GetPeriodLength(int index)
{
    static constexpr std::int64_t kLengths[] = {60000000LL,   300000000LL,  600000000LL, 900000000LL,
                                                1800000000LL, 3600000000LL, 86400000000LL};
    if (index < 0 || index > 6)
        return VRT64(std::int64_t{60000000});
    return VRT64(kLengths[index]);
}

const std::vector<std::string>& VRscanRun::PeriodNames()
{
    static const std::vector<std::string> names = {"1 minute",   "5 minutes", "10 minutes", "15 minutes",
                                                   "30 minutes", "1 hour",    "1 night"};
    return names;
}

VRscanRun::Outcome VRscanRun::Run(const VRscanSettings& settings, const std::atomic<bool>* stop,
                                  const Progress& progress)
{
    message.clear();
    warnings.clear();
    outputPaths.clear();
    filesScanned = 0;
    unreadCount = 0;
    fieldCount = 0;
    const auto warn = [this](const std::string& text) { warnings.push_back(text); };
    const auto fail = [this](const std::string& text) {
        message = text;
        return Outcome::Failed;
    };

    // Input.
    const bool singleFile = settings.inputIsFile != 0;
    const std::string rootPath = singleFile ? settings.inFile : settings.inTree;
    if (rootPath.empty())
        return fail(singleFile ? "No input file specified" : "No input tree specified");
    int outputs = settings.EffectiveOutputs();
    if (outputs == 0)
        return fail("No output filetype checked");
    const bool filterMode = settings.useFilter != 0;
    if (settings.outSpec.empty())
        return fail("No ouput file specified");

    // The filter or scan comes before any output is opened, so that a run
    // that cannot start replaces no earlier result file.
    VRfilterSlave engine;
    engine.SetNotifier(warn);
    std::vector<std::string> fields;
    std::string stem;
    std::string measuresPath;
    if (filterMode) {
        if (engine.ApplyFilterSpec(settings.filterFile, 1) != 1)
            return fail("Filter file could not be loaded");
        const int mode = engine.GetFilterMode();
        if (mode != VRfilterSlave::kModeFilterFile && (mode < 1 || mode > 9))
            return fail("Filter file could not be loaded");
        const std::string f = BaseNameOf(settings.filterFile);
        stem = FolderOf(settings.outSpec) + BaseNameOf(settings.outSpec);
        measuresPath = stem + "_" + f + "_VML.txt";
        fields.push_back(f);
    } else {
        if (engine.ApplyFilterSpec(settings.scanFile, 1) != 1 ||
            engine.GetFilterMode() != VRfilterSlave::kModeScan)
            return fail("Cannot load Scan File");
        if (engine.GetOperationCount() < 1)
            return fail("Scan did not include any filters!");
        stem = settings.outSpec;
        measuresPath = stem + "_VML.txt";
        for (int i = 0; i < engine.GetOperationCount(); ++i)
            if (const std::string label = engine.GetScanLabel(i); !label.empty())
                fields.push_back(label);
    }
    fieldCount = filterMode ? 1 : engine.GetOperationCount();

    FolderTreeMachine walker;
    if (walker.Start(rootPath, "*.??#") != 1)
        return fail("Error in startpath");

    // Outputs: one that cannot be opened is off for this run.
    VRfileVML measures;
    VRfileVPL periods;
    VRfileVFL folders;
    VRfileVNL list;
    for (VRfiletext* file : {static_cast<VRfiletext*>(&measures), static_cast<VRfiletext*>(&periods),
                             static_cast<VRfiletext*>(&folders), static_cast<VRfiletext*>(&list)})
        file->SetNotifier(warn);
    const auto cannotOpen = [&](int bit, const VRfiletext& file, const std::string& path) {
        outputs &= ~bit;
        warn("Cannot open " + path + (file.GetLastError().empty() ? "" : ": " + file.GetLastError()));
    };
    if (outputs & VRscanSettings::kMeasures) {
        if (measures.OpenForWrite(measuresPath) != 1)
            cannotOpen(VRscanSettings::kMeasures, measures, measuresPath);
    }
    if (outputs & VRscanSettings::kPeriods) {
        const std::string path = stem + "_VPL.txt";
        if (periods.OpenPeriodForWrite(path) != 1) {
            cannotOpen(VRscanSettings::kPeriods, periods, path);
        } else {
            periods.SetInterval(GetPeriodLength(settings.periodIndex), settings.storeFiles);
            periods.SetTreePath(rootPath);
            periods.ResetFields();
            for (const std::string& f : fields)
                periods.AddField(f);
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
            for (const std::string& f : fields)
                folders.AddField(f);
            folders.WriteFieldHeader();
        }
    }
    if (outputs & VRscanSettings::kList) {
        const std::string path = stem + ".vnl";
        if (!list.OpenListForWrite(path)) {
            cannotOpen(VRscanSettings::kList, list, path);
        } else {
            list.WriteRootLine(rootPath);
            for (const std::string& f : fields)
                list.AddField(f);
            list.AddField(std::string());
        }
    }
    if (outputs == 0)
        return fail("Cannot continue!\n\n Check output files not open elsewhere.");

    const bool writeMeasures = (outputs & VRscanSettings::kMeasures) != 0;
    const bool writePeriods = (outputs & VRscanSettings::kPeriods) != 0;
    const bool writeFolders = (outputs & VRscanSettings::kFolders) != 0;
    const bool writeList = (outputs & VRscanSettings::kList) != 0;
    SinkState sink;
    sink.measures = writeMeasures ? &measures : nullptr;
    engine.SetResultCallback(&sink, &CountCall);
    vyrFile reader;
    reader.SetRingSize(VRfilterSlave::kRingSize);

    Outcome outcome = Outcome::Done;
    std::string currentFolder;
    bool firstFolder = true;
    int listFailures = 0;
    while (walker.NextFile() == 1) {
        if (stop && stop->load()) {
            outcome = Outcome::Stopped;
            break;
        }
        // Within a tree only the "*.??#" naming is scanned; a file picked
        // on its own is scanned whatever its name.
        if (!singleFile && !FolderTreeMachine::WildcardMatch(walker.fileName, "*.??#"))
            continue;
        if (firstFolder || walker.folder != currentFolder) {
            firstFolder = false;
            currentFolder = walker.folder;
            if (writePeriods)
                periods.WriteFolderLine(currentFolder);
            if (writeMeasures)
                measures.WriteHeader(currentFolder);
            if (writeFolders)
                folders.BeginFolder(currentFolder);
        }
        const std::string fullPath = currentFolder + walker.fileName;
        if (progress)
            progress(fullPath, filesScanned);

        sink.callCount = 0;
        if (writeMeasures)
            measures.SetFileName(walker.fileName);
        // A recording that cannot be read has no time and no counts: it is
        // left out rather than listed with another file's.
        if (reader.LoadFile(currentFolder, walker.fileName) == 1) {
            if (++unreadCount <= kNamedUnreadFiles)
                warn("Cannot read " + fullPath + ": " + reader.GetErrorText());
            continue;
        }
        if (engine.GetFilterMode() < 0)
            engine.RunVyrFile(reader, 1);
        else
            FeedDots(engine, reader);
        const VRT64 start = reader.GetStartTime();

        if (writeList)
            list.BeginRecord(walker.path, start);
        if (filterMode) {
            if (writePeriods)
                periods.AddCount(start, 1, sink.callCount);
            if (writeList)
                list.AddValue(sink.callCount);
            if (writeFolders)
                folders.AddCount(0, sink.callCount);
        } else {
            int field = 0;
            for (int i = 0; i < engine.GetOperationCount(); ++i) {
                if (engine.GetScanLabel(i).empty())
                    continue;
                const int count = engine.GetOperation(i).Count;
                if (writePeriods)
                    periods.AddCount(start, field + 1, count);
                if (writeFolders)
                    folders.AddCount(field, count);
                if (writeList)
                    list.AddValue(count);
                ++field;
            }
        }
        if (writeList && list.WriteRecord() != 1 && ++listFailures == 1)
            warn("List line not written for " + fullPath + ": " + list.GetLastError());
        ++filesScanned;
    }
    if (unreadCount > kNamedUnreadFiles)
        warn(std::to_string(unreadCount) + " recordings could not be read");

    // Close what was opened; a file whose writing failed keeps its old
    // contents and is named.
    const auto finish = [&](bool open, VRfiletext& file, const std::string& path) {
        if (!open)
            return;
        if (file.Close())
            outputPaths.push_back(path);
        else
            warn("Could not write " + path + (file.GetLastError().empty() ? "" : ": " + file.GetLastError()));
    };
    finish(writeMeasures, measures, measuresPath);
    finish(writePeriods, periods, stem + "_VPL.txt");
    finish(writeFolders, folders, stem + "_VFL.txt");
    finish(writeList, list, stem + ".vnl");
    engine.SetResultCallback(nullptr, nullptr);
    return outcome;
}
