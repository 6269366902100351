#pragma once
// File Fixer: repairs a card data file whose data sectors are out of order,
// duplicated or interleaved with gaps. Scan reads the file and counts its
// data sectors; after the user agreed to the report, Write makes a new file
// of sector 0 and the data sectors sorted by number, without gaps (of two
// sectors with one number the later in the file wins).
//
// Sector numbers at or above `numberLimit` (the sectors of the volume the
// card file came from) are damage and are left out. An empty scan makes no
// output. The output is replaced whole at the end; a stop or an error
// leaves no output.
//
// Runs on one worker thread; `stop` is read between sectors.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cardreader/FixerCounts.h"

class FileFixer {
public:
    using Progress = std::function<void(const std::string&)>;

    struct Scan {
        FixerCounts counts;
        std::uint64_t outOfRange = 0;
        // (number, file sector) of each data sector, in file order.
        std::vector<std::pair<std::uint32_t, std::uint64_t>> places;
    };
    struct Result {
        bool ok = false;
        std::string message;
        FixerCounts written;  // Write: the counters of the file made
    };

    static Result ScanFile(const std::string& input, std::uint64_t numberLimit, const std::atomic<int>& stop,
                           const Progress& progress, Scan& scan);
    // The report for the Yes/No question; empty when no data sector was
    // found.
    static std::string ReportText(const Scan& scan);
    static Result Write(const std::string& input, const Scan& scan, const std::string& outputPath,
                        const std::atomic<int>& stop, const Progress& progress);
    // The closing information box.
    static std::string FinalText(const FixerCounts& written);
};
