#pragma once
// List file (".vnl"): the recordings found by a batch scan, one line per
// file with its date, time and one count per field (calls that passed each
// filter or scan action).
//
//   Vireta List File
//   !<root folder>                       absolute, ending in '/' (or a Windows root)
//   $Path<TAB>Date<TAB>Time<TAB><name>...
//   <path><TAB>YYYY-MM-DD<TAB>hh:mm:ss<TAB><count>...
//
// Writer: OpenListForWrite -> WriteRootLine -> AddField per name ->
// AddField("") writes the column line -> per file BeginRecord, AddValue per
// field, WriteRecord -> Close. Status codes as VRfiletext.
// Reader: OpenListForRead/OpenListForModify (header read, first record held
// back) -> ReadRecord until 0. Reader errors close the file and report their
// text through the notifier. ZeroFieldInPlace rewrites one count of the
// record just read with the same number of characters.
#include <cstdint>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "formats/VRfiletext.h"

class VRfileVNL : public VRfiletext {
public:
    VRfileVNL();
    ~VRfileVNL() override;

    // True when the file is open and its first line written.
    bool OpenListForWrite(const std::string& path);
    // 1, 0 not open for writing, -3 no first line, -5 bad root (also one
    // holding CR or LF), -1 not written.
    int WriteRootLine(const std::string& root);
    // Non-empty name: adds a field (1, 0, -3). Empty name: writes the column
    // line (1, 0, -3, -1). A name holding CR or LF: -5.
    int AddField(const std::string& name);
    void BeginRecord(const std::string& path, const VRT64& time);
    void AddValue(int count);
    // 1, 0 not open for writing, -3 out of order or incomplete, -1/-2 write,
    // -5 the path holds CR or LF (nothing written).
    int WriteRecord();

    // True when opened and the header was read.
    bool OpenListForRead(const std::string& path);
    bool OpenListForModify(const std::string& path);
    // 1 a record, 0 end of file or not open, -5 corrupt line, -1 file error.
    // A list in a folder of this system gives its record paths with '/' even
    // when it was written on Windows with '\\'.
    int ReadRecord();
    // 1 rewritten, 0 nothing to change, -5 not a record line, -1/-2 write.
    int ZeroFieldInPlace(int index);

    int GetFieldCount() const { return fieldCount_; }
    std::string GetFieldName(int index) const;
    int GetFieldValue(int index) const;
    const std::string& GetPath() const { return currentPath_; }
    const std::string& GetRootPath() const { return root_; }
    // Date plus time of day of the current record.
    const VRT64& GetTime() const { return currentTime_; }

private:
    void Reset();
    int ReadHeader(const std::string& listPath);
    int FailReading(int code, const std::string& text);

    std::string currentLine_;
    std::int64_t lineStart_ = 0;
    std::int64_t lineEnd_ = 0;
    int fieldCount_ = 0;
    int valuesRead_ = 0;
    int valuesWritten_ = 0;
    std::vector<std::int32_t> values_;
    std::vector<std::string> names_;
    std::string root_;
    std::string currentPath_;
    VRT64 currentTime_;
    int kindLine_ = 0;
    int rootLine_ = 0;
    int columnLine_ = 0;
    int record_ = 0;
    int value_ = 0;
    bool slashPaths_ = false;  // record paths read with '\\' turned into '/'
};
