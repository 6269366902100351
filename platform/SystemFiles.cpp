/*
 * Reads small files through streams; a failed open leaves the string empty, so callers get no
 * separate error.
 */
#include "platform/SystemFiles.h"

#include <fstream>
#include <iterator>

namespace platform {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string ReadWholeValue(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One line end goes: "a\n\n" becomes "a\n".
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace platform
