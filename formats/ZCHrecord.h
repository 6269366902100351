#pragma once
// One source ZC file as kept in a ".zch" header store: its bare file name,
// its 336-byte ZC header and up to 4096 extra header bytes.
// Plain value object; any thread may use its own instance.
#include <cstdint>
#include <string>

#include "formats/ZcFileHeader.h"

class ZCHrecord {
public:
    static constexpr int kMaxName = 64;
    static constexpr int kHeaderLength = ZcFileHeader::kHeaderLength;
    static constexpr int kMaxExtra = 4096;

    ZCHrecord() { Clear(); }
    // Name of 64 blanks, header of blanks with its number fields (offsets
    // 0..5 and 282..287) zero, no extra bytes.
    void Clear();
    // Copies `length` characters (at most 64) and takes the length of the
    // resulting text (up to its first NUL).
    void SetName(const char* name, int length);
    void SetHeader(const std::uint8_t* bytes336);
    // The header and the n extra bytes behind it (n up to 4096); false when
    // no bytes are given.
    bool SetHeaderAndData(const std::uint8_t* bytes, int n);
    // Word 0 back to 282 and the data offset word to 336 (their places in a
    // ZC file), each moved by headerAt: a store sector, whose header begins
    // at byte 48, keeps 330 and 384 there.
    void SetHeaderOffsets(int headerAt = 0);

    std::string GetName() const { return std::string(name, static_cast<std::size_t>(nameLength)); }
    int GetNameLength() const { return nameLength; }
    const std::uint8_t* GetHeader() const { return header; }
    std::uint8_t* GetHeader() { return header; }
    const std::uint8_t* GetExtra() const { return extra; }
    int GetExtraCount() const { return extraCount; }

private:
    friend class ZCHfile;
    char name[kMaxName + 1] = {};
    int nameLength = 0;
    std::uint8_t header[kHeaderLength] = {};
    std::uint8_t extra[kMaxExtra] = {};
    int extraCount = 0;
};
