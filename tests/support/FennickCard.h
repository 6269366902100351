#pragma once
// A detector's SD card as a folder, for the download tests: made by our own
// ZCA writer and plain text, and a fake machine (mount table and sysfs) that
// mounts such folders as removable drives.
#include <string>
#include <vector>

namespace qwtest {

struct FennickCardSpec {
    double callHz = 82000;  // frequency of the constant-frequency calls
    int callMs = 30;        // length of one call
    int groups = 2;         // groups of four calls, 10 s apart
    int extraZcaFiles = 0;  // more ZCA files ("SN1001 2024-05-0N.zca") to make a run long
};

// Writes into root (ends with '/'): "log/SN1001 2024-05-01.csv" (the night's
// log), "SN1001 2024-05-01.zca" with the calls and "Batfile.dat" (three
// sectors). Returns an empty text, else what failed.
std::string WriteFennickCard(const std::string& root, const FennickCardSpec& spec = {});

// Writes "mountinfo" and "sys/block/" below machine (ends with '/'): each
// folder is mounted from a disk of its own, removable or not. The two paths
// are what the drive lookups take.
struct FakeMachine {
    std::string mountInfo;
    std::string sysBlock;
};
FakeMachine MountFolders(const std::string& machine, const std::vector<std::string>& folders, bool removable = true);

}  // namespace qwtest
