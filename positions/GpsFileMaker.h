#pragma once
// Makes one GPX file for a recording folder: a waypoint for every recording
// (ZC call files of both namings, "*.??#" and "*.zc", in the folder itself,
// in name order) at the position stored in
// its header, then one track from the folder's PDA record file "GPS.vrg"
// when there is one. A new segment begins where the records go back in time
// or leave a gap of more than a minute.
//
// The output, folder + "GPSfolder.gpx", replaces an earlier file whole when
// the run ends. A stop or a bad folder during the waypoints leaves no new
// file (an earlier one stays); a stop or a read error in the track keeps
// the file with the points so far. Recordings without a readable position
// and records without a usable position are left out.
//
// Runs on the calling thread; hooks as in GPSconverter.
#include <functional>
#include <string>

class GpsFileMaker {
public:
    enum Result {
        Done = 1,
        Stopped = 0,  // by the user
        Failed = -1,  // messageText says why
    };
    struct Hooks {
        std::function<void()> pump;
        std::function<bool()> stopRequested;
        std::function<void(const std::string&)> status;
    };

    // folder ends with '/'; zoneMinutes is written as the times' offset.
    int Run(const std::string& folder, int zoneMinutes);
    static std::string OutputPath(const std::string& folder) { return folder + "GPSfolder.gpx"; }

    Hooks hooks;
    std::string statusText;
    // The box to show after a failure or stop, or after a run that found no
    // recording with a position ("No recordings with positions in <folder>");
    // else empty.
    std::string messageText;
    int waypointCount = 0;
    int trackpointCount = 0;
    int skippedRecordings = 0;  // without a readable header or position

private:
    void Status(const std::string& text);
};
