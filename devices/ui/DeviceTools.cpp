/*
 * Hands the main window the commands and the launcher of the device windows.
 */
#include "devices/ui/DeviceTools.h"

#include "devices/ui/FennickDownloadSheet.h"
#include "devices/ui/KORVOconverterDlg.h"
#include "devices/ui/UnattendedSupervisor.h"

void DeviceTools::Register() {
    FennickDownloadSheet::RegisterCommands();
    KORVOconverterDlg::RegisterCommands();
    UnattendedSupervisor::RegisterLauncher();
}
