/*
 * Turns one chosen path into the other names of a tracking job by cutting and joining strings,
 * lists a folder's TDOA files, and regroups a finished position file by line kind into a table.
 * The naming functions work on the strings alone and do not touch the disk. The table writer opens
 * its input before it creates its output, then reads the input once per section; a stop or failure
 * once the output exists discards it.
 */
#include "positions/TrackerJob.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/PathString.h"
#include "positions/TrackerTextFile.h"

namespace {

struct Slot {
    std::string TrackerFiles::*file;
    const char* suffix;
};
// The order is the precedence: a micPos that holds its suffix wins over a tdoa that holds its own.
const Slot kSlots[] = {{&TrackerFiles::micPos, "MicPos.txt"},
                       {&TrackerFiles::weather, "Weather.txt"},
                       {&TrackerFiles::tdoa, "TDOA.txt"},
                       {&TrackerFiles::output, "Positions.txt"},
                       {&TrackerFiles::info, "Info.txt"}};

}  // namespace

bool AutoNameTrackerFiles(TrackerFiles& files) {
    for (const Slot& s : kSlots) {
        const std::string& path = files.*(s.file);
        const auto at = path.find(s.suffix);
        if (path.empty() || at == std::string::npos) continue;
        // When "d/run1_TDOA.txt" in tdoa is the first match, the prefix is "d/run1_" and micPos
        // becomes "d/run1_MicPos.txt". The array file has no slot and keeps its name.
        const std::string prefix = path.substr(0, at);
        for (const Slot& other : kSlots)
            if (other.file != s.file) files.*(other.file) = prefix + other.suffix;
        return true;
    }
    return false;
}

bool NamesFromTdoa(TrackerFiles& files) {
    const auto at = files.tdoa.size() > 1 ? files.tdoa.find("_TDOA", 1) : std::string::npos;
    if (at == std::string::npos) return false;
    const std::string prefix = files.tdoa.substr(0, at);
    files.output = prefix + "_Bats.txt";
    files.info = prefix + "_Info.txt";
    return true;
}

std::string TrackerTablePath(const std::string& output) {
    const auto at = output.find("Bats.txt");
    if (at != std::string::npos) return output.substr(0, at) + "Excel.txt";
    return PathString::FolderPart(output) + "Excel.txt";
}

std::vector<std::string> TdoaFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string suffix = "_TDOA.txt";
        // The length test comes first because the unsigned subtraction would wrap for a shorter
        // name.
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // A separate code, so that an entry whose type cannot be read is skipped without ending
        // the loop through ec.
        std::error_code kind;
        if (it->is_regular_file(kind)) found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

int WriteTrackerTable(const std::string& batPath, const std::string& tablePath, const std::atomic<int>& stop) {
    static const struct {
        char kind;
        const char* heading;
    } kSections[] = {
        {'M', "Mics\tMic\tx\ty\tz\n"},
        {'O', "Orient\tMic\tElev\tAzi\n"},
        {'B', "Bats\tFix\tDateTime\tMicros\tEx\tx\ty\tz\tTerror\tDOP\txDOP\tyDOP\tzDOP\tcDOP\tQuality\n"},
        {'C', "ReMic\tFix\tMic\tDistance\tOffaxis\tLong\tDet\tx\ty\tTprop\tDateTime\tMicros\tQuality\n"},
    };
    TrackerTextFile in;
    if (!in.OpenRead(batPath)) return -2;
    TrackerTextFile out;
    if (!out.Create(tablePath)) return -3;
    auto fail = [&](int code) {
        in.Close();
        out.Discard();
        return code;
    };
    for (const auto& section : kSections) {
        // Back to the top for the next kind: B and C lines alternate in the input, so one pass
        // could not group them.
        in.Close();
        if (!in.OpenRead(batPath)) return fail(-256);
        if (!out.Write(std::string("\n") + section.heading)) return fail(-256);
        std::string line;
        int r = 0;
        while ((r = in.ReadLine(line)) == 1) {
            if (stop.load()) return fail(-1);
            if (line.size() >= 3 && line[0] == section.kind && !out.Write(line + "\n")) return fail(-256);
        }
        if (r < 0) return fail(-256);
    }
    in.Close();
    return out.Close() ? 1 : -256;
}
