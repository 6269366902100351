#pragma once
// Reader of a PCM WAV recording into memory, whole or part by part (for a
// progress display), with the metadata that bat recorders put into it
// (GUANO "guan", "wamd", an M500 "LIST" note, the proprietary detector
// header, and the time in the file name) handed to RecordingMetadata.
// A converter that only passes over the samples opens the file streamed
// instead: the chunks are walked in the file, and each pass over the
// samples reads them anew in pieces into one small buffer, so that memory
// stays flat in the file's size and files of up to 4 GiB are taken.
//
// Failures leave their message (ending in a line feed) for TakeErrorText
// and give a false, -1 or 0 result; nothing is shown to the user here. A
// failed load leaves the object cleared (nothing loaded, empty path); the
// image buffer is kept for the next file. No field is read outside the
// image. One caller at a time; no locking.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RegularFile.h"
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

    // Pieces of a streamed pass: about this many bytes each, unless set.
    static constexpr uint32_t kPieceBytes = 1 << 20;

    bool Load(const std::string& path);
    // As Load, but the samples stay in the file (GetSampleData is null):
    // ForEachPiece reads them. The file stays open until the next load.
    // A file of fewer than minimumBytes is refused as Load refuses it; a
    // caller that stands for the part-by-part read passes 0 (that read
    // takes any file whose chunks are whole).
    bool OpenStreamed(const std::string& path, uint32_t minimumBytes = kMinWholeFile);
    bool IsStreamed() const { return streamFd >= 0; }
    // Bytes of a streamed piece and of the window the chunks are walked
    // through (rounded to whole frames; at least one frame): small ones
    // let tests and fuzzing cross many of their ends.
    void SetPieceBytes(uint32_t bytes) { pieceBytes = bytes; }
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
    // First sample frame (interleaved, file byte order); null when not loaded
    // into memory.
    // Owned by this object; valid until the next load.
    const uint8_t* GetSampleData() const;
    uint32_t GetDataSize() const { return dataSize; }
    uint32_t GetDataOffset() const { return dataOffset; }
    VRT64 GetDuration() const { return duration; }  // microseconds
    uint32_t GetFileSize() const { return IsStreamed() ? streamLength : imageLength; }
    std::string GetGuanoText() const;
    const std::string& GetPathName() const { return path; }
    VRT64 GetStartTime() const { return metadata.startTime; }
    int GetRecorderType() const { return metadata.recorderType; }
    RecordingMetadata& GetMetadata() { return metadata; }
    void MakeNoteText() { metadata.MakeNoteText(); }
    bool IsLoaded() const { return loaded != 0; }
    std::string TakeErrorText();

    // Hands the samples over in order, piece by piece, with the offsets that
    // RemoveDcOffset took away: from memory the data in one piece, streamed
    // in pieces of about kPieceBytes. Each piece but the last is a whole
    // number of frames and of GetChannelCount() * GetBytesPerSample() bytes;
    // start is the piece's byte offset in the data. take returns false to
    // stop; the result is false when it did, or (error text set) when the
    // file could not be read.
    using PieceTaker = std::function<bool(const uint8_t* piece, uint32_t start, uint32_t length)>;
    bool ForEachPiece(const PieceTaker& take);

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
    // bytesAt(offset, n) gives n bytes of the file at offset (null when they
    // cannot be read), valid until its next call.
    bool ParseChunks(uint32_t length, const std::function<const uint8_t*(uint32_t offset, uint32_t n)>& bytesAt);
    bool ParseImage(const uint8_t* image, uint32_t length);
    bool CheckFmt(const uint8_t* payload, uint32_t size);
    void CloseStream();
    bool ReadStreamed(uint32_t offset, uint8_t* to, uint32_t n);
    bool TakeFileSize(std::FILE* f, const std::string& path, uint32_t& size);
    // Sets the "File too large" text when length is not below 2^32 or above limit.
    bool SizeFits(uint64_t length, uint64_t limit);
    void OpenFailed(const std::string& path, RegularFile::Failure why);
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
    std::string guano;  // the "guan" payload

    int streamFd = -1;  // the streamed file
    uint32_t pieceBytes = kPieceBytes;
    uint32_t streamLength = 0;
    // The offsets RemoveDcOffset took from the streamed samples, one array
    // of channels per call, applied in turn as each piece is read.
    std::vector<std::vector<int>> streamOffsets;
};
