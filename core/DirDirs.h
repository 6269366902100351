#pragma once
// One level of the folder walker's stack: a folder and its sorted subfolders.
#include <string>

#include "core/SortableStringArray.h"

struct DirDirs {
    int index = 0;              // index in names of the subfolder the walk is at
    int count = 0;              // number of subfolders
    std::string path;           // the folder's full path, ending with '/'
    SortableStringArray names;  // subfolder names, each followed by '/', sorted by byte value
};
