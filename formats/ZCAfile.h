#pragma once
// Reader and writer of the multi-channel ZCA file ("*.zca"): 512-byte
// blocks; block 0 is the file header, blocks 1..n describe the channels
// (ChannelData), every later block is a data block of records. A record is
// one moment: the microseconds since the previous record and the channels
// that have a dot then. Beside the file may lie its dot mask (".zcd",
// ZCDfile) that marks dots as erased without changing the ZCA file.
//
// One object is either a reader or a writer at a time. Times are VRT64
// (microseconds, local wall clock); positions are byte offsets into the file
// (block number * 512 + offset in the block). Integer results: 1 or 0 as
// stated, negative for failures. Faults are kept as text (TakeErrorText:
// "Error in input file" for a faulty header, "Error in file" for a faulty
// data block) for the window to show.
//
// Not thread-safe: one thread at a time uses an object.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FileReplace.h"
#include "core/VRT64.h"
#include "formats/ChannelData.h"
#include "formats/ZCDfile.h"

namespace zca_vector {
struct PieceMaps;
struct BlockMap;
}  // namespace zca_vector

class ZCAfile {
public:
    static constexpr int kBlockSize = 512;
    static constexpr int kMaxChannels = 111;
    static constexpr int kMaxRecordsPerBlock = 480;
    static constexpr int kRecordStart = 48;   // first record byte in a data block
    static constexpr int kRecordLimit = 511;  // records end before this offset
    // Room a caller's buffer needs for one encoded record.
    static constexpr int kMaxRecordBytes = kMaxChannels + 10;
    static constexpr int kUtcLimit = 720;
    // The fault text of a record whose time does not fit the time type.
    static constexpr const char* kTimeOutOfRange = "Record time out of range";

    // Progress of a long copy: (work done, total work), same units.
    using Progress = std::function<void(double done, double total)>;

    ZCAfile();
    virtual ~ZCAfile();
    ZCAfile(const ZCAfile&) = delete;
    ZCAfile& operator=(const ZCAfile&) = delete;

    // --- setting up -------------------------------------------------------
    void Reset();
    void SetFileName(const std::string& path);  // Reset, then SetPath
    void SetPath(const std::string& path);
    void AddChannel(const ChannelData& channel);  // the caller keeps to 111
    void ClearChannels();
    // Channel i, 1 <= i <= n; throws std::invalid_argument otherwise.
    const ChannelData& GetChannel(int i) const;
    int GetDivisionRatio(int i) const;  // 0 when i is not a channel
    void SetUtcOffset(int minutes) { utcOffset_ = minutes; }
    int GetUtcOffset() const { return utcOffset_; }
    const std::string& GetPath() const { return path_; }
    const std::string& GetDotMaskPath() const { return maskPath_; }
    const std::string& GetHeaderText() const { return headerText_; }
    // The text the next Create stores in its header (cut at 490 bytes).
    void SetHeaderText(const std::string& text) { headerText_ = text.substr(0, 490); }

    // --- writing ----------------------------------------------------------
    // Create writes a new file that replaces any file of that name only when
    // CloseWrite succeeds: after a failure the old file stays as it was, and
    // Reset or the destructor drops a file that CloseWrite never finished.
    int Create();  // 0, or -1
    void WriteRecordAtTime(const VRT64& t);
    // One-channel coding. 1 written; 0 for a delta below 1, which no reader
    // could tell from the end of the data (nothing is written).
    int WriteRecordDelta(int64_t delta);
    static int EncodeRecordFrom(const ZCAfile& source, int64_t delta, uint8_t* buffer, int channelOffset);
    static int EncodeJoinedRecord(const ZCAfile& first, const ZCAfile& second, int64_t delta, uint8_t* buffer);
    // The same from records ReadRecords gave, of files of these channel counts.
    struct Record;
    static int EncodeRecordFrom(const Record& source, int channels, int64_t delta, uint8_t* buffer, int channelOffset);
    static int EncodeJoinedRecord(const Record& first, int firstChannels, const Record& second, int secondChannels,
                                  int64_t delta, uint8_t* buffer);
    // 1 appended; 0 for a delta below 1 or a length that no block can hold.
    int AppendRecordBytes(const uint8_t* bytes, int length, int64_t delta);
    int CloseWrite();  // 0, or -1; 0 and nothing when not writing
    // While writing: replaces channel n's description (1 <= n <= channels)
    // and rewrites its block; the records go on where they stood. Nothing
    // when not writing or n is not a channel.
    void RewriteChannelBlock(int n, const ChannelData& channel);
    bool IsOpenForWrite() const { return openWrite_; }

    // --- reading ----------------------------------------------------------
    int Open();  // 1 open, 0 empty (closed), -1 error
    void Close();
    int Reopen();
    int64_t ReadRecord();  // delta > 0; 0 end; -1 not open; -2 faulty
    int64_t StepBack();
    int SeekBlock(uint32_t k);  // 1 loaded, 0 end of file, -1 faulty or not open
    VRT64 SeekToOffset(double position);
    double FindOffsetOfTime(VRT64 t);
    double FindOffsetAtFraction(double fraction, double low, double high);
    int BuildOffsetTable(int count);
    bool RecordHasChannel(int ch) const;

    // One record as ReadRecords gives it: what ReadRecord returns and what
    // the reader's getters show right after it.
    struct Record {
        int64_t delta;            // as ReadRecord returns it
        VRT64 time;               // GetCurrentTime()
        const uint8_t* channels;  // GetRecordChannels(), valid until the next read; {1} on one channel
        int channelCount;
        uint32_t position;  // GetRecordPosition()
        uint32_t dots;      // bit c-1 clear: GetDotState(c) == 1 (c <= 32); all set without a dot mask
        bool HasChannel(int c) const {
            for (int i = 0; i < channelCount; ++i)
                if (channels[i] == c) return true;
            return false;
        }
        int DotState(int c) const { return c >= 1 && c <= 32 && !((dots >> (c - 1)) & 1u) ? 1 : 2; }
    };
    // The records that follow, in order, into out[0..capacity): as many
    // ReadRecord calls would read, up to the end of the data block they are
    // in (at most kMaxRecordsPerBlock). Returns the count (>= 1); 0 end; -1
    // not open; -2 faulty (as ReadRecord: a fault after some records is
    // reported by the next call). A record of delta 0, which ReadRecord's
    // callers take for the end, ends the batch. Afterwards the reader stands
    // where those ReadRecord calls would have left it, so the two can be
    // mixed.
    int ReadRecords(Record* out, int capacity);
    // The same records column by column: record i of count has the time
    // step delta[i], time time[i] (VRT64 values), the channels
    // channels[listAt[i]..listAt[i] + channelCount[i]), position[i] and the
    // dot states dots[i], each as the Record of ReadRecords has them. The
    // columns have room past the last record for whole vector stores.
    struct RecordColumns {
        static constexpr int kRoom = kMaxRecordsPerBlock + 64;
        int count = 0;
        alignas(64) int64_t delta[kRoom];
        alignas(64) int64_t time[kRoom];
        alignas(64) uint32_t position[kRoom];
        alignas(64) uint32_t dots[kRoom];
        alignas(64) uint16_t listAt[kRoom];
        alignas(64) uint8_t channelCount[kRoom];
        alignas(64) uint8_t channels[kBlockSize + 64];
        const uint8_t* Channels(int i) const { return channels + listAt[i]; }
    };
    // ReadRecords into columns, at most `most` records (and never past the
    // data block they are in); the same count, results and reader state
    // afterwards. columns.count gets the count (0 unless it is positive).
    int ReadColumns(RecordColumns& columns, int most = kMaxRecordsPerBlock);
    // The records in order from the current offset, a block of columns at a
    // time: visit(columns, k) for each record k until the end of the data or
    // until visit returns false; false when visit stopped it.
    template <class Visit>
    bool ForEachRecordColumn(Visit&& visit) {
        auto columns = std::make_unique<RecordColumns>();
        for (int got; (got = ReadColumns(*columns)) > 0;) {
            for (int k = 0; k < got; ++k) {
                if (columns->delta[k] <= 0) return true;  // the end of the data
                if (!visit(static_cast<const RecordColumns&>(*columns), k)) return false;
            }
        }
        return true;
    }
    // The vector units ReadRecords uses (platform::kVectorNone, kVectorAvx2
    // or kVectorAvx512): platform::VectorLevel(), where the record layout
    // lets the vector decoder write records (else none). Every level gives
    // the same records; tests lower platform::LimitVectorLevel to compare.
    static int VectorLevel();

    double GetPosition() const;
    double GetRecordPosition() const { return recordPosition_; }
    double GetDataLength() const;
    VRT64 GetStartTime() const { return startTime_; }
    VRT64 GetEndTime() const { return endTime_; }
    VRT64 GetCurrentTime() const { return currentTime_; }
    int64_t GetRecordIndex() const { return recordIndex_; }
    int GetChannelCount() const { return n_; }
    const uint8_t* GetRecordChannels(int& length) const {
        length = recordChannelCount_;
        return recordChannels_;
    }
    int GetDotState(int ch) const { return ch >= 1 && ch <= kMaxChannels ? dotState_[ch] : 2; }
    double GetPositionFraction() const { return positionFraction_; }
    int64_t GetRecordCount() const { return recordCount_; }
    bool IsOpenForRead() const { return openRead_; }
    double GetFileLength() const { return fileLength_; }
    const std::vector<uint32_t>& GetOffsetTable() const { return offsetTable_; }
    // Data blocks read from the file since the object was made (a measure of
    // seeking cost).
    uint64_t GetBlockReadCount() const { return blockReads_; }
    std::string TakeErrorText();
    // The data block loaded last (by SeekBlock or by reading on): its number,
    // the start time, record count, count of earlier records and time total
    // its header reports.
    uint32_t GetBlockNumber() const { return blockNumber_; }
    VRT64 GetBlockStartTime() const {
        if (blockTimesPending_) ReadBlockTimes();
        return blockStart_;
    }
    int GetBlockRecordCount() const { return blockRecordCount_; }
    int64_t GetBlockPriorRecords() const { return runningIndex_; }
    VRT64 GetBlockReportedTotal() const {
        if (blockTimesPending_) ReadBlockTimes();
        return blockElapsed_;
    }

    // --- dot mask ---------------------------------------------------------
    void AttachDotMask();
    void OpenDotMask();
    void CloseDotMask();
    bool SeekDotMask();
    void CreateDotMask();
    void EnsureDotMask();
    uint32_t GetDotMaskEntry(int64_t i);
    uint32_t ReadNextDotMaskEntry();
    void SetDotMaskEntry(int64_t i, uint32_t entry);
    // A note for the user when a damaged dot mask was set aside; emptied by
    // the call.
    std::string TakeDotMaskReport();

    // --- dot editing (the reader moves; callers seek again afterwards) ------
    // Frequencies in millihertz; fmin = fmax = 0 erases every dot in the box.
    void EraseDotsInBox(double start, double end, int64_t fmin, int64_t fmax);
    void RestoreDotsInBox(double start, double end, int64_t fmin, int64_t fmax);
    void EraseDotsOutsideBand(double start, double end, int64_t fmin, int64_t fmax);

    // --- derived copies: 1 written, -1 the new file could not be created or
    // written (nothing is reported as done that was not) -------------------
    int SaveSection(double start, double end, const Progress& progress = {});
    int SaveNoDataCopy();
    int SavePurgedCopy(const Progress& progress = {});
    // Names of the derived files.
    std::string SectionPath(const VRT64& sectionStart) const;
    std::string NoDataPath() const;
    std::string PurgedPath() const;

private:
    enum class DotOp { Erase, Restore };
    bool ReadHeader();
    void BuildBlock0(uint8_t* b) const;
    int LoadBlock();  // at blockNumber_
    bool ParseDataBlock(const uint8_t* b, uint32_t k, bool& skip, int& kindOut);
    int FindLastBlock();
    void StartDataBlock();
    void FinishDataBlock();
    // The block of 512 bytes at a file position, from the read window
    // (valid until the next read); nullptr when the file has no whole block
    // there.
    const uint8_t* BlockAt(double position);
    bool ReadAt(double position, uint8_t* buffer);
    void DropReadWindow();
    // A data block's start time (its date text at offset 8).
    VRT64 BlockStartTime(const uint8_t* block) const;
    // blockStart_ and blockElapsed_ from the loaded block's text.
    void ReadBlockTimes() const;
    void SetUpDerived(ZCAfile& target, const std::string& path) const;
    void BoxOperation(double start, double end, int64_t fmin, int64_t fmax, DotOp op);
    bool BeginDotWork();
    void EndDotWork();
    static int EncodeDelta(int64_t delta, uint8_t* out);
    // The record at offset_ in block_: its channels into recordChannels_,
    // offset_ past it, currentTime_ advanced; the delta, or -2 faulty (a
    // channel above n, or a time past what 64 bits hold: the reader then
    // stays before the record and its time where it was).
    int64_t DecodeRecord();
    // The delta bytes from o on, or-ed into delta from bit shift on; o
    // moves past them.
    int64_t DeltaBytes(int& o, int64_t delta, int shift) const;
    // DecodeRecord's end: offset_ to end and the time on by delta.
    int64_t EndRecord(int end, int64_t delta);
    int AdvanceToRecord();  // a record follows in block_ (1), 0 end, -2 faulty
    void BeginRecord();     // the count, position and dot states of the record at offset_
    // Whether the record at offset_ would be faulty when read at this time.
    bool NextRecordFaulty(int64_t time) const;
    // ReadRecords and ReadColumns without the vector decoder (no vector
    // units, a dot mask, one channel, a block the vector rules decline):
    // the records into out, Records or columns, directly.
    template <class Out>
    int ReadRecordsPlain(Out& out, int want);
    // After the first record, out's k - 1: the records up to want - 1 that
    // follow in the block; the count then.
    template <class Out>
    int ReadUsualRecords(Out& out, int k, int want);
    // The dot states of the record read last as Record::dots has them.
    uint32_t DotsFromState() const;
    void Fail(const char* message);

    std::string path_;
    std::string maskPath_;
    bool maskExists_ = false;
    bool maskOpen_ = false;
    ZCDfile mask_;
    std::string maskReport_;

    std::FILE* file_ = nullptr;
    // The write stream's buffer: the C library takes a buffer size only
    // together with a buffer of the caller's.
    std::unique_ptr<char[]> writeBuffer_;
    // Create's new file, put in place by CloseWrite.
    FileReplace replace_;
    bool openRead_ = false;
    bool openWrite_ = false;

    int n_ = 0;
    std::vector<std::unique_ptr<ChannelData>> channels_;
    int headerLength_ = kBlockSize;
    std::string headerText_;
    uint16_t word6_ = 1;

    VRT64 startTime_;
    VRT64 endTime_;
    double fileLength_ = 0;
    int64_t recordCount_ = 0;

    // Zeros after the block: records are read 16 bytes at a time, and the
    // column decoder reads up to 128 bytes past the block.
    uint8_t block_[kBlockSize + 128] = {};
    uint32_t blockNumber_ = 0;
    int offset_ = 0;
    int blockRecordsDone_ = 0;
    int blockRecordCount_ = 0;
    int blockEndOffset_ = 0;
    int64_t runningIndex_ = 0;
    // The loaded data block's start time and time total (set by the writer;
    // for the reader, read from blockHead_ while blockTimesPending_).
    mutable VRT64 blockStart_;
    mutable VRT64 blockElapsed_;
    mutable bool blockTimesPending_ = false;
    uint8_t blockHead_[48] = {};
    int utcOffset_ = 0;

    VRT64 currentTime_;
    int64_t recordIndex_ = 0;
    uint32_t recordPosition_ = 0;
    uint8_t recordChannels_[kMaxChannels];
    int recordChannelCount_ = 0;
    uint8_t dotState_[kMaxChannels + 1];
    // The channels of the records ReadRecords gave last.
    uint8_t batchChannels_[kBlockSize + 16];

    double positionFraction_ = 0;
    std::vector<uint32_t> offsetTable_;
    uint64_t blockReads_ = 0;
    // Read window: the bytes of the last pread, from windowStart_. Reading
    // on takes up to 256 KB a call: fewer calls than 64 KB pieces, and the
    // piece still lies in the second-level cache while it is decoded.
    static constexpr size_t kFirstReadAhead = 4096, kMostReadAhead = 256 * 1024;
    // On a cache line, as the blocks in it are then: the decoders load them
    // 64 bytes at a time. Room past the last block for the column decoder's
    // reads.
    struct alignas(64) WindowBytes {
        uint8_t bytes[kMostReadAhead + 128];
        // The record maps of the piece's blocks, where the helper made them
        // for these bytes (maps->channels 0 when it did not).
        std::unique_ptr<zca_vector::PieceMaps> maps;
    };
    std::unique_ptr<WindowBytes> window_;
    // Reading on in whole pieces, the next pieces are read by a helper
    // thread while this one is decoded (made at the first such piece, so a
    // file that fits in one piece never starts a thread; ended with the
    // window, before the file closes).
    class ReadAhead;
    std::unique_ptr<ReadAhead> ahead_;
    static size_t ReadFully(int fd, uint8_t* to, size_t want, uint64_t at);
    // The loaded block's bytes in the window, while the window still holds
    // them; else nullptr. block_ gets its copy only when something reads
    // it there (the vector decoders read the window) or before the window
    // is refilled: blockCopyPending_ until then.
    const uint8_t* loadedInWindow_ = nullptr;
    bool blockCopyPending_ = false;
    void KeepLoadedBlock() {
        if (blockCopyPending_) CopyLoadedBlock();
    }
    void CopyLoadedBlock();
    // The map the helper made of the loaded block for records from offset_
    // to end, when block is the loaded block in the window and one was.
    bool MadeMap(const uint8_t* block, int end, zca_vector::BlockMap& made) const;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    size_t readAhead_ = kFirstReadAhead;
    // The block at file position at where the read window holds it whole;
    // else nullptr (BlockAt then reads it).
    const uint8_t* InWindow(uint64_t at) const {
        return file_ && at >= windowStart_ && at - windowStart_ + kBlockSize <= windowLength_
                   ? window_->bytes + (at - windowStart_)
                   : nullptr;
    }
    // The midnight of the last block date seen.
    mutable bool dateKnown_ = false;
    mutable int dateYear_ = 0, dateMonth_ = 0, dateDay_ = 0;
    mutable VRT64 dateMidnight_;
    // dotState_[1..dotStatesOn_] are known to be 2 (no dot mask read since).
    int dotStatesOn_ = kMaxChannels;
    bool writeError_ = false;
    long writeAt_ = -1;  // the writer's stream position, -1 unknown
    std::string errorText_;
};
