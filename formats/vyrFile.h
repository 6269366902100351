#pragma once
// vyrFile: a ZC call file held field by field, with its points in three
// parallel rings whose length is a power of two, and the recording engine
// that cuts an endless stream of intervals into call files.
//
// One object is reused for file after file by one thread at a time; it holds
// no lock. Units: point times are 32-bit microsecond counts from the first
// point (in the engine: from the recording clock); frequencies (the
// auxiliary ring after loading) are millihertz; lengths are bytes.
//
// Results follow each operation's comment: 0 or 1 as stated there, negative
// codes for failures. The last problem is kept as text (GetErrorText, ending
// in a line feed). Where the object would show a message to the user, the
// text goes to the message handler (SetMessageHandler); without one it is
// only kept as the error text. Nothing here shows a window.
//
// Files written: new files under a generated name never replace an existing
// file (a numbered name is taken instead); files rewritten in place go
// through a complete temporary file. Every file written is queued
// (TakeWrittenFile) in addition to the written flag.
//
// Which of the two ZC file objects: vyrFile serves callers that go through
// many files one after another or cut a stream into files: the filter
// engine and its scans (its own reader, and a ViretaFile it is handed for
// the file on screen), the file selector's search for labelled files, the
// header tools and tables, the converters and the recording engine. It keeps
// each header field apart for header tables and in-place edits, reads at
// most 32790 bytes of a file, and reuses its rings from file to file; the
// engine's stream wraps round in them. ViretaFile (ViretaFile.h) holds one
// whole file for the ZC view, editing and saving. Both code the format
// through ZcFileHeader, so they read each other's files alike.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/VRT64.h"
#include "formats/GPSpoint.h"
#include "formats/NoReplaceFile.h"
#include "formats/ZcFileHeader.h"
#include "formats/waypoint.h"

class vyrFile {
public:
    static constexpr int kReadBufferSize = 36966;  // buffer a file is read into
    static constexpr int kMaxReadBytes = 32790;    // bytes read of a file at most
    static constexpr int kMaxExtraBytes = 4096;    // largest extra header block kept
    static constexpr int kDefaultRingSize = 16384;
    static constexpr std::int32_t kRebaseStep = 432'000'000;       // us
    static constexpr std::int32_t kLongestRecording = 15'000'000;  // us

    vyrFile();
    virtual ~vyrFile();
    vyrFile(const vyrFile&) = delete;
    vyrFile& operator=(const vyrFile&) = delete;

    // Receives the texts the object would show in a message box.
    void SetMessageHandler(std::function<void(const std::string&)> handler) { messageHandler = std::move(handler); }
    const std::string& GetErrorText() const { return errorText; }

    // A bare file name: not empty, not "." or "..", no '/', '\\' or ':' and
    // no control characters. Names taken from header tables and header
    // stores must pass before they become part of a path.
    static bool IsBareFileName(std::string_view name);

    // --- paths and names ---------------------------------------------------------
    void SetPathName(const std::string& path);
    void SetFileName(const std::string& name) { fileName = name; }
    void SetFolder(const std::string& folder) { folderPart = folder; }
    std::string GetFileName() const { return fileName; }
    std::string GetFolder() const { return folderPart; }
    std::string GetPathName();  // also clears the written flag
    // Takes the oldest path not yet taken of the files written; false when
    // none is left. Every successful write queues its path.
    bool TakeWrittenFile(std::string& path);
    bool GetWrittenFlag() const { return writtenFlag; }
    // New files under generated names go through `batch` (none: each is
    // made at once): they get their names at the batch's commit, and so
    // are not queued as written here; a name found taken there (unless
    // numbered) is one of the batch's failures.
    void SetNewFileBatch(NoReplaceFile::Batch* batch) { newFileBatch = batch; }
    // 1 on success, 0 otherwise.
    int OpenHeader(const std::string& root, const std::string& folder, const std::string& name);
    int RereadHeader();
    // Start time from the name: 1 read, 0 not (year cleared).
    int TimeFromFileName();

    // --- reading ---------------------------------------------------------------
    int ReadHeader();  // 1 valid, 0 not
    // 0 success, 1 failure, 2 decoded in part: the file is longer than the
    // bytes read (kMaxReadBytes); the error text says where it was cut.
    int LoadFile(const std::string& folder, const std::string& name);
    // 0 success, 1 failure. Bit 7 of the image's header texts is cleared.
    int DecodeBuffer(const std::string& folder, const std::string& name, std::uint8_t* image, int length);
    int ParseHeader(std::uint8_t* image, int length);  // 1 valid, 0 not
    // Byte count read (at most kMaxReadBytes), 0 when the file cannot be
    // opened, -1 after a file error ("File Error in vyrFile" is shown) or
    // when the path names no regular file (the error text says so).
    int ReadRaw(std::uint8_t* buffer);
    // ReadRaw that also gives the size of the file it read from.
    int ReadRawSized(std::uint8_t* buffer, std::int64_t& fileSize);
    // On: the folder of the last file read stays open, and the next file of
    // the same folder is opened from it, sparing the walk along the whole
    // path (a scan reads thousands of files folder by folder). Off by
    // default: an object kept between a user's actions must not read from a
    // folder that was renamed or replaced meanwhile.
    void HoldFolderOpen(bool on);
    // On: the names given to load come from a folder listing that showed
    // them as regular files (a scan's walk), and a file read whole by its
    // first read needs no type check of its own (RegularFile::ReadListedAt)
    // where the folder is held open and on a file system whose reads come
    // short only at a file's end. Off by default.
    void NamesFromListing(bool on) { listedNames = on; }
    // Off: LoadFile leaves the points' frequencies out, for a caller that
    // reads none of them (a scan whose filter works from the intervals);
    // PointAux is then null and GetAux meaningless until ComputeFrequencies.
    // On by default.
    void FrequenciesOnLoad(bool on) { loadFrequencies = on; }
    int ReadDataInfo(const std::uint8_t* block);  // bytes from header offset 282; null clears
    int GetPointCount() const { return static_cast<int>((head - tail) & mask); }

    // --- header fields ------------------------------------------------------------
    void SetTape(const std::string& t) { SetText(tape, 8, t); }
    void SetDate(const std::string& t) { SetText(dateText, 8, t); }
    void SetLoc(const std::string& t) { SetText(loc, 40, t); }
    void SetSpec(const std::string& t) { SetText(spec, 16, t); }
    void SetSpecies(const std::string& t) { SetText(species, 50, t); }
    void SetNote(const std::string& t) { SetText(note, 73, t); }
    void SetNote1(const std::string& t) { SetText(note1, 80, t); }
    // The clock note (the 80-character second note) from the span of the
    // recorder's clock and the sum of the intervals over the same stretch,
    // both in seconds: "Interval gain up to ..." when the intervals cover
    // more time than the clock, "Interval loss up to ..." otherwise; blanks
    // when both spans are 0.
    void AddClockNote(double clockSpan, double intervalSpan);
    std::string GetTape() const { return tape; }
    std::string GetDate() const { return dateText; }
    std::string GetLoc() const { return loc; }
    std::string GetSpecies() const { return species; }
    std::string GetSpec() const { return spec; }
    std::string GetNote() const { return note; }
    std::string GetNote1() const { return note1; }
    void SetHeaderTexts(const std::string& text275);
    std::string GetHeaderTexts() const;  // the 275-character block
    void AddSpeciesCode(const std::string& code);
    void SplitSpecies();
    int GetSpeciesCount() const { return static_cast<int>(speciesCodes.size()); }
    std::string GetSpeciesCode(int i) const;
    void SetPositionFromWaypoint(const waypoint& w);
    // Marks the altitude of the position unknown (written as blanks).
    void ClearAltitude() {
        altitude = 0;
        altitudeKnown = false;
    }
    void SetPositionFromFix(const GPSpoint& p);
    int GetPosition(waypoint& w) const;  // 0 done, -1 no position
    VRT64 GetStartTime() const { return startTime; }
    int GetNightNumber() const { return nightNumber; }
    void SetStartTime(const VRT64& t) { SetDateBlockFromTime(t); }
    void SetDateBlockFromTime(const VRT64& t);
    int GetType() const { return type; }
    int GetDivRatio() const { return divRatio; }
    void SetDivRatio(int d) { divRatio = static_cast<std::uint8_t>(d); }
    unsigned GetRes() const { return res; }
    std::string GetIdCode() const { return idCode; }
    void SetIdCode(const std::string& id) { SetText(idCode, 6, id); }
    int GetPositionForm() const { return positionForm; }
    bool HasPosition() const { return positionPresent; }
    double GetLatitude() const { return latitude; }
    double GetLongitude() const { return longitude; }
    double GetEasting() const { return easting; }    // km
    double GetNorthing() const { return northing; }  // km
    int GetAltitude() const { return altitude; }     // m; 0 when unknown
    // False when the header gave the position without an altitude (four
    // blanks): the altitude reads as 0 and is written back as blanks.
    bool HasAltitude() const { return altitudeKnown; }
    std::string GetDatum() const { return datum; }
    std::string GetZone() const { return zone; }
    int GetDataOffset() const { return dataOffset; }
    int GetExtraLength() const { return extraLength; }
    const std::uint8_t* GetExtraBlock() const { return extra.data(); }
    bool IsHeaderValid() const { return headerValid; }
    void SetNamingForm(int form) { namingForm = form; }
    // The 32-byte position text of header offsets 304..335.
    void FormatPositionText(std::uint8_t* out32) const;

    // --- rings -------------------------------------------------------------------
    // 0 done, 1 not a power of two, -1 no memory (capacity 0).
    int SetRingSize(int n);
    int GetHead() const { return head; }
    // Point i counted from the tail (ring position (tail + i) masked).
    std::int32_t GetTime(int i) const { return times[(tail + i) & mask]; }
    std::uint8_t GetStatus(int i) const { return status[(tail + i) & mask]; }
    std::int32_t GetAux(int i) const { return aux[(tail + i) & mask]; }
    // The points' times, status bytes and frequencies as plain arrays, point
    // i at [i], while they lie in one piece of the rings (after LoadFile and
    // DecodeBuffer they always do); null while they wrap round.
    const std::int32_t* PointTimes() const { return InOnePiece() ? times.data() + tail : nullptr; }
    const std::uint8_t* PointStatus() const { return InOnePiece() ? status.data() + tail : nullptr; }
    const std::int32_t* PointAux() const { return InOnePiece() && !frequenciesLeftOut ? aux.data() + tail : nullptr; }
    void SetStatus(int i, std::uint8_t s) {
        status[(tail + i) & mask] = s;
        ringDirtyEnd = capacity;
    }
    void ComputeFrequencies();

    // --- header table lines ------------------------------------------------------
    const std::string& GetHeaderTitles() const { return titleLine; }
    // The line of the header fields as last formatted: by a header read, by
    // FormatHeaderLine, or after a load as the load left them (formatted on
    // the first request: a scan loads thousands of files and shows none).
    // The blank line while the header is not valid.
    const std::string& GetHeaderLine() const;
    void FormatHeaderLine();
    int ParseHeaderLine(const std::string& line, const std::string& folder);  // 1 / 0
    void BeginLocationReport(std::string& out);
    int AppendLocationLine(std::string& out);  // 1 line made, 0 same key, -1 no header

    // --- writing --------------------------------------------------------------------
    int MakeTimeName(int make, int unique);
    int MakeUniqueName(int unique);
    int ChangeStartTime(std::int64_t shift, int rename);
    int ReadRawHeader(const std::string& root, const std::string& folder, const std::string& name, std::uint8_t* buffer,
                      int& headerLength);
    // 0 success, -2 cannot open, -3 file error, -4 no memory. Points that do
    // not fit the largest file are left out: GetPointsLeftOut tells how many
    // and the error text says so.
    int WriteType132(int messages);
    int GetPointsLeftOut() const { return pointsLeftOut; }
    int WriteFile(int useStoredName, int unique);
    int WriteNewRecording();
    int UpdateHeaderInFile();                                   // 1 done, 0 not done, -1 cannot open
    int WriteRawHeader(const std::uint8_t* bytes, int length);  // 1 / 0
    void ClearExtraHeader();

    // Files made from ZCA channels: the ring holds intervals, not times.
    int BeginFolderRecording(int divisionRatio, const std::string& folder);  // 1 / 0
    void ClearRing();
    bool SetHeaderBlock(const std::uint8_t* header336, const std::string& name);
    // Extra header bytes (at most kMaxExtraBytes) that the next WriteRingFile
    // puts between the header and the points, with the data offset word
    // after them; ClearRing drops them. False (nothing kept) when too long.
    bool SetRingExtra(const std::uint8_t* bytes, int length);
    bool PushEvent(std::int32_t interval, std::uint8_t state);
    bool WriteRingFile();

    // --- recording engine ----------------------------------------------------------
    int StartRecording(int divisionRatio, std::int32_t idleLimit, std::int32_t reserved, int minimumHits,
                       int sensitivity, const std::string& folder, int windowOn, int triggerMode, int namingForm);
    int SetRecordingClock(const VRT64& t);
    // Longer intervals go into the ring in pieces of 2^29 us. One longer
    // than kLongestInterval (about 400 days) can only come from a damaged
    // source: it is refused with -1 and nothing is added.
    static constexpr std::int64_t kLongestInterval = std::int64_t(1) << 45;
    int AddInterval(std::int64_t interval, int state);
    int EndRecording();
    VRT64 GetRecordingClock() const { return recordingClock; }
    std::int32_t GetCurrentTime() const { return currentTime; }
    int GetCallCount() const { return callCount; }
    bool IsFileWorthy() const { return fileWorthy; }
    int GetWindowLower() const { return windowLower; }
    int GetWindowUpper() const { return windowUpper; }
    int GetPendingCount() const { return static_cast<int>(pending.size()); }
    bool IsSuppressing() const { return suppressing; }

private:
    struct PendingInterval {
        std::int32_t interval;
        std::uint8_t state;
    };

    void Fail(const char* format, ...);
    void Show(const std::string& text);
    static void SetText(char* field, int width, const std::string& text);
    void BlankTexts();
    void ClearDateIdPosition();
    void TakeTexts(std::uint8_t* bytes);
    void ReadDateBlock(const std::uint8_t* block);
    void ApplyDateBlock();
    void ReadPositionText(const std::uint8_t* text32);
    int Decode(std::uint8_t* image, int length);
    int FolderToOpenFrom();
    bool InOnePiece() const { return tail >= 0 && tail + GetPointCount() <= ringLength; }
    void ResetRingEntries();
    void BuildFixedLines();
    void QueueWritten(const std::string& path);
    // Codes ring positions from..count-1 into `image` from `position` with
    // the size limits of the format; returns the points left out.
    int EncodePoints(std::vector<std::uint8_t>& image, int position, int extraLength, bool intervals);
    int WriteType132As(int messages, int mode);
    // The file name of the start time, in the folder; whether it is taken
    // is left to the write, which never replaces a file.
    void SetTimeName();

    // engine steps
    int FilterWindow(std::int64_t d, int state);
    int AppendEvent(std::int64_t d, int state);
    int AppendLong(std::int64_t d, int state);
    void TriggerStep(bool reset);
    bool FileDue() const;
    void TrimRing();
    int WriteRecording();
    int UnrollRing();
    void Rebase();

    std::function<void(const std::string&)> messageHandler;
    std::string errorText;

    // header fields
    std::uint8_t type = 0;
    char idCode[7] = {};
    std::uint8_t divRatio = 8;
    unsigned res = ZcFileHeader::kStandardRes;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
    int microWord = 0;
    VRT64 startTime;
    int nightNumber = 0;
    char tape[9] = {}, dateText[9] = {}, loc[41] = {}, species[51] = {}, spec[17] = {}, note[74] = {}, note1[81] = {};
    int positionForm = 0;
    char datum[11] = {};
    char zone[4] = {};
    double latitude = 0, longitude = 0, easting = 0, northing = 0;
    int altitude = 0;
    bool altitudeKnown = true;
    bool positionPresent = false;
    int dataOffset = ZcFileHeader::kHeaderLength;
    std::vector<std::uint8_t> extra;
    std::vector<std::uint8_t> ringExtra;  // for WriteRingFile
    int extraLength = 0;
    std::vector<std::string> speciesCodes;

    // paths
    std::string fullPath, folderPart, fileName, relativePath;
    bool holdFolder = false;
    bool listedNames = false;
    bool loadFrequencies = true;
    bool frequenciesLeftOut = false;    // by the last LoadFile
    int heldFolderFd = -1;              // O_PATH descriptor of heldFolder
    bool heldFolderReadsWhole = false;  // RegularFile::ShortReadsEndFiles of heldFolder
    std::string heldFolder;
    std::deque<std::string> writtenFiles;
    NoReplaceFile::Batch* newFileBatch = nullptr;

    // rings
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> status;
    std::vector<std::int32_t> aux;
    std::vector<std::uint8_t> readBuffer;  // LoadFile's, kept between files
    int readBufferUsed = 0;                // bytes of the last file read into it
    int capacity = 0;                      // entries allocated
    int ringLength = 0;                    // power of two in use
    int mask = 0;
    int tail = 0, head = 0;
    // Status entries from here on still hold the value ResetRingEntries
    // gives them, so that loading file after file refills only what the
    // last one used. Whatever else writes the rings sets it to capacity.
    int ringDirtyEnd = 0;

    // flags
    bool headerValid = false;
    bool dataDecoded = false;
    bool writtenFlag = false;
    int namingForm = 0;
    int pointsLeftOut = 0;
    bool decodeCut = false;
    // Decode leaves the header line to be formatted when it is first asked
    // for, rather than when the header's data block is read or the points
    // are decoded.
    bool holdHeaderLine = false;
    bool headerLineHeld = false;

    // header table texts
    std::string titleLine, blankLine, lastLocationKey;
    // Formatted on request after a load (headerLineDue), so a const read
    // may fill it.
    mutable std::string headerLine;
    mutable bool headerLineDue = false;
    std::string HeaderLineText() const;
    std::uint8_t rawHeader[ZcFileHeader::kHeaderLength] = {};

    // engine
    int engineState = 0;
    int triggerMode = 1;
    int windowOn = 0;
    VRT64 recordingClock;
    std::int32_t currentTime = 0;
    std::uint8_t engineDivRatio = 8;
    std::int32_t minSpan = 0, maxSpan = 0;
    int sensitivity = 50;
    int minimumHits = 5;
    std::int32_t idleLimit = 5'000'000;
    std::int32_t reservedValue = 0;
    int windowPos[5] = {0, 1, 2, 3, 4};
    bool inCall = false, counted = false;
    int hitCount = 0, callCount = 0;
    int runStart = 0;
    int lastHitPos = 0;
    std::int32_t lastHitTime = 0;
    std::int32_t firstCallTime = 0;
    bool fileWorthy = false;
    int windowLower = 0, windowUpper = 0;
    bool suppressing = false;
    std::int64_t runSum = 0;
    std::vector<PendingInterval> pending;
};
