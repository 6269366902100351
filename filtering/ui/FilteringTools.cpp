/*
 * Lets each filter window register itself, services first and menu commands after; no state is
 * kept here.
 */
#include "filtering/ui/FilteringTools.h"

#include "filtering/ui/DudoVU_HorseshoeBats.h"
#include "filtering/ui/ScannerDLG.h"
#include "filtering/ui/VRfilterEdit.h"
#include "filtering/ui/VRscan.h"

void FilteringTools::Register() {
    VRscan::RegisterService();
    VRfilterEdit::RegisterService();
    ScannerDLG::RegisterCommand();
    DudoVU_HorseshoeBats::RegisterCommand();
}
