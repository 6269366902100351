/*
 * Builds a tab-separated table with a time column and one column per voltage channel; values are
 * set by channel, then written and cleared together as one row.
 */
#include "cardreader/ViretaVoltageFile.h"

#include <algorithm>
#include <cstdio>

#include "core/TextRules.h"

void ViretaVoltageFile::WriteHeader(const std::string& path, int n) {
    Reset();
    n_ = std::max(n, 0);
    // Element 0 stays unused, so that channels index from 1.
    values_.assign(static_cast<std::size_t>(n_) + 1, kMissing);
    SetFile(path, '\t');
    AddColumn("DateTime", 0);
    for (int i = 1; i <= n_; ++i) AddColumn("Voltage" + std::to_string(i), 0);
}

void ViretaVoltageFile::SetVoltage(int channel, double value) {
    if (channel >= 1 && channel <= n_) values_[static_cast<std::size_t>(channel)] = value;
}

void ViretaVoltageFile::ClearValues() { std::fill(values_.begin(), values_.end(), kMissing); }

int ViretaVoltageFile::WriteRow() {
    std::string line;
    timeText_.Append(line, time_);
    line += '\t';
    for (int i = 1; i <= n_; ++i) {
        const double v = values_[static_cast<std::size_t>(i)];
        if (v <= -9999.0) {
            line += "---\t";
        } else {
            TextRules::AppendFixed(line, v, 3);
            line += '\t';
        }
    }
    const int r = WriteLine(line);
    // Cleared even when the write failed, so an old reading is not carried into the next row.
    ClearValues();
    return r;
}
