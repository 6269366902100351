/*
 * Moves the times stored in a file and the time in its name by the same kind of shift.
 * ShiftBlockTimes streams the file through a 64 KB buffer into a replacement, with ShiftBlock
 * rewriting the time field of the blocks that carry one, and commits after the last read has
 * proved good. ShiftedPath does the matching work on the path alone and touches no file. Both
 * parse with Field and ValidFields and let VRT64 do the calendar arithmetic.
 */
#include "zca/ZCAtimeShift.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "formats/LeBytes.h"

namespace zcatime {

namespace {

constexpr int kBlock = 512;
constexpr int kTypeAt = 4;
constexpr int kTimeAt = 8;

// A fixed-width decimal field, blanks before the digits allowed; -1 when it
// holds anything else.
int Field(const uint8_t* p, int width) {
    int value = 0;
    bool digits = false;
    for (int i = 0; i < width; ++i) {
        const char c = static_cast<char>(p[i]);
        // Blanks count only as padding on the left: " 7" reads as 7, while "7 " and a field of
        // blanks give -1.
        if (c == ' ' && !digits) continue;
        if (c < '0' || c > '9') return -1;
        digits = true;
        value = value * 10 + (c - '0');
    }
    return digits ? value : -1;
}

// Checks ranges only, so day 31 passes in any month. The -1 of a bad Field falls outside all these
// ranges and needs no test of its own.
bool ValidFields(int year, int month, int day, int hour, int minute, int second) {
    return year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

// The block's start time moved by shift, written back in place; false when
// the field is not a time or the result does not fit the field.
bool ShiftBlock(uint8_t* b, int64_t shift) {
    // The field is 20 digits without separators: year 4, then month, day, hour, minute and second
    // 2 each, and microseconds 6. "20240131235959000000" moved by 1000000 becomes
    // "20240201000000000000".
    uint8_t* t = b + kTimeAt;
    const int year = Field(t, 4), month = Field(t + 4, 2), day = Field(t + 6, 2);
    const int hour = Field(t + 8, 2), minute = Field(t + 10, 2), second = Field(t + 12, 2);
    const int micro = Field(t + 14, 6);
    if (!ValidFields(year, month, day, hour, minute, second) || micro < 0) return false;
    const VRT64 shifted = VRT64(year, month, day, hour, minute, second, micro) + shift;
    // Years from 1000 to 9999 keep the text at exactly 20 characters.
    int y, mo, d, h, mi, s, us;
    if (shifted == VRT64(VRT64::Invalid) || !shifted.GetFields(y, mo, d, h, mi, s, us) || y < 1000 || y > 9999)
        return false;
    char text[32];
    std::snprintf(text, sizeof text, "%4d%02d%02d%02d%02d%02d%06d", y, mo, d, h, mi, s, us);
    // Copies the digits without the closing zero, which would otherwise overwrite the byte after
    // the field.
    std::memcpy(t, text, 20);
    return true;
}

}  // namespace

ShiftResult ShiftBlockTimes(const std::string& path, int64_t shift, const BlockProgress& progress, std::string* error) {
    auto fail = [&](ShiftResult r, const std::string& why) {
        if (error) *error = why;
        return r;
    };
    RegularFile::Failure why = RegularFile::Failure::None;
    std::FILE* in = RegularFile::OpenStream(path, "rb", &why);
    if (!in)
        return fail(ShiftResult::CannotOpen,
                    why == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(path) : std::strerror(errno));
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    // Used for progress alone; it stays 0 when the size cannot be found, and the copy still runs.
    int64_t total = 0;
    if (std::fseek(in, 0, SEEK_END) == 0) {
        const long size = std::ftell(in);
        total = size > 0 ? size / kBlock : 0;
    }
    std::rewind(in);

    FileReplace out;
    if (out.Begin(path) != FileReplace::Done) return fail(ShiftResult::CannotOpen, out.GetLastError());
    // 128 blocks at a time: one read and one write per 64 KB.
    constexpr size_t kChunk = 128 * kBlock;
    std::vector<uint8_t> b(kChunk);
    int64_t done = 0;
    for (;;) {
        const size_t n = std::fread(b.data(), 1, kChunk, in);
        if (n == 0) break;
        // A tail shorter than a block is copied as it is but counted in done, while total is
        // rounded down. A file of 1300 bytes has a total of 2 and ends with done at 3.
        for (size_t at = 0; at < n; at += kBlock) {
            uint8_t* block = b.data() + at;
            if (n - at >= static_cast<size_t>(kBlock)) {
                const unsigned type = le::U16(block + kTypeAt);
                if ((type == 16 || type == 17) && !ShiftBlock(block, shift)) {
                    out.Abort();
                    // done has not been raised for this block yet, so the number in the message
                    // counts from 0.
                    return fail(ShiftResult::FileError, "block " + std::to_string(done) + " has no valid start time");
                }
            }
            ++done;
            if (progress && !progress(done, total)) {
                out.Abort();
                return fail(ShiftResult::Stopped, "stopped");
            }
        }
        if (!out.Write(b.data(), n)) {
            out.Abort();
            return fail(ShiftResult::FileError, out.GetLastError());
        }
    }
    // A read of 0 bytes means either the end or an error. This check must come before Commit, or a
    // file cut short by a read error would take the original's place.
    if (std::ferror(in)) {
        out.Abort();
        return fail(ShiftResult::FileError, std::strerror(errno));
    }
    if (out.Commit() != FileReplace::Done) return fail(ShiftResult::FileError, out.GetLastError());
    return ShiftResult::Done;
}

std::string ShiftedPath(const std::string& path, int64_t shift) {
    const std::string folder = PathString::FolderPart(path);
    const std::string name = path.substr(folder.size());
    const size_t dot = name.find_last_of('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // At least one character must stand before the 16 of the time. This also keeps the subtraction
    // below from wrapping.
    if (base.size() <= 16) return {};
    // The last 16 characters are read as 8 digits, a blank, 4 digits, a blank and 2 digits. "bat
    // 20240131 2359 59.zca" moved by 1000000 becomes "bat 20240201 0000 00.zca".
    const auto* t = reinterpret_cast<const uint8_t*>(base.data() + base.size() - 16);
    if (t[8] != ' ' || t[13] != ' ') return {};
    const int year = Field(t, 4), month = Field(t + 4, 2), day = Field(t + 6, 2);
    const int hour = Field(t + 9, 2), minute = Field(t + 11, 2), second = Field(t + 14, 2);
    if (year <= 1899 || !ValidFields(year, month, day, hour, minute, second)) return {};
    const VRT64 moved = VRT64(year, month, day, hour, minute, second, 0) + shift;
    int y, mo, d, h, mi, s, us;
    if (moved == VRT64(VRT64::Invalid) || !moved.GetFields(y, mo, d, h, mi, s, us) || y < 0 || y > 9999) return {};
    char text[32];
    // Parts of a second are dropped: a shift of 1500000 moves the name by 1 second.
    std::snprintf(text, sizeof text, "%4d%02d%02d %02d%02d %02d", y, mo, d, h, mi, s);
    return folder + base.substr(0, base.size() - 16) + text + "." + extension;
}

bool CanSeed(const VRT64& t) {
    int y, mo, d, h, mi, s, us;
    if (t == VRT64(VRT64::Invalid) || !t.GetFields(y, mo, d, h, mi, s, us)) return false;
    return y > 1969 && ValidFields(y, mo, d, h, mi, s);
}

}  // namespace zcatime
