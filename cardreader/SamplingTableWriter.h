#pragma once
// Writes a sampling strategy onto a card data file, and the text reports of
// the strategy a card holds ("SamplingTableReport.txt", "SamplingTable.txt",
// "SamplingTableCheck.txt"). Engine code: no windows; errors come back as
// the text the caller shows. Any one thread.
#include <cstdint>
#include <string>

#include "platform/Volume.h"

class SamplingStrategy;

// Whether the card data file at path may take a sampling strategy: it is
// readable, has at least 16 897 sectors and, unless it holds exactly 512
// table sectors, no data after its tables. On success fileSectors is its
// length in sectors and extraBlankSectors the old table sectors beyond 512
// to blank. False with `error` set ("Cannot read DAT file", "DAT file too
// small", "DAT file has data\n\n  Need to erase DAT file first").
bool CheckCardForSampling(const std::string& path, std::uint64_t& fileSectors, int& extraBlankSectors,
                          std::string& error);
inline constexpr std::uint64_t kSamplingMinimumSectors = 16'897;

// Writes the 512 sampling-table sectors (sectors 1..512), `extraBlankSectors`
// sectors of blanks after them, the sector count at offset 32 and the
// default table at offset 64 of the card data file at `path`, which holds
// `fileSectors` sectors. Every sector is generated in memory first, so a
// strategy that cannot be computed leaves the card untouched; the writes
// then go into the existing file (a card's file is the module's storage:
// it is never truncated nor replaced) and are flushed to the device. Other
// bytes of sector 0 and every data sector stay as they were. First a card
// that is mounted or held is refused (card::InUseRefusal, the mount table
// and sysfs read from `mounts`; card::OpenCardToWrite opens it) and the
// card is checked again as CheckCardForSampling does:
// it may have been swapped or written since the caller checked it.
// False with `error` set to the message to show.
bool WriteSamplingTables(const std::string& path, std::uint64_t fileSectors, int extraBlankSectors,
                         SamplingStrategy& strategy, std::string& error, const platform::VolumeSources& mounts = {});

// The check file: a key, the signature report with the default table's
// picture, then the report and picture of each table sector. Read from the
// card data file at cardPath; the output is replaced whole. False with
// `error` set ("Cannot open DAT file for reading", "Cannot open LOG file for
// writing", "File Exception").
bool WriteSamplingGraphic(const std::string& cardPath, const std::string& outputPath, SamplingStrategy& strategy,
                          std::string& error);
// The text WriteSamplingGraphic writes, from sector 0 and the table sectors
// that follow it in `sectors` (count of whole 512-byte sectors given).
std::string SamplingGraphicText(const std::uint8_t* sectors, int sectorCount, SamplingStrategy& strategy);

// The two report files of a card download: Open writes the signature
// report; AppendNight adds a night's table row and grid for consecutive
// table sectors (night index 0, 1, ...); Close replaces both files whole.
class SamplingReportFiles {
public:
    explicit SamplingReportFiles(SamplingStrategy& strategy) : strategy_(strategy) {}
    // Keeps the paths and writes the signature report of sector 0.
    bool WriteSamplingReport(const std::uint8_t* sector0, const std::string& reportPath, const std::string& tablePath);
    // A table sector, or nullptr to finish: both files are then written.
    bool AppendSamplingNight(const std::uint8_t* sector, int nightIndex);
    const std::string& ReportText() const { return report_; }
    const std::string& GetLastError() const { return error_; }

private:
    SamplingStrategy& strategy_;
    std::string reportPath_, tablePath_;
    std::string report_, table_, error_;
    bool open_ = false;
};
