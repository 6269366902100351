#pragma once
// The folder where tests leave pictures and files for a person to look at
// after a run: $QW_OUT_DIR, else the build's test-output folder. It is not a
// scratch folder: what is written there stays.
#include <string>

namespace qwtest {

// The folder, made when missing, without a trailing '/'.
std::string OutDir();

// OutDir() + "/" + name.
std::string OutPath(const std::string& name);

}  // namespace qwtest
