#pragma once
// Display state of one point of a ZC recording, one byte per point.
#include <cstdint>

enum ZcPointStatus : std::uint8_t {
    ZcStatusZero = 0,           // codable by types 131/132; no meaning of its own
    ZcStatusCleared = 1,        // switched off in the display
    ZcStatusNormal = 2,         // every point no status run names
    ZcStatusSelected = 3,       // selected for the measures panel
    ZcStatusSelectedAlt = 253,  // stored like 3
    ZcStatusClearedAlt = 255,   // stored like 1
};
