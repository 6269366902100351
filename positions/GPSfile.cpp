/*
 * Keeps one current point and drives it through a small state machine: adding a waypoint closes an
 * open segment and track, adding a trackpoint opens them as needed. The add operations fill the
 * point and pass it to the virtual write steps, which here change state and put no text on disk,
 * so a subclass supplies the format by overriding them. Writing runs from OpenForWrite through the
 * add calls to Close or Finish, which write the footer and commit the replacement, or to Discard,
 * which drops it. A failed write is remembered in writeFailed and stops the commit.
 */
#include "positions/GPSfile.h"

#include <cerrno>

#include "core/RegularFile.h"
#include "core/TextRules.h"

GPSfile::GPSfile() { Reset(); }

// Close is not called here: the subclass part is already destroyed, so WriteFooter would no longer
// reach its override.
GPSfile::~GPSfile() {
    if (input) std::fclose(input);
    if (output) std::fclose(output);  // unfinished: the replacement removes its temporary file
}

void GPSfile::ClearPoint() { point.Clear(); }

int GPSfile::OpenForRead(const std::string& path) {
    // A file still being written is finished and committed here, not dropped.
    Close();
    RegularFile::Failure why = RegularFile::Failure::None;
    input = RegularFile::OpenStream(path, "rb", &why);
    if (!input) {
        openError_ =
            why == RegularFile::Failure::NotRegular ? RegularFile::NotRegularText(path) : "Cannot open " + path;
        return -1;
    }
    openError_.clear();
    reading = 1;
    return 1;
}

int GPSfile::OpenForWrite(const std::string& path) {
    Close();
    // Cleared after Close, since closing the previous file may set it, and a stale true would keep
    // the new file from being committed.
    writeFailed = false;
    output = replace_.BeginStream(path);
    if (!output) return -1;
    // Set before the header, because WriteLine refuses with -2 while writing is 0.
    writing = 1;
    return WriteHeader();
}

void GPSfile::Close() {
    if (reading) {
        if (input) std::fclose(input);
        input = nullptr;
        reading = 0;
    }
    if (writing) {
        // The footer needs the stream open and writing still set, so both are dropped after it.
        if (WriteFooter() != 1) writeFailed = true;
        // Buffered text may reach the disk as late as fclose, so a full disk can show up here
        // after every fwrite succeeded.
        if (output && std::fclose(output) != 0) writeFailed = true;
        output = nullptr;
        writing = 0;
        closeResult = replace_.Commit({}, writeFailed) == FileReplace::Done && !writeFailed ? 1 : -1;
    }
}

int GPSfile::Finish() {
    // Close leaves closeResult alone when nothing is being written; without this line a -1 from an
    // earlier file would be returned again.
    closeResult = 1;
    Close();
    return closeResult;
}

void GPSfile::Discard() {
    if (output) std::fclose(output);
    output = nullptr;
    // With writing at 0, a later Close writes no footer and commits nothing.
    writing = 0;
    replace_.Abort();
}

void GPSfile::SetZoneMinutes(int minutes) {
    // This offset belongs to the point; GPXfile writes its times with its own zoneMinutes, so this
    // setter does not change them.
    if (minutes >= -840 && minutes <= 840) point.zoneMinutes = minutes;
}

void GPSfile::SetLatitude(double degrees) {
    // NaN fails both comparisons, so it leaves the old value too.
    if (degrees >= -90 && degrees <= 90) point.latitude = degrees;
}

void GPSfile::SetLongitude(double degrees) {
    if (degrees >= -180 && degrees <= 180) point.longitude = degrees;
}

void GPSfile::SetAltitude(double metres) {
    if (metres >= -100 && metres <= 15000) point.altitude = metres;
}

void GPSfile::SetTime(VRT64 time) {
    if (time != 0) point.time = time;
}

bool GPSfile::IsFixKind(const std::string& fix) {
    return fix == "none" || fix == "2d" || fix == "3d" || fix == "dgps" || fix == "pps";
}

void GPSfile::SetFixKind(const std::string& fix) {
    if (IsFixKind(fix)) point.fix = fix;
}

void GPSfile::SetSatellites(int count) {
    if (count >= 0 && count <= 24) point.satellites = count;
}

void GPSfile::SetPdop(double value) {
    if (value >= 0) point.pdop = value;
}

void GPSfile::SetHdop(double value) {
    if (value >= 0) point.hdop = value;
}

void GPSfile::SetVdop(double value) {
    if (value >= 0) point.vdop = value;
}

void GPSfile::SetName(const std::string& text) { point.name = text; }
void GPSfile::SetSymbol(const std::string& text) { point.symbol = text; }
void GPSfile::SetDescription(const std::string& text) { point.description = text; }
void GPSfile::SetComment(const std::string& text) { point.comment = text; }

int GPSfile::AddWaypoint(double lat, double lon, double alt, double hdop, double vdop, double pdop) {
    // Clearing first keeps values set for the previous point out of this one; the overloads with
    // arguments all do this.
    ClearPoint();
    point.latitude = lat;
    point.longitude = lon;
    point.altitude = alt;
    point.hdop = hdop;
    point.vdop = vdop;
    point.pdop = pdop;
    return WriteWaypoint();
}

int GPSfile::AddWaypoint(double lat, double lon, double alt, const std::string& name) {
    ClearPoint();
    point.latitude = lat;
    point.longitude = lon;
    point.altitude = alt;
    point.name = name;
    return WriteWaypoint();
}

int GPSfile::AddWaypoint(double lat, double lon, double alt) {
    ClearPoint();
    point.latitude = lat;
    point.longitude = lon;
    point.altitude = alt;
    return WriteWaypoint();
}

int GPSfile::AddWaypoint(double lat, double lon) {
    ClearPoint();
    point.latitude = lat;
    point.longitude = lon;
    return WriteWaypoint();
}

// Writes the point as the setters left it, without clearing, so a value that is not set again
// carries over from the point before.
int GPSfile::AddWaypoint() { return WriteWaypoint(); }

int GPSfile::AddTrackpoint(double lat, double lon, VRT64 time, double alt, double hdop, double vdop, double pdop) {
    ClearPoint();
    point.latitude = lat;
    point.longitude = lon;
    point.time = time;
    point.altitude = alt;
    point.hdop = hdop;
    point.vdop = vdop;
    point.pdop = pdop;
    return WriteTrackpoint();
}

int GPSfile::AddTrackpoint(double lat, double lon, VRT64 time, double alt) {
    ClearPoint();
    point.latitude = lat;
    point.longitude = lon;
    point.time = time;
    point.altitude = alt;
    return WriteTrackpoint();
}

int GPSfile::AddTrackpoint(double lat, double lon, VRT64 time) {
    ClearPoint();
    point.latitude = lat;
    point.longitude = lon;
    point.time = time;
    return WriteTrackpoint();
}

int GPSfile::AddTrackpoint() { return WriteTrackpoint(); }

int GPSfile::ReadWaypoint() { return 0; }
int GPSfile::ReadTrackpoint() { return 0; }

void GPSfile::Reset() {
    // Must come before the flags are zeroed: with writing already 0, Close would skip the footer
    // and the commit.
    Close();
    reading = writing = 0;
    trackOpen = waypointsBegun = segmentOpen = newSegmentPending = 0;
}

int GPSfile::WriteLine(const std::string& text) {
    if (!writing || !output) return -2;
    const std::string disk = TextRules::WithCrLf(text);
    if (std::fwrite(disk.data(), 1, disk.size(), output) != disk.size()) {
        // Stays set until the next OpenForWrite, so one lost line is enough to keep the whole file
        // from replacing the target.
        writeFailed = true;
        return -1;
    }
    return 1;
}

int GPSfile::WriteHeader() { return 1; }
int GPSfile::WriteFooter() { return 1; }

int GPSfile::WriteWaypoint() {
    // The segment lies inside the track, so it ends first.
    if (segmentOpen && EndSegment() < 0) return -1;
    if (trackOpen && EndTrack() < 0) return -1;
    if (!waypointsBegun) {
        BeginWaypoints();
        waypointsBegun = 1;
    }
    return 1;
}

int GPSfile::WriteTrackpoint() {
    // The track comes first, as BeginSegment refuses with -1 while trackOpen is 0.
    if (!trackOpen && BeginTrack() < 0) return -1;
    if (!segmentOpen && BeginSegment() < 0) return -1;
    return 1;
}

int GPSfile::BeginWaypoints() { return 1; }

int GPSfile::BeginTrack() {
    trackOpen = 1;
    // Lets the first waypoint after this track start a new run through BeginWaypoints.
    waypointsBegun = 0;
    return 1;
}

int GPSfile::BeginSegment() {
    if (!trackOpen) return -1;
    if (segmentOpen && EndSegment() < 0) return -1;
    segmentOpen = 1;
    return 1;
}

int GPSfile::EndTrack() {
    if (!trackOpen) return 0;
    if (segmentOpen && EndSegment() < 0) return -1;
    trackOpen = 0;
    return 1;
}

int GPSfile::EndSegment() {
    if (!segmentOpen) return 0;
    segmentOpen = 0;
    return 1;
}

int GPSfile::ReadLine(std::string& text) {
    text.clear();
    if (!reading || !input) return -1;
    const int r = TextRules::ReadLine(input, text, kMaxLine);
    if (r != 1) return r;
    // "N 47 \t\r" becomes "N 47". A line of blanks gives empty text with result 1, so the end of
    // the file is told by the result, not by empty text.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\v' ||
                             text.back() == '\f'))
        text.pop_back();
    return 1;
}
