/*
 * Writes small map files, reads them back, and checks the bytes, the values and the result codes.
 * A map is a 512-byte little-endian header followed by its cells row by row; the row count and the
 * extremes in the header come from the rows really written. A MapFile is given its path, axes,
 * header values and cell type before OpenWrite, then rows, then CloseWrite, which puts the file in
 * place. Reading goes from OpenRead through ReadCells to CloseRead. The result 1 means done, other
 * codes tell why not.
 */
#include "zca/MapFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/LeBytes.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the bytes can be read back on
// return. A file of that name is replaced.
void PutBytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The span crosses midnight and ends on an uneven microsecond, so a stamp must keep day, second
// and fraction right to compare equal.
const VRT64 kStart(2024, 7, 3, 21, 14, 0, 0);
const VRT64 kEnd(2024, 7, 4, 5, 2, 7, 123456);

// A signed 32-bit map of 4 columns (log axis 120000..15000) and three rows
// on a time axis, the middle row short.
std::string WriteSigned(const qwtest::ScratchDir& dir) {
    const std::string p = dir.File("night_FREQNIGHT.vrm");
    MapFile m;
    m.SetPath(p);
    m.SetAxisTime(MapFile::RowAxis, 99, kStart, kEnd);
    m.SetAxisLog(MapFile::ColumnAxis, 4, 120000, 15000);
    m.SetFlags(0, 1, 7);
    m.SetHeaderInts(1, 1);
    m.SetCellType(MapFile::S32);
    EXPECT_EQ(m.OpenWrite(), 1);
    const int32_t r0[] = {5, -3, 0, 12};
    const int32_t r1[] = {7, 2};
    const int32_t r2[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(m.WriteRow(MapFile::S32, r0, 4), 1);
    EXPECT_EQ(m.WriteRow(MapFile::S32, r1, 2), 1);   // padded with zero cells
    EXPECT_EQ(m.WriteRow(MapFile::S32, r2, 5), -3);  // longer than a row: nothing written
    const int16_t wrong[] = {1};
    EXPECT_EQ(m.WriteRow(MapFile::S16, wrong, 1), -2);
    // Only three of r0's values are taken, so the last row is 5, -3, 0 and a padding zero.
    EXPECT_EQ(m.WriteRow(MapFile::S32, r0, 3), 1);
    EXPECT_EQ(m.CloseWrite(), 1);
    EXPECT_EQ(m.CloseWrite(), 0);
    return p;
}

}  // namespace

TEST(MapFile, SignedMapRoundTrip) {
    qwtest::ScratchDir dir;
    const std::string p = WriteSigned(dir);
    const auto b = qwtest::ReadBytes(p);
    // The header plus 3 rows of 4 columns of 4 bytes: 512 + 48 = 560.
    ASSERT_EQ(b.size(), 512u + 3 * 4 * 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 16), "Vireta Map File ");
    EXPECT_EQ(le::I32(&b[16]), 1);
    EXPECT_EQ(le::I32(&b[28]), 512);
    EXPECT_EQ(le::I32(&b[32]), int32_t(b.size()));
    EXPECT_EQ(le::I16(&b[42]), 1);
    EXPECT_EQ(le::I16(&b[44]), 0);   // a flag other than 0 or 1 is stored as 0
    EXPECT_EQ(le::I32(&b[256]), 3);  // rows written, not the count the setter gave
    // Stamps: nanoseconds, seconds of the day, automation day number.
    EXPECT_EQ(le::I32(&b[256 + 20]), 123456000);
    // The row axis begins at byte 256 and its end stamp 20 bytes further on, 12 bytes after the
    // start stamp. 123456 microseconds are stored as 123456000 nanoseconds, and 05:02:07 as 18127
    // seconds.
    EXPECT_EQ(le::I32(&b[256 + 24]), 5 * 3600 + 2 * 60 + 7);
    EXPECT_EQ(le::I32(&b[256 + 28]), 45477);  // 2024-07-04
    EXPECT_EQ(le::I32(&b[388]), -3);
    EXPECT_EQ(le::I32(&b[392]), 12);

    MapFile r;
    r.SetPath(p);
    ASSERT_EQ(r.OpenRead(), 1);
    EXPECT_EQ(r.GetRowCount(), 3);
    EXPECT_EQ(r.GetColumnCount(), 4);
    EXPECT_EQ(r.GetCellType(), MapFile::S32);
    EXPECT_EQ(r.GetMinimum(), -3);
    EXPECT_EQ(r.GetMaximum(), 12);
    const auto& rows = r.GetAxis(MapFile::RowAxis);
    EXPECT_EQ(rows.kind, MapFile::Time);
    EXPECT_EQ(rows.start, kStart);
    EXPECT_EQ(rows.end, kEnd);
    const auto& cols = r.GetAxis(MapFile::ColumnAxis);
    EXPECT_EQ(cols.kind, MapFile::Logarithmic);
    EXPECT_EQ(cols.p[0], 120000);
    EXPECT_EQ(cols.p[1], 15000);
    uint8_t cells[16];
    ASSERT_EQ(r.ReadCells(MapFile::S32, cells, 1, 0, 3), 1);
    const int64_t want1[] = {7, 2, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MapFile::CellValue(MapFile::S32, cells, i), want1[i]);
    // The last two arguments are the first and last column, both included. The buffer starts at
    // the first one, so cell 0 is column 1 and cell 2 is column 3, the padding.
    ASSERT_EQ(r.ReadCells(MapFile::S32, cells, 2, 1, 3), 1);
    EXPECT_EQ(MapFile::CellValue(MapFile::S32, cells, 0), -3);
    EXPECT_EQ(MapFile::CellValue(MapFile::S32, cells, 2), 0);
    EXPECT_EQ(r.ReadCells(MapFile::S32, cells, 3, 0, 3), 0);  // beyond the last row
    EXPECT_EQ(r.CloseRead(), 1);
    EXPECT_EQ(r.CloseRead(), 0);
}

TEST(MapFile, UnsignedSixteenBitAndEmptyMaps) {
    qwtest::ScratchDir dir;
    const std::string p = dir.File("u16.vrm");
    {
        MapFile m;
        m.SetPath(p);
        m.SetAxisLinear(MapFile::ColumnAxis, 3, 10, 20);
        // The stamps lie before 1970 and use the smallest and largest fraction of a second above
        // zero.
        m.SetAxisTime(MapFile::RowAxis, 2, VRT64(1950, 1, 1, 0, 0, 0, 1), VRT64(1950, 1, 1, 0, 1, 0, 999999));
        m.SetHeaderInts(2, -1);
        m.SetCellType(MapFile::U16);
        ASSERT_EQ(m.OpenWrite(), 1);
        // Taken as signed, 65535 would be -1 and become the minimum, so it shows whether the
        // extremes are kept unsigned.
        const uint16_t a[] = {65535, 3, 9}, c[] = {4, 5, 6};
        ASSERT_EQ(m.WriteRow(MapFile::U16, a, 3), 1);
        ASSERT_EQ(m.WriteRow(MapFile::U16, c, 3), 1);
    }  // the destructor finishes the file
    MapFile r;
    r.SetPath(p);
    ASSERT_EQ(r.OpenRead(), 1);
    EXPECT_EQ(uint32_t(r.GetMinimum()), 3u);
    EXPECT_EQ(uint32_t(r.GetMaximum()), 65535u);
    EXPECT_EQ(r.GetAxis(MapFile::RowAxis).start, VRT64(1950, 1, 1, 0, 0, 0, 1));
    EXPECT_EQ(r.GetAxis(MapFile::RowAxis).end, VRT64(1950, 1, 1, 0, 1, 0, 999999));
    uint8_t cells[6];
    ASSERT_EQ(r.ReadCells(MapFile::U16, cells, 1, 0, 2), 1);
    EXPECT_EQ(MapFile::CellValue(MapFile::U16, cells, 0), 4);
    EXPECT_EQ(MapFile::CellValue(MapFile::U16, cells, 2), 6);
    r.CloseRead();

    // No rows: row count 0, length 512, the untouched signed extremes.
    const std::string e = dir.File("empty.vrm");
    MapFile m;
    m.SetPath(e);
    m.SetAxisLinear(MapFile::ColumnAxis, 8, 0, 0);
    m.SetHeaderInts(1, 1);
    m.SetCellType(MapFile::S32);
    ASSERT_EQ(m.OpenWrite(), 1);
    m.SetPath(p);  // finishes the empty map first
    const auto b = qwtest::ReadBytes(e);
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(le::I32(&b[32]), 512);
    EXPECT_EQ(le::I32(&b[256]), 0);
    // With no cell seen, the minimum is still the largest signed value and the maximum the
    // smallest, so that a first cell would replace both.
    EXPECT_EQ(le::U32(&b[388]), 0x7FFFFFFFu);
    EXPECT_EQ(le::U32(&b[392]), 0x80000000u);
}

TEST(MapFile, RefusedCallsAndResultCodes) {
    qwtest::ScratchDir dir;
    MapFile m;
    // A code has its meaning only together with its call: -5 from OpenRead says that no path is
    // set, while -5 from OpenWrite below says that the header values are missing.
    EXPECT_EQ(m.OpenWrite(), -4);
    EXPECT_EQ(m.OpenRead(), -5);
    m.SetPath(dir.File("a.vrm"));
    EXPECT_EQ(m.OpenWrite(), -5);  // header values not set
    EXPECT_EQ(m.OpenRead(), -6);
    const int32_t v[] = {1};
    EXPECT_EQ(m.WriteRow(MapFile::S32, v, 1), 0);
    m.SetHeaderInts(1, 1);
    m.SetCellType(MapFile::S32);
    m.SetAxisLinear(MapFile::ColumnAxis, 1, 0, 0);
    m.SetAxisLinear(7, 99, 5, 5);  // no such axis: nothing changes
    ASSERT_EQ(m.OpenWrite(), 1);
    // -2 means already open in the same way, -3 open in the other; the pair after OpenRead below
    // mirrors this.
    EXPECT_EQ(m.OpenWrite(), -2);
    EXPECT_EQ(m.OpenRead(), -3);
    EXPECT_FALSE(fs::exists(dir.File("a.vrm")));  // not in place before it is finished
    ASSERT_EQ(m.CloseWrite(), 1);
    EXPECT_EQ(fs::file_size(dir.File("a.vrm")), 512u);
    ASSERT_EQ(m.OpenRead(), 1);
    EXPECT_EQ(m.OpenWrite(), -3);
    EXPECT_EQ(m.OpenRead(), -2);
    m.CloseRead();

    MapFile c;
    c.SetPath(dir.path() + "no/such/folder/b.vrm");
    c.SetHeaderInts(1, 1);
    EXPECT_EQ(c.OpenWrite(), -6);

    MapFile byColumns;  // filled by columns: rows are refused
    byColumns.SetPath(dir.File("c.vrm"));
    byColumns.SetFlags(1, 0, 0);
    byColumns.SetHeaderInts(1, 1);
    byColumns.SetCellType(MapFile::S32);
    byColumns.SetAxisLinear(MapFile::ColumnAxis, 1, 0, 0);
    ASSERT_EQ(byColumns.OpenWrite(), 1);
    // The cell type and the length are right, so only the first flag can be the reason for the
    // refusal.
    EXPECT_EQ(byColumns.WriteRow(MapFile::S32, v, 1), -1);
}

// Damaged headers are refused with a reason and leave the object closed and
// the values of the last good map in place.
TEST(MapFile, DamagedHeadersAreRefused) {
    qwtest::ScratchDir dir;
    const std::string good = WriteSigned(dir);
    const auto g = qwtest::ReadBytes(good);
    struct Case {
        const char* name;
        size_t offset;
        int32_t value;
        int width;  // 4, 1 (one byte), or 0 (cut the file to `value` bytes)
        int result;
    };
    // The good file has 560 bytes. Four rows would need 512 + 64 = 576, and a cut to 552 loses the
    // last two cells. 86400 is one more than the last second of a day. The result -10 is for a
    // file with a wrong magic or less than a whole header; kBadHeader is for values that cannot be
    // right.
    const Case cases[] = {
        {"magic case", 0, 'v', 1, -10},
        {"magic blank", 15, 0, 1, -10},
        {"short header", 0, 300, 0, -10},
        {"cell type 0", 384, 0, 4, MapFile::kBadHeader},
        {"cell type 7", 384, 7, 4, MapFile::kBadHeader},
        {"data offset", 28, 0, 4, MapFile::kBadHeader},
        {"negative rows", 256, -1, 4, MapFile::kBadHeader},
        {"too many columns", 128, 1 << 24, 4, MapFile::kBadHeader},
        {"rows beyond the file", 256, 4, 4, MapFile::kBadHeader},
        {"cells cut short", 0, 512 + 40, 0, MapFile::kBadHeader},
        {"stamp seconds", 256 + 12, 86400, 4, MapFile::kBadHeader},
        {"stamp day", 256 + 28, -5, 4, MapFile::kBadHeader},
        {"stamp nanoseconds", 256 + 8, -1, 4, MapFile::kBadHeader},
    };
    // Opening the good map first gives r the values that the failed opens below must leave alone.
    MapFile r;
    r.SetPath(good);
    ASSERT_EQ(r.OpenRead(), 1);
    r.CloseRead();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so one damage does not add to the next.
        auto b = g;
        if (c.width == 4)
            le::Put32(&b[c.offset], uint32_t(c.value));
        else if (c.width == 1)
            b[c.offset] = uint8_t(c.value);
        else
            b.resize(size_t(c.value));
        const std::string p = dir.File("bad.vrm");
        PutBytes(p, b);
        r.SetPath(p);
        EXPECT_EQ(r.OpenRead(), c.result);
        EXPECT_FALSE(r.IsOpenForRead());
        EXPECT_FALSE(r.GetErrorText().empty());
        EXPECT_EQ(r.GetRowCount(), 3);
        EXPECT_EQ(r.GetAxis(MapFile::RowAxis).end, kEnd);
    }
    // Both counts near 2^31: refused by their range, never multiplied.
    auto b = g;
    // Multiplied with 4 bytes a cell, two such counts would overflow a signed 64-bit length.
    le::Put32(&b[128], 0x7FFFFFFFu);
    le::Put32(&b[256], 0x7FFFFFFFu);
    const std::string p = dir.File("huge.vrm");
    PutBytes(p, b);
    r.SetPath(p);
    EXPECT_EQ(r.OpenRead(), MapFile::kBadHeader);
    // The text shows that the range check refused the file, not the comparison with its length,
    // which gives the same code.
    EXPECT_NE(r.GetErrorText().find("row or column count"), std::string::npos) << r.GetErrorText();
}
