#pragma once
// The ".zcd" dot mask beside a ZCA file: one bit-packed entry per ZCA record,
// one bit per channel (bit ch-1 set = dot shown, clear = erased).
//
// Layout (little-endian): "Vireta", 0xFF 0xFF, kind 35 (int32), version 1
// (int32), entry count (int32), entry width in bits 1..32 (int32), 488 blanks;
// from byte 512 the entries, numbered from 1, packed from the least
// significant bit of byte 512 upwards. Bits no entry covers are 1.
//
// The file is accessed through one 4096-byte window so that a mask for
// hundreds of thousands of records is edited entry by entry without loading
// it whole. Order of use: OpenOrCreate, OpenForUpdate, reads/writes/appends,
// Close. Not thread-safe; one caller at a time.
#include <cstdint>
#include <cstdio>
#include <string>

class ZCDfile {
public:
    static constexpr int kKind = 35;
    static constexpr int kVersion = 1;
    static constexpr int kHeaderSize = 512;
    static constexpr int kWindowSize = 4096;

    ZCDfile();
    ~ZCDfile();
    ZCDfile(const ZCDfile&) = delete;
    ZCDfile& operator=(const ZCDfile&) = delete;

    // Checks an existing mask of width w (1..32) or makes a new empty one.
    // A mask that is too short or fails the header check (wrong marks, kind,
    // version, width, or too short for its entries) is renamed to
    // path + ".bak" (or ".bak2", ".bak3", ... when that name is taken) and a
    // new mask takes its place; TakeReport() then says so. The stream is
    // closed afterwards. False for a width outside 1..32 (nothing changes),
    // when a valid mask's first window is short, or on a file error.
    bool OpenOrCreate(const std::string& path, int w);
    // Closes, then opens the file for reading and writing when it exists.
    bool OpenForUpdate();
    // Opens for update, fills the mask with n all-ones entries, closes.
    bool Initialise(int n);
    // Writes a changed window and the header, closes. False when not open.
    bool Close();

    bool SeekEntry(int i);     // 1 <= i <= count
    uint32_t ReadNextEntry();  // 0 when closed
    uint32_t GetEntry(int i);  // 0 on failure
    bool WriteNextEntry(uint32_t v);
    bool SetEntry(int i, uint32_t v);
    bool SeekForAppend(int i);  // i >= count + 1; entries between become ones
    bool AppendEntry(uint32_t v);

    bool IsOpen() const { return stream_ != nullptr; }
    int GetCount() const { return count_; }
    int GetWidth() const { return width_; }
    const std::string& GetPath() const { return path_; }
    // A note for the user when a damaged mask was set aside (ends with a line
    // feed), emptied by the call; empty when nothing happened.
    std::string TakeReport();

private:
    bool ValidateHeader(const uint8_t* h, long long fileLength, int w) const;
    bool CreateNew();
    bool SetAside(const char* why);
    void BuildHeader(uint8_t* h) const;
    bool WriteHeader();
    bool LoadWindowAt(long long fileByte);  // window holding that byte
    bool FlushWindow();
    uint8_t* ByteAt(long long fileByte);  // nullptr on failure
    bool FillRange(int first, int last);

    std::string path_;
    std::FILE* stream_ = nullptr;
    int kind_ = kKind;
    int version_ = kVersion;
    int count_ = 0;
    int width_ = 1;
    uint8_t window_[kWindowSize];
    long long windowOffset_ = -1;
    int windowFromFile_ = 0;
    bool windowChanged_ = false;
    uint8_t header_[kHeaderSize];
    long long cursorBit_ = 0;  // absolute bit position in the file
    std::string report_;
};
