#pragma once
// Helpers for the ZC file tests: a scratch folder, whole-file reads and
// headers built by hand from the format tables.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/core/ScratchFolder.h"
#include "tests/support/FileBytes.h"

using qwtest::FilesIn;
using qwtest::ReadBytes;
using qwtest::WriteBytes;

// A header of the given type: blank texts, Divrat 8, RES `res`; type 132
// gets 336 bytes with an all-zero date block and no position.
inline std::vector<std::uint8_t> MakeHeader(int type, int res = 25000, int divrat = 8) {
    const int length = type == 132 ? 336 : 288;
    std::vector<std::uint8_t> h(static_cast<std::size_t>(length), 0);
    h[0] = 0x1A;
    h[1] = 0x01;
    h[3] = static_cast<std::uint8_t>(type);
    for (int i = 6; i <= 280; ++i) h[static_cast<std::size_t>(i)] = ' ';
    h[282] = static_cast<std::uint8_t>(length & 0xFF);
    h[283] = static_cast<std::uint8_t>(length >> 8);
    h[284] = static_cast<std::uint8_t>(res & 0xFF);
    h[285] = static_cast<std::uint8_t>(res >> 8);
    h[286] = static_cast<std::uint8_t>(divrat);
    h[287] = 'R';
    return h;
}
