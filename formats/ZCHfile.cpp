/*
 * Keeps a chain of records in a file of equal sectors: sector 0 is the store header, and each
 * record fills one sector with links to the previous and next one. Open either creates an empty
 * file for WriteRecord to append to, or opens an existing one whose links ReadFirstRecord and
 * ReadNextRecord follow. LoadSector reads a sector and ParseSector checks it; one that fails
 * leaves the current record, from which GetRecord and GetSpan copy, as it was. Writing has to end
 * with finish set or with Close, which then ends the chain and stores the counts.
 */
#include "formats/ZCHfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/RegularFile.h"
#include "formats/vyrFile.h"

namespace {

// A record sector: the links and span, the short name or the lengths, the
// ZC header from byte 48, then the long name and the extra bytes.
constexpr int kHeaderAt = 48;
// Each offset builds on the one before, so a change to kHeaderLength or kMaxName moves the later
// fields and breaks the reading of existing files.
constexpr int kNameAt = kHeaderAt + ZCHrecord::kHeaderLength;
constexpr int kExtraAt = kNameAt + ZCHrecord::kMaxName;

// Stores the low 32 bits, least significant byte first: 0x01020304 becomes 04 03 02 01.
void Put32(std::uint8_t* p, std::int64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
void Put64(std::uint8_t* p, std::int64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
}
std::int32_t Get32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}
std::int64_t Get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// Returns fewer than n bytes only at the end of the file and -1 on an error, so callers can tell a
// short file from a failed read. An interrupted or partial read just continues the loop.
int ReadAt(int fd, std::int64_t offset, std::uint8_t* to, int n) {
    int done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, to + done, static_cast<std::size_t>(n - done), offset + done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<int>(r);
    }
    return done;
}

// The header texts of a stored ZC header are 7-bit text (ZC files store
// them so). A set bit 7 there marks a damaged sector; the writer refuses
// such a header so that every sector it writes can be read back.
bool HeaderTextsAre7Bit(const std::uint8_t* header) {
    for (int i = 6; i <= 280; ++i)
        if (header[i] & 0x80) return false;
    for (int i = 304; i <= 335; ++i)
        if (header[i] & 0x80) return false;
    return true;
}

}  // namespace

void ZCHfile::Reset() {
    writable = false;
    errorText.clear();
    kind = kKind;
    version = kVersion;
    headerRead = recordLoaded = recordValid = false;
    sectorsUsed = recordCount = 0;
    sectorsInFile = 0;
    firstSector = 1;
    lastSector = 0;
    current = Loaded();
    currentSector = 0;
    walked.clear();
    finished = false;
}

void ZCHfile::Close() {
    if (fd >= 0 && writable && recordCount > 0 && !finished) {
        // The last record was written without finish: its next link points
        // past the end and the header still holds counts of 0.
        std::uint8_t zero[4] = {};
        WriteAt(static_cast<std::int64_t>(lastSector) * kSector + 4, zero, 4);
        std::uint8_t header[kSector];
        BuildStoreHeader(header);
        WriteAt(0, header, kSector);
        finished = true;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
    writable = false;
}

bool ZCHfile::WriteAt(std::int64_t offset, const std::uint8_t* bytes, int n) {
    int done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, bytes + done, static_cast<std::size_t>(n - done), offset + done);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure; going on could loop without progress.
        if (w <= 0) return false;
        done += static_cast<int>(w);
    }
    return true;
}

void ZCHfile::BuildStoreHeader(std::uint8_t* s) const {
    std::memset(s, ' ', kSector);
    std::memcpy(s, "Vireta", 6);
    s[6] = 0xFF;
    s[7] = 0xFF;
    Put32(s + 8, kind);
    Put32(s + 12, version);
    Put32(s + 16, sectorsUsed);
    Put32(s + 20, recordCount);
}

bool ZCHfile::Open(const std::string& p) {
    Close();
    Reset();
    path = p;
    RegularFile::Failure why = RegularFile::Failure::None;
    fd = RegularFile::Open(p, O_RDWR, &why);
    // The tests here and below depend on errno from the failed open, so no other call may come
    // between. A file that denies writing is opened for reading only.
    if (fd < 0 && why == RegularFile::Failure::OpenFailed && errno == EACCES) fd = RegularFile::Open(p, O_RDONLY, &why);
    if (fd < 0) {
        if (why == RegularFile::Failure::NotRegular) {
            errorText = RegularFile::NotRegularText(p);
            path.clear();
            return false;
        }
        if (errno != ENOENT) {
            errorText = "Cannot open " + p;
            path.clear();
            return false;
        }
        // O_EXCL makes this fail if the file has appeared since the first attempt, so an existing
        // file is not taken for a new one.
        fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            errorText = "Cannot create " + p;
            path.clear();
            return false;
        }
        writable = true;
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size >= kSector) {
        // Counts whole sectors after the header sector: a file of three and a half sectors gives
        // 2.
        const std::int64_t sectors = st.st_size / kSector - 1;
        sectorsInFile = static_cast<std::int32_t>(sectors > INT32_MAX ? INT32_MAX : sectors);
    }
    std::uint8_t first[2 * kSector];
    const int n = ReadAt(fd, 0, first, 2 * kSector);
    // One sector is a header without records, and two fill the buffer; any other count, including
    // 0 for an empty file, is refused.
    if (n != kSector && n != 2 * kSector) {
        errorText = "File corrupt - bad read count";
        Close();
        return false;
    }
    bool blanks = true;
    for (int i = 24; i < 32; ++i) blanks = blanks && first[i] == ' ';
    if (std::memcmp(first, "Vireta", 6) != 0 || first[6] != 0xFF || first[7] != 0xFF || !blanks) {
        errorText = "Header parse failed";
        return false;
    }
    // Has to precede ParseSector, which tests the next link against sectorsUsed.
    kind = Get32(first + 8);
    version = Get32(first + 12);
    sectorsUsed = Get32(first + 16);
    recordCount = Get32(first + 20);
    headerRead = true;
    if (n == 2 * kSector) {
        Loaded l;
        if (!ParseSector(first + kSector, l)) {
            errorText = "Data parse failed";
            return false;
        }
        current = l;
        recordLoaded = recordValid = true;
        BeginWalk(1);
    }
    return true;
}

void ZCHfile::BeginWalk(std::int32_t sector) {
    walked.assign(static_cast<std::size_t>(sectorsInFile) + 1, false);
    currentSector = sector;
    if (sector >= 0 && sector <= sectorsInFile) walked[static_cast<std::size_t>(sector)] = true;
}

// The range test comes first because seen has no slot beyond sectorsInFile. Sector 0 is the store
// header, and a link of 0 means the end of the chain, so it is no target.
bool ZCHfile::CanWalkTo(std::int32_t sector, const std::vector<bool>& seen) const {
    return sector > 0 && sector <= sectorsInFile && !seen[static_cast<std::size_t>(sector)];
}

// Appends one record after lastSector. The caller sets finish on the last one; without it the next
// link already names the sector of a record still to come, and Close has to reset that link if
// none follows.
bool ZCHfile::WriteRecord(const ZCHspan& span, ZCHrecord& record, bool finish) {
    if (fd < 0 || !writable) {
        errorText = "File not open";
        return false;
    }
    if (!vyrFile::IsBareFileName(record.GetName())) {
        errorText = "Not a bare file name: " + record.GetName();
        return false;
    }
    if (!HeaderTextsAre7Bit(record.header)) {
        errorText = "Header texts of " + record.GetName() + " are not 7-bit text";
        return false;
    }
    bool ok = true;
    if (lastSector == 0) {
        std::uint8_t header[kSector];
        BuildStoreHeader(header);
        ok = WriteAt(0, header, kSector);
    }
    std::uint8_t* s = buffer;
    std::memset(s, 0, kSector);
    Put32(s, lastSector);
    // The record itself goes to lastSector + 1. The first one lands in sector 1 with previous 0
    // and next 2, or next 0 when it is also the last.
    Put32(s + 4, finish ? 0 : lastSector + 2);
    Put32(s + 8, span.firstIndex);
    Put32(s + 12, span.lastIndex);
    Put64(s + 16, span.start.GetValue());
    Put64(s + 24, span.end.GetValue());
    const int nameLength = record.nameLength > 64 ? 64 : record.nameLength;
    const bool withExtra = record.extraCount >= 1 && record.extraCount <= 64;
    // A name of up to 16 bytes without extra bytes fits at offset 32; a name of 17, or 1 to 64
    // extra bytes, needs the long form. The 0 stored at offset 32 is how ParseSector recognises
    // the long form.
    if (withExtra || nameLength > 16) {
        Put32(s + 32, 0);
        Put32(s + 36, nameLength);
        Put32(s + 40, record.extraCount);
        Put32(s + 44, 1);
        std::memset(s + kNameAt, withExtra ? 0 : ' ', 128);
        std::memcpy(s + kNameAt, record.name, static_cast<std::size_t>(nameLength));
        if (nameLength < 64) s[kNameAt + nameLength] = 0;
        if (withExtra) {
            std::memset(s + kExtraAt, ' ', 64);
            std::memcpy(s + kExtraAt, record.extra, static_cast<std::size_t>(record.extraCount));
        }
    } else {
        std::memcpy(s + 32, record.name, static_cast<std::size_t>(nameLength));
        std::memset(s + kNameAt, ' ', 128);
    }
    // Comes before the copy so that whatever it changes in the header also goes into the sector.
    record.SetHeaderOffsets(kHeaderAt);
    std::memcpy(s + kHeaderAt, record.header, ZCHrecord::kHeaderLength);
    ok = WriteAt(static_cast<std::int64_t>(lastSector + 1) * kSector, s, kSector) && ok;
    current.previous = Get32(s);
    current.next = Get32(s + 4);
    current.first = span.firstIndex;
    current.last = span.lastIndex;
    current.start = span.start;
    current.end = span.end;
    current.record = record;
    // The three counters step together, so in a finished chain no next link exceeds sectorsUsed,
    // which ParseSector demands.
    ++sectorsUsed;
    ++recordCount;
    ++lastSector;
    if (finish) {
        std::uint8_t header[kSector];
        BuildStoreHeader(header);
        ok = WriteAt(0, header, kSector) && ok;
        finished = true;
    }
    if (!ok) errorText = "Write failed";
    return ok;
}

// Fills out before checking it, so after false its contents must not be used; the callers pass a
// temporary.
bool ZCHfile::ParseSector(const std::uint8_t* s, Loaded& out) const {
    out.previous = Get32(s);
    out.next = Get32(s + 4);
    out.first = Get32(s + 8);
    out.last = Get32(s + 12);
    out.start = VRT64(Get64(s + 16));
    out.end = VRT64(Get64(s + 24));
    ZCHrecord& r = out.record;
    r.Clear();
    if (Get32(s + 32) != 0) {
        // A 16-byte name fills the field without a terminator, hence the bounded length.
        r.SetName(reinterpret_cast<const char*>(s + 32),
                  static_cast<int>(strnlen(reinterpret_cast<const char*>(s + 32), 16)));
    } else {
        const std::int32_t extraLength = Get32(s + 40);
        const std::int32_t sectors = Get32(s + 44);
        const char* name = reinterpret_cast<const char*>(s + kNameAt);
        r.SetName(name, static_cast<int>(strnlen(name, ZCHrecord::kMaxName)));
        if (sectors == 1 && extraLength >= 0 && extraLength <= 64) {
            std::memcpy(r.extra, s + kExtraAt, static_cast<std::size_t>(extraLength));
            r.extraCount = extraLength;
        }
    }
    std::memcpy(r.header, s + kHeaderAt, ZCHrecord::kHeaderLength);
    // A span whose end equals its start fails too, in indices as well as in start and end values.
    // While the store header still holds counts of 0, a record that links onward is also refused.
    if (out.next > sectorsUsed || out.next < 0 || out.previous < 0 || out.last <= out.first || out.end <= out.start)
        return false;
    if (!HeaderTextsAre7Bit(r.header)) return false;
    // The name becomes part of a path when the ZCA file is split again: the
    // rule the writer applies. Bytes from 0x80 are allowed (file names are
    // the file system's bytes, UTF-8 here).
    return vyrFile::IsBareFileName(r.GetName());
}

bool ZCHfile::LoadSector(std::int32_t k) {
    if (fd < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "File not open loading %d", k);
        errorText = text;
        return false;
    }
    if (!headerRead || !recordLoaded || k <= 0 || k > sectorsUsed) {
        errorText = "No data to load";
        return false;
    }
    std::uint8_t s[kSector];
    const int n = ReadAt(fd, static_cast<std::int64_t>(k) * kSector, s, kSector);
    if (n < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "fseek() failed for sect %d", k);
        errorText = text;
        return false;
    }
    if (n < kSector) {
        errorText = "Bad read count";
        return false;
    }
    // Parsed into a temporary so that a failure leaves the current record in place.
    Loaded l;
    if (!ParseSector(s, l)) {
        errorText = "Data parse failed";
        return false;
    }
    current = l;
    recordValid = true;
    return true;
}

// Starts at sector 1 and follows the previous links until one is 0; the record reached that way is
// the first, whatever sector it is in.
bool ZCHfile::ReadFirstRecord() {
    if (fd < 0) {
        errorText = "File not open";
        return false;
    }
    if (!headerRead || !recordLoaded) {
        errorText = "File empty";
        return false;
    }
    if (!LoadSector(1)) return false;
    // The walk back visits each sector of the file at most once: a link to a
    // sector the file does not hold, or back to one already seen, marks the
    // store as damaged (the header's counts may be damaged too).
    std::vector<bool> seen(static_cast<std::size_t>(sectorsInFile) + 1, false);
    std::int32_t sector = 1;
    if (sectorsInFile >= 1) seen[1] = true;
    while (current.previous != 0) {
        const std::int32_t previous = current.previous;
        if (!CanWalkTo(previous, seen) || !LoadSector(previous)) {
            errorText = "File corrupt";
            return false;
        }
        sector = previous;
        seen[static_cast<std::size_t>(sector)] = true;
    }
    BeginWalk(sector);
    return true;
}

bool ZCHfile::ReadNextRecord() {
    if (fd < 0) {
        errorText = "File not open";
        return false;
    }
    if (recordValid && current.next != 0) {
        const std::int32_t next = current.next;
        if (static_cast<std::int32_t>(walked.size()) != sectorsInFile + 1) BeginWalk(currentSector);
        if (!CanWalkTo(next, walked)) {
            errorText = "File corrupt";
            return false;
        }
        if (!LoadSector(next)) return false;
        // LoadSector does not track the position, so it is set here, and only after the load
        // succeeded; a failed step leaves the walk at the same record.
        currentSector = next;
        walked[static_cast<std::size_t>(next)] = true;
        return true;
    }
    errorText = "No next record found";
    return false;
}

// Copies from current without moving along the chain, so repeated calls give the same record. The
// flags tested here are set by reading an existing file, not by WriteRecord.
bool ZCHfile::GetRecord(ZCHrecord& out) {
    if (!headerRead || !recordLoaded || !recordValid) {
        errorText = "No valid record loaded";
        return false;
    }
    out = current.record;
    return true;
}

bool ZCHfile::GetSpan(ZCHspan& out) {
    if (!headerRead || !recordLoaded || !recordValid) {
        errorText = "No valid record loaded";
        return false;
    }
    out.firstIndex = current.first;
    out.lastIndex = current.last;
    out.start = current.start;
    out.end = current.end;
    return true;
}
