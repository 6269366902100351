#pragma once
// Turning a list file (.vnl) into a table of activity over time: the job
// behind the "VNL to MAP" dialog. The records are grouped into clock
// intervals of 1, 2 or 5 minutes (whole minutes, even minutes, 5-minute
// marks) by their date and time, one count column is summed per interval,
// and each interval with a positive sum gives one tab-separated line of
// date, time and sum as chosen. An interval is labelled by the last second
// before it (21:05:00 is printed 21:04:59). Records out of time order begin
// a new interval at every change. With no interval width, records with the
// same time stamp in a row are summed.
//
// Runs on the calling thread (a worker); `progress` is called with each
// record's path and stops the job when it returns false (the lines so far
// are kept). No Qt.
#include <functional>
#include <string>
#include <vector>

#include "core/VRT64.h"

struct ListToMapOptions {
    bool date = false;
    bool time = false;
    bool number = false;
    int minutes = 0;  // 1, 2 or 5; 0 for none chosen
};

class ListToMap {
public:
    enum class Outcome { Finished, Stopped, Failed };

    // The count columns of a list file (the names after Path, Date and
    // Time); false when the file is not a list file ("File Error").
    static bool ReadColumns(const std::string& listPath, std::vector<std::string>& columns);

    // One output line of an interval.
    static std::string BinLine(const VRT64& intervalStart, long long sum, const ListToMapOptions& o);

    // Converts listPath into the text of the table (`table`), summing the
    // column named `column`. Failed for a file that is not a list file or
    // a column that is not among its columns.
    static Outcome Convert(const std::string& listPath, const std::string& column, const ListToMapOptions& options,
                           std::string& table, const std::function<bool(const std::string& path)>& progress = {});
};
