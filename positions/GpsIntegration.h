#pragma once
// Writes into every recording of one folder the position at which it was
// recorded, interpolated on the last track of a GPSU file at the
// recording's start time.
//
// Recordings are the folder's files named "*.zc" or "*.??#" (extension
// compared as written), and those of its night folders ("YYYYMMDD", as the
// card reader splits a download into nights), named with that folder in
// front ("20260601/x.zc"). They are taken in order of start time, so that the
// walk along the track only moves forward (a folder listing has no order).
// Recordings before the track's first point or after its last can be
// given that point's position when the caller agrees (the questions).
//
// Times are compared as they stand: the track and the recordings must use
// the same clock. Altitudes are interpolated only between trackpoints that
// have one; without any the recording's altitude is written as unknown.
// Headers are rewritten through vyrFile, which replaces each file whole.
//
// UI thread or any one thread; the questions are asked through the hooks.
#include <functional>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "positions/GPSdata.h"
#include "positions/GpsMapPage.h"
#include "positions/track.h"

class GpsIntegration {
public:
    struct Hooks {
        // "mark the first n recordings with the first GPS position?" (the
        // track begins at trackStart); true marks them.
        std::function<bool(int count, VRT64 trackStart)> markEarly;
        // "mark the last n recordings with the last GPS position?"
        // (lastIncluded: start of the last recording the track covered, or
        // the track's end when none was); true marks them.
        std::function<bool(int count, VRT64 lastIncluded)> markLate;
        std::function<void(const std::string& name)> progress;  // before each recording
    };
    struct Recording {
        std::string name;
        VRT64 start;
    };
    struct Position {
        double latitude = 0, longitude = 0;
        double altitude = 0;
        bool hasAltitude = false;
    };

    // Names of the recordings in the folder and its night folders (not in
    // other subfolders), by name; those of a night folder begin with it.
    static std::vector<std::string> ListRecordings(const std::string& folder);
    static bool IsRecordingName(const std::string& name);
    // Eight digits: a night folder of a download ("YYYYMMDD").
    static bool IsNightFolderName(const std::string& name);
    // The track of a folder (ending with '/'): its own "gps.txt", else the
    // "gps.txt" of the folder above (a night folder of a download); empty
    // when neither can be read.
    static std::string FindGpsFile(const std::string& folder);

    // Loads the GPSU file and counts its tracks; 0 done, 1 not (GPSdata's
    // messages say why).
    int LoadGps(const std::string& path);
    // Reads the headers of the recordings of the folder (ending with '/')
    // and sorts them by start time; unreadable ones go to `unreadable`.
    void ReadRecordings(const std::string& folder);

    // Matches and writes. 0 ran through, 1 stopped before writing anything
    // (messageText holds the warning to show).
    int WritePositions(const std::string& folder);

    // The map page of the folder: every recording with the position now in
    // its header (none: 0, 0), and the trackpoints up to the end of the
    // last track. Script address and key are the caller's.
    GpsMapPage MakeMapPage(const std::string& folder) const;

    // The position at time t between trackpoints a and a + 1 of the loaded
    // data (r = 0 for a zero time span).
    Position Interpolate(int a, VRT64 t) const;
    // The position of trackpoint i, its altitude from the nearest points of
    // the track that have one when it has none.
    Position PointPosition(int i) const;

    GPSdata data;
    track current;  // the last track of the file
    int trackCount = 0;
    std::vector<Recording> recordings;    // by start time
    std::vector<std::string> unreadable;  // names whose header could not be read
    std::vector<std::string> failed;      // names whose header could not be rewritten
    int written = 0;
    std::string messageText;
    Hooks hooks;

private:
    bool WriteOne(const std::string& folder, const std::string& name, const Position& p);
    // The altitude at t from the nearest trackpoints with one at or before
    // index `before` and at or after index `after`, within the track.
    bool AltitudeAt(int before, int after, VRT64 t, double& altitude) const;
};
