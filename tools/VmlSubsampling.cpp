#include "tools/VmlSubsampling.h"

#include <filesystem>
#include <system_error>

#include "formats/VRfileVML.h"
#include "formats/VRfilterResult.h"

namespace fs = std::filesystem;

int VmlSubsampling::Run(const std::string& inputPath, const std::string& outputPath)
{
    std::error_code ec, inError, outError;
    const fs::path inCanonical = fs::weakly_canonical(inputPath, inError);
    const fs::path outCanonical = fs::weakly_canonical(outputPath, outError);
    if (inputPath == outputPath || fs::equivalent(inputPath, outputPath, ec) ||
        (!inError && !outError && inCanonical == outCanonical))
        return -1;
    VRfileVML in;
    if (in.OpenForRead(inputPath) != 1)
        return 0;
    VRfileVML out;
    if (out.OpenForWrite(outputPath) != 1)
        return -2;
    VRfilterResult record;
    while (in.ReadRecord(record) == 1) {
    }
    in.Close();
    return out.Close() ? 1 : -2;
}
