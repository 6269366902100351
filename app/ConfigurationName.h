#pragma once
// Which configuration file QuenfelW works with.
//
// A configuration always lives in the data folder (theDefaultFolder) as
// <name>.cfg; whatever folder a given path names, only its base name counts.
// Works on the globals theDefaultFolder, theConfigFolder and theConfigName
// (core/VRconfiguration.h). User-interface thread.
#include <string>

// Takes the base name of nameOrPath (after the last '/' or '\\' and a drive
// prefix, cut at the last dot) as theConfigName and the data folder as
// theConfigFolder. With skipTest set this always succeeds for a non-empty
// text; otherwise only when theConfigFolder + theConfigName + ".cfg" can be
// opened for reading. Any failure (empty text, missing file) falls back to
// the data folder and "default" and returns false.
bool SetConfigurationName(const std::string& nameOrPath, bool skipTest);

// theConfigFolder + theConfigName + ".cfg".
std::string CurrentConfigurationPath();

// The number of saved windows to reopen: at most 10; negative stays (no
// window opens for 0 or less).
int ClampRestoreFileNumber(int n);

// Why the settings cannot be written into folder (the data folder): empty
// when the folder exists and can be written, else a reason for the user
// ("it could not be created: Not a directory").
std::string SettingsFolderProblem(const std::string& folder);
