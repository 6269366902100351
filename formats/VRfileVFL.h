#pragma once
// Folder file ("_VFL.txt"): one line per scanned folder with the number of
// recordings and calls counted there, in total and per field (the scan's
// filter, or each labelled action of a scan file). Written by the batch scan.
//
// Protocol: OpenForWrite -> SetCountFiles -> WriteRootLine -> ClearFields ->
// AddField per field -> WriteFieldHeader -> per folder BeginFolder and
// AddCount calls -> Close. A folder line is written when the next folder
// begins or the file is closed, and only when something was counted. The
// destructor does not write the pending line: call Close.
//
// Status codes as VRfiletext. Calls out of order report through the notifier
// ("File not open", "No fields set"), and so does a folder line refused
// because its path holds CR or LF.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/VRfiletext.h"

class VRfileVFL : public VRfiletext {
public:
    VRfileVFL();
    ~VRfileVFL() override;

    // 1 open and first line written, else 0.
    int OpenForWrite(const std::string& path) override;
    void SetCountFiles(int flag);
    // 1, 0 not open for writing, -3 no first line, -5 bad root (also one
    // holding CR or LF), -1 not written.
    int WriteRootLine(const std::string& root);
    void ClearFields();
    // Non-empty name: 1, 0 not open for writing, -3 first or root line
    // missing, -5 the name holds CR or LF.
    int AddField(const std::string& name);
    void WriteFieldHeader();
    void BeginFolder(const std::string& folderPath);
    // field 0 .. count-1; calls counted in one recording. Ignored before
    // WriteFieldHeader and for a field outside the range.
    void AddCount(int field, int calls);
    bool Close() override;

    int GetFieldCount() const { return fieldCount_; }
    const std::string& GetRootPath() const { return root_; }

private:
    void Reset();
    void ClearCounts();
    void WriteFolderLine();

    int countFiles_ = 0;
    int fieldCount_ = 0;
    int folderFiles_ = 0;
    int folderCalls_ = 0;
    std::vector<std::int32_t> filesPerField_;
    std::vector<std::int32_t> callsPerField_;
    std::vector<std::string> names_;
    std::string root_;
    std::string relativePath_;
    int kindLine_ = 0;
    int rootLine_ = 0;
    int pending_ = 0;
    int counting_ = 0;
};
