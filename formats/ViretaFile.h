#pragma once
// One ZC call file in memory: the file image (header at offset 0, a zeroed
// gap, the data bytes at the data position) in one growable buffer, and the
// decoded points in three parallel arrays (times in microseconds from point
// 0, ZcPointStatus bytes, frequencies in millihertz; the frequencies are
// made when first asked for). A file loaded for showing only (LoadPoints)
// keeps the header without the data bytes.
//
// Results: 1 done, 0 failed with a message (ending in a line feed) in
// GetErrorText(); the object never shows anything itself. Pointers handed
// out by the array and header accessors stay valid until the next load,
// growth or destruction. One thread at a time; no locks.
//
// Writing (Save, WriteTo, RewriteHeader) never truncates the target in
// place: a complete temporary file is renamed over it, so a failure leaves
// the original untouched.
//
// Which of the two ZC file objects: ViretaFile serves the ZC view (loading,
// painting, editing and saving dots, header edits), the filter engine when
// it runs on the file on screen, and live recording and stream conversion
// (ViretaFileLive.cpp). It keeps the whole file image and every point in
// arrays that grow with the file, for random access to any point and the
// header bytes. vyrFile (vyrFile.h) keeps header fields apart and points in
// reusable rings for the callers that go through many files or cut a
// stream. Both code the format through ZcFileHeader.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "core/VRcalc.h"
#include "formats/CallTrigger.h"
#include "formats/RecordingMetadata.h"
#include "formats/ZcFileHeader.h"
#include "formats/waypoint.h"

class ViretaFile {
public:
    // Files of this many bytes or more are refused.
    static constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 25;

    RecordingMetadata metadata;  // metadata of the recording
    VRcalc calc;

    ViretaFile();
    ~ViretaFile();
    ViretaFile(const ViretaFile&) = delete;
    ViretaFile& operator=(const ViretaFile&) = delete;

    // --- buffers ----------------------------------------------------------
    int EnsureImageCapacity(std::int64_t bytes);
    int EnsurePointCapacity(std::int64_t points);

    // --- loading ------------------------------------------------------------
    int Load(const std::string& path);
    int LoadFile(const std::string& path) { return Load(path); }
    int LoadFileStub(const std::string& path) { return Load(path); }
    std::int64_t ReadWholeFile(const std::string& path);
    int LoadImage(std::int64_t size);
    int CheckHeader(std::int64_t size);
    int DecodeType129();
    int DecodeType130();
    int DecodeType131();  // types 131 and 132
    int ComputeFrequencies();
    int GetStartTime(VRT64& time);
    VRT64 GetStartTime() const { return startTime; }
    VRT64 TimeFromFileName(const std::string& path);

    // --- points ---------------------------------------------------------------
    // The frequencies of a load are made when first asked for (by the
    // frequency array, GetArrays or GetFrequencies), from the times as they
    // were decoded: handing out the times for writing makes them first, so
    // a caller that edits times sees the frequencies of the load until it
    // calls ComputeFrequencies, as before. Entries past the point count are
    // unspecified. The frequency array is null only when there was no
    // memory left to make it.
    std::int32_t* GetTimeArray() {
        SettleFrequencies();
        return times.data();
    }
    // The times for reading only; the frequencies stay unmade.
    const std::int32_t* Times() const { return times.data(); }
    std::uint8_t* GetStatusArray() { return statuses.data(); }
    std::int32_t* GetFrequencyArray() {
        SettleFrequencies();
        return frequencies.data();
    }
    // Frequencies of points first .. first + count - 1 (within the point
    // count) into out: the values the frequency array holds, without making
    // the whole array when it is not yet made.
    void GetFrequencies(int first, int count, std::int32_t* out) const;
    int GetArrays(std::int32_t** outTimes, std::uint8_t** outStatuses, std::int32_t** outFreqs, int* outCount);
    int GetPointCount() const { return pointCount; }
    int GetCapacity() const { return static_cast<int>(times.size()); }
    void SetPointCount(int count);
    std::int64_t GetDuration() const { return duration; }  // microseconds

    // Frees the file image's data bytes, keeping the header, once the
    // points are decoded and at least two of them stand: saving encodes the
    // points anew anyway, and rewriting the header reads the original data
    // from the file on disk. For a reader that only shows and edits points
    // (GetDataLength then gives 0; WriteTo encodes the points first).
    // Returns 1 when freed.
    int ReleaseDataBytes();
    // Load followed by ReleaseDataBytes, with the same outcome, but the
    // data bytes of types 130..132 (with a full header) are read into the
    // unused room of the time array and decoded in place, so that they
    // never take memory of their own beside the points.
    int LoadPoints(const std::string& path);

    // --- header reading -------------------------------------------------------
    int GetFileType(int& type);
    int GetType() const { return fileType; }  // as read: 129..132; 0 none
    int GetRES(int& value);
    int GetDivRatio(int& value);
    std::string GetHeaderText() const;
    char* GetHeaderTextPointer();
    int GetHeaderLength() const { return headerLength; }
    const std::uint8_t* GetImage() const { return image.data(); }
    int GetDataPosition() const { return dataPosition; }
    int GetDataLength() const { return dataLength; }
    int GetSpeciesField(std::string& text);
    std::string GetGuanoText() const;
    int GetPosition(waypoint& point);

    // --- header writing ---------------------------------------------------------
    int MakeType132Header(int keep, int extra);
    int SetDataOffset(int value);
    int SetTextField(int offset, const std::string& text, int width);
    int SetTape(const std::string& t) { return SetTextField(ZcFileHeader::kOffTape, t, ZcFileHeader::kTapeWidth); }
    int SetDate(const std::string& t) { return SetTextField(ZcFileHeader::kOffDate, t, ZcFileHeader::kDateWidth); }
    int SetSpeciesField(const std::string& t) {
        return SetTextField(ZcFileHeader::kOffSpecies, t, ZcFileHeader::kSpeciesWidth);
    }
    int SetSpec(const std::string& t) { return SetTextField(ZcFileHeader::kOffSpec, t, ZcFileHeader::kSpecWidth); }
    int SetNote(const std::string& t) { return SetTextField(ZcFileHeader::kOffNote, t, ZcFileHeader::kNoteWidth); }
    int SetHeaderText(const std::string& text);
    int SetStartTime(const VRT64& time);
    int SetDivRatio(int value);  // 1..64
    int SetLatitude(double degrees);
    int SetLongitude(double degrees);
    int SetElevation(double metres);
    int SetExtraHeader(const std::string& bytes);

    // --- metadata ------------------------------------------------------------------
    void SetMetadata(const RecordingMetadata& record) { metadata.Assign(record); }
    int WriteStartTime() { return SetStartTime(metadata.startTime); }
    int WriteHeaderTextFromMetadata() { return SetHeaderText(metadata.GetHeaderTextBlock()); }
    int WriteExtraHeaderFromMetadata() { return SetExtraHeader(metadata.GetExtraText()); }
    int WritePosition();
    int ReadGuano();

    // --- species ---------------------------------------------------------------------
    int SplitSpecies(int& count);
    std::string GetSpecies(int index) const;
    int EditSpecies(const std::string& codes, int mode);
    void RemoveFirstSpecies();

    // --- names -------------------------------------------------------------------------
    std::string MakeNameFromTemplate(const VRT64& time) const;
    static std::string MakeFileName(const VRT64& time, bool newForm);

    // --- live recording and conversion from a stream of intervals ------------------
    // The times and statuses arrays become a ring of intervals (not decoded
    // points) until the next load. Live results: 1 a recording was written,
    // 0 none, -1 writing failed (the reason in GetErrorText). Recordings
    // never replace an existing file: a name that is taken gets "_1", "_2"
    // ... before its extension. Every file written is queued; take them with
    // TakeLastFileName (oldest first) until it gives an empty text.
    int StartRecording(const std::string& outputFolder, const VRT64& start, bool toneTest, bool shapeTest,
                       int sensitivity, std::uint32_t gapMs, std::uint32_t shortestPulse, std::uint32_t longestMs,
                       std::uint32_t ringRequest, bool newForm, int divisionRatio, bool wallClockStart);
    int AddLiveInterval(std::int64_t interval, int status);
    int FlushIfIdle(std::uint32_t idleMs);
    int FlushPending();
    int EndRecording();
    void SetRecordingClock(const VRT64& time) { trigger.SetClock(time); }
    std::string TakeLastFileName();
    const CallTrigger& GetTrigger() const { return trigger; }
    int BeginIntervals(bool newForm, int divisionRatio);
    int AppendInterval(std::int64_t interval, int status);  // 1, or 0 when the image cannot grow
    int WriteRing(const std::string& path);

    // --- saving --------------------------------------------------------------------------
    int EncodeAll();
    int Save();
    int WriteTo(const std::string& path);
    int RewriteHeader();

    // --- path and error text ---------------------------------------------------------------
    const std::string& GetPathName() const { return path; }
    std::string GetFileName() const;
    const std::string& GetErrorText() const { return errorText; }
    void SetPathName(const std::string& p) { path = p; }
    void ClearHeader();
    void ClearHeaderInfo();

private:
    void SetError(const char* format, ...);
    int DecodeAs(int type);
    int OpenForReading(const std::string& path, std::int64_t& size);
    int DecodeInPlace(int fd, std::int64_t size);
    int DecodeRead(const std::uint8_t* head, std::int64_t size,
                   const std::function<bool(std::uint8_t*, std::int64_t)>& readData);
    void SettleFrequencies();
    int ClearFrequencies();  // all zero, over the whole capacity; 0 without memory
    bool PointsEqual(const ViretaFile& other) const;

    std::string path;
    std::string errorText;
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;
    std::vector<std::int32_t> frequencies;
    // The load's frequencies are not yet made (from the times, with this
    // Divrat).
    bool frequenciesPending = false;
    bool dataReleased = false;  // ReleaseDataBytes dropped the data bytes of the load
    int frequencyDivrat = 0;
    int pointCount = 0;
    int fileType = 0;
    int headerLength = 0;
    std::vector<std::uint8_t> image;
    int writePosition = 0;
    int dataLength = 0;
    int dataPosition = 0;
    bool buffersReady = false;
    VRT64 startTime;
    std::int64_t duration = 0;
    bool restartEncoding = false;
    bool pointsChanged = false;
    bool newNaming = true;
    std::vector<std::string> speciesList;
    // live recording and conversion
    int AddLivePiece(std::int64_t interval, int status);
    int WriteRecording(std::int32_t from, std::int32_t to, VRT64 start, std::uint32_t total);
    int EncodeRingRange(std::int32_t from, std::int32_t to);
    void ResetRing();
    int AppendRaw(std::int32_t interval, int status);
    int EncodeRing(std::int32_t count);
    int EncodeEntries(std::int32_t at, std::int32_t count, int growMargin);
    int PutCodes(const ZcFileHeader::PointCodes& codes, int growMargin);
    int TakeAndWrite(int taken, std::int32_t from, std::int32_t to, const VRT64& start, std::uint32_t total);

    bool wallClockStart = false;
    std::string outputFolder;
    std::vector<std::string> writtenRecordings;  // oldest first, not yet taken
    std::int32_t readPosition = 0;
    std::int32_t ringWritePosition = 0;
    std::int32_t ringFullMark = 0;
    std::int32_t ringMask = 0;
    std::int32_t previousInterval = 0;
    CallTrigger trigger;
};
