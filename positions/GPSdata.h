#pragma once
// Loads a GPSU text file (a line-oriented GPS exchange text whose first
// letter gives the kind of each line) into three arrays: tracks,
// trackpoints and waypoints.
//
// Load returns 0 when the whole file was read and 1 when it was not (the
// only operation of the subsystem with that sense). Lines the loader
// refuses are skipped; those refused with a reason leave it in messages()
// (each reason once in a row) for the caller to show. The whole load runs on
// the calling thread; a progress callback, called every tenth line, may stop
// it. One thread at a time per object.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "positions/track.h"
#include "positions/trackpoint.h"
#include "formats/waypoint.h"

enum GpsuColumnKind : std::int32_t {
    ColNone = -1,  // a heading of another letter: its values are ignored
    ColDate = 0,
    ColTime = 1,
    ColLatitude = 2,
    ColLongitude = 3,
    ColAltitude = 4,
    ColEasting = 5,
    ColNorthing = 6,
    ColZone = 7,
    ColSegment = 8,
    ColIdent = 9,
    ColComment = 10,
};

enum GpsuUnits : std::int32_t {
    UnitsNone = 0,       // no units known yet: point lines are refused
    UnitsDeg = 2,        // decimal degrees
    UnitsDegMin = 3,     // degrees and minutes
    UnitsDegMinSec = 4,  // degrees, minutes and seconds
};

struct GpsuColumn {
    GpsuColumnKind kind = ColNone;
    std::string name;  // heading, lower-cased, at most 32 characters; empty = no column
};

class GPSdata {
public:
    static constexpr int kMaxColumns = 16;
    static constexpr std::size_t kMaxField = 63;
    // Longest line read (without its end); longer ones are skipped.
    static constexpr std::size_t kMaxLine = 4096;

    // Called with the number of lines read so far; false stops the load.
    using Progress = std::function<bool(int lines)>;

    GPSdata();
    virtual ~GPSdata() = default;

    // 0: the whole file was read; 1: empty path, file not openable, stopped
    // by the progress callback or a read error (errorText() says which; the
    // arrays keep what was read so far and the counts match them).
    int Load(const std::string& path);
    void SetProgress(Progress progress) { progress_ = std::move(progress); }

    // 1 and the element copied out, or 0 (output untouched) when the index is
    // outside the last load's count.
    int GetTrack(int index, track& out) const;
    int GetTrackpoint(int index, trackpoint& out) const;
    int GetWaypoint(int index, waypoint& out) const;
    // 1 and the element replaced, or 0 when the index is past the last waypoint.
    int SetWaypoint(int index, waypoint w);

    // The steps of Load, public for the tests and the fuzz target.
    void ClearColumns();
    int ParseLine(const std::string& line);      // always 1
    int ParseDataLine(const std::string& line);  // 1 taken, 0 ignored, -1 refused
    // A coordinate in the current units. A first letter N/E (positive) or
    // S/W (negative) gives the sign; a text that starts with a digit, sign
    // or dot is a signed number; any other first character makes it negative.
    double ParseCoordinate(const std::string& text) const;
    // Date "Y-M-D" (a two-digit year is 2000+ up to 89, 1900+ from 90) and
    // time "h:m:s", any one-character separators; Invalid without a date.
    static VRT64 ParseDate(const std::string& date, const std::string& time);

    const std::string& errorText() const { return errorText_; }
    const std::vector<std::string>& messages() const { return messages_; }

    std::int32_t trackpointCount = 0;
    std::int32_t waypointCount = 0;
    std::int32_t trackCount = 0;
    GpsuColumn columns[kMaxColumns];
    char separator = ' ';
    std::int32_t newTrackFlag = 0;
    GpsuUnits units = UnitsNone;
    bool inHeader = true;
    std::string path;

    std::vector<waypoint> waypoints;
    std::vector<trackpoint> trackpoints;
    std::vector<track> tracks;

private:
    static bool SplitFields(const std::string& line, std::vector<std::string>& fields);
    int ParseColumnLine(const std::vector<std::string>& fields);
    int ParseTrackpointLine(const std::vector<std::string>& fields);
    int ParseWaypointLine(const std::string& line, const std::vector<std::string>& fields);
    bool HasSegmentColumn() const;
    void Refuse(const std::string& message);
    void Finish();

    Progress progress_;
    std::string errorText_;
    std::vector<std::string> messages_;
};
