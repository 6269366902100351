#pragma once
// Small file helpers shared by the format tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testfiles {

// A fresh, empty folder for one test, ending in '/'.
inline std::string FreshDir(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "qw_formats_tests" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string() + "/";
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
