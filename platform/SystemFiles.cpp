#include "platform/SystemFiles.h"

#include <fstream>

namespace platform {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace platform
