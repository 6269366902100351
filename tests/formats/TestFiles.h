#pragma once
// Small file helpers shared by the format tests, over the tests' support
// library: paths in this process's scratch folder (removed when the
// process ends) and whole-file text access.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace testfiles {

// This test process's own scratch folder.
inline std::filesystem::path ProcessDir() { return qwtest::ProcessScratch().dir(); }

// A fresh, empty folder for one test, ending in '/'.
inline std::string FreshDir(const std::string& name) { return qwtest::FreshFolder(name); }

// A path in this process's folder (neither the file nor a folder in `name`
// is made).
inline std::string TempPath(const std::string& name) { return qwtest::ProcessScratch().path() + name; }

inline std::string Slurp(const std::string& path) { return qwtest::ReadFile(path); }
inline void Spit(const std::string& path, const std::string& bytes) { qwtest::WriteFile(path, bytes); }

}  // namespace testfiles
