#pragma once
// Every setting of pontrix, kept in "default_pontrix.cfg" in the program's
// data folder: one "key value" line per key (one blank between them, CR LF
// line ends), all 77 keys always written in the order of the list below.
//
// The list is the single table of the settings: its order is the file order,
// and it declares each member (named after its key) with its type and
// default. Add, remove or move a key only here.
//
// Threads: no lock; the object belongs to the user-interface thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/SamplingStrategyKeys.h"
#include "core/VRT64.h"
#include "core/VRconfiguration.h"

// SerialDevice is ours: the device path pattern of the serial port ("%d"
// stands for port number - 1; empty: /dev/ttyUSB%d).
//
// X(name, default...) for each value type, in file order.
//   INT  signed 32-bit, decimal, read as atoi reads it
//   TEXT single-byte text to the end of the line, kept as it is
//   RECT left top right bottom
//   TIME VRT64, "YYYYMMDD hhmm ss.dddddd", default 0 (the second argument,
//        "starts at now", is false for every time of this program)
#define CFC_CONFIGURATION_KEYS(INT, TEXT, RECT, TIME) \
    INT(MakeZCfilenames, 1)                           \
    TEXT(LogPath)                                     \
    TEXT(TimeZone)                                    \
    TEXT(FilePath)                                    \
    TEXT(OutPath)                                     \
    TEXT(NMEAPath)                                    \
    TEXT(BatCallPath)                                 \
    TEXT(FixDatPath)                                  \
    INT(BeginEndAuto, 0)                              \
    INT(autoDivRat, 8)                                \
    INT(autoMaxTBC, 5)                                \
    INT(autoLineLength, 5)                            \
    INT(autoSmooth, 50)                               \
    INT(DoFolderPerNight, 0)                          \
    INT(DoSaveDataFile, 1)                            \
    INT(MakeOther, 1)                                 \
    INT(MakeStatus, 1)                                \
    INT(MakeTimeCheckFile, 0)                         \
    INT(MakeResynchCheckFile, 0)                      \
    INT(MakeGPScheckFile, 0)                          \
    INT(MakeStatusExtraDetail, 1)                     \
    INT(DumpBadData, 1)                               \
    INT(MakeVireta, 1)                                \
    INT(DoSaveOnCal, 1)                               \
    INT(MakeZCA, 0)                                   \
    INT(ZCAtype, 1)                                   \
    INT(DoUseAuto, 1)                                 \
    TEXT(Delay)                                       \
    TEXT(Begin)                                       \
    TEXT(End)                                         \
    INT(delayactivate, 0)                             \
    INT(beginendactivate, 0)                          \
    INT(UseCRCs, 0)                                   \
    INT(PortNum, 3)                                   \
    RECT(WindowPosition)                              \
    SAMPLING_STRATEGY_KEYS(INT, TIME, 1)              \
    TEXT(SerialDevice)

class CFCconfiguration {
public:
    using Rect = VRconfiguration::Rect;
    static constexpr int kKeyCount = 77;
    static constexpr const char* kFileName = "default_pontrix.cfg";

    // Every member at its default: texts empty, WindowPosition 0 0 0 0,
    // SampStratTotalTdelay 0 (1970-01-01 00:00:00).
    CFCconfiguration() = default;
    virtual ~CFCconfiguration();
    CFCconfiguration(const CFCconfiguration&) = default;
    CFCconfiguration& operator=(const CFCconfiguration&) = default;

    // Reads the file over the current values, line by line as every
    // settings file is read (VRconfiguration::ReadConfigLines: a CR ending
    // the last line goes with it, as it would before an LF). A line's key is the text
    // before its first blank and its value everything after that blank
    // (blanks included, possibly empty); a line without a blank, or with a
    // key that is not in the list (compared case-sensitively), changes
    // nothing; a key given twice keeps its last value. SampStratTotalTdelay
    // keeps whatever the time reader yields, times before 1970 included.
    // Returns 0 when the file was opened (a read error ends the reading and
    // keeps what was read), 1 when it cannot be opened or is no regular file.
    int Load(const std::string& path);

    // Writes all keys in list order. The file is replaced whole (written
    // under a temporary name beside it and renamed over it), so a failure
    // leaves the old file as it was. A text holding a line break cannot be
    // one line: its key is written empty and the result is still 0.
    // Returns 0 written, 1 the file cannot be created (or was refused),
    // 2 a write error. On failure `why`, when given, receives the reason.
    int Save(const std::string& path, std::string* why = nullptr) const;

    // The key names in file order.
    static const std::vector<const char*>& KeyNames();

#define CFC_DECLARE_INT(name, def) int32_t name = def;
#define CFC_DECLARE_TEXT(name) std::string name;
#define CFC_DECLARE_RECT(name) Rect name;
#define CFC_DECLARE_TIME(name, startsAtNow) VRT64 name;
    CFC_CONFIGURATION_KEYS(CFC_DECLARE_INT, CFC_DECLARE_TEXT, CFC_DECLARE_RECT, CFC_DECLARE_TIME)
#undef CFC_DECLARE_INT
#undef CFC_DECLARE_TEXT
#undef CFC_DECLARE_RECT
#undef CFC_DECLARE_TIME
};

// The program's one settings object, at its defaults until the start loads it.
extern CFCconfiguration TheCfcConfig;
