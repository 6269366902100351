/*
 * Rebuilds a card data file in two passes. ScanFile reads the input once and records in a Scan,
 * for every accepted data sector, the number it carries and its position in the file. Write sorts
 * that list by number, drops duplicates and copies the sectors from the same input behind its
 * first sector. The Scan is the only link between the passes, so Write needs a filled one and the
 * input unchanged. ReportText words the question between the passes, FinalText the result.
 */
#include "cardreader/FileFixer.h"

#include <algorithm>

#include "cardreader/CardDataFile.h"
#include "cardreader/SignatureSector.h"
#include "core/FileReplace.h"

namespace {
constexpr int kSector = card::kSectorBytes;
constexpr int kChunkSectors = 4096;
}  // namespace

FileFixer::Result FileFixer::ScanFile(const std::string& input, std::uint64_t numberLimit, const std::atomic<int>& stop,
                                      const Progress& progress, Scan& scan) {
    Result r;
    scan = Scan{};
    CardDataFile f;
    if (!f.Open(input)) {
        r.message = "Couldn't open input file";
        return r;
    }
    // Read in pieces of up to 2 MB (a small file needs no more than itself).
    const std::uint64_t sectors = f.SizeBytes() / kSector;
    // At least 1, since the signature sector is read into this buffer even when the file holds no
    // whole sector. A file of 10 sectors gets a chunk of 10; reading from sector 1 yields 9, and
    // that short read ends the loop.
    const int chunk = static_cast<int>(std::clamp<std::uint64_t>(sectors, 1, kChunkSectors));
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(chunk) * kSector);
    r.message = f.ReadSignatureSector(buf.data());
    if (!r.message.empty()) return r;
    // Room for every sector of the file (up to a 4 GB card's), so the list
    // is not copied as it grows.
    scan.places.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(sectors, std::uint64_t{1} << 23)));
    for (std::uint64_t first = 1;; first += static_cast<std::uint64_t>(chunk)) {
        const long got = f.ReadSectors(first, chunk, buf.data());
        if (got < 0) {
            r.message = "ERROR - File Exception";
            return r;
        }
        // Bytes of an incomplete last sector are dropped by the division.
        const long whole = got / kSector;
        for (long i = 0; i < whole; ++i) {
            const std::uint8_t* s = buf.data() + i * kSector;
            const std::uint64_t n = first + static_cast<std::uint64_t>(i);
            if (n % 1024 == 0 && progress) progress("Scanning file sector " + std::to_string(n));
            if (!card::IsFixerDataSector(s, false)) continue;
            const std::uint32_t k = card::FixerSectorNumber(s);
            // The limit is exclusive: with 1000, number 999 is listed and 1000 is only counted, so
            // Write never copies it.
            if (k >= numberLimit) {
                ++scan.outOfRange;
                continue;
            }
            scan.counts.Add(k);
            scan.places.emplace_back(k, n);
        }
        // Looked at once per chunk, so a stop takes effect after the current chunk; the scan then
        // holds only what was read so far.
        if (stop.load()) {
            r.message = "Process stopped by user";
            return r;
        }
        if (whole < chunk) break;
    }
    r.ok = true;
    return r;
}

std::string FileFixer::ReportText(const Scan& scan) {
    if (scan.counts.dataSectors == 0) return {};
    return "Scanned input file\n" + scan.counts.Lines() + "\n\nContinue ?";
}

std::string FileFixer::FinalText(const FixerCounts& written) {
    return "Generated repaired file\n" + written.Lines("Valid data sectors written");
}

FileFixer::Result FileFixer::Write(const std::string& input, const Scan& scan, const std::string& outputPath,
                                   const std::atomic<int>& stop, const Progress& progress) {
    Result r;
    if (scan.places.empty()) {
        r.message = "No data found, operation aborted";
        return r;
    }
    CardDataFile in;
    if (!in.Open(input)) {
        r.message = "Couldn't open input file";
        return r;
    }
    // Sorted by number; of equal numbers the last in the file is kept.
    auto order = scan.places;
    // Must be stable: places were added in file order, and the loop below relies on that order
    // among equal numbers. (7,20), (5,21), (7,30) sorts to (5,21), (7,20), (7,30) and leaves
    // (5,21), (7,30).
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::uint32_t, std::uint64_t>> keep;
    keep.reserve(order.size());
    for (const auto& p : order) {
        if (!keep.empty() && keep.back().first == p.first)
            keep.back() = p;
        else
            keep.push_back(p);
    }

    FileReplace out;
    if (out.Begin(outputPath) != FileReplace::Done) {
        r.message = "Couldn't open output file";
        return r;
    }
    std::uint8_t s[kSector];
    if (in.ReadSector(0, s) < kSector) {
        out.Abort();
        r.message = "ERROR - Couldn't read first sector";
        return r;
    }
    std::vector<std::uint8_t> chunk;
    chunk.reserve(std::size_t{kChunkSectors} * kSector);
    // The first sector counts towards the chunk, so the first full write carries it and 4095 data
    // sectors.
    chunk.insert(chunk.end(), s, s + kSector);
    std::uint64_t n = 0;
    for (const auto& p : keep) {
        // The scan's tests are repeated on the second read, along with the number it recorded.
        if (in.ReadSector(p.second, s) < kSector || !card::IsFixerDataSector(s, false) ||
            card::FixerSectorNumber(s) != p.first) {
            // The file changed under us.
            out.Abort();
            r.message = "ERROR - File Exception";
            return r;
        }
        chunk.insert(chunk.end(), s, s + kSector);
        // Counted when buffered, before reaching the output. Missing numbers leave no gap: sectors
        // 5 and 9 end up side by side.
        r.written.Add(p.first);
        if (++n % 1024 == 0) {
            if (progress) progress("Cleaning up sector " + std::to_string(n));
            if (stop.load()) {
                out.Abort();
                r.message = "Process stopped by user";
                return r;
            }
        }
        if (chunk.size() >= std::size_t{kChunkSectors} * kSector) {
            if (!out.Write(chunk.data(), chunk.size())) {
                r.message = "ERROR - File Exception";
                return r;
            }
            chunk.clear();
        }
    }
    // Empty when the last sector just filled a chunk, as with 4095 data sectors.
    if (!chunk.empty() && !out.Write(chunk.data(), chunk.size())) {
        r.message = "ERROR - File Exception";
        return r;
    }
    if (out.Commit() != FileReplace::Done) {
        r.message = "ERROR - File Exception";
        return r;
    }
    r.ok = true;
    r.message = "File fixing complete";
    return r;
}
