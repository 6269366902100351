#pragma once
// Reader and writer of the activity map file ("*.vrm"): a rectangular grid
// of integer cells with a described row axis and column axis. A 512-byte
// header (little-endian) is followed by the cells, row after row, each row
// holding exactly column-count cells of the cell type's width.
//
// One object handles one path at a time and is closed, open for reading or
// open for writing. Writing: SetPath, the two axis setters, SetFlags,
// SetHeaderInts, SetCellType, OpenWrite, one WriteRow per row, CloseWrite.
// The new file replaces an old one of that name only when CloseWrite
// succeeds; a failure leaves no partial file. Reading: SetPath, OpenRead,
// any number of ReadCells, CloseRead.
//
// Result codes: 1 success; 0 and negative values as each operation states.
// Refusals of a damaged file keep a text for the caller (GetErrorText); the
// class shows nothing itself.
//
// Not thread-safe: one thread at a time uses an object.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <type_traits>

#include "core/FileReplace.h"
#include "core/VRT64.h"

class MapFile {
public:
    static constexpr int kHeaderSize = 512;
    static constexpr char kMagic[] = "Vireta Map File ";  // 16 characters, no terminator in the file

    // Axis selectors; any other selector changes nothing.
    enum Axis { RowAxis = 0, ColumnAxis = 1 };
    enum AxisKind { Linear = 0, Logarithmic = 1, ThreeParameters = 2, Time = 3 };
    // Cell types: 1 u8, 2 s8, 3 u16, 4 s16, 5 u32, 6 s32.
    enum CellType { U8 = 1, S8 = 2, U16 = 3, S16 = 4, U32 = 5, S32 = 6 };
    // OpenRead's refusal of a header whose values cannot describe a map
    // (cell type, counts, data offset, time stamps, cells beyond the file).
    static constexpr int kBadHeader = -11;
    // Largest column count accepted from a file (one map column is one pixel
    // row of a plot).
    static constexpr int kMostColumns = 1 << 20;

    struct AxisInfo {
        int count = 0;
        int kind = 0;
        int32_t p[3] = {0, 0, 0};
        VRT64 start;
        VRT64 end;
    };

    MapFile() = default;
    ~MapFile();
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;

    // Finishes a file being written (CloseWrite) or closes one being read,
    // then stores the path.
    void SetPath(const std::string& path);
    const std::string& GetPath() const { return path_; }

    void SetAxisLinear(int axis, int count, int p1, int p2);
    void SetAxisLog(int axis, int count, int p1, int p2);
    void SetAxisTime(int axis, int count, const VRT64& start, const VRT64& end);
    // Values other than 0 and 1 are stored as 0.
    void SetFlags(int f1, int f2, int f3);
    void SetHeaderInts(int a, int b);
    void SetCellType(int type);

    // 1; -1 file error; -2 already writing; -3 open for reading; -4 no path;
    // -5 header value A or B is 0; -6 cannot create.
    int OpenWrite();
    // Appends one row of n values of the given cell type, padded with zero
    // cells to the column count. T must be the integer type of `type`
    // (uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t).
    // 1; 0 not writing; -1 filled by columns or file error; -2 wrong cell
    // type; -3 more values than columns; -4 row-write lock set.
    template <class T>
    int WriteRow(int type, const T* values, int n) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
        const int pre = RowPrecheck(type, n, CellTypeMatches<T>(type));
        if (pre != 1 || CellWidth(cellType_) == 0) return pre == 1 ? FinishRow() : pre;
        row_.assign(size_t(columns_.count) * size_t(CellWidth(cellType_)), 0);
        for (int i = 0; i < n; ++i) PutCell(int64_t(values[i]), i);
        return FinishRow();
    }
    // Writes the header's row count (the rows written) and the row axis as
    // it stands, so a row-axis setter called while writing, with the rows
    // written as its count, changes the finished file's axis.
    // 1; 0 not writing; -1 file error (the unfinished file is removed).
    int CloseWrite();
    // Drops the file being written; an old file of that name stays as it was.
    void AbandonWrite();

    // 1; -1 file error; -2 already reading; -3 open for writing; -5 no path;
    // -6 cannot open; -10 short header or wrong magic; kBadHeader.
    int OpenRead();
    // Reads the cells of columns first..last of one row as they lie in the
    // file (little-endian, the width of the type) into `bytes`, which holds
    // (last - first + 1) x width bytes. 1; 0 not reading, cells outside the
    // file or first > last; a type outside 1..6 reads nothing and gives 1.
    int ReadCells(int type, uint8_t* bytes, int row, int first, int last);
    // 1; 0 not reading.
    int CloseRead();

    // Width in bytes of a cell type, 0 for other codes.
    static int CellWidth(int type);
    // Cell i of bytes read by ReadCells, widened by type (0 for other codes).
    static int64_t CellValue(int type, const uint8_t* bytes, int i);

    bool IsOpenForRead() const { return openRead_; }
    bool IsOpenForWrite() const { return openWrite_; }
    int GetRowCount() const { return rows_.count; }
    int GetColumnCount() const { return columns_.count; }
    int GetCellType() const { return cellType_; }
    // The header's smallest and largest cell value as stored (32-bit bits);
    // read them as unsigned for types 1, 3, 5.
    int32_t GetMinimum() const { return minimum_; }
    int32_t GetMaximum() const { return maximum_; }
    const AxisInfo& GetAxis(int axis) const { return axis == RowAxis ? rows_ : columns_; }
    int GetVersion() const { return version_; }
    const std::string& GetErrorText() const { return error_; }

private:
    template <class T>
    static bool CellTypeMatches(int type) {
        switch (type) {
        case U8: return std::is_same_v<T, uint8_t>;
        case S8: return std::is_same_v<T, int8_t>;
        case U16: return std::is_same_v<T, uint16_t>;
        case S16: return std::is_same_v<T, int16_t>;
        case U32: return std::is_same_v<T, uint32_t>;
        case S32: return std::is_same_v<T, int32_t>;
        default: return false;
        }
    }
    int RowPrecheck(int type, int n, bool typeMatches);
    void PutCell(int64_t v, int i);
    int FinishRow();
    void SetAxis(int axis, int count, int kind, int p1, int p2);
    void PutAxis(uint8_t* b, const AxisInfo& a) const;
    bool GetAxis(const uint8_t* b, AxisInfo& a);
    bool PutAt(uint64_t offset, const uint8_t* bytes, size_t n);
    int FailWrite();
    void CloseReader();

    std::string path_;
    int16_t flag1_ = 0, flag2_ = 0, flag3_ = 0;
    int32_t lock_ = 0;
    AxisInfo columns_, rows_;
    int32_t maximum_ = 0, minimum_ = 0;
    int32_t cellType_ = 0;
    bool openRead_ = false, openWrite_ = false;
    int32_t version_ = 1, headerA_ = 0, headerB_ = 0;
    int32_t fileEnd_ = 0;
    int32_t dataOffset_ = kHeaderSize;
    int fd_ = -1;                       // the reader's descriptor
    std::unique_ptr<FileReplace> out_;  // the writer's new file
    std::vector<uint8_t> row_;
    std::string error_;
};
