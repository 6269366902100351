/*
 * Reads a PCM WAV file in one of three ways: whole into memory (Load), in parts the caller paces
 * (OpenForParts, then FetchNextPart until it returns 0), or from an open descriptor piece by piece
 * (OpenStreamed). All three end in ParseChunks, which checks the format, finds the samples,
 * gathers metadata and sets `loaded`; the sample methods refuse to work before that. ForEachPiece
 * then hides where the samples lie, so RemoveDcOffset and EstimatePeakLevel share one path.
 * Failures leave their reason in errorText, which TakeErrorText hands over and empties.
 */
#include "formats/WaveInMem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "core/PathString.h"
#include "core/RegularFile.h"
#include "formats/LeBytes.h"

namespace {

// The pattern must hold exactly one %s. A longer text is cut to 4095 characters by snprintf, not
// overrun.
std::string WithPath(const char* pattern, const std::string& path) {
    char text[4096];
    std::snprintf(text, sizeof text, pattern, path.c_str());
    return text;
}

std::string FileNameOf(const std::string& path) { return PathString::NamePart(path); }

}  // namespace

WaveInMem::WaveInMem() = default;

WaveInMem::~WaveInMem() {
    ClosePartsFile();
    CloseStream();
}

std::string WaveInMem::TakeErrorText() {
    std::string r;
    r.swap(errorText);
    return r;
}

// May be called repeatedly. The part counters stay as they are, since FetchNextPart still needs
// partsTotal after closing the file.
void WaveInMem::ClosePartsFile() {
    if (partsFile) std::fclose(partsFile);
    partsFile = nullptr;
    partsOpen = 0;
}

// The offsets go with the descriptor: they were measured on that file's samples and would shift
// those of the next one.
void WaveInMem::CloseStream() {
    if (streamFd >= 0) ::close(streamFd);
    streamFd = -1;
    streamLength = 0;
    streamOffsets.clear();
}

// The image buffer and its capacity are kept for reuse, but with imageLength at 0 a later
// EnsureBuffer copies none of the old bytes. The error text is kept too, so callers can set it and
// then clear the rest.
void WaveInMem::ClearState() {
    CloseStream();
    loaded = 0;
    channels = 0;
    sampleRate = byteRate = 0;
    blockAlign = bitsPerSample = 0;
    frameCount = bytesPerSample = 0;
    fmtSize = fmtOffset = dataSize = dataOffset = guanSize = guanOffset = 0;
    wamdSize = wamdOffset = listSize = listOffset = 0;
    riffSize = 0;
    duration = VRT64();
    imageLength = 0;
    guano.clear();
    path.clear();
}

// Capacity is the next multiple of 8192 above the size: 10000 gives 16384, and so does 8192. Size
// 0 with no buffer yet succeeds and leaves `image` null. When memory runs out the old buffer is
// released as well, so pointers into it are invalid after either a growth or a failure.
bool WaveInMem::EnsureBuffer(uint32_t size) {
    if (imageCapacity >= size) return true;
    const uint64_t capacity = uint64_t(size) / 8192 * 8192 + 8192;
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[capacity]);
    if (!fresh) {
        image.reset();
        imageCapacity = 0;
        imageLength = 0;
        errorText = "Error allocating memory for file buffer\n";
        return false;
    }
    if (image && imageLength) std::memcpy(fresh.get(), image.get(), std::min(imageLength, imageCapacity));
    image = std::move(fresh);
    imageCapacity = uint32_t(capacity);
    return true;
}

bool WaveInMem::SizeFits(uint64_t length, uint64_t limit) {
    if (length >= (uint64_t(1) << 32) || length > limit) {
        char text[64];
        std::snprintf(text, sizeof text, "File too large = %llu bytes\n", static_cast<unsigned long long>(length));
        errorText = text;
        return false;
    }
    return true;
}

// Finds the length by seeking to the end, then returns to the start, because the callers read on
// from there.
bool WaveInMem::TakeFileSize(std::FILE* f, const std::string& p, uint32_t& size) {
    if (std::fseek(f, 0, SEEK_END) != 0) {
        errorText = WithPath("File exception reading file %s\n", p);
        return false;
    }
    const long long length = std::ftell(f);
    if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        errorText = WithPath("File exception reading file %s\n", p);
        return false;
    }
    if (!SizeFits(uint64_t(length), kMaxFileSize)) return false;
    size = uint32_t(length);
    return true;
}

void WaveInMem::OpenFailed(const std::string& p, RegularFile::Failure why) {
    errorText = why == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(p) + "\n"
                                                        : WithPath("Cannot open for read file %s\n", p);
}

std::FILE* WaveInMem::OpenForRead(const std::string& p) {
    RegularFile::Failure why = RegularFile::Failure::None;
    std::FILE* f = RegularFile::OpenStream(p, "rb", &why);
    if (!f) OpenFailed(p, why);
    return f;
}

bool WaveInMem::ReadWholeFile(const std::string& p, uint32_t& size) {
    std::FILE* f = OpenForRead(p);
    if (!f) return false;
    bool ok = TakeFileSize(f, p, size) && EnsureBuffer(size);
    // An empty file may have no buffer at all, so fread is skipped for it.
    if (ok && size > 0) {
        const size_t got = std::fread(image.get(), 1, size, f);
        if (std::ferror(f)) {
            errorText = WithPath("File exception reading file %s\n", p);
            ok = false;
        } else if (got != size) {
            errorText = WithPath("Cannot read file %s\n", p);
            ok = false;
        }
    }
    std::fclose(f);
    return ok;
}

// The length is not checked in the accessor: ParseChunks asks just for ranges that lie within
// `length`.
bool WaveInMem::ParseImage(const uint8_t* img, uint32_t length) {
    return ParseChunks(length, [img](uint32_t offset, uint32_t) { return img + offset; });
}

bool WaveInMem::Load(const std::string& p) {
    ClearState();
    uint32_t size = 0;
    if (!ReadWholeFile(p, size)) return false;
    if (size < kMinWholeFile) {
        errorText = WithPath("File too short, loading file %s\n", p);
        return false;
    }
    // Set before parsing, because ParseChunks takes a time from the file name and puts the path
    // into its messages.
    path = p;
    if (!ParseImage(image.get(), size)) {
        ClearState();
        return false;
    }
    return true;
}

// pread takes its own offset, so reads depend on no file position. It may return fewer bytes than
// asked, hence the loop; a result of 0 means the file ends before the range does, for instance
// because it was shortened after opening.
bool WaveInMem::ReadStreamed(uint32_t offset, uint8_t* to, uint32_t n) {
    uint64_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(streamFd, to + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            errorText = WithPath("File exception reading file %s\n", path);
            return false;
        }
        if (r == 0) {
            errorText = WithPath("Cannot read file %s\n", path);
            return false;
        }
        done += uint64_t(r);
    }
    return true;
}

// Until streamFd takes the descriptor, each failing exit has to close it here; from then on
// ClearState does so through CloseStream. No samples are read yet, just the chunk headers and
// metadata.
bool WaveInMem::OpenStreamed(const std::string& p, uint32_t minimumBytes) {
    ClearState();
    ClosePartsFile();
    RegularFile::Failure why = RegularFile::Failure::None;
    struct stat st {};
    const int fd = RegularFile::Open(p, O_RDONLY, st, &why);
    if (fd < 0) {
        OpenFailed(p, why);
        return false;
    }
    // The RIFF sizes are 32-bit: that is the whole limit here.
    if (!SizeFits(uint64_t(st.st_size), 0xFFFFFFFFu)) {
        ::close(fd);
        return false;
    }
    const uint32_t length = uint32_t(st.st_size);
    if (length < minimumBytes) {
        ::close(fd);
        errorText = WithPath("File too short, loading file %s\n", p);
        return false;
    }
    streamFd = fd;
    streamLength = length;
    path = p;
    // The chunk headers and metadata come through a window of the file, so
    // that a walk over many small chunks reads it in few calls.
    std::vector<uint8_t> window;
    uint32_t windowStart = 0;
    // A returned pointer holds until the next call, which may refill or move the window. Null
    // means failure, so a request for 0 bytes gets the address of a dummy byte instead.
    const auto bytesAt = [&](uint32_t offset, uint32_t n) -> const uint8_t* {
        static const uint8_t none = 0;
        if (n == 0) return &none;
        // The sums are made in 64 bits, as offset + n could pass the 32-bit range near the end of
        // a 4 GiB file.
        if (offset >= windowStart && uint64_t(offset) + n <= uint64_t(windowStart) + window.size())
            return window.data() + (offset - windowStart);
        try {
            // Reads ahead up to 65536 bytes, less near the end of the file or with a small
            // pieceBytes, but at least the n asked for. After a long data chunk the next header
            // lies outside the window, so the window is refilled there and the samples between are
            // skipped.
            window.resize(std::max(n, std::min({65536u, pieceBytes, length - offset})));
        } catch (const std::bad_alloc&) {
            window.clear();
            errorText = "Error allocating memory for file buffer\n";
            return nullptr;
        }
        windowStart = offset;
        if (!ReadStreamed(offset, window.data(), uint32_t(window.size()))) return nullptr;
        return window.data();
    };
    if (!ParseChunks(length, bytesAt)) {
        ClearState();
        return false;
    }
    return true;
}

// Makes room for the whole file at once, so the parts land behind one another without the buffer
// moving. Nothing counts as loaded until FetchNextPart has read the last part and parsed it.
bool WaveInMem::OpenForParts(const std::string& p, uint32_t& size) {
    ClearState();
    ClosePartsFile();
    std::FILE* f = OpenForRead(p);
    if (!f) return false;
    uint32_t length = 0;
    if (!TakeFileSize(f, p, length) || !EnsureBuffer(length)) {
        std::fclose(f);
        return false;
    }
    partsFile = f;
    partsOpen = 1;
    partsTotal = partsRemaining = length;
    size = length;
    path = p;
    return true;
}

// Returns the bytes still to come, 0 when the file is complete and parsed, or -1. Once the last
// part is in, the file is closed, so a further call fails with "Fetch file not open".
int64_t WaveInMem::FetchNextPart(uint32_t request) {
    if (!partsOpen) {
        errorText = "Fetch file not open\n";
        return -1;
    }
    if (partsRemaining == 0) return 0;
    // Requests are rounded down to 512 bytes: with 1000 asked each time, a 1300-byte file returns
    // 788, 276 and 0. A request below 512 reads nothing and returns the same remainder, so a
    // caller looping on it would make no progress.
    const uint32_t n = std::min(request / 512 * 512, partsRemaining);
    if (n > 0) {
        const size_t got = std::fread(image.get() + (partsTotal - partsRemaining), 1, n, partsFile);
        if (std::ferror(partsFile)) {
            ClosePartsFile();
            partsRemaining = 0;
            errorText = "File exception reading next part of file \n";
            return -1;
        }
        if (got != n) {
            ClosePartsFile();
            errorText = "Cannot read next part of file \n";
            return -1;
        }
        partsRemaining -= n;
    }
    if (partsRemaining == 0) {
        ClosePartsFile();
        imageLength = partsTotal;
        if (!ParseImage(image.get(), partsTotal)) {
            ClearState();
            return -1;
        }
    }
    return partsRemaining;
}

// There is no read position to move back; this just tells whether a file is loaded.
bool WaveInMem::Rewind() {
    if (loaded) return true;
    errorText = "Not ready for reading\n";
    return false;
}

// Null for a streamed file, whose buffer holds at most the latest piece. Otherwise the pointer
// goes into the image and shows the samples as RemoveDcOffset left them.
const uint8_t* WaveInMem::GetSampleData() const { return loaded && !IsStreamed() ? image.get() + dataOffset : nullptr; }

std::string WaveInMem::GetGuanoText() const { return loaded ? guano : std::string(); }

// `size` is the part of the chunk inside the file, so a fmt chunk cut below 16 bytes is refused.
// Members are stored as they are checked, so after a failure some hold values of the refused file
// until the caller's ClearState.
bool WaveInMem::CheckFmt(const uint8_t* payload, uint32_t size) {
    if (size <= 15) {
        errorText = "fmt subchunk too small\n";
        return false;
    }
    if (le::U16(payload) != 1) {
        errorText = "fmt AudioFormat not PCM\n";
        return false;
    }
    channels = le::U16(payload + 2);
    if (channels != 1 && channels != 2) {
        errorText = "fmt NumChannels not 1 or 2\n";
        return false;
    }
    sampleRate = le::U32(payload + 4);
    byteRate = le::U32(payload + 8);
    blockAlign = le::U16(payload + 12);
    // The limit is per channel: up to 4 bytes mono and 8 stereo. Frames may be wider than their
    // samples need, so later code steps by blockAlign and not by channels * bytesPerSample.
    if (blockAlign > 4 * channels) {
        errorText = "fmt BlockAlign > 4 bytes\n";
        return false;
    }
    bitsPerSample = le::U16(payload + 14);
    if (bitsPerSample > 32) {
        errorText = "fmt BitsPerSample > 32\n";
        return false;
    }
    // Frames and duration are divided by these two.
    if (blockAlign == 0) {
        errorText = "fmt BlockAlign is 0\n";
        return false;
    }
    if (sampleRate == 0) {
        errorText = "fmt SampleRate is 0\n";
        return false;
    }
    return true;
}

// Walks the chunks in file order, so fmt has to come before data. bytesAt returns null when it
// cannot deliver, which ends the parse. Members are filled along the way and `loaded` is set last;
// on false the callers clear the state.
bool WaveInMem::ParseChunks(uint32_t length,
                            const std::function<const uint8_t*(uint32_t offset, uint32_t n)>& bytesAt) {
    loaded = 0;
    metadata.Clear();
    const std::string name = FileNameOf(path);
    if (!name.empty()) metadata.TimeFromFileName(name);
    // The reader of the bytes has said why.
    const auto unreadable = [&] {
        if (errorText.empty()) errorText = WithPath("File exception reading file %s\n", path);
        return false;
    };

    const uint8_t* head = length < 12 ? nullptr : bytesAt(0, 12);
    if (length >= 12 && !head) return unreadable();
    if (length < 12 || std::memcmp(head, "RIFF", 4) != 0) {
        errorText = length < 12 ? WithPath("File too short, loading file %s\n", path) : "Not a RIFF file\n";
        return false;
    }
    if (std::memcmp(head + 8, "WAVE", 4) != 0) {
        errorText = "Not a WAVE file\n";
        return false;
    }
    riffSize = le::U32(head + 4);
    bool haveFmt = false, haveData = false;
    // 64 bits, because a chunk size near 4 GiB added to the offset would wrap and send the walk
    // backwards. A chunk reaching past the end moves `o` beyond `length` and so ends the loop.
    uint64_t o = 12;
    while (o + 8 <= length) {
        const uint8_t* chunk = bytesAt(uint32_t(o), 8);
        if (!chunk) return unreadable();
        char id[4];
        std::memcpy(id, chunk, 4);
        const uint32_t s = le::U32(chunk + 4);
        // Chunks are padded to an even length: size 5 takes 6 bytes. Size 0xFFFFFFFF becomes
        // 0x100000000, which needs the 64-bit type and is why the stored metadata sizes are capped
        // at 0xFFFFFFFF.
        const uint64_t p = uint64_t(s) + (s & 1u);
        const uint32_t payload = uint32_t(o + 8);
        const uint32_t present = length - payload;  // bytes of the chunk inside the file
        // A metadata chunk is read whole, up to what a whole load could hold.
        const uint32_t avail = uint32_t(std::min<uint64_t>({p, present, kMaxFileSize}));
        // A metadata chunk's payload, as much of it as the file holds.
        const auto body = [&](uint32_t n) { return bytesAt(payload, n); };
        if (std::memcmp(id, "fmt ", 4) == 0) {
            fmtOffset = payload;
            fmtSize = s;
            const uint32_t n = std::min(s, present);
            const uint8_t* fmt = body(std::min<uint32_t>(n, 16));  // the fields checked
            if (!fmt) return unreadable();
            if (!CheckFmt(fmt, n)) return false;
            haveFmt = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFmt) {
                errorText = "Data without fmt\n";
                return false;
            }
            dataOffset = payload;
            // A recording cut short keeps the samples that are there: a chunk claiming 1000 bytes
            // with 600 present gives 600. Bytes after the last whole frame stay in dataSize but
            // not in frameCount, a difference FramesIn takes care of.
            dataSize = std::min(s, present);
            frameCount = dataSize / blockAlign;
            bytesPerSample = blockAlign / channels;
            if (frameCount == 0) {
                errorText = "No sample frames in data chunk\n";
                return false;
            }
            // In microseconds: 441000 frames at 44100 per second give 10000000.
            duration = VRT64(double(frameCount) / double(sampleRate) * 1000000.0);
            haveData = true;
        } else if (std::memcmp(id, "wamd", 4) == 0) {
            wamdOffset = payload;
            wamdSize = uint32_t(std::min<uint64_t>(p, 0xFFFFFFFFu));
            const uint8_t* b = body(avail);
            if (!b) return unreadable();
            metadata.ParseWamd(b, avail);
        } else if (std::memcmp(id, "guan", 4) == 0) {
            guanOffset = payload;
            guanSize = uint32_t(std::min<uint64_t>(p, 0xFFFFFFFFu));
            const uint8_t* b = body(avail);
            if (!b) return unreadable();
            // Copied, since the bytes may lie in a window that the next request overwrites.
            guano.assign(reinterpret_cast<const char*>(b), avail);
            metadata.ParseGuano(b, avail);
        } else if (std::memcmp(id, "LIST", 4) == 0) {
            listOffset = payload;
            listSize = uint32_t(std::min<uint64_t>(p, 0xFFFFFFFFu));
            const uint8_t* b = body(avail);
            if (!b) return unreadable();
            metadata.ParseM500Info(b, avail);
        }
        // "id3\0", "JUNK", "sono" and unknown chunks carry nothing we read.
        o = o + 8 + p;
    }
    if (!haveFmt || !haveData) {
        errorText = haveFmt ? "No data chunk\n" : "No fmt chunk\n";
        return false;
    }

    // A plain RIFF file stores its length less 8, so 992 for 1000 bytes. Just a file that stores
    // its full length is searched for the detector header.
    if (riffSize == length) {
        // The detector header lies in the first 1024 bytes.
        const uint32_t n = std::min<uint32_t>(length, 1024);
        const uint8_t* first = bytesAt(0, n);
        if (!first) return unreadable();
        const int header = metadata.ParsePetterssonHeader(first, n);
        // Only a recognised detector header moves the start of the samples.
        if (header > 0 && uint32_t(header) < length) {
            dataOffset = uint32_t(header);
            const uint32_t room = length - dataOffset;
            // Moving the start forward can push the end past the file. With 2044 bytes, a start
            // moved from 44 to 1024 and 2-byte frames, 2000 data bytes shrink to 1020, or 510
            // frames.
            if (dataSize > room) {
                dataSize = room / blockAlign * blockAlign;
                frameCount = dataSize / blockAlign;
            }
        }
    }
    loaded = 1;
    return true;
}

namespace {

// 8-bit samples are unsigned about 128, 16-bit ones signed about 0.
struct Unsigned8 {
    // Unsigned8 and Signed16 offer the same members, so SumChannels and AddOffsets are written
    // once and compiled for both widths.
    static constexpr uint32_t kBytes = 1;
    static constexpr int kLow = 0, kHigh = 255;
    static constexpr double kCentre = 128.0;
    static int Get(const uint8_t* p) { return *p; }
    static void Put(uint8_t* p, int v) { *p = uint8_t(v); }
};

// Whole 16-bit loads and stores where the processor's order is the file's
// (the compiler then keeps sixteen samples in a vector register).
struct Signed16 {
    static constexpr uint32_t kBytes = 2;
    static constexpr int kLow = -32768, kHigh = 32767;
    static constexpr double kCentre = 0.0;
    static int Get(const uint8_t* p) {
        if constexpr (std::endian::native != std::endian::little) return le::I16(p);
        int16_t v;
        // memcpy instead of a cast pointer, because the sample may lie at an odd address.
        std::memcpy(&v, p, 2);
        return v;
    }
    static void Put(uint8_t* p, int v) {
        if constexpr (std::endian::native != std::endian::little) return le::Put16(p, uint32_t(v));
        const auto s = int16_t(v);
        std::memcpy(p, &s, 2);
    }
};

// Whether the frames hold nothing but samples and the channel count divides
// 16: the data is then one run of samples, the i-th of channel i % channels,
// taken sixteen at a time in lanes the compiler puts into vector registers.
bool InLanes(uint32_t channels, uint32_t bytesPerSample, uint32_t blockAlign) {
    // 16-bit stereo passes with blockAlign 4; blockAlign 6 has filler between the frames and takes
    // the slower loop over frames and channels.
    return blockAlign == channels * bytesPerSample && 16 % channels == 0;
}

// Each channel's sum of samples, in one pass over the frames.
template <class S>
void SumChannels(const uint8_t* data, uint32_t frames, uint32_t channels, uint32_t blockAlign, int64_t* sums) {
    if (InLanes(channels, S::kBytes, blockAlign)) {
        const size_t count = size_t(frames) * channels;
        int64_t lanes[16] = {};
        size_t i = 0;
        while (i + 16 <= count) {
            // 32-bit lanes, emptied before 32768 samples could overflow one.
            int32_t part[16] = {};
            // Ends at the last whole group of 16 or after 32768 rounds, whichever comes first. The
            // largest sum a lane can reach is 32768 * 32768 = 2^30, which an int32_t holds.
            const size_t stop = std::min(count & ~size_t(15), i + 16 * 32768);
            for (; i < stop; i += 16)
                for (int l = 0; l < 16; ++l) part[l] += S::Get(data + S::kBytes * (i + size_t(l)));
            for (int l = 0; l < 16; ++l) lanes[l] += part[l];
        }
        for (; i < count; ++i) lanes[i % 16] += S::Get(data + S::kBytes * i);
        // Lane l holds samples of channel l % channels, because 16 is a multiple of the channel
        // count: in stereo the odd lanes all go to channel 1.
        for (int l = 0; l < 16; ++l) sums[uint32_t(l) % channels] += lanes[l];
        return;
    }
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) sums[c] += S::Get(data + size_t(f) * blockAlign + c * S::kBytes);
}

// Each channel's offset added to its samples, clamped to the sample range.
template <class S>
void AddOffsets(uint8_t* data, uint32_t frames, uint32_t channels, uint32_t blockAlign, const int* offsets) {
    // Added as int, so the sum cannot wrap before it is clamped: an 8-bit 250 moved by 10 becomes
    // 255, not 4.
    const auto moved = [](const uint8_t* p, int offset) { return std::clamp(S::Get(p) + offset, S::kLow, S::kHigh); };
    if (InLanes(channels, S::kBytes, blockAlign)) {
        const size_t count = size_t(frames) * channels;
        int lane[16];
        for (int l = 0; l < 16; ++l) lane[l] = offsets[uint32_t(l) % channels];
        size_t i = 0;
        for (; i + 16 <= count; i += 16)
            for (int l = 0; l < 16; ++l) {
                uint8_t* p = data + S::kBytes * (i + size_t(l));
                S::Put(p, moved(p, lane[l]));
            }
        // `i` goes on from a multiple of 16, so i % 16 still picks the right channel's offset for
        // the samples left over.
        for (; i < count; ++i) S::Put(data + S::kBytes * i, moved(data + S::kBytes * i, lane[i % 16]));
        return;
    }
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            uint8_t* p = data + size_t(f) * blockAlign + c * S::kBytes;
            S::Put(p, moved(p, offsets[c]));
        }
}

// The frames of the piece of the data that starts at byte `start` and holds
// `length` bytes (a whole number of frames but for the last piece).
uint32_t FramesIn(uint32_t start, uint32_t length, uint32_t blockAlign, uint32_t frameCount) {
    const uint32_t first = start / blockAlign;
    return first >= frameCount ? 0 : std::min(length / blockAlign, frameCount - first);
}

// The half-wave peaks of one channel, walked piece by piece.
struct PeakWalk {
    // Bins are 16 wide, and 32768 / 16 = 2048 needs a bin of its own, the magnitude of the lowest
    // 16-bit sample.
    static constexpr int kBins = 2049;
    uint32_t histogram[kBins] = {};
    uint32_t count = 0;
    // Sign and peaks live outside Walk, so a half-wave split between two pieces is measured as
    // one.
    bool negative = false;
    int peak = 0, previousPeak = 0;

    void Walk(const uint8_t* first, uint32_t frames, uint32_t blockAlign, uint32_t bytesPerSample) {
        for (uint32_t f = 0; f < frames; ++f) {
            const uint8_t* s = first + size_t(f) * blockAlign;
            // 8-bit samples are brought to the 16-bit scale: 255 becomes 32512 and 0 becomes
            // -32768.
            const int v = bytesPerSample == 2 ? int(le::I16(s)) : (int(*s) - 128) * 256;
            // A change of sign closes a half-wave, with 0 counted as positive. The larger of its
            // peak and the previous one is recorded, so peaks 100, 40, 90 enter as 100, 100, 90.
            // The half-wave still running at the end of the data is not counted.
            if ((v < 0) != negative) {
                const int e = std::max(peak, previousPeak);
                ++histogram[std::min(e / 16, kBins - 1)];
                ++count;
                previousPeak = peak;
                peak = 0;
                negative = v < 0;
            }
            peak = std::max(peak, v < 0 ? -v : v);
        }
    }

    // Finds the first bin at which more than about nine tenths of the half-waves are covered, so a
    // few loud peaks do not set the level. The division drops the remainder: 57 half-waves give a
    // limit of 45, and fewer than 10 give 0, which picks the lowest bin in use.
    int Level() const {
        if (count == 0) return 0;
        const uint32_t limit = 9 * (count / 10);
        uint32_t cumulative = 0;
        for (int j = 0; j < kBins; ++j) {
            cumulative += histogram[j];
            // Uses the largest peak of the bin: bin 64 ends at 1039, which scales to 951.
            if (cumulative > limit) return int(RoundHalfAway((16.0 * j + 15.0) * 60000.0 / 65536.0));
        }
        return 0;
    }
};

}  // namespace

// In memory, `take` gets all the data in one call, without a copy. Streamed, the pieces come in
// file order through one reused buffer, so a taker must not keep the pointer. A taker returning
// false stops the walk, and no error text is set for that.
bool WaveInMem::ForEachPiece(const PieceTaker& take) {
    if (!loaded) {
        errorText = "Not ready for reading\n";
        return false;
    }
    if (!IsStreamed()) return take(image.get() + dataOffset, 0, dataSize);
    // Whole frames, and whole steps of a reader that takes one sample of
    // each channel per step, even where the frames hold more.
    const uint32_t step = uint32_t(channels) * bytesPerSample;
    // With stereo frames of 5 bytes, bytesPerSample is 2 and the step 4, so pieces are multiples
    // of 20. The step is 0 where blockAlign is smaller than the channel count, and lcm would then
    // give 0 and make the next line divide by it.
    const uint32_t unit = step ? std::lcm<uint32_t>(blockAlign, step) : blockAlign;
    // At least one unit, even when pieceBytes is smaller; a size of 0 would keep the loop from
    // advancing.
    const uint32_t most = std::max(unit, pieceBytes / unit * unit);
    if (!EnsureBuffer(most)) return false;
    uint8_t* piece = image.get();
    for (uint32_t start = 0; start < dataSize;) {
        const uint32_t n = std::min(most, dataSize - start);
        if (!ReadStreamed(dataOffset + start, piece, n)) return false;
        const uint32_t frames = FramesIn(start, n, blockAlign, frameCount);
        // The file itself is not changed, so each read applies the corrections anew, in the order
        // they were made and with the same clamping as in memory.
        for (const std::vector<int>& offsets : streamOffsets) {
            if (bytesPerSample == 1)
                AddOffsets<Unsigned8>(piece, frames, channels, blockAlign, offsets.data());
            else
                AddOffsets<Signed16>(piece, frames, channels, blockAlign, offsets.data());
        }
        if (!take(piece, start, n)) return false;
        start += n;
    }
    return true;
}

// Measures in a first pass and corrects afterwards: at once in memory, or by noting the offsets
// for later reads when streamed. Other widths than 1 or 2 bytes are refused before any sample is
// touched.
bool WaveInMem::RemoveDcOffset() {
    if (!loaded) {
        errorText = "Not ready for reading\n";
        return false;
    }
    if (bytesPerSample < 1 || bytesPerSample > 4) {
        errorText = "Invalid Nbytesperchannel\n";
        return false;
    }
    if (bytesPerSample >= 3) {
        errorText = "Not supported 3 or 4 byte values\n";
        return false;
    }
    const bool eight = bytesPerSample == 1;
    // Each channel's mean, rounded, taken from its samples: one pass to sum
    // them, and a second (or, streamed, each later read) to move them by the
    // offset where some channel's is not 0. Whole samples sum exactly in 64
    // bits (the same mean a double sum gives for any file, and far faster).
    std::vector<int64_t> sums(channels, 0);
    const bool read = ForEachPiece([&](const uint8_t* piece, uint32_t start, uint32_t length) {
        const uint32_t frames = FramesIn(start, length, blockAlign, frameCount);
        if (eight)
            SumChannels<Unsigned8>(piece, frames, channels, blockAlign, sums.data());
        else
            SumChannels<Signed16>(piece, frames, channels, blockAlign, sums.data());
        return true;
    });
    if (!read) return false;
    std::vector<int> offsets(channels, 0);
    bool any = false;
    for (uint32_t c = 0; c < channels; ++c) {
        const double mean = double(sums[c]) / frameCount;
        // The offset is what moves the mean to the centre: an 8-bit mean of 130.4 gives -2, a
        // 16-bit mean of -3.6 gives 4.
        offsets[c] = int(RoundHalfAway((eight ? Unsigned8::kCentre : Signed16::kCentre) - mean));
        any = any || offsets[c] != 0;
    }
    if (!any) return true;
    if (IsStreamed()) {
        // Added to the list, not put in place of the earlier ones, because the sums just taken
        // already include those.
        streamOffsets.push_back(offsets);
    } else {
        uint8_t* base = image.get() + dataOffset;
        if (eight)
            AddOffsets<Unsigned8>(base, frameCount, channels, blockAlign, offsets.data());
        else
            AddOffsets<Signed16>(base, frameCount, channels, blockAlign, offsets.data());
    }
    return true;
}

// Returns -1 on failure, so 0 stays a valid level for data without a change of sign. After
// RemoveDcOffset the corrected samples are measured, which matters because a shifted centre hides
// or moves the sign changes.
int WaveInMem::EstimatePeakLevel(int secondChannel) {
    if (!loaded) {
        errorText = "Not ready for reading\n";
        return -1;
    }
    if (secondChannel && channels < 2) {
        errorText = "No second channel in file\n";
        return -1;
    }
    // The second channel's sample directly follows the first within a frame, so shifting the start
    // is enough; the step stays blockAlign.
    const uint32_t channelOffset = secondChannel ? bytesPerSample : 0;
    PeakWalk walk;
    const bool read = ForEachPiece([&](const uint8_t* piece, uint32_t start, uint32_t length) {
        walk.Walk(piece + channelOffset, FramesIn(start, length, blockAlign, frameCount), blockAlign, bytesPerSample);
        return true;
    });
    return read ? walk.Level() : -1;
}
