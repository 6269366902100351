#pragma once
// The parts of QuenfelW above the application shell, defined beside the
// program's entry point (main_parts.cpp), which links them.
class CQuenfelApp;

// Registers the tool dialogs of the menus (before the application starts).
void RegisterProgramTools();
// Registers the window kinds of the higher layers with the application.
void RegisterProgramWindows(CQuenfelApp& app);
