#pragma once
// The folder half of the folder walker: visits a start folder and every
// folder below it in depth-first pre-order, subfolder names sorted by byte
// value (case-sensitive). Only real directories are entered: a symbolic link
// to a folder is never followed, so links cannot make the walk loop. A folder
// that cannot be read, or that vanishes during the walk, has no subfolders.
// Hidden (dot) folders are included.
//
// One object serves one walk on one thread; any thread may own it.
#include <string>
#include <vector>

#include "core/DirDirs.h"

class DirScanner {
public:
    int depth = -1;       // depth of the folder returned last: 0 start, 1 its subfolders...; -1 before the first
    int done = 1;         // 1 when the walk has ended (also right after construction)
    int skipPending = 0;  // kept for the depth-limited walk
    std::string current;  // the folder returned last
    std::string start;    // the start folder, ending with '/'
    int level = -1;       // index of the innermost stack level; -1 before the first folder
    std::vector<DirDirs> levels;  // the stack; level 0 is the start folder

    DirScanner() = default;
    virtual ~DirScanner() = default;

    // Begins a walk at startFolder (which should end with '/'; one is
    // appended when missing). Always returns 0. The stack keeps its storage.
    int Reset(const std::string& startFolder);
    // The next folder of the walk into `folder` (and `current`), its depth in
    // `depth`; false and "" once the walk has ended.
    bool NextFolder(std::string& folder);
    // As NextFolder, but never deeper than `limit` levels below the start:
    // limit 0 gives the start folder once, then false.
    bool NextFolderToDepth(std::string& folder, int limit);

private:
    bool Advance(std::string& folder, int limit);
    void Descend(const std::string& folder, bool listSubfolders);
};
