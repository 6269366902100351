#pragma once
// One column of a column text file: its name and its width in characters
// (0: no width, the name is followed by the separator instead).
#include <string>

class ColumnData {
public:
    ColumnData() = default;
    ColumnData(std::string name, int width) : name(std::move(name)), width(width) {}
    virtual ~ColumnData() = default;

    std::string name;
    int width = 0;
    int reserved = 0;  // always 0
};
