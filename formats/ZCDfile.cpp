/*
 * Edits fixed-width, bit-packed entries in a file through a single cached window. Seeking turns an
 * entry number into an absolute bit position in cursorBit_; the read and write calls then ask
 * ByteAt for each byte they touch, and it reloads the window when needed, writing a changed one
 * back first. Count and width live in memory: OpenOrCreate sets them, OpenForUpdate does not read
 * them again, and Close stores them in the header. A written entry may reach the file only at
 * Close, so its result matters.
 */
#include "formats/ZCDfile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/RegularFile.h"
#include "formats/LeBytes.h"
#include "formats/NoReplaceFile.h"

namespace {

bool Exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

}  // namespace

ZCDfile::ZCDfile() {
    std::memset(window_, 0xFF, sizeof window_);
    std::memset(header_, ' ', sizeof header_);
}

ZCDfile::~ZCDfile() { Close(); }

std::string ZCDfile::TakeReport() {
    std::string r;
    r.swap(report_);
    return r;
}

void ZCDfile::BuildHeader(uint8_t* h) const {
    std::memset(h, ' ', kHeaderSize);
    std::memcpy(h, "Vireta", 6);
    h[6] = 0xFF;
    h[7] = 0xFF;
    le::Put32(h + 8, uint32_t(kind_));
    le::Put32(h + 12, uint32_t(version_));
    le::Put32(h + 16, uint32_t(count_));
    le::Put32(h + 20, uint32_t(width_));
}

bool ZCDfile::ValidateHeader(const uint8_t* h, long long fileLength, int w) const {
    if (std::memcmp(h, "Vireta", 6) != 0 || h[6] != 0xFF || h[7] != 0xFF) return false;
    if (le::I32(h + 8) != kKind || le::I32(h + 12) != kVersion) return false;
    const int n = le::I32(h + 16);
    if (n < 0 || le::I32(h + 20) != w) return false;
    // Rounds the entry bits up to whole bytes: 10 entries of 3 bits need 4 bytes, so the file must
    // hold at least 516. The cast comes before the multiplication because n * w can exceed an int.
    const long long need = kHeaderSize + (static_cast<long long>(n) * w + 7) / 8;
    return fileLength >= need;
}

bool ZCDfile::SetAside(const char* why) {
    // Never overwrite an earlier backup: the user's erased dots live there.
    std::string target = path_ + ".bak";
    // A taken name gives Exists, so the loop tries .bak2 up to .bak999 and stops at the first
    // other result; target then holds the name for the report.
    NoReplaceFile::Result r = NoReplaceFile::Rename(path_, target);
    for (int k = 2; r == NoReplaceFile::Exists && k < 1000; ++k)
        r = NoReplaceFile::Rename(path_, target = path_ + ".bak" + std::to_string(k));
    if (r != NoReplaceFile::Done) {
        report_ += "Dot mask " + path_ + " " + why + " and could not be set aside\n";
        return false;
    }
    report_ += "Dot mask " + path_ + " " + why + "; it was moved to " + target + " and a new mask was made\n";
    return true;
}

// Only called where no mask is (none yet, or the damaged one was set aside),
// so nothing old can be lost here; the mask itself is edited in place entry
// by entry, which is what its window layout is for.
bool ZCDfile::CreateNew() {
    count_ = 0;
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) return false;
    BuildHeader(header_);
    std::memcpy(window_, header_, kHeaderSize);
    std::memset(window_ + kHeaderSize, 0xFF, kWindowSize - kHeaderSize);
    const size_t written = std::fwrite(window_, 1, kWindowSize, f);
    const bool ok = (std::fclose(f) == 0) && written == size_t(kWindowSize);
    windowOffset_ = 0;
    windowFromFile_ = ok ? kWindowSize : 0;
    windowChanged_ = false;
    return ok;
}

bool ZCDfile::OpenOrCreate(const std::string& path, int w) {
    if (w < 1 || w > 32) return false;
    Close();
    path_ = path;
    windowOffset_ = -1;
    windowChanged_ = false;
    count_ = 0;
    width_ = w;

    if (Exists(path_)) {
        std::FILE* f = RegularFile::OpenStream(path_, "rb");
        if (!f) return false;
        std::memset(window_, 0xFF, sizeof window_);
        const size_t got = std::fread(window_, 1, kWindowSize, f);
        long long length = -1;
        if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
        // fseek clears the end-of-file mark but not the error mark, so this still catches a
        // failure of the fread above.
        const bool readError = std::ferror(f) != 0;
        std::fclose(f);
        if (readError || length < 0) return false;
        if (got < size_t(kHeaderSize)) {
            if (!SetAside("was too short")) return false;
        } else if (!ValidateHeader(window_, length, w)) {
            if (!SetAside("did not fit its recording")) return false;
        } else {
            const int n = le::I32(window_ + 16);
            // The length was sufficient, yet the read may have come up short: 612 bytes at width 8
            // hold 100 entries, and a header that claims more is refused.
            if (got < size_t(kWindowSize) && (static_cast<long long>(got) - kHeaderSize) * 8 / w < n) {
                windowOffset_ = -1;
                return false;
            }
            count_ = n;
            std::memcpy(header_, window_, kHeaderSize);
            windowOffset_ = 0;
            windowFromFile_ = int(got);
            return true;
        }
    }
    return CreateNew();
}

bool ZCDfile::OpenForUpdate() {
    Close();
    if (path_.empty() || !Exists(path_)) return false;
    stream_ = RegularFile::OpenStream(path_, "r+b");
    windowOffset_ = -1;
    windowChanged_ = false;
    return stream_ != nullptr;
}

bool ZCDfile::Initialise(int n) {
    if (n < 0 || !OpenForUpdate()) return false;
    uint8_t ones[kWindowSize];
    std::memset(ones, 0xFF, sizeof ones);
    bool ok = std::fseek(stream_, kHeaderSize, SEEK_SET) == 0 &&
              std::fwrite(ones, 1, kWindowSize - kHeaderSize, stream_) == size_t(kWindowSize - kHeaderSize);
    const long long entryBytes = static_cast<long long>(n) * width_ / 8;
    long long blocks = 0;
    // The block written above holds 3584 entry bytes. entryBytes is rounded down, so 3583 may
    // stand for a partial byte more and still fits; from 3584 on another window is added. 28672
    // entries of width 1 give (3584 - 3583 + 4095) / 4096 = 1.
    if (entryBytes - 3583 > 0) blocks = (entryBytes - 3583 + kWindowSize - 1) / kWindowSize;
    for (long long k = 0; ok && k < blocks; ++k) ok = std::fwrite(ones, 1, kWindowSize, stream_) == size_t(kWindowSize);
    count_ = n;
    windowOffset_ = -1;
    const bool headerOk = WriteHeader();
    return Close() && headerOk && ok;
}

bool ZCDfile::WriteHeader() {
    if (!stream_) return false;
    BuildHeader(header_);
    return std::fseek(stream_, 0, SEEK_SET) == 0 &&
           std::fwrite(header_, 1, kHeaderSize, stream_) == size_t(kHeaderSize);
}

bool ZCDfile::FlushWindow() {
    if (!windowChanged_ || windowOffset_ < 0) return true;
    if (!stream_) return false;
    // Writes the full window even where the file is shorter, so the file grows to the window's
    // end, with ones where no entry was written.
    if (std::fseek(stream_, long(windowOffset_), SEEK_SET) != 0 ||
        std::fwrite(window_, 1, kWindowSize, stream_) != size_t(kWindowSize))
        return false;
    windowChanged_ = false;
    return true;
}

// Starts the window at the 512-byte boundary at or below fileByte: byte 5000 gives offset 4608, so
// the window covers 4608 to 8703.
bool ZCDfile::LoadWindowAt(long long fileByte) {
    if (!stream_) return false;
    if (!FlushWindow()) return false;
    const long long offset = fileByte / kHeaderSize * kHeaderSize;
    std::memset(window_, 0xFF, sizeof window_);
    // No window counts as loaded until the read succeeds, so a failure cannot leave bytes that a
    // later flush would write back.
    windowOffset_ = -1;
    if (std::fseek(stream_, long(offset), SEEK_SET) != 0) return false;
    const size_t got = std::fread(window_, 1, kWindowSize, stream_);
    if (std::ferror(stream_)) {
        std::clearerr(stream_);
        return false;
    }
    // Bytes past the end of the file read as ones.
    if (got < size_t(kWindowSize)) std::memset(window_ + got, 0xFF, kWindowSize - got);
    windowOffset_ = offset;
    windowFromFile_ = int(got);
    return true;
}

// The pointer holds only until the next call, which may refill window_ from elsewhere. Whoever
// writes through it must also set windowChanged_.
uint8_t* ZCDfile::ByteAt(long long fileByte) {
    if (windowOffset_ < 0 || fileByte < windowOffset_ || fileByte >= windowOffset_ + kWindowSize) {
        if (!LoadWindowAt(fileByte)) return nullptr;
    }
    return &window_[fileByte - windowOffset_];
}

bool ZCDfile::Close() {
    if (!stream_) return false;
    bool ok = FlushWindow();
    // The header goes after the window because a window at offset 0 also contains header bytes,
    // with the count from when it was loaded; the other order would put that count back. Each step
    // runs even if an earlier one failed.
    ok = WriteHeader() && ok;
    ok = std::fflush(stream_) == 0 && ok;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    windowOffset_ = -1;
    windowChanged_ = false;
    return ok;
}

bool ZCDfile::SeekEntry(int i) {
    if (!stream_ || i < 1 || i > count_) return false;
    cursorBit_ = static_cast<long long>(kHeaderSize) * 8 + static_cast<long long>(i - 1) * width_;
    return ByteAt(cursorBit_ / 8) != nullptr;
}

// Gathers the low bits first, one byte at a time. Entry 2 of width 12 starts at bit 4108, which is
// byte 513, bit 4: it takes 4 bits there and 8 from byte 514. The cursor moves only on success,
// and a returned 0 may be a real entry or a failure.
uint32_t ZCDfile::ReadNextEntry() {
    if (!stream_) return 0;
    uint64_t v = 0;
    int got = 0;
    long long bit = cursorBit_;
    while (got < width_) {
        const uint8_t* b = ByteAt(bit / 8);
        if (!b) return 0;
        const int shift = int(bit % 8);
        const int take = std::min(8 - shift, width_ - got);
        const uint32_t part = (uint32_t(*b) >> shift) & ((1u << take) - 1u);
        v |= uint64_t(part) << got;
        got += take;
        bit += take;
    }
    cursorBit_ = bit;
    return uint32_t(v);
}

uint32_t ZCDfile::GetEntry(int i) { return SeekEntry(i) ? ReadNextEntry() : 0; }

bool ZCDfile::WriteNextEntry(uint32_t v) {
    if (!stream_) return false;
    int done = 0;
    long long bit = cursorBit_;
    while (done < width_) {
        uint8_t* b = ByteAt(bit / 8);
        if (!b) return false;
        const int shift = int(bit % 8);
        const int take = std::min(8 - shift, width_ - done);
        // Neighbours sharing the byte keep their bits. Writing 0xABC at bit 4108 puts 0xC into the
        // high half of byte 513 and 0xAB into byte 514.
        const uint32_t mask = ((1u << take) - 1u) << shift;
        const uint32_t bits = ((v >> done) << shift) & mask;
        *b = uint8_t((*b & ~mask) | bits);
        windowChanged_ = true;
        done += take;
        bit += take;
    }
    cursorBit_ = bit;
    return true;
}

bool ZCDfile::SetEntry(int i, uint32_t v) { return SeekEntry(i) && WriteNextEntry(v); }

bool ZCDfile::FillRange(int first, int last) {
    cursorBit_ = static_cast<long long>(kHeaderSize) * 8 + static_cast<long long>(first - 1) * width_;
    for (int i = first; i <= last; ++i)
        if (!WriteNextEntry(0xFFFFFFFFu)) return false;
    count_ = last;
    return FlushWindow() && WriteHeader();
}

bool ZCDfile::SeekForAppend(int i) {
    if (!stream_ || i < count_ + 1) return false;
    // With 5 entries, i = 9 fills 6 to 8 with ones and raises the count to 8, so the next
    // AppendEntry makes entry 9.
    if (i > count_ + 1 && !FillRange(count_ + 1, i - 1)) return false;
    cursorBit_ = static_cast<long long>(kHeaderSize) * 8 + static_cast<long long>(i - 1) * width_;
    return ByteAt(cursorBit_ / 8) != nullptr;
}

// Writes at the cursor, so SeekForAppend must precede a run of appends; each one leaves the cursor
// ready for the next, while a SeekEntry in between moves it away.
bool ZCDfile::AppendEntry(uint32_t v) {
    if (!WriteNextEntry(v)) return false;
    ++count_;
    return true;
}
