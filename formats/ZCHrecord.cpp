#include "formats/ZCHrecord.h"

#include <cstring>

void ZCHrecord::Clear() {
    std::memset(name, ' ', kMaxName);
    name[kMaxName] = '\0';
    nameLength = kMaxName;
    std::memset(header, ' ', kHeaderLength);
    std::memset(header, 0, 6);
    std::memset(header + 282, 0, 6);
    extraCount = 0;
}

void ZCHrecord::SetName(const char* text, int length) {
    if (length < 0) length = 0;
    if (length > kMaxName) length = kMaxName;
    if (text == nullptr) length = 0;
    if (length > 0) std::memcpy(name, text, static_cast<std::size_t>(length));
    name[length] = '\0';
    nameLength = static_cast<int>(std::strlen(name));
}

void ZCHrecord::SetHeader(const std::uint8_t* bytes) {
    if (bytes != nullptr) std::memcpy(header, bytes, kHeaderLength);
}

bool ZCHrecord::SetHeaderAndData(const std::uint8_t* bytes, int n) {
    if (bytes == nullptr) return false;
    if (n < 0) n = 0;
    if (n > kMaxExtra) n = kMaxExtra;
    std::memcpy(header, bytes, kHeaderLength);
    if (n > 0) std::memcpy(extra, bytes + kHeaderLength, static_cast<std::size_t>(n));
    extraCount = n;
    return true;
}

void ZCHrecord::SetHeaderOffsets() {
    header[0] = 282 & 0xFF;
    header[1] = 282 >> 8;
    header[282] = 336 & 0xFF;
    header[283] = 336 >> 8;
}
