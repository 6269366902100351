#pragma once
// Small file helpers shared by the format tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace testfiles {

// This test process's own folder under the system's temporary folder, so
// that two runs on one machine never share files.
inline std::filesystem::path ProcessDir() {
    return std::filesystem::temp_directory_path() / ("qw_formats_tests_" + std::to_string(::getpid()));
}

// A fresh, empty folder for one test, ending in '/'.
inline std::string FreshDir(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path dir = ProcessDir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string() + "/";
}

// A path in this process's folder (the folder is made; the file is not).
inline std::string TempPath(const std::string& name) {
    std::filesystem::create_directories(ProcessDir());
    return (ProcessDir() / name).string();
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace testfiles
