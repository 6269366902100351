/*
 * Builds PCM WAV files from one 44-byte header kept in memory, in two ways. OpenForWriteAsk has
 * all samples at hand, so it fills in the sizes, joins header and samples in one buffer and gives
 * that to the batch or to a FileReplace. The streaming way is Open, Append and Close in that
 * order; its sizes are known at the end, so Close seeks back and writes the header again. Both
 * ways share the header bytes and the format members, which SetFormatFields copies into the
 * header.
 */
#include "formats/Wave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/PathString.h"
#include "formats/LeBytes.h"

Wave::Wave() {
    std::memset(header, 0, sizeof header);
    ResetHeader();
}

Wave::~Wave() {
    if (isOpen) Close();
}

// A partial byte adds one more byte per channel: 12 bits mono gives 1 + 1 = 2, 24 bits stereo
// gives 2 * 3 = 6. At 44100 frames a second, 16 bits stereo yields 4 * 44100 = 176400 bytes per
// second.
void Wave::SetFormatFields() {
    uint32_t blockAlign = uint32_t(channels) * (bitsPerSample / 8u);
    if (bitsPerSample % 8u != 0) blockAlign += channels;
    le::Put16(header + 22, channels);
    le::Put32(header + 24, sampleRate);
    le::Put32(header + 28, blockAlign * sampleRate);
    le::Put16(header + 32, blockAlign);
    le::Put16(header + 34, bitsPerSample);
}

// The size fields at offsets 4 and 40 are left alone, so a writer of the header must set them
// itself.
void Wave::ResetHeader() {
    std::memcpy(header + 0, "RIFF", 4);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    le::Put32(header + 16, 16);
    le::Put16(header + 20, 1);
    std::memcpy(header + 36, "data", 4);
    channels = 1;
    bitsPerSample = 16;
    SetFormatFields();
}

void Wave::SetPathName(const std::string& p) { path = p; }

void Wave::SetSampleRate(uint32_t rate) {
    sampleRate = rate;
    SetFormatFields();
}

void Wave::SetChannels(uint16_t count) {
    channels = count;
    SetFormatFields();
}

void Wave::SetBitsPerSample(uint16_t bits) {
    bitsPerSample = bits;
    SetFormatFields();
}

void Wave::MakeNameFromTime() {
    const std::string folder = PathString::FolderPart(path);
    std::string name = PathString::NamePart(path);
    // The length is tested first because size() - 4 would wrap for a shorter name and make compare
    // throw.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".wav") != 0) name += ".wav";
    path = folder + name;
}

int Wave::OpenForWriteAsk(const std::vector<int16_t>& samples,
                          const std::function<bool(const std::string&)>& overwrite) {
    errorText.clear();
    if (isOpen) Close();
    MakeNameFromTime();
    const size_t count = samples.size() & ~size_t(1);
    if (count * 2 > 0xFFFFFFFFu - kHeaderSize) {
        errorText = "Disk Failure\nToo many samples for one file";
        return -1;
    }
    const uint32_t dataSize = uint32_t(count * 2);
    le::Put32(header + 40, dataSize);
    // The RIFF size counts what follows its own field: for 1000 data bytes it is 16 + 1000 + 20 =
    // 1036, the 1044-byte file less 8.
    le::Put32(header + 4, le::U32(header + 16) + dataSize + 20);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0 || (newFileBatch && newFileBatch->Holds(path));
    if (exists && (!overwrite || !overwrite("File Already Exists\nOverwrite?"))) return 0;
    std::vector<uint8_t> bytes(kHeaderSize + size_t(dataSize));
    std::memcpy(bytes.data(), header, kHeaderSize);
    for (size_t i = 0; i < count; ++i) le::Put16(bytes.data() + kHeaderSize + 2 * i, uint16_t(samples[i]));
    if (newFileBatch) {
        const std::vector<NoReplaceFile::Part> parts{{bytes.data(), bytes.size()}};
        // Where nothing was there to agree to replace, nothing is replaced.
        const NoReplaceFile::Result r = exists ? newFileBatch->AddReplacing(path, parts)
                                               : newFileBatch->Add(PathString::LocalFolderPart(path),
                                                                   PathString::LocalNamePart(path), parts, false);
        if (r == NoReplaceFile::Done) return 1;
        errorText = r == NoReplaceFile::OpenFailed ? "Disk Failure\nCouldn't open file"
                                                   : "Disk Failure\nCouldn't write file " + path;
        return -1;
    }
    FileReplace out;
    if (out.Begin(path) != FileReplace::Done) {
        errorText = "Disk Failure\nCouldn't open file";
        return -1;
    }
    if (!out.Write(bytes.data(), bytes.size()) || out.Commit() != FileReplace::Done) {
        // A file shorter than its header says is worse than none.
        errorText = "Disk Failure\nCouldn't write file " + path;
        out.Abort();
        return -1;
    }
    return 1;
}

int Wave::Open(const std::string& p, int ch, uint32_t rate, int bits) {
    if (isOpen) Close();
    // Must come before the arguments are stored, since it sets channels and bits back to mono 16.
    ResetHeader();
    path = p;
    sampleRate = rate;
    channels = uint16_t(ch);
    bitsPerSample = uint16_t(bits);
    SetFormatFields();
    dataBytes = 0;
    // 36 and 0 describe a file without samples; Close puts in the real sizes.
    le::Put32(header + 4, kHeaderSize - 8);
    le::Put32(header + 40, 0);
    file = replace.BeginStream(path);
    if (!file) return -1;
    if (std::fwrite(header, 1, kHeaderSize, file) != size_t(kHeaderSize)) {
        std::fclose(file);
        file = nullptr;
        replace.Abort();
        return -1;
    }
    isOpen = 1;
    return 1;
}

int Wave::Append(const void* bytes, uint32_t count) {
    if (!isOpen) return 0;
    if (count && std::fwrite(bytes, 1, count, file) != count) {
        std::fclose(file);
        file = nullptr;
        replace.Abort();
        isOpen = 0;
        ResetHeader();
        return -1;
    }
    dataBytes += count;
    return 1;
}

int Wave::Close() {
    if (!isOpen) return 0;
    isOpen = 0;
    bool ok = std::fflush(file) == 0;
    long length = -1;
    if (ok && std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    ok = ok && length >= 8;
    if (ok) {
        le::Put32(header + 40, dataBytes);
        le::Put32(header + 4, uint32_t(length - 8));
        ok = std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, kHeaderSize, file) == size_t(kHeaderSize);
    }
    // fclose stands first so that it runs even after an earlier step failed; its own failure
    // counts too, as buffered bytes may be written there.
    ok = (std::fclose(file) == 0) && ok;
    file = nullptr;
    ok = replace.Commit({}, !ok) == FileReplace::Done;
    ResetHeader();
    return ok ? 1 : -1;
}
