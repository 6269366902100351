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

void PutWord(std::uint8_t* p, int v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Reads a whole file (at most 64 MB); false when it cannot be opened or read.
// notRegular (when given) tells a folder, FIFO or device from other failures.
bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& out, bool& openFailed,
               bool* notRegular = nullptr) {
    openFailed = false;
    RegularFile::Failure why = RegularFile::Failure::None;
    const int fd = RegularFile::Open(path, O_RDONLY, &why);
    if (notRegular) *notRegular = why == RegularFile::Failure::NotRegular;
    if (fd < 0) {
        openFailed = true;
        return false;
    }
    struct stat st {};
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
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == out.size();
}

constexpr int kImageLimitOne = 32762;  // a one-byte code is not begun at or beyond this length
constexpr int kImageLimitMany = 32763;  // no code may end beyond this byte

}  // namespace

void vyrFile::FormatPositionText(std::uint8_t* out) const {
    std::memset(out, 0, 32);
    if (positionForm != 1 && positionForm != 2) return;
    int k = 0;
    for (; k < 10 && datum[k] != '\0'; ++k) out[k] = static_cast<std::uint8_t>(datum[k]);
    for (; k < 10; ++k) out[k] = ' ';
    char text[48];
    if (positionForm == 1) {
        if (latitude > -90 && latitude < 90) {
            std::snprintf(text, sizeof text, "%c%07u ", latitude >= 0 ? 'N' : 'S',
                          static_cast<unsigned>(std::floor(std::fabs(latitude) * 100000 + 0.5)));
            std::memcpy(out + 10, text, 9);
        }
        if (longitude > -180 && longitude <= 180) {
            std::snprintf(text, sizeof text, "%c%08u", longitude >= 0 ? 'E' : 'W',
                          static_cast<unsigned>(std::floor(std::fabs(longitude) * 100000 + 0.5)));
            std::memcpy(out + 19, text, 9);
        }
    } else {
        std::memcpy(out + 10, zone, 3);
        std::snprintf(text, sizeof text, " %06.0lf %07.0lf", easting * 1000, northing * 1000);
        std::memcpy(out + 13, text, 15);
    }
    if (altitude > -1000 && altitude < 10000) {
        std::snprintf(text, sizeof text, "%4d", altitude);
        std::memcpy(out + 28, text, 4);
    }
}

int vyrFile::EncodePoints(std::vector<std::uint8_t>& image, int position, int e, bool intervals) {
    const int count = GetPointCount();
    const int limitOne = kImageLimitOne + e;
    const int limitMany = kImageLimitMany + e;
    auto runClass = [](std::uint8_t s) {
        if (s == 1 || s == 255) return 1;
        if (s == 3 || s == 253) return 3;
        return 0;
    };
    std::int64_t p = 0;
    int runEnd = 1;  // the first point not covered by the last run examined
    int pos = position;
    for (int j = 1; j < count; ++j) {
        const int before = pos;
        if (j >= runEnd) {
            const int cls = runClass(GetStatus(j));
            if (cls != 0) {
                int n = 1;
                while (n < 255 && j + n < count && runClass(GetStatus(j + n)) == cls) ++n;
                runEnd = j + n;
                if (pos + 2 >= limitOne) {
                    image.resize(static_cast<std::size_t>(pos));
                    return count - j;
                }
                image[pos++] = cls == 1 ? 0xE1 : 0xE3;
                image[pos++] = static_cast<std::uint8_t>(n);
            }
        }
        const std::int64_t d =
            intervals ? static_cast<std::int64_t>(static_cast<std::uint32_t>(GetTime(j)))
                      : static_cast<std::int64_t>(static_cast<std::uint32_t>(GetTime(j)) -
                                                  static_cast<std::uint32_t>(GetTime(j - 1)));
        if (d > ZcFileHeader::kMaxInterval) {
            // Larger values would read as a status run: the recording ends here.
            Fail("Interval of %lld microseconds at point %d cannot be coded\n",
                 static_cast<long long>(d), j);
            image.resize(static_cast<std::size_t>(before));
            return count - j;
        }
        const std::int64_t change = d - p;
        int n;
        std::uint8_t code[4];
        if (d == 0) {
            // A change to 0 would add no point when read; the absolute form does.
            n = 2;
            code[0] = 0x80;
            code[1] = 0;
        } else if (change >= -64 && change <= 63) {
            n = 1;
            code[0] = static_cast<std::uint8_t>(change & 0x7F);
        } else if (d <= 8191) {
            n = 2;
            code[0] = static_cast<std::uint8_t>(0x80 + (d >> 8));
            code[1] = static_cast<std::uint8_t>(d & 0xFF);
        } else if (d <= 0x1FFFFF) {
            n = 3;
            code[0] = static_cast<std::uint8_t>(0xA0 + (d >> 16));
            code[1] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
            code[2] = static_cast<std::uint8_t>(d & 0xFF);
        } else {
            n = 4;
            code[0] = static_cast<std::uint8_t>(0xC0 + (d >> 24));
            code[1] = static_cast<std::uint8_t>((d >> 16) & 0xFF);
            code[2] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
            code[3] = static_cast<std::uint8_t>(d & 0xFF);
        }
        const bool fits = n == 1 ? pos < limitOne : pos + n - 1 <= limitMany;
        if (!fits) {
            // A status run without its point would name nothing.
            image.resize(static_cast<std::size_t>(before));
            return count - j;
        }
        for (int k = 0; k < n; ++k) image[pos++] = code[k];
        p = d;
    }
    image.resize(static_cast<std::size_t>(pos));
    return 0;
}

namespace {
// kReplace: `fullPath` is replaced through a complete temporary file;
// kNewOnly: a new file that must not exist; kNewNumbered: a new file,
// numbered when the name is taken.
enum WriteMode { kReplace = 0, kNewOnly = 1, kNewNumbered = 2 };
}  // namespace

int vyrFile::WriteType132(int messages) { return WriteType132As(messages, kReplace); }

int vyrFile::WriteType132As(int messages, int mode) {
    type = 132;
    res = 25000;  // the points are written in microseconds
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
    PutWord(b, 282);
    b[2] = 0;
    b[3] = 132;
    PutWord(b + 4, 0);
    const std::string texts = GetHeaderTexts();
    for (int i = 0; i < 275; ++i) {
        std::uint8_t c = static_cast<std::uint8_t>(texts[static_cast<std::size_t>(i)]) & 0x7F;
        b[6 + i] = c == 0 ? ' ' : c;
    }
    b[281] = 0;
    dataOffset = 336 + e;
    PutWord(b + 282, dataOffset);
    PutWord(b + 284, static_cast<int>(res));
    b[286] = divRatio;
    b[287] = 'R';
    PutWord(b + 288, year);
    b[290] = static_cast<std::uint8_t>(month);
    b[291] = static_cast<std::uint8_t>(day);
    b[292] = static_cast<std::uint8_t>(hour);
    b[293] = static_cast<std::uint8_t>(minute);
    b[294] = static_cast<std::uint8_t>(second);
    b[295] = static_cast<std::uint8_t>(hundredths);
    PutWord(b + 296, microWord);
    for (int i = 0; i < 6; ++i) b[298 + i] = static_cast<std::uint8_t>(idCode[i]);
    FormatPositionText(b + 304);
    if (e > 0) std::memcpy(b + 336, extra.data(), static_cast<std::size_t>(e));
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
        const NoReplaceFile::Result r = NoReplaceFile::Create(
            folderPart, fileName, {{image.data(), image.size()}}, mode == kNewNumbered, written);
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
            Fail("File Exception generated writing %s\n", fullPath.c_str());
            if (messages) Show("File Exception generated");
            return -3;
        }
        fullPath = written;
    }
    QueueWritten(written);
    if (pointsLeftOut > 0) {
        Fail("File %s holds only the first %d of %d points: the rest does not fit a ZC file\n",
             written.c_str(), GetPointCount() - pointsLeftOut, GetPointCount());
    }
    return 0;
}

int vyrFile::WriteFile(int useStoredName, int unique) {
    if (useStoredName) {
        if (!folderPart.empty() && !fileName.empty()) fullPath = folderPart + fileName;
        return WriteType132(0);
    }
    MakeTimeName(0, 0);
    return WriteType132As(0, unique ? kNewNumbered : kNewOnly);
}

int vyrFile::WriteNewRecording() {
    MakeTimeName(0, 0);
    // Two recordings that start in the same second get numbered names.
    return WriteType132As(1, kNewNumbered);
}

int vyrFile::MakeTimeName(int make, int unique) {
    fileName = ZcFileHeader::MakeFileName(startTime, namingForm == 1);
    fullPath = folderPart + fileName;
    if (make) return MakeUniqueName(unique);
    return FileExists(fullPath) ? 1 : 0;
}

int vyrFile::MakeUniqueName(int unique) {
    fullPath = folderPart + fileName;
    int n = 0;
    while (FileExists(fullPath)) {
        if (!unique) return -1;
        ++n;
        fullPath = folderPart + NoReplaceFile::NumberedName(fileName, n);
    }
    return n == 0 ? 0 : 1;
}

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
    if (file.size() < 288) {
        Fail("File too short: %s\n", fullPath.c_str());
        return 0;
    }
    const int w = file[0] | (file[1] << 8);
    if (file[3] != type) {
        Fail("File type %u differs from the header's type %u: %s\n", file[3], type, fullPath.c_str());
        return 0;
    }
    // Only the standard table position is known; any other would write
    // into the texts or the data.
    if (w != 282 || (type == 132 && file.size() < 336)) {
        Fail("Invalid header in %s\n", fullPath.c_str());
        return 0;
    }
    const std::string texts = GetHeaderTexts();
    std::memcpy(file.data() + 6, texts.data(), 275);
    file[static_cast<std::size_t>(w + 4)] = divRatio;
    if (type == 132) {
        std::uint8_t* b = file.data() + w + 6;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
        if (!startTime.GetFields(y, mo, d, h, mi, s, us)) y = mo = d = h = mi = s = us = 0;
        PutWord(b, y);
        b[2] = static_cast<std::uint8_t>(mo);
        b[3] = static_cast<std::uint8_t>(d);
        b[4] = static_cast<std::uint8_t>(h);
        b[5] = static_cast<std::uint8_t>(mi);
        b[6] = static_cast<std::uint8_t>(s);
        b[7] = static_cast<std::uint8_t>(us / 10000);
        PutWord(b + 8, us % 10000);
        for (int i = 0; i < 6; ++i) b[10 + i] = static_cast<std::uint8_t>(idCode[i]);
        FormatPositionText(b + 16);
    }
    if (SafeFileWrite::Write(fullPath, {{file.data(), file.size()}}) != SafeFileWrite::Done) {
        Fail("Cannot write the header of %s\n", fullPath.c_str());
        return 0;
    }
    return 1;
}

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

int vyrFile::ReadRawHeader(const std::string& root, const std::string& folder,
                           const std::string& name, std::uint8_t* buffer, int& headerLength) {
    relativePath = folder;
    fullPath = root + folder + name;
    folderPart = root + folder;
    fileName = name;
    const int fd = RegularFile::Open(fullPath, O_RDONLY);
    if (fd < 0) return 0;
    int done = 0;
    while (done < 336) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<std::size_t>(336 - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return 0;
        }
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    ::close(fd);
    if (done < 288) return 0;
    const int t = buffer[3];
    if (t < 129 || t > 132 || (buffer[0] | (buffer[1] << 8)) != 282) return 0;
    if (t == 132 && done < 336) return 0;
    headerLength = t == 132 ? 336 : 288;
    return 1;
}

int vyrFile::ChangeStartTime(std::int64_t shift, int rename) {
    if (startTime == 0) return -1;
    SetDateBlockFromTime(startTime + shift);
    if (UpdateHeaderInFile() != 1) return -2;
    if (!rename) return 0;
    const std::string oldPath = fullPath, oldName = fileName;
    MakeTimeName(1, 0);
    auto restore = [&](int result) {
        fullPath = oldPath;
        fileName = oldName;
        return result;
    };
    if (fullPath == oldPath) return 0;
    if (FileExists(fullPath)) return restore(-3);
    const NoReplaceFile::Result r = NoReplaceFile::Rename(oldPath, fullPath);
    if (r == NoReplaceFile::Exists) return restore(-3);
    if (r != NoReplaceFile::Done) return restore(-5);
    return 0;
}

void vyrFile::ClearExtraHeader() {
    extraLength = 0;
    dataOffset = 336;
}

// --- files made from ZCA channels ------------------------------------------------------

void vyrFile::ClearRing() {
    res = 25000;
    BlankTexts();
    writtenFlag = false;
    for (int i = 0; i < ringLength; ++i) {
        times[i] = 0;
        status[i] = 2;
        aux[i] = 0;
    }
    tail = 0;
    head = 1;
    windowOn = 0;
    triggerMode = 0;
}

int vyrFile::BeginFolderRecording(int divisionRatio, const std::string& folder) {
    std::string f = folder;
    if (!f.empty() && f.back() != '/') f += '/';
    if (!PathString(f).FolderExists() && PathString(f).CreateFolderPath() == 0 &&
        !PathString(f).FolderExists()) {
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

bool vyrFile::SetHeaderBlock(const std::uint8_t* header336, const std::string& name) {
    if (header336 == nullptr || !IsBareFileName(name)) {
        Fail("Not a bare file name: \"%s\"\n", name.c_str());
        return false;
    }
    std::memcpy(rawHeader, header336, 336);
    fileName = name;
    fullPath = folderPart + name;
    return true;
}

bool vyrFile::PushEvent(std::int32_t interval, std::uint8_t state) {
    if (head >= ringLength - 1) return false;
    times[head] = interval;
    status[head] = state;
    ++head;
    return true;
}

bool vyrFile::WriteRingFile() {
    type = 132;
    std::vector<std::uint8_t> image;
    try {
        image.assign(static_cast<std::size_t>(kMaxReadBytes), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(image.data(), rawHeader, 336);
    const int keepTail = tail;
    tail = 0;
    pointsLeftOut = EncodePoints(image, 336, 0, true);
    tail = keepTail;
    if (SafeFileWrite::Write(fullPath, {{image.data(), image.size()}}) != SafeFileWrite::Done) {
        Fail("Cannot write %s\n", fullPath.c_str());
        return false;
    }
    QueueWritten(fullPath);
    return true;
}
