/*
 * Rebuilds a data file from a raw volume in two passes that share a Scan. ScanVolume reads the
 * volume once and records where the signature and the first data sector lie and which sector
 * numbers occur. Write needs that Scan unchanged and the same volume: it lays down the signature
 * sector and a run of blanks, then reads the volume again and puts each data sector at the place
 * its number gives. The output is built through FileReplace, so it takes its final place at Commit
 * and error paths abort it.
 */
#include "cardreader/DiskFixer.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "cardreader/SignatureSector.h"
#include "core/FileReplace.h"

namespace {

constexpr int kSector = card::kSectorBytes;

// Lets the reader of data-sector numbers serve for a count field starting at p, by passing the
// byte before p as the sector start.
std::uint32_t SectorNumberAt(const std::uint8_t* p) { return card::FixerSectorNumber(p - 1); }

// Goes on after a short write or an interrupted call. A result of 0 counts as failure, since the
// loop would otherwise never end.
bool PWriteAll(int fd, const std::uint8_t* b, std::size_t count, off_t at) {
    while (count > 0) {
        const ssize_t w = ::pwrite(fd, b, count, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        b += w;
        at += w;
        count -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

DiskFixer::Result DiskFixer::ScanVolume(platform::SectorFetcher& volume, const std::atomic<int>& stop,
                                        const Progress& progress, Scan& scan) {
    Result r;
    scan = Scan{};
    volume.ResetWindow();
    // Sector 0 is fetched to show that the volume can be read and to set the position; its content
    // is not examined, and Next goes on from sector 1.
    if (!volume.Fetch(0)) {
        r.message = "ERROR - Couldn't read disk";
        return r;
    }
    const std::uint64_t total = volume.TotalSectors();
    std::uint64_t n = 1;
    for (; n < total; ++n) {
        const std::uint8_t* s = volume.Next();
        if (!s) break;
        if (n % 100 == 0 && progress) progress("Scanning file sector " + std::to_string(n));
        if (!scan.signatureFound && card::HasSignaturePrefix(s)) {
            scan.signatureFound = true;
            scan.signaturePosition = n;
            scan.sectorCount = SectorNumberAt(s + 32);
            // A count of 0 at offset 32 falls back to the field at offset 52.
            if (scan.sectorCount == 0) scan.sectorCount = SectorNumberAt(s + 52);
        }
        if (card::IsFixerDataSector(s, true)) {
            const std::uint32_t k = card::FixerSectorNumber(s);
            if (k >= total) {
                ++scan.outOfRange;
            } else {
                if (scan.counts.dataSectors == 0) scan.firstDataPosition = n;
                scan.counts.Add(k);
            }
        }
        if (stop.load()) {
            r.message = "Process stopped by user";
            return r;
        }
    }
    // Next can return null before the total is reached. With an error text that is a read failure;
    // without one the scan ends there and still succeeds.
    if (!volume.Error().empty() && n < total) {
        r.message = "ERROR - File Exception reading disk";
        return r;
    }
    scan.lastScanned = n > 0 ? n - 1 : 0;
    r.ok = true;
    r.message = "Scanned  file sector " + std::to_string(scan.lastScanned);
    return r;
}

std::string DiskFixer::ReportText(const Scan& scan) {
    if (scan.counts.dataSectors == 0) return {};
    std::string text = "Scanned input disk\n" + scan.counts.Lines();
    if (scan.signatureFound) return text + "\n\nContinue ?";
    return text + "\n\nNo Signature Sector found but data present\n\nTry to reconstitute file ?";
}

DiskFixer::Result DiskFixer::Write(platform::SectorFetcher& volume, const Scan& scan, const std::string& outputPath,
                                   const std::atomic<int>& stop, const Progress& progress) {
    Result r;
    // The offsets and the length below are computed from minimum and maximum, which mean something
    // only once a data sector was counted.
    if (scan.counts.dataSectors == 0) {
        r.message = "No data found, operation aborted";
        return r;
    }
    if (volume.Holds(outputPath)) {
        r.message = "ERROR - The output file must not be on the drive being recovered";
        return r;
    }
    FileReplace out;
    if (out.Begin(outputPath) != FileReplace::Done) {
        r.message = "Couldn't open output file";
        return r;
    }
    const int fd = out.Descriptor();
    auto failed = [&] {
        out.Abort();
        r.message = "ERROR - File Exception transferring data";
        return r;
    };
    std::uint8_t s0[kSector];
    if (scan.signatureFound) {
        volume.ResetWindow();
        const std::uint8_t* s = volume.Fetch(scan.signaturePosition);
        if (!s) {
            out.Abort();
            r.message = "ERROR - Couldn't read disk again";
            return r;
        }
        std::memcpy(s0, s, kSector);
    } else {
        // Without a signature sector on the volume one is made up on a blank fill. Both count
        // fields that ScanVolume looks at, offsets 32 and 52, are set to 0.
        std::memset(s0, card::kBlank, kSector);
        std::memcpy(s0, card::DatFileSignature, card::kSignatureBytes);
        std::memset(s0 + 32, 0, 16);  // count, delay, begin, end
        s0[48] = 1;
        std::memset(s0 + 52, 0, 4);
    }
    if (!PWriteAll(fd, s0, kSector, 0)) return failed();

    // Blank sectors, as many as data sectors were found.
    std::uint64_t left = scan.counts.dataSectors;
    // The buffer is capped at 4096 sectors, so memory does not grow with the card: 10000 data
    // sectors go out as 4096, 4096 and 1808.
    const std::vector<std::uint8_t> blanks(static_cast<std::size_t>(std::min<std::uint64_t>(left, 4096)) * kSector,
                                           card::kBlank);
    std::uint64_t inFile = 1;
    while (left > 0) {
        const std::uint64_t piece = left > 4096 ? 4096 : left;
        if (!PWriteAll(fd, blanks.data(), piece * kSector, static_cast<off_t>(inFile * kSector))) return failed();
        inFile += piece;
        left -= piece;
        if (progress) progress("Sectors written " + std::to_string(inFile));
        if (stop.load()) {
            out.Abort();
            r.message = "Process stopped by user";
            return r;
        }
    }

    // Pass 2: every data sector found in pass 1 goes to its place; the pass
    // ends when all of them are written (not at the highest number: in a
    // shuffled card it may come before others).
    volume.ResetWindow();
    const std::uint8_t* s = volume.Fetch(scan.firstDataPosition);
    if (!s) {
        out.Abort();
        r.message = "ERROR - Couldn't re-read disk data";
        return r;
    }
    const std::uint64_t total = volume.TotalSectors();
    std::uint64_t copied = 0;
    for (std::uint64_t n = scan.firstDataPosition; s && copied < scan.counts.dataSectors; ++n) {
        if (card::IsFixerDataSector(s, true)) {
            const std::uint32_t k = card::FixerSectorNumber(s);
            // The range test keeps the subtraction below from wrapping and the write within the
            // final length. With minimum 100, sector 103 goes to file sector 4. Two sectors with
            // the same number share one place, and the one written later stays.
            if (k < total && k >= scan.counts.minimum && k <= scan.counts.maximum) {
                const off_t at = static_cast<off_t>((std::uint64_t{k} - scan.counts.minimum + 1) * kSector);
                if (!PWriteAll(fd, s, kSector, at)) return failed();
                ++copied;
            }
        }
        if (n % 100 == 0 && progress) progress("Reading disk sector " + std::to_string(n));
        if (stop.load()) {
            out.Abort();
            r.message = "Process stopped by user";
            return r;
        }
        if (copied < scan.counts.dataSectors) s = volume.Next();
    }
    // The file ends with the sector of the highest number.
    const off_t length = static_cast<off_t>((std::uint64_t{scan.counts.maximum} - scan.counts.minimum + 2) * kSector);
    if (::ftruncate(fd, length) != 0) return failed();
    if (out.Commit() != FileReplace::Done) {
        r.message = "ERROR - File Exception transferring data";
        return r;
    }
    r.ok = true;
    r.message = "Pass 2 data recovery complete";
    return r;
}
