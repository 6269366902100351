#include "core/DateTimeText.h"

void DateTimeText::Append(std::string& out, VRT64 t) {
    // The date's fields depend on the day alone.
    if (const std::int64_t day = t.GetDayNumber(); !known_ || day != day_) {
        date_ = t.Format("YYYY/MM/DD ");
        day_ = day;
        known_ = true;
    }
    int hour = 0, minute = 0, second = 0, micro = 0;
    t.GetTimeFields(hour, minute, second, micro);
    const char time[8] = {static_cast<char>('0' + hour / 10),   static_cast<char>('0' + hour % 10),   ':',
                          static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10), ':',
                          static_cast<char>('0' + second / 10), static_cast<char>('0' + second % 10)};
    out.append(date_).append(time, sizeof time);
}
