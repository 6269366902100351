/*
 * Forwards one start-up call to the command registration of the tracker, GPS wizard, converters
 * and file maker.
 */
#include "positions/ui/PositionTools.h"

#include "positions/ui/GPSfilemaker.h"
#include "positions/ui/IntegrateGPS.h"
#include "positions/ui/TrackerDlg.h"
#include "positions/ui/converterGPS.h"

void PositionTools::Register() {
    TrackerDlg::RegisterCommand();
    IntegrateGPS::RegisterCommand();
    converterGPS::RegisterCommands();
    GPSfilemaker::RegisterCommand();
}
