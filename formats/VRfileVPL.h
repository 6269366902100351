#pragma once
// Period file ("_VPL.txt"): recordings and calls counted per time interval
// (1 to 60 minutes) or per night (noon to noon), per folder and per field,
// with the field "Total" first.
//
// The header and folder lines come first in the file but are known only at
// the end: the writer keeps them in memory and the column and interval lines
// in a nameless scratch file. Close writes both, in this order, into a whole
// replacement of the result (FileReplace), so the finished file holds
// header, folder lines, an empty line, column lines and interval lines, and
// the old file stays as it was until then, and for good when anything fails
// (Close returns 0 with the error text).
//
// Writer: OpenPeriodForWrite -> SetInterval -> SetTreePath -> ResetFields ->
// AddField per field -> WriteFieldHeader -> per folder WriteFolderLine, then
// AddCount per recording and field -> Close (also run by the destructor).
// Calls out of order report through the notifier ("File not open",
// "No interval set", "No fields set").
// Reader: OpenPeriodForRead (header, folders, first record) -> getters ->
// ReadRecord until 0.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/FieldSplitter.h"
#include "core/FileReplace.h"
#include "core/VRT64.h"
#include "formats/VRfiletext.h"

class VRfileVPL : public VRfiletext {
public:
    VRfileVPL();
    ~VRfileVPL() override;

    // path must end in ".txt" (any case). 1 when the file can be written,
    // else 0 (also for a write-protected or non-regular target).
    int OpenPeriodForWrite(const std::string& path);
    // length in microseconds; above one hour counts by nights; otherwise it
    // is rounded up to 1, 5, 10, 15, 30 or 60 minutes.
    void SetInterval(const VRT64& length, int fileCounts);
    // 1, or -2 when not open for writing. A path that holds CR or LF cannot
    // stand on its line: -5, the file is given up (nothing is put in place)
    // and the notifier says why; WriteFolderLine does the same.
    int SetTreePath(const std::string& root);
    void ResetFields();
    void AddField(const std::string& name);
    // Result of WriteLine; 0 when not written ("No fields set", not open);
    // -5 when a field name holds CR or LF (the file is given up as above).
    int WriteFieldHeader();
    void WriteFolderLine(const std::string& folderPath);
    // field 0 .. count-1 (0 is "Total"); calls found in one recording.
    void AddCount(const VRT64& time, int field, int calls);
    // 1 when the finished file replaced the path, else 0.
    bool Close() override;

    // 1 when every header part was found and a first record read, else 0.
    int OpenPeriodForRead(const std::string& path);
    // 1 a record, 0 end of file.
    int ReadRecord();
    bool HasFileCounts() const { return hasFileCounts_ != 0; }
    const std::string& GetTreePath() const { return treePath_; }
    const std::string& GetFolderPath() const { return currentFolderPath_; }
    bool IsNewFolder() const { return newFolder_ != 0; }
    int GetFieldCount() const { return fieldCount_; }
    std::string GetFieldName(int i) const;
    int GetFieldFiles(int i) const;
    int GetFieldCalls(int i) const;
    const VRT64& GetIntervalStart() const { return intervalStart_; }
    // Length of the current record's interval, microseconds.
    const VRT64& GetInterval() const { return intervalLength_; }
    double GetVersion() const { return version_; }

private:
    void ClearAll();
    void ClearIntervalCounts();
    // Appends header text, '\n' stored as CR LF.
    void AddToHead(const std::string& text);
    int RefuseLineBreak(const std::string& text);
    void WriteInterval();
    bool ReadKindLine();
    bool ReadVersionLine();
    bool ReadTreeLines();
    bool ReadFolderLines();
    bool ParseFolderLine(const std::string& line);
    bool ParseIntervalLine(const std::string& line);
    bool ParseColumnLine(const std::string& line);
    bool ParseCountsLine(const std::string& line);

    FileReplace final_;
    std::string head_;
    std::string intervalLine_;  // WriteInterval's line, made in the room of the last
    std::string mainPath_;
    int folderNumber_ = 0;
    std::vector<std::string> folders_;
    double version_ = 2.0;
    int fileCounts_ = 0;
    int hasFileCounts_ = 0;
    int fieldCount_ = 0;
    int intervalFiles_ = 0;
    int intervalCalls_ = 0;
    int nights_ = 0;
    int intervalOpen_ = 0;
    int intervalSet_ = 0;
    VRT64 intervalStart_;
    VRT64 intervalEnd_;
    VRT64 intervalLength_;
    std::vector<std::int32_t> filesPerField_;
    std::vector<std::int32_t> callsPerField_;
    std::vector<std::string> names_;
    std::string treePath_;
    std::string currentFolderPath_;
    int currentFolderNumber_ = 0;
    int newFolder_ = 0;
    FieldSplitter fields_;
};
