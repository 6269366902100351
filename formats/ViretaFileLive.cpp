// ViretaFile: live recording through the call trigger, and conversion of an
// interval stream into one file. The times and statuses arrays serve as a
// ring of intervals; ring entries are coded straight into the file image.
#include <algorithm>
#include <cstring>

#include "core/PathString.h"
#include "formats/NoReplaceFile.h"
#include "formats/ViretaFile.h"
#include "platform/Clock.h"

namespace {

// The trigger takes 32-bit intervals. From 2^30 up, pieces of 2^29 are split off, which leaves a
// last piece from 2^29 to 2^30 - 1; exactly 2^30 becomes two pieces of 2^29.
constexpr std::int64_t kLivePieceLimit = std::int64_t{1} << 30;
constexpr std::int64_t kLivePiece = std::int64_t{1} << 29;
// A converted ring entry holds at most 0x7FFFFF (8388607). With pieces of 0x400000 the remainder
// stays at 4194304 or more: 10000000 becomes 4194304 and 5805696.
constexpr std::int64_t kConvertLimit = 0x7FFFFF;
constexpr std::int64_t kConvertPiece = 0x400000;

std::int32_t LargestPowerOfTwoNotAbove(std::int64_t n) {
    std::int64_t p = 1;
    while (p * 2 <= n && p * 2 <= (std::int64_t{1} << 30)) p *= 2;
    return static_cast<std::int32_t>(p);
}

}  // namespace

// Needs times at its final size, because the ring spans the largest power of two that fits: 10000
// elements give a mask of 8191.
void ViretaFile::ResetRing() {
    ringMask = LargestPowerOfTwoNotAbove(static_cast<std::int64_t>(times.size())) - 1;
    readPosition = 0;
    ringWritePosition = 0;
    // The full mark lies one entry behind the read position, here (0 - 1) & ringMask. One slot
    // thus stays free, and equal read and write positions mean an empty ring.
    ringFullMark = ringMask;
    previousInterval = 0;
    outputFolder.clear();
    writePosition = dataPosition = headerLength;
    dataLength = 0;
    dataReleased = false;  // the ring's codes are the data now
    restartEncoding = false;
}

// Sizes the buffers before ResetRing takes the mask and before the trigger receives the array
// addresses, which a later resize could make stale. Returns 0 if the header or a buffer cannot be
// made.
int ViretaFile::StartRecording(const std::string& folder, const VRT64& start, bool toneTest, bool shapeTest,
                               int sensitivity, std::uint32_t gapMs, std::uint32_t shortestPulse,
                               std::uint32_t longestMs, std::uint32_t ringRequest, bool newForm, int divisionRatio,
                               bool wallClock) {
    if (!MakeType132Header(1, 0)) return 0;
    if (!EnsurePointCapacity(static_cast<std::int64_t>(ringRequest) + 6144)) return 0;
    if (static_cast<std::int64_t>(image.size()) < 65536 && !EnsureImageCapacity(65536)) return 0;
    ResetRing();
    writtenRecordings.clear();
    newNaming = newForm;
    wallClockStart = wallClock;
    SetDivRatio(divisionRatio);
    PathString f(folder);
    f.AddTrailingBackslash();
    outputFolder = f;
    // The product must fit 32 bits. From 4294967 on it stays at 4294966000, the value for 4294966;
    // without the limit 5000000 would wrap to 705032704.
    const std::uint32_t longest = longestMs >= 4294967u ? 4294966000u : longestMs * 1000u;
    trigger.Configure(toneTest, shapeTest, times.data(), statuses.data(), ringMask, 40000.0, longest, ringRequest,
                      sensitivity, gapMs, shortestPulse, divisionRatio);
    trigger.SetClock(start);
    std::fill(times.begin(), times.end(), 0);
    std::fill(statuses.begin(), statuses.end(), static_cast<std::uint8_t>(ZcStatusNormal));
    return ClearFrequencies();
}

// Returns 1 if a piece led to a written recording, 0 if none did and -1 on failure. A failed piece
// ends the call, and the pieces behind it are not added.
int ViretaFile::AddLiveInterval(std::int64_t interval, int status) {
    int wrote = 0;
    while (interval >= kLivePieceLimit) {
        const int r = AddLivePiece(kLivePiece, status);
        if (r < 0) return r;
        wrote |= r;
        interval -= kLivePiece;
    }
    const int r = AddLivePiece(interval, status);
    if (r < 0) return r;
    return wrote | r;
}

int ViretaFile::AddLivePiece(std::int64_t interval, int status) {
    // A load replaces the arrays the trigger works in.
    if (trigger.GetRing() == nullptr || trigger.GetRing() != times.data() || trigger.GetMask() != ringMask) {
        errorText = "Live recording not started\n";
        return -1;
    }
    VRT64 start;
    std::int32_t from = 0, to = 0;
    std::uint32_t total = 0;
    // A zero result means there is no recording to write yet. Otherwise the trigger has filled in
    // the range, start and total, and a failed write becomes -1 because 0 is already taken.
    if (!trigger.AddInterval(start, from, to, total, static_cast<std::int32_t>(interval),
                             static_cast<std::uint8_t>(status)))
        return 0;
    return WriteRecording(from, to, start, total) ? 1 : -1;
}

int ViretaFile::TakeAndWrite(int taken, std::int32_t from, std::int32_t to, const VRT64& start, std::uint32_t total) {
    if (!taken) return 0;
    return WriteRecording(from, to, start, total) ? 1 : -1;
}

// The three flush methods differ in what they ask of the trigger: this one passes an idle time,
// FlushPending calls TakeIfLong and EndRecording calls TakePending. All return 0 when the trigger
// gave nothing.
int ViretaFile::FlushIfIdle(std::uint32_t idleMs) {
    VRT64 start;
    std::int32_t from = 0, to = 0;
    std::uint32_t total = 0;
    const int taken = trigger.TakeIfIdle(idleMs, start, from, to, total);
    return TakeAndWrite(taken, from, to, start, total);
}

int ViretaFile::FlushPending() {
    VRT64 start;
    std::int32_t from = 0, to = 0;
    std::uint32_t total = 0;
    const int taken = trigger.TakeIfLong(start, from, to, total);
    return TakeAndWrite(taken, from, to, start, total);
}

int ViretaFile::EndRecording() {
    VRT64 start;
    std::int32_t from = 0, to = 0;
    std::uint32_t total = 0;
    const int taken = trigger.TakePending(start, from, to, total);
    return TakeAndWrite(taken, from, to, start, total);
}

// Hands out the names in the order the files were written, oldest first, and removes them as it
// goes. An empty string tells the caller that none are left.
std::string ViretaFile::TakeLastFileName() {
    if (writtenRecordings.empty()) return {};
    std::string p = std::move(writtenRecordings.front());
    writtenRecordings.erase(writtenRecordings.begin());
    return p;
}

// Encodes first, since that may grow the image and move its bytes, then completes the header and
// creates the file. With wallClockStart set, the given start is replaced by the moment of this
// call less total.
int ViretaFile::WriteRecording(std::int32_t from, std::int32_t to, VRT64 start, std::uint32_t total) {
    if (wallClockStart) {
        VRT64 now;
        now.SetToNow();
        start = now - static_cast<std::int64_t>(total);
    }
    if (!EncodeRingRange(from, to)) return 0;
    const std::string name = MakeNameFromTemplate(start);
    const std::string wanted = outputFolder + name;
    if (!SetStartTime(start)) {
        SetError("No date for the start time of %s\n", wanted.c_str());
        return 0;
    }
    if (headerLength < ZcFileHeader::kHeaderLength || headerLength > ZcFileHeader::kMaxHeaderLength) {
        SetError("No valid header writing file %s\n", wanted.c_str());
        return 0;
    }
    // The file holds the data directly behind the header, so the stored offset is headerLength,
    // whatever dataPosition is in memory.
    ZcFileHeader::WriteWord(image.data() + ZcFileHeader::kOffDataOffset, headerLength);
    std::string written;
    // Two recordings that start in the same second get numbered names.
    const NoReplaceFile::Result r =
        NoReplaceFile::Create(outputFolder, name,
                              {{image.data(), static_cast<std::size_t>(headerLength)},
                               {image.data() + dataPosition, static_cast<std::size_t>(dataLength)}},
                              true, written);
    if (r == NoReplaceFile::OpenFailed || r == NoReplaceFile::Exists) {
        SetError("Cannot open for write file %s\n", wanted.c_str());
        return 0;
    }
    if (r != NoReplaceFile::Done) {
        // Bytes that could be neither named nor taken back were kept.
        if (!written.empty())
            SetError("File exception writing file %s; its data are kept as %s\n", wanted.c_str(), written.c_str());
        else
            SetError("File exception writing file %s\n", wanted.c_str());
        return 0;
    }
    writtenRecordings.push_back(written);
    return 1;
}

// Appends the codes of one ring entry; grows the image first when fewer
// than growMargin bytes are left. 1 done, 0 failed.
int ViretaFile::PutCodes(const ZcFileHeader::PointCodes& codes, int growMargin) {
    // With a margin of 16, an image of 65536 bytes grows once writePosition passes 65520. The
    // margin must cover the longest codes of one entry, as the copy has no check of its own.
    if (writePosition > static_cast<int>(image.size()) - growMargin) {
        dataLength = writePosition - dataPosition;
        if (!EnsureImageCapacity(static_cast<std::int64_t>(image.size()) + 32768)) return 0;
        writePosition = dataPosition + dataLength;
    }
    std::memcpy(image.data() + writePosition, codes.bytes, static_cast<std::size_t>(codes.size));
    writePosition += codes.size;
    return 1;
}

// Codes ring entries [at, at + count) (masked) behind the data written so
// far. Ring entries are intervals; every status but 2 is kept as a run.
int ViretaFile::EncodeEntries(std::int32_t at, std::int32_t count, int growMargin) {
    using H = ZcFileHeader;
    // Starting from previousInterval lets a later call continue the same code stream;
    // EncodeRingRange zeroes it so that a recording does not depend on the one before.
    H::Encoder encoder(H::RunRule::kEveryStatus, previousInterval);
    H::PointCodes codes;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t entry = (at + k) & ringMask;
        const std::int64_t d = static_cast<std::uint32_t>(times[static_cast<std::size_t>(entry)]);
        // The callback gives the status n entries ahead, wrapped at the ring's end; count - k is
        // the number of entries left, this one included.
        const bool codable = encoder.Next(
            d, [&](int n) { return statuses[static_cast<std::size_t>((entry + n) & ringMask)]; }, count - k, codes);
        if (!codable) {
            errorText = H::UncodableMessage(d, -1);
            return 0;
        }
        if (!PutCodes(codes, growMargin)) return 0;
        previousInterval = static_cast<std::int32_t>(encoder.Previous());
    }
    return 1;
}

// Takes the entries from "from" up to but not including "to", which may wrap: with a mask of 8191,
// 8190 to 3 gives (3 - 8190) & 8191 = 5 entries. Equal ends give no data. The codes of the
// previous recording are overwritten.
int ViretaFile::EncodeRingRange(std::int32_t from, std::int32_t to) {
    writePosition = dataPosition;
    dataLength = 0;
    previousInterval = 0;
    if (!EncodeEntries(from, (to - from) & ringMask, 16)) return 0;
    dataLength = writePosition - dataPosition;
    return 1;
}

// --- conversion ---------------------------------------------------------------------

int ViretaFile::BeginIntervals(bool newForm, int divisionRatio) {
    if (!MakeType132Header(0, 0)) return 0;
    if (!EnsurePointCapacity(16384)) return 0;
    ResetRing();
    writtenRecordings.clear();
    newNaming = newForm;
    SetDivRatio(divisionRatio);
    std::fill(times.begin(), times.end(), 0);
    std::fill(statuses.begin(), statuses.end(), static_cast<std::uint8_t>(ZcStatusNormal));
    return ClearFrequencies();
}

int ViretaFile::AppendInterval(std::int64_t interval, int status) {
    while (interval > kConvertLimit) {
        const int r = AppendRaw(static_cast<std::int32_t>(kConvertPiece), status);
        if (!r) return r;
        interval -= kConvertPiece;
    }
    return AppendRaw(static_cast<std::int32_t>(interval), status);
}

int ViretaFile::AppendRaw(std::int32_t interval, int status) {
    times[static_cast<std::size_t>(ringWritePosition)] = interval;
    statuses[static_cast<std::size_t>(ringWritePosition)] = static_cast<std::uint8_t>(status);
    ringWritePosition = (ringWritePosition + 1) & ringMask;
    // With a mask of 16383 the ring is full after 16383 entries. The oldest 8192 are then encoded,
    // readPosition becomes 8192 and the mark 8191, so the next encoding comes 8192 entries later.
    if (ringWritePosition == ringFullMark) return EncodeRing((ringMask + 1) / 2);
    return 1;
}

int ViretaFile::EncodeRing(std::int32_t count) {
    if (restartEncoding) {
        writePosition = dataPosition;
        restartEncoding = false;
    }
    // Encoded data accumulate: each call appends behind the last, and the
    // previous interval carries over.
    const std::int32_t entries = std::min<std::int32_t>(count, (ringWritePosition - readPosition) & ringMask);
    if (!EncodeEntries(readPosition, entries, 256)) return 0;
    readPosition = (readPosition + entries) & ringMask;
    ringFullMark = (readPosition - 1) & ringMask;
    dataLength = writePosition - dataPosition;
    return 1;
}

// Call this after the last AppendInterval: entries that have not yet filled the ring are still
// waiting there and would be absent from the file.
int ViretaFile::WriteRing(const std::string& target) {
    if (!EncodeRing((ringWritePosition - readPosition) & ringMask)) return 0;
    return WriteTo(target);
}
