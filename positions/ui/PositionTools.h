#pragma once
// Registers what the position windows add to QuenfelW: the tracker (33308),
// the GPS integration wizard (32774) and converters (33261, 33404, 33260) in
// the main window's menus, and the call views' GPS file maker (33426).
// Called once at program start. UI thread only.
namespace PositionTools {
void Register();
}
