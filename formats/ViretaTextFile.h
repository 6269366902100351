#pragma once
// Line-oriented text file whose first line names its columns, separated by a
// TAB, a comma or nothing. Used by the temperature and humidity files and the
// card reader's voltage file; what follows the column line is the business of
// the class built on it.
//
// Results: 0 success, -1 no path or not open, -2 the file cannot be opened,
// -3 a file error (the file has been closed), -33 the column line cannot be
// split. Lines are written with CR LF; reading accepts CR LF or LF.
// Nothing is shown to the user. One thread at a time per object.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/FileReplace.h"
#include "formats/ColumnData.h"

class ViretaTextFile {
public:
    ViretaTextFile();
    virtual ~ViretaTextFile();
    ViretaTextFile(const ViretaTextFile&) = delete;
    ViretaTextFile& operator=(const ViretaTextFile&) = delete;

    void SetPath(const std::string& path) { path_ = path; }
    // separator: '\t', ',' or 0 for none.
    void SetFile(const std::string& path, char separator);
    const std::string& GetPath() const { return path_; }

    // Appends a column; the width is stored as 0 when there is no separator.
    int AddColumn(const std::string& name, int width);
    void RemoveColumns();
    // RemoveColumns and both open flags cleared. A handle still open is kept
    // and closed by the next open or the destructor.
    void Reset();

    // New file, column line written; it replaces an existing one at
    // CloseWrite, and after -3 the old file stays as it was.
    int OpenForWrite();
    int OpenForAppend();                     // existing file, positioned at its end
    int OpenForRead();                       // column line read into the columns
    int OpenForReadRaw();                    // no column line read
    int ReadLine(std::string& line);         // 0, or -1 at end / not open
    int WriteLine(const std::string& line);  // line end added: 0, -1, -3
    int CloseRead();
    int CloseWrite();
    // Closes the file without putting OpenForWrite's new file in place: an
    // old file stays as it was and the new lines are dropped (after
    // OpenForAppend, what was appended stays). For a run that stopped or
    // failed part way and must not replace a whole file with a cut one.
    void AbandonWrite();
    // Why the last open for writing, write or close of a written file
    // failed, naming the file (a FIFO, a folder, a write-protected file, a
    // full disk); empty when none has.
    const std::string& GetLastError() const { return error_; }

    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    // nullptr outside 0 .. count-1.
    const ColumnData* GetColumn(int i) const;
    bool IsOpenForReading() const { return reading_ != 0; }
    bool IsOpenForWriting() const { return writing_ != 0; }

    char Separator = 0;

protected:
    int WriteColumnLine();
    int ReadColumnLine();
    // Byte positions in the open file; false on a file error.
    bool Tell(std::int64_t& pos);
    bool Seek(std::int64_t pos);
    bool Length(std::int64_t& length);
    void CloseFile();

    std::FILE* file_ = nullptr;
    // OpenForWrite's new file, put in place by CloseWrite.
    FileReplace replace_;
    bool replacing_ = false;
    int writing_ = 0;
    int reading_ = 0;
    std::string path_;
    std::string error_;
    std::vector<std::unique_ptr<ColumnData>> columns_;
};
