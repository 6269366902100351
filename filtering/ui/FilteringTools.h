#pragma once
// Registers what the filter windows add to QuenfelW: the scan dialog and the
// filter editor as the call views' services, the scan-file editor (32773)
// and the horseshoe-bat card tool (33511) in the main window's menus.
// Called once at program start. UI thread only.
namespace FilteringTools {
void Register();
}
