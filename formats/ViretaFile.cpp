/*
 * Holds one recording file in memory as an image of its header and data bytes, plus arrays of
 * point times, statuses and frequencies decoded from it. Load reads the whole file, checks the
 * header and decodes the points; LoadPoints does the same but keeps just the header and the points
 * where it can. Frequencies are computed when first asked for. The setters edit header bytes
 * inside the image, Save encodes the points again behind that header, and RewriteHeader puts the
 * header in front of the data already on disk. After an allocation failure that drops the buffers,
 * buffersReady is false and both loaders refuse.
 */
#include "formats/ViretaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/SpeciesField.h"
#include "core/TextRules.h"
#include "formats/SafeFileWrite.h"

namespace {

using H = ZcFileHeader;

// Two codes can stand for the same status. PointsEqual compares through this mapping, so a file
// that holds the alternate code still counts as equal.
std::uint8_t NormalStatus(std::uint8_t s) {
    if (s == ZcStatusClearedAlt) return ZcStatusCleared;
    if (s == ZcStatusSelectedAlt) return ZcStatusSelected;
    if (s == ZcStatusZero) return ZcStatusNormal;
    return s;
}

}  // namespace

// buffersReady is set before the first allocation because the Ensure methods clear it when they
// fail. A failure here does not throw: it shows as a later Load returning 0.
ViretaFile::ViretaFile() {
    buffersReady = true;
    if (!EnsureImageCapacity(8192)) return;
    EnsurePointCapacity(16384);
}

ViretaFile::~ViretaFile() = default;

void ViretaFile::SetError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    errorText = TextRules::VPrintf(format, args);
    va_end(args);
}

// --- buffers -----------------------------------------------------------------

int ViretaFile::EnsureImageCapacity(std::int64_t bytes) {
    // Lays the image out as header, a gap of 1024 bytes, then the data, so the header can grow
    // without touching the data. The requested size is raised where needed to hold the present
    // header and data, with at least 1024 bytes left behind the data.
    const std::int64_t newHeader = std::max<std::int64_t>(H::kHeaderLength, headerLength);
    const std::int64_t needed = std::max<std::int64_t>(bytes, dataLength + newHeader + 2048);
    // Rounds up to a multiple of 8192 that is larger than needed: 8191 gives 8192, while 8192
    // gives 16384.
    const std::int64_t size = needed / 8192 * 8192 + 8192;
    const std::int64_t newDataPosition = newHeader + 1024;
    // Even when the image is large enough the data move to the new position, so dataPosition may
    // change on this path too. The old and new places can overlap, hence memmove, and the gap is
    // zeroed after the move because it may cover the old data.
    if (static_cast<std::int64_t>(image.size()) >= size) {
        if (dataLength > 0) {
            std::memmove(image.data() + newDataPosition, image.data() + dataPosition, dataLength);
            std::memset(image.data() + headerLength, 0, newDataPosition - headerLength);
            dataPosition = static_cast<int>(newDataPosition);
        }
        return 1;
    }
    // The larger image is filled completely before it is swapped in. Pointers into the old image,
    // such as the one from GetHeaderTextPointer, are stale afterwards.
    try {
        std::vector<std::uint8_t> grown(static_cast<std::size_t>(size), 0);
        if (headerLength > 0) std::memcpy(grown.data(), image.data(), headerLength);
        if (dataLength > 0) {
            std::memcpy(grown.data() + newDataPosition, image.data() + dataPosition, dataLength);
            dataPosition = static_cast<int>(newDataPosition);
        }
        image.swap(grown);
    } catch (const std::bad_alloc&) {
        // The image is dropped and headerLength set to 0, so the header getters report no valid
        // header instead of reading an empty vector.
        image.clear();
        image.shrink_to_fit();
        headerLength = 0;
        buffersReady = false;
        errorText = "Error allocating memory for file buffer\n";
        return 0;
    }
    return 1;
}

// Grows the point arrays and never shrinks them, which lets a later file reuse the room. On
// failure all three arrays are dropped together and buffersReady is cleared, so none is left
// shorter than the others.
int ViretaFile::EnsurePointCapacity(std::int64_t points) {
    if (static_cast<std::int64_t>(times.size()) >= points) return 1;
    auto fail = [this] {
        times = {};
        statuses = {};
        frequencies = {};
        frequenciesPending = false;
        buffersReady = false;
        errorText = "Error allocating memory for ZC storage\n";
        return 0;
    };
    if (!H::GrowPointArrays(times, statuses, static_cast<std::size_t>(points))) return fail();
    // Frequencies not yet made get their full size when they are made.
    if (!frequenciesPending) {
        try {
            frequencies.resize(times.size(), 0);
        } catch (const std::bad_alloc&) {
            return fail();
        }
    }
    return 1;
}

// Makes the postponed frequencies from the times and from the divrat remembered at loading, not
// the one now in the header. The pending flag is cleared first, so a failed allocation is not
// tried again; frequencies then stays empty and GetArrays hands out no pointer to it.
void ViretaFile::SettleFrequencies() {
    if (!frequenciesPending) return;
    frequenciesPending = false;
    try {
        if (frequencies.size() < times.size()) frequencies.resize(times.size(), 0);
    } catch (const std::bad_alloc&) {
        frequencies = {};
        return;
    }
    const int count = std::min(pointCount, static_cast<int>(times.size()));
    H::ComputeFrequencies(times.data(), count, frequencyDivrat, frequencies.data());
}

// Gives the frequencies of points first to first + count - 1 without changing the object: pending
// ones are computed into out and not stored. The range has to lie inside the time array and out
// must hold count values; neither is checked here.
void ViretaFile::GetFrequencies(int first, int count, std::int32_t* out) const {
    if (count <= 0) return;
    if (!frequenciesPending && frequencies.size() >= static_cast<std::size_t>(first) + count) {
        std::memcpy(out, frequencies.data() + first, static_cast<std::size_t>(count) * sizeof *out);
        return;
    }
    // Point i's frequency comes from times i - 2 and i: each piece is
    // computed with the two times before it and copied from its third
    // place on, exactly as over the whole array.
    constexpr int kPiece = 1024;
    std::int32_t piece[kPiece + 2];
    for (int done = 0; done < count;) {
        const int at = first + done;
        const int n = std::min(kPiece, count - done);
        // With first = 0 and count = 1500, the first piece starts at 0 with back 0 and gives 1024
        // values. The second starts at 1024 with back 2: 478 values are computed from time 1022 on
        // and the first two are skipped, leaving 476.
        const int back = std::min(at, 2);
        H::ComputeFrequencies(times.data() + at - back, n + back, frequencyDivrat, piece);
        std::memcpy(out + done, piece + back, static_cast<std::size_t>(n) * sizeof *out);
        done += n;
    }
}

// Frees the data bytes once the points stand for them. Fewer than two points are refused because
// EncodeAll could not make the bytes again. When the smaller image cannot be allocated, everything
// stays as it was and 0 is returned.
int ViretaFile::ReleaseDataBytes() {
    if (pointCount < 2 || dataLength <= 0 || headerLength <= 0) return 0;
    try {
        std::vector<std::uint8_t> kept(static_cast<std::size_t>(headerLength) + 8192, 0);
        std::memcpy(kept.data(), image.data(), static_cast<std::size_t>(headerLength));
        image.swap(kept);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    dataPosition = headerLength;
    dataLength = 0;
    writePosition = dataPosition;
    // WriteTo looks at this flag and encodes the points before it writes; without it a file with a
    // header and no data would be written.
    dataReleased = true;
    return 1;
}

// Loads a file for callers that need the header and the points but not the data bytes, decoding
// inside the time array to avoid a second buffer. A result of -1 from DecodeInPlace leads to an
// ordinary Load, which also sets the final error text.
int ViretaFile::LoadPoints(const std::string& filePath) {
    if (!buffersReady) return 0;
    std::int64_t size = 0;
    const int fd = OpenForReading(filePath, size);
    int done = -1;
    if (fd >= 0) {
        const std::string previousPath = path;
        path = filePath;  // the start time may come from the name
        done = DecodeInPlace(fd, size);
        ::close(fd);
        if (done < 0) path = previousPath;
    }
    if (done >= 0) return done;
    // Every other case, and every failure, the ordinary way: the same
    // messages and outcome.
    if (!Load(filePath)) return 0;
    ReleaseDataBytes();
    return 1;
}

// 1 loaded; 0 out of memory (the buffers are gone, as in DecodeAs); -1 not
// a case for decoding in place, or it failed: nothing but the points'
// arrays past their old count and the RES-free state has changed, and the
// caller loads the ordinary way.
int ViretaFile::DecodeInPlace(int fd, std::int64_t size) {
    if (size < H::kHeaderLength) return -1;
    // The data bytes go at the end of the time array's bytes. Decoding
    // writes point n (and at most 31 past it, a vector's stores) only after
    // reading at least n - 1 bytes, and a point takes at least one byte: the
    // writes stay below the bytes still to be read while the array holds
    // 33 points more than there are data bytes, which the room for a run
    // past them gives.
    auto roomFor = [this](std::int64_t length) {
        // For 1000 data bytes this asks for 1033 elements, 4132 bytes, so the data start at byte
        // 3132. Storing point 1000 and 31 more ends at byte 4128, when at least 999 data bytes
        // have been read, up to byte 4131.
        return times.size() * sizeof(std::int32_t) >=
               static_cast<std::size_t>(length) * sizeof(std::int32_t) + 33 * sizeof(std::int32_t);
    };
    // As DecodeAs: statuses 2 over the capacity, which grows once to the
    // most points the data can give and a run past them. When the arrays
    // already hold that for the whole file (they keep their size from file
    // to file), the whole file is read in one piece to the end of the time
    // array, its header bytes just before the data bytes; else the header
    // first, to learn where the data begins.
    const std::size_t most = static_cast<std::size_t>(size) + 1 + H::kMaxRun;
    if (times.size() >= most && statuses.size() >= most && roomFor(size)) {
        // The file's last byte falls on the array's last byte, so the data bytes already lie where
        // DecodeRead works out their place (room less length). Both must count from the same end,
        // and the arrays must not move in between; the size test above sees to that, as DecodeRead
        // asks for fewer elements.
        std::uint8_t* file = reinterpret_cast<std::uint8_t*>(times.data()) +
                             (times.size() * sizeof(std::int32_t) - static_cast<std::size_t>(size));
        if (RegularFile::ReadAll(fd, file, size) != size) return -1;
        return DecodeRead(file, size, nullptr);
    }
    // The header's length is not known yet, so as many bytes as the longest header may have are
    // read, or the whole file if it is shorter. What lies past the real header is already data.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, H::kMaxHeaderLength)));
    if (RegularFile::ReadAll(fd, head.data(), static_cast<std::int64_t>(head.size())) !=
        static_cast<std::int64_t>(head.size()))
        return -1;
    return DecodeRead(head.data(), size, [&](std::uint8_t* data, std::int64_t length) {
        const int offset = H::ReadWord(head.data() + H::kOffDataOffset);
        // The first data bytes may have come with the head: with 5000 bytes in head and the data
        // at offset 400, 4600 are copied from there and the file is read on from byte 5000.
        const std::int64_t inHead = std::min<std::int64_t>(static_cast<std::int64_t>(head.size()) - offset, length);
        if (inHead > 0) std::memcpy(data, head.data() + offset, static_cast<std::size_t>(inHead));
        return RegularFile::ReadAll(fd, data + inHead, length - inHead) == length - inHead;
    });
}

// The rest of DecodeInPlace once `head` holds the file's first bytes (at
// least its header). With readData, the data bytes are still to be read:
// it reads them to the place given; without, they follow the header in
// place, at the end of the time array.
int ViretaFile::DecodeRead(const std::uint8_t* head, std::int64_t size,
                           const std::function<bool(std::uint8_t*, std::int64_t)>& readData) {
    if (H::Validate(head, static_cast<std::size_t>(size)) != 0) return -1;
    const int type = head[H::kOffType];
    const int offset = H::ReadWord(head + H::kOffDataOffset);
    // Type 129 decodes point by point into growing arrays; a short header
    // is rebuilt around the data first.
    if (type == H::kFirstType || offset < H::kHeaderLength || offset > size) return -1;
    const std::int64_t length = size - offset;
    const int res = H::ReadWord(head + H::kOffRes);

    // From here on the times may be overwritten, so frequencies still pending must not be made
    // from them any more. A return of -1 further down therefore relies on the caller loading the
    // file again.
    frequenciesPending = false;
    std::fill(statuses.begin(), statuses.end(), static_cast<std::uint8_t>(ZcStatusNormal));
    if (!H::GrowPointArrays(times, statuses, static_cast<std::size_t>(length) + 1 + H::kMaxRun)) {
        times = {};
        statuses = {};
        frequencies = {};
        buffersReady = false;
        ClearHeaderInfo();
        errorText = "Error allocating memory for ZC storage\n";
        // This is 0 and not -1 because trying again is pointless: with buffersReady false, Load
        // would refuse at once.
        return 0;
    }
    const std::size_t room = times.size() * sizeof(std::int32_t);
    // Growing gave at least length + 1 + kMaxRun elements; this checks that they reach the length
    // + 33 that decoding over its own input needs.
    if (room < static_cast<std::size_t>(length) * sizeof(std::int32_t) + 33 * sizeof(std::int32_t)) return -1;
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(times.data()) + (room - static_cast<std::size_t>(length));
    if (readData && !readData(data, length)) return -1;
    // The header is kept (the state of Load followed by ReleaseDataBytes);
    // decoding may overwrite it where it lies in the time array.
    std::vector<std::uint8_t> kept;
    try {
        // The 8192 spare bytes leave room behind the header, as ReleaseDataBytes does. WriteTo and
        // RewriteHeader require the image to be larger than the end of its content.
        kept.assign(static_cast<std::size_t>(offset) + 8192, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(kept.data(), head, static_cast<std::size_t>(offset));
    const std::size_t count = H::DecodeToArrays(type, data, static_cast<std::size_t>(length), res, times.data(),
                                                statuses.data(), statuses.size());
    // Fewer than two points keep their data bytes (ReleaseDataBytes).
    if (count < 2) return -1;

    // The header image and the lengths are replaced only now, after the last return of -1, so
    // until here they still describe the previous file.
    image.swap(kept);
    restartEncoding = false;
    pointsChanged = false;
    ClearHeader();
    errorText.clear();
    // headerLength has to be set before GetStartTime, which reads the type from the image and
    // reports no valid header while the length is 0.
    headerLength = dataPosition = offset;
    dataLength = 0;
    writePosition = dataPosition;
    pointCount = static_cast<int>(count);
    GetStartTime(startTime);
    fileType = type;
    duration = static_cast<std::uint32_t>(times[count - 1]);
    frequencyDivrat = image[H::kOffDivrat];
    frequenciesPending = true;
    dataReleased = true;
    return 1;
}

// --- loading -------------------------------------------------------------------

void ViretaFile::ClearHeader() {
    // Forgets the header and the split species codes, but leaves the data position, the data
    // length and the point count. The image bytes stay too: a headerLength of 0 is what makes the
    // getters refuse them.
    headerLength = 0;
    speciesList.clear();
    fileType = 0;
}

// Forgets the lengths, the type and the point count, but not the species codes. The arrays keep
// their size and old content, which no longer counts once pointCount is 0.
void ViretaFile::ClearHeaderInfo() {
    headerLength = 0;
    dataPosition = 0;
    dataLength = 0;
    fileType = 0;
    pointCount = 0;
}

// Replaces whatever the object held. The path is set first, since the start time may have to come
// from the file name. On failure the header length is 0 and the error text says why, so nothing of
// the previous file can be read by mistake.
int ViretaFile::Load(const std::string& filePath) {
    if (!buffersReady) return 0;
    dataReleased = false;
    restartEncoding = false;
    pointsChanged = false;
    ClearHeader();
    path = filePath;
    const std::int64_t size = ReadWholeFile(filePath);
    if (size <= 0) {
        // The general message is used just when the step that failed left no text of its own.
        if (size == 0 && errorText.empty()) SetError("Cannot read file %s\n", filePath.c_str());
        ClearHeaderInfo();
        return 0;
    }
    if (size < H::kOldHeaderLength) {
        dataPosition = 0;
        dataLength = 0;
        SetError("File too short, loading file %s\n", filePath.c_str());
        return 0;
    }
    if (!LoadImage(size)) {
        ClearHeaderInfo();
        return 0;
    }
    return 1;
}

// On success the caller owns the descriptor and must close it, and size holds the file's length.
// On -1 nothing is left open and the error text is set. A file of exactly kMaxFileSize bytes is
// already refused, which is why the message names one less as the limit.
int ViretaFile::OpenForReading(const std::string& filePath, std::int64_t& size) {
    RegularFile::Failure why = RegularFile::Failure::None;
    struct stat st {};
    // The open has checked the descriptor is a regular file; its fstat
    // gives the size. Every read goes through RegularFile::ReadAll.
    const int fd = RegularFile::OpenToRead(filePath, st, &why);
    if (fd < 0) {
        if (why == RegularFile::Failure::NotRegular)
            SetError("%s\n", RegularFile::NotRegularText(filePath).c_str());
        else
            SetError("Cannot open for read file %s\n", filePath.c_str());
        return -1;
    }
    size = st.st_size;
    if (size >= kMaxFileSize) {
        ::close(fd);
        SetError("File too large (%lld bytes, the limit is %lld), loading file %s\n", static_cast<long long>(size),
                 static_cast<long long>(kMaxFileSize - 1), filePath.c_str());
        return -1;
    }
    return fd;
}

// Reads the file to the start of the image, header and data directly after each other with no gap.
// It returns the size, or 0 for a failure as well as for an empty file. The lengths are cleared
// first, so that growing the image does not carry over the old header and data.
std::int64_t ViretaFile::ReadWholeFile(const std::string& filePath) {
    ClearHeaderInfo();
    errorText.clear();
    std::int64_t size = 0;
    const int fd = OpenForReading(filePath, size);
    if (fd < 0) return 0;
    if (static_cast<std::int64_t>(image.size()) < size && !EnsureImageCapacity(size)) {
        ::close(fd);
        return 0;
    }
    const std::int64_t done = RegularFile::ReadAll(fd, image.data(), size);
    ::close(fd);
    if (done < 0) {
        SetError("File exception reading file %s\n", filePath.c_str());
        return 0;
    }
    if (done != size) {
        SetError("Cannot read file %s\n", filePath.c_str());
        return 0;
    }
    if (size == 0) {
        SetError("File too short, loading file %s\n", filePath.c_str());
        return 0;
    }
    return size;
}

// The header check comes first because it sets the type, the data position and the length that the
// decoders work with. Types other than 129 and 130 share the decoder of type 131.
int ViretaFile::LoadImage(std::int64_t size) {
    if (!CheckHeader(size)) return 0;
    int ok = 0;
    switch (fileType) {
    case 129: ok = DecodeType129(); break;
    case 130: ok = DecodeType130(); break;
    default: ok = DecodeType131(); break;
    }
    if (!ok) return 0;
    // The frequencies are made when first asked for, from these times.
    int divrat = 0;
    if (!GetDivRatio(divrat)) return 0;
    frequencyDivrat = divrat;
    frequenciesPending = true;
    return 1;
}

// Sets the header and data lengths from the first size bytes of the image. On failure they are all
// 0 again and the error text holds the reason.
int ViretaFile::CheckHeader(std::int64_t size) {
    ClearHeaderInfo();
    const std::uint8_t* b = image.data();
    const std::size_t bytes = static_cast<std::size_t>(std::max<std::int64_t>(size, 0));
    if (const int step = H::Validate(b, bytes); step != 0) {
        errorText = H::ValidationMessage(step, b, bytes);
        ClearHeaderInfo();
        return 0;
    }
    // Type and offset are read before MakeType132Header overwrites both in the image. fileType
    // must keep the file's own type, because it selects the decoder for the data bytes.
    const int type = b[H::kOffType];
    const int offset = H::ReadWord(b + H::kOffDataOffset);
    headerLength = dataPosition = offset;
    dataLength = size > offset ? static_cast<int>(size - offset) : 0;
    // Older types are held as type 132 in memory (their RES reads as 25000).
    if (offset < H::kHeaderLength && !MakeType132Header(1, 0)) {
        ClearHeaderInfo();
        return 0;
    }
    // For a header that was just lengthened the date block is zero, so the time comes from the
    // file name.
    GetStartTime(startTime);
    fileType = type;
    return 1;
}

// Decodes the image's data bytes into times and statuses, which may grow on the way. The duration
// is the last point's time, or 0 without points. On failure all arrays are dropped and the object
// cannot load again.
int ViretaFile::DecodeAs(int type) {
    int res = H::kStandardRes;
    GetRES(res);
    frequenciesPending = false;  // the times change
    std::fill(statuses.begin(), statuses.end(), static_cast<std::uint8_t>(ZcStatusNormal));
    int count = 0;
    if (!H::Decode(type, image.data() + dataPosition, static_cast<std::size_t>(dataLength), res, times, statuses,
                   count)) {
        times = {};
        statuses = {};
        frequencies = {};
        frequenciesPending = false;
        buffersReady = false;
        errorText = "Error allocating memory for ZC storage\n";
        return 0;
    }
    pointCount = count;
    duration = count > 0 ? static_cast<std::uint32_t>(times[count - 1]) : 0;
    return 1;
}

int ViretaFile::DecodeType129() { return DecodeAs(129); }
int ViretaFile::DecodeType130() { return DecodeAs(130); }
int ViretaFile::DecodeType131() { return DecodeAs(131); }

// Computes at once, with the divrat the header holds now. After SetDivRatio this is the call that
// brings the frequencies up to date, as SettleFrequencies uses the value from loading.
int ViretaFile::ComputeFrequencies() {
    int divrat = 0;
    if (!GetDivRatio(divrat)) return 0;
    frequenciesPending = false;
    if (frequencies.size() < times.size()) {
        try {
            frequencies.resize(times.size(), 0);
        } catch (const std::bad_alloc&) {
            frequencies = {};
            errorText = "Error allocating memory for ZC storage\n";
            return 0;
        }
    }
    H::ComputeFrequencies(times.data(), pointCount, divrat, frequencies.data());
    return 1;
}

// The header's date block counts for the current type when it is not zero; otherwise the name in
// path is tried. When neither gives a time, time is set to zero and the result is still 1: a 0
// means that there is no valid header.
int ViretaFile::GetStartTime(VRT64& time) {
    int type = 0;
    if (!GetFileType(type)) return 0;
    if (type == H::kCurrentType && headerLength >= H::kHeaderLength) {
        const VRT64 t = H::ReadDateBlock(image.data());
        if (t != 0) {
            time = t;
            return 1;
        }
    }
    const VRT64 t = TimeFromFileName(path);
    time = t > 0 ? t : VRT64();
    return 1;
}

VRT64 ViretaFile::TimeFromFileName(const std::string& filePath) {
    std::string name = PathString(filePath).GetBaseName();
    if (name.size() <= 7) return VRT64();
    name = TextRules::ToUpperAscii(name);
    const std::string extension = PathString(filePath).GetExtension();
    bool coded = false;
    // Two spellings lead to one coded name: K1234567.12# becomes K1234567_12, the form that a .zc
    // file already has as its base name. Both are 11 characters long when ReadCodedName gets them.
    if (extension.size() == 3 && extension[2] == '#' && name.size() == 8) {
        name += "_" + TextRules::ToUpperAscii(extension.substr(0, 2));
        coded = true;
    } else if (PathString::ToLowerAscii(extension) == "zc" && name.size() == 11 && name[8] == '_') {
        coded = true;
    }
    if (coded) {
        std::string error;
        const VRT64 t = H::ReadCodedName(name, error);
        if (t == 0) errorText = error;
        return t;
    }
    static const H::NamePattern kPatterns[] = {
        {19, "YYYY-MM-DD hh-mm-ss"}, {18, "YYYYMMDD_hhmmss_00"},  {28, "YYYYMMDD_hhmmss_00_00000_000"},
        {15, "YYYYMMDD_hhmmss"},     {19, "YYYYMMDD_hhmmss_ddd"}, {15, "YYYYMMDDThhmmss"},
        {19, "YYYYMMDDThhmmss?ddd"}, {16, "YYYYMMDD_hhmm_ss"},    {-1, "YYYY-MM-DD hh-mm-ss"},
        {16, "YYYYMMDD_hhmmss0"},    {17, "YYYYMMDD_hhmmss15"},
    };
    // The 11 is the number of entries in kPatterns and has to change with them. The shortest
    // length listed is 15, so names up to 14 characters are not searched.
    if (name.size() > 14) return H::SearchNameForTime(name, kPatterns, 11, true);
    return VRT64();
}

// --- points ----------------------------------------------------------------------

int ViretaFile::GetArrays(std::int32_t** outTimes, std::uint8_t** outStatuses, std::int32_t** outFreqs, int* outCount) {
    // Hands out pointers into the object's own arrays; loading or growing makes them stale. Asking
    // for the times also settles the frequencies, because the caller may change times through the
    // pointer and the pending ones belong to the times as loaded. For an empty array the caller's
    // pointer is left untouched, so it should be set to null before.
    if (outTimes || outFreqs) SettleFrequencies();
    if (outTimes && !times.empty()) *outTimes = times.data();
    if (outStatuses && !statuses.empty()) *outStatuses = statuses.data();
    if (outFreqs && !frequencies.empty()) *outFreqs = frequencies.data();
    if (outCount) *outCount = pointCount;
    return 1;
}

void ViretaFile::SetPointCount(int count) {
    // Settled before the count changes, so the frequencies are made for all the points that were
    // loaded. The new count is limited to the size of the time array.
    SettleFrequencies();
    if (count != pointCount) pointsChanged = true;
    pointCount = std::clamp(count, 0, static_cast<int>(times.size()));
}

// --- header reading ----------------------------------------------------------------

int ViretaFile::GetFileType(int& type) {
    if (headerLength < H::kOldHeaderLength) {
        errorText = "No valid header getting File Type\n";
        return 0;
    }
    // This is the type in the image, not the fileType member: an older file whose short header was
    // rebuilt reads as the current type here.
    const int t = image[H::kOffType];
    if (!H::IsFileType(t)) {
        errorText = "Invalid file type\n";
        return 0;
    }
    type = t;
    return 1;
}

// On failure value keeps what the caller put there; DecodeAs relies on this for its standard
// value.
int ViretaFile::GetRES(int& value) {
    if (headerLength < H::kOldHeaderLength) {
        errorText = "No valid header getting RES\n";
        return 0;
    }
    value = H::ReadWord(image.data() + H::kOffRes);
    return 1;
}

int ViretaFile::GetDivRatio(int& value) {
    if (headerLength < H::kOldHeaderLength) {
        errorText = "No valid header getting Divrat\n";
        return 0;
    }
    value = image[H::kOffDivrat];
    return 1;
}

std::string ViretaFile::GetHeaderText() const {
    if (headerLength < H::kOldHeaderLength) return {};
    return std::string(reinterpret_cast<const char*>(image.data()) + H::kOffTextBlock, H::kTextBlockLength);
}

// The pointer goes straight into the image, so writing through it changes the header. It must not
// be kept across a call that may grow or replace the image.
char* ViretaFile::GetHeaderTextPointer() {
    if (headerLength < H::kOldHeaderLength) return nullptr;
    return reinterpret_cast<char*>(image.data()) + H::kOffTextBlock;
}

int ViretaFile::GetSpeciesField(std::string& text) {
    if (headerLength < H::kOldHeaderLength) {
        errorText = "No valid header getting Species\n";
        return 0;
    }
    const char* field = reinterpret_cast<const char*>(image.data()) + H::kOffSpecies;
    // A field filled to its full width has no terminating zero, so the search for one stops at the
    // width.
    text.assign(field, strnlen(field, H::kSpeciesWidth));
    return 1;
}

// The text lies between the standard header and the data. It ends at the first zero byte, such as
// the one SetExtraHeader adds for an even length, or at the end of the header.
std::string ViretaFile::GetGuanoText() const {
    if (headerLength <= H::kHeaderLength) return {};
    const char* block = reinterpret_cast<const char*>(image.data()) + H::kHeaderLength;
    const std::size_t room = static_cast<std::size_t>(headerLength - H::kHeaderLength);
    if (room < 5 || std::memcmp(block, "GUANO", 5) != 0) return {};
    return std::string(block, strnlen(block, room));
}

int ViretaFile::GetPosition(waypoint& point) {
    if (headerLength < H::kHeaderLength) return 0;
    const char* p = reinterpret_cast<const char*>(image.data());
    // The digits are copied into a zeroed buffer first, because the fields stand side by side and
    // strtod would run on into the next one. A field without a number gives false.
    auto number = [&](int offset, int width, double& out) {
        char digits[16] = {};
        std::memcpy(digits, p + offset, width);
        char* end = nullptr;
        out = std::strtod(digits, &end);
        return end != digits;
    };
    const char ns = p[H::kOffPosition];
    if (ns != 'N' && ns != 'S') return 0;
    double lat, lon, elev = 0;
    if (!number(H::kOffLatitude, H::kLatitudeWidth, lat)) return 0;
    // Degrees are stored times 100000 without a sign: N with 4512345 reads as 45.12345, S with the
    // same digits as -45.12345.
    lat /= 100000.0;
    if (ns == 'S') lat = -lat;
    if (lat < -90 || lat > 90) return 0;
    const char ew = p[H::kOffLongitudeSign];
    if (ew != 'E' && ew != 'W') return 0;
    if (!number(H::kOffLongitude, H::kLongitudeWidth, lon)) return 0;
    lon /= 100000.0;
    if (ew == 'W') lon = -lon;
    if (lon < -180 || lon > 180) return 0;
    // Four blanks: the position stands, its elevation is unknown (given as 0).
    if (!H::IsElevationUnknown(image.data() + H::kOffElevation) &&
        (!number(H::kOffElevation, H::kElevationWidth, elev) || elev < H::kMinElevation || elev > H::kMaxElevation))
        return 0;
    // The caller's point is written after the last check, so a 0 leaves it as it was. A position
    // of 0, 0 at elevation 0 is valid but is marked as having no position.
    point.latitude = lat;
    point.longitude = lon;
    point.altitude = elev;
    point.name[0] = '\0';
    point.text[0] = '\0';
    point.time = VRT64();
    point.valid = 1;
    point.hasPosition = (lat != 0 || lon != 0 || elev != 0) ? 1 : 0;
    return 1;
}

// --- header writing --------------------------------------------------------------------

int ViretaFile::MakeType132Header(int keep, int extra) {
    // Turns the image's header into one of type 132. With keep, the present text and any longer
    // header survive; without it the fields start empty. extra is room wanted behind the header.
    // The split species codes are dropped, so SplitSpecies has to be called again.
    speciesList.clear();
    std::int64_t room = extra + H::kHeaderLength;
    if (keep) room = std::max<std::int64_t>(room, static_cast<std::int64_t>(extra) + headerLength);
    if (!EnsureImageCapacity(dataLength + room + 2048)) return 0;
    // Taken after EnsureImageCapacity, which may have replaced the image.
    std::uint8_t* b = image.data();
    H::WriteWord(b, H::kDataInfoTable);
    b[2] = 0;
    b[H::kOffType] = H::kCurrentType;
    b[4] = b[5] = 0;
    b[H::kOffTextBlock + H::kTextBlockLength] = 0;
    H::WriteWord(b + H::kOffDataOffset, H::kHeaderLength);
    H::WriteWord(b + H::kOffRes, H::kStandardRes);
    b[H::kOffMarker] = H::kMarker;
    if (headerLength < H::kOldHeaderLength || !keep) {
        std::memset(b + H::kOffTextBlock, ' ', H::kTextBlockLength);
        b[H::kOffDivrat] = 8;
    }
    // A shorter old header had no date, id or position fields, so they get their empty values
    // here. The zero date is what sends GetStartTime to the file name.
    if (headerLength < H::kHeaderLength || !keep) {
        std::memset(b + H::kOffYear, 0, H::kDateBlockLength);
        std::memset(b + H::kOffId, ' ', H::kIdWidth);
        std::memcpy(b + H::kOffDatum, "WGS84     ", H::kDatumWidth);
        std::memset(b + H::kOffPosition, ' ', H::kPositionWidth);
        b[H::kOffPositionMark] = 0;
    }
    if (keep && headerLength > H::kHeaderLength) {
        headerLength = std::min(headerLength, H::kMaxHeaderLength);
        H::WriteWord(b + H::kOffDataOffset, headerLength);
    } else {
        headerLength = H::kHeaderLength;
    }
    // Keeps the data from starting inside the header; a gap between the two is allowed and is not
    // written to the file.
    if (dataPosition < headerLength) dataPosition = headerLength;
    return 1;
}

// Changes the word in the header and moves nothing. WriteTo sets the word again from headerLength,
// so another value does not last through a save.
int ViretaFile::SetDataOffset(int value) {
    if (headerLength < H::kHeaderLength) return 0;
    H::WriteWord(image.data() + H::kOffDataOffset, value);
    return 1;
}

int ViretaFile::SetTextField(int offset, const std::string& text, int width) {
    if (headerLength < 150 || offset < 0 || width <= 0 ||
        offset + width > std::max(headerLength, static_cast<int>(H::kOldHeaderLength)))
        return 0;
    H::WriteTextField(image.data() + offset, width, text.c_str());
    return 1;
}

// The text must have exactly the block's length: a shorter one is refused, not padded. The image
// address is taken after MakeType132Header, which may move the image.
int ViretaFile::SetHeaderText(const std::string& text) {
    if (text.size() != static_cast<std::size_t>(H::kTextBlockLength)) return 0;
    if (!MakeType132Header(1, 0)) return 0;
    std::memcpy(image.data() + H::kOffTextBlock, text.data(), H::kTextBlockLength);
    return 1;
}

// Writes the header's date block; the startTime member keeps its value.
int ViretaFile::SetStartTime(const VRT64& time) {
    if (headerLength < H::kHeaderLength) return 0;
    return H::WriteDateBlock(image.data(), time) ? 1 : 0;
}

int ViretaFile::SetDivRatio(int value) {
    // Just the header byte changes. Frequencies already made, or still pending with the loaded
    // value, stay until ComputeFrequencies is called.
    if (headerLength < H::kHeaderLength || !H::IsDivRatio(value)) return 0;
    image[H::kOffDivrat] = static_cast<std::uint8_t>(value);
    return 1;
}

int ViretaFile::SetLatitude(double x) {
    if (headerLength < H::kHeaderLength) return 0;
    std::uint8_t* b = image.data();
    // Written as a negated range so that a NaN, which fails both comparisons, also ends up
    // blanking the field. The mark byte becomes 0 together with it.
    if (!(x >= -90 && x <= 90)) {
        std::memset(b + H::kOffPosition, ' ', H::kOffPositionMark - H::kOffPosition);
        b[H::kOffPositionMark] = 0;
        return 0;
    }
    std::memcpy(b + H::kOffDatum, "WGS84     ", H::kDatumWidth);
    char text[32];
    // 45.12345 becomes N4512345 and a blank, and that blank lands on the mark byte. The largest
    // value, 90, gives 9000000 and still fits the seven digits.
    std::snprintf(text, sizeof text, "%c%07u ", x < 0 ? 'S' : 'N', static_cast<unsigned>(std::fabs(x) * 100000 + 0.5));
    std::memcpy(b + H::kOffPosition, text, H::kOffPositionMark + 1 - H::kOffPosition);
    return 1;
}

int ViretaFile::SetLongitude(double x) {
    if (headerLength < H::kHeaderLength) return 0;
    std::uint8_t* b = image.data();
    if (!(x >= -180 && x <= 180)) {
        std::memset(b + H::kOffLongitudeSign, ' ', H::kOffElevation - H::kOffLongitudeSign);
        b[H::kOffPositionMark] = 0;
        return 0;
    }
    std::memcpy(b + H::kOffDatum, "WGS84     ", H::kDatumWidth);
    char text[32];
    // The leading blank is the mark byte in front of the sign letter. 180 gives 18000000, which
    // needs the eight digits.
    std::snprintf(text, sizeof text, " %c%08u", x < 0 ? 'W' : 'E', static_cast<unsigned>(std::fabs(x) * 100000 + 0.5));
    std::memcpy(b + H::kOffPositionMark, text, H::kOffElevation - H::kOffPositionMark);
    return 1;
}

int ViretaFile::SetElevation(double x) {
    if (headerLength < H::kHeaderLength) return 0;
    std::uint8_t* b = image.data();
    // An unknown elevation is four blanks; latitude and longitude stay.
    if (!(x >= H::kMinElevation && x <= H::kMaxElevation)) {
        H::WriteElevation(b + H::kOffElevation, false, 0);
        return 0;
    }
    // The cast cuts towards zero: 12.9 is stored as 12.
    H::WriteElevation(b + H::kOffElevation, true, static_cast<int>(x));
    b[H::kOffPositionMark] = ' ';
    return 1;
}

// Puts bytes behind the standard header, where GetGuanoText looks for them. The data bytes in the
// image are given up, and Save encodes the points again behind the new header. The + 1 in the
// length check leaves room for the zero byte that makes an odd header length even.
int ViretaFile::SetExtraHeader(const std::string& bytes) {
    const std::int64_t length = static_cast<std::int64_t>(bytes.size());
    if (H::kHeaderLength + length + 1 > H::kMaxHeaderLength) {
        errorText = "Extra header block too large\n";
        return 0;
    }
    // The block replaces any earlier one.
    if (headerLength > H::kHeaderLength) headerLength = H::kHeaderLength;
    if (!MakeType132Header(1, static_cast<int>(length) + 1024)) return 0;
    if (length > 0) {
        std::memcpy(image.data() + headerLength, bytes.data(), bytes.size());
        headerLength += static_cast<int>(length);
        if (headerLength % 2) image[headerLength++] = 0;
    }
    dataPosition = headerLength;
    dataLength = 0;
    restartEncoding = true;
    H::WriteWord(image.data() + H::kOffDataOffset, headerLength);
    return 1;
}

// The result is that of the elevation alone: 0 may mean an unknown elevation beside a good
// latitude and longitude.
int ViretaFile::WritePosition() {
    SetLatitude(metadata.latitude);
    SetLongitude(metadata.longitude);
    return SetElevation(metadata.elevation);
}

// Copies values from the GUANO text into the fixed header fields through the setters. It works on
// a copy of the text, since the setters write into the image. Missing keys leave their fields
// alone, and the result is 1 whenever there was a text.
int ViretaFile::ReadGuano() {
    const std::string text = GetGuanoText();
    if (text.empty()) return 0;
    std::string value;
    if (RecordingMetadata::FindValue(text, "Loc Position:", value) &&
        value.size() <= RecordingMetadata::kMaxGuanoValue) {
        std::size_t a = 0;
        while (a < value.size() && value[a] == ' ') ++a;
        // Latitude and longitude are split at the first blank after the leading ones: 45.5 -75.25
        // gives 45.5 and -75.25. Without a second part neither is set.
        const std::size_t blank = value.find(' ', a);
        if (blank != std::string::npos) {
            SetLatitude(RecordingMetadata::ReadNumber(value.substr(a, blank - a)));
            SetLongitude(RecordingMetadata::ReadNumber(value.substr(blank + 1)));
        }
    }
    if (RecordingMetadata::FindValue(text, "Loc Elevation:", value) &&
        value.size() <= RecordingMetadata::kMaxGuanoValue)
        SetElevation(RecordingMetadata::ReadNumber(value));
    // Stays zero when neither key is present, and then the header keeps its date. The Vireta start
    // time wins over the general timestamp.
    VRT64 t;
    if (RecordingMetadata::FindValue(text, "Vireta|Start:", value))
        t.ParseWithPattern("YYYY-MM-DD hh:mm:sd", RecordingMetadata::Trim(value));
    else if (RecordingMetadata::FindValue(text, "Timestamp:", value))
        t.ParseWithPattern("YYYY-MM-DDThh:mm:sd", RecordingMetadata::Trim(value));
    if (t != 0 && t != VRT64(VRT64::Invalid) && SetStartTime(t)) {
        int y, mo, d, h, mi, s, us;
        t.GetFields(y, mo, d, h, mi, s, us);
        char date[32];
        // The date goes into the header as text as well, 5 March 2024 as 20240305.
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, mo, d);
        SetDate(date);
    }
    if (RecordingMetadata::FindValue(text, "Species Manual ID:", value)) EditSpecies(RecordingMetadata::Trim(value), 0);
    if (RecordingMetadata::FindValue(text, "Serial:", value)) SetSpec(RecordingMetadata::Trim(value));
    if (RecordingMetadata::FindValue(text, "Vireta|ZC Threshold:", value))
        SetNote("Sens = " + RecordingMetadata::Trim(value));
    return 1;
}

// --- species -----------------------------------------------------------------------------

int ViretaFile::SplitSpecies(int& count) {
    // Fills the list that GetSpecies indexes. EditSpecies and RemoveFirstSpecies change the header
    // text but not this list, so split again after them.
    std::string field;
    if (!GetSpeciesField(field)) return 0;
    speciesList.clear();
    PathString rest(field);
    for (std::string code = rest.TakeLeadingLabel(); !code.empty(); code = rest.TakeLeadingLabel())
        speciesList.push_back(code);
    count = static_cast<int>(speciesList.size());
    return 1;
}

std::string ViretaFile::GetSpecies(int index) const {
    if (index < 0 || index >= static_cast<int>(speciesList.size())) return {};
    return speciesList[index];
}

// Edits the species inside the image's text block; the file changes when the header is next
// written.
int ViretaFile::EditSpecies(const std::string& codes, int mode) {
    if (headerLength < H::kOldHeaderLength) return 0;
    SpeciesField field(GetHeaderTextPointer());
    return field.AddSpecies(codes.data(), static_cast<int>(codes.size()), mode);
}

void ViretaFile::RemoveFirstSpecies() {
    if (headerLength < H::kOldHeaderLength) return;
    SpeciesField field(GetHeaderTextPointer());
    field.RemoveFirstSpecies();
}

// --- names -------------------------------------------------------------------------------

std::string ViretaFile::MakeNameFromTemplate(const VRT64& time) const { return H::MakeFileName(time, newNaming); }

std::string ViretaFile::MakeFileName(const VRT64& time, bool newForm) { return H::MakeFileName(time, newForm); }

std::string ViretaFile::GetFileName() const { return PathString(path).GetFileName(); }

// --- saving --------------------------------------------------------------------------------

int ViretaFile::EncodeAll() {
    // Encodes the points and puts the bytes behind the header in the image. Returns their number,
    // or 0 on failure. The encoding goes to a separate buffer first, so when it fails the image
    // still has its old data.
    if (headerLength < H::kHeaderLength && !MakeType132Header(1, 0)) {
        headerLength = 0;
        return 0;
    }
    if (pointCount < 2) {
        errorText = "No intervals to encode\n";
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    if (!H::Encode(times.data(), statuses.data(), pointCount, bytes, errorText)) return 0;
    // The data are written in microseconds.
    H::WriteWord(image.data() + H::kOffRes, H::kStandardRes);
    dataLength = 0;  // the old data bytes are replaced
    if (dataPosition < headerLength) dataPosition = headerLength;
    // With dataLength at 0, EnsureImageCapacity does not move dataPosition, so the size worked out
    // here still holds after it. The extra byte keeps the image larger than the end of the data,
    // as WriteTo demands.
    const std::int64_t needed = static_cast<std::int64_t>(dataPosition) + bytes.size() + 1;
    if (static_cast<std::int64_t>(image.size()) < needed && !EnsureImageCapacity(needed)) return 0;
    std::memcpy(image.data() + dataPosition, bytes.data(), bytes.size());
    dataLength = static_cast<int>(bytes.size());
    dataReleased = false;
    writePosition = dataPosition + dataLength;
    return dataLength;
}

// Without points the image is written as it stands. A single point cannot be encoded, so Save then
// fails and the file is not touched.
int ViretaFile::Save() {
    if (pointCount > 0 && EncodeAll() == 0) return 0;
    return WriteTo(path);
}

int ViretaFile::WriteTo(const std::string& target) {
    // Without the loaded data bytes the points are the data.
    if (dataReleased && dataLength == 0 && pointCount >= 2 && EncodeAll() == 0) return 0;
    if (headerLength < H::kHeaderLength) {
        SetError("No valid header writing file %s\n", target.c_str());
        return 0;
    }
    if (headerLength > H::kMaxHeaderLength) {
        SetError("Header too large writing file %s\n", target.c_str());
        return 0;
    }
    if (static_cast<std::int64_t>(dataPosition) + dataLength >= static_cast<std::int64_t>(image.size())) {
        SetError("ZC too large writing file %s\n", target.c_str());
        return 0;
    }
    // Header and data are passed as two pieces, which leaves out the gap between them. In the file
    // the data therefore follow the header directly, and the offset word must equal headerLength.
    H::WriteWord(image.data() + H::kOffDataOffset, headerLength);
    const SafeFileWrite::Result r =
        SafeFileWrite::Write(target, {{image.data(), static_cast<std::size_t>(headerLength)},
                                      {image.data() + dataPosition, static_cast<std::size_t>(dataLength)}});
    if (r == SafeFileWrite::OpenFailed) {
        SetError("Cannot open for write file %s\n", target.c_str());
        return 0;
    }
    if (r != SafeFileWrite::Done) {
        SetError("File exception writing file %s\n", target.c_str());
        return 0;
    }
    return 1;
}

// Times must match exactly and statuses after NormalStatus. The first point's status is not
// compared.
bool ViretaFile::PointsEqual(const ViretaFile& other) const {
    if (pointCount != other.pointCount) return false;
    for (int i = 0; i < pointCount; ++i) {
        if (times[i] != other.times[i]) return false;
        if (i > 0 && NormalStatus(statuses[i]) != NormalStatus(other.statuses[i])) return false;
    }
    return true;
}

// Replaces the header on disk and keeps the file's own points: changes made to the points in
// memory are not written. The file is loaded afresh into a second object, which supplies the data
// bytes and later the points to compare with.
int ViretaFile::RewriteHeader() {
    if (headerLength < H::kHeaderLength) {
        SetError("No valid header re-writing header %s\n", path.c_str());
        return 0;
    }
    if (headerLength > H::kMaxHeaderLength) {
        SetError("Header too large re-writing header %s\n", path.c_str());
        return 0;
    }
    if (static_cast<std::int64_t>(dataPosition) + dataLength >= static_cast<std::int64_t>(image.size())) {
        SetError("ZC too large re-writing header %s\n", path.c_str());
        return 0;
    }
    ViretaFile original;
    if (!original.Load(path)) {
        std::string reason = original.GetErrorText();
        if (!reason.empty() && reason.back() == '\n') reason.pop_back();
        SetError("Original file error %s   re-writing %s\n", reason.c_str(), path.c_str());
        return 0;
    }
    // Works on a copy, so the offset and RES set below for the file do not alter the header in
    // memory.
    std::vector<std::uint8_t> header(image.begin(), image.begin() + headerLength);
    H::WriteWord(header.data() + H::kOffDataOffset, headerLength);
    std::vector<std::uint8_t> encoded;
    const std::uint8_t* data = original.image.data() + original.dataPosition;
    std::size_t length = static_cast<std::size_t>(original.dataLength);
    if (original.fileType == 129 || original.fileType == 130) {
        // Their data bytes are in another coding: the file is written whole
        // as type 132 from the points decoded from it.
        std::string reason;
        if (!H::Encode(original.times.data(), original.statuses.data(), original.pointCount, encoded, reason)) {
            if (!reason.empty() && reason.back() == '\n') reason.pop_back();
            SetError("Original file error %s   re-writing %s\n", reason.c_str(), path.c_str());
            return 0;
        }
        H::WriteWord(header.data() + H::kOffRes, H::kStandardRes);
        data = encoded.data();
        length = encoded.size();
    } else {
        // These data bytes are copied unchanged, so the header has to carry the RES they were
        // coded with, whatever the image in memory holds.
        int res = H::kStandardRes;
        original.GetRES(res);
        H::WriteWord(header.data() + H::kOffRes, res);
    }
    // Handed to SafeFileWrite as the check of the temporary file: it is loaded like any other file
    // and must give the original's points, or the rewrite ends with VerifyFailed.
    auto sameAsOriginal = [&](const std::string& tempPath) {
        ViretaFile check;
        return check.Load(tempPath) && check.PointsEqual(original);
    };
    const SafeFileWrite::Result r =
        SafeFileWrite::Write(path, {{header.data(), header.size()}, {data, length}}, sameAsOriginal);
    if (r == SafeFileWrite::OpenFailed) {
        SetError("Cannot open for re-write header %s\n", path.c_str());
        return 0;
    }
    if (r == SafeFileWrite::VerifyFailed) {
        SetError("Points changed re-writing header %s\n", path.c_str());
        return 0;
    }
    if (r != SafeFileWrite::Done) {
        SetError("File exception re-writing header %s\n", path.c_str());
        return 0;
    }
    return 1;
}

// Sets every frequency to 0. Clearing the pending flag matters: otherwise the next GetArrays would
// compute them and undo this. ComputeFrequencies fills them again.
int ViretaFile::ClearFrequencies() {
    frequenciesPending = false;
    try {
        frequencies.assign(times.size(), 0);
    } catch (const std::bad_alloc&) {
        frequencies = {};
        errorText = "Error allocating memory for ZC storage\n";
        return 0;
    }
    return 1;
}
