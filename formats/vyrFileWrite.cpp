// vyrFile: writing new type-132 files, editing headers in place, names made
// from the start time, and files made from ZCA channels.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/PathString.h"
#include "core/RegularFile.h"
#include "formats/NoReplaceFile.h"
#include "formats/SafeFileWrite.h"
#include "formats/ZcFileHeader.h"
#include "formats/vyrFile.h"

namespace {

using H = ZcFileHeader;

// The date block's fields as they stand (no checks: the object writes what
// it holds).
void PutDateBlock(std::uint8_t* header, int year, int month, int day, int hour, int minute, int second, int hundredths,
                  int micro) {
    H::WriteWord(header + H::kOffYear, year);
    header[H::kOffMonth] = static_cast<std::uint8_t>(month);
    header[H::kOffDay] = static_cast<std::uint8_t>(day);
    header[H::kOffHour] = static_cast<std::uint8_t>(hour);
    header[H::kOffMinute] = static_cast<std::uint8_t>(minute);
    header[H::kOffSecond] = static_cast<std::uint8_t>(second);
    header[H::kOffHundredths] = static_cast<std::uint8_t>(hundredths);
    H::WriteWord(header + H::kOffMicroseconds, micro);
}

// Whether anything (a folder too) has the name already.
bool NameTaken(const std::string& path) {
    struct stat st {};
    // A stat that fails for whatever reason counts as a free name. This is only an early answer:
    // NoReplaceFile still reports Exists when the file is created or renamed.
    return ::stat(path.c_str(), &st) == 0;
}

// Reads a whole file (at most 64 MB); false when it cannot be opened or read.
// notRegular (when given) tells a folder, FIFO or device from other failures.
bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& out, bool& openFailed, bool* notRegular = nullptr) {
    openFailed = false;
    RegularFile::Failure why = RegularFile::Failure::None;
    const int fd = RegularFile::Open(path, O_RDONLY, &why);
    if (notRegular) *notRegular = why == RegularFile::Failure::NotRegular;
    if (fd < 0) {
        openFailed = true;
        return false;
    }
    struct stat st {};
    // A file of exactly 67,108,864 bytes is still accepted. Anything above counts as not opened,
    // so callers give the same message as for a missing file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20)) {
        ::close(fd);
        openFailed = true;
        return false;
    }
    try {
        out.assign(static_cast<std::size_t>(st.st_size), 0);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return false;
    }
    std::size_t done = 0;
    // One read may deliver fewer bytes than asked for, so it repeats until the buffer is full. A
    // file that became shorter since fstat ends the loop early and makes the result false.
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == out.size();
}

constexpr int kImageLimitOne = 32762;   // a one-byte code is not begun at or beyond this length
constexpr int kImageLimitMany = 32763;  // no code may end beyond this byte

}  // namespace

void vyrFile::FormatPositionText(std::uint8_t* out) const {
    // Fields that are not filled in below stay zero: the whole block when there is no position, or
    // a single coordinate that is out of range.
    std::memset(out, 0, H::kPositionBlockLength);
    if (positionForm != 1 && positionForm != 2) return;
    // `out` stands for the header from offset 304 on.
    auto at = [out](int offset) { return out + (offset - H::kOffDatum); };
    int k = 0;
    for (; k < H::kDatumWidth && datum[k] != '\0'; ++k) out[k] = static_cast<std::uint8_t>(datum[k]);
    for (; k < H::kDatumWidth; ++k) out[k] = ' ';
    char text[48];
    if (positionForm == 1) {
        if (latitude > -90 && latitude < 90) {
            // Degrees are written in units of 1/100000, rounded, with the sign as a letter:
            // -12.34567 becomes "S1234567 ". Longitude has one digit more, so -7.25 becomes
            // "W00725000".
            std::snprintf(text, sizeof text, "%c%07u ", latitude >= 0 ? 'N' : 'S',
                          static_cast<unsigned>(std::floor(std::fabs(latitude) * 100000 + 0.5)));
            std::memcpy(at(H::kOffPosition), text, H::kOffLongitudeSign - H::kOffPosition);
        }
        if (longitude > -180 && longitude <= 180) {
            std::snprintf(text, sizeof text, "%c%08u", longitude >= 0 ? 'E' : 'W',
                          static_cast<unsigned>(std::floor(std::fabs(longitude) * 100000 + 0.5)));
            std::memcpy(at(H::kOffLongitudeSign), text, H::kOffElevation - H::kOffLongitudeSign);
        }
    } else {
        std::memcpy(at(H::kOffZone), zone, H::kZoneWidth);
        // The grid values are written as whole thousandths: an easting of 456.789 and a northing
        // of 1234.567 give " 456789 1234567" behind the zone.
        std::snprintf(text, sizeof text, " %06.0lf %07.0lf", easting * 1000, northing * 1000);
        std::memcpy(at(H::kOffZone + H::kZoneWidth), text, H::kOffElevation - H::kOffZone - H::kZoneWidth);
    }
    // An unknown or impossible altitude is four blanks: the position stays.
    H::WriteElevation(at(H::kOffElevation), altitudeKnown, altitude);
}

// Writes the points as interval codes into image from position on, cuts image to the bytes used
// and returns how many points were left out. The image must come in long enough for the limits
// below, as nothing here enlarges it. With intervals set, the ring holds intervals from PushEvent;
// otherwise it holds running times.
int vyrFile::EncodePoints(std::vector<std::uint8_t>& image, int position, int e, bool intervals) {
    const int count = GetPointCount();
    // The limits move with the extra header bytes, so these cost no room for points.
    const int limitOne = kImageLimitOne + e;
    const int limitMany = kImageLimitMany + e;
    H::Encoder encoder(H::RunRule::kByClass);
    H::PointCodes codes;
    int pos = position;
    // Point 0 is only the start and has no interval, so coding begins with point 1.
    int j = 1;
    for (; j < count; ++j) {
        // The subtraction is unsigned so that it cannot overflow. A time that runs backwards turns
        // into a huge interval rather than a negative one.
        const std::int64_t d = intervals ? static_cast<std::int64_t>(static_cast<std::uint32_t>(GetTime(j)))
                                         : static_cast<std::int64_t>(static_cast<std::uint32_t>(GetTime(j)) -
                                                                     static_cast<std::uint32_t>(GetTime(j - 1)));
        const bool codable = encoder.Next(
            d, [&](int k) { return GetStatus(j + k); }, count - j, codes);
        if (codes.runBytes > 0 && pos + codes.runBytes >= limitOne) break;
        if (!codable) {
            // Larger values would read as a status run: the recording ends here.
            Fail("%s", H::UncodableMessage(d, j).c_str());
            break;
        }
        // A status run without its point would name nothing: both go, or neither.
        const int at = pos + codes.runBytes;
        const int n = codes.size - codes.runBytes;
        // With e at 0, a one-byte code may stand at 32761 but not at 32762, while a two-byte code
        // at 32762 still fits because it ends at 32763.
        const bool fits = n == 1 ? at < limitOne : at + n - 1 <= limitMany;
        if (!fits) break;
        std::memcpy(image.data() + pos, codes.bytes, static_cast<std::size_t>(codes.size));
        pos += codes.size;
    }
    image.resize(static_cast<std::size_t>(pos));
    // Stopping at point 900 of 1000 gives 100. The test also turns an empty ring, where j is
    // already past count, into 0 instead of -1.
    return j < count ? count - j : 0;
}

namespace {
// kReplace: `fullPath` is replaced through a complete temporary file;
// kNewOnly: a new file that must not exist; kNewNumbered: a new file,
// numbered when the name is taken.
enum WriteMode { kReplace = 0, kNewOnly = 1, kNewNumbered = 2 };
}  // namespace

int vyrFile::WriteType132(int messages) { return WriteType132As(messages, kReplace); }

// Builds the complete file in memory before anything on disk is touched, then hands it over in the
// way mode asks for. Returns 0 when done, -1 when the name exists, -2 when the file cannot be
// opened, -3 when writing fails and -4 without memory. Points that do not fit are reported but
// still give 0.
int vyrFile::WriteType132As(int messages, int mode) {
    type = H::kCurrentType;
    res = H::kStandardRes;  // the points are written in microseconds
    pointsLeftOut = 0;
    const int e = extraLength;
    std::vector<std::uint8_t> image;
    try {
        image.assign(static_cast<std::size_t>(kReadBufferSize + e), 0);
    } catch (const std::bad_alloc&) {
        Fail("No memory to write %s\n", fullPath.c_str());
        return -4;
    }
    std::uint8_t* b = image.data();
    H::WriteWord(b, H::kDataInfoTable);
    b[2] = 0;
    b[H::kOffType] = H::kCurrentType;
    H::WriteWord(b + 4, 0);
    const std::string texts = GetHeaderTexts();
    for (int i = 0; i < H::kTextBlockLength; ++i) {
        // Texts are stored in seven bits and without zero bytes: 0xE4 becomes 0x64, and both 0x00
        // and 0x80 become a blank.
        std::uint8_t c = static_cast<std::uint8_t>(texts[static_cast<std::size_t>(i)]) & 0x7F;
        b[H::kOffTextBlock + i] = c == 0 ? ' ' : c;
    }
    b[H::kOffTextBlock + H::kTextBlockLength] = 0;
    dataOffset = H::kHeaderLength + e;
    H::WriteWord(b + H::kOffDataOffset, dataOffset);
    H::WriteWord(b + H::kOffRes, static_cast<int>(res));
    b[H::kOffDivrat] = divRatio;
    b[H::kOffMarker] = H::kMarker;
    PutDateBlock(b, year, month, day, hour, minute, second, hundredths, microWord);
    for (int i = 0; i < H::kIdWidth; ++i) b[H::kOffId + i] = static_cast<std::uint8_t>(idCode[i]);
    FormatPositionText(b + H::kOffDatum);
    // extra must hold at least extraLength bytes. The data offset set above already leaves room
    // for them.
    if (e > 0) std::memcpy(b + H::kHeaderLength, extra.data(), static_cast<std::size_t>(e));
    pointsLeftOut = EncodePoints(image, dataOffset, e, false);

    std::string written = fullPath;
    if (mode == kReplace) {
        const SafeFileWrite::Result r = SafeFileWrite::Write(fullPath, {{image.data(), image.size()}});
        if (r == SafeFileWrite::OpenFailed) {
            Fail("Couldn't open output file %s\n", fullPath.c_str());
            if (messages) Show("Couldn't open output file");
            return -2;
        }
        if (r != SafeFileWrite::Done) {
            Fail("File Exception generated writing %s\n", fullPath.c_str());
            if (messages) Show("File Exception generated");
            return -3;
        }
    } else {
        const std::vector<NoReplaceFile::Part> parts{{image.data(), image.size()}};
        const NoReplaceFile::Result r =
            newFileBatch ? newFileBatch->Add(folderPart, fileName, parts, mode == kNewNumbered)
                         : NoReplaceFile::Create(folderPart, fileName, parts, mode == kNewNumbered, written);
        if (r == NoReplaceFile::Exists) {
            Fail("File exists: %s\n", fullPath.c_str());
            return -1;
        }
        if (r == NoReplaceFile::OpenFailed) {
            Fail("Couldn't open output file %s\n", fullPath.c_str());
            if (messages) Show("Couldn't open output file");
            return -2;
        }
        if (r != NoReplaceFile::Done) {
            // Bytes that could be neither named nor taken back were kept.
            if (!written.empty())
                Fail("File Exception generated writing %s; its data are kept as %s\n", fullPath.c_str(),
                     written.c_str());
            else
                Fail("File Exception generated writing %s\n", fullPath.c_str());
            if (messages) Show("File Exception generated");
            return -3;
        }
        // Create may have numbered the name, so the object takes over the path that was really
        // used. With a batch, written still holds the unchanged path.
        fullPath = written;
    }
    if (mode != kReplace && newFileBatch)
        writtenFlag = true;  // named at the batch's commit
    else
        QueueWritten(written);
    if (pointsLeftOut > 0) {
        Fail("File %s holds only the first %d of %d points: the rest does not fit a ZC file\n", written.c_str(),
             GetPointCount() - pointsLeftOut, GetPointCount());
    }
    return 0;
}

// With useStoredName the file of that name is replaced. Otherwise the name comes from the start
// time and an existing file is never replaced: unique picks a numbered name, and without it the
// result is -1.
int vyrFile::WriteFile(int useStoredName, int unique) {
    if (useStoredName) {
        if (!folderPart.empty() && !fileName.empty()) fullPath = folderPart + fileName;
        return WriteType132(0);
    }
    SetTimeName();
    return WriteType132As(0, unique ? kNewNumbered : kNewOnly);
}

int vyrFile::WriteNewRecording() {
    SetTimeName();
    // Two recordings that start in the same second get numbered names.
    return WriteType132As(1, kNewNumbered);
}

void vyrFile::SetTimeName() {
    fileName = ZcFileHeader::MakeFileName(startTime, namingForm == 1);
    fullPath = folderPart + fileName;
}

// Without make this only asks: 1 means the name from the start time is taken, 0 that it is free.
// With make the result is that of MakeUniqueName.
int vyrFile::MakeTimeName(int make, int unique) {
    SetTimeName();
    if (make) return MakeUniqueName(unique);
    return NameTaken(fullPath) ? 1 : 0;
}

// Returns 0 when the plain name is free, 1 when a number was needed and -1 when it is taken and
// unique is off. No file is created, so the name is not reserved.
int vyrFile::MakeUniqueName(int unique) {
    fullPath = folderPart + fileName;
    int n = 0;
    while (NameTaken(fullPath)) {
        if (!unique) return -1;
        ++n;
        // Each try starts again from the plain fileName, so numbers do not pile up on one another.
        fullPath = folderPart + NoReplaceFile::NumberedName(fileName, n);
    }
    return n == 0 ? 0 : 1;
}

// Puts the object's header fields into the existing file and leaves its points as they are.
// Returns 1 when written, -1 when the file cannot be opened, which is also shown to the user, and
// 0 for the other refusals. Every check comes before the write, so a refused file stays unchanged.
int vyrFile::UpdateHeaderInFile() {
    if (!headerValid) return 0;
    std::vector<std::uint8_t> file;
    bool openFailed = false;
    bool notRegular = false;
    if (!ReadWhole(fullPath, file, openFailed, &notRegular)) {
        if (notRegular) {
            Fail("%s\n", RegularFile::NotRegularText(fullPath).c_str());
            Show(RegularFile::NotRegularText(fullPath));
            return -1;
        }
        if (openFailed) {
            Fail("Cannot open file\n%s\nCheck file access and try again\n", fullPath.c_str());
            Show("Cannot open file\n" + fullPath + "\nCheck file access and try again");
            return -1;
        }
        Fail("Cannot read file %s\n", fullPath.c_str());
        return 0;
    }
    // This must come before the type byte is read. The exact length for the type can be checked
    // only once the type is known.
    if (file.size() < static_cast<std::size_t>(H::kOldHeaderLength)) {
        Fail("File too short: %s\n", fullPath.c_str());
        return 0;
    }
    const int w = H::ReadWord(file.data());
    if (file[H::kOffType] != type) {
        Fail("File type %u differs from the header's type %u: %s\n", file[H::kOffType], type, fullPath.c_str());
        return 0;
    }
    // Only the standard table position is known; any other would write
    // into the texts or the data.
    if (w != H::kDataInfoTable || file.size() < static_cast<std::size_t>(H::FixedHeaderLength(type))) {
        Fail("Invalid header in %s\n", fullPath.c_str());
        return 0;
    }
    std::uint8_t* b = file.data();
    const std::string texts = GetHeaderTexts();
    std::memcpy(b + H::kOffTextBlock, texts.data(), H::kTextBlockLength);
    b[H::kOffDivrat] = divRatio;
    // Files of other types get only the texts and the division ratio; date, ID and position are
    // written for the current type alone.
    if (type == H::kCurrentType) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
        if (!startTime.GetFields(y, mo, d, h, mi, s, us)) y = mo = d = h = mi = s = us = 0;
        // The microseconds are split over two fields: 123456 is stored as 12 hundredths and 3456
        // microseconds. A start time without valid fields gives a block of zeros.
        PutDateBlock(b, y, mo, d, h, mi, s, us / 10000, us % 10000);
        for (int i = 0; i < H::kIdWidth; ++i) b[H::kOffId + i] = static_cast<std::uint8_t>(idCode[i]);
        // The position text is rewritten only when the position it means
        // changed: other writers spell "no position" or a number in their
        // own way, and a header edit elsewhere must leave those bytes alone.
        std::uint8_t now[H::kPositionBlockLength], was[H::kPositionBlockLength];
        FormatPositionText(now);
        {
            // ReadPositionText puts the file's position into this object's own fields, so these
            // are saved first and put back afterwards. A position field added to the class must be
            // kept here too, or a header edit would change it in the object.
            const int keepForm = positionForm;
            char keepDatum[sizeof datum], keepZone[sizeof zone];
            std::memcpy(keepDatum, datum, sizeof datum);
            std::memcpy(keepZone, zone, sizeof zone);
            const double keepLat = latitude, keepLon = longitude, keepE = easting, keepN = northing;
            const int keepAlt = altitude;
            const bool keepKnown = altitudeKnown, keepPresent = positionPresent;
            ReadPositionText(b + H::kOffDatum);
            FormatPositionText(was);
            positionForm = keepForm;
            std::memcpy(datum, keepDatum, sizeof datum);
            std::memcpy(zone, keepZone, sizeof zone);
            latitude = keepLat;
            longitude = keepLon;
            easting = keepE;
            northing = keepN;
            altitude = keepAlt;
            altitudeKnown = keepKnown;
            positionPresent = keepPresent;
        }
        // Both blocks come from FormatPositionText, so they differ only when the positions do, not
        // when the file merely spells the same one differently.
        if (std::memcmp(now, was, sizeof now) != 0) std::memcpy(b + H::kOffDatum, now, sizeof now);
    }
    if (SafeFileWrite::Write(fullPath, {{file.data(), file.size()}}) != SafeFileWrite::Done) {
        Fail("Cannot write the header of %s\n", fullPath.c_str());
        return 0;
    }
    return 1;
}

// Lays the given bytes over the start of an existing file without checking them. A file shorter
// than length grows to it, and one that cannot be read is refused with 0.
int vyrFile::WriteRawHeader(const std::uint8_t* bytes, int length) {
    if (bytes == nullptr || length <= 0) return 0;
    std::vector<std::uint8_t> file;
    bool openFailed = false;
    if (!ReadWhole(fullPath, file, openFailed)) {
        Fail("Cannot open file %s\n", fullPath.c_str());
        return 0;
    }
    if (file.size() < static_cast<std::size_t>(length)) file.resize(static_cast<std::size_t>(length));
    std::memcpy(file.data(), bytes, static_cast<std::size_t>(length));
    if (SafeFileWrite::Write(fullPath, {{file.data(), file.size()}}) != SafeFileWrite::Done) {
        Fail("Cannot write the header of %s\n", fullPath.c_str());
        return 0;
    }
    return 1;
}

// Reads the fixed header of a file into buffer, which needs room for kHeaderLength bytes. root and
// folder are joined as they stand, so they must bring their own slashes. The object's names change
// even when the result is 0; headerLength is set only on success.
int vyrFile::ReadRawHeader(const std::string& root, const std::string& folder, const std::string& name,
                           std::uint8_t* buffer, int& headerLength) {
    relativePath = folder;
    fullPath = root + folder + name;
    folderPart = root + folder;
    fileName = name;
    const int fd = RegularFile::Open(fullPath, O_RDONLY);
    if (fd < 0) return 0;
    int done = 0;
    while (done < H::kHeaderLength) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<std::size_t>(H::kHeaderLength - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return 0;
        }
        // A short file is no error yet: older headers are shorter, and the checks below decide
        // whether enough was read for the type found.
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    ::close(fd);
    if (done < H::kOldHeaderLength) return 0;
    const int t = buffer[H::kOffType];
    if (!H::IsFileType(t) || H::ReadWord(buffer) != H::kDataInfoTable) return 0;
    if (done < H::FixedHeaderLength(t)) return 0;
    headerLength = H::FixedHeaderLength(t);
    return 1;
}

// Shifts the start time in object and header, and on request the file name with it. Returns 0 when
// done, -1 without a start time, -2 when the header could not be written, -3 when the new name is
// taken, -4 when the new time is out of range and -5 when renaming fails.
int vyrFile::ChangeStartTime(std::int64_t shift, int rename) {
    if (startTime == 0) return -1;
    const VRT64 oldTime = startTime;
    const VRT64 newTime = startTime + shift;
    if (newTime == VRT64(VRT64::Invalid) || newTime <= 0) return -4;
    const std::string oldPath = fullPath, oldName = fileName;
    // The new name is checked before the header changes: a clash leaves the
    // file exactly as it was.
    std::string newPath = oldPath;
    if (rename) {
        newPath = folderPart + ZcFileHeader::MakeFileName(newTime, namingForm == 1);
        // An unchanged name must be let through, since the file itself would make it look taken.
        if (newPath != oldPath && NameTaken(newPath)) return -3;
    }
    SetDateBlockFromTime(newTime);
    if (UpdateHeaderInFile() != 1) {
        // The file still has its old header, so the object goes back to the old time as well.
        SetDateBlockFromTime(oldTime);
        return -2;
    }
    if (newPath == oldPath) return 0;
    const NoReplaceFile::Result r = NoReplaceFile::Rename(oldPath, newPath);
    if (r != NoReplaceFile::Done) {
        // The name stays: put the old time back so name and header agree.
        SetDateBlockFromTime(oldTime);
        UpdateHeaderInFile();
        return r == NoReplaceFile::Exists ? -3 : -5;
    }
    fullPath = newPath;
    fileName = newPath.substr(folderPart.size());
    return 0;
}

void vyrFile::ClearExtraHeader() {
    // The bytes in extra may stay, because WriteType132As copies only extraLength of them.
    extraLength = 0;
    dataOffset = H::kHeaderLength;
}

// --- files made from ZCA channels ------------------------------------------------------

void vyrFile::ClearRing() {
    ringDirtyEnd = capacity;
    res = H::kStandardRes;
    BlankTexts();
    writtenFlag = false;
    for (int i = 0; i < ringLength; ++i) {
        times[i] = 0;
        status[i] = ZcStatusNormal;
        aux[i] = 0;
    }
    // Index 0 is the start point, so PushEvent fills the ring from 1 on, which is where
    // EncodePoints begins to read.
    tail = 0;
    head = 1;
    windowOn = 0;
    triggerMode = 0;
    ringExtra.clear();
}

// The earlier bytes are gone even when the new ones are refused. ClearRing empties them too, so
// this call belongs after BeginFolderRecording.
bool vyrFile::SetRingExtra(const std::uint8_t* bytes, int length) {
    ringExtra.clear();
    if (length <= 0) return true;
    if (bytes == nullptr || length > kMaxExtraBytes) return false;
    ringExtra.assign(bytes, bytes + length);
    return true;
}

int vyrFile::BeginFolderRecording(int divisionRatio, const std::string& folder) {
    std::string f = folder;
    if (!f.empty() && f.back() != '/') f += '/';
    // The folder is looked for again after a failed creation, because another process may have
    // made it in the meantime.
    if (!PathString(f).FolderExists() && PathString(f).CreateFolderPath() == 0 && !PathString(f).FolderExists()) {
        Fail("Cannot create folder %s\n", f.c_str());
        return 0;
    }
    folderPart = f;
    fullPath = f;
    divRatio = static_cast<std::uint8_t>(divisionRatio);
    engineDivRatio = divRatio;
    minSpan = 4 * divisionRatio;
    maxSpan = 286 * divisionRatio;
    ClearRing();
    return 1;
}

// Needs the folder from BeginFolderRecording, because the path is built from it here. A refused
// name changes nothing; otherwise kHeaderLength bytes are copied from header336.
bool vyrFile::SetHeaderBlock(const std::uint8_t* header336, const std::string& name) {
    if (header336 == nullptr || !IsBareFileName(name)) {
        Fail("Not a bare file name: \"%s\"\n", name.c_str());
        return false;
    }
    std::memcpy(rawHeader, header336, H::kHeaderLength);
    fileName = name;
    fullPath = folderPart + name;
    return true;
}

// Stores the interval itself, not a running time, so a ring filled here is meant for
// WriteRingFile. The index does not wrap: with 16 places, 14 events fit after the start point, and
// the next one is refused without being stored.
bool vyrFile::PushEvent(std::int32_t interval, std::uint8_t state) {
    ringDirtyEnd = capacity;
    if (head >= ringLength - 1) return false;
    times[head] = interval;
    status[head] = state;
    ++head;
    return true;
}

bool vyrFile::WriteRingFile() {
    type = H::kCurrentType;
    const int e = static_cast<int>(ringExtra.size());
    std::vector<std::uint8_t> image;
    try {
        image.assign(static_cast<std::size_t>(kMaxReadBytes + e), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(image.data(), rawHeader, H::kHeaderLength);
    // The data offset in the given header is replaced only when extra bytes push the points back.
    // Without them the caller's value stands.
    if (e > 0) {
        std::memcpy(image.data() + H::kHeaderLength, ringExtra.data(), static_cast<std::size_t>(e));
        H::WriteWord(image.data() + H::kOffDataOffset, H::kHeaderLength + e);
    }
    const int keepTail = tail;
    // EncodePoints counts from the tail, and the pushed events begin right behind index 0. The
    // caller's tail is put back afterwards.
    tail = 0;
    pointsLeftOut = EncodePoints(image, H::kHeaderLength + e, e, true);
    tail = keepTail;
    if (SafeFileWrite::Write(fullPath, {{image.data(), image.size()}}) != SafeFileWrite::Done) {
        Fail("Cannot write %s\n", fullPath.c_str());
        return false;
    }
    QueueWritten(fullPath);
    return true;
}
