#pragma once
// The daily recording window of the unattended supervisor: no recording,
// all day, fixed begin and end times, or sunset to sunrise computed for a
// place, a time zone and a sun angle. Times are microseconds after local
// midnight (a VRT64 time of day); a window whose begin is later than its end
// runs across midnight.
//
// The clock is a source of local "now" (default platform::LocalNow) so that
// tests can run days in milliseconds. UI thread (the supervisor's).
#include <cstdint>
#include <functional>
#include <string>

#include "core/astro.h"
#include "platform/Clock.h"

class UnattendedSchedule {
public:
    using ClockSource = std::function<platform::LocalTime()>;
    enum Mode : int { kNoRecording = 0, kAllDay = 1, kFixedTimes = 2, kSunTimes = 3 };

    // The stored form of the settings (whole seconds, millionths and
    // thousandths of a degree, minutes), as the configuration keeps them.
    struct Stored {
        int mode = 0;
        int beginSeconds = 64800;
        int endSeconds = 21600;
        int latitudeMicroDegrees = 0;
        int longitudeMicroDegrees = 0;  // east positive
        int timeZoneMinutes = 0;
        int sunAngleMilliDegrees = 0;
    };

    explicit UnattendedSchedule(ClockSource clock = {});
    void SetClock(ClockSource clock);

    // A mode outside 0..3 becomes kAllDay.
    void SetMode(int mode);
    int GetMode() const { return mode_; }
    // Times of day of the two pickers; the date part is dropped and each is
    // rounded to the nearest whole minute.
    void SetFixedBegin(std::int64_t timeUs);
    void SetFixedEnd(std::int64_t timeUs);
    std::int64_t FixedBegin() const { return fixedBegin_; }
    std::int64_t FixedEnd() const { return fixedEnd_; }
    // Degrees north, degrees east, hours east of UT, sun altitude in
    // degrees (negative below the horizon); all signed.
    void SetPlace(double latitude, double longitudeEast, double zoneHours, double sunAngle);
    double Latitude() const { return latitude_; }
    double LongitudeEast() const { return longitudeEast_; }
    double ZoneHours() const { return zoneMinutes_ / 60.0; }
    double SunAngle() const { return sunAngle_; }

    void Load(const Stored& s);
    Stored Save() const;

    // Recomputes the actual begin and end for today and returns the line for
    // the daily log: "Recording times: No recording" or
    // "Recording times: hh:mm to hh:mm". Sun times that cannot be computed
    // (the sun does not cross the angle that day, a bad place) keep the
    // previous begin and end.
    std::string Schedule();
    // True when the time of day of t lies in the window.
    bool IsInRecordingTime(const platform::LocalTime& t) const;
    bool IsInRecordingTime(std::int64_t timeOfDayUs) const;

    std::int64_t Begin() const { return begin_; }
    std::int64_t End() const { return end_; }
    // "hh:mm", or "None" in mode kNoRecording.
    const std::string& BeginText() const { return beginText_; }
    const std::string& EndText() const { return endText_; }

    // Time of day of a local time, in microseconds.
    static std::int64_t TimeOfDay(const platform::LocalTime& t);
    // Nearest whole minute, halves away from zero.
    static std::int64_t RoundToMinute(std::int64_t us);

private:
    platform::LocalTime Now() const;

    ClockSource clock_;
    int mode_ = kAllDay;
    std::int64_t fixedBegin_ = 18 * 3'600'000'000LL;
    std::int64_t fixedEnd_ = 6 * 3'600'000'000LL;
    double latitude_ = 0;
    double longitudeEast_ = 0;
    int zoneMinutes_ = 0;
    double sunAngle_ = 0;
    std::int64_t begin_ = 0;
    std::int64_t end_ = 0;
    std::string beginText_;
    std::string endText_;
    astro sun_;
};
