#pragma once
// Temperature and humidity file of the multi-channel logger: a column text
// file (TAB separator) with one line per measurement, the date and time,
// then per sensor its temperature (degrees Celsius) and relative humidity
// (percent). Every field ends with a TAB.
//
//   DateTime<TAB>Temp1<TAB>RH1<TAB>...
//   YYYY/MM/DD hh:mm:ss<TAB>21.3<TAB>55.0<TAB>---<TAB>...
//
// Readers also accept "Date" and "Time" columns and dates like
// "05-Jan-2015 13:45:30". A missing value is written as "---" (any value
// of -9999 or less) and reads as -1000.0. Sensors are numbered 1..n.
// Writing codes are those of ViretaTextFile; readers return false or 0.
#include <cstdint>
#include <string>
#include <vector>

#include "core/DateTimeText.h"
#include "core/VRT64.h"
#include "formats/ViretaTextFile.h"

class ViretaMoistrixFile : public ViretaTextFile {
public:
    static constexpr double kMissing = -1000.0;

    ViretaMoistrixFile();
    ~ViretaMoistrixFile() override;

    // Sets up the columns for n sensors; opens nothing (then OpenForWrite
    // for a new file or OpenForAppend to continue one).
    void Create(const std::string& path, int n, bool hasTemperature, bool hasHumidity);
    void SetTime(const VRT64& t) { time_ = t; }
    void SetTemperature(int i, double value);
    void SetHumidity(int i, double value);
    // Writes the next data line: ViretaTextFile::WriteLine codes.
    int WriteRecord();

    // Opens the file at the path, maps its columns and finds the first and
    // last times; the first data line is then the object's line.
    bool OpenForRead();
    // Reads and parses the next line.
    bool ReadRecord();
    // Positions at the first line at or after t and reads it: 1, else 0.
    int SeekTime(const VRT64& t);

    int GetSensorCount() const { return n_; }
    bool HasTemperature() const { return hasTemperature_; }
    bool HasHumidity() const { return hasHumidity_; }
    // kMissing outside 1..n or for a kind the file lacks.
    double GetTemperature(int i) const;
    double GetHumidity(int i) const;
    const VRT64& GetTime() const { return time_; }
    const VRT64& GetFirstTime() const { return firstTime_; }
    const VRT64& GetLastTime() const { return lastTime_; }
    std::int64_t GetFoundPosition() const { return foundPos_; }

    // 1: date and time in one column "DateTime"; 2: columns "Date" and "Time".
    int DateMode = 1;

private:
    bool ParseLine(const std::string& line);
    void SetAllMissing();
    bool FailRead();

    int n_ = 0;
    bool hasTemperature_ = false;
    bool hasHumidity_ = false;
    std::vector<double> temperatures_;  // n + 1 entries, [0] unused
    std::vector<double> humidities_;
    VRT64 time_;
    DateTimeText timeText_;  // the rows' times
    VRT64 firstTime_;
    VRT64 lastTime_;
    std::int64_t firstPos_ = 0;
    std::int64_t lastPos_ = 0;
    std::int64_t length_ = 0;
    std::int64_t foundPos_ = 0;
};
