#pragma once
// "Unsplitting Folder": copies or moves the ZC call files of every direct
// sub-folder of a folder back into it (see DlgFolderSplitter).
#include "tools/ui/DlgFolderSplitter.h"

class DLGunsplitter : public DlgFolderSplitter {
    Q_OBJECT
public:
    DLGunsplitter(const std::string& folder, bool move, QWidget* parent = nullptr)
        : DlgFolderSplitter(true, folder, move, parent) {}
};
