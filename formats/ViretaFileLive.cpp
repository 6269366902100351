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

constexpr std::int64_t kLivePieceLimit = std::int64_t{1} << 30;
constexpr std::int64_t kLivePiece = std::int64_t{1} << 29;
constexpr std::int64_t kConvertLimit = 0x7FFFFF;
constexpr std::int64_t kConvertPiece = 0x400000;

std::int32_t LargestPowerOfTwoNotAbove(std::int64_t n) {
    std::int64_t p = 1;
    while (p * 2 <= n && p * 2 <= (std::int64_t{1} << 30)) p *= 2;
    return static_cast<std::int32_t>(p);
}

// The status run code of a ring entry: 0xE3 for selected points, 0xE1 for
// every other status but 2.
std::uint8_t RunCode(std::uint8_t s) { return (s == 3 || s == 253) ? 0xE3 : 0xE1; }

}  // namespace

void ViretaFile::ResetRing() {
    ringMask = LargestPowerOfTwoNotAbove(static_cast<std::int64_t>(times.size())) - 1;
    readPosition = 0;
    ringWritePosition = 0;
    ringFullMark = ringMask;
    previousInterval = 0;
    outputFolder.clear();
    writePosition = dataPosition = headerLength;
    dataLength = 0;
    restartEncoding = false;
}

int ViretaFile::StartRecording(const std::string& folder, const VRT64& start, bool toneTest,
                               bool shapeTest, int sensitivity, std::uint32_t gapMs,
                               std::uint32_t shortestPulse, std::uint32_t longestMs,
                               std::uint32_t ringRequest, bool newForm, int divisionRatio,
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
    const std::uint32_t longest = longestMs >= 4294967u ? 4294966000u : longestMs * 1000u;
    trigger.Configure(toneTest, shapeTest, times.data(), statuses.data(), ringMask, 40000.0, longest,
                      ringRequest, sensitivity, gapMs, shortestPulse, divisionRatio);
    trigger.SetClock(start);
    std::fill(times.begin(), times.end(), 0);
    std::fill(statuses.begin(), statuses.end(), static_cast<std::uint8_t>(ZcStatusNormal));
    std::fill(frequencies.begin(), frequencies.end(), 0);
    return 1;
}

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
    if (trigger.GetRing() == nullptr || trigger.GetRing() != times.data() ||
        trigger.GetMask() != ringMask) {
        errorText = "Live recording not started\n";
        return -1;
    }
    VRT64 start;
    std::int32_t from = 0, to = 0;
    std::uint32_t total = 0;
    if (!trigger.AddInterval(start, from, to, total, static_cast<std::int32_t>(interval),
                             static_cast<std::uint8_t>(status)))
        return 0;
    return WriteRecording(from, to, start, total) ? 1 : -1;
}

int ViretaFile::TakeAndWrite(int taken, std::int32_t from, std::int32_t to, const VRT64& start,
                             std::uint32_t total) {
    if (!taken) return 0;
    return WriteRecording(from, to, start, total) ? 1 : -1;
}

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

std::string ViretaFile::TakeLastFileName() {
    if (writtenRecordings.empty()) return {};
    std::string p = std::move(writtenRecordings.front());
    writtenRecordings.erase(writtenRecordings.begin());
    return p;
}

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
    ZcFileHeader::WriteWord(image.data() + ZcFileHeader::kOffDataOffset, headerLength);
    std::string written;
    // Two recordings that start in the same second get numbered names.
    const NoReplaceFile::Result r = NoReplaceFile::Create(
        outputFolder, name,
        {{image.data(), static_cast<std::size_t>(headerLength)},
         {image.data() + dataPosition, static_cast<std::size_t>(dataLength)}},
        true, written);
    if (r == NoReplaceFile::OpenFailed || r == NoReplaceFile::Exists) {
        SetError("Cannot open for write file %s\n", wanted.c_str());
        return 0;
    }
    if (r != NoReplaceFile::Done) {
        SetError("File exception writing file %s\n", wanted.c_str());
        return 0;
    }
    writtenRecordings.push_back(written);
    return 1;
}

// Codes one interval against the previous one; grows the image first when
// fewer than growMargin bytes are left. 1 done, 0 failed.
int ViretaFile::EmitInterval(std::int64_t d, int growMargin) {
    if (writePosition > static_cast<int>(image.size()) - growMargin) {
        dataLength = writePosition - dataPosition;
        if (!EnsureImageCapacity(static_cast<std::int64_t>(image.size()) + 32768)) return 0;
        writePosition = dataPosition + dataLength;
    }
    if (d < 0 || d > ZcFileHeader::kMaxInterval) {
        SetError("Interval of %lld microseconds cannot be coded\n", static_cast<long long>(d));
        return 0;
    }
    std::uint8_t* out = image.data() + writePosition;
    const std::int64_t change = d - previousInterval;
    int n;
    if (d == 0) {
        // A change to 0 would add no point when read; the absolute form does.
        out[0] = 0x80;
        out[1] = 0;
        n = 2;
    } else if (change >= -64 && change <= 63) {
        out[0] = static_cast<std::uint8_t>(change & 0x7F);
        n = 1;
    } else if (d < 0x2000) {
        out[0] = static_cast<std::uint8_t>(0x80 | (d >> 8));
        out[1] = static_cast<std::uint8_t>(d & 0xFF);
        n = 2;
    } else if (d < 0x200000) {
        out[0] = static_cast<std::uint8_t>(0xA0 | (d >> 16));
        out[1] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
        out[2] = static_cast<std::uint8_t>(d & 0xFF);
        n = 3;
    } else {
        out[0] = static_cast<std::uint8_t>(0xC0 | (d >> 24));
        out[1] = static_cast<std::uint8_t>((d >> 16) & 0xFF);
        out[2] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
        out[3] = static_cast<std::uint8_t>(d & 0xFF);
        n = 4;
    }
    writePosition += n;
    previousInterval = static_cast<std::int32_t>(d);
    return 1;
}

int ViretaFile::EncodeRingRange(std::int32_t from, std::int32_t to) {
    writePosition = dataPosition;
    dataLength = 0;
    previousInterval = 0;
    int runLeft = 0;
    const std::int32_t entries = (to - from) & ringMask;
    for (std::int32_t k = 0; k < entries; ++k) {
        const std::int32_t at = (from + k) & ringMask;
        const std::uint8_t s = statuses[static_cast<std::size_t>(at)];
        if (runLeft == 0 && s != ZcStatusNormal) {
            int n = 1;
            while (n < 255 && k + n < entries && statuses[static_cast<std::size_t>((at + n) & ringMask)] == s)
                ++n;
            if (writePosition > static_cast<int>(image.size()) - 16) {
                dataLength = writePosition - dataPosition;
                if (!EnsureImageCapacity(static_cast<std::int64_t>(image.size()) + 32768)) return 0;
                writePosition = dataPosition + dataLength;
            }
            image[static_cast<std::size_t>(writePosition++)] = RunCode(s);
            image[static_cast<std::size_t>(writePosition++)] = static_cast<std::uint8_t>(n);
            runLeft = n;
        }
        if (runLeft > 0) --runLeft;
        const std::int64_t d = static_cast<std::uint32_t>(times[static_cast<std::size_t>(at)]);
        if (!EmitInterval(d, 16)) return 0;
    }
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
    std::fill(frequencies.begin(), frequencies.end(), 0);
    return 1;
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
    if (ringWritePosition == ringFullMark) return EncodeRing((ringMask + 1) / 2);
    return 1;
}

int ViretaFile::EncodeRing(std::int32_t count) {
    if (restartEncoding) {
        writePosition = dataPosition;
        restartEncoding = false;
    }
    int runLeft = 0;
    for (std::int32_t k = 0; k < count && readPosition != ringWritePosition; ++k) {
        const std::int32_t at = readPosition;
        const std::uint8_t s = statuses[static_cast<std::size_t>(at)];
        if (runLeft == 0 && s != ZcStatusNormal) {
            const std::int32_t left = std::min<std::int32_t>(count - k, (ringWritePosition - at) & ringMask);
            int n = 1;
            while (n < 255 && n < left && statuses[static_cast<std::size_t>((at + n) & ringMask)] == s) ++n;
            if (writePosition > static_cast<int>(image.size()) - 256) {
                dataLength = writePosition - dataPosition;
                if (!EnsureImageCapacity(static_cast<std::int64_t>(image.size()) + 32768)) return 0;
                writePosition = dataPosition + dataLength;
            }
            image[static_cast<std::size_t>(writePosition++)] = RunCode(s);
            image[static_cast<std::size_t>(writePosition++)] = static_cast<std::uint8_t>(n);
            runLeft = n;
        }
        if (runLeft > 0) --runLeft;
        if (!EmitInterval(static_cast<std::uint32_t>(times[static_cast<std::size_t>(at)]), 256)) return 0;
        readPosition = (readPosition + 1) & ringMask;
    }
    ringFullMark = (readPosition - 1) & ringMask;
    dataLength = writePosition - dataPosition;
    return 1;
}

int ViretaFile::WriteRing(const std::string& target) {
    if (!EncodeRing((ringWritePosition - readPosition) & ringMask)) return 0;
    return WriteTo(target);
}
