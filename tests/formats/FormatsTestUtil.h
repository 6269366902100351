#pragma once
// Helpers shared by the format tests: a scratch folder per test and whole-file
// byte access.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace fmt_test {

// A fresh folder for the running test, named after it, in the process's
// scratch folder (removed when the process ends).
inline std::filesystem::path ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return std::filesystem::path(qwtest::FreshFolder(name)).parent_path();
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) { return qwtest::ReadBytes(p.string()); }
inline void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    qwtest::WriteBytes(p.string(), bytes);
}

inline uint32_t U32At(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
inline uint16_t U16At(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }

}  // namespace fmt_test
