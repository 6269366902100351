/*
 * Loads zero-crossing recordings: checks and takes over a file's header, decodes the bytes after
 * it into timed points and works out a frequency for them. LoadFile reads the bytes into a kept
 * buffer and hands them to Decode, which parses the header and lets the decoder write through
 * RingSink; ComputeFrequencies follows unless it is left out. ReadHeader takes a header alone,
 * straight from the file. Times, statuses and frequencies are parallel rings sharing head, tail
 * and mask. Failures leave their reason in errorText, and the rings and buffer are reused from one
 * load to the next.
 */
#include "formats/vyrFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/PathString.h"
#include "core/TextRules.h"
#include "formats/ZcFileHeader.h"
#include "core/RegularFile.h"

namespace {

using H = ZcFileHeader;

// Fewer bytes read than this are not decoded at all.
constexpr int kShortestDecoded = 200;

// Reads up to n bytes; the count read, or -1 after a read error.
int ReadFully(int fd, std::uint8_t* to, int n) {
    // One read may return less than asked, so it goes on until n bytes are there or the file ends.
    // A count below n therefore means the end of the file; an interrupted read is simply repeated.
    int done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, to + done, static_cast<std::size_t>(n - done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<int>(r);
    }
    return done;
}

// atoi over a fixed number of characters: leading blanks, a sign, digits.
long NumberIn(const std::uint8_t* p, int n) {
    // Header numbers have no terminator, so they are copied into a zeroed buffer first; n must
    // stay below 24 to leave one. Text without digits gives 0, and "12 4" gives 12.
    char text[24] = {};
    std::memcpy(text, p, static_cast<std::size_t>(n));
    return std::strtol(text, nullptr, 10);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

vyrFile::vyrFile() {
    BlankTexts();
    std::memset(idCode, ' ', 6);
    std::strcpy(zone, "---");
    BuildFixedLines();
    // Until this call the rings have no storage.
    SetRingSize(kDefaultRingSize);
    dataOffset = H::kHeaderLength;
    extraLength = 0;
}

vyrFile::~vyrFile() { HoldFolderOpen(false); }

// Switching on opens nothing yet: FolderToOpenFrom does that at the next load. Switching off
// closes the descriptor at once.
void vyrFile::HoldFolderOpen(bool on) {
    holdFolder = on;
    if (heldFolderFd >= 0 && !on) {
        ::close(heldFolderFd);
        heldFolderFd = -1;
        heldFolder.clear();
    }
}

// The folder of fullPath as a descriptor to open its name from: the held
// folder, opened when it changes; AT_FDCWD (the whole path is opened) when
// no folder is held or fullPath is not folderPart + fileName.
int vyrFile::FolderToOpenFrom() {
    // With folder "/a/b/" and name "x.zc" the lengths 5 and 4 must add up to the 9 of "/a/b/x.zc",
    // and the path must begin with the folder. Otherwise opening the name from the folder could
    // reach another file than fullPath.
    if (!holdFolder || folderPart.empty() || fullPath.size() != folderPart.size() + fileName.size() ||
        fullPath.compare(0, folderPart.size(), folderPart) != 0)
        return AT_FDCWD;
    if (heldFolderFd >= 0 && heldFolder != folderPart) {
        ::close(heldFolderFd);
        heldFolderFd = -1;
    }
    if (heldFolderFd < 0) {
        // An O_PATH descriptor cannot be read, but it serves as the starting point for opening
        // names, which spares looking up the whole path for each file.
        heldFolderFd = ::open(folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        heldFolder = heldFolderFd >= 0 ? folderPart : std::string();
        // Asked once per opened folder and remembered, as ReadRawSized needs the answer for each
        // file.
        heldFolderReadsWhole = heldFolderFd >= 0 && RegularFile::ShortReadsEndFiles(heldFolderFd);
    }
    return heldFolderFd >= 0 ? heldFolderFd : AT_FDCWD;
}

// Takes printf arguments and replaces the previous error text; it does not notify the user, which
// is what Show is for.
void vyrFile::Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    errorText = TextRules::VPrintf(format, args);
    va_end(args);
}

void vyrFile::Show(const std::string& text) {
    if (messageHandler) messageHandler(text);
}

bool vyrFile::IsBareFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Where char is signed, bytes of 0x80 and above would be negative and count as control
        // characters; unsigned, they pass, so UTF-8 names are accepted.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// The field needs width + 1 bytes. Text is cut at the width or at its first NUL and filled up with
// blanks: "ab" in a field of 4 becomes "ab" and two blanks, then the terminator.
void vyrFile::SetText(char* field, int width, const std::string& text) {
    int i = 0;
    for (; i < width && i < static_cast<int>(text.size()) && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < width; ++i) field[i] = ' ';
    field[width] = '\0';
}

// Spans of 10 and 10.5 seconds give a gain of 0.500000 s. Two equal spans other than zero still
// write a note, a loss of 0.
void vyrFile::AddClockNote(double clockSpan, double intervalSpan) {
    if (clockSpan == 0 && intervalSpan == 0) {
        SetText(note1, 80, "");
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text,
                  clockSpan < intervalSpan ? "Interval gain up to %10.6lf s" : "Interval loss up to %10.6lf s",
                  std::fabs(clockSpan - intervalSpan));
    SetText(note1, 80, text);
}

// The widths 8, 8, 40, 50, 16, 73 and 80 add up to the 275 characters that SetHeaderTexts and
// GetHeaderTexts exchange.
void vyrFile::BlankTexts() {
    SetText(tape, 8, "");
    SetText(dateText, 8, "");
    SetText(loc, 40, "");
    SetText(species, 50, "");
    SetText(spec, 16, "");
    SetText(note, 73, "");
    SetText(note1, 80, "");
}

// Leaves startTime and nightNumber alone; ApplyDateBlock and SetDateBlockFromTime set those.
void vyrFile::ClearDateIdPosition() {
    year = month = day = hour = minute = second = hundredths = microWord = 0;
    SetText(idCode, 6, "");
    positionForm = 0;
    latitude = longitude = easting = northing = 0;
    altitude = 0;
    altitudeKnown = true;
    datum[0] = '\0';
    std::strcpy(zone, "---");
    positionPresent = false;
}

// --- paths -------------------------------------------------------------------------

void vyrFile::SetPathName(const std::string& path) {
    fullPath = path;
    folderPart = PathString::FolderPart(path);
    fileName = PathString::NamePart(path);
}

// More than a getter: it also takes back writtenFlag, which QueueWritten raises. The queue of
// written files is not touched.
std::string vyrFile::GetPathName() {
    writtenFlag = false;
    return fullPath;
}

// Hands out the oldest path first; with an empty queue path keeps its value.
bool vyrFile::TakeWrittenFile(std::string& path) {
    if (writtenFiles.empty()) return false;
    path = std::move(writtenFiles.front());
    writtenFiles.pop_front();
    return true;
}

void vyrFile::QueueWritten(const std::string& path) {
    writtenFlag = true;
    writtenFiles.push_back(path);
}

// The parts are joined as they are, so root and folder must bring their own closing separators.
int vyrFile::OpenHeader(const std::string& root, const std::string& folder, const std::string& name) {
    relativePath = folder;
    fullPath = root + folder + name;
    folderPart = root + folder;
    fileName = name;
    return ReadHeader();
}

int vyrFile::RereadHeader() {
    headerValid = false;
    if (fullPath.empty()) return 0;
    return ReadHeader();
}

// Sets the date fields from the name and returns 1, or returns 0 with year 0, which ApplyDateBlock
// takes as "no date". The short form packs year and month into one character each: "G3142130.05#"
// is 2006-03-14 21:30:05.
int vyrFile::TimeFromFileName() {
    const std::string& n = fileName;
    auto fail = [&] {
        year = 0;
        return 0;
    };
    // Years after 2025 have no year character: such files are named
    // "_YYYYMMDD_hhmmss.zc".
    if (n.size() >= 16 && n[0] == '_' && n[9] == '_') {
        VRT64 t;
        t.ParseWithPattern("YYYYMMDD_hhmmss", n.substr(1, 15));
        if (t == 0 || t == VRT64(VRT64::Invalid)) return fail();
        int us = 0;
        t.GetFields(year, month, day, hour, minute, second, us);
        hundredths = 0;
        microWord = 0;
        return 1;
    }
    if (n.size() < 11) return fail();
    // Digits cover 1990 to 1999 and letters of either case 2000 to 2025, so 'G' is 2006.
    const char y = n[0];
    int yr;
    if (IsDigit(y))
        yr = 1990 + (y - '0');
    else if (y >= 'A' && y <= 'Z')
        yr = 2000 + (y - 'A');
    else if (y >= 'a' && y <= 'z')
        yr = 2000 + (y - 'a');
    else
        return fail();
    // October to December are the letters A to C, so that the month fits one character.
    const char m = n[1];
    int mo;
    if (m >= '1' && m <= '9')
        mo = m - '0';
    else if (m >= 'A' && m <= 'C')
        mo = 10 + (m - 'A');
    else if (m >= 'a' && m <= 'c')
        mo = 10 + (m - 'a');
    else
        return fail();
    // Where the two-digit day, hour, minute and second begin. Position 8 is passed over, which is
    // why the seconds start at 9.
    int v[4];
    const int at[4] = {2, 4, 6, 9};
    for (int k = 0; k < 4; ++k) {
        if (!IsDigit(n[at[k]]) || !IsDigit(n[at[k] + 1])) return fail();
        v[k] = (n[at[k]] - '0') * 10 + (n[at[k] + 1] - '0');
    }
    year = yr;
    month = mo;
    day = v[0];
    hour = v[1];
    minute = v[2];
    second = v[3];
    hundredths = 0;
    microWord = 0;
    return 1;
}

// --- reading -------------------------------------------------------------------------

void vyrFile::TakeTexts(std::uint8_t* b) {
    // Clears the top bit of the text bytes in the caller's own buffer, so the image is changed by
    // being parsed. The fields are then copied at full width with NULs turned into blanks.
    for (int i = H::kOffTextBlock; i < H::kOffTextBlock + H::kTextBlockLength; ++i) b[i] &= 0x7F;
    auto take = [&](char* field, int offset, int width) {
        for (int i = 0; i < width; ++i) {
            const char c = static_cast<char>(b[offset + i]);
            field[i] = c == '\0' ? ' ' : c;
        }
        field[width] = '\0';
    };
    take(tape, H::kOffTape, H::kTapeWidth);
    take(dateText, H::kOffDate, H::kDateWidth);
    take(loc, H::kOffLoc, H::kLocWidth);
    take(species, H::kOffSpecies, H::kSpeciesWidth);
    take(spec, H::kOffSpec, H::kSpecWidth);
    take(note, H::kOffNote, H::kNoteWidth);
    take(note1, H::kOffNote1, H::kNote1Width);
}

// Needs type, fullPath and, for the older types, fileName to be set already. A null block clears
// the date, id and position and counts as success; a bad value clears them as well, but returns 0.
int vyrFile::ReadDataInfo(const std::uint8_t* block) {
    if (block == nullptr) {
        ClearDateIdPosition();
        return 1;
    }
    auto reject = [&](const char* why) {
        ClearDateIdPosition();
        headerValid = false;
        Fail("%s in %s\n", why, fullPath.c_str());
        return 0;
    };
    // `block` is the header from offset 282 on.
    auto at = [block](int offset) { return block + (offset - H::kOffDataOffset); };
    // The type is checked first because it decides which of the later fields exist and how the
    // date is found.
    if (!H::IsFileType(type)) return reject("Invalid file type");
    const int offset = H::ReadWord(at(H::kOffDataOffset));
    // Type 132's offset is checked where the extra block is read.
    if (type < H::kCurrentType && !H::IsDataOffset(type, offset)) return reject("Invalid data offset");
    dataOffset = offset;
    const int r = H::ReadWord(at(H::kOffRes));
    if (!H::IsRes(r)) return reject("RES outside 10000 to 60000");
    res = static_cast<unsigned>(r);
    const int d = *at(H::kOffDivrat);
    if (!H::IsDivRatio(d)) return reject("Invalid division ratio");
    divRatio = static_cast<std::uint8_t>(d);
    ReadDateBlock(block);
    if (type == H::kCurrentType) {
        for (int i = 0; i < H::kIdWidth; ++i) idCode[i] = static_cast<char>(at(H::kOffId)[i]);
        idCode[H::kIdWidth] = '\0';
        ReadPositionText(at(H::kOffDatum));
    } else {
        // The older types take no id or position from the header, so what the previous file left
        // must be wiped.
        SetText(idCode, H::kIdWidth, "");
        positionForm = 0;
        latitude = longitude = easting = northing = 0;
        altitude = 0;
        altitudeKnown = true;
        datum[0] = '\0';
        std::strcpy(zone, "---");
        positionPresent = false;
    }
    headerValid = true;
    // During Decode the line is put off to save formatting it for every file loaded;
    // headerLineHeld records that the fields for it are complete.
    if (holdHeaderLine)
        headerLineHeld = true;
    else
        FormatHeaderLine();
    return 1;
}

// The older types take their date from the file name. Its result needs no check, since a failure
// leaves year at 0.
void vyrFile::ReadDateBlock(const std::uint8_t* block) {
    if (type >= H::kFirstType && type < H::kCurrentType) {
        TimeFromFileName();
    } else {
        // Hundredths and the microsecond word are taken as they stand.
        auto at = [block](int offset) { return block[offset - H::kOffDataOffset]; };
        const int y = H::ReadWord(block + (H::kOffYear - H::kOffDataOffset));
        // The date is taken whole or not at all: one field out of range leaves year 0 and so the
        // 1970 date.
        if (y > 1984 && at(H::kOffMonth) >= 1 && at(H::kOffMonth) <= 12 && at(H::kOffDay) >= 1 &&
            at(H::kOffDay) <= 31 && at(H::kOffHour) <= 23 && at(H::kOffMinute) < 60 && at(H::kOffSecond) < 60) {
            year = y;
            month = at(H::kOffMonth);
            day = at(H::kOffDay);
            hour = at(H::kOffHour);
            minute = at(H::kOffMinute);
            second = at(H::kOffSecond);
            hundredths = at(H::kOffHundredths);
            microWord = H::ReadWord(block + (H::kOffMicroseconds - H::kOffDataOffset));
        } else {
            year = 0;
        }
    }
    ApplyDateBlock();
}

// The two fraction fields add up to microseconds: 37 hundredths and a word of 1234 make 371234.
// Without a date the fields and startTime are both set to the start of 1970, so they agree and the
// night number still has a time to come from.
void vyrFile::ApplyDateBlock() {
    if (H::IsFileType(type) && year != 0) {
        startTime = VRT64(year, month, day, hour, minute, second, hundredths * 10000 + microWord);
    } else {
        year = 1970;
        month = 1;
        day = 1;
        hour = minute = second = 0;
        hundredths = 0;
        microWord = 0;
        startTime = VRT64(1970, 1, 1, 0, 0, 0, 0);
    }
    nightNumber = startTime.GetNightNumber();
}

// The reverse of ApplyDateBlock: 371234 microseconds split into 37 hundredths and 1234.
void vyrFile::SetDateBlockFromTime(const VRT64& t) {
    int us = 0;
    t.GetFields(year, month, day, hour, minute, second, us);
    hundredths = us / 10000;
    microWord = us % 10000;
    startTime = t;
    nightNumber = startTime.GetNightNumber();
}

// Takes the datum, then the altitude, then one of two position forms told apart by the first
// character. A value out of range drops the position and the datum together, so no half-read
// position stays behind.
void vyrFile::ReadPositionText(const std::uint8_t* p) {
    auto clear = [&] {
        positionForm = 0;
        latitude = longitude = easting = northing = 0;
        datum[0] = '\0';
        std::strcpy(zone, "---");
        positionPresent = false;
    };
    positionPresent = false;
    // `p` is the header from offset 304 on: the datum, then the position text.
    auto at = [p](int offset) { return p + (offset - H::kOffDatum); };
    int k = 0;
    for (; k < H::kDatumWidth && p[k] != 0; ++k) datum[k] = static_cast<char>(p[k]);
    datum[k] = '\0';
    const std::uint8_t* t = at(H::kOffPosition);
    // A zero byte anywhere in the position text means that no position was written.
    if (std::memchr(t, 0, H::kPositionWidth) != nullptr) return clear();
    // Four blanks: the position stands, its altitude is unknown (given as 0).
    const bool known = !H::IsElevationUnknown(at(H::kOffElevation));
    const long alt = known ? NumberIn(at(H::kOffElevation), H::kElevationWidth) : 0;
    if (alt < H::kMinElevation || alt > H::kMaxElevation) return clear();
    altitude = static_cast<int>(alt);
    altitudeKnown = known;
    const char c0 = static_cast<char>(t[0]);
    if (c0 == 'N' || c0 == 'S') {
        positionForm = 1;
        std::strcpy(zone, "DDD");
        easting = northing = 0;
        // Degrees are stored as whole hundred-thousandths: 5123456 is 51.23456, made negative for
        // 'S'.
        double lat = static_cast<double>(NumberIn(at(H::kOffLatitude), H::kLatitudeWidth)) / 100000.0;
        if (c0 == 'S') lat = -lat;
        if (lat < -90 || lat > 90) return clear();
        double lon = static_cast<double>(NumberIn(at(H::kOffLongitude), H::kLongitudeWidth)) / 100000.0;
        // Anything but 'E' counts as west.
        if (*at(H::kOffLongitudeSign) != 'E') lon = -lon;
        if (lon < -180 || lon > 180) return clear();
        latitude = lat;
        longitude = lon;
        positionPresent = true;
        return;
    }
    // The second form begins with a zone such as "30U", two digits and a letter. Its coordinates
    // are stored in thousandths, and latitude and longitude become 0 because they are not worked
    // out from it.
    if (c0 >= '0' && c0 <= '6' && IsDigit(static_cast<char>(t[1])) && std::isalpha(static_cast<unsigned char>(t[2]))) {
        positionForm = 2;
        std::memcpy(zone, at(H::kOffZone), H::kZoneWidth);
        zone[H::kZoneWidth] = '\0';
        latitude = longitude = 0;
        easting = static_cast<double>(NumberIn(at(H::kOffEasting), H::kEastingWidth)) / 1000.0;
        northing = static_cast<double>(NumberIn(at(H::kOffNorthing), H::kNorthingWidth)) / 1000.0;
        positionPresent = true;
        return;
    }
    clear();
}

// Reads in steps because the header's length depends on its type: first the part common to the
// types, then the fixed rest, then an extra block if the data offset leaves room for one. The file
// is closed on each way out, and failures clear the date, id and position.
int vyrFile::ReadHeader() {
    headerValid = false;
    auto failed = [&]() {
        ClearDateIdPosition();
        headerValid = false;
        return 0;
    };
    RegularFile::Failure why = RegularFile::Failure::None;
    const int fd = RegularFile::Open(fullPath, O_RDONLY, &why);
    if (fd < 0) {
        if (why == RegularFile::Failure::NotRegular)
            Fail("%s\n", RegularFile::NotRegularText(fullPath).c_str());
        else
            Fail("Cannot open file %s\n", fullPath.c_str());
        return failed();
    }
    std::uint8_t b[H::kHeaderLength] = {};
    int n = ReadFully(fd, b, H::kOffDataOffset);
    if (n != H::kOffDataOffset) {
        ::close(fd);
        Fail(n < 0 ? "File error reading %s\n" : "File too short: %s\n", fullPath.c_str());
        return failed();
    }
    type = b[H::kOffType];
    if (H::ReadWord(b) != H::kDataInfoTable || type < H::kFirstType) {
        ::close(fd);
        Fail("Not a ZC file: %s\n", fullPath.c_str());
        return failed();
    }
    // Comes after the check that this is a ZC file, so a foreign file leaves the old texts
    // standing, while a file of a too new type still shows its own.
    TakeTexts(b);
    if (type > H::kCurrentType) {
        ::close(fd);
        Fail("Invalid file type %u in %s\n", type, fullPath.c_str());
        return failed();
    }
    // Shorter for the older types; the bytes of b they do not fill stay zero.
    const int more = H::FixedHeaderLength(type) - H::kOffDataOffset;
    n = ReadFully(fd, b + H::kOffDataOffset, more);
    if (n != more) {
        ::close(fd);
        Fail(n < 0 ? "File error reading %s\n" : "File too short: %s\n", fullPath.c_str());
        return failed();
    }
    if (!ReadDataInfo(b + H::kOffDataOffset)) {
        ::close(fd);
        return failed();
    }
    extraLength = 0;
    if (type == H::kCurrentType && dataOffset > H::kHeaderLength) {
        // The bytes between the end of the fixed header and the first data byte. They are kept as
        // they are.
        const int e = dataOffset - H::kHeaderLength;
        if (e > kMaxExtraBytes) {
            ::close(fd);
            Fail("Extra header block of %d bytes is larger than the %d bytes this reader keeps: %s\n", e,
                 kMaxExtraBytes, fullPath.c_str());
            return failed();
        }
        // Sized once to the maximum and reused; extraLength, not the vector's size, says how many
        // bytes count.
        if (extra.size() < static_cast<std::size_t>(kMaxExtraBytes)) extra.assign(kMaxExtraBytes, 0);
        n = ReadFully(fd, extra.data(), e);
        if (n != e) {
            ::close(fd);
            Fail("Cannot read the extra header block of %s\n", fullPath.c_str());
            return failed();
        }
        extraLength = e;
    }
    ::close(fd);
    headerValid = true;
    return 1;
}

int vyrFile::ReadRaw(std::uint8_t* buffer) {
    std::int64_t size = 0;
    return ReadRawSized(buffer, size);
}

// Returns the bytes read, 0 when the file could not be opened or gave none, and -1 after an error.
// The buffer must hold kMaxReadBytes; fileSize can be larger than the result, which is how
// LoadFile notices a file cut short.
int vyrFile::ReadRawSized(std::uint8_t* buffer, std::int64_t& fileSize) {
    fileSize = 0;
    const int folder = FolderToOpenFrom();
    const std::string& name = folder == AT_FDCWD ? fullPath : fileName;
    RegularFile::Failure why = RegularFile::Failure::None;
    std::int64_t n = -1;
    // The shorter way needs all three: names that come from a listing, a held folder to open from,
    // and a folder where a short read is known to mean the end of the file.
    if (listedNames && folder != AT_FDCWD && heldFolderReadsWhole) {
        n = RegularFile::ReadListedAt(folder, name, buffer, kMaxReadBytes, fileSize, &why);
    } else {
        // Read whole and closed: the size comes from the open's own check,
        // and the descriptor needs no switch back to blocking reads (a scan
        // opens thousands of files, each system call counts).
        struct stat st {};
        const int fd = RegularFile::OpenToReadAt(folder, name, st, &why);
        if (fd >= 0) {
            fileSize = st.st_size;
            // The size the open saw, when it gave one: no further read to
            // meet the end (a file that grew since is read as it was then).
            n = RegularFile::ReadAll(
                fd, buffer, st.st_size > 0 ? std::min<std::int64_t>(st.st_size, kMaxReadBytes) : kMaxReadBytes);
            ::close(fd);
        }
    }
    if (n >= 0) return static_cast<int>(n);
    if (why == RegularFile::Failure::NotRegular) {
        Fail("%s\n", RegularFile::NotRegularText(fullPath).c_str());
        return -1;
    }
    // Sets no error text; LoadFile words this one itself when it sees the 0.
    if (why == RegularFile::Failure::OpenFailed) return 0;
    Fail("File Error in vyrFile\n");
    Show("File Error in vyrFile");
    return -1;
}

void vyrFile::ResetRingEntries() {
    // ringDirtyEnd is how far earlier loads may have written, so the reset costs no more than the
    // last files were long instead of the whole ring.
    const int end = std::min(ringDirtyEnd, ringLength);
    // Decoding writes the time of every point it gives (and some past the
    // last), so only the first times are cleared, as a new ring has them;
    // the statuses are marked run by run and must start as usual.
    std::fill_n(times.begin(), std::min(end, 3), 0);
    std::fill_n(status.begin(), end, static_cast<std::uint8_t>(ZcStatusNormal));
    // When the storage was used beyond the present ring length, the mark stays, as those entries
    // are still to be reset if the ring grows again.
    if (ringDirtyEnd <= ringLength) ringDirtyEnd = 0;
}

// Returns 0 when the points are complete, 1 when there are none to use, and 2 when there are
// points but later ones are missing, with the reason in errorText.
int vyrFile::LoadFile(const std::string& folder, const std::string& name) {
    folderPart = folder;
    fileName = name;
    fullPath.assign(folder).append(name);  // in the string's room of the last file
    dataDecoded = false;
    ResetRingEntries();
    // The read buffer is kept from file to file.
    if (readBuffer.size() < static_cast<std::size_t>(kReadBufferSize)) {
        try {
            readBufferUsed = 0;
            readBuffer.assign(kReadBufferSize, 0);
        } catch (const std::bad_alloc&) {
            Fail("No memory to read %s\n", fullPath.c_str());
            return 1;
        }
    }
    std::uint8_t* const buffer = readBuffer.data();
    std::int64_t size = 0;
    const int n = ReadRawSized(buffer, size);
    if (n <= 0) {
        if (n == 0) Fail("Cannot open file %s\n", fullPath.c_str());
        return 1;
    }
    if (n < kShortestDecoded) {
        Fail("File too short: %s\n", fullPath.c_str());
        return 1;
    }
    // Bytes past the file read as zeros, as in a fresh buffer.
    if (readBufferUsed > n) std::memset(buffer + n, 0, static_cast<std::size_t>(readBufferUsed - n));
    // Remembers how far this file reached. After 9000 bytes, a file of 6000 clears the 3000 behind
    // it and no more.
    readBufferUsed = n;
    const bool longer = size > n;
    // Each byte gives at most one point: rings of this length never fill.
    int want = ringLength;
    while (want < n + 2) want *= 2;
    // The wanted length grows by doubling because SetRingSize takes powers of two only: a ring of
    // 16384 becomes 32768 for 20000 bytes.
    if (want > ringLength && SetRingSize(want) != 0) {
        Fail("No memory for the points of %s\n", fullPath.c_str());
        return 1;
    }
    const int count = Decode(buffer, n);
    // 0 stands for a refused header and for a file without points alike.
    if (count == 0) return 1;
    if (loadFrequencies)
        ComputeFrequencies();
    else
        frequenciesLeftOut = true;
    if (longer) {
        Fail(
            "File %s is %lld bytes long: only its first %d bytes were read, the points after "
            "them are missing\n",
            fullPath.c_str(), static_cast<long long>(size), n);
        // The points that were read stay usable.
        return 2;
    }
    return decodeCut ? 2 : 0;
}

// As LoadFile, for bytes already in memory. The image is written to, since parsing clears the top
// bits of its texts.
int vyrFile::DecodeBuffer(const std::string& folder, const std::string& name, std::uint8_t* image, int length) {
    folderPart = folder;
    fileName = name;
    fullPath = folder + name;
    dataDecoded = false;
    if (length >= ringLength) {
        // After a failed allocation the ring length is 0, which doubling would never leave, so it
        // starts from 1.
        int want = ringLength > 0 ? ringLength : 1;
        while (want < length) want *= 2;
        if (SetRingSize(want) != 0) {
            Fail("No memory for the points of %s\n", fullPath.c_str());
            return 1;
        }
    }
    ResetRingEntries();
    const int count = Decode(image, length);
    if (count == 0) return 1;
    ComputeFrequencies();
    return 0;
}

// Checks the length against what the type requires before any field is read, so the image is not
// read past its end. ReadDataInfo reports its own failures, and the caller finds type set from the
// image.
int vyrFile::ParseHeader(std::uint8_t* image, int length) {
    headerValid = false;
    if (image == nullptr || length < H::kOldHeaderLength) {
        Fail("Header too short\n");
        ClearDateIdPosition();
        return 0;
    }
    type = image[H::kOffType];
    if (H::ReadWord(image) != H::kDataInfoTable || !H::IsFileType(type) || length < H::FixedHeaderLength(type)) {
        Fail("Not a ZC header\n");
        ClearDateIdPosition();
        return 0;
    }
    TakeTexts(image);
    if (!ReadDataInfo(image + H::kOffDataOffset)) return 0;
    extraLength = 0;
    if (type == H::kCurrentType) {
        const int e = dataOffset - H::kHeaderLength;
        // The data cannot start inside the fixed header, nor past the bytes given, or the extra
        // block would be copied from beyond the image.
        if (e < 0 || length < dataOffset || e > kMaxExtraBytes) {
            if (e > kMaxExtraBytes)
                Fail("Extra header block of %d bytes is larger than the %d bytes this reader keeps\n", e,
                     kMaxExtraBytes);
            else
                Fail("Invalid data offset %d\n", dataOffset);
            if (headerLineHeld) {
                FormatHeaderLine();  // as the data block left it
                headerLineHeld = false;
            }
            ClearDateIdPosition();
            headerValid = false;
            return 0;
        }
        if (e > 0) {
            if (extra.size() < static_cast<std::size_t>(kMaxExtraBytes)) extra.assign(kMaxExtraBytes, 0);
            std::memcpy(extra.data(), image + H::kHeaderLength, static_cast<std::size_t>(e));
            extraLength = e;
        }
    }
    // From here on res describes the decoded times, no longer the file; Decode therefore reads the
    // file's own value from the image again.
    res = H::kStandardRes;
    return 1;
}

namespace {

// Decoded points into the rings from position 0. The last ring position
// stays free so that the point count is unambiguous; a full ring stops
// decoding, and status runs are cut at its end.
struct RingSink {
    std::int32_t* times;
    std::uint8_t* status;
    // The highest count allowed, ring length - 1: 16383 points in a ring of 16384. Equal head and
    // tail can then only mean an empty ring.
    int last;
    int count = 0;
    bool full = false;

    // Room for n more points without filling the ring; runs are cut at its
    // end by Mark.
    bool Reserve(std::size_t n, std::int32_t*& t, std::uint8_t*& s, std::size_t& statusRoom) {
        // A refusal here does not set full; that is left to Add, when a single point no longer
        // fits.
        if (static_cast<std::size_t>(count) + n > static_cast<std::size_t>(last)) return false;
        t = times + count;
        s = status + count;
        statusRoom = static_cast<std::size_t>(last - count);
        return true;
    }
    // Counts points the decoder has already written through the pointers from Reserve.
    void Commit(std::size_t n) { count += static_cast<int>(n); }
    bool Add(std::uint32_t t) {
        // The first point is taken even in a ring of one entry, where last is 0.
        if (count > 0 && count >= last) {
            full = true;
            return false;
        }
        times[count++] = static_cast<std::int32_t>(t);
        return true;
    }
    bool Mark(std::size_t n, std::uint8_t s) {
        // Marks the points still to come without moving count; Add writes times only, so the marks
        // stay. What reaches past last is dropped silently, as those points cannot be stored
        // either.
        for (std::size_t k = 0; k < n && count + static_cast<int>(k) < last; ++k) status[count + k] = s;
        return true;
    }
};

}  // namespace

// Parses the header, then decodes what follows it, and returns the number of points. The image
// must be writable. The rings should be reset beforehand, because decoding marks unusual statuses
// but relies on the others being normal.
int vyrFile::Decode(std::uint8_t* image, int length) {
    dataDecoded = false;
    head = tail = 0;
    holdHeaderLine = true;
    headerLineHeld = false;
    const int parsed = ParseHeader(image, length);
    holdHeaderLine = false;
    if (!parsed) {
        // The data block was accepted but a later check failed: the line put off is made now,
        // unless ParseHeader has already done so and lowered the flag.
        if (headerLineHeld) FormatHeaderLine();
        return 0;
    }
    // ParseHeader leaves RES at 25000; the scaling needs the file's value,
    // for every type.
    const int fileRes = H::ReadWord(image + H::kOffRes);
    // The older types always start their data right after the fixed header; the current type may
    // have an extra block in between.
    const int start = type == H::kCurrentType ? dataOffset : H::kOldHeaderLength;
    if (length < start) {
        Fail("File shorter than its header: %s\n", fullPath.c_str());
        headerValid = false;
        FormatHeaderLine();
        return 0;
    }
    status[0] = ZcStatusNormal;
    RingSink sink{times.data(), status.data(), ringLength - 1};
    H::DecodeInto(type, image + start, static_cast<std::size_t>(length - start), fileRes, sink);
    const int idx = sink.count;
    // Points fill the rings from 0; a status run (its length is one byte)
    // may mark entries up to 255 past the last point.
    ringDirtyEnd = std::max(ringDirtyEnd, std::min(capacity, idx + 257));
    // The points begin at position 0, so head equals their number.
    tail = 0;
    head = idx;
    res = H::kStandardRes;
    headerLineDue = true;
    dataDecoded = true;
    // Lets LoadFile report a partial result although the points up to here are good.
    decodeCut = sink.full;
    if (sink.full) Fail("Ring full: only the first %d points of %s were decoded\n", idx, fullPath.c_str());
    return idx;
}

// A point's frequency comes from the time between it and the point two before, one full cycle of
// crossings. It depends on divRatio and must be run again when that or the points change.
void vyrFile::ComputeFrequencies() {
    frequenciesLeftOut = false;
    const int count = GetPointCount();
    // Whole-number limits for that span: with a division ratio of 16 they are 25 (256 / 10, cut)
    // and 2288.
    minSpan = 16 * divRatio / 10;
    maxSpan = 143 * divRatio;
    if (InOnePiece()) {
        // The points lie in one piece, as after loading.
        H::ComputeFrequencies(times.data() + tail, count, divRatio, aux.data() + tail);
        return;
    }
    // The first two points have none two before them, so they get 0.
    if (count > 0) aux[tail & mask] = 0;
    if (count > 1) aux[(tail + 1) & mask] = 0;
    const std::int32_t* table = H::FrequencyTable(divRatio);
    for (int i = 2; i < count; ++i) {
        // Times are unsigned values kept in signed entries. Widened this way, a step from
        // 2147483647 to 2147483649 gives 2 instead of overflowing.
        const std::int64_t span = static_cast<std::int64_t>(static_cast<std::uint32_t>(GetTime(i))) -
                                  static_cast<std::int64_t>(static_cast<std::uint32_t>(GetTime(i - 2)));
        // Ratios without a table have each frequency calculated; the table merely saves that work.
        aux[(tail + i) & mask] = table ? H::FrequencyFromTable(table, span) : H::FrequencyOfSpan(span, divRatio);
    }
}

// --- header fields ----------------------------------------------------------------------

void vyrFile::SetHeaderTexts(const std::string& text) {
    // The fields are found by position alone, so text of any other length is not trusted and
    // blanks them all.
    if (text.size() != 275) {
        BlankTexts();
        return;
    }
    SetText(tape, 8, text.substr(0, 8));
    SetText(dateText, 8, text.substr(8, 8));
    SetText(loc, 40, text.substr(16, 40));
    SetText(species, 50, text.substr(56, 50));
    SetText(spec, 16, text.substr(106, 16));
    SetText(note, 73, text.substr(122, 73));
    SetText(note1, 80, text.substr(195, 80));
}

std::string vyrFile::GetHeaderTexts() const {
    std::string s;
    s.reserve(275);
    // Fixed widths can be appended because the fields are kept padded to full width; the result
    // can go straight back into SetHeaderTexts.
    s.append(tape, 8).append(dateText, 8).append(loc, 40).append(species, 50).append(spec, 16);
    s.append(note, 73).append(note1, 80);
    return s;
}

// Takes labels off the front of a copy until none is left, so the codes keep their order and
// species itself is unchanged.
void vyrFile::SplitSpecies() {
    speciesCodes.clear();
    PathString rest{std::string(species)};
    for (std::string code = rest.TakeLeadingLabel(); !code.empty(); code = rest.TakeLeadingLabel())
        speciesCodes.push_back(code);
}

std::string vyrFile::GetSpeciesCode(int i) const {
    if (i < 0 || i >= static_cast<int>(speciesCodes.size())) return {};
    return speciesCodes[i];
}

// Puts the code in front of the others, unless it is there already in any letter case. Adding "AB"
// to "CD" gives "AB,CD"; an empty field gets the code alone.
void vyrFile::AddSpeciesCode(const std::string& code) {
    std::string text(species);
    const std::size_t a = text.find_first_not_of(' ');
    text = a == std::string::npos ? std::string() : text.substr(a, text.find_last_not_of(' ') - a + 1);
    if (text.empty()) {
        SetSpecies(code);
        return;
    }
    SplitSpecies();
    const std::string lower = PathString::ToLowerAscii(code);
    for (const std::string& c : speciesCodes)
        if (PathString::ToLowerAscii(c) == lower) return;
    // Text in which no label was found is joined with a blank, since a comma would make it look
    // like a further code.
    std::string joined = code + (speciesCodes.empty() ? " " : ",") + text;
    // The cut takes the end of the old text, so the new code in front survives.
    if (joined.size() > 50) joined.resize(50);
    SetSpecies(joined);
}

// Writes degrees with a blank-padded datum. An invalid waypoint leaves the position marked absent,
// which is what GetPosition goes by.
void vyrFile::SetPositionFromWaypoint(const waypoint& w) {
    positionPresent = false;
    std::strcpy(datum, "WGS84     ");
    easting = northing = 0;
    if (w.valid) {
        std::strcpy(zone, "DDD");
        positionForm = 1;
        latitude = w.latitude;
        longitude = w.longitude;
        altitude = static_cast<int>(RoundHalfAway(w.altitude));
        altitudeKnown = true;
        positionPresent = true;
    } else {
        std::strcpy(zone, "---");
        positionForm = 0;
    }
}

void vyrFile::SetPositionFromFix(const GPSpoint& p) {
    std::strcpy(datum, "WGS84     ");
    easting = northing = 0;
    std::strcpy(zone, "DDD");
    positionForm = 1;
    latitude = p.latitude;
    longitude = p.longitude;
    altitude = static_cast<int>(RoundHalfAway(p.altitude));
    altitudeKnown = true;  // -1000 (not set) is out of range and written as blanks
}

// Without a position w is only marked invalid and -1 returned; its coordinates keep their old
// values.
int vyrFile::GetPosition(waypoint& w) const {
    if (!positionPresent) {
        w.valid = 0;
        return -1;
    }
    w.latitude = latitude;
    w.longitude = longitude;
    w.altitude = altitude;
    w.valid = 1;
    // A position that is zero to six decimals, at altitude 0, counts as not set: 0.0000004 times a
    // million is cut to 0. valid is still 1 then; hasPosition makes the difference.
    const bool zero = std::trunc(latitude * 1'000'000) == 0 && std::trunc(longitude * 1'000'000) == 0 &&
                      std::trunc(static_cast<double>(altitude) * 1000) == 0;
    w.hasPosition = zero ? 0 : 1;
    return 0;
}

// --- rings ------------------------------------------------------------------------------

int vyrFile::SetRingSize(int n) {
    // One bit set is the mark of a power of two: 16 & 15 is 0, but 12 & 11 is 8. Positions are
    // wrapped with n - 1 as a mask, which works for no other length.
    if (n <= 0 || (n & (n - 1)) != 0) return 1;
    if (n > capacity) {
        try {
            // Storage only grows; a smaller n just shortens the part in use. The three new vectors
            // exist before the first swap, so they change together.
            std::vector<std::int32_t> t(static_cast<std::size_t>(n), 0);
            std::vector<std::uint8_t> s(static_cast<std::size_t>(n), ZcStatusNormal);
            std::vector<std::int32_t> a(static_cast<std::size_t>(n), 0);
            times.swap(t);
            status.swap(s);
            aux.swap(a);
        } catch (const std::bad_alloc&) {
            // Without memory the old rings are given up as well and the length becomes 0, so the
            // caller must not decode after a -1.
            times = {};
            status = {};
            aux = {};
            capacity = ringLength = 0;
            mask = 0;
            head = tail = 0;
            return -1;
        }
        capacity = n;
    }
    ringLength = n;
    mask = n - 1;
    head = tail = 0;
    // Counts the whole storage as used, so that the next reset clears it to the new length.
    ringDirtyEnd = capacity;
    for (int i = 0; i < 3 && i < n; ++i) times[i] = 0;
    // Parsing the blank line resets the header fields and could take the names with them; LoadFile
    // sets the names before it enlarges the rings and needs them afterwards.
    const std::string keepName = fileName, keepFolder = folderPart, keepPath = fullPath;
    ParseHeaderLine(blankLine, "");
    fileName = keepName;
    folderPart = keepFolder;
    fullPath = keepPath;
    return 0;
}
