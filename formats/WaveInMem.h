#pragma once
// Reader of a PCM WAV recording into memory, whole or part by part (for a
// progress display), with the metadata that bat recorders put into it
// (GUANO "guan", "wamd", an M500 "LIST" note, the proprietary detector
// header, and the time in the file name) handed to RecordingMetadata.
//
// Failures leave their message (ending in a line feed) for TakeErrorText
// and give a false, -1 or 0 result; nothing is shown to the user here. A
// failed load leaves the object cleared (nothing loaded, empty path); the
// image buffer is kept for the next file. No field is read outside the
// image. One caller at a time; no locking.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/VRT64.h"
#include "formats/RecordingMetadata.h"

class WaveInMem {
public:
    static constexpr uint32_t kMaxFileSize = 134217727;  // 2^27 - 1 bytes
    static constexpr uint32_t kMinWholeFile = 200;

    WaveInMem();
    virtual ~WaveInMem();
    WaveInMem(const WaveInMem&) = delete;
    WaveInMem& operator=(const WaveInMem&) = delete;

    bool Load(const std::string& path);
    // Opens for a part-by-part read; size = the file's size in bytes.
    bool OpenForParts(const std::string& path, uint32_t& size);
    // Reads the next part (request rounded down to a multiple of 512): the
    // bytes still to read, 0 when the file is complete and accepted, -1 on
    // failure.
    int64_t FetchNextPart(uint32_t request);
    bool Rewind();

    uint16_t GetChannelCount() const { return channels; }
    uint32_t GetSampleRate() const { return sampleRate; }  // frames per second
    uint16_t GetBitsPerSample() const { return bitsPerSample; }
    uint32_t GetBytesPerSample() const { return bytesPerSample; }
    uint32_t GetFrameCount() const { return frameCount; }
    // First sample frame (interleaved, file byte order); null when not loaded.
    // Owned by this object; valid until the next load.
    const uint8_t* GetSampleData() const;
    uint32_t GetDataSize() const { return dataSize; }
    uint32_t GetDataOffset() const { return dataOffset; }
    VRT64 GetDuration() const { return duration; }  // microseconds
    uint32_t GetFileSize() const { return imageLength; }
    std::string GetGuanoText() const;
    const std::string& GetPathName() const { return path; }
    VRT64 GetStartTime() const { return metadata.startTime; }
    int GetRecorderType() const { return metadata.recorderType; }
    RecordingMetadata& GetMetadata() { return metadata; }
    void MakeNoteText() { metadata.MakeNoteText(); }
    bool IsLoaded() const { return loaded != 0; }
    std::string TakeErrorText();

    // Removes a constant offset from 8- and 16-bit samples, channel by channel.
    bool RemoveDcOffset();
    // Typical peak level of one channel (a full-scale 16-bit peak gives about
    // 30000); 0 when the signal never changes sign; -1 when nothing is
    // loaded or a second channel is asked of a one-channel file.
    int EstimatePeakLevel(int secondChannel);

private:
    void ClearState();
    bool EnsureBuffer(uint32_t size);
    // A regular file only (never waits on a FIFO); else null, error text set.
    std::FILE* OpenForRead(const std::string& path);
    bool ReadWholeFile(const std::string& path, uint32_t& size);
    bool ParseChunks(const uint8_t* image, uint32_t length);
    bool CheckFmt(const uint8_t* payload, uint32_t size);
    bool TakeFileSize(std::FILE* f, const std::string& path, uint32_t& size);
    void ClosePartsFile();

    RecordingMetadata metadata;
    std::string errorText;
    std::unique_ptr<uint8_t[]> image;
    uint32_t imageCapacity = 0;
    std::string path;
    std::FILE* partsFile = nullptr;
    int partsOpen = 0;
    uint32_t partsTotal = 0;
    uint32_t partsRemaining = 0;
    uint32_t riffSize = 0;
    uint32_t fmtSize = 0, fmtOffset = 0;
    uint32_t dataSize = 0, dataOffset = 0;
    uint32_t guanSize = 0, guanOffset = 0;
    uint32_t wamdSize = 0, wamdOffset = 0;
    uint32_t listSize = 0, listOffset = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t frameCount = 0;
    uint32_t bytesPerSample = 0;
    VRT64 duration;
    int loaded = 0;
    uint32_t imageLength = 0;
    uint32_t validLength = 0;  // bytes of the image that hold the loaded file
};
