#pragma once
// Writer of a PCM WAV file with the canonical 44-byte header: Open writes a
// provisional header, Append takes sample bytes (interleaved frames, already
// in file byte order), Close rewrites the header with the real sizes.
// The file is replaced whole (FileReplace): it appears, or replaces an old
// one, only when Close succeeds; after any failure the old file stays as it
// was. A link is written through; a write-protected or non-regular target
// makes Open fail.
// Results: 1 done, 0 writer not open, -1 file error (the writer is then
// closed).
// Not thread-safe; one caller at a time. Never throws.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/FileReplace.h"
#include "formats/NoReplaceFile.h"

class Wave {
public:
    static constexpr int kHeaderSize = 44;

    Wave();
    virtual ~Wave();
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;

    // Marks and format fields back to mono 16-bit PCM; keeps the sample rate.
    void ResetHeader();
    void SetPathName(const std::string& path);
    void SetSampleRate(uint32_t rate);
    // Header fields of the next OpenForWriteAsk; block alignment and bytes
    // per second follow.
    void SetChannels(uint16_t count);
    void SetBitsPerSample(uint16_t bits);
    // Makes the file name of the path end in ".wav" (compared with case):
    // "x.WAV" becomes "x.WAV.wav".
    void MakeNameFromTime();
    const std::string& GetPathName() const { return path; }
    // The files of OpenForWriteAsk go through `batch` (none: each is made
    // at once): written whole to a temporary file, named (or put in place
    // of the old file) at the batch's commit once on the disk; a file that
    // cannot be flushed or named then is one of the batch's failures. A
    // name that waits in the batch counts as taken.
    void SetNewFileBatch(NoReplaceFile::Batch* batch) { newFileBatch = batch; }

    // Writes the samples (an even count: an odd last one is left out) as
    // the file at the path, with the header fields set above. When a file
    // of that name exists, `overwrite` is asked first ("File Already
    // Exists\nOverwrite?"); false leaves it untouched. The file is replaced
    // whole: a file error leaves no short file behind.
    // Results: 1 written (with a batch: written, to be named at its
    // commit), 0 declined, -1 failed (GetErrorText says why:
    // "Disk Failure\nCouldn't open file" or a write error).
    int OpenForWriteAsk(const std::vector<int16_t>& samples,
                        const std::function<bool(const std::string& question)>& overwrite);
    const std::string& GetErrorText() const { return errorText; }

    // Starts the new file and writes the provisional header.
    // sampleRate in frames per second; bitsPerSample is rounded up to whole
    // bytes per sample for BlockAlign.
    int Open(const std::string& path, int channels, uint32_t sampleRate, int bitsPerSample);
    int Append(const void* bytes, uint32_t count);
    int Close();

    bool IsOpen() const { return isOpen != 0; }
    const uint8_t* GetHeader() const { return header; }

private:
    void SetFormatFields();

    int isOpen = 0;
    std::FILE* file = nullptr;
    FileReplace replace;
    uint32_t dataBytes = 0;
    uint8_t header[kHeaderSize];
    std::string path;
    std::string errorText;
    uint16_t channels = 1;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 16;
    NoReplaceFile::Batch* newFileBatch = nullptr;
};
