#pragma once
// Measurement file ("_VML.txt"): one line per measured call, the recording's
// name and sixteen call parameters, one block of lines per folder.
//
//   Vireta Measurements File
//   <empty line> / !<folder> / column line      per folder
//   data lines                                  per call
//
// Printed units: ms for times, kHz for frequencies, octaves per second for
// slopes; the record holds us, mHz and OPS x 1000 (see VRfilterResult).
// The reader finds each measure by its column head, so columns may come in
// any order and unknown columns are passed over; a missing column reads 0.
// Status codes as VRfiletext; no messages are shown.
#include <array>
#include <string>

#include "core/FieldSplitter.h"
#include "formats/VRfilterResult.h"
#include "formats/VRfiletext.h"

class VRfileVML : public VRfiletext {
public:
    VRfileVML();
    ~VRfileVML() override;

    // 1 open and first line written, else 0.
    int OpenForWrite(const std::string& path) override;
    // Empty line, "!" + folder, column line: result of the column line's
    // WriteLine; 0 not open for writing; -1/-2 when the "!" line failed;
    // -5 the folder holds CR or LF (nothing written).
    int WriteHeader(const std::string& folderPath);
    // Name for column 1 of the following data lines: 1, or 0 not open.
    int SetFileName(const std::string& name);
    // Result of WriteOneLine (-5 when the name holds CR or LF); 0 not open
    // for writing.
    int WriteRecord(const VRfilterResult& result);
    // Appends to out the data line WriteRecord writes for a recording of
    // that name, with its CR LF, for WriteEndedLines. Any thread may call
    // it; a name holding CR or LF is the caller's to refuse.
    static void FormatRecord(std::string& out, const std::string& name, const VRfilterResult& result);

    // 1 when opened and the first line is the kind line, else 0 (closed).
    int OpenForRead(const std::string& path) override;
    // 1 a data line copied into result, 0 end of file.
    int ReadRecord(VRfilterResult& result);
    bool HasRootLine() const { return rootSeen_ != 0; }
    // The folder of the records read since: the text of the last "!" line
    // (empty before the first).
    const std::string& GetFolder() const { return folder_; }

    // The column line exactly as written.
    static const char* const kColumnLine;

private:
    void Reset();
    void ClassifyLine();
    bool ParseMeasureLine();
    bool MapColumns();

    std::string fileName_;
    std::string folder_;
    std::array<int, 17> columns_;  // Filename, then the 16 measures; -1 absent
    int rootSeen_ = 0;
    int kind_ = 0;
    int record_ = 0;
    std::string line_;
    VRfilterResult current_;
    FieldSplitter fields_;
};
