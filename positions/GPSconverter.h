#pragma once
// The GPS converter: a handheld computer's GPS log (PdaRecord) to GPSU text
// or to a tab-separated table for spreadsheets, and GPSU text to "Topo"
// text (latitude and longitude columns only).
//
// The output is named after the source in the source's folder and replaced
// whole: it appears complete, or, after a failure, the earlier file stays.
// A conversion stopped by the user keeps what was converted so far.
// Texts are written with CR LF line ends.
//
// Runs on the calling thread; the hooks let a dialog keep its window alive
// and stop the run. Results: 1 ran to the end, 0 stopped by the user, -1 a
// file could not be opened or a file error occurred (messageText then holds
// the text of the box to show). statusText always holds the last status.
#include <functional>
#include <string>

class GPSconverter {
public:
    enum Input { PdaInput = 1, GpsuInput = 2 };
    enum Output { GpsuOutput = 2, TopoOutput = 3, ExcelOutput = 4 };
    enum Thinning { AllRecords = 0, FiveSeconds = 1, OneMinute = 2 };

    struct Hooks {
        std::function<void()> pump;                      // between records and lines
        std::function<bool()> stopRequested;             // true ends the run (result 0)
        std::function<void(const std::string&)> status;  // each status change
    };

    // Folder + base name + "_GPSU.txt", "_TOPO.txt" or "_EXCEL.txt"; for
    // Topo the base name is cut before its first "_GPSU". Empty for an
    // unknown output kind.
    static std::string OutputPath(const std::string& source, int outputKind);

    // Runs the conversion of the kind pair (PDA to GPSU or Excel, GPSU to
    // Topo). zoneHours shifts the GPSU times and names the zone in the
    // headers; thinning applies to the Excel table only.
    int Run(int inputKind, int outputKind, const std::string& source, double zoneHours, int thinning);

    Hooks hooks;
    std::string statusText;
    std::string messageText;  // box text of the last failure, else empty
    std::string outputPath;   // the file of the last run
    int written = 0;          // fixes or lines written by the last run

private:
    void Status(const std::string& text);
    bool Stopped();
};
