/*
 * Writes and reads a text table of sensor values, one line per time. A writer calls Create, opens
 * the file through the base class, then sets the time and values and calls WriteRecord for each
 * line. A reader calls OpenForRead, which works out the layout from the column names and finds the
 * time span, and then steps with ReadRecord or jumps with SeekTime. Both go through ParseLine,
 * which fills the time and the value arrays that the getters return. SeekTime relies on the lines
 * being in ascending order of time.
 */
#include "formats/ViretaMoistrixFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/TextRules.h"

namespace {

// A value field: only blanks, '-', digits and '.'; "---" is missing.
double ReadValue(const std::string& field) {
    // A field with a foreign character, such as "12,5", counts as missing, while a blank field
    // gives 0.0. Leading blanks are skipped by hand because std::from_chars does not accept them.
    if (field == "---" || field.find_first_not_of(" -0123456789.") != std::string::npos)
        return ViretaMoistrixFile::kMissing;
    std::size_t i = field.find_first_not_of(' ');
    if (i == std::string::npos) return 0.0;
    double v = 0.0;
    std::from_chars(field.data() + i, field.data() + field.size(), v);
    return v;
}

// Takes the next field off the front of rest. The field ends at a TAB at
// position 1 or later; without one the rest itself is the field only when
// restAllowed.
bool TakeField(std::string& rest, std::string& field, bool restAllowed) {
    if (rest.size() < 2) return false;
    std::size_t p = rest.find('\t');
    if (p != std::string::npos && p >= 1) {
        field = rest.substr(0, p);
        rest.erase(0, p + 1);
        return true;
    }
    if (!restAllowed) return false;
    field = rest;
    rest.clear();
    return true;
}

}  // namespace

ViretaMoistrixFile::ViretaMoistrixFile() = default;
ViretaMoistrixFile::~ViretaMoistrixFile() = default;

// Call before the file is opened for writing, since OpenForWrite writes the column names at once.
// The order Temp1, RH1, Temp2, RH2 must match the order of the values in WriteRecord. A negative n
// counts as 0.
void ViretaMoistrixFile::Create(const std::string& path, int n, bool hasTemperature, bool hasHumidity) {
    Reset();
    n_ = std::max(n, 0);
    hasTemperature_ = hasTemperature;
    hasHumidity_ = hasHumidity;
    SetFile(path, '\t');
    // A value never set is written as missing ("---"), not as a number.
    const double unset = -9999.0;
    // Sensors count from 1, so n_ + 1 elements are needed. The array of an absent kind stays
    // empty, which makes its getter return kMissing.
    temperatures_.assign(hasTemperature ? static_cast<std::size_t>(n_) + 1 : 0, unset);
    humidities_.assign(hasHumidity ? static_cast<std::size_t>(n_) + 1 : 0, unset);
    AddColumn("DateTime", 0);
    for (int i = 1; i <= n_; ++i) {
        if (hasTemperature) AddColumn("Temp" + std::to_string(i), 0);
        if (hasHumidity) AddColumn("RH" + std::to_string(i), 0);
    }
}

void ViretaMoistrixFile::SetTemperature(int i, double value) {
    if (hasTemperature_ && i >= 1 && i <= n_ && static_cast<std::size_t>(i) < temperatures_.size())
        temperatures_[static_cast<std::size_t>(i)] = value;
}

void ViretaMoistrixFile::SetHumidity(int i, double value) {
    if (hasHumidity_ && i >= 1 && i <= n_ && static_cast<std::size_t>(i) < humidities_.size())
        humidities_[static_cast<std::size_t>(i)] = value;
}

double ViretaMoistrixFile::GetTemperature(int i) const {
    if (i < 1 || static_cast<std::size_t>(i) >= temperatures_.size()) return kMissing;
    return temperatures_[static_cast<std::size_t>(i)];
}

double ViretaMoistrixFile::GetHumidity(int i) const {
    if (i < 1 || static_cast<std::size_t>(i) >= humidities_.size()) return kMissing;
    return humidities_[static_cast<std::size_t>(i)];
}

// The values are not cleared after the line is written, so a sensor that is not set again repeats
// its last value in the next line.
int ViretaMoistrixFile::WriteRecord() {
    std::string line;
    timeText_.Append(line, time_);
    line += '\t';
    auto value = [&line](double v) {
        if (v <= -9999.0) {
            line += "---\t";
            return;
        }
        TextRules::AppendFixed(line, v, 1);
        line += '\t';
    };
    for (int i = 1; i <= n_; ++i) {
        if (hasTemperature_) value(GetTemperature(i));
        if (hasHumidity_) value(GetHumidity(i));
    }
    return WriteLine(line);
}

void ViretaMoistrixFile::SetAllMissing() {
    std::fill(temperatures_.begin(), temperatures_.end(), kMissing);
    std::fill(humidities_.begin(), humidities_.end(), kMissing);
}

bool ViretaMoistrixFile::FailRead() {
    CloseFile();
    return false;
}

bool ViretaMoistrixFile::OpenForRead() {
    hasTemperature_ = hasHumidity_ = false;
    n_ = 0;
    DateMode = 1;
    temperatures_.clear();
    humidities_.clear();
    if (ViretaTextFile::OpenForRead() != 0) return FailRead();

    const int count = GetColumnCount();
    if (count < 2) return FailRead();
    int k;
    if (GetColumn(0)->name == "Date" && TextRules::StartsWith(GetColumn(1)->name, "Time")) {
        DateMode = 2;
        k = 2;
    } else if (GetColumn(0)->name == "DateTime") {
        k = 1;
    } else {
        return FailRead();
    }
    const int valueColumns = count - k;
    // Without a first value column named "Temp..." the sensor count stays 0 and the file is read
    // for its times alone.
    if (valueColumns >= 1 && TextRules::StartsWith(GetColumn(k)->name, "Temp")) {
        hasTemperature_ = true;
        n_ = 1;
        if (valueColumns >= 2) {
            // A second column named "RH..." means strict pairs. DateTime, Temp1, RH1, Temp2, RH2
            // gives count 5, k 1, four value columns and n_ 2; an odd number or a broken
            // alternation is refused.
            if (TextRules::StartsWith(GetColumn(k + 1)->name, "RH")) {
                hasHumidity_ = true;
                if (valueColumns % 2 != 0) return FailRead();
                n_ = valueColumns / 2;
                for (int c = k; c < count; c += 2)
                    if (!TextRules::StartsWith(GetColumn(c)->name, "Temp") ||
                        !TextRules::StartsWith(GetColumn(c + 1)->name, "RH"))
                        return FailRead();
            } else {
                n_ = valueColumns;
                for (int c = k; c < count; ++c)
                    if (!TextRules::StartsWith(GetColumn(c)->name, "Temp")) return FailRead();
            }
        }
    }
    temperatures_.assign(static_cast<std::size_t>(n_) + 1, kMissing);
    humidities_.assign(static_cast<std::size_t>(n_) + 1, kMissing);

    std::string line;
    if (!Tell(firstPos_)) return FailRead();
    if (ReadLine(line) != 0 || !ParseLine(line)) return FailRead();
    firstTime_ = time_;

    if (!Length(length_)) return FailRead();
    // The last time: look only at the file's tail. The first line read there
    // may be a partial one and is passed over.
    if (!Seek(std::max(firstPos_, length_ - 256))) return FailRead();
    ReadLine(line);
    for (;;) {
        std::int64_t pos = 0;
        if (!Tell(pos)) return FailRead();
        if (ReadLine(line) != 0) break;
        // Lines that do not parse, such as an empty one at the end, are passed over, so the last
        // line that parses supplies the time and position.
        if (ParseLine(line)) {
            lastTime_ = time_;
            lastPos_ = pos;
        }
    }
    if (!file_) return false;  // a read error closed the file

    // The tail search has overwritten the current time and values, so the first line is parsed
    // again. The second seek makes the first ReadRecord return that same line.
    if (!Seek(firstPos_) || ReadLine(line) != 0) return FailRead();
    ParseLine(line);
    if (!Seek(firstPos_)) return FailRead();
    return true;
}

// False means the end of the file, a read error or a line that does not parse. In the last case
// the file stays open and the next call goes on behind that line.
bool ViretaMoistrixFile::ReadRecord() {
    std::string line;
    if (ReadLine(line) != 0) return false;
    return ParseLine(line);
}

int ViretaMoistrixFile::SeekTime(const VRT64& t) {
    if (!reading_) return 0;
    double f = t.FractionBetween(firstTime_, lastTime_);
    if (!std::isfinite(f)) f = 0.0;  // first and last time equal
    f = std::clamp(f, 0.0, 1.0);
    // Estimates the byte offset from the share of the time span, then steps back 256 bytes to land
    // before the target. With data from 100, lastPos_ 10100 and f 0.5, the guess is 100 + 5000 -
    // 256 = 4844.
    auto guess = static_cast<std::int64_t>(static_cast<double>(lastPos_ - firstPos_) * f + 0.5);
    guess = std::max(firstPos_, firstPos_ + guess - 256);
    if (!Seek(guess)) {
        CloseFile();
        return 0;
    }
    std::string line;
    // The guess can fall inside a line, so what is left of that line is read and dropped.
    if (ReadLine(line) != 0) {
        foundPos_ = 0;
        return 0;
    }
    VRT64 lineTime;
    while (lineTime < t) {
        std::int64_t pos = 0;
        if (!Tell(pos)) {
            CloseFile();
            return 0;
        }
        if (ReadLine(line) != 0 || !ParseLine(line)) {
            foundPos_ = 0;
            return 0;
        }
        lineTime = time_;
        // This is where the found line starts; the file itself already stands behind it, so
        // ReadRecord continues with the following line.
        foundPos_ = pos;
    }
    return 1;
}

bool ViretaMoistrixFile::ParseLine(const std::string& line) {
    // Clearing first keeps the previous line's values from showing after a failure. time_ is set
    // at the very end, so a failed line leaves the earlier time in place.
    SetAllMissing();
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab < 1) return false;
    std::string date = line.substr(0, tab);
    std::string rest = line.substr(tab + 1);
    if (DateMode == 2) {
        std::size_t tab2 = rest.find('\t');
        if (tab2 == std::string::npos || tab2 < 1) return false;
        date += " " + rest.substr(0, tab2);
        rest.erase(0, tab2 + 1);
    }
    std::string text = date;
    if (date.find('-') != std::string::npos) {
        // dd-Mon-yyyy hh:mm:ss -> yyyymmdd hhmm ss
        static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::size_t d1 = date.find('-');
        std::size_t d2 = date.find('-', d1 + 1);
        // A missing second dash passes npos on to sp, so the one test below catches both a missing
        // dash and a missing blank.
        std::size_t sp = d2 == std::string::npos ? d2 : date.find(' ', d2 + 1);
        if (sp == std::string::npos) return false;
        std::string day = date.substr(0, d1);
        std::string month = date.substr(d1 + 1, d2 - d1 - 1);
        std::string year = date.substr(d2 + 1, sp - d2 - 1);
        std::string clock = date.substr(sp + 1);
        for (int m = 0; m < 12; ++m)
            if (month == kMonths[m]) month = (m < 9 ? "0" : "") + std::to_string(m + 1);
        // The seconds are taken from position 6, and std::string::substr throws when the start
        // lies beyond the end.
        if (clock.size() < 8) return false;
        // "05-Jan-2015 13:45:30" becomes "20150105 1345 30".
        text = year + month + day + " " + clock.substr(0, 2) + clock.substr(3, 2) + " " + clock.substr(6, 2);
    }
    VRT64 t;
    t.ParseText(text);
    if (t == 0) return false;

    std::string field;
    for (int i = 1; i <= n_; ++i) {
        auto k = static_cast<std::size_t>(i);
        // The last column of the line may end without a TAB; an earlier one must have it, and a
        // line with too few fields is refused as a whole.
        if (!TakeField(rest, field, i == n_ && !hasHumidity_)) {
            SetAllMissing();
            return false;
        }
        temperatures_[k] = ReadValue(field);
        if (hasHumidity_) {
            if (!TakeField(rest, field, i == n_)) {
                SetAllMissing();
                return false;
            }
            humidities_[k] = ReadValue(field);
        }
    }
    time_ = t;
    return true;
}
