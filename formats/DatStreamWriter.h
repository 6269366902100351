#pragma once
// Writer of the storage module's DAT byte stream: 512-byte sectors; sector 0
// carries the card signature text, every data sector opens with an F0 record
// (its number) and an F6 record (its time), then records and interval codes;
// at most 510 bytes of a sector are used, the rest is 0xFF. Times are the
// module's packed time (VRTkorvo). Intervals are microseconds.
//
// Use: Open, SetSectorTime (start), WriteHeaderSector, SetDivRatio, SetTexts,
// SetIdCode, BeginRecording (start), AddInterval for every interval,
// MarkRecordingEnd, Finish. The order is not enforced.
//
// Errors are kept as text (TakeErrorText) for the caller to show; after a
// write error the writer counts as closed and further calls do not touch the
// file. The stream replaces an existing file only when Finish completes it:
// after a write error the old file stays as it was. Not thread-safe.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/FileReplace.h"
#include "core/VRT64.h"
#include "platform/SectorBytes.h"

class DatStreamWriter {
public:
    static constexpr int kUsable = 510;
    static constexpr const char* kSignature = "Dravelin        zero-cross cards";

    DatStreamWriter();
    ~DatStreamWriter();
    DatStreamWriter(const DatStreamWriter&) = delete;
    DatStreamWriter& operator=(const DatStreamWriter&) = delete;

    // 1, or -1 with "DAT File failed to open" (the writer stays closed).
    int Open(const std::string& path);
    void SetSectorTime(const VRT64& t);
    int WriteHeaderSector();
    // 4, 5, 8, 10, 16, 20 and 32 stand; any other value gives 1.
    void SetDivRatio(int d);
    void SetTexts(const std::string& a, const std::string& b);
    void SetIdCode(const std::string& id);
    int BeginRecording(const VRT64& t);
    // 0 for an interval of 0 or less (nothing happens), else 1.
    int AddInterval(int64_t interval);
    int MarkRecordingEnd(const VRT64& t);
    int Finish();

    bool IsOpen() const { return file_ != nullptr; }
    int GetDivRatio() const { return divRatio_; }
    const VRT64& GetStreamClock() const { return clock_; }
    std::string TakeErrorText();

private:
    int WriteSector();
    void StartDataSector();
    void Room(int n);
    void PutByte(uint8_t b);
    void PutTime(const VRT64& t);
    void PutTimeRecord(uint8_t lead, const VRT64& t);
    void CodeInterval(int64_t u);

    std::FILE* file_ = nullptr;
    FileReplace replace_;
    VRT64 headerTimes_[3];
    VRT64 sectorTime_;
    VRT64 clock_;
    int64_t previous_ = 0;
    int divRatio_ = 1;
    std::string id_;
    std::string textA_;
    std::string textB_;
    uint8_t sector_[platform::kSectorBytes];
    int used_ = 0;
    uint32_t sectorsWritten_ = 0;
    std::string errorText_;
};
