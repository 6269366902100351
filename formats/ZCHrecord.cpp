/*
 * Holds one source file's name, header and extra bytes in fixed buffers, cutting oversized lengths
 * to fit instead of failing.
 */
#include "formats/ZCHrecord.h"

#include <cstring>

#include "formats/ZcFileHeader.h"

void ZCHrecord::Clear() {
    std::memset(name, ' ', kMaxName);
    name[kMaxName] = '\0';
    nameLength = kMaxName;
    std::memset(header, ' ', kHeaderLength);
    // Must follow the blank fill, which would otherwise overwrite these zeros.
    std::memset(header, 0, ZcFileHeader::kOffTape);
    std::memset(header + ZcFileHeader::kOffDataOffset, 0,
                ZcFileHeader::kOldHeaderLength - ZcFileHeader::kOffDataOffset);
    // Old bytes stay in extra; only the count marks them as gone.
    extraCount = 0;
}

void ZCHrecord::SetName(const char* text, int length) {
    if (length < 0) length = 0;
    if (length > kMaxName) length = kMaxName;
    if (text == nullptr) length = 0;
    if (length > 0) std::memcpy(name, text, static_cast<std::size_t>(length));
    // Bounds the strlen below; at length 64 it lands in the array's spare last byte.
    name[length] = '\0';
    nameLength = static_cast<int>(std::strlen(name));
}

void ZCHrecord::SetHeader(const std::uint8_t* bytes) {
    if (bytes != nullptr) std::memcpy(header, bytes, kHeaderLength);
}

bool ZCHrecord::SetHeaderAndData(const std::uint8_t* bytes, int n) {
    if (bytes == nullptr) return false;
    if (n < 0) n = 0;
    // An n of 5000 keeps 4096 bytes and still returns true.
    if (n > kMaxExtra) n = kMaxExtra;
    std::memcpy(header, bytes, kHeaderLength);
    if (n > 0) std::memcpy(extra, bytes + kHeaderLength, static_cast<std::size_t>(n));
    extraCount = n;
    return true;
}

// Call after SetHeader or SetHeaderAndData, since both overwrite these two words.
void ZCHrecord::SetHeaderOffsets(int headerAt) {
    ZcFileHeader::WriteWord(header, headerAt + ZcFileHeader::kDataInfoTable);
    ZcFileHeader::WriteWord(header + ZcFileHeader::kOffDataOffset, headerAt + ZcFileHeader::kHeaderLength);
}
