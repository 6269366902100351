#pragma once
// Registers what the device windows add to QuenfelW's main window: the
// Fennick card download (33488), the KORVO and weather-logger converters
// (33302, 33303, 33462, 33320, 33355) and the unattended supervisor's launch.
// Called once at program start. UI thread only.
namespace DeviceTools {
void Register();
}
