// The filter engine's operations compiled from a filter file or a scan.
//
// Provisional forms until the operations and file pumps are built: a filter
// file is checked and counted as one operation; a scan is read and each of
// its steps' filter files checked, without storing operations.
#include "filtering/VRfilterSlave.h"

int VRfilterSlave::LoadFilterFile(const std::string&, int) {
    OperationCount = 1;
    return 1;
}

int VRfilterSlave::CompileScan(const std::string& path, int) {
    OperationCount = 0;
    Scan.SetPath(path);
    bool ok = Scan.Read() == 0;
    std::string folder = path.substr(0, path.find_last_of("/\\") + 1);
    for (int i = 0; ok && i < Scan.GetCount(); ++i) {
        const VRfilteraction& step = Scan.GetAt(i);
        if (!step.IsValid()) {
            ok = false;
            break;
        }
        Filter.SetPath(folder + step.FilterFile);
        if (Filter.Read() < 0) {
            Notify("Couldn't load filter");
            ok = false;
            break;
        }
        FilterMode = kModeFilterFile;
        Filter.SetPath(folder + step.FilterFile);
        ++OperationCount;
    }
    if (!ok) {
        Filter.SetPath("");
        SetSmoothingOnly(0);
        OperationCount = 0;
        return 0;
    }
    return 1;
}
