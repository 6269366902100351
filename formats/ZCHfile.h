#pragma once
// The ".zch" ZC-header store beside a ZCA file: one 512-byte sector per
// source ZC file (its name, ZC header, extra header bytes, ZCA record range
// and time span) behind a 512-byte store header. All numbers little-endian.
//
// Written once, front to back: Open on a new path, WriteRecord for each
// source file (the last one with finish), Close. Read record by record:
// Open on an existing store (the first record becomes current),
// ReadFirstRecord, then GetRecord/GetSpan and ReadNextRecord until it fails.
// Both walks visit each sector the file holds at most once: a link to a
// sector beyond the file's end, or back to a sector already visited, reports
// "File corrupt" (whatever the store header claims).
// Close also completes a store whose last record was written without
// finish, so every store written can be read back.
//
// Every operation returns true on success; a failure leaves its message as
// the last error text. Nothing is shown to the user. One thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/ZCHrecord.h"
#include "formats/ZCHspan.h"

class ZCHfile {
public:
    static constexpr int kSector = 512;
    static constexpr std::int32_t kKind = 34;
    static constexpr std::int32_t kVersion = 1;

    ZCHfile() = default;
    ~ZCHfile() { Close(); }
    ZCHfile(const ZCHfile&) = delete;
    ZCHfile& operator=(const ZCHfile&) = delete;

    bool Open(const std::string& path);
    // Appends one source file's sector. The record's two header offset
    // words become 330 and 384 (their places within the sector). The
    // record's name must be a bare file name.
    bool WriteRecord(const ZCHspan& span, ZCHrecord& record, bool finish);
    bool ReadFirstRecord();
    bool ReadNextRecord();
    bool GetRecord(ZCHrecord& out);
    bool GetSpan(ZCHspan& out);
    void Close();

    const std::string& GetErrorText() const { return errorText; }
    const std::string& GetPath() const { return path; }
    std::int32_t GetSectorsUsed() const { return sectorsUsed; }
    std::int32_t GetRecordCount() const { return recordCount; }

private:
    struct Loaded {
        std::int32_t previous = 0, next = 0, first = 0, last = 0;
        VRT64 start, end;
        ZCHrecord record;
    };
    void Reset();
    bool WriteAt(std::int64_t offset, const std::uint8_t* bytes, int n);
    void BuildStoreHeader(std::uint8_t* sector) const;
    bool ParseSector(const std::uint8_t* sector, Loaded& out) const;
    bool LoadSector(std::int32_t k);
    // Starts a walk along the next links at sector (already seen).
    void BeginWalk(std::int32_t sector);
    // A sector the file holds and the walk has not seen yet.
    bool CanWalkTo(std::int32_t sector, const std::vector<bool>& seen) const;

    std::string path;
    int fd = -1;
    bool writable = false;
    std::uint8_t buffer[kSector] = {};
    std::string errorText;
    std::int32_t kind = kKind, version = kVersion;
    bool headerRead = false, recordLoaded = false;
    std::int32_t sectorsUsed = 0, recordCount = 0;
    std::int32_t sectorsInFile = 0;  // record sectors the file really holds
    std::int32_t firstSector = 1, lastSector = 0;
    Loaded current;
    std::int32_t currentSector = 0;
    std::vector<bool> walked;  // sectors seen by the walk along the next links
    bool recordValid = false;
    bool finished = false;
};
