#pragma once
// Where a program of ours keeps its settings and logs: the user's data home
// plus "Quorst/<program>/", wherever the program file lies, so that a build
// folder never holds settings and deleting it loses none.
#include <string>

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (a
// relative HOME is ignored), else the account's home folder +
// "/.local/share". Ends in '/'; empty when no home is known.
std::string UserDataHome();

// dataHome (empty: UserDataHome()) + "Quorst/" + program + "/", ending in
// '/'. Created when missing; a folder that cannot be created is returned all
// the same (the settings cannot be written there, and the caller says so).
// Empty when no home is known.
std::string ChooseProgramDataFolder(const std::string& program, const std::string& dataHome = {});
