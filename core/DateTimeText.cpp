#include "core/DateTimeText.h"

#include "core/TextRules.h"

void DateTimeText::Append(std::string& out, VRT64 t) {
    // The date's fields depend on the day alone.
    if (const std::int64_t day = t.GetDayNumber(); !known_ || day != day_) {
        if (style_ == Style::Rows) {
            date_ = t.Format("YYYY/MM/DD ");
        } else {
            int year = 0, month = 0, date = 0;
            t.GetDateFields(year, month, date);
            date_ = TextRules::Printf("@ %d/%02d/%02d ", year, month, date);
        }
        day_ = day;
        known_ = true;
    }
    // The time of day is whole numbers: seconds with their microseconds
    // as 00.000000 to 59.999999, as "%09.6f" rounds them.
    int hour = 0, minute = 0, second = 0, micro = 0;
    t.GetTimeFields(hour, minute, second, micro);
    char time[] = "hh:mm:ss.uuuuuu";
    const auto two = [&time](int at, int v) {
        time[at] = static_cast<char>('0' + v / 10);
        time[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, hour);
    two(3, minute);
    two(6, second);
    for (int k = 14; k > 8; --k, micro /= 10) time[k] = static_cast<char>('0' + micro % 10);
    out.append(date_).append(time, style_ == Style::Rows ? 8 : sizeof time - 1);
}
