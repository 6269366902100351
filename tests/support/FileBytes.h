#pragma once
// Whole-file reads and writes for the tests' fixtures and checks. A file
// that cannot be read reads as empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qwtest {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Reads the whole file with read() in pieces of `piece` bytes and returns
// the bytes read (-1 when it cannot be opened): the floor the benchmarks
// set file readers beside.
std::int64_t ReadThrough(const std::string& path, std::size_t piece);

// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> FilesIn(const std::string& folder);

// True when something (a link included) stands at the path.
bool Exists(const std::string& path);

}  // namespace qwtest
