#pragma once
// The tests' scratch folder under its older name (see
// tests/support/ScratchDir.h): path() ends with '/', Write() and Folder()
// make files and folders below it, and it is removed when it goes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ScratchDir.h"

using ScratchFolder = qwtest::ScratchDir;
