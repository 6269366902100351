// Period files ("_VPL.txt"): kind and version lines, the tree and folder
// lines, interval and column lines, then every record with its counts.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/VRfileVPL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("night_VPL.txt", data, size);
    VRfileVPL period;
    period.SetNotifier([](const std::string&) {});
    if (!period.OpenPeriodForRead(path)) return 0;
    const long limit = static_cast<long>(size) + 4;
    long records = 0;
    do {
        fuzz::CheckSteps(++records, limit, "VRfileVPL::ReadRecord");
        period.HasFileCounts();
        period.GetTreePath();
        period.GetFolderPath();
        period.IsNewFolder();
        period.GetVersion();
        period.GetIntervalStart();
        period.GetInterval();
        for (int i = -1; i <= period.GetFieldCount(); ++i) {
            period.GetFieldName(i);
            period.GetFieldFiles(i);
            period.GetFieldCalls(i);
        }
    } while (period.ReadRecord() == 1);
    return 0;
}
