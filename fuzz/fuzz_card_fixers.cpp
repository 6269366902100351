// The repair tools' reading of raw sectors: Disk Fixer scanning a card
// volume (sector by sector through the read window) and rebuilding its data
// file, File Fixer scanning a card data file and sorting it into a new one.
// fuzz-options: -max_len=65536
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "cardreader/DiskFixer.h"
#include "cardreader/FileFixer.h"
#include "platform/SectorFetcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("volume.img", data, size);
    const std::string out = fuzz::ScratchDir() + "Batfile.dat";
    std::atomic<int> stop{0};
    platform::SectorFetcher volume;
    if (volume.Open(path) == 1) {
        DiskFixer::Scan scan;
        if (DiskFixer::ScanVolume(volume, stop, {}, scan).ok && !DiskFixer::ReportText(scan).empty())
            DiskFixer::Write(volume, scan, out, stop, {});
    }
    FileFixer::Scan files;
    if (FileFixer::ScanFile(path, 1u << 20, stop, {}, files).ok && !FileFixer::ReportText(files).empty())
        FileFixer::Write(path, files, out, stop, {});
    return 0;
}
