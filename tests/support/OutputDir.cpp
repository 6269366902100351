/*
 * Resolves the output folder from the environment on every call, so asking for a file's path also
 * creates the folder that will hold it.
 */
#include "tests/support/OutputDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef QW_DEFAULT_OUT_DIR
#define QW_DEFAULT_OUT_DIR "test-output"
#endif

namespace qwtest {

std::string OutDir() {
    const char* env = std::getenv("QW_OUT_DIR");
    // A variable that is set but empty counts as unset.
    std::string dir = env && *env ? env : QW_DEFAULT_OUT_DIR;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string OutPath(const std::string& name) { return OutDir() + "/" + name; }

}  // namespace qwtest
