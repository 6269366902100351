/*
 * Turns a name or path into the globals that say which configuration is in use, and composes the
 * file path back from them. SetConfigurationName leaves a complete pair of globals on both
 * outcomes, since its failure path resets them to the default.
 */
#include "app/ConfigurationName.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/VRconfiguration.h"

namespace {
std::string BaseNameOf(const std::string& text) { return PathString(text).GetBaseName(); }

bool CanRead(const std::string& path) { return RegularFile::CanRead(path); }
}  // namespace

bool SetConfigurationName(const std::string& nameOrPath, bool skipTest) {
    // A text whose base name is empty (".cfg", "/folder/") names nothing.
    if (const std::string base = BaseNameOf(nameOrPath); !base.empty()) {
        // Set before the read test, because CurrentConfigurationPath composes its path from these
        // globals: "/x/bat.cfg" is tested as bat.cfg in theDefaultFolder.
        theConfigName = base;
        theConfigFolder = theDefaultFolder;
        if (skipTest) return true;
        if (CanRead(CurrentConfigurationPath())) return true;
    }
    theConfigFolder = theDefaultFolder;
    theConfigName = "default";
    return false;
}

std::string CurrentConfigurationPath() { return theConfigFolder + theConfigName + ".cfg"; }

int ClampRestoreFileNumber(int n) { return n > 10 ? 10 : n; }

std::string SettingsFolderProblem(const std::string& folder) {
    if (folder.empty()) return "no home folder is known for this user";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (!std::filesystem::is_directory(folder, ec))
            return "it could not be created" + (ec ? ": " + ec.message() : std::string());
    }
    // Creating a file in a folder takes write and search permission together.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::string("it cannot be written: ") + std::strerror(errno);
    return {};
}
