#pragma once
// The text "YYYY/MM/DD hh:mm:ss" of a time, as VRT64::Format writes it, for
// a writer whose times mostly fall on the same day (the rows of a readings
// file): the date's text is kept while the day stays, and the time of day
// is made by hand. One object per writer, used by one thread at a time.
#include <cstdint>
#include <string>

#include "core/VRT64.h"

class DateTimeText {
public:
    // Appends the text of t to out.
    void Append(std::string& out, VRT64 t);

private:
    bool known_ = false;
    std::int64_t day_ = 0;  // the day of date_
    std::string date_;      // "YYYY/MM/DD "
};
