#pragma once
// The state of one detector CSV log while it is read: the date and time the
// lines belong to, the last text of each kind of setting line (a repeated
// setting is ignored), the last readings, and what the current line adds to
// each of the four outputs. Made fresh for every log file; filled by
// CardDownloader::ParseLogLine.
#include <string>

#include "core/VRT64.h"

struct CardLogLine {
    VRT64 date;            // midnight of the day the lines belong to
    VRT64 timeOfDay;       // of the last line
    VRT64 fullTime;        // date + timeOfDay
    std::string timeText;  // fullTime as "YYYYMMDD  hhmm " (15 characters)

    // Last message of each kind of setting line.
    std::string lastTimeZone, lastFirmware, lastDivision, lastSensitivity, lastSerial, lastCardSerial, lastCapacity,
        lastSunrise, lastStart;

    double battery = 0;      // volts
    double temperature = 0;  // degrees Celsius

    // What the current line adds to each output (empty: nothing).
    std::string logText, summaryText, voltageText, temperatureText;

    // What the current line asks of the ZC extraction: feed the recording up
    // to the line's time; end and restart the ZC writer (a setting changed);
    // hand the logged position to the writer.
    bool syncToLine = false;
    bool restartRecording = false;
    bool positionChanged = false;

    void ClearOutputs() {
        logText.clear();
        summaryText.clear();
        voltageText.clear();
        temperatureText.clear();
        syncToLine = restartRecording = positionChanged = false;
    }
};
