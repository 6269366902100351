#pragma once
// While it lives, the renames of NoReplaceFile act as on a file system
// without the no-replace flag and, with `noHardLinks`, without hard links
// (vfat, exFAT, CIFS), so that their way of giving names runs here.
#include "formats/NoReplaceFile.h"

struct NoReplaceLacking {
    NoReplaceLacking(bool noFlag, bool noHardLinks) { NoReplaceFile::SetLackingForTesting(noFlag, noHardLinks); }
    ~NoReplaceLacking() { NoReplaceFile::SetLackingForTesting(false, false); }
    NoReplaceLacking(const NoReplaceLacking&) = delete;
    NoReplaceLacking& operator=(const NoReplaceLacking&) = delete;
};
