#pragma once
// Disk Fixer: rebuilds a card data file from a card read as a raw volume,
// when the card's file system is damaged or its data file was lost. Pass 1
// (Scan) finds the signature sector and the storage module's data sectors
// by their own bytes; after the user agreed to the report, pass 2 (Write)
// writes a new card data file, elsewhere, with the data sectors in the
// order of their numbers: the sector numbered k at file sector
// k - minimum + 1.
//
// A sector number can only be valid below the volume's sector count (the
// data file lies on the volume); larger numbers are damage and are not
// counted, so a stray number cannot size the output. An empty scan gives no
// report and no output; the output is refused on the volume being read.
//
// Runs on one worker thread; `stop` is read between sectors.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "cardreader/FixerCounts.h"
#include "platform/SectorFetcher.h"

class DiskFixer {
public:
    using Progress = std::function<void(const std::string&)>;

    struct Scan {
        bool signatureFound = false;
        std::uint64_t signaturePosition = 0;
        std::uint32_t sectorCount = 0;  // of the signature found
        std::uint64_t firstDataPosition = 0;
        std::uint64_t lastScanned = 0;
        std::uint64_t outOfRange = 0;  // data sectors numbered past the volume
        FixerCounts counts;
    };
    struct Result {
        bool ok = false;
        std::string message;  // message line at the end
    };

    // Pass 1 over the whole volume from sector 1.
    static Result ScanVolume(platform::SectorFetcher& volume, const std::atomic<int>& stop, const Progress& progress,
                             Scan& scan);
    // The report text for the Yes/No question; empty when nothing was found
    // (the caller then warns "No data found" and stops).
    static std::string ReportText(const Scan& scan);
    static constexpr const char* kNoDataText = "Scanned input disk\n\nNo data found\nAborting process";

    // Pass 2: writes the rebuilt file to outputPath (replaced whole at the
    // end; a stop or an error leaves no output).
    static Result Write(platform::SectorFetcher& volume, const Scan& scan, const std::string& outputPath,
                        const std::atomic<int>& stop, const Progress& progress);
};
