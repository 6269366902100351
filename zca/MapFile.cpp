/*
 * Stores a grid of integer cells in a little-endian file and reads it back, with one set of header
 * fields serving both directions. For writing, the setters fill those fields, OpenWrite puts a
 * provisional header into a FileReplace, WriteRow passes through RowPrecheck, PutCell and
 * FinishRow, and CloseWrite patches what only the finished rows can tell before it commits. For
 * reading, OpenRead checks a header in local copies before taking its values over, and ReadCells
 * works out file positions from the column count and cell width. Reads and writes use absolute
 * offsets, so no file position is kept between calls.
 */
#include "zca/MapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/FileReplace.h"
#include "core/RegularFile.h"
#include "formats/LeBytes.h"

namespace {

// Automation day number of 1970-01-01.
constexpr int64_t kDayOfEpoch = 25569;
// Stamps of a readable map lie between 1899-12-30 and the end of year 9999.
constexpr int64_t kLastDay = 2958465;

// A stamp takes 12 bytes: nanoseconds within the second, second of the day, day number. VRT64
// counts microseconds, hence the factor 1000: 1.5 s after midnight on 1970-01-01 becomes
// 500000000, 1, 25569.
void PutStamp(uint8_t* p, const VRT64& t) {
    const int64_t day = t.GetDayNumber();
    const int64_t inDay = t.GetValue() - day * VRT64::Day;
    le::Put32(p, uint32_t((inDay % VRT64::Second) * 1000));
    le::Put32(p + 4, uint32_t(inDay / VRT64::Second));
    le::Put32(p + 8, uint32_t(day + kDayOfEpoch));
}

// False when the stamp is no time of day on a day of the readable range.
bool GetStamp(const uint8_t* p, VRT64& t) {
    const int64_t ns = le::I32(p), seconds = le::I32(p + 4), day = le::I32(p + 8);
    if (ns < 0 || ns > 999'999'999 || seconds < 0 || seconds >= 86400 || day < 0 || day > kLastDay) return false;
    // The division drops anything finer than a microsecond. On refusal t keeps its old value, as
    // it is assigned only here.
    t = VRT64((day - kDayOfEpoch) * VRT64::Day + seconds * VRT64::Second + ns / 1000);
    return true;
}

// Loops because pread may return fewer bytes than asked for or be interrupted by a signal. The end
// of the file gives false with `error` untouched, so a caller that sets it to false first can tell
// a short file from a failed read.
bool ReadFull(int fd, uint64_t offset, uint8_t* bytes, size_t n, bool& error) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, bytes + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) error = true;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

}  // namespace

// Destroying an object that is still writing commits the file as it stands, and nobody sees the
// result. Call AbandonWrite first where an incomplete map must not replace the old one.
MapFile::~MapFile() {
    if (openRead_) CloseRead();
    if (openWrite_) CloseWrite();
}

void MapFile::SetPath(const std::string& path) {
    if (openRead_) CloseRead();
    if (openWrite_) CloseWrite();
    path_ = path;
}

void MapFile::SetAxis(int axis, int count, int kind, int p1, int p2) {
    if (axis != RowAxis && axis != ColumnAxis) return;
    AxisInfo& a = axis == RowAxis ? rows_ : columns_;
    a.count = count;
    a.kind = kind;
    a.p[0] = p1;
    a.p[1] = p2;
}

void MapFile::SetAxisLinear(int axis, int count, int p1, int p2) { SetAxis(axis, count, Linear, p1, p2); }
void MapFile::SetAxisLog(int axis, int count, int p1, int p2) { SetAxis(axis, count, Logarithmic, p1, p2); }

void MapFile::SetAxisTime(int axis, int count, const VRT64& start, const VRT64& end) {
    if (axis != RowAxis && axis != ColumnAxis) return;
    AxisInfo& a = axis == RowAxis ? rows_ : columns_;
    // For the row axis this is the same counter that FinishRow increments, so a call made while
    // writing overwrites the running row count.
    a.count = count;
    a.kind = Time;
    a.start = start;
    a.end = end;
}

void MapFile::SetFlags(int f1, int f2, int f3) {
    auto bit = [](int f) { return int16_t(f == 1 ? 1 : 0); };
    flag1_ = bit(f1);
    flag2_ = bit(f2);
    flag3_ = bit(f3);
}

void MapFile::SetHeaderInts(int a, int b) {
    headerA_ = a;
    headerB_ = b;
}

void MapFile::SetCellType(int type) { cellType_ = type; }

// The width 0 doubles as the mark of an unknown type: WriteRow then only counts rows, OpenRead
// refuses the file and ReadCells reads nothing.
int MapFile::CellWidth(int type) {
    switch (type) {
    case U8:
    case S8: return 1;
    case U16:
    case S16: return 2;
    case U32:
    case S32: return 4;
    default: return 0;
    }
}

int64_t MapFile::CellValue(int type, const uint8_t* bytes, int i) {
    switch (type) {
    case U8: return bytes[i];
    case S8: return int8_t(bytes[i]);
    case U16: return le::U16(bytes + 2 * i);
    case S16: return le::I16(bytes + 2 * i);
    case U32: return le::U32(bytes + 4 * i);
    case S32: return le::I32(bytes + 4 * i);
    default: return 0;
    }
}

// The count lies at byte 0, the kind at 4 and the parameters from 8. A time axis is the longest
// form: its two 12-byte stamps end at byte 32. Bytes a kind does not use are left alone, so the
// caller passes a zeroed block.
void MapFile::PutAxis(uint8_t* b, const AxisInfo& a) const {
    le::Put32(b, uint32_t(a.count));
    le::Put32(b + 4, uint32_t(a.kind));
    switch (a.kind) {
    case Linear:
    case Logarithmic:
        le::Put32(b + 8, uint32_t(a.p[0]));
        le::Put32(b + 12, uint32_t(a.p[1]));
        break;
    case ThreeParameters:
        for (int i = 0; i < 3; ++i) le::Put32(b + 8 + 4 * i, uint32_t(a.p[i]));
        break;
    case Time:
        PutStamp(b + 8, a.start);
        PutStamp(b + 20, a.end);
        break;
    default: break;
    }
}

bool MapFile::PutAt(uint64_t offset, const uint8_t* bytes, size_t n) {
    const int fd = out_ ? out_->Descriptor() : -1;
    if (fd < 0) return false;
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, bytes + done, n - done, off_t(offset + done));
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too; retrying it could loop forever.
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// Returns -1 so that callers can pass the failure straight on. It leaves the object closed with
// its path and axes kept, but clears openWrite_, so later WriteRow and CloseWrite calls give 0.
int MapFile::FailWrite() {
    if (out_) out_->Abort();
    out_.reset();
    openWrite_ = false;
    fileEnd_ = 0;
    return -1;
}

int MapFile::OpenWrite() {
    if (openWrite_) return -2;
    if (openRead_) return -3;
    if (path_.empty()) return -4;
    if (headerA_ == 0 || headerB_ == 0) return -5;
    out_ = std::make_unique<FileReplace>();
    if (out_->Begin(path_) != FileReplace::Done) {
        error_ = out_->GetLastError();
        out_.reset();
        return -6;
    }
    openWrite_ = true;
    uint8_t h[kHeaderSize] = {};
    std::memcpy(h, kMagic, 16);
    // version_ and lock_ have no setter: they hold their defaults 1 and 0, or what the last
    // successful OpenRead of this object found. A lock taken over that way makes RowPrecheck
    // refuse rows with -4.
    le::Put32(h + 16, uint32_t(version_));
    le::Put32(h + 20, uint32_t(headerA_));
    le::Put32(h + 24, uint32_t(headerB_));
    le::Put32(h + 28, uint32_t(kHeaderSize));
    le::Put32(h + 32, uint32_t(fileEnd_));
    le::Put32(h + 36, uint32_t(lock_));
    le::Put16(h + 40, uint16_t(flag1_));
    le::Put16(h + 42, uint16_t(flag2_));
    le::Put16(h + 44, uint16_t(flag3_));
    PutAxis(h + 128, columns_);
    PutAxis(h + 256, rows_);
    le::Put32(h + 384, uint32_t(cellType_));
    if (!PutAt(0, h, sizeof h)) return FailWrite();
    // The extremes start at the wrong ends of the range so that the first cell replaces both. For
    // unsigned types the minimum's bits are 0xFFFFFFFF, which the int32_t field shows as -1;
    // PutCell compares them as unsigned.
    switch (cellType_) {
    case U8:
    case U16:
    case U32:
        minimum_ = int32_t(0xFFFFFFFFu);
        maximum_ = 0;
        break;
    case S8:
    case S16:
    case S32:
        minimum_ = 0x7FFFFFFF;
        maximum_ = int32_t(0x80000000u);
        break;
    default: break;
    }
    // The provisional header already holds the planned counts. From here the count of the growing
    // axis restarts at 0 to count what is really written; with flag 1 at 0 that is the rows, the
    // only direction WriteRow accepts.
    if (flag1_ == 0)
        rows_.count = 0;
    else
        columns_.count = 0;
    dataOffset_ = kHeaderSize;
    fileEnd_ = kHeaderSize;
    return 1;
}

int MapFile::RowPrecheck(int type, int n, bool typeMatches) {
    if (!openWrite_) return 0;
    if (flag1_ != 0) return -1;
    if (type != cellType_ || (CellWidth(type) != 0 && !typeMatches)) return -2;
    // The unsigned comparison also catches a negative n: -1 turns into 4294967295, which is more
    // than an ordinary column count.
    if (unsigned(n) > unsigned(columns_.count)) return -3;
    if (lock_ != 0) return -4;
    return 1;
}

// Only values the caller passes come through here, so padding does not touch the extremes: 5, 7, 9
// in a row of five columns is stored as 5, 7, 9, 0, 0 and the minimum stays 5.
void MapFile::PutCell(int64_t v, int i) {
    const bool isUnsigned = cellType_ == U8 || cellType_ == U16 || cellType_ == U32;
    const uint32_t bits = uint32_t(v);
    if (isUnsigned) {
        if (bits < uint32_t(minimum_)) minimum_ = int32_t(bits);
        if (bits > uint32_t(maximum_)) maximum_ = int32_t(bits);
    } else {
        if (int32_t(bits) < minimum_) minimum_ = int32_t(bits);
        if (int32_t(bits) > maximum_) maximum_ = int32_t(bits);
    }
    const int width = CellWidth(cellType_);
    uint8_t* p = row_.data() + size_t(i) * size_t(width);
    if (width == 1)
        *p = uint8_t(bits);
    else if (width == 2)
        le::Put16(p, bits);
    else
        le::Put32(p, bits);
}

int MapFile::FinishRow() {
    // An unknown cell type skips the assign in WriteRow, so the buffer may still hold a row of an
    // earlier file; clearing it keeps those bytes out while the row is still counted.
    if (CellWidth(cellType_) == 0) row_.clear();
    if (!row_.empty()) {
        // The sum is taken in 64 bits because fileEnd_ is a signed 32-bit header field. A row that
        // would pass 2147483647 bytes drops the whole file, not just that row.
        if (int64_t(fileEnd_) + int64_t(row_.size()) > INT32_MAX) {
            error_ = "The map file would grow beyond its length field";
            return FailWrite();
        }
        if (!PutAt(uint64_t(fileEnd_), row_.data(), row_.size())) return FailWrite();
        fileEnd_ += int32_t(row_.size());
    }
    // Counted only after the bytes are written, so the count never includes a row that failed.
    ++rows_.count;
    return 1;
}

void MapFile::AbandonWrite() {
    if (openWrite_) FailWrite();
}

int MapFile::CloseWrite() {
    if (!openWrite_) return 0;
    uint8_t b[4];
    auto put = [&](uint64_t at, int32_t v) {
        le::Put32(b, uint32_t(v));
        return PutAt(at, b, 4);
    };
    // The row axis as it stands now: its count is the rows written, and a
    // time axis may have had its end moved while the rows were written.
    uint8_t rowAxis[32] = {};
    PutAxis(rowAxis, rows_);
    // All patches come before Commit, as the file takes its final name there. Of the column axis
    // only the count is rewritten, while the row axis is replaced whole. If no cell was written,
    // the extremes keep their starting values.
    if (!put(28, dataOffset_) || !put(32, fileEnd_) || !put(128, columns_.count) ||
        !PutAt(256, rowAxis, sizeof rowAxis) || !put(388, minimum_) || !put(392, maximum_))
        return FailWrite();
    const auto result = out_->Commit();
    if (result != FileReplace::Done) {
        // The text must be fetched before FailWrite, which destroys out_.
        error_ = out_->GetLastError();
        return FailWrite();
    }
    out_.reset();
    openWrite_ = false;
    return 1;
}

// Only a time axis can fail. Its count and kind are set even then, so the caller must not use the
// result after false. An unknown kind is accepted with its parameters left at zero.
bool MapFile::GetAxis(const uint8_t* b, AxisInfo& a) {
    a.count = le::I32(b);
    a.kind = le::I32(b + 4);
    switch (a.kind) {
    case Linear:
    case Logarithmic:
        a.p[0] = le::I32(b + 8);
        a.p[1] = le::I32(b + 12);
        return true;
    case ThreeParameters:
        for (int i = 0; i < 3; ++i) a.p[i] = le::I32(b + 8 + 4 * i);
        return true;
    case Time: return GetStamp(b + 8, a.start) && GetStamp(b + 20, a.end);
    default: return true;
    }
}

// Leaves the header fields and the error text alone, so counts, axes and extremes can still be
// asked for after closing.
void MapFile::CloseReader() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    openRead_ = false;
}

int MapFile::OpenRead() {
    if (openRead_) return -2;
    if (openWrite_) return -3;
    if (path_.empty()) return -5;
    RegularFile::Failure why = RegularFile::Failure::None;
    fd_ = RegularFile::Open(path_, O_RDONLY, &why);
    if (fd_ < 0) {
        error_ = why == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(path_)
                                                         : "Cannot open " + path_ + ": " + std::strerror(errno);
        return -6;
    }
    openRead_ = true;
    uint8_t h[kHeaderSize];
    bool ioError = false;
    if (!ReadFull(fd_, 0, h, sizeof h, ioError)) {
        CloseReader();
        error_ = "Not a map file (header too short): " + path_;
        return ioError ? -1 : -10;
    }
    if (std::memcmp(h, kMagic, 16) != 0) {
        CloseReader();
        error_ = "Not a map file: " + path_;
        return -10;
    }
    // The header is taken whole or not at all: a refused file leaves the
    // values of the last good one.
    MapFile::AxisInfo columns, rows;
    // The result is kept for the last check, so that wrong counts or sizes are named first. If the
    // column axis fails, the row axis is not read and its count stays 0.
    const bool stampsOk = GetAxis(h + 128, columns) && GetAxis(h + 256, rows);
    const int32_t type = le::I32(h + 384);
    const int32_t offset = le::I32(h + 28);
    struct stat st {};
    const int64_t size = ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
    // The first check that fails names the damage, and the order matters: with at most 2^20
    // columns, fewer than 2^31 rows and 4 bytes a cell, the product stays below 2^53. A file
    // longer than its cells need is accepted.
    const char* bad = nullptr;
    if (CellWidth(type) == 0)
        bad = "unknown cell type";
    else if (offset != kHeaderSize)
        bad = "data offset";
    else if (rows.count < 0 || columns.count < 0 || columns.count > kMostColumns)
        bad = "row or column count";
    // Only counts in range are multiplied: two counts near 2^31 times the
    // cell width overflow even 64 bits.
    else if (size < 0 || kHeaderSize + int64_t(rows.count) * int64_t(columns.count) * CellWidth(type) > size)
        bad = "cells beyond the end of the file";
    else if (!stampsOk)
        bad = "time stamp of an axis";
    if (bad) {
        CloseReader();
        error_ = "Damaged map file (" + std::string(bad) + "): " + path_;
        return kBadHeader;
    }
    version_ = le::I32(h + 16);
    headerA_ = le::I32(h + 20);
    headerB_ = le::I32(h + 24);
    dataOffset_ = offset;
    fileEnd_ = le::I32(h + 32);
    lock_ = le::I32(h + 36);
    flag1_ = le::I16(h + 40);
    flag2_ = le::I16(h + 42);
    flag3_ = le::I16(h + 44);
    columns_ = columns;
    rows_ = rows;
    cellType_ = type;
    minimum_ = le::I32(h + 388);
    maximum_ = le::I32(h + 392);
    return 1;
}

// The position uses the width of the type passed in, so it must be the file's own cell type. With
// 100 columns of U8, row 2 and column 5 lie at 512 + 2 * 100 + 5 = 717. The upper limit is the end
// of the file, not the counts: a `last` beyond the column count reads on into the next row.
int MapFile::ReadCells(int type, uint8_t* bytes, int row, int first, int last) {
    if (!openRead_) return 0;
    const int width = CellWidth(type);
    if (width == 0) return 1;
    if (row < 0 || first < 0 || last < first) return 0;
    const uint64_t at = uint64_t(dataOffset_) + (uint64_t(row) * uint64_t(columns_.count) + uint64_t(first)) * width;
    bool ioError = false;
    if (ReadFull(fd_, at, bytes, size_t(last - first + 1) * size_t(width), ioError)) return 1;
    // A read error closes the reader, so further calls give 0; merely running past the end leaves
    // it open. Either way `bytes` may be partly filled.
    if (ioError) {
        CloseReader();
        return -1;
    }
    return 0;
}

int MapFile::CloseRead() {
    if (!openRead_) return 0;
    CloseReader();
    return 1;
}
