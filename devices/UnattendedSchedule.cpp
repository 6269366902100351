/*
 * Works out the daily recording window and tells whether a time lies in it. The setters or Load
 * supply mode, fixed times and place; Schedule turns them into begin_ and end_, in microseconds of
 * the day, and IsInRecordingTime looks at nothing else. Changed settings therefore count only
 * after Schedule has run again, and in sun mode it must also be run again to follow the date.
 */
#include "devices/UnattendedSchedule.h"

#include <cmath>
#include <cstdio>

#include "core/VRT64.h"

namespace {
constexpr std::int64_t kMinute = VRT64::Minute;
constexpr std::int64_t kDay = VRT64::Day;

std::string HhMm(std::int64_t us) {
    const std::int64_t minutes = ((us / kMinute) % (24 * 60) + 24 * 60) % (24 * 60);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
    return text;
}

// The remainder of a negative number is negative in C++, so a day is added: -1 h becomes 23 h.
std::int64_t OfDay(std::int64_t us) { return ((us % kDay) + kDay) % kDay; }
}  // namespace

UnattendedSchedule::UnattendedSchedule(ClockSource clock) : clock_(std::move(clock)) {}

void UnattendedSchedule::SetClock(ClockSource clock) { clock_ = std::move(clock); }

platform::LocalTime UnattendedSchedule::Now() const { return clock_ ? clock_() : platform::LocalNow(); }

std::int64_t UnattendedSchedule::TimeOfDay(const platform::LocalTime& t) {
    return ((static_cast<std::int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * VRT64::Second + t.microsecond;
}

std::int64_t UnattendedSchedule::RoundToMinute(std::int64_t us) {
    const std::int64_t half = kMinute / 2;
    // Halves round away from zero, so 30 s becomes one minute and -30 s minus one minute.
    return us >= 0 ? (us + half) / kMinute * kMinute : -((-us + half) / kMinute * kMinute);
}

void UnattendedSchedule::SetMode(int mode) { mode_ = mode >= kNoRecording && mode <= kSunTimes ? mode : kAllDay; }

// The outer OfDay is needed because 23:59:30 rounds up to 24:00, which must become 0.
void UnattendedSchedule::SetFixedBegin(std::int64_t timeUs) { fixedBegin_ = OfDay(RoundToMinute(OfDay(timeUs))); }

void UnattendedSchedule::SetFixedEnd(std::int64_t timeUs) { fixedEnd_ = OfDay(RoundToMinute(OfDay(timeUs))); }

void UnattendedSchedule::SetPlace(double latitude, double longitudeEast, double zoneHours, double sunAngle) {
    latitude_ = latitude;
    longitudeEast_ = longitudeEast;
    zoneMinutes_ = static_cast<int>(std::lround(zoneHours * 60.0));
    sunAngle_ = sunAngle;
}

void UnattendedSchedule::Load(const Stored& s) {
    SetMode(s.mode);
    SetFixedBegin(static_cast<std::int64_t>(s.beginSeconds) * VRT64::Second);
    SetFixedEnd(static_cast<std::int64_t>(s.endSeconds) * VRT64::Second);
    latitude_ = s.latitudeMicroDegrees / 1e6;
    longitudeEast_ = s.longitudeMicroDegrees / 1e6;
    zoneMinutes_ = s.timeZoneMinutes;
    sunAngle_ = s.sunAngleMilliDegrees / 1e3;
}

UnattendedSchedule::Stored UnattendedSchedule::Save() const {
    Stored s;
    s.mode = mode_;
    s.beginSeconds = static_cast<int>(fixedBegin_ / VRT64::Second);
    s.endSeconds = static_cast<int>(fixedEnd_ / VRT64::Second);
    s.latitudeMicroDegrees = static_cast<int>(std::lround(latitude_ * 1e6));
    s.longitudeMicroDegrees = static_cast<int>(std::lround(longitudeEast_ * 1e6));
    s.timeZoneMinutes = zoneMinutes_;
    s.sunAngleMilliDegrees = static_cast<int>(std::lround(sunAngle_ * 1e3));
    return s;
}

std::string UnattendedSchedule::Schedule() {
    switch (mode_) {
    case kNoRecording:
        begin_ = end_ = 0;
        beginText_ = endText_ = "None";
        return "Recording times: No recording";
    // Equal times mean the whole day to IsInRecordingTime. Noon serves because two zeros already
    // mean no recording.
    case kAllDay: begin_ = end_ = VRT64::HalfDay; break;
    case kFixedTimes:
        begin_ = fixedBegin_;
        end_ = fixedEnd_;
        break;
    default: {
        // The calculator counts west as positive.
        if (sun_.SetLocation(latitude_, -longitudeEast_, zoneMinutes_ / 60.0) == 0) {
            const platform::LocalTime t = Now();
            VRT64 now;
            now.SetDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, 0);
            sun_.SetDate(now);
            double set = astro::kNoEvent;
            double rise = astro::kNoEvent;
            // Recording runs from sunset to sunrise, given as fractions of a day: 0.75 is 18:00.
            // If either is missing or the calculation fails, the window of the previous call
            // stays.
            if (sun_.RiseSet(sunAngle_, set, rise) == 0 && set >= 0 && rise >= 0) {
                begin_ = static_cast<std::int64_t>(set * static_cast<double>(kDay));
                end_ = static_cast<std::int64_t>(rise * static_cast<double>(kDay));
            }
        }
        break;
    }
    }
    // A time that rounds up to midnight is midnight of the same window.
    begin_ = OfDay(RoundToMinute(begin_));
    end_ = OfDay(RoundToMinute(end_));
    beginText_ = HhMm(begin_);
    endText_ = HhMm(end_);
    return "Recording times: " + beginText_ + " to " + endText_;
}

bool UnattendedSchedule::IsInRecordingTime(const platform::LocalTime& t) const {
    return IsInRecordingTime(TimeOfDay(t));
}

// The begin belongs to the window, the end does not. A window from 22:00 to 06:00 crosses
// midnight, so either test suffices: 23:00 passes the first, 05:59 the second, and 06:00 neither.
bool UnattendedSchedule::IsInRecordingTime(std::int64_t t) const {
    if (begin_ == 0 && end_ == 0) return false;
    if (begin_ == end_) return true;
    if (begin_ > end_) return t >= begin_ || t < end_;
    return t >= begin_ && t < end_;
}
