/*
 * Builds a tab-separated table of counts, keeping the current folder's numbers in memory until its
 * line can be written whole. AddCount adds to the per-field and folder sums, and the next
 * BeginFolder or Close turns them into one line and zeroes them. pending_ tells that counts are
 * waiting for their line, and counting_ that WriteFieldHeader has opened the table to counts.
 */
#include "formats/VRfileVFL.h"

#include "core/PathString.h"

VRfileVFL::VRfileVFL() = default;

// Only the base Close runs here: a pending folder line is not written.
VRfileVFL::~VRfileVFL() = default;

void VRfileVFL::Reset() {
    kindLine_ = 0;
    rootLine_ = 0;
    root_.clear();
    path_.clear();
    names_.clear();
    filesPerField_.clear();
    callsPerField_.clear();
    fieldCount_ = 0;
}

int VRfileVFL::OpenForWrite(const std::string& path) {
    if (!VRfiletext::OpenForWrite(path)) return 0;
    Reset();
    if (WriteLine("Vireta Folder File\n") == 1) {
        kindLine_ = 1;
        return 1;
    }
    Close();
    return 0;
}

void VRfileVFL::SetCountFiles(int flag) {
    if (!writing_) {
        Notify("File not open");
        return;
    }
    countFiles_ = flag;
}

int VRfileVFL::WriteRootLine(const std::string& root) {
    if (!writing_) return 0;
    if (!kindLine_) return -3;
    if (!IsRootPath(root) || HoldsLineBreak(root)) return -5;
    root_ = root;
    if (WriteOneLine("!" + root) != 1) return -1;
    rootLine_ = 1;
    return 1;
}

void VRfileVFL::ClearFields() {
    if (!writing_) {
        Notify("File not open");
        return;
    }
    fieldCount_ = 0;
    names_.clear();
    filesPerField_.clear();
    callsPerField_.clear();
    pending_ = 0;
    counting_ = 0;
}

// The name and both counters are added together, so fieldCount_ is the length of all three
// vectors. AddCount and WriteFolderLine index them by that count alone.
int VRfileVFL::AddField(const std::string& name) {
    if (!writing_) return 0;
    if (!kindLine_ || !rootLine_) return -3;
    if (HoldsLineBreak(name)) return -5;
    names_.push_back(name);
    filesPerField_.push_back(0);
    callsPerField_.push_back(0);
    ++fieldCount_;
    return 1;
}

void VRfileVFL::ClearCounts() {
    folderFiles_ = 0;
    folderCalls_ = 0;
    for (auto& v : filesPerField_) v = 0;
    for (auto& v : callsPerField_) v = 0;
    pending_ = 0;
}

void VRfileVFL::WriteFieldHeader() {
    ClearCounts();
    if (fieldCount_ == 0) {
        Notify("No fields set");
        return;
    }
    counting_ = 1;
    // With file counts each field takes two columns, so its name is followed by an empty cell. One
    // field A gives the cells $Path, Total, empty, A, empty above $, Files, Calls, Files, Calls.
    if (countFiles_) {
        std::string heads = "$Path\tTotal\t";
        std::string sub = "$\tFiles\tCalls";
        for (const auto& n : names_) {
            heads += "\t" + n + "\t";
            sub += "\tFiles\tCalls";
        }
        if (WriteLine(heads + "\n") == 1) WriteLine(sub + "\n");
    } else {
        std::string heads = "$Path\tTotal";
        for (const auto& n : names_) heads += "\t" + n;
        WriteLine(heads + "\n");
    }
}

void VRfileVFL::BeginFolder(const std::string& folderPath) {
    if (!writing_) return;
    // This must come before relativePath_ changes, because the waiting line takes its path from
    // there.
    if (pending_) WriteFolderLine();
    PathString rel(folderPath);
    rel.StripPrefixNoCase(root_);
    relativePath_ = rel;
}

void VRfileVFL::AddCount(int field, int calls) {
    if (!counting_ || field < 0 || field >= fieldCount_) return;
    auto i = static_cast<std::size_t>(field);
    callsPerField_[i] += calls;
    if (calls != 0) ++filesPerField_[i];
    // Field 0 stands for the recording itself and counts it even with no calls, so a recording
    // reported for several fields is one file in the total. AddCount(0, 0) and AddCount(1, 5) give
    // 1 file and 5 calls for the folder, and a file count of 0 for field 0 and 1 for field 1.
    if (field == 0) ++folderFiles_;
    folderCalls_ += calls;
    pending_ = 1;
}

void VRfileVFL::WriteFolderLine() {
    std::string line = relativePath_;
    if (countFiles_) {
        line += "\t" + std::to_string(folderFiles_) + "\t" + std::to_string(folderCalls_);
        for (int i = 0; i < fieldCount_; ++i)
            line += "\t" + std::to_string(filesPerField_[static_cast<std::size_t>(i)]) + "\t" +
                    std::to_string(callsPerField_[static_cast<std::size_t>(i)]);
    } else {
        line += "\t" + std::to_string(folderCalls_);
        for (int i = 0; i < fieldCount_; ++i)
            line += "\t" + std::to_string(callsPerField_[static_cast<std::size_t>(i)]);
    }
    // The line is already text here. Clearing before the write means that a line that fails is
    // dropped and not added to the next folder.
    ClearCounts();
    if (WriteOneLine(line) == -5) Notify(lastError_);
}

bool VRfileVFL::Close() {
    if (writing_ && pending_) WriteFolderLine();
    return VRfiletext::Close();
}
