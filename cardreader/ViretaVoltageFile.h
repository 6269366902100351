#pragma once
// The voltage file of a card download: a TAB-separated column text file,
// "DateTime" then "Voltage1" .. "VoltageN"; a row is the row time
// "YYYY/MM/DD hh:mm:ss" and per channel the value with three decimals, or
// "---" when the channel had no reading since the last row. Every field
// ends with a TAB. Writing codes are those of ViretaTextFile.
#include <vector>

#include "core/DateTimeText.h"
#include "core/VRT64.h"
#include "formats/ViretaTextFile.h"

class ViretaVoltageFile : public ViretaTextFile {
public:
    static constexpr double kMissing = -10000.0;

    // Sets up the columns for n channels, every value missing; opens
    // nothing (the caller then calls OpenForWrite).
    void WriteHeader(const std::string& path, int n);
    void SetRowTime(const VRT64& t) { time_ = t; }
    // Channels 1..n; others are ignored.
    void SetVoltage(int channel, double value);
    void ClearValues();
    // Writes the row, then clears every channel.
    int WriteRow();
    int GetChannelCount() const { return n_; }

private:
    int n_ = 0;
    std::vector<double> values_;  // n + 1 entries, [0] unused
    VRT64 time_;
    DateTimeText timeText_;  // the rows' times
};
