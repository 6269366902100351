/*
 * Puts a computed sampling strategy onto a card data file, and turns the strategy a card holds
 * back into text. Writing runs the card check again, compares it with the caller's figures, builds
 * every sector in memory and only then writes by offset. The SamplingStrategy passed in carries
 * the state between calls: a Begin call, then Next calls until one returns empty or zero, so two
 * runs must not be interleaved on one object. Report text is likewise gathered whole in memory
 * before an output file is replaced.
 */
#include "cardreader/SamplingTableWriter.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "cardreader/CardDataFile.h"
#include "cardreader/CardMount.h"
#include "cardreader/CardScan.h"
#include "cardreader/SamplingStrategy.h"
#include "cardreader/SignatureSector.h"
#include "core/FileReplace.h"
#include "core/VRT64.h"

namespace {

constexpr int kSector = card::kSectorBytes;

// Repeats pwrite until all bytes are down, since one call may write fewer: if 600 of 1000 go out,
// the next asks for 400 at offset + 600.
bool WriteAt(int fd, const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        // An interrupted call wrote nothing, so done stands and the same piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too; going on would loop without progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool CheckCardForSampling(const std::string& path, std::uint64_t& fileSectors, int& extraBlankSectors,
                          std::string& error) {
    error.clear();
    CardHeader header;
    if (!ScanCardHeader(path, header)) {
        error = "Cannot read DAT file";
        return false;
    }
    if (header.sectorCount < kSamplingMinimumSectors) {
        error = "DAT file too small";
        return false;
    }
    int extra = 0;
    // With exactly 512 table sectors the layout already fits, so noData is not consulted and a
    // card with data passes. Any other count would move the start of the data, hence the demand
    // for none. A card with 600 table sectors gives extra = 88; one with fewer than 512 gives 0.
    if (header.tableSectors != SamplingStrategy::kTableSectors) {
        if (!header.noData) {
            error = "DAT file has data\n\n  Need to erase DAT file first";
            return false;
        }
        if (header.tableSectors > SamplingStrategy::kTableSectors)
            extra = header.tableSectors - SamplingStrategy::kTableSectors;
    }
    // Set only here, so after a refusal the caller's two values are unchanged.
    fileSectors = header.sectorCount;
    extraBlankSectors = extra;
    return true;
}

bool WriteSamplingTables(const std::string& path, std::uint64_t fileSectors, int extraBlankSectors, SamplingStrategy& s,
                         std::string& error, const platform::VolumeSources& mounts) {
    // An empty text means no refusal; error doubles as the result.
    error = card::InUseRefusal(path, mounts);
    if (!error.empty()) return false;
    // The user may have taken long over the strategy: the card in the
    // reader now must still be the one checked, and still without data.
    std::uint64_t nowSectors = 0;
    int nowExtra = 0;
    if (!CheckCardForSampling(path, nowSectors, nowExtra, error)) return false;
    if (nowSectors != fileSectors || nowExtra != extraBlankSectors) {
        error = "DAT file changed since it was checked\n\n  Start again";
        return false;
    }

    const int tables = SamplingStrategy::kTableSectors;
    // The sector count is a 32-bit field; the layout counts in int.
    const int sectors = fileSectors > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(fileSectors);
    // The negative test comes first, because the cast to unsigned would turn a negative sum into a
    // huge one. With 88 extra sectors the file needs at least 1 + 512 + 88 = 601.
    if (extraBlankSectors < 0 || fileSectors < static_cast<std::uint64_t>(1 + tables + extraBlankSectors)) {
        error = "Error finding start of sampling table\n";
        return false;
    }

    // Everything is generated before the card is touched.
    std::vector<std::uint8_t> area(static_cast<std::size_t>(tables + extraBlankSectors) * kSector, 0x20);
    s.SetSectorLayout(sectors, tables);
    if (!s.BeginTables()) {
        error = "Error initialising sampling table\n";
        return false;
    }
    // NextNight leaves each sector in s.sectorBuffer, so it is copied out before the next call. A
    // strategy of fewer nights than tables leaves the remaining sectors as the 0x20 filling; a
    // night beyond the last table sector is dropped.
    for (int n = 0;; ++n) {
        const int r = s.NextNight();
        if (r < 0) {
            error = "Error generating sampling table\n  A problem with the data presented\n";
            return false;
        }
        if (r == 0 || n >= tables) break;
        std::memcpy(area.data() + static_cast<std::size_t>(n) * kSector, s.sectorBuffer.data(), kSector);
    }
    s.SetSectorLayout(sectors, tables);
    if (!s.GenerateDefaultTable()) {
        error = "Error generating default sampling table\n  A problem with the data presented\n";
        return false;
    }
    std::uint8_t defaultTable[320];
    // Only the first 320 bytes of the generated sector are used, to fill bytes 64 to 383 of sector
    // 0.
    std::memcpy(defaultTable, s.sectorBuffer.data(), sizeof defaultTable);
    // Capped to fit the field, then stored low byte first whatever the host's order: 16897 is
    // 0x4201 and becomes 01 42 00 00.
    const std::uint32_t count = static_cast<std::uint32_t>(fileSectors > 0xFFFFFFFFull ? 0xFFFFFFFFull : fileSectors);
    const std::uint8_t countBytes[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                                        static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};

    // The card's file is the module's storage: written where it stands,
    // never truncated.
    const int fd = card::OpenCardToWrite(path, O_WRONLY, mounts, error);
    if (fd < 0) {
        if (error.empty()) error = "Cannot open DAT file for writing";
        return false;
    }
    // One write covers the tables and the blanks, starting at sector 1. Sector 0 is touched only
    // after it succeeds.
    bool ok = WriteAt(fd, area.data(), area.size(), kSector);
    if (!ok) error = "File Exception writing DAT file";
    if (ok && !WriteAt(fd, countBytes, 4, 32)) {
        ok = false;
        error = "Error seeking offset 32";
    }
    if (ok && !WriteAt(fd, defaultTable, sizeof defaultTable, 64)) {
        ok = false;
        error = "Error seeking offset 64";
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = "File Exception writing DAT file";
    }
    // close runs even after a failure, so the descriptor is released, but its own error is
    // reported only if nothing failed earlier.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = "File Exception writing DAT file";
    }
    return ok;
}

std::string SamplingGraphicText(const std::uint8_t* sectors, int sectorCount, SamplingStrategy& s) {
    std::string t =
        "Key to Sampling Table graphic summaries\n"
        "X    300 seconds in this 5 minute period\n"
        "#    > 200 but < 300 seconds\n"
        "+    > 100 but <= 200 seconds\n"
        "=    > 0   but <= 100 seconds\n"
        "-    0   seconds in this 5 minute period\n\n";
    if (sectorCount < 1) return t;
    // Draws 288 five-minute codes as eight rows of 36, three hours each, starting at 12:00. Row 4
    // thus starts at 24 hours, with codes + 144.
    auto pictures = [&t](const std::uint8_t* codes) {
        for (int r = 0; r < 8; ++r)
            t += SamplingStrategy::FormatGraphicSummary(VRT64(12 * VRT64::Hour + r * 3 * VRT64::Hour), codes + 36 * r);
        t += "\n";
    };
    t += s.BeginSignatureReport(sectors);
    for (std::string line; !(line = s.NextSignatureReportLine()).empty();) t += line;
    pictures(sectors + 96);
    // Sector 0 is no night, and sectors past the tables are ignored: 1 sector gives 0 nights, 600
    // give 512.
    const int nights = std::min(sectorCount - 1, SamplingStrategy::kTableSectors);
    for (int n = 0; n < nights; ++n) {
        const std::uint8_t* sector = sectors + static_cast<std::size_t>(n + 1) * kSector;
        t += s.BeginNightReport(n, sector);
        for (std::string line; !(line = s.NextNightReportLine()).empty();) t += line;
        pictures(sector + 96);
    }
    return t;
}

bool WriteSamplingGraphic(const std::string& cardPath, const std::string& outputPath, SamplingStrategy& s,
                          std::string& error) {
    error.clear();
    CardDataFile card;
    if (!card.Open(cardPath)) {
        error = "Cannot open DAT file for reading";
        return false;
    }
    const int want = 1 + SamplingStrategy::kTableSectors;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(want) * kSector);
    const long got = card.ReadSectors(0, want, bytes.data());
    if (got < 0) {
        error = "File Exception";
        return false;
    }
    // A short sector at the end is left out, as a short read skips it.
    const int whole = static_cast<int>(got / kSector);
    // The text is finished before the output is begun, so a card that cannot be read leaves an
    // earlier output file alone.
    const std::string text = SamplingGraphicText(bytes.data(), whole, s);
    FileReplace out;
    if (out.Begin(outputPath) != FileReplace::Done) {
        error = "Cannot open LOG file for writing";
        return false;
    }
    if (!out.Write(text.data(), text.size()) || out.Commit() != FileReplace::Done) {
        error = "File Exception";
        return false;
    }
    return true;
}

bool SamplingReportFiles::WriteSamplingReport(const std::uint8_t* sector0, const std::string& reportPath,
                                              const std::string& tablePath) {
    reportPath_ = reportPath;
    tablePath_ = tablePath;
    // Assigning rather than appending starts a new report, dropping whatever an earlier one had
    // gathered.
    report_ = strategy_.BeginSignatureReport(sector0);
    for (std::string line; !(line = strategy_.NextSignatureReportLine()).empty();) report_ += line;
    table_.clear();
    open_ = true;
    return true;
}

bool SamplingReportFiles::AppendSamplingNight(const std::uint8_t* sector, int nightIndex) {
    if (!open_) {
        error_ = "No sampling report open";
        return false;
    }
    if (sector) {
        // The heading depends on index 0, so a run starting at another index has none.
        if (nightIndex == 0) report_ += SamplingStrategy::FormatNightTableHeader();
        report_ += strategy_.FormatNightTableRow(nightIndex, sector);
        // FormatSlotGrid sets up the night whose rows FormatSlotGridRow then returns, until an
        // empty one.
        table_ += strategy_.FormatSlotGrid(nightIndex, sector);
        for (std::string row; !(row = strategy_.FormatSlotGridRow()).empty();) table_ += row;
        return true;
    }
    // Closed before writing, so a failed finish cannot be repeated without starting a new report.
    open_ = false;
    const bool a = FileReplace::Replace(reportPath_, {{report_.data(), report_.size()}}) == FileReplace::Done;
    // Tried even if the first replacement failed, so one file may be new while the other is not.
    const bool b = FileReplace::Replace(tablePath_, {{table_.data(), table_.size()}}) == FileReplace::Done;
    if (!a || !b) error_ = "File Exception";
    return a && b;
}
