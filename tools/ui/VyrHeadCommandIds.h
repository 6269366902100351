#pragma once
// The command ids of the VyrHead header tool's window; those it shares with
// other windows are theirs (CallViewCommandIds.h, MainFrameCommandIds.h).
// The numbers are fixed.
#include "app/ui/MainFrameCommandIds.h"

namespace cmd {

enum VyrHeadCommand : int {
    kCorrectTimes = 187,
    kViewTree = 32776,
    kViewPositions = 32777,
    kWaypoint = 32781,
    kSelectAll = 32784,
    kLocalityReport = 32786,
    kChooseGpsFile = 32788,
    kTrack = 32790,
    kDownload = 32971,
    kUpload = 32975,
    kMakeWaypointFile = 32991,
    kEnterManual = 32992,
    kRepairFiletimes = 33285,
    kViewAll = 33417,
    kShowPreviousFolder = 33455,
    kShowCurrentFolder = 33456,
    kSetAsPreviousFolder = 33457,
    kFixDivratio = 33479,
    kSetDivratio = 33480,
    kToggleStatusBar = 59393,
};

}  // namespace cmd
