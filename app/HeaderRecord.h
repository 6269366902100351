#pragma once
// Argument of the main frame's kHeaderRecord, filled for the header bar:
// the sending view (its window object), the 275-character header text, the
// file's path (not used by the bar) and its position (degrees, south and
// west negative; metres), when the file gives one.
#include <string>

class QObject;

struct HeaderRecord {
    QObject* view = nullptr;
    std::string headerText;
    std::string path;
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    bool hasPosition = false;  // false: the bar's position texts stay empty
};
