#pragma once
// The text outputs of a card download: the status file and its lines, the
// GPS text file (gps.txt), the weather-logger dump (Elk.txt), the sensor
// dump, the temperature/humidity and voltage readings files, and the list
// of outputs that are not on disk; at the end they close (CloseFiles) and
// the card copy, the status file and the sensor dump get their final names
// (RenameOutputs). The passes hand it what they read; it writes.
// gps.txt, Elk.txt, the readings files and the sensor dump replace older
// files only when the run ended as it should: otherwise they are cut, go
// nowhere and are named as not written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cardreader/DownloadParts.h"
#include "core/DateTimeText.h"
#include "core/VRT64.h"

class CardSectorDecoder;
class FileReplace;
class GPSfix;
class ViretaMoistrixFile;
class ViretaVoltageFile;

// One fix of a GPS position text (without the group's date and datum).
struct PositionText {
    std::int64_t timeOfDay = 0;  // microseconds
    double latitude = 0, longitude = 0;
    char latHemisphere = ' ', lonHemisphere = ' ';
    double extra = 0;     // the field before the altitude
    double altitude = 0;  // metres
};
// False for an invalid text (then `out` holds zeros and blank letters).
bool ParsePositionText(const char* text, int version, PositionText& out);

// The CRC-8 of the humidity sensor chips, over command, high and low byte.
std::uint8_t SensorCrc8(std::uint8_t status, std::uint8_t command, std::uint8_t high, std::uint8_t low);

class DownloadOutputs {
public:
    // names: the sensor dump's path and the final names; channels: the
    // readings files' columns (read when they open).
    DownloadOutputs(DownloadRun& run, OutputNames& names, const ReadingChannels& channels);
    ~DownloadOutputs();
    DownloadOutputs(const DownloadOutputs&) = delete;
    DownloadOutputs& operator=(const DownloadOutputs&) = delete;

    // Before each run (the files of the last one are closed).
    void Reset();

    // An output that is not on disk, for the end of the run ("name: why");
    // only the first reason of each name counts.
    void NoteNotWritten(const std::string& name, const std::string& why);
    const std::vector<std::string>& NotWritten() const { return notWritten_; }

    // Opens status.txt (when the settings ask for it) and writes its
    // header; false, with the run's last word in `message`, when it cannot.
    bool OpenStatus(std::string& message);
    // A status-file line (at time t unless 0); false once the status file
    // failed. "%s  %s\n" without the printf machinery, gathered into large
    // pieces: a line for every sector. The file is this thread's alone.
    bool Log(std::string_view text, VRT64 t = VRT64(0)) {
        if (t.GetValue() != 0 || text.size() > kShortLine) return LogAside(text, t);
        char* const line = StatusLine();
        if (!line) return !status_.failed;
        std::memcpy(line, text.data(), text.size());
        return EndStatusLine(line + text.size());
    }
    // A line of at most kShortLine bytes made in place, for a caller that
    // writes one for every sector: its text goes from the pointer returned
    // up to the end handed to EndStatusLine (then "%s  %s\n" as Log). Null,
    // and nothing to end, when no status file is written or it failed.
    static constexpr std::size_t kShortLine = 125;
    char* StatusLine() {
        if (!v_.makeStatus || !status_.file || status_.failed) return nullptr;
        char* const at = status_.piece.get() + status_.used;
        at[0] = at[1] = ' ';
        return at + 2;
    }
    // Ends the line StatusLine began at `end`; false once the status file
    // failed.
    bool EndStatusLine(char* end) {
        *end = '\n';
        status_.used = static_cast<std::size_t>(end + 1 - status_.piece.get());
        return status_.used < kStatusPiece || FlushStatus();
    }
    bool StatusFailed() const { return status_.failed; }
    // The status file's last piece on its way to the disk (at the end of the
    // second pass): a failure marks the status file failed.
    void FinishStatus();

    // The time zone of gps.txt (hours).
    void SetZoneHours(double hours);
    // A GPS block of the card (`version` 1 or 2 hold texts), of sector
    // `sector`, into gps.txt: false when there is no gps.txt (the status
    // file says so), else the time of its last fix (0: none) in fixTime.
    bool GpsBlock(const std::uint8_t* block, int version, std::uint32_t sector, VRT64& fixTime);
    void WriteElkText(const std::uint8_t* dump);
    // epoch: the module's time the dump's day counts from.
    void WriteMoistrixText(const std::uint8_t* dump, VRT64 epoch);

    // The readings of the second pass: a time record (the rows gathered so
    // far are written), and a temperature/humidity or a voltage reading,
    // each with its status-file line.
    void ReadingTime(VRT64 t);
    void OnTempHumidity(const CardSectorDecoder& d);
    void OnVoltage(const CardSectorDecoder& d);
    void WriteReadingRows();

    // complete: the run ended as it should, and gps.txt, Elk.txt, the
    // readings files and the sensor dump replace older ones; otherwise
    // they are cut and go nowhere. The status file ends with the list of
    // what is not written.
    void CloseFiles(bool complete = false);
    // The final names, from the card's ID and time span.
    void RenameOutputs(const ClockSpan& clocks);

private:
    bool FlushStatus();
    bool WriteStatusHeader();
    int WriteGpsText(const std::uint8_t* block, int version);

    PontrixDlgValues& v_;
    DownloadAsker& ask_;
    const std::string& out_;
    const std::atomic<int>* const& stop_;
    OutputNames& names_;
    const ReadingChannels& channels_;

    std::vector<std::string> notWritten_;
    // A line with a time stamp or a long one: what Log does past its
    // common case.
    bool LogAside(std::string_view text, VRT64 t);

    // The status file; its lines not yet written go to it in pieces of
    // about kStatusPiece bytes. Below kStatusPiece bytes are used while no
    // line is being made, so that a short line always has room after them.
    static constexpr std::size_t kStatusPiece = std::size_t{1} << 16;
    struct StatusFile {
        std::FILE* file = nullptr;
        bool failed = false;
        std::unique_ptr<char[]> piece;  // kStatusPiece + kShortLine + 3 bytes
        std::size_t used = 0;
        std::string aside;  // a stamp, a long line
    } status_;
    DateTimeText stamps_{DateTimeText::Style::Stamps};  // the status lines' time stamps
    // gps.txt, which replaces its target whole when it closes, and the fixes
    // it is made from.
    struct GpsText {
        std::FILE* file = nullptr;
        std::unique_ptr<FileReplace> replace;
        bool opened = false;
        std::unique_ptr<GPSfix> fix;
        std::string lastDatum;
        VRT64 fixTime;
        double zoneHours = 0;
    } gps_;
    // Elk.txt, which replaces its target whole when it closes.
    struct ElkText {
        std::FILE* file = nullptr;
        std::unique_ptr<FileReplace> replace;
        bool opened = false;
    } elk_;
    // The readings files of the second pass: temperature/humidity and
    // voltage, each with a row that waits for the next time record.
    struct Readings {
        std::unique_ptr<ViretaMoistrixFile> th;
        bool thOpen = false;
        std::unique_ptr<ViretaVoltageFile> voltage;
        bool voltageOpen = false;
        bool thPending = false, voltPending = false;
        VRT64 time;
    } readings_;
    // The sensor dump of the first pass.
    struct SensorDump {
        std::unique_ptr<ViretaMoistrixFile> file;
        bool open = false;
    } sensorDump_;
};
