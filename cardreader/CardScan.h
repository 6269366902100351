#pragma once
// The head of a card data file as the card operations need it, and the
// "Check card" text. Both only read the file; any thread.
#include <cstdint>
#include <string>

// The device that wrote the first data sectors, from the firmware version
// text of its first version record.
enum DeviceKind : int {
    kDeviceNone = 0,  // none found in the first sectors, or not recognised
    kDeviceKorvoEarly = 1,
    kDeviceKorvoLate = 2,
    kDeviceQX1 = 3,
    kDeviceQX2 = 4,
    kDeviceTovelLogger = 5,
    kDeviceViretaFenick = 6,
};

// The kind of a six-character version text such as "V40495"; 0 for an
// empty or unknown text.
int DeviceKindFromVersion(const std::string& version);
// "KORVO, early model", ... ; "none" for 0 and unknown kinds.
const char* DeviceKindName(int kind);

struct CardHeader {
    std::uint64_t sectorCount = 0;  // file length / 512
    bool noData = true;             // the first sector after the tables is not a data sector
    bool hasTable = false;          // sector 0 holds the signature and a default table
    int tableSectors = 0;           // sampling-table sectors after sector 0
    int deviceKind = kDeviceNone;
    std::string version;  // six characters, empty when none was found
};

// Reads the head of the card data file at path. False when it cannot be
// opened or read, is shorter than its sector 0 plus one more sector, ends
// inside its sampling tables, or sector 0 does not begin with "Dravel";
// `out` is then untouched.
bool ScanCardHeader(const std::string& path, CardHeader& out);

// The card state that "Check card" shows.
struct CardState {
    // Empty on success; else the message-line error ("Couldn't open input
    // file", "ERROR - Couldn't read first sector", "ERROR - Bad input file",
    // "ERROR - Couldn't read sector", "ERROR - File Exception").
    std::string error;
    // Lines ending in "\n\r": start delay, begin, end, sampling table, and
    // what the first sector after the tables holds.
    std::string text;
    int deviceKind = kDeviceNone;  // from the first data sectors
};
CardState ReportCardState(const std::string& path);
