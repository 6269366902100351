#pragma once
// The HTML page that shows a GPS track as a red line and the recordings of
// a folder as markers on a web map ("VyrMapGPS.html" in the folder).
//
// The page loads the web map script from `scriptAddress` (with `key`
// appended as its "key" parameter when not empty); everything else is in
// the page, so it works offline apart from the map itself. All data
// (names, species texts, positions) go into one script as JSON with every
// '<' written as \u003c, and into markup only through an HTML-escaping
// function, so no text of a recording can run as script or markup.
//
// The centre is the mean position of the recordings that have one; without
// any, the mean of the track's points; without those there is nothing to
// show and no page is written. The page file is replaced whole.
#include <string>
#include <vector>

struct MapRecording {
    std::string name;     // file name as stored on disk (UTF-8 expected)
    double latitude = 0;  // degrees
    double longitude = 0;
    int altitude = 0;     // metres
    std::string species;  // header text (Windows-1252), with its padding
};

struct MapTrackPoint {
    double latitude = 0, longitude = 0;
};

class GpsMapPage {
public:
    static constexpr const char* kDefaultScriptAddress = "https://maps.googleapis.com/maps/api/js?v=3.9&sensor=false";
    static constexpr const char* kFileName = "VyrMapGPS.html";

    std::string scriptAddress = kDefaultScriptAddress;
    std::string key;

    std::vector<MapRecording> recordings;
    // Track points in file order; consecutive points in the same
    // thousandth of a degree (truncated) collapse into one.
    std::vector<MapTrackPoint> track;

    // The centre; false when there is nothing to show.
    bool Centre(double& latitude, double& longitude) const;
    // The page text (LF line ends); empty when there is nothing to show.
    std::string Html() const;
    // Writes folder (ending with '/') + kFileName with CR LF line ends.
    // False with errorText set when there is nothing to show or the file
    // could not be written.
    bool Write(const std::string& folder);
    std::string path;  // the page of the last Write
    std::string errorText;

    // Helpers, public for the tests: the track rows kept, and JSON text
    // that is safe inside a script element.
    std::vector<MapTrackPoint> TrackRows() const;
    static std::string ScriptSafe(const std::string& json);
};
