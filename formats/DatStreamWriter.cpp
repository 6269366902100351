/*
 * Builds the stream in a single sector buffer that goes to the file whenever the next record or
 * code would not fit. The running clock starts at the recording's start and grows by each
 * interval; it supplies the sector times and the end records. Intervals are coded against the one
 * before, and that state carries on across sector borders. A write error closes the file, after
 * which later calls change only memory, so callers learn of it from IsOpen or TakeErrorText, not
 * from most return values.
 */
#include "formats/DatStreamWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/VRTkorvo.h"
#include "formats/DatIntervalCode.h"
#include "formats/LeBytes.h"

namespace {

std::string FitWidth(const std::string& s, size_t width) {
    std::string r = s.substr(0, width);
    r.resize(width, ' ');
    return r;
}

VRTkorvo Korvo(const VRT64& t) {
    VRTkorvo k;
    k.SetFromMicroseconds(t.GetValue());
    return k;
}

}  // namespace

DatStreamWriter::DatStreamWriter() { std::memset(sector_, 0xFF, sizeof sector_); }

// An open stream is completed here, not discarded, so it can still replace the target; an error
// text from this point can no longer be fetched.
DatStreamWriter::~DatStreamWriter() {
    if (file_) Finish();
}

std::string DatStreamWriter::TakeErrorText() {
    std::string r;
    r.swap(errorText_);
    return r;
}

int DatStreamWriter::Open(const std::string& path) {
    // An error from finishing the earlier stream stays in errorText_, which Open does not clear.
    if (file_) Finish();
    for (auto& t : headerTimes_) t = VRT64();
    sectorTime_ = VRT64();
    clock_ = VRT64();
    previous_ = 0;
    divRatio_ = 1;
    id_.clear();
    textA_.clear();
    textB_.clear();
    std::memset(sector_, 0xFF, sizeof sector_);
    used_ = 0;
    sectorsWritten_ = 0;
    // The stream goes to a temporary file that replaces the target only when
    // Finish has written it whole.
    file_ = replace_.BeginStream(path);
    if (!file_) {
        errorText_ = "DAT File failed to open";
        return -1;
    }
    return 1;
}

void DatStreamWriter::SetSectorTime(const VRT64& t) { sectorTime_ = t; }

void DatStreamWriter::SetDivRatio(int d) {
    switch (d) {
    case 4:
    case 5:
    case 8:
    case 10:
    case 16:
    case 20:
    case 32: divRatio_ = d; break;
    default: divRatio_ = 1; break;
    }
}

void DatStreamWriter::SetTexts(const std::string& a, const std::string& b) {
    textA_ = a;
    textB_ = b;
}

void DatStreamWriter::SetIdCode(const std::string& id) { id_ = id.substr(0, 6); }

// After a write error the buffer is no longer emptied; the bound then drops further bytes instead
// of running past the sector.
void DatStreamWriter::PutByte(uint8_t b) {
    if (used_ < kUsable) sector_[used_++] = b;
}

void DatStreamWriter::PutTime(const VRT64& t) {
    const VRTkorvo k = Korvo(t);
    const uint8_t f[7] = {k.ticks, k.tenths, k.second, k.minute, k.hour, k.day, k.block};
    for (uint8_t b : f) PutByte(b);
}

// The opening records take 15 bytes: F0, four number bytes and FF, then F6 at offset 6, seven time
// bytes and FF. WriteSector's offset 7 and the tests for more than 15 used bytes depend on this
// layout.
void DatStreamWriter::StartDataSector() {
    // Clears the previous sector's bytes, so that the unused tail reads as 0xFF.
    std::memset(sector_, 0xFF, sizeof sector_);
    used_ = 0;
    PutByte(0xF0);
    uint8_t n[4];
    le::Put32(n, sectorsWritten_);
    for (uint8_t b : n) PutByte(b);
    PutByte(0xFF);
    PutByte(0xF6);
    PutTime(sectorTime_);
    PutByte(0xFF);
}

int DatStreamWriter::WriteSector() {
    if (!file_) return 0;
    if (sectorsWritten_ > 0) {
        // The F6 record tells when the sector was filled, not when it began.
        sectorTime_ = clock_;
        const VRTkorvo k = Korvo(sectorTime_);
        // Same byte order as PutTime, since it overwrites the time that StartDataSector put there.
        const uint8_t f[7] = {k.ticks, k.tenths, k.second, k.minute, k.hour, k.day, k.block};
        std::memcpy(sector_ + 7, f, 7);
    }
    if (std::fwrite(sector_, 1, platform::kSectorBytes, file_) != size_t(platform::kSectorBytes)) {
        std::fclose(file_);
        file_ = nullptr;
        replace_.Abort();
        errorText_ = "File Exception writing DAT file";
        return -1;
    }
    ++sectorsWritten_;
    StartDataSector();
    return 1;
}

// Keeps a record or code within one sector: with 502 bytes used, a 9-byte record would reach 511,
// so the sector is written first. `n` must cover all bytes put next, or PutByte drops the excess.
void DatStreamWriter::Room(int n) {
    if (used_ + n > kUsable) WriteSector();
}

int DatStreamWriter::WriteHeaderSector() {
    std::memset(sector_, ' ', sizeof sector_);
    std::memcpy(sector_, kSignature, 32);
    const VRTkorvo t1 = Korvo(headerTimes_[0]);
    const VRTkorvo t2 = Korvo(headerTimes_[1]);
    const VRTkorvo t3 = Korvo(headerTimes_[2]);
    const uint8_t times[12] = {t1.minute, t1.hour, t1.day,    t1.block,  t2.tenths, t2.second,
                               t2.minute, t2.hour, t3.tenths, t3.second, t3.minute, t3.hour};
    std::memcpy(sector_ + 32, times, 12);
    used_ = platform::kSectorBytes;
    WriteSector();
    // Sector 1 is written with nothing but its opening records, so recordings start in sector 2.
    WriteSector();
    return 1;
}

void DatStreamWriter::PutTimeRecord(uint8_t lead, const VRT64& t) {
    Room(9);
    PutByte(lead);
    PutTime(t);
    PutByte(0xFF);
}

// Ratio, id and texts are taken from the members now, so they must be set before this call.
int DatStreamWriter::BeginRecording(const VRT64& t) {
    clock_ = t;
    // With no interval before it, the first one is coded against 0: 20000 becomes the whole code
    // A1 1C 20, and 20010 after it the single byte 0A.
    previous_ = 0;
    Room(4);
    PutByte(0xFA);
    PutByte(0x01);
    PutByte(uint8_t(divRatio_));
    PutByte(0xFF);
    PutTimeRecord(0xF1, clock_);
    Room(9);
    PutByte(0xFA);
    PutByte(0x03);
    for (char c : FitWidth(id_, 6)) PutByte(uint8_t(c));
    PutByte(0xFF);
    Room(18);
    PutByte(0xFE);
    for (char c : FitWidth(textA_, 8)) PutByte(uint8_t(c));
    for (char c : FitWidth(textB_, 8)) PutByte(uint8_t(c));
    PutByte(0xFF);
    return 1;
}

void DatStreamWriter::CodeInterval(int64_t u) {
    uint8_t code[DatIntervalCode::kLongest];
    const int n = DatIntervalCode::Encode(u, previous_, code);
    previous_ = u;
    Room(n);
    for (int i = 0; i < n; ++i) PutByte(code[i]);
}

int DatStreamWriter::AddInterval(int64_t v) {
    if (v <= 0) return 0;
    // The clock moves before the code is placed, so a sector that this code pushes out is stamped
    // with a time that already includes the interval.
    clock_ += v;
    constexpr int64_t kPiece = int64_t(1) << 30;
    // Keeps each piece within Encode's range. An interval of 2147483648 becomes two codes of
    // 1073741824, the second a one-byte change of 0; the remainder is never 0.
    while (v >= (int64_t(1) << 31)) {
        CodeInterval(kPiece);
        v -= kPiece;
    }
    CodeInterval(v);
    return 1;
}

// The end time is the clock, start plus all intervals, not the argument. Writing out the sector
// lets a following recording begin in a fresh one.
int DatStreamWriter::MarkRecordingEnd(const VRT64&) {
    PutTimeRecord(0xF2, clock_);
    PutTimeRecord(0xF5, clock_);
    if (used_ > 15) WriteSector();
    return 1;
}

int DatStreamWriter::Finish() {
    if (!file_) return 1;
    // A sector with only its opening records is not written.
    if (used_ > 15) WriteSector();
    // Tested again because a failed WriteSector has already closed the file and dropped the
    // stream.
    if (file_) {
        // Buffered bytes may fail to reach the file only at this close, so its result goes to
        // Commit.
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (replace_.Commit({}, !ok) != FileReplace::Done) errorText_ = "File Exception writing DAT file";
    }
    return 1;
}
