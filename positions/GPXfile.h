#pragma once
// The GPS file in GPX 1.1, the published XML exchange format: waypoints as
// wpt elements, tracks as trk elements holding trkseg segments of trkpt
// points. Elements are made and read by pugixml, so names and texts are
// escaped and written as UTF-8 (converted from the program's single-byte
// text) and read back into it.
//
// The schema wants every wpt before the first trk, while callers may write
// waypoints after a track: tracks are therefore kept in memory and written
// after the waypoints when the file is closed. A failed write of a track
// shows as the result of WriteFooter (and so of Close, which ignores it).
//
// Reading loads the whole file on the first read. ReadWaypoint and
// ReadTrackpoint walk the waypoints and the points of every track segment
// independently; an unreadable trackpoint is skipped, an unreadable
// waypoint ends the waypoints.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "positions/GPSfile.h"

class GPXfile : public GPSfile {
public:
    GPXfile();
    ~GPXfile() override;

    // The largest zone offset a GPX time may carry (xsd:dateTime): 14:00.
    static constexpr int kMaxZoneMinutes = 14 * 60;
    // Zone offset in minutes applied to the times written, bounded to
    // +-kMaxZoneMinutes so that every time written is one the schema takes
    // (the instant written stays the point's time either way).
    void SetZoneOffset(int minutes) { zoneMinutes = std::clamp(minutes, -kMaxZoneMinutes, kMaxZoneMinutes); }

    int OpenForRead(const std::string& path) override;
    int ReadWaypoint() override;
    int ReadTrackpoint() override;
    void Reset() override;
    int WriteHeader() override;
    int WriteFooter() override;
    int WriteWaypoint() override;
    int WriteTrackpoint() override;
    int BeginWaypoints() override;
    int BeginTrack() override;
    int BeginSegment() override;
    int EndTrack() override;
    int EndSegment() override;

    // Fills the point from a wpt or trkpt element: 1, or 0 (point cleared)
    // when it cannot be read.
    int ParsePoint(const pugi::xml_node& element);
    // "YYYY-M-DThh:mm:ss" with no suffix, "Z" or "+hh:mm"/"-hh:mm" (at
    // most 14 hours): the clock time as written and the offset in minutes.
    static bool ParseTime(const std::string& text, VRT64& time, int& zoneMinutes);

    std::int32_t zoneMinutes = 0;

private:
    std::string PointText(const char* element, bool waypoint) const;
    bool LoadDocument();

    std::string tracks_;  // trk elements written at the footer
    std::unique_ptr<pugi::xml_document> doc_;
    bool loaded_ = false;
    pugi::xml_node nextWaypoint_;
    pugi::xml_node track_, segment_, nextPoint_;
};
