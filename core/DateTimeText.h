#pragma once
// The text of a time for a writer whose times mostly fall on the same day
// (the rows of a readings file, the download's status lines): the date's
// text is kept while the day stays, and the time of day is made by hand.
// One object per writer, used by one thread at a time.
#include <cstdint>
#include <string>

#include "core/VRT64.h"

class DateTimeText {
public:
    enum class Style {
        Rows,    // "YYYY/MM/DD hh:mm:ss", as VRT64::Format writes it
        Stamps,  // "@ %d/%02d/%02d %02d:%02d:%09.6f" of the time's fields
    };
    explicit DateTimeText(Style style = Style::Rows) : style_(style) {}

    // Appends the text of t to out.
    void Append(std::string& out, VRT64 t);

private:
    Style style_;
    bool known_ = false;
    std::int64_t day_ = 0;  // the day of date_
    std::string date_;      // the text up to the time of day
};
