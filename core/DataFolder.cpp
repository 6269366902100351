/*
 * Finds a base folder for user data from the environment, or from the account database when that
 * gives none, and creates the program's subfolder below it.
 */
#include "core/DataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string UserDataHome() {
    std::string base;
    // With XDG_DATA_HOME=data and HOME=/home/u the first value is passed over as relative, and the
    // result is /home/u/.local/share/.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h && h[0] == '/')
            home = h;
        else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            home = pw->pw_dir;
        if (home.empty()) return {};
        base = home + "/.local/share";
    }
    if (base.back() != '/') base += '/';
    return base;
}

std::string ChooseProgramDataFolder(const std::string& program, const std::string& dataHome) {
    std::string base = dataHome.empty() ? UserDataHome() : dataHome;
    if (base.empty()) return {};
    if (base.back() != '/') base += '/';
    const std::string folder = base + "Quorst/" + program + "/";
    // Failure goes into ec instead of an exception, so the path is returned either way.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}
