/*
 * Walks a folder tree one folder per call, without recursion, on a stack whose levels each hold a
 * folder and its sorted subfolder names. Advance takes the folder the stack points at; Descend
 * then lists it and moves the stack on, so the next position is settled before the current folder
 * is returned. Reset must come first, because a new object counts as ended.
 */
#include "core/DirScanner.h"

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Real subdirectories of folder (no links, not "." or ".."), each name
// followed by '/'.
void ListSubfolders(const std::string& folder, SortableStringArray& names) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        bool isDir = e->d_type == DT_DIR;
        // Some file systems report no entry type. The entry itself is then examined without
        // following it, so a link to a folder stays out here too.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        // The '/' takes part in the sort: "a-b/" comes before "a/", because '-' is a lower byte
        // than '/'.
        if (isDir) names.push_back(std::string(n) + '/');
    }
    ::closedir(d);
}

}  // namespace

int DirScanner::Reset(const std::string& startFolder) {
    start = startFolder;
    if (!start.empty() && start.back() != '/') start.push_back('/');
    level = -1;
    depth = -1;
    done = 0;
    skipPending = 0;
    current.clear();
    return 0;
}

bool DirScanner::NextFolder(std::string& folder) { return Advance(folder, INT_MAX); }

bool DirScanner::NextFolderToDepth(std::string& folder, int limit) { return Advance(folder, limit < 0 ? 0 : limit); }

bool DirScanner::Advance(std::string& folder, int limit) {
    if (done) {
        folder.clear();
        return false;
    }
    std::string next;
    if (level == -1) {
        next = start;
        depth = 0;
    } else {
        const DirDirs& l = levels[static_cast<size_t>(level)];
        next = l.path + l.names[static_cast<size_t>(l.index)];
        depth = level + 1;
    }
    // The folder's own subfolders are listed only when the walk may go below it.
    Descend(next, depth < limit);
    current = next;
    folder = next;
    return true;
}

void DirScanner::Descend(const std::string& folder, bool listSubfolders) {
    ++level;
    // Resizing can move the levels, so references into them are taken only afterwards.
    if (levels.size() < static_cast<size_t>(level) + 1) levels.resize(static_cast<size_t>(level) + 1);
    DirDirs& l = levels[static_cast<size_t>(level)];
    l.path = folder;
    l.index = 0;
    l.count = 0;
    l.names.clear();
    if (listSubfolders) ListSubfolders(folder, l.names);
    l.count = static_cast<int>(l.names.size());
    if (l.count > 0) {
        l.names.Sort();
        return;
    }
    // No subfolders: climb to the next unvisited sibling.
    --level;
    while (level >= 0) {
        DirDirs& up = levels[static_cast<size_t>(level)];
        if (up.index + 1 < up.count) {
            ++up.index;
            return;
        }
        --level;
    }
    // This ends the walk for the next call only; Advance still returns the folder just handled.
    done = 1;
}
