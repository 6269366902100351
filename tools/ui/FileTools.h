#pragma once
// Registers the file and folder tools with QuenfelW: the converters, the
// folder tools (FolderToolCommands), VyrHead in the main window's menus,
// and the call views' file disperser. Called once at program start. UI
// thread only.
namespace FileTools {
void Register();
}
