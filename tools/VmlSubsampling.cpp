#include "tools/VmlSubsampling.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "formats/VRfileVML.h"
#include "formats/VRfilterResult.h"

namespace fs = std::filesystem;

namespace {

// Writes up to perFolder of one folder's records, spread evenly.
bool WriteFolder(VRfileVML& out, const std::string& folder, const std::vector<VRfilterResult>& records, int perFolder,
                 VmlSubsampling::Counts& counts) {
    if (records.empty()) return true;
    ++counts.folders;
    counts.records += static_cast<int>(records.size());
    const std::size_t n = records.size();
    const std::size_t take = perFolder < 1 ? 0 : std::min(n, static_cast<std::size_t>(perFolder));
    if (take == 0) return true;
    // A name the writer refuses (a line break in it) leaves out its folder
    // or record; a file error has closed the output and ends the run.
    if (out.WriteHeader(folder) != 1) return out.IsOpenForWriting();
    for (std::size_t i = 0; i < take; ++i) {
        const VRfilterResult& r = records[i * n / take];
        out.SetFileName(r.FileName);
        if (out.WriteRecord(r) == 1)
            ++counts.copied;
        else if (!out.IsOpenForWriting())
            return false;
    }
    return true;
}

}  // namespace

int VmlSubsampling::Run(const std::string& inputPath, const std::string& outputPath, int perFolder, Counts* counts) {
    Counts none;
    Counts& c = counts ? *counts : none;
    c = Counts();
    std::error_code ec, inError, outError;
    const fs::path inCanonical = fs::weakly_canonical(inputPath, inError);
    const fs::path outCanonical = fs::weakly_canonical(outputPath, outError);
    if (inputPath == outputPath || fs::equivalent(inputPath, outputPath, ec) ||
        (!inError && !outError && inCanonical == outCanonical))
        return -1;
    VRfileVML in;
    if (in.OpenForRead(inputPath) != 1) return 0;
    VRfileVML out;
    if (out.OpenForWrite(outputPath) != 1) return -2;
    // A folder's records are held until the next heading, so that the
    // spread can be taken over all of them.
    std::string folder;
    std::vector<VRfilterResult> records;
    bool written = true;
    VRfilterResult record;
    while (written && in.ReadRecord(record) == 1) {
        if (in.GetFolder() != folder) {
            written = WriteFolder(out, folder, records, perFolder, c);
            records.clear();
            folder = in.GetFolder();
        }
        records.push_back(record);
    }
    written = written && WriteFolder(out, folder, records, perFolder, c);
    in.Close();
    return out.Close() && written ? 1 : -2;
}
