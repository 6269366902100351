/*
 * Turns a folder of recordings into one GPX file, in two passes over the same GPXfile object. Run
 * collects and sorts the names, adds a waypoint for each header that yields a position, then adds
 * the records of GPS.vrg as track segments. Once the output is open, an exit before the track goes
 * through Discard and a later one through Finish; a new exit has to keep to this. The hooks are
 * called between items, so a stop takes effect before the next recording or record is used.
 */
#include "positions/GpsFileMaker.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/PathString.h"
#include "formats/vyrFile.h"
#include "formats/waypoint.h"
#include "positions/GPXfile.h"
#include "positions/PdaRecord.h"

namespace {

// The format must take exactly one int. With %10d the number is padded to ten places, so 7 comes
// out as nine spaces and a 7.
std::string Counted(const char* format, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

}  // namespace

void GpsFileMaker::Status(const std::string& text) {
    statusText = text;
    if (hooks.status) hooks.status(text);
}

int GpsFileMaker::Run(const std::string& folder, int zoneMinutes) {
    messageText.clear();
    waypointCount = trackpointCount = skippedRecordings = 0;
    GPXfile gpx;
    gpx.SetZoneOffset(zoneMinutes);
    if (gpx.OpenForWrite(OutputPath(folder)) != 1) {
        messageText = "Cannot open output GPX file " + OutputPath(folder);
        if (!gpx.GetOpenError().empty()) messageText += ":\n" + gpx.GetOpenError();
        return Failed;
    }
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) {
        gpx.Discard();
        messageText = "Error in startpath";
        Status("");
        return Failed;
    }
    for (; it != end; it.increment(ec)) {
        std::error_code ignored;
        const std::string name = it->path().filename().string();
        if (PathString(name).IsZcFileName() && it->is_regular_file(ignored)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    vyrFile header;
    for (const std::string& name : names) {
        if (hooks.pump) hooks.pump();
        if (hooks.stopRequested && hooks.stopRequested()) {
            gpx.Discard();
            messageText = "Process aborted by user";
            Status("");
            return Stopped;
        }
        waypoint w;
        // The two calls report success differently: OpenHeader with 1, GetPosition with 0. The
        // position is asked for only once the header is open.
        if (header.OpenHeader(folder, "", name) != 1 || header.GetPosition(w) != 0) {
            ++skippedRecordings;
            continue;
        }
        gpx.ClearPoint();
        gpx.SetLatitude(w.latitude);
        gpx.SetLongitude(w.longitude);
        if (header.HasAltitude()) gpx.SetAltitude(w.altitude);
        gpx.SetSymbol("waypoint");
        gpx.AddWaypoint();
        ++waypointCount;
        Status(Counted("Getting waypoint %10d", waypointCount));
    }

    const std::string vrg = folder + "GPS.vrg";
    // With an error code, exists gives false on failure instead of throwing, and the run then ends
    // with the waypoints alone.
    if (std::filesystem::exists(vrg, ec)) {
        PdaRecordFile records;
        if (!records.Open(vrg)) {
            messageText = "Cannot open VRG file";
            gpx.Finish();
            return Failed;
        }
        Status(Counted("Trackpoints found: %10d", 0));
        gpx.BeginTrack();
        gpx.BeginSegment();
        bool haveTime = false;
        VRT64 previous;
        PdaRecord r;
        int got;
        // got outlives the loop, so that a negative value can be told from the normal end once the
        // file is closed.
        while ((got = records.Next(r)) == 1) {
            if (hooks.stopRequested && hooks.stopRequested()) {
                gpx.Finish();
                Status("Process aborted by user");
                return Stopped;
            }
            if (hooks.pump) hooks.pump();
            const VRT64 t = r.Time();
            if (t == VRT64(VRT64::Invalid)) continue;
            // A record exactly 60 seconds after the previous one continues the segment; one 61
            // seconds after it, or earlier than it, opens a new one.
            if (haveTime && (t < previous || (t - previous).GetValue() > 60 * VRT64::Second)) {
                gpx.EndSegment();
                gpx.BeginSegment();
            }
            haveTime = true;
            // Set before the position check, so a run of rejected positions at short intervals
            // does not count as a gap.
            previous = t;
            const double lat = r.LatitudeDegrees(), lon = r.LongitudeDegrees();
            // A fix outside the ranges is no position; each point starts
            // empty so that nothing of the one before is carried over.
            if (lat < -90 || lat > 90 || lon < -180 || lon > 180) continue;
            gpx.ClearPoint();
            gpx.SetTime(t);
            gpx.SetLatitude(lat);
            gpx.SetLongitude(lon);
            gpx.SetAltitude(r.AltitudeMetres());
            gpx.AddTrackpoint();
            ++trackpointCount;
            // With 27 points this reports 10 and 20, and the call after the loop gives the 27.
            if (trackpointCount % 10 == 0) Status(Counted("Trackpoints found: %10d", trackpointCount));
        }
        records.Close();
        if (got < 0) {
            gpx.Finish();
            messageText = "File Error";
            Status("Error - process aborted");
            return Failed;
        }
        Status(Counted("Trackpoints found: %10d", trackpointCount));
    }
    if (gpx.Finish() != 1) {
        messageText = "Cannot write output GPX file";
        return Failed;
    }
    // The file is made, but a folder whose recordings hold no position gives
    // no waypoint: said, rather than a GPX that looks complete.
    if (waypointCount == 0) messageText = "No recordings with positions in " + folder;
    return Done;
}
