#pragma once
// Walks the matching files of a folder tree, or a single file, in a fixed
// order: folders in depth-first pre-order (DirScanner), the file names of
// each folder sorted by byte value. Callers read path, fileName, folder,
// relativePath, newFolder and depth after each successful NextFile.
//
// Files are regular files (a symbolic link to a regular file counts; links
// to folders are never entered). Pattern "*.zc" (any case) or "*.??#"
// selects ZC call files of both namings (PathString::IsZcFileName); any
// other pattern is a wildcard ('*' any run, '?' one character) matched
// without regard to case. Folders that cannot be read or vanish during the
// walk count as empty. Nothing throws.
//
// One object serves one walk on one thread; any thread may own it.
#include <string>

#include "core/DirScanner.h"
#include "core/SortableStringArray.h"

class FolderTreeMachine {
public:
    // Longest start path accepted (bytes); longer ones make Start fail.
    static constexpr size_t kMaxPath = 4096;

    std::string pattern;        // the file-name pattern, lower-cased
    std::string startPath;      // the path given to Start ('/' appended for a folder)
    int depth = 0;              // folder levels between the start folder and the file's folder (set on newFolder)
    int newFolder = 0;          // 1 when the file returned last is the first of its folder
    std::string fileName;       // name of the file returned last, without folder
    std::string folder;         // folder of the file returned last, ending with '/'
    std::string path;           // full path of the file returned last
    std::string relativePath;   // path with startPath removed from its front (case ignored)
    int startSeparators = 0;    // number of '/' in startPath
    int nextIndex = 0;          // index in files of the next file to return
    int fileCount = 0;          // number of entries in files
    SortableStringArray files;  // matching file names of currentFolder, sorted
    std::string currentFolder;  // the folder whose files are in files
    int done = 1;               // 1 when the walk has ended (also right after construction)
    int startIsFolder = 0;      // 1 when startPath names a folder, 0 for a file
    DirScanner scanner;         // the folder walk

    FolderTreeMachine() = default;
    virtual ~FolderTreeMachine() = default;

    // 1 when the walk can begin; -1 (nothing else changed but startPath,
    // pattern and startSeparators) for an empty pattern, a path of kMaxPath
    // bytes or more, or a path that does not exist. A folder path without a
    // trailing '/' gets one.
    int Start(const std::string& path, const std::string& pattern);
    // 1 with the next file's data in the public fields, 0 when there is none.
    int NextFile();
    // As NextFile with folders from DirScanner::NextFolderToDepth(limit):
    // limit 0 gives the matching files of the start folder only.
    int NextFileToDepth(int limit);

    // Case-blind wildcard match of a file name ('*' any run, '?' one
    // character; "*.*" matches every name, also one without a dot).
    static bool WildcardMatch(const std::string& name, const std::string& pattern);

private:
    int Next(int limit);
    int ListFolderFiles(const std::string& folder);
    void SetNames();
};
