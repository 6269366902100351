#include "formats/ZCAfile.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>

#include "core/RegularFile.h"
#include "formats/LeBytes.h"
#include "formats/ZcaVectorRecords.h"
#include "platform/CpuFeatures.h"

namespace {

constexpr int64_t kFrequencySpanLimit = 10000;  // microseconds: no frequency at or above

// Reads a decimal field of fixed width as a C library would with "%d".
int ParseField(const uint8_t* p, int width) {
    // The writer's fields are all digits: no spaces or sign to look for.
    if (width <= 6) {
        int digits = 0;
        bool plain = true;
        for (int i = 0; i < width; ++i) {
            plain = plain && p[i] >= '0' && p[i] <= '9';
            digits = digits * 10 + (p[i] - '0');
        }
        if (plain) return digits;
    }
    int i = 0;
    while (i < width && p[i] == ' ') ++i;
    bool negative = false;
    if (i < width && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    long long v = 0;
    while (i < width && p[i] >= '0' && p[i] <= '9') {
        v = v * 10 + (p[i++] - '0');
        if (v > 100000000) break;
    }
    return int(negative ? -v : v);
}

void PutFixedText(uint8_t* p, const char* text, int width) {
    std::memset(p, ' ', size_t(width));
    std::memcpy(p, text, std::min(size_t(width), std::strlen(text)));
}

const VRT64 kResetTime(2000, 1, 1, 0, 0, 0, 0);

// A delta of 0..8 bytes of 7-bit groups, low first, from the low bytes of w
// (the flag bit of each byte is dropped).
inline int64_t PackGroups(uint64_t w, int bytes) {
    w &= bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
    w &= 0x7F7F7F7F7F7F7F7Full;
    w = (w & 0x007F007F007F007Full) | ((w & 0x7F007F007F007F00ull) >> 1);
    w = (w & 0x00003FFF00003FFFull) | ((w & 0x3FFF00003FFF0000ull) >> 2);
    w = (w & 0x000000000FFFFFFFull) | ((w & 0x0FFFFFFF00000000ull) >> 4);
    return int64_t(w);
}

#if defined(__SSE2__)
// The usual record in the 16 bytes v at p: channels in rising order (1..n,
// none repeated), then at most eight delta bytes, the next record's first
// byte within the 16. Its size, with lead its channel bytes (1 on n == 1);
// 0 for any other record.
inline int UsualRecordSize(const uint8_t* p, __m128i v, int n, int& lead) {
    const unsigned high = unsigned(_mm_movemask_epi8(v));  // bit i: byte i >= 0x80
    lead = 1;
    if (n == 1) {
        const int size = (high >> 1) != 0 ? 1 + __builtin_ctz(high >> 1) : 0;
        return size <= 8 ? size : 0;
    }
    lead = __builtin_ctz(~high);
    const unsigned rest = high >> lead;
    if (lead < 1 || rest == 0 || p[0] == 0x80 || (p[lead - 1] & 0x7F) > n) return 0;
    const unsigned rising = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_srli_si128(v, 1), v)));
    const unsigned pairs = (1u << (lead - 1)) - 1;
    if ((rising & pairs) != pairs) return 0;
    const int size = lead + __builtin_ctz(rest);
    return size - lead <= 8 ? size : 0;
}
#endif

}  // namespace

// The helper thread that reads the pieces after the reader's window while
// the reader decodes it: a ring of kSlots pieces, read in order from where
// Start put the stream. Take swaps the oldest filled piece with the
// reader's window, which the ring then holds as a free slot.
// The hand-off is race-free: under mutex_, filled_ counts the slots from
// head_ on whose reads are over. The helper writes only the slot after
// them, (head_ + filled_) % kSlots, and only while filled_ < kSlots, so
// never a filled one; it counts the slot filled, under mutex_, once its
// read is over. The reader touches only the filled slot at head_ (Take,
// under mutex_, after waiting for filled_ > 0), and Start clears the ring
// only after waiting for any read in flight to end. So the helper's bytes
// are in place before the reader looks at them, and the reader's window is
// never the buffer the helper writes. The record maps the helper makes of a
// piece's blocks live in the slot's WindowBytes and are written with its
// bytes, before the slot counts as filled (MapPiece fences the stores it
// makes past the caches before it returns), so they pass to the reader
// with them; the reader clears them whenever it reads into its window
// itself, and the helper whenever it reads a piece it does not map.
// Waking the helper costs a system call on each side: once the ring is
// full it sleeps until kRefill slots are free and then fills them in one
// go. The descriptor stays open while
// the helper may read it: the reader ends its ReadAhead (which joins the
// thread after any read in flight) before it closes or drops its file.
// An ended helper's slots go to a shared store of spares, under its own
// mutex, only after its thread is joined; a slot taken from there belongs
// to one ring alone.
class ZCAfile::ReadAhead {
public:
    explicit ReadAhead(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~ReadAhead() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
        const std::lock_guard lock(SpareMutex());
        for (Slot& slot : ring_)
            if (slot.bytes && Spares().size() < kMostSpares) Spares().push_back(std::move(slot.bytes));
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Reads on from `at`, whole pieces, until a piece comes back short;
    // with mapChannels > 0 the pieces' blocks are mapped as blocks of that
    // many channels (zca_vector::MapPiece) for the AVX2 decoders.
    void Start(uint64_t at, int mapChannels) {
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [this] { return !reading_; });
            streaming_ = true;
            filled_ = 0;
            next_ = at;
            mapChannels_ = mapChannels;
        }
        takeAt_ = at;
        taking_ = true;
        wake_.notify_one();
    }
    // The reader went elsewhere: the stream stops after any read in flight,
    // and nothing of it is taken.
    void Forget() {
        if (!taking_) return;
        taking_ = false;
        const std::lock_guard lock(mutex_);
        streaming_ = false;
    }
    // The piece at `at` into window, when it is the stream's next and was
    // read whole; else false (the stream is over then), and the reader
    // reads it itself.
    bool Take(uint64_t at, std::unique_ptr<WindowBytes>& window) {
        if (!taking_ || takeAt_ != at) return false;
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return filled_ > 0; });
        Slot& slot = ring_[head_];
        if (slot.got != kMostReadAhead) {
            taking_ = false;
            return false;
        }
        window.swap(slot.bytes);
        head_ = (head_ + 1) % kSlots;
        --filled_;
        takeAt_ = at + kMostReadAhead;
        const bool wake = streaming_ && filled_ == kSlots - kRefill;
        lock.unlock();
        if (wake) wake_.notify_one();
        return true;
    }

private:
    static constexpr int kSlots = 4, kRefill = 2;
    struct Slot {
        std::unique_ptr<WindowBytes> bytes;
        size_t got = 0;
    };

    // The slots of ended helpers, kept for the next file's: fresh memory
    // takes a page fault per page on its first fill, which on some systems
    // costs more than the read itself, and a batch of files would pay it
    // again for every file while its reader waits.
    static constexpr size_t kMostSpares = 2 * kSlots;
    // Neither is ever destroyed: a reader in a static object may end after
    // them.
    static std::mutex& SpareMutex() {
        static auto& m = *new std::mutex();
        return m;
    }
    static std::vector<std::unique_ptr<WindowBytes>>& Spares() {
        static auto& spares = *new std::vector<std::unique_ptr<WindowBytes>>();
        return spares;
    }
    static std::unique_ptr<WindowBytes> NewSlotBytes() {
        {
            const std::lock_guard lock(SpareMutex());
            if (!Spares().empty()) {
                auto bytes = std::move(Spares().back());
                Spares().pop_back();
                return bytes;
            }
        }
        return std::unique_ptr<WindowBytes>(new (std::nothrow) WindowBytes());
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (quit_) return;
            if (!streaming_ || filled_ == kSlots) {
                wake_.wait(lock, [this] { return quit_ || (streaming_ && filled_ <= kSlots - kRefill); });
                continue;
            }
            Slot& slot = ring_[(head_ + filled_) % kSlots];
            const uint64_t at = next_;
            // While the reader has no piece to take (it waits, or soon
            // will), the piece goes to it unmapped, as soon as it is read:
            // the reader maps its blocks itself.
            const int mapChannels = filled_ > 0 ? mapChannels_ : 0;
            // With two pieces or more waiting for the reader the helper has
            // time to spare: it maps the record starts as positions, which
            // the reader takes for less than bits but which take longer to
            // make.
            const bool positions = filled_ >= 2;
            reading_ = true;
            lock.unlock();
            // Without the memory for a slot the piece counts as short: the
            // reader reads it itself.
            if (!slot.bytes) slot.bytes = NewSlotBytes();
            slot.got = slot.bytes ? ReadFully(fd_, slot.bytes->bytes, kMostReadAhead, at) : 0;
            if (slot.got == kMostReadAhead) Map(*slot.bytes, mapChannels, positions);
            lock.lock();
            reading_ = false;
            ++filled_;
            next_ = at + kMostReadAhead;
            if (slot.got != kMostReadAhead) streaming_ = false;
            done_.notify_one();
        }
    }

    // The piece's maps for n channels (none for n 0; the maps' memory is
    // had when first needed, and without it the piece goes unmapped).
    static void Map(WindowBytes& piece, int n, bool positions) {
        if (n > 0 && !piece.maps) piece.maps.reset(new (std::nothrow) zca_vector::PieceMaps);
        if (!piece.maps) return;
        if (n > 0)
            zca_vector::MapPiece(piece.bytes, n, *piece.maps, positions);
        else
            piece.maps->channels = 0;
    }

    const int fd_;
    // The reader's side (its thread only): the stream's next piece.
    bool taking_ = false;
    uint64_t takeAt_ = 0;
    // Shared under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::array<Slot, kSlots> ring_;
    int head_ = 0, filled_ = 0;
    uint64_t next_ = 0;
    int mapChannels_ = 0;
    bool streaming_ = false, reading_ = false, quit_ = false;
    std::thread thread_;  // last: started once the rest is in place
};

size_t ZCAfile::ReadFully(int fd, uint8_t* to, size_t want, uint64_t at) {
    size_t got = 0;
    while (got < want) {
        const ssize_t r = ::pread(fd, to + got, want - got, off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

int ZCAfile::VectorLevel() { return std::min(platform::VectorLevel(), zca_vector::Level()); }

ZCAfile::ZCAfile() { Reset(); }

ZCAfile::~ZCAfile() {
    ahead_.reset();  // before the file closes: its helper may be reading it
    CloseDotMask();
    if (file_) std::fclose(file_);
}

std::string ZCAfile::TakeErrorText() {
    std::string r;
    r.swap(errorText_);
    return r;
}

std::string ZCAfile::TakeDotMaskReport() {
    std::string r;
    r.swap(maskReport_);
    return r;
}

void ZCAfile::Fail(const char* message) { errorText_ = message; }

void ZCAfile::Reset() {
    DropReadWindow();
    if (file_) std::fclose(file_);
    file_ = nullptr;
    replace_.Abort();  // a file Create began and CloseWrite never finished
    dotStatesOn_ = kMaxChannels;
    openRead_ = openWrite_ = false;
    CloseDotMask();
    maskExists_ = false;
    maskPath_.clear();
    channels_.clear();
    n_ = 0;
    startTime_ = endTime_ = VRT64();
    recordIndex_ = 0;
    blockStart_ = currentTime_ = kResetTime;
    blockElapsed_ = VRT64();
    blockTimesPending_ = false;
    recordPosition_ = 0;
    positionFraction_ = 0;
    runningIndex_ = 0;
    fileLength_ = 0;
    recordCount_ = 0;
    utcOffset_ = 0;
    blockNumber_ = 0;
    offset_ = 0;
    blockRecordsDone_ = blockRecordCount_ = blockEndOffset_ = 0;
    headerLength_ = kBlockSize;
    headerText_.assign(490, ' ');
    word6_ = 1;
    path_.clear();
    recordChannelCount_ = 0;
    std::memset(block_, 0, sizeof block_);
    std::memset(recordChannels_, 0, sizeof recordChannels_);
    std::fill(std::begin(dotState_), std::end(dotState_), uint8_t(2));
    writeError_ = false;
}

void ZCAfile::SetFileName(const std::string& path) {
    Reset();
    SetPath(path);
}

void ZCAfile::SetPath(const std::string& path) {
    path_ = path;
    maskPath_.clear();
    maskExists_ = false;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return;
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".zca") return;
    maskPath_ = path.substr(0, dot) + ".zcd";
    maskExists_ = RegularFile::Exists(maskPath_);
}

void ZCAfile::AddChannel(const ChannelData& channel) {
    channels_.push_back(std::make_unique<ChannelData>(channel));
    ++n_;
    headerLength_ += kBlockSize;
}

void ZCAfile::ClearChannels() {
    channels_.clear();
    n_ = 0;
    headerLength_ = kBlockSize;
    startTime_ = endTime_ = VRT64();
}

const ChannelData& ZCAfile::GetChannel(int i) const {
    if (i < 1 || i > n_) throw std::invalid_argument("ZCAfile::GetChannel: no such channel");
    return *channels_[size_t(i - 1)];
}

int ZCAfile::GetDivisionRatio(int i) const { return (i >= 1 && i <= n_) ? channels_[size_t(i - 1)]->DivisionRatio : 0; }

// ---------------------------------------------------------------- writing

void ZCAfile::BuildBlock0(uint8_t* b) const {
    std::memset(b, ' ', kBlockSize);
    le::Put32(b + 0, 0);
    le::Put16(b + 4, 0);
    le::Put16(b + 6, word6_);
    le::Put16(b + 8, uint32_t(n_));
    le::Put64(b + 10, 1000000);
    le::Put32(b + 18, uint32_t((n_ + 1) * kBlockSize));
    std::memcpy(b + 22, headerText_.data(), std::min<size_t>(490, headerText_.size()));
}

int ZCAfile::Create() {
    if (openRead_) Close();
    DropReadWindow();
    if (file_) std::fclose(file_);
    file_ = nullptr;
    openWrite_ = false;
    writeError_ = false;
    // The file is written beside its target and replaces it only at
    // CloseWrite, so an unfinished copy never takes an old file's place.
    file_ = replace_.BeginStream(path_);
    if (!file_) {
        return -1;
    }
    // Blocks go out in order: a larger buffer saves write calls.
    constexpr std::size_t kWriteBufferSize = 64 * 1024;
    if (!writeBuffer_) writeBuffer_ = std::make_unique<char[]>(kWriteBufferSize);
    std::setvbuf(file_, writeBuffer_.get(), _IOFBF, kWriteBufferSize);
    openWrite_ = true;
    headerLength_ = (n_ + 1) * kBlockSize;
    uint8_t b[kBlockSize];
    BuildBlock0(b);
    bool ok = std::fwrite(b, 1, kBlockSize, file_) == size_t(kBlockSize);
    for (int i = 1; ok && i <= n_; ++i) {
        channels_[size_t(i - 1)]->WriteBlock(b, i);
        ok = std::fwrite(b, 1, kBlockSize, file_) == size_t(kBlockSize);
    }
    if (!ok) {
        std::fclose(file_);
        file_ = nullptr;
        replace_.Abort();
        openWrite_ = false;
        return -1;
    }
    blockNumber_ = uint32_t(n_ + 1);
    writeAt_ = long(n_ + 1) * kBlockSize;
    blockTimesPending_ = false;
    offset_ = 0;
    runningIndex_ = 0;
    recordIndex_ = 0;
    blockRecordCount_ = 0;
    return 0;
}

void ZCAfile::StartDataBlock() {
    std::memset(block_, 0x80, kBlockSize);
    le::Put32(block_ + 0, blockNumber_);
    le::Put16(block_ + 4, n_ == 1 ? 16 : 17);
    le::Put16(block_ + 6, uint32_t(int16_t(utcOffset_)));
    int y, mo, d, h, mi, s, us;
    currentTime_.GetFields(y, mo, d, h, mi, s, us);
    char text[64];
    std::snprintf(text, sizeof text, "%4d%02d%02d%02d%02d%02d%06d", y, mo, d, h, mi, s, us);
    PutFixedText(block_ + 8, text, 20);
    le::Put16(block_ + 28, 0);
    le::Put16(block_ + 30, 0);
    le::Put32(block_ + 32, uint32_t(runningIndex_));
    std::memcpy(block_ + 36, "000000000000", 12);
    blockStart_ = currentTime_;
    blockElapsed_ = VRT64();
    blockTimesPending_ = false;
    blockRecordCount_ = 0;
    offset_ = kRecordStart;
}

void ZCAfile::FinishDataBlock() {
    std::memset(block_ + offset_, 0x80, size_t(kBlockSize - offset_));
    le::Put16(block_ + 28, uint32_t(blockRecordCount_));
    le::Put16(block_ + 30, uint32_t(offset_));
    int h, m, s, us;
    blockElapsed_.GetTimeFields(h, m, s, us);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d%06d", h, m, s, us);
    PutFixedText(block_ + 36, text, 12);
    if (openWrite_ && file_) {
        // Data blocks follow one another: seek only when the stream is
        // elsewhere (a seek flushes the stream's buffer).
        const long at = long(blockNumber_) * kBlockSize;
        if ((writeAt_ != at && std::fseek(file_, at, SEEK_SET) != 0) ||
            std::fwrite(block_, 1, kBlockSize, file_) != size_t(kBlockSize))
            writeError_ = true;
        writeAt_ = at + kBlockSize;
    }
    ++blockNumber_;
    runningIndex_ += blockRecordCount_;
}

void ZCAfile::WriteRecordAtTime(const VRT64& t) {
    if (offset_ == 0) {
        startTime_ = currentTime_ = t;
        StartDataBlock();
        return;
    }
    if (t <= currentTime_) return;
    WriteRecordDelta((t - currentTime_).GetValue());
}

int ZCAfile::EncodeDelta(int64_t delta, uint8_t* out) {
    int n = 0;
    uint64_t v = uint64_t(delta);
    do {
        out[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v > 0);
    return n;
}

int ZCAfile::WriteRecordDelta(int64_t delta) {
    if (delta < 1) return 0;
    uint8_t bytes[16];
    const int len = EncodeDelta(delta, bytes);
    bytes[0] |= 0x80;
    return AppendRecordBytes(bytes, len, delta);
}

int ZCAfile::EncodeRecordFrom(const ZCAfile& source, int64_t delta, uint8_t* buffer, int channelOffset) {
    int len = 0;
    for (int ch = 1; ch <= source.n_ && len < kMaxChannels; ++ch)
        if (source.RecordHasChannel(ch)) buffer[len++] = uint8_t(0x80 | ((channelOffset + ch) & 0x7F));
    if (len == 0) buffer[len++] = 0x80;
    return len + EncodeDelta(std::max<int64_t>(delta, 0), buffer + len);
}

int ZCAfile::EncodeJoinedRecord(const ZCAfile& first, const ZCAfile& second, int64_t delta, uint8_t* buffer) {
    int len = 0;
    for (int ch = 1; ch <= first.n_ && len < kMaxChannels; ++ch)
        if (first.RecordHasChannel(ch)) buffer[len++] = uint8_t(0x80 | (ch & 0x7F));
    for (int ch = 1; ch <= second.n_ && len < kMaxChannels; ++ch)
        if (second.RecordHasChannel(ch)) buffer[len++] = uint8_t(0x80 | ((first.n_ + ch) & 0x7F));
    if (len == 0) buffer[len++] = 0x80;
    return len + EncodeDelta(std::max<int64_t>(delta, 0), buffer + len);
}

namespace {

// A record's channels, one bit each.
struct ChannelBits {
    uint64_t bits[2] = {0, 0};
    explicit ChannelBits(const ZCAfile::Record& r) {
        for (int i = 0; i < r.channelCount; ++i) bits[r.channels[i] >> 6] |= uint64_t(1) << (r.channels[i] & 63);
    }
    bool Has(int ch) const { return (bits[ch >> 6] >> (ch & 63)) & 1u; }
};

}  // namespace

int ZCAfile::EncodeRecordFrom(const Record& source, int channels, int64_t delta, uint8_t* buffer, int channelOffset) {
    const ChannelBits has(source);
    int len = 0;
    for (int ch = 1; ch <= channels && len < kMaxChannels; ++ch)
        if (channels == 1 || has.Has(ch)) buffer[len++] = uint8_t(0x80 | ((channelOffset + ch) & 0x7F));
    if (len == 0) buffer[len++] = 0x80;
    return len + EncodeDelta(std::max<int64_t>(delta, 0), buffer + len);
}

int ZCAfile::EncodeJoinedRecord(const Record& first, int firstChannels, const Record& second, int secondChannels,
                                int64_t delta, uint8_t* buffer) {
    const ChannelBits a(first), b(second);
    int len = 0;
    for (int ch = 1; ch <= firstChannels && len < kMaxChannels; ++ch)
        if (firstChannels == 1 || a.Has(ch)) buffer[len++] = uint8_t(0x80 | (ch & 0x7F));
    for (int ch = 1; ch <= secondChannels && len < kMaxChannels; ++ch)
        if (secondChannels == 1 || b.Has(ch)) buffer[len++] = uint8_t(0x80 | ((firstChannels + ch) & 0x7F));
    if (len == 0) buffer[len++] = 0x80;
    return len + EncodeDelta(std::max<int64_t>(delta, 0), buffer + len);
}

int ZCAfile::AppendRecordBytes(const uint8_t* bytes, int length, int64_t delta) {
    if (delta < 1 || length < 1 || length > kRecordLimit - kRecordStart) return 0;
    if (offset_ == 0) {
        currentTime_ = startTime_;
        StartDataBlock();
    }
    if (offset_ + length > kRecordLimit) {
        FinishDataBlock();
        StartDataBlock();
    }
    std::memcpy(block_ + offset_, bytes, size_t(length));
    offset_ += length;
    currentTime_ += delta;
    blockElapsed_ += delta;
    ++blockRecordCount_;
    ++recordIndex_;
    return 1;
}

int ZCAfile::CloseWrite() {
    if (!openWrite_) return 0;
    if (offset_ != 0) FinishDataBlock();
    uint8_t b[kBlockSize];
    BuildBlock0(b);
    bool ok = !writeError_ && file_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
              std::fwrite(b, 1, kBlockSize, file_) == size_t(kBlockSize);
    if (file_) ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    ok = replace_.Commit({}, !ok) == FileReplace::Done;
    openWrite_ = false;
    offset_ = 0;
    return ok ? 0 : -1;
}

void ZCAfile::RewriteChannelBlock(int n, const ChannelData& channel) {
    if (!openWrite_ || !file_ || n < 1 || n > n_) return;
    *channels_[size_t(n - 1)] = channel;
    uint8_t b[kBlockSize];
    channel.WriteBlock(b, n);
    const long at = long(n) * kBlockSize;
    if (std::fseek(file_, at, SEEK_SET) != 0 || std::fwrite(b, 1, kBlockSize, file_) != size_t(kBlockSize))
        writeError_ = true;
    // The next data block seeks back to its own place.
    writeAt_ = at + kBlockSize;
}

// ---------------------------------------------------------------- reading

void ZCAfile::CopyLoadedBlock() {
    std::memcpy(block_, loadedInWindow_, kBlockSize);
    blockCopyPending_ = false;
}

void ZCAfile::DropReadWindow() {
    ahead_.reset();
    KeepLoadedBlock();
    loadedInWindow_ = nullptr;
    windowStart_ = 0;
    windowLength_ = 0;
    readAhead_ = kFirstReadAhead;
}

const uint8_t* ZCAfile::BlockAt(double position) {
    if (!file_ || !(position >= 0)) return nullptr;
    const uint64_t at = uint64_t(position);
    if (const uint8_t* b = InWindow(at)) return b;
    // Reading on from the end of the window reads ahead, more each time it
    // happens again (up to kMostReadAhead); any other read takes one block,
    // so that seeks stay cheap.
    const bool readingOn = windowLength_ > 0 && at == windowStart_ + windowLength_;
    size_t want = kBlockSize;
    if (readingOn) {
        want = readAhead_;
        readAhead_ = std::min(readAhead_ * 2, kMostReadAhead);
    } else {
        readAhead_ = kFirstReadAhead;
        if (ahead_) ahead_->Forget();
    }
    if (!window_) window_ = std::make_unique<WindowBytes>();
    KeepLoadedBlock();
    loadedInWindow_ = nullptr;
    windowStart_ = at;
    const int fd = ::fileno(file_);
    // A piece the helper read whole is taken as it is. One it read short
    // (the end of the file, a read error) is read again now, as without the
    // helper: a file that grew since is read on, and an error is met here.
    if (readingOn && want == kMostReadAhead && ahead_ && ahead_->Take(at, window_)) {
        windowLength_ = want;
    } else {
        if (window_->maps) window_->maps->channels = 0;
        windowLength_ = ReadFully(fd, window_->bytes, want, at);
        // Whole pieces read here start the helper's stream after them.
        if (want == kMostReadAhead && windowLength_ == want) {
            // Where no thread can be started, the reader reads on alone.
            if (!ahead_) {
                try {
                    ahead_ = std::make_unique<ReadAhead>(fd);
                } catch (const std::system_error&) {
                }
            }
            // Its blocks are mapped ahead where the AVX2 decoders will
            // read them.
            if (ahead_) ahead_->Start(at + want, VectorLevel() == platform::kVectorAvx2 && n_ > 1 ? n_ : 0);
        }
    }
    if (windowLength_ < size_t(kBlockSize)) return nullptr;
    return window_->bytes;
}

// Inlined: the readers ask it for every block.
[[gnu::always_inline]] inline bool ZCAfile::MadeMap(const uint8_t* block, int end, zca_vector::BlockMap& made) const {
    static_assert(kMostReadAhead == size_t(zca_vector::PieceMaps::kBlocks) * kBlockSize);
    const zca_vector::PieceMaps* maps = window_ ? window_->maps.get() : nullptr;
    if (!maps || maps->channels != n_ || offset_ != kRecordStart || !loadedInWindow_ || block != loadedInWindow_)
        return false;
    const size_t at = size_t(block - window_->bytes);
    const size_t i = at / kBlockSize;
    if (at % kBlockSize != 0 || i >= size_t(zca_vector::PieceMaps::kBlocks) || maps->usual[i] < 0 ||
        maps->end[i] != end)
        return false;
    made = maps->Block(int(i));
    // The maps come from memory (the helper stores them past the caches):
    // a later block's is fetched while this one is decoded.
    if (const size_t j = i + 4; j < size_t(zca_vector::PieceMaps::kBlocks)) maps->Prefetch(int(j));
    return true;
}

bool ZCAfile::ReadAt(double position, uint8_t* buffer) {
    const uint8_t* b = BlockAt(position);
    if (!b) return false;
    std::memcpy(buffer, b, kBlockSize);
    return true;
}

bool ZCAfile::ReadHeader() {
    channels_.clear();
    n_ = 0;
    uint8_t b[kBlockSize + 1] = {};
    if (!ReadAt(0, b)) return false;
    const int n = le::U16(b + 8);
    if (le::I32(b) != 0 || le::U16(b + 4) != 0 || le::U16(b + 6) != 1 || n > kMaxChannels ||
        le::I32(b + 18) != (n + 1) * kBlockSize)
        return false;
    word6_ = le::U16(b + 6);
    headerLength_ = (n + 1) * kBlockSize;
    const char* text = reinterpret_cast<const char*>(b + 22);
    headerText_.assign(text, strnlen(text, 490));
    for (int i = 1; i <= n; ++i) {
        if (!ReadAt(double(i) * kBlockSize, b)) return false;
        if (le::I32(b) != i || le::U16(b + 4) != 1 || le::U16(b + 6) != 1 || le::U16(b + 8) != i) return false;
        auto c = std::make_unique<ChannelData>();
        c->ReadBlock(b);
        channels_.push_back(std::move(c));
    }
    n_ = n;
    return true;
}

// Checks the header of a data block k. skip is set for a block of kind 128.
bool ZCAfile::ParseDataBlock(const uint8_t* b, uint32_t k, bool& skip, int& kind) {
    skip = false;
    kind = le::U16(b + 4);
    if (le::U32(b) != k) return false;
    if (kind == 128) {
        skip = true;
        return true;
    }
    if (kind != (n_ == 1 ? 16 : 17)) return false;
    const int tz = le::I16(b + 6);
    if (tz < -kUtcLimit || tz > kUtcLimit) return false;
    if (le::U16(b + 28) > kMaxRecordsPerBlock) return false;
    const int end = le::U16(b + 30);
    return end >= 32 && end <= kRecordLimit;
}

int ZCAfile::LoadBlock() {
    const uint8_t* b;
    for (;;) {
        ++blockReads_;
        // Reading on, the block is most often in the window already.
        const uint64_t at = uint64_t(blockNumber_) * kBlockSize;
        b = InWindow(at);
        if (!b) b = BlockAt(double(at));
        if (!b) return 0;
        bool skip;
        int kind;
        if (!ParseDataBlock(b, blockNumber_, skip, kind)) {
            Fail("Error in file");
            return -1;
        }
        if (!skip) break;
        ++blockNumber_;
    }
    loadedInWindow_ = b;
    blockCopyPending_ = true;
    utcOffset_ = le::I16(b + 6);
    // The start and total times are read from their text when asked for:
    // reading on through the blocks needs neither.
    std::memcpy(blockHead_, b, sizeof blockHead_);
    blockTimesPending_ = true;
    blockRecordCount_ = le::U16(b + 28);
    blockEndOffset_ = le::U16(b + 30);
    runningIndex_ = le::I32(b + 32);
    recordIndex_ = runningIndex_;
    offset_ = kRecordStart;
    blockRecordsDone_ = 0;
    return 1;
}

void ZCAfile::ReadBlockTimes() const {
    blockTimesPending_ = false;
    blockStart_ = BlockStartTime(blockHead_);
    blockElapsed_ = VRT64();
    blockElapsed_.SetTimeOfDay(ParseField(blockHead_ + 36, 2), ParseField(blockHead_ + 38, 2),
                               ParseField(blockHead_ + 40, 2), ParseField(blockHead_ + 42, 6));
}

VRT64 ZCAfile::BlockStartTime(const uint8_t* b) const {
    const int year = ParseField(b + 8, 4), month = ParseField(b + 12, 2), day = ParseField(b + 14, 2);
    const int hour = ParseField(b + 16, 2), minute = ParseField(b + 18, 2), second = ParseField(b + 20, 2);
    const int microsecond = ParseField(b + 22, 6);
    // The midnight of a date is worked out once for all the blocks of that
    // date: with valid time fields, a date and time is its midnight plus the
    // time of day.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 ||
        microsecond > 999999)
        return VRT64(VRT64::Invalid);
    if (!dateKnown_ || year != dateYear_ || month != dateMonth_ || day != dateDay_) {
        dateMidnight_ = VRT64().SetDateTime(year, month, day, 0, 0, 0, 0);
        dateYear_ = year;
        dateMonth_ = month;
        dateDay_ = day;
        dateKnown_ = true;
    }
    if (dateMidnight_ == VRT64(VRT64::Invalid)) return dateMidnight_;
    return VRT64(dateMidnight_.GetValue() + hour * VRT64::Hour + minute * VRT64::Minute + second * VRT64::Second +
                 microsecond);
}

int ZCAfile::SeekBlock(uint32_t k) {
    if (!openRead_) return -1;
    const uint32_t old = blockNumber_;
    blockNumber_ = k;
    const int r = LoadBlock();
    if (r == 1)
        currentTime_ = GetBlockStartTime();
    else
        blockNumber_ = old;
    return r;
}

int ZCAfile::FindLastBlock() {
    const uint32_t first = uint32_t(n_ + 1);
    uint8_t b[kBlockSize];
    for (int64_t k = int64_t((fileLength_ - 1) / kBlockSize); k >= int64_t(first); --k) {
        ++blockReads_;
        if (!ReadAt(double(k) * kBlockSize, b)) continue;
        bool skip;
        int kind;
        if (!ParseDataBlock(b, uint32_t(k), skip, kind)) {
            Fail("Error in file");
            return -1;
        }
        if (skip) continue;
        std::memcpy(block_, b, kBlockSize);
        loadedInWindow_ = nullptr;
        blockCopyPending_ = false;
        blockNumber_ = uint32_t(k);
        VRT64 start;
        start.SetDateTime(ParseField(b + 8, 4), ParseField(b + 12, 2), ParseField(b + 14, 2), ParseField(b + 16, 2),
                          ParseField(b + 18, 2), ParseField(b + 20, 2), ParseField(b + 22, 6));
        VRT64 elapsed;
        elapsed.SetTimeOfDay(ParseField(b + 36, 2), ParseField(b + 38, 2), ParseField(b + 40, 2),
                             ParseField(b + 42, 6));
        endTime_ = start + elapsed;
        recordCount_ = int64_t(le::I32(b + 32)) + le::U16(b + 28);
        return 1;
    }
    return 0;
}

int ZCAfile::Open() {
    if (openWrite_) CloseWrite();
    if (openRead_) return 1;
    DropReadWindow();
    RegularFile::Failure why = RegularFile::Failure::None;
    file_ = RegularFile::OpenStream(path_, "rb", &why);
    if (!file_) {
        if (why == RegularFile::Failure::NotRegular) Fail(RegularFile::NotRegularText(path_).c_str());
        return -1;
    }
    auto closeWith = [this](int result) {
        DropReadWindow();
        std::fclose(file_);
        file_ = nullptr;
        openRead_ = false;
        return result;
    };
    if (std::fseek(file_, 0, SEEK_END) != 0) return closeWith(-1);
    fileLength_ = double(std::ftell(file_));
    if (!ReadHeader()) {
        Fail("Error in input file");
        return closeWith(-1);
    }
    if (double(n_ + 2) * kBlockSize > fileLength_) return closeWith(0);
    const int last = FindLastBlock();
    if (last <= 0) return closeWith(last);
    openRead_ = true;
    if (SeekBlock(uint32_t(n_ + 1)) != 1) return closeWith(-1);
    startTime_ = GetBlockStartTime();
    recordChannelCount_ = 0;
    maskOpen_ = false;
    maskExists_ = RegularFile::Exists(maskPath_);
    if (maskExists_) {
        AttachDotMask();
        OpenDotMask();
        if (maskOpen_) mask_.SeekEntry(1);
    }
    if (!maskOpen_) maskExists_ = false;
    return 1;
}

void ZCAfile::Close() {
    DropReadWindow();
    if (openRead_ && file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    openRead_ = false;
    CloseDotMask();
}

int ZCAfile::Reopen() {
    if (startTime_ == 0 || n_ == 0 || openWrite_) return -1;
    if (openRead_) return 0;
    DropReadWindow();
    file_ = RegularFile::OpenStream(path_, "rb");
    if (!file_) return -1;
    openRead_ = true;
    OpenDotMask();
    if (maskOpen_) mask_.SeekEntry(int(recordIndex_ + 1));
    return 0;
}

int64_t ZCAfile::ReadRecord() {
    if (!openRead_) return -1;
    const int r = AdvanceToRecord();
    if (r != 1) return r;
    KeepLoadedBlock();
    BeginRecord();
    return DecodeRecord();
}

int ZCAfile::AdvanceToRecord() {
    while (blockRecordsDone_ >= blockRecordCount_ || offset_ >= kRecordLimit) {
        const uint32_t old = blockNumber_;
        ++blockNumber_;
        const int r = LoadBlock();
        if (r != 1) {
            blockNumber_ = old;
            return r == 0 ? 0 : -2;
        }
    }
    return 1;
}

void ZCAfile::BeginRecord() {
    ++blockRecordsDone_;
    recordIndex_ = runningIndex_ + blockRecordsDone_;
    recordPosition_ = blockNumber_ * kBlockSize + uint32_t(offset_);

    if (maskOpen_) {
        const uint32_t entry = ReadNextDotMaskEntry();
        for (int ch = 1; ch <= n_ && ch <= 32; ++ch) dotState_[ch] = (entry >> (ch - 1)) & 1u ? 2 : 1;
        dotStatesOn_ = 0;
    } else if (dotStatesOn_ < n_) {
        for (int ch = 1; ch <= n_; ++ch) dotState_[ch] = 2;
        dotStatesOn_ = n_;
    }
}

int64_t ZCAfile::DecodeRecord() {
    // A record never runs past offset 510; a damaged one is cut there.
    int o = offset_;
#if defined(__SSE2__)
    // The usual record, whole within the next 16 bytes, without a branch per
    // byte: channels in rising order (1..n, none repeated), then at most
    // eight delta bytes. Anything else takes the byte-by-byte way below.
    if (o + 16 <= kRecordLimit) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + o));
        int lead = 1;
        const int size = UsualRecordSize(block_ + o, v, n_, lead);
        const int first = n_ == 1 ? 0 : lead;  // where the delta's bytes begin
        if (size > 0) {
            if (n_ == 1) {
                recordChannels_[0] = 1;
                recordChannelCount_ = 1;
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(recordChannels_), _mm_and_si128(v, _mm_set1_epi8(0x7F)));
                recordChannelCount_ = lead;
            }
            // The delta's bytes (a single-channel record's first byte
            // without its flag) are 7-bit groups, low first.
            uint64_t w;
            std::memcpy(&w, block_ + o + first, 8);
            return EndRecord(o + size, PackGroups(w, size - first));
        }
    }
#endif
    int64_t delta = 0;
    if (n_ == 1) {
        recordChannels_[0] = 1;
        recordChannelCount_ = 1;
        delta = block_[o++] & 0x7F;
        delta = DeltaBytes(o, delta, 7);
    } else {
        recordChannelCount_ = 0;
        uint64_t seen[2] = {0, 0};  // channels 0..127, one bit each
        for (; o < kRecordLimit && block_[o] >= 0x80; ++o) {
            const int c = block_[o] & 0x7F;
            if (c == 0) continue;
            if (c > n_) {
                offset_ = o + 1;
                Fail("Error in file");
                return -2;
            }
            const uint64_t bit = uint64_t(1) << (c & 63);
            if (!(seen[c >> 6] & bit)) {  // a repeated channel is the same dot
                seen[c >> 6] |= bit;
                recordChannels_[recordChannelCount_++] = uint8_t(c);
            }
        }
        delta = DeltaBytes(o, 0, 0);
    }
    return EndRecord(o, delta);
}

int64_t ZCAfile::DeltaBytes(int& o, int64_t delta, int shift) const {
    for (; o < kRecordLimit && block_[o] < 0x80; ++o, shift += 7)
        if (shift <= 56) delta |= int64_t(block_[o]) << shift;
    return delta;
}

int64_t ZCAfile::EndRecord(int end, int64_t delta) {
    int64_t time;
    if (__builtin_add_overflow(currentTime_.GetValue(), delta, &time)) {
        Fail(kTimeOutOfRange);
        return -2;
    }
    offset_ = end;
    currentTime_ = VRT64(time);
    return delta;
}

bool ZCAfile::NextRecordFaulty(int64_t time) const {
    int o = offset_;
    int64_t delta = 0;
    if (n_ == 1) {
        delta = DeltaBytes(++o, block_[offset_] & 0x7F, 7);
    } else {
        for (; o < kRecordLimit && block_[o] >= 0x80; ++o)
            if ((block_[o] & 0x7F) > n_) return true;
        delta = DeltaBytes(o, 0, 0);
    }
    return __builtin_add_overflow(time, delta, &time);
}

namespace {
const uint8_t kChannelOne[1] = {1};

// Where the plain path puts its records: Records, or columns. The channels
// of a record on several channels are stored at list before Put (a store
// may write 16 bytes there); each takes no more room than its bytes in the
// block.
struct RecordsOut {
    ZCAfile::Record* out;
    uint8_t* list;
    void Put(int k, int64_t delta, int64_t time, uint32_t position, uint32_t dots, int count) {
        ZCAfile::Record& r = out[k];
        r.delta = delta;
        r.time = VRT64(time);
        r.channels = list;
        r.channelCount = count;
        r.position = position;
        r.dots = dots;
        list += count;
    }
    void PutOne(int k, int64_t delta, int64_t time, uint32_t position, uint32_t dots) {
        ZCAfile::Record& r = out[k];
        r.delta = delta;
        r.time = VRT64(time);
        r.channels = kChannelOne;
        r.channelCount = 1;
        r.position = position;
        r.dots = dots;
    }
    int64_t Time(int k) const { return out[k].time.GetValue(); }
    uint32_t Position(int k) const { return out[k].position; }
};

struct ColumnsOut {
    ZCAfile::RecordColumns& c;
    uint8_t* list;
    void Put(int k, int64_t delta, int64_t time, uint32_t position, uint32_t dots, int count) {
        c.delta[k] = delta;
        c.time[k] = time;
        c.position[k] = position;
        c.dots[k] = dots;
        c.listAt[k] = uint16_t(list - c.channels);
        c.channelCount[k] = uint8_t(count);
        list += count;
    }
    // One channel: the list is the channel's number, a byte a record.
    void PutOne(int k, int64_t delta, int64_t time, uint32_t position, uint32_t dots) {
        *list = 1;
        Put(k, delta, time, position, dots, 1);
    }
    int64_t Time(int k) const { return c.time[k]; }
    uint32_t Position(int k) const { return c.position[k]; }
};

// A record whose channels lie elsewhere (the one-record decoder's).
template <class Out>
void PutCopied(Out& out, int k, int64_t delta, int64_t time, uint32_t position, uint32_t dots, const uint8_t* channels,
               int count, bool one) {
    if (one) {
        out.PutOne(k, delta, time, position, dots);
    } else {
        std::memcpy(out.list, channels, size_t(count));
        out.Put(k, delta, time, position, dots, count);
    }
}
}  // namespace

uint32_t ZCAfile::DotsFromState() const {
    uint32_t dots = ~uint32_t(0);
    for (int ch = 1; ch <= 32; ++ch)
        if (dotState_[ch] == 1) dots &= ~(uint32_t(1) << (ch - 1));
    return dots;
}

int ZCAfile::ReadRecords(Record* out, int capacity) {
    if (!openRead_) return -1;
    if (capacity < 1) return 0;
    const int advanced = AdvanceToRecord();
    if (advanced != 1) return advanced;
    const int want = std::min(capacity, blockRecordCount_ - blockRecordsDone_);

    // The vector decoder checks every channel byte from offset_ on: it
    // declines a block whose first record is faulty, which the plain path
    // reports.
    if (const int level = VectorLevel(); !maskOpen_ && n_ > 1 && level >= platform::kVectorAvx2) {
        const int end = std::min(std::max(blockEndOffset_, offset_), int(kRecordLimit));
        int after = 0;
        const uint8_t* block = loadedInWindow_ ? loadedInWindow_ : block_;
        zca_vector::BlockMap made;
        const bool mapped = MadeMap(block, end, made);
        const int k = zca_vector::DecodeUsualRecords(block, offset_, end, n_, want, blockNumber_ * kBlockSize,
                                                     currentTime_.GetValue(), batchChannels_, out, &after, level,
                                                     mapped ? &made : nullptr);
        if (k > 0) {
            // The reader's state after the last record, as ReadRecord
            // leaves it (BeginRecord and DecodeRecord, without a dot mask).
            const Record& r = out[k - 1];
            blockRecordsDone_ += k;
            recordIndex_ = runningIndex_ + blockRecordsDone_;
            recordPosition_ = r.position;
            if (dotStatesOn_ < n_) {
                for (int ch = 1; ch <= n_; ++ch) dotState_[ch] = 2;
                dotStatesOn_ = n_;
            }
            std::memcpy(recordChannels_, r.channels, size_t(r.channelCount));
            recordChannelCount_ = r.channelCount;
            currentTime_ = r.time;
            offset_ = after;
            return k;
        }
    }
    RecordsOut sink{out, batchChannels_};
    return ReadRecordsPlain(sink, want);
}

template <class Out>
int ZCAfile::ReadRecordsPlain(Out& out, int want) {
    KeepLoadedBlock();
    const bool one = n_ == 1;
    if (maskOpen_) {
        // The dot mask is read entry by entry, so record by record.
        int k = 0;
        while (k < want) {
            if (k > 0 && (offset_ >= kRecordLimit || NextRecordFaulty(currentTime_.GetValue()))) break;
            BeginRecord();
            const int64_t delta = DecodeRecord();
            if (delta < 0) return -2;  // only the first: the others were checked
            PutCopied(out, k++, delta, currentTime_.GetValue(), recordPosition_, DotsFromState(), recordChannels_,
                      recordChannelCount_, one);
            if (delta == 0) break;
        }
        return k;
    }

    // The first record the one-record way: it may begin anywhere.
    if (NextRecordFaulty(currentTime_.GetValue())) {
        BeginRecord();
        return DecodeRecord() < 0 ? -2 : 0;
    }
    const uint32_t blockBase = blockNumber_ * kBlockSize;
    const VRT64 before = currentTime_;
    const uint32_t first = blockBase + uint32_t(offset_);
    const int64_t delta = DecodeRecord();
    PutCopied(out, 0, delta, currentTime_.GetValue(), first, ~uint32_t(0), recordChannels_, recordChannelCount_, one);
    int k = 1;
    if (delta != 0 && k < want && offset_ < kRecordLimit) k = ReadUsualRecords(out, k, want);
    // The reader's state after the last record, as ReadRecord leaves it:
    // the last record read again the one-record way.
    blockRecordsDone_ += k - 1;
    currentTime_ = k >= 2 ? VRT64(out.Time(k - 2)) : before;
    offset_ = int(out.Position(k - 1) - blockBase);
    BeginRecord();
    DecodeRecord();
    return k;
}

int ZCAfile::ReadColumns(RecordColumns& columns, int most) {
    columns.count = 0;
    if (!openRead_) return -1;
    if (most < 1) return 0;
    most = std::min(most, int(kMaxRecordsPerBlock));
    const int advanced = AdvanceToRecord();
    if (advanced != 1) return advanced;
    const int want = std::min(most, blockRecordCount_ - blockRecordsDone_);
    // The usual block straight into the columns; the rest the plain way (a
    // dot mask, one channel, a record the vector rules decline). A faulty
    // first record is among the last: the decoder checks every channel byte
    // from offset_ on.
    if (const int level = VectorLevel(); !maskOpen_ && n_ > 1 && level >= platform::kVectorAvx2) {
        const int end = std::min(std::max(blockEndOffset_, offset_), int(kRecordLimit));
        int after = 0;
        // The same bytes from the read window where they are still there:
        // the copy in block_ was only just stored, and loads across its
        // stores wait for them.
        const uint8_t* block = loadedInWindow_ ? loadedInWindow_ : block_;
        zca_vector::BlockMap made;
        const bool mapped = MadeMap(block, end, made);
        const int k =
            zca_vector::DecodeUsualColumns(block, offset_, end, n_, want, blockNumber_ * kBlockSize,
                                           currentTime_.GetValue(), columns, &after, level, mapped ? &made : nullptr);
        if (k > 0) {
            // The reader's state after the last record, as ReadRecords
            // leaves it.
            blockRecordsDone_ += k;
            recordIndex_ = runningIndex_ + blockRecordsDone_;
            recordPosition_ = columns.position[k - 1];
            if (dotStatesOn_ < n_) {
                for (int ch = 1; ch <= n_; ++ch) dotState_[ch] = 2;
                dotStatesOn_ = n_;
            }
            recordChannelCount_ = columns.channelCount[k - 1];
            // Sixteen bytes at once for the usual short lists (the columns
            // have room past the block's bytes).
            if (recordChannelCount_ <= 16)
                std::memcpy(recordChannels_, columns.Channels(k - 1), 16);
            else
                std::memcpy(recordChannels_, columns.Channels(k - 1), size_t(recordChannelCount_));
            currentTime_ = VRT64(columns.time[k - 1]);
            offset_ = after;
            columns.count = k;
            return k;
        }
    }
    ColumnsOut sink{columns, columns.channels};
    const int got = ReadRecordsPlain(sink, want);
    columns.count = std::max(got, 0);
    return got;
}

template <class Out>
int ZCAfile::ReadUsualRecords(Out& out, int k, int want) {
    // Every later record begins at a byte with its flag bit set: one after
    // a byte without it on several channels (channel bytes come first, then
    // the delta's), any on one channel. Found for the whole block at once,
    // the records need not be walked byte by byte. Offset 511 ends the last.
    uint64_t flagged[8], starts[9];
    for (int w = 0; w < 8; ++w) {
        uint64_t bits = 0;
#if defined(__SSE2__)
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + w * 64 + q * 16));
            bits |= uint64_t(uint32_t(_mm_movemask_epi8(v)) & 0xFFFFu) << (16 * q);
        }
#else
        for (int i = 0; i < 64; ++i) bits |= uint64_t(block_[w * 64 + i] >> 7) << i;
#endif
        flagged[w] = bits;
    }
    flagged[7] &= ~(uint64_t(1) << 63);
    for (int w = 0; w < 8; ++w)
        starts[w] = n_ == 1 ? flagged[w] : flagged[w] & ~((flagged[w] << 1) | (w > 0 ? flagged[w - 1] >> 63 : 0));
    starts[7] |= uint64_t(1) << 63;
    starts[8] = ~uint64_t(0);

    // A block is clean when from here to the end of its records (as its
    // header gives it) there is no channel 0, no channel above n and no
    // channel bytes out of order: each record that ends there is then usual
    // unless it has 16 channel bytes or more or over 8 delta bytes.
    bool clean = false;
    const int cleanEnd = std::min(std::max(blockEndOffset_, offset_), int(kRecordLimit));
#if defined(__SSE2__)
    if (n_ != 1) {
        uint64_t bad = 0;
        const __m128i zero80 = _mm_set1_epi8(char(0x80)), above = _mm_set1_epi8(char(0x81 + n_));
        for (int at = offset_ & ~15; at < cleanEnd; at += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + at + 1));
            unsigned marks = unsigned(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero80), _mm_cmpeq_epi8(_mm_max_epu8(v, above), v))));
            // Both bytes flagged and the second not above the first.
            unsigned pairs = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_and_si128(v, next), _mm_xor_si128(_mm_cmpgt_epi8(next, v), _mm_set1_epi8(-1)))));
            // Only bytes before cleanEnd count, and pairs wholly before it.
            const int valid = cleanEnd - at;
            if (valid < 16) marks &= (1u << valid) - 1;
            if (valid < 17) pairs &= (1u << (valid - 1)) - 1;
            uint64_t lane = uint64_t(marks | pairs) << (at & 63);
            if (at == (offset_ & ~15)) lane &= ~uint64_t(0) << (offset_ & 63);  // only from offset_ on
            bad |= lane;
        }
        clean = bad == 0;
    }
#endif

    const uint32_t blockBase = blockNumber_ * kBlockSize;
    int s = offset_;  // a record's start: the end of the one before
    int ws = s >> 6;
    uint64_t xs = starts[ws] & (~uint64_t(1) << (s & 63));  // starts after s
    int64_t time = out.Time(k - 1);
    // One loop for clean blocks, without the checks, one for the others;
    // one for one channel, without the channel bytes.
    auto loop = [&](auto cleanBlock, auto oneChannel) {
        constexpr bool kClean = decltype(cleanBlock)::value, kOne = decltype(oneChannel)::value;
        while (k < want && s < kRecordLimit) {
            while (xs == 0) xs = starts[++ws];
            const int e = (ws << 6) + __builtin_ctzll(xs);
            xs &= xs - 1;
            int d = s;  // the first delta byte
            bool usual = true;
            if constexpr (!kOne) {
#if defined(__SSE2__)
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + s));
                const unsigned high = unsigned(_mm_movemask_epi8(v)) | 0x10000u;
                const int run = __builtin_ctz(~high);  // flagged bytes from s, at most 16
                d = std::min(s + run, e);
                usual = run < 16;
                if constexpr (kClean) {
                    usual = usual && e <= cleanEnd;
                } else {
                    const unsigned rising = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_srli_si128(v, 1), v)));
                    const unsigned pairs = (1u << ((run - 1) & 15)) - 1;
                    usual = usual && block_[s] != 0x80 && (block_[d - 1] & 0x7F) <= n_ && (rising & pairs) == pairs;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out.list), _mm_and_si128(v, _mm_set1_epi8(0x7F)));
#else
                usual = false;
#endif
            }
            const int lead = d - s, bytes = e - d;
            usual = usual && bytes <= 8;
            int64_t delta;
            const uint32_t position = blockBase + uint32_t(s);
            if (usual) {
                uint64_t w;
                std::memcpy(&w, block_ + d, 8);
                if (bytes <= 2) {  // the most usual time steps, below 16384 us
                    w &= (uint64_t(1) << (8 * bytes)) - 1;
                    delta = int64_t((w & 0x7F) | ((w & 0x7F00) >> 1));
                } else {
                    delta = PackGroups(w, bytes);
                }
                if (__builtin_add_overflow(time, delta, &time)) break;  // the next call reports it
                if constexpr (kOne)
                    out.PutOne(k, delta, time, position, ~uint32_t(0));
                else
                    out.Put(k, delta, time, position, ~uint32_t(0), lead);
            } else {
                offset_ = s;
                if (NextRecordFaulty(time)) break;  // left for the next call, which reports it
                delta = DecodeRecord();
                time += delta;
                PutCopied(out, k, delta, time, position, ~uint32_t(0), recordChannels_, recordChannelCount_, kOne);
            }
            ++k;
            s = e;
            if (delta == 0) break;
        }
        return k;
    };
    if (n_ == 1) return loop(std::false_type(), std::true_type());
    return clean ? loop(std::true_type(), std::false_type()) : loop(std::false_type(), std::false_type());
}

int64_t ZCAfile::StepBack() {
    if (!openRead_) return -1;
    if (recordIndex_ <= 1) return 0;
    const int64_t target = recordIndex_ - 1;
    uint32_t k = blockNumber_;
    if (blockRecordsDone_ <= 1) {
        if (k <= uint32_t(n_ + 1)) return 0;
        --k;
    }
    for (;;) {
        const int r = SeekBlock(k);
        if (r == 0) return 0;
        if (r != 1) return -2;
        // Step over blocks that hold no record before the target.
        if (runningIndex_ < target || k <= uint32_t(n_ + 1)) break;
        --k;
    }
    int64_t last = 0;
    while (recordIndex_ < target) {
        last = ReadRecord();
        if (last <= 0) return 0;
    }
    return recordIndex_ == target ? last : 0;
}

VRT64 ZCAfile::SeekToOffset(double position) {
    if (!openRead_) return VRT64();
    const double first = double(n_ + 1) * kBlockSize;
    if (position < first) position = first;
    const uint32_t k = uint32_t(position / kBlockSize);
    const int wanted = int(position - double(k) * kBlockSize);
    if (SeekBlock(k) < 1) return VRT64();
    VRT64 result = GetBlockStartTime();
    OpenDotMask();
    if (!mask_.SeekEntry(int(recordIndex_ + 1))) CloseDotMask();
    while (offset_ <= wanted) {
        if (blockRecordsDone_ >= blockRecordCount_ || offset_ >= kRecordLimit) break;
        const int64_t d = ReadRecord();
        if (d <= 0) break;
        result = currentTime_;
    }
    positionFraction_ = endTime_ > startTime_ ? currentTime_.FractionBetween(startTime_, endTime_) : 0.0;
    return result;
}

double ZCAfile::FindOffsetAtFraction(double fraction, double low, double high) {
    if (!openRead_) return 0;
    VRT64 target;
    target.Interpolate(startTime_, endTime_, fraction);
    int64_t lo = int64_t(low / kBlockSize);
    int64_t hi = int64_t(high / kBlockSize);
    for (int guard = 0; lo < hi && guard < 100; ++guard) {
        if (currentTime_ == target) return GetPosition();
        if (currentTime_ < target)
            lo = blockNumber_;
        else
            hi = int64_t(blockNumber_) - 1;
        if (lo >= hi && int64_t(blockNumber_) == lo) break;
        if (SeekBlock(uint32_t((lo + hi + 1) / 2)) < 1) break;
    }
    double pos = GetPosition();
    while (currentTime_ < target) {
        if (ReadRecord() <= 0) break;
        pos = recordPosition_;
    }
    return pos;
}

double ZCAfile::FindOffsetOfTime(VRT64 t) {
    if (!openRead_) return 0;
    const double first = double(n_ + 1) * kBlockSize;
    if (t <= startTime_) return first;
    if (t > endTime_) t = endTime_;
    if (t <= startTime_) return first;
    const double f = t.FractionBetween(startTime_, endTime_);
    if (!offsetTable_.empty()) {
        const double p = offsetTable_[size_t(double(offsetTable_.size() - 1) * f)];
        if (p < fileLength_) {
            SeekToOffset(std::floor(p / kBlockSize) * kBlockSize);
            // Bound the search by the first entry made for a fraction at or
            // after f, so that it stays a binary search however far apart
            // the entries lie.
            const size_t m = offsetTable_.size();
            const size_t j = size_t(std::ceil(f * double(m + 1)));
            double highBound = j < m ? std::max(double(offsetTable_[j]), p) : fileLength_ - 1;
            while (currentTime_ > t && blockNumber_ > uint32_t(n_ + 1)) {
                const uint32_t tried = blockNumber_;
                if (SeekBlock(tried - 1) < 1 || blockNumber_ >= tried) break;
                highBound = double(tried) * kBlockSize;
            }
            return FindOffsetAtFraction(f, double(blockNumber_) * kBlockSize, highBound);
        }
    }
    const double guess = first + (fileLength_ - 1 - first) * f;
    SeekToOffset(std::floor(guess / kBlockSize) * kBlockSize);
    return FindOffsetAtFraction(f, first, fileLength_ - 1);
}

int ZCAfile::BuildOffsetTable(int count) {
    offsetTable_.clear();
    offsetTable_.shrink_to_fit();
    if (!openRead_ || count <= 0) return 0;
    try {
        offsetTable_.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const double first = double(n_ + 1) * kBlockSize;
    for (int i = 0; i < count; ++i)
        offsetTable_[size_t(i)] = uint32_t(FindOffsetAtFraction(double(i) / (count + 1), first, fileLength_ - 1));
    return count;
}

bool ZCAfile::RecordHasChannel(int ch) const {
    if (n_ == 1) return true;
    for (int i = 0; i < recordChannelCount_; ++i)
        if (recordChannels_[i] == ch) return true;
    return false;
}

double ZCAfile::GetPosition() const {
    if (!openRead_ && !openWrite_) return 0;
    return double(blockNumber_) * kBlockSize + offset_;
}

double ZCAfile::GetDataLength() const {
    if (!openRead_) return 0;
    return fileLength_ - double(n_ + 1) * kBlockSize;
}

// ---------------------------------------------------------------- dot mask

void ZCAfile::AttachDotMask() {
    if (!maskExists_) return;
    if (!mask_.OpenOrCreate(maskPath_, n_)) maskExists_ = false;
    maskReport_ += mask_.TakeReport();
}

void ZCAfile::OpenDotMask() {
    if (maskExists_ && !maskOpen_ && mask_.OpenForUpdate()) maskOpen_ = true;
}

void ZCAfile::CloseDotMask() {
    mask_.Close();
    maskOpen_ = false;
}

bool ZCAfile::SeekDotMask() { return maskOpen_ && mask_.SeekEntry(int(recordIndex_ + 1)); }

void ZCAfile::CreateDotMask() {
    if (n_ < 1 || n_ > 32 || maskPath_.empty()) return;
    if (!mask_.OpenOrCreate(maskPath_, n_)) {
        maskReport_ += mask_.TakeReport();
        return;
    }
    maskReport_ += mask_.TakeReport();
    // A valid mask that was only not attached keeps its entries.
    if (mask_.GetCount() == 0 && !mask_.Initialise(int(recordCount_))) return;
    maskExists_ = true;
}

void ZCAfile::EnsureDotMask() {
    if (!maskOpen_ && !maskExists_) CreateDotMask();
    OpenDotMask();
    if (!maskOpen_) {
        CloseDotMask();
        maskExists_ = false;
    }
}

uint32_t ZCAfile::GetDotMaskEntry(int64_t i) {
    if (!maskOpen_ || i < 1 || i > mask_.GetCount()) return 0xFFFFFFFFu;
    return mask_.GetEntry(int(i));
}

uint32_t ZCAfile::ReadNextDotMaskEntry() { return maskOpen_ ? mask_.ReadNextEntry() : 0xFFFFFFFFu; }

void ZCAfile::SetDotMaskEntry(int64_t i, uint32_t entry) {
    if (maskOpen_) mask_.SetEntry(int(i), entry);
}

// ---------------------------------------------------------------- dot editing

namespace {

struct DotHistory {
    std::vector<VRT64> latest, before;
    std::vector<int> ratio;
    explicit DotHistory(const ZCAfile& f) : latest(size_t(f.GetChannelCount() + 1)), before(latest.size()) {
        ratio.resize(latest.size());
        for (int ch = 1; ch <= f.GetChannelCount(); ++ch) ratio[size_t(ch)] = f.GetDivisionRatio(ch);
    }
    bool HasTwo(int ch) const { return before[size_t(ch)] != 0; }
    int64_t Span(int ch, const VRT64& c) const { return (c - before[size_t(ch)]).GetValue(); }
    // Millihertz: two dots are one cycle of the divided signal.
    int64_t Frequency(int ch, const VRT64& c) const {
        return int64_t(double(ratio[size_t(ch)]) * 1e9 / double(Span(ch, c)) + 0.5);
    }
    void Add(const uint8_t* list, int count, const VRT64& c) {
        for (int i = 0; i < count; ++i) {
            before[list[i]] = latest[list[i]];
            latest[list[i]] = c;
        }
    }
};

}  // namespace

bool ZCAfile::BeginDotWork() {
    if (!openRead_ || n_ < 1) return false;
    EnsureDotMask();
    return true;
}

void ZCAfile::EndDotWork() { CloseDotMask(); }

void ZCAfile::BoxOperation(double start, double end, int64_t fmin, int64_t fmax, DotOp op) {
    if (!BeginDotWork()) return;
    DotHistory h(*this);
    SeekToOffset(start);
    const VRT64 t = currentTime_ - int64_t(kFrequencySpanLimit);
    SeekToOffset(FindOffsetOfTime(t));
    if (StepBack() <= 0) SeekToOffset(FindOffsetOfTime(t));
    if (end < start) {
        EndDotWork();
        return;
    }
    const bool all = op == DotOp::Erase && fmin == 0 && fmax == 0;
    while (ReadRecord() > 0) {
        const double p = recordPosition_;
        const VRT64 c = currentTime_;
        if (p > end) break;
        bool write = p >= start;
        uint32_t entry = write ? GetDotMaskEntry(recordIndex_) : 0;
        const uint8_t* list = recordChannels_;
        const int count = recordChannelCount_;
        for (int i = 0; i < count && write; ++i) {
            const int ch = list[i];
            const uint32_t bit = ch <= 32 ? 1u << (ch - 1) : 0u;
            if (all) {
                entry &= ~bit;
            } else if (!h.HasTwo(ch)) {
                write = false;
            } else if (h.Span(ch, c) < kFrequencySpanLimit) {
                const int64_t f = h.Frequency(ch, c);
                if (f >= fmin && f <= fmax)
                    entry = op == DotOp::Erase ? entry & ~bit : entry | bit;
                else
                    write = false;
            }
        }
        h.Add(list, count, c);
        if (write) SetDotMaskEntry(recordIndex_, entry);
    }
    EndDotWork();
}

void ZCAfile::EraseDotsInBox(double start, double end, int64_t fmin, int64_t fmax) {
    BoxOperation(start, end, fmin, fmax, DotOp::Erase);
}

void ZCAfile::RestoreDotsInBox(double start, double end, int64_t fmin, int64_t fmax) {
    BoxOperation(start, end, fmin, fmax, DotOp::Restore);
}

void ZCAfile::EraseDotsOutsideBand(double start, double end, int64_t fmin, int64_t fmax) {
    if (!BeginDotWork()) return;
    DotHistory h(*this);
    SeekToOffset(0);
    while (ReadRecord() > 0) {
        const double p = recordPosition_;
        const VRT64 c = currentTime_;
        uint32_t entry = GetDotMaskEntry(recordIndex_);
        const uint8_t* list = recordChannels_;
        const int count = recordChannelCount_;
        if (p < start || p > end) {
            for (int i = 0; i < count; ++i)
                if (list[i] <= 32) entry &= ~(1u << (list[i] - 1));
            SetDotMaskEntry(recordIndex_, entry);
        } else {
            bool changed = false;
            for (int i = 0; i < count; ++i) {
                const int ch = list[i];
                if (!h.HasTwo(ch)) continue;
                bool clear = h.Span(ch, c) >= kFrequencySpanLimit;
                if (!clear) {
                    const int64_t f = h.Frequency(ch, c);
                    clear = f < fmin || f > fmax;
                }
                if (clear && ch <= 32) {
                    entry &= ~(1u << (ch - 1));
                    changed = true;
                }
            }
            if (changed) SetDotMaskEntry(recordIndex_, entry);
        }
        h.Add(list, count, c);
    }
    EndDotWork();
}

// ---------------------------------------------------------------- derived copies

namespace {

std::string BaseOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

}  // namespace

std::string ZCAfile::SectionPath(const VRT64& sectionStart) const {
    int h, m, s, us;
    sectionStart.GetTimeFields(h, m, s, us);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", h, m, s);
    return BaseOf(path_) + "_" + text + ".zca";
}

std::string ZCAfile::NoDataPath() const { return BaseOf(path_) + "_NoData.zca"; }
std::string ZCAfile::PurgedPath() const { return BaseOf(path_) + "_Purged.zca"; }

void ZCAfile::SetUpDerived(ZCAfile& target, const std::string& path) const {
    target.SetFileName(path);
    for (const auto& c : channels_) target.AddChannel(*c);
    target.SetUtcOffset(utcOffset_);
    // A copy keeps the source's header text; a blank one would lose it.
    target.headerText_ = headerText_;
}

int ZCAfile::SaveSection(double start, double end, const Progress& progress) {
    if (!openRead_) return -1;
    VRT64 tEnd = SeekToOffset(end);
    const VRT64 tStart = SeekToOffset(start);
    if (tEnd == 0) tEnd = tStart + ((int64_t(1) << 55) - 1);
    const double total = end - start;
    if (progress) progress(0, total);
    ZCAfile out;
    SetUpDerived(out, SectionPath(tStart));
    if (out.Create() < 0) return -1;
    out.WriteRecordAtTime(tStart);
    uint8_t buffer[kMaxRecordBytes];
    int64_t records = 0;
    for (;;) {
        const int64_t d = ReadRecord();
        if (d <= 0 || currentTime_ > tEnd) break;
        if (n_ == 1) {
            out.WriteRecordDelta(d);
        } else {
            const int len = EncodeRecordFrom(*this, d, buffer, 0);
            out.AppendRecordBytes(buffer, len, d);
        }
        if (++records % 10 == 0 && progress) progress(GetPosition() - start, total);
    }
    return out.CloseWrite() == 0 ? 1 : -1;
}

int ZCAfile::SaveNoDataCopy() {
    ZCAfile out;
    SetUpDerived(out, NoDataPath());
    if (out.Create() < 0) return -1;
    out.WriteRecordAtTime(startTime_);
    return out.CloseWrite() == 0 ? 1 : -1;
}

int ZCAfile::SavePurgedCopy(const Progress& progress) {
    if (!openRead_) return -1;
    ZCAfile out;
    SetUpDerived(out, PurgedPath());
    if (progress) progress(0, fileLength_);
    if (out.Create() < 0) return -1;
    SeekToOffset(0);
    out.WriteRecordAtTime(startTime_);
    VRT64 lastWritten = startTime_;
    uint8_t buffer[kMaxRecordBytes];
    int64_t written = 0;
    while (ReadRecord() > 0) {
        if (n_ == 1) {
            if (dotState_[1] == 2) {
                out.WriteRecordAtTime(currentTime_);
                ++written;
            }
        } else {
            int len = 0;
            for (int i = 0; i < recordChannelCount_; ++i)
                if (dotState_[recordChannels_[i]] == 2) buffer[len++] = uint8_t(0x80 | recordChannels_[i]);
            if (len > 0) {
                const int64_t delta = (currentTime_ - lastWritten).GetValue();
                len += EncodeDelta(delta, buffer + len);
                out.AppendRecordBytes(buffer, len, delta);
                lastWritten = currentTime_;
                ++written;
            }
        }
        if (written % 10 == 0 && progress) progress(GetPosition(), fileLength_);
    }
    return out.CloseWrite() == 0 ? 1 : -1;
}
