/*
 * Returns the matching files of a tree one per call, or a single file once. Start checks the path
 * and sets up the walk; Next uses up the sorted list of the current folder and, when it is empty,
 * asks the scanner for further folders until one has a match. SetNames then derives the other name
 * fields from path.
 */
#include "core/FolderTreeMachine.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/PathString.h"

namespace {

int CountSeparators(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '/')); }

}  // namespace

bool FolderTreeMachine::WildcardMatch(const std::string& name, const std::string& pat) {
    const std::string n = PathString::ToLowerAscii(name);
    const std::string p = PathString::ToLowerAscii(pat);
    if (p == "*.*" || p == "*") return true;
    // Iterative match with backtracking to the last '*'.
    size_t i = 0, j = 0, star = std::string::npos, mark = 0;
    // After a mismatch the last '*' takes one more character and matching resumes behind it. For
    // "aab" and "*ab", the first try fails at the second 'a'; mark moves to 1, and "ab" then
    // matches to the end.
    while (i < n.size()) {
        if (j < p.size() && (p[j] == '?' || p[j] == n[i])) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j] == '*') {
            star = j++;
            mark = i;
        } else if (star != std::string::npos) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == '*') ++j;
    return j == p.size();
}

int FolderTreeMachine::Start(const std::string& startAt, const std::string& pat) {
    startPath = startAt;
    pattern = PathString::ToLowerAscii(pat);
    startSeparators = CountSeparators(startPath);
    struct stat st {};
    // stat follows links, so a link to a folder or file is accepted as the start.
    if (pattern.empty() || startPath.size() >= kMaxPath || startPath.empty() || ::stat(startPath.c_str(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        // Paths are formed by appending names to the folder, so it must end
        // with the separator.
        if (startPath.back() != '/') startPath.push_back('/');
        // Counted again because the appended '/' would otherwise make every depth one too large.
        startSeparators = CountSeparators(startPath);
        startIsFolder = 1;
        scanner.Reset(startPath);
        currentFolder = startPath;
        files.clear();
        fileCount = 0;
        nextIndex = 0;
    } else {
        startIsFolder = 0;
    }
    done = 0;
    return 1;
}

int FolderTreeMachine::NextFile() { return Next(INT_MAX); }

int FolderTreeMachine::NextFileToDepth(int limit) { return Next(limit < 0 ? 0 : limit); }

int FolderTreeMachine::Next(int limit) {
    if (done) return 0;
    // A start path that is not a folder is returned as it stands; neither the pattern nor the
    // depth limit applies to it.
    if (!startIsFolder) {
        path = startPath;
        SetNames();
        newFolder = 1;
        depth = 0;
        done = 1;
        return 1;
    }
    // A loop, because folders without a matching file are passed over.
    while (nextIndex >= fileCount) {
        if (!scanner.NextFolderToDepth(currentFolder, limit)) {
            done = 1;
            newFolder = 0;
            path.clear();
            folder.clear();
            fileName.clear();
            return 0;
        }
        ListFolderFiles(currentFolder);
    }
    path = currentFolder + files[static_cast<size_t>(nextIndex)];
    SetNames();
    if (nextIndex > 0) {
        newFolder = 0;
    } else {
        newFolder = 1;
        // With start "/a/" (2 separators), "/a/b/x.zc" has 3 and so depth 1. Later files of the
        // same folder keep this value.
        depth = CountSeparators(path) - startSeparators;
    }
    ++nextIndex;
    return 1;
}

int FolderTreeMachine::ListFolderFiles(const std::string& dirPath) {
    files.clear();
    // Start has lower-cased the pattern, so these two comparisons hold for any case.
    const bool zcFiles = pattern == "*.??#" || pattern == "*.zc";
    if (DIR* d = ::opendir(dirPath.c_str())) {
        const int fd = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // Names are tested first, which spares the file lookup below for entries that do not
            // match.
            if (zcFiles ? !PathString(name).IsZcFileName() : !WildcardMatch(name, pattern)) continue;
            bool regular = e->d_type == DT_REG;
            if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
                struct stat st {};
                // Flags 0 follow the link, so its target decides; a link that leads nowhere fails
                // and is left out.
                regular = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
            }
            if (regular) files.push_back(name);
        }
        ::closedir(d);
    }
    files.Sort();
    fileCount = static_cast<int>(files.size());
    nextIndex = 0;
    return fileCount;
}

void FolderTreeMachine::SetNames() {
    folder = PathString(path).RemoveFileName();
    fileName = PathString(path).GetFileName();
    relativePath = PathString(path).StripPrefixNoCase(startPath);
}
