#pragma once
// Counting the species labels in the headers of the ZC files of a folder
// tree: the job behind the "Count Labels" dialog. The table is tab-separated
// text, one unit (a file, a time bin of a night, or a night) after another;
// each unit gives one row per label in byte order and, when asked, a
// "dummy" row for units without labels or for every unit. With a total
// period, every series of units is padded with dummy units from the
// period's start to its end. Bins are counted from noon within each night.
//
// Only files in folders exactly `levels` below the start folder are
// counted; the folder names below the start become the table's first
// columns. A series runs while the files keep going forward in time: a file
// earlier than the one before it (or the first of a folder that begins an
// earlier night) writes the units still open and begins again.
//
// The job runs on the calling thread (a worker); `progress` is called with
// the status text before each folder and each file and stops the job when
// it returns false. No Qt.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/VRT64.h"

struct LabelCountOptions {
    enum Format : int { kFile = 0, k1min, k5min, k10min, k15min, k30min, k1hour, kNight };
    enum Dummy : int { kNone = 0, kIfNoLabels = 1, kAlways = 2 };

    std::string startFolder;
    int levels = 0;  // folder fields, 0 to 4
    int format = kFile;
    bool byDay = false;  // bins stamped with their own time, not the night's
    int dummy = kNone;
    bool usePeriod = false;
    VRT64 from;
    VRT64 to;
};

class LabelCounting {
public:
    // The table file's suffix for a format ("_file.txt" ... "_night.txt").
    static std::string FormatSuffix(int format);
    // The bin length (us) of a format: 0 for a file, one day for a night.
    static std::int64_t BinLength(int format);
    // The bin of a time within its night: ((t - 12 h) mod 1 day) / length;
    // -1 for a night, -2 for a file.
    static int BinNumber(const VRT64& t, std::int64_t binLength);
    // The output name offered: the last output path without its file name's
    // part from the last '_' on (else without its extension; else the
    // folder and "output"), then the format's suffix.
    static std::string SuggestOutputName(const std::string& lastOutput, int format);

    // Counts and returns the table; false when stopped (the table then
    // holds the rows written so far). Files that cannot be read or have no
    // start time are skipped.
    bool Run(const LabelCountOptions& options, std::string& table,
             const std::function<bool(const std::string& status)>& progress = {});
    // Of the last run: the ZC files (both namings) of the counted folders,
    // and those of them that were read and counted.
    int FilesFound() const { return found_; }
    int FilesCounted() const { return counted_; }

private:
    void WriteUnit(const VRT64& stamp);
    void WriteRow(const VRT64& stamp, const std::string* label, int count);
    void Clear();
    void FinishSeries();
    void Restart(int n, int b);
    void AdvanceNight(int n, int b);
    void StartNight(int n, int b);
    void CloseNight();
    void OpenBin(int b);
    void CloseBin(int b);
    void DummyBins(int from, int to, int night);
    void DummyNights(int from, int to);
    VRT64 BinStart(int night, int bin) const;

    LabelCountOptions o_;
    std::string* out_ = nullptr;
    std::int64_t binLength_ = 0;
    bool nightPeriod_ = false, binPeriod_ = false;
    int firstNight_ = 0, lastNight_ = 0, firstBin_ = 0, lastBin_ = 0;
    int prevNight_ = 0, prevBin_ = 0;
    VRT64 nightTime_, binTime_;
    bool seriesOpen_ = false, nightOpen_ = false, binOpen_ = false;
    std::vector<std::string> fields_;      // of the folder being counted
    std::vector<std::string> unitFields_;  // of the unit being written
    std::string fileName_;
    std::map<std::string, int> labels_;  // byte order
    int files_ = 0;
    int found_ = 0;
    int counted_ = 0;
};
