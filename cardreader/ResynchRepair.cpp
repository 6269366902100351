/*
 * Copies a card data file sector by sector while a decoder walks through its records. Time stamps
 * are collected until a resynchronisation record arrives; if one of its two times is implausible,
 * their difference corrects the collected stamps in the copy. Sectors already written are read
 * back and patched, and the sector in hand is patched in memory. The input stays unchanged, and
 * the output is committed after the whole pass has succeeded.
 */
#include "cardreader/ResynchRepair.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cardreader/CardDataFile.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/SignatureSector.h"
#include "core/FileReplace.h"
#include "core/VRT64.h"
#include "core/VRTkorvo.h"

namespace {

namespace E = SectorEvent;

constexpr int kSector = card::kSectorBytes;

// Where a decoded time sits in the file, so that it can be rewritten once a later record reveals
// the clock error.
struct Stamp {
    VRT64 time;
    int offset;  // of the first time byte in its sector
    std::uint64_t sector;
};

// The module's seven time bytes of t.
void Pack(VRT64 t, std::uint8_t* out) {
    const VRTkorvo k(t.GetValue());
    const std::uint8_t b[7] = {k.ticks, k.tenths, k.second, k.minute, k.hour, k.day, k.block};
    std::memcpy(out, b, 7);
}

bool WriteAt(int fd, const std::uint8_t* bytes, std::uint64_t sector) {
    return ::pwrite(fd, bytes, kSector, static_cast<off_t>(sector * kSector)) == kSector;
}

bool ReadAt(int fd, std::uint8_t* bytes, std::uint64_t sector) {
    return ::pread(fd, bytes, kSector, static_cast<off_t>(sector * kSector)) == kSector;
}

}  // namespace

bool PlausibleClockTime(VRT64 t) {
    static const VRT64 kFrom(2005, 1, 1, 0, 0, 0, 0), kTo(2099, 12, 31, 0, 0, 0, 0);
    return t > kFrom && t < kTo;
}

VRT64 ClockAsSet(VRT64 a, VRT64 o) { return !PlausibleClockTime(o) && PlausibleClockTime(a) ? a : o; }

ResynchRepairResult RepairResynchTimes(const std::string& in, const std::string& out, const std::atomic<int>& stop,
                                       const std::function<void(const std::string&)>& progress) {
    ResynchRepairResult result;
    CardDataFile card;
    if (!card.Open(in)) {
        result.message = "Couldn't open input file";
        return result;
    }
    FileReplace copy;
    if (copy.Begin(out) != FileReplace::Done) {
        result.message = "Couldn't open output file";
        return result;
    }
    const int fd = copy.Descriptor();
    std::uint8_t sector[kSector], output[kSector], earlier[kSector];
    result.message = card.ReadSignatureSector(sector);
    if (!result.message.empty()) {
        copy.Abort();
        return result;
    }
    bool ok = WriteAt(fd, sector, 0);
    CardSectorDecoder d;
    // The decoder is attached once to this buffer, so each later sector must be read into the same
    // buffer.
    d.AttachSector(sector);
    std::vector<Stamp> stamps;
    stamps.reserve(32);
    std::uint64_t n = 1;
    for (; ok; ++n) {
        if (stop.load()) {
            // The message is still empty here, which tells the caller that the run was stopped and
            // did not fail.
            copy.Abort();
            return result;
        }
        if (card.ReadSector(n, sector) != kSector) break;
        if (n % 1024 == 0 && progress) {
            char text[64];
            std::snprintf(text, sizeof text, "Scanning file sector %lu", static_cast<unsigned long>(n));
            progress(text);
        }
        // The first sector without this lead byte ends the copy; neither it nor what follows is
        // written.
        if (sector[0] != 0xF0) break;
        // Corrections go into this second buffer, so the decoder keeps reading the original bytes.
        std::memcpy(output, sector, kSector);
        d.readIndex = 0;
        while (d.readIndex < kSector) {
            const int e = d.NextEvent();
            // Nothing more in this sector is decoded after these events, but the sector is still
            // copied and the collected stamps are kept.
            if (e == E::CrcMismatch || e == E::BadSectorType || e == E::CrcModeMissing || e == E::Signature ||
                e == E::TableSector)
                break;
            if (e == E::Restart || e == E::DataEnd || e == E::Overflow || e == E::Powerdown || e == E::ClockCheck ||
                e == E::GpsBlock || e == E::WaveEnd || e == E::MoistrixBlock || e == E::WaveStart) {
                stamps.push_back({d.timeA, d.recordOffset, n});
                if (e == E::MoistrixBlock || e == E::WaveStart) break;
            } else if (e == E::ElkBlock) {
                break;
            } else if (e == E::TimePair) {
                const VRT64 a = d.timeA, o = d.timeB;
                VRT64 shift;
                int badOffset = -1;
                // The bytes of the two times (one further in the 0x81 form).
                const int first = d.recordOffset + (sector[d.recordOffset] == 0x81 ? 1 : 0);
                if (!PlausibleClockTime(a) && PlausibleClockTime(o)) {
                    // The error is bad time minus good time. If the first time reads 10 days
                    // behind the second, the shift is minus 10 days, and subtracting it moves each
                    // stamp 10 days forward.
                    shift = a - o;
                    badOffset = first;
                } else if (!PlausibleClockTime(o) && PlausibleClockTime(a)) {
                    shift = o - a;
                    // The second time follows the seven bytes of the first.
                    badOffset = first + 7;
                }
                if (badOffset >= 0) {
                    ++result.corrections;
                    for (const Stamp& s : stamps) {
                        std::uint8_t packed[7];
                        Pack(s.time - shift, packed);
                        if (s.sector < n) {
                            // This sector is already in the copy, perhaps with earlier
                            // corrections, so it is read back from there and not from the input.
                            ok = ok && ReadAt(fd, earlier, s.sector);
                            std::memcpy(earlier + s.offset, packed, 7);
                            ok = ok && WriteAt(fd, earlier, s.sector);
                        } else if (s.offset != 7) {
                            std::memcpy(output + s.offset, packed, 7);
                        }
                    }
                    // Subtracting the shift turns the bad time into the good one.
                    Pack((badOffset == first ? a : o) - shift, output + badOffset);
                }
                // Cleared after every such record, plausible or not, because a clock error applies
                // to the stamps since the previous one.
                stamps.clear();
            }
        }
        ok = ok && WriteAt(fd, output, n);
    }
    // The loop leaves n one past the last sector copied. Sector 0 is not counted: sectors 0 to 10
    // give 10.
    result.sectors = n - 1;
    if (!ok || copy.Commit() != FileReplace::Done) {
        copy.Abort();
        result.message = "ERROR - File Exception";
        return result;
    }
    result.written = true;
    char text[96];
    std::snprintf(text, sizeof text, "Bad Resynch Times: %lu sectors copied, %d corrections",
                  static_cast<unsigned long>(result.sectors), result.corrections);
    result.message = text;
    return result;
}
