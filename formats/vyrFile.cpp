#include "formats/vyrFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

int Word(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Reads up to n bytes; the count read, or -1 after a read error.
int ReadFully(int fd, std::uint8_t* to, int n) {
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
    SetRingSize(kDefaultRingSize);
    dataOffset = 336;
    extraLength = 0;
}

vyrFile::~vyrFile() = default;

void vyrFile::Fail(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    errorText = buffer;
}

void vyrFile::Show(const std::string& text) {
    if (messageHandler) messageHandler(text);
}

bool vyrFile::IsBareFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

void vyrFile::SetText(char* field, int width, const std::string& text) {
    int i = 0;
    for (; i < width && i < static_cast<int>(text.size()) && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < width; ++i) field[i] = ' ';
    field[width] = '\0';
}

void vyrFile::BlankTexts() {
    SetText(tape, 8, "");
    SetText(dateText, 8, "");
    SetText(loc, 40, "");
    SetText(species, 50, "");
    SetText(spec, 16, "");
    SetText(note, 73, "");
    SetText(note1, 80, "");
}

void vyrFile::ClearDateIdPosition() {
    year = month = day = hour = minute = second = hundredths = microWord = 0;
    SetText(idCode, 6, "");
    positionForm = 0;
    latitude = longitude = easting = northing = 0;
    altitude = 0;
    datum[0] = '\0';
    std::strcpy(zone, "---");
    positionPresent = false;
}

// --- paths -------------------------------------------------------------------------

void vyrFile::SetPathName(const std::string& path) {
    fullPath = path;
    if (path.empty()) {
        folderPart.clear();
        fileName.clear();
        return;
    }
    std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) cut = path.find_last_of('\\');
    if (cut != std::string::npos) {
        folderPart = path.substr(0, cut + 1);
        fileName = path.substr(cut + 1);
    } else if (path.size() >= 3 && path[1] == ':') {
        folderPart = path.substr(0, 2);
        fileName = path.substr(2);
    } else {
        folderPart.clear();
        fileName = path;
    }
}

std::string vyrFile::GetPathName() {
    writtenFlag = false;
    return fullPath;
}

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
    for (int i = 6; i <= 280; ++i) b[i] &= 0x7F;
    auto take = [&](char* field, int offset, int width) {
        for (int i = 0; i < width; ++i) {
            const char c = static_cast<char>(b[offset + i]);
            field[i] = c == '\0' ? ' ' : c;
        }
        field[width] = '\0';
    };
    take(tape, 6, 8);
    take(dateText, 14, 8);
    take(loc, 22, 40);
    take(species, 62, 50);
    take(spec, 112, 16);
    take(note, 128, 73);
    take(note1, 201, 80);
}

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
    if (type < 129 || type > 132) return reject("Invalid file type");
    const int offset = Word(block);
    if (type < 132) {
        if (offset != 288) return reject("Invalid data offset");
    }
    dataOffset = offset;
    const unsigned r = static_cast<unsigned>(Word(block + 2));
    if (r < 10000 || r > 60000) return reject("RES outside 10000 to 60000");
    res = r;
    const int d = block[4];
    if (d < 1 || d > 64) return reject("Invalid division ratio");
    divRatio = static_cast<std::uint8_t>(d);
    ReadDateBlock(block);
    if (type == 132) {
        for (int i = 0; i < 6; ++i) idCode[i] = static_cast<char>(block[16 + i]);
        idCode[6] = '\0';
        ReadPositionText(block + 22);
    } else {
        SetText(idCode, 6, "");
        positionForm = 0;
        latitude = longitude = easting = northing = 0;
        altitude = 0;
        datum[0] = '\0';
        std::strcpy(zone, "---");
        positionPresent = false;
    }
    headerValid = true;
    FormatHeaderLine();
    return 1;
}

void vyrFile::ReadDateBlock(const std::uint8_t* block) {
    if (type >= 129 && type <= 131) {
        TimeFromFileName();
    } else {
        const std::uint8_t* b = block + 6;  // header offset 288
        const int y = Word(b);
        if (y > 1984 && b[2] >= 1 && b[2] <= 12 && b[3] >= 1 && b[3] <= 31 && b[4] <= 23 &&
            b[5] < 60 && b[6] < 60) {
            year = y;
            month = b[2];
            day = b[3];
            hour = b[4];
            minute = b[5];
            second = b[6];
            hundredths = b[7];
            microWord = Word(b + 8);
        } else {
            year = 0;
        }
    }
    ApplyDateBlock();
}

void vyrFile::ApplyDateBlock() {
    if (type >= 129 && type <= 132 && year != 0) {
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

void vyrFile::SetDateBlockFromTime(const VRT64& t) {
    int us = 0;
    t.GetFields(year, month, day, hour, minute, second, us);
    hundredths = us / 10000;
    microWord = us % 10000;
    startTime = t;
    nightNumber = startTime.GetNightNumber();
}

void vyrFile::ReadPositionText(const std::uint8_t* p) {
    auto clear = [&] {
        positionForm = 0;
        latitude = longitude = easting = northing = 0;
        datum[0] = '\0';
        std::strcpy(zone, "---");
        positionPresent = false;
    };
    positionPresent = false;
    int k = 0;
    for (; k < 10 && p[k] != 0; ++k) datum[k] = static_cast<char>(p[k]);
    datum[k] = '\0';
    const std::uint8_t* t = p + 10;  // 22 characters
    if (std::memchr(t, 0, 22) != nullptr) return clear();
    const long alt = NumberIn(t + 18, 4);
    if (alt < -999 || alt > 9999) return clear();
    altitude = static_cast<int>(alt);
    const char c0 = static_cast<char>(t[0]);
    if (c0 == 'N' || c0 == 'S') {
        positionForm = 1;
        std::strcpy(zone, "DDD");
        easting = northing = 0;
        double lat = static_cast<double>(NumberIn(t + 1, 7)) / 100000.0;
        if (c0 == 'S') lat = -lat;
        if (lat < -90 || lat > 90) return clear();
        double lon = static_cast<double>(NumberIn(t + 10, 8)) / 100000.0;
        if (t[9] != 'E') lon = -lon;
        if (lon < -180 || lon > 180) return clear();
        latitude = lat;
        longitude = lon;
        positionPresent = true;
        return;
    }
    if (c0 >= '0' && c0 <= '6' && IsDigit(static_cast<char>(t[1])) &&
        std::isalpha(static_cast<unsigned char>(t[2]))) {
        positionForm = 2;
        zone[0] = static_cast<char>(t[0]);
        zone[1] = static_cast<char>(t[1]);
        zone[2] = static_cast<char>(t[2]);
        zone[3] = '\0';
        latitude = longitude = 0;
        easting = static_cast<double>(NumberIn(t + 4, 6)) / 1000.0;
        northing = static_cast<double>(NumberIn(t + 11, 7)) / 1000.0;
        positionPresent = true;
        return;
    }
    clear();
}

int vyrFile::ReadHeader() {
    headerValid = false;
    auto failed = [&]() {
        ClearDateIdPosition();
        headerValid = false;
        return 0;
    };
    const int fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail("Cannot open file %s\n", fullPath.c_str());
        return failed();
    }
    std::uint8_t b[336] = {};
    int n = ReadFully(fd, b, 282);
    if (n != 282) {
        ::close(fd);
        Fail(n < 0 ? "File error reading %s\n" : "File too short: %s\n", fullPath.c_str());
        return failed();
    }
    type = b[3];
    if (Word(b) != 282 || b[3] <= 128) {
        ::close(fd);
        Fail("Not a ZC file: %s\n", fullPath.c_str());
        return failed();
    }
    TakeTexts(b);
    if (type > 132) {
        ::close(fd);
        Fail("Invalid file type %u in %s\n", type, fullPath.c_str());
        return failed();
    }
    const int more = type == 132 ? 54 : 6;
    n = ReadFully(fd, b + 282, more);
    if (n != more) {
        ::close(fd);
        Fail(n < 0 ? "File error reading %s\n" : "File too short: %s\n", fullPath.c_str());
        return failed();
    }
    if (!ReadDataInfo(b + 282)) {
        ::close(fd);
        return failed();
    }
    extraLength = 0;
    if (type == 132 && dataOffset > 336) {
        const int e = dataOffset - 336;
        if (e > kMaxExtraBytes) {
            ::close(fd);
            Fail("Extra header block of %d bytes is larger than the %d bytes this reader keeps: %s\n",
                 e, kMaxExtraBytes, fullPath.c_str());
            return failed();
        }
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
    const int fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int n = ReadFully(fd, buffer, kMaxReadBytes);
    ::close(fd);
    if (n < 0) {
        Fail("File Error in vyrFile\n");
        Show("File Error in vyrFile");
        return -1;
    }
    return n;
}

void vyrFile::ResetRingEntries() {
    for (int i = 0; i < ringLength; ++i) {
        times[i] = 0;
        status[i] = 2;
    }
}

int vyrFile::LoadFile(const std::string& folder, const std::string& name) {
    folderPart = folder;
    fileName = name;
    fullPath = folder + name;
    dataDecoded = false;
    ResetRingEntries();
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(kReadBufferSize, 0);
    } catch (const std::bad_alloc&) {
        Fail("No memory to read %s\n", fullPath.c_str());
        return 1;
    }
    const int n = ReadRaw(buffer.data());
    if (n <= 0) {
        if (n == 0) Fail("Cannot open file %s\n", fullPath.c_str());
        return 1;
    }
    if (n < 200) {
        Fail("File too short: %s\n", fullPath.c_str());
        return 1;
    }
    struct stat st {};
    const bool longer = ::stat(fullPath.c_str(), &st) == 0 && st.st_size > n;
    // Each byte gives at most one point: rings of this length never fill.
    int want = ringLength;
    while (want < n + 2) want *= 2;
    if (want > ringLength && SetRingSize(want) != 0) {
        Fail("No memory for the points of %s\n", fullPath.c_str());
        return 1;
    }
    const int count = Decode(buffer.data(), n);
    if (count == 0) return 1;
    ComputeFrequencies();
    if (longer) {
        Fail("File %s is %lld bytes long: only its first %d bytes were read, the points after "
             "them are missing\n",
             fullPath.c_str(), static_cast<long long>(st.st_size), n);
        return 2;
    }
    return decodeCut ? 2 : 0;
}

int vyrFile::DecodeBuffer(const std::string& folder, const std::string& name, std::uint8_t* image,
                          int length) {
    folderPart = folder;
    fileName = name;
    fullPath = folder + name;
    dataDecoded = false;
    if (length >= ringLength) {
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

int vyrFile::ParseHeader(std::uint8_t* image, int length) {
    headerValid = false;
    if (image == nullptr || length < 288) {
        Fail("Header too short\n");
        ClearDateIdPosition();
        return 0;
    }
    type = image[3];
    if (Word(image) != 282 || type < 129 || type > 132 || (type == 132 && length < 336)) {
        Fail("Not a ZC header\n");
        ClearDateIdPosition();
        return 0;
    }
    TakeTexts(image);
    if (!ReadDataInfo(image + 282)) return 0;
    extraLength = 0;
    if (type == 132) {
        const int e = dataOffset - 336;
        if (e < 0 || length < dataOffset || e > kMaxExtraBytes) {
            if (e > kMaxExtraBytes)
                Fail("Extra header block of %d bytes is larger than the %d bytes this reader keeps\n",
                     e, kMaxExtraBytes);
            else
                Fail("Invalid data offset %d\n", dataOffset);
            ClearDateIdPosition();
            headerValid = false;
            return 0;
        }
        if (e > 0) {
            if (extra.size() < static_cast<std::size_t>(kMaxExtraBytes)) extra.assign(kMaxExtraBytes, 0);
            std::memcpy(extra.data(), image + 336, static_cast<std::size_t>(e));
            extraLength = e;
        }
    }
    res = 25000;
    return 1;
}

int vyrFile::Decode(std::uint8_t* image, int length) {
    dataDecoded = false;
    head = tail = 0;
    if (!ParseHeader(image, length)) {
        return 0;
    }
    // ParseHeader leaves RES at 25000; the scaling needs the file's value.
    const unsigned fileRes = static_cast<unsigned>(Word(image + 284));
    const int start = type == 132 ? dataOffset : 288;
    if (length < start) {
        Fail("File shorter than its header: %s\n", fullPath.c_str());
        headerValid = false;
        return 0;
    }
    const bool scale = fileRes != 25000;
    const double factor = scale ? 25000.0 / static_cast<double>(fileRes) : 1.0;
    auto scaled = [&](std::int64_t raw) -> std::int64_t {
        return scale ? static_cast<std::int64_t>(std::floor(static_cast<double>(raw) * factor + 0.5))
                     : raw;
    };
    const int last = ringLength - 1;  // position that stays free so the count is unambiguous
    std::uint32_t t = 0;
    int idx = 1;
    std::int64_t previous = 0;
    int pos = start;
    bool ringFull = false;
    times[0] = 0;
    status[0] = 2;
    auto add = [&](std::int64_t interval, bool overflowStop) -> bool {
        if (idx >= last) {
            ringFull = true;
            return false;
        }
        if (overflowStop && static_cast<std::uint64_t>(t) + static_cast<std::uint64_t>(interval) >
                                std::numeric_limits<std::uint32_t>::max())
            return false;
        t += static_cast<std::uint32_t>(interval);
        times[idx++] = static_cast<std::int32_t>(t);
        return true;
    };
    auto mark = [&](int n, std::uint8_t s) {
        for (int k = 0; k < n && idx + k < last; ++k) status[idx + k] = s;
    };
    while (pos < length) {
        const std::uint8_t b = image[pos];
        if (b < 0x80) {
            previous += b <= 63 ? b : b - 128;
            ++pos;
            const std::int64_t interval = scaled(previous);
            if (type == 129) {
                if (!add(interval, false)) break;
            } else if (interval > 0) {
                if (!add(interval, true)) break;
            }
        } else if (type == 129) {
            if (b <= 0xF8) {
                if (pos + 1 >= length) break;
                previous = static_cast<std::int64_t>((b & 7) * 256 + image[pos + 1]) << ((b >> 3) & 15);
                pos += 2;
                if (!add(scaled(previous), false)) break;
            } else {
                mark(b - 248, 1);
                ++pos;
            }
        } else if (b < 0xE0) {
            const int following = 1 + ((b >> 5) & 3);
            if (pos + following >= length) break;
            std::int64_t raw = b & 0x1F;
            for (int k = 1; k <= following; ++k) raw = raw * 256 + image[pos + k];
            previous = raw;
            pos += following + 1;
            if (!add(scaled(raw), true)) break;
        } else if (type == 130) {
            mark(b - 0xE0, 1);
            ++pos;
        } else {
            if (pos + 1 >= length) break;
            mark(image[pos + 1], static_cast<std::uint8_t>(b & 3));
            pos += 2;
        }
    }
    tail = 0;
    head = idx;
    res = 25000;
    FormatHeaderLine();
    dataDecoded = true;
    decodeCut = ringFull;
    if (ringFull)
        Fail("Ring full: only the first %d points of %s were decoded\n", idx, fullPath.c_str());
    return idx;
}

void vyrFile::ComputeFrequencies() {
    const int count = GetPointCount();
    if (count > 0) aux[tail & mask] = 0;
    if (count > 1) aux[(tail + 1) & mask] = 0;
    const std::int64_t numerator = static_cast<std::int64_t>(divRatio) * 1'000'000'000;
    for (int i = 2; i < count; ++i) {
        const std::int64_t span = static_cast<std::int64_t>(static_cast<std::uint32_t>(GetTime(i))) -
                                  static_cast<std::int64_t>(static_cast<std::uint32_t>(GetTime(i - 2)));
        std::int32_t f = 0;
        if (span >= 25 && span <= 12000)
            f = static_cast<std::int32_t>(
                std::min(std::floor(static_cast<double>(numerator) / span + 0.5), 2147483647.0));
        aux[(tail + i) & mask] = f;
    }
    minSpan = 16 * divRatio / 10;
    maxSpan = 143 * divRatio;
}

// --- header fields ----------------------------------------------------------------------

void vyrFile::SetHeaderTexts(const std::string& text) {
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
    s.append(tape, 8).append(dateText, 8).append(loc, 40).append(species, 50).append(spec, 16);
    s.append(note, 73).append(note1, 80);
    return s;
}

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
    std::string joined = code + (speciesCodes.empty() ? " " : ",") + text;
    if (joined.size() > 50) joined.resize(50);
    SetSpecies(joined);
}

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
}

int vyrFile::GetPosition(waypoint& w) const {
    if (!positionPresent) {
        w.valid = 0;
        return -1;
    }
    w.latitude = latitude;
    w.longitude = longitude;
    w.altitude = altitude;
    w.valid = 1;
    const bool zero = std::trunc(latitude * 1'000'000) == 0 && std::trunc(longitude * 1'000'000) == 0 &&
                      std::trunc(static_cast<double>(altitude) * 1000) == 0;
    w.hasPosition = zero ? 0 : 1;
    return 0;
}

// --- rings ------------------------------------------------------------------------------

int vyrFile::SetRingSize(int n) {
    if (n <= 0 || (n & (n - 1)) != 0) return 1;
    if (n > capacity) {
        try {
            std::vector<std::int32_t> t(static_cast<std::size_t>(n), 0);
            std::vector<std::uint8_t> s(static_cast<std::size_t>(n), 2);
            std::vector<std::int32_t> a(static_cast<std::size_t>(n), 0);
            times.swap(t);
            status.swap(s);
            aux.swap(a);
        } catch (const std::bad_alloc&) {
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
    for (int i = 0; i < 3 && i < n; ++i) times[i] = 0;
    const std::string keepName = fileName, keepFolder = folderPart, keepPath = fullPath;
    ParseHeaderLine(blankLine, "");
    fileName = keepName;
    folderPart = keepFolder;
    fullPath = keepPath;
    return 0;
}
