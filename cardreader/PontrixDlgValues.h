#pragma once
// What the main dialog of pontrix takes from the settings before it runs and
// gives back after it closes. Settings that the dialog does not use stay in
// the settings object untouched and are written back as they were loaded.
#include <cstdint>
#include <string>

#include "cardreader/CFCconfiguration.h"

struct PontrixDlgValues {
    // Download options.
    int32_t makeZCfilenames = 1;
    int32_t autoDivRat = 8;
    int32_t autoMaxTBC = 5;
    int32_t autoLineLength = 5;
    int32_t autoSmooth = 50;
    int32_t doFolderPerNight = 0;
    int32_t makeOther = 1;
    int32_t makeStatus = 1;
    int32_t makeVireta = 1;
    int32_t doSaveOnCal = 1;
    int32_t makeZCA = 0;
    int32_t zcaType = 1;  // 0 raw, 1 "5m synch", 2 "40T10k"
    int32_t doUseAuto = 1;
    // The dialog starts with 1 whatever the settings hold.
    int32_t doSaveDataFile = 1;
    // Never taken from the settings: 0 in every run; the card writers add
    // no CRC while it is 0.
    int32_t useCRCs = 0;

    // Folders and files.
    std::string logPath;   // folder of the sampling check file
    std::string filePath;  // the card data file (text 1001)
    std::string outPath;
    std::string nmeaPath;
    std::string batCallPath;  // output folder of the download

    // Times and their switches.
    std::string timeZone;  // edit 1009, hours
    std::string delay;     // "%B %d, %Y %H:%M:%S"
    std::string begin;     // "%H:%M:%S"
    std::string end;       // "%H:%M:%S"
    int32_t delayActivate = 0;
    int32_t beginEndActivate = 0;
    int32_t beginEndAuto = 0;  // 0 "Manual", 1 "Auto"

    int32_t portIndex = 3;  // 0 = port 1
    int32_t windowLeft = 0;
    int32_t windowTop = 0;

    // The card-size limit of Initialise CF in megabytes ("-d"); 0 none.
    double cardSizeLimitMb = 0;

    static PontrixDlgValues FromSettings(const CFCconfiguration& cfg);
    // Writes the values back; DoSaveDataFile becomes 1 whatever it held and
    // only left and top of WindowPosition change.
    void ToSettings(CFCconfiguration& cfg) const;
};
