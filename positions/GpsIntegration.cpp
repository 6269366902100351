/*
 * Matches the start times of recordings with a GPS track and stores the resulting positions in the
 * recordings' headers. LoadGps leaves the last track in current and ReadRecordings fills the
 * sorted list; both must run before WritePositions, which walks list and track side by side. The
 * names in the list are relative to the folder, so the same folder has to be passed to each step.
 * MakeMapPage opens the headers again and so shows what the files hold at that moment.
 */
#include "positions/GpsIntegration.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/RegularFile.h"
#include "formats/vyrFile.h"
#include "formats/waypoint.h"
#include "core/PathString.h"

namespace {

bool HasAltitude(const trackpoint& p) { return p.altitude != trackpoint::kNoAltitude; }

// Share of the way from one time to the other: 15 s between 10 s and 20 s gives 0.5. A span of
// zero or less gives 0, which avoids a division by zero. The result is not limited to 0..1 when t
// lies outside.
double Fraction(VRT64 t, VRT64 from, VRT64 to) {
    const double span = (to - from).ToDouble();
    return span > 0 ? (t - from).ToDouble() / span : 0.0;
}

}  // namespace

// The last dot decides, so "a.b.zc" and "a.01#" pass, while "a." and "a.ZC" do not.
bool GpsIntegration::IsRecordingName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return false;
    const std::string ext = name.substr(dot + 1);
    return ext == "zc" || (ext.size() == 3 && ext[2] == '#');
}

// Only the digits are tested, not the date: "99999999" passes as well.
bool GpsIntegration::IsNightFolderName(const std::string& name) {
    return name.size() == 8 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> GpsIntegration::ListRecordings(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<std::string> nights;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        const std::string name = it->path().filename().string();
        if (it->is_directory(ignored)) {
            if (IsNightFolderName(name)) nights.push_back(name + "/");
        } else if (IsRecordingName(name)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    std::sort(nights.begin(), nights.end());
    // The iterator's constructor sets ec afresh, so a night folder that cannot be listed does not
    // stop the ones after it.
    for (const std::string& night : nights)
        for (std::filesystem::directory_iterator it(folder + night, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ignored;
            const std::string name = it->path().filename().string();
            if (!it->is_directory(ignored) && IsRecordingName(name)) names.push_back(night + name);
        }
    std::sort(names.begin(), names.end());
    return names;
}

std::string GpsIntegration::FindGpsFile(const std::string& folder) {
    const std::string own = folder + "gps.txt";
    if (RegularFile::CanRead(own)) return own;
    // The parent of a night folder: where the card reader writes the track
    // of a download that it splits into nights.
    std::string parent = folder;
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    // The slashes were taken off so that "data/20260601/" is cut at the folder above and not at
    // its own end. The file name is appended directly, so this part has to end with its separator.
    const std::string folderAbove = PathString::LocalFolderPart(parent);
    if (folderAbove.empty()) return {};
    const std::string above = folderAbove + "gps.txt";
    return RegularFile::CanRead(above) ? above : std::string();
}

// trackCount serves as the next index while reading and as the count afterwards, and current keeps
// the last track read. A file that loads but has no track still returns 0; WritePositions then
// refuses on the zero count.
int GpsIntegration::LoadGps(const std::string& path) {
    if (data.Load(path) != 0) return 1;
    trackCount = 0;
    track t;
    while (data.GetTrack(trackCount, t) == 1) {
        current = t;
        ++trackCount;
    }
    return 0;
}

void GpsIntegration::ReadRecordings(const std::string& folder) {
    recordings.clear();
    unreadable.clear();
    vyrFile header;
    for (const std::string& name : ListRecordings(folder)) {
        // A header that opens but has no valid start time counts as unreadable too, since it could
        // not be placed on the track.
        if (header.OpenHeader(folder, "", name) == 1 && header.GetStartTime() != VRT64(VRT64::Invalid))
            recordings.push_back({name, header.GetStartTime()});
        else
            unreadable.push_back(name);
    }
    // The list arrives in name order, and the stable sort keeps that order among recordings with
    // equal start times.
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const Recording& a, const Recording& b) { return a.start < b.start; });
}

// Searches outwards from both indices, staying within the current track. If points 4 and 7 have
// 100 m at 0 s and 130 m at 30 s and points 5 and 6 have none, a time of 10 s between 5 and 6
// gives 110 m. With an altitude on one side only, that one is used unchanged.
bool GpsIntegration::AltitudeAt(int before, int after, VRT64 t, double& altitude) const {
    trackpoint a, b;
    int ia = before, ib = after;
    while (ia >= current.firstIndex && (data.GetTrackpoint(ia, a) != 1 || !HasAltitude(a))) --ia;
    while (ib <= current.lastIndex && (data.GetTrackpoint(ib, b) != 1 || !HasAltitude(b))) ++ib;
    const bool haveA = ia >= current.firstIndex, haveB = ib <= current.lastIndex;
    if (haveA && haveB) {
        altitude = a.altitude + (b.altitude - a.altitude) * Fraction(t, a.time, b.time);
        // These two lines hold the result at the end values when t is outside the pair; for a zero
        // time span the earlier point's altitude stays.
        if (t <= a.time) altitude = a.altitude;
        if (t >= b.time && b.time > a.time) altitude = b.altitude;
    } else if (haveA) {
        altitude = a.altitude;
    } else if (haveB) {
        altitude = b.altitude;
    } else {
        return false;
    }
    return true;
}

// Point ia + 1 must exist in the same track, as the results of the two reads are not tested.
GpsIntegration::Position GpsIntegration::Interpolate(int ia, VRT64 t) const {
    trackpoint a, b;
    data.GetTrackpoint(ia, a);
    data.GetTrackpoint(ia + 1, b);
    const double r = Fraction(t, a.time, b.time);
    Position p;
    p.latitude = a.latitude + (b.latitude - a.latitude) * r;
    p.longitude = a.longitude + (b.longitude - a.longitude) * r;
    p.hasAltitude = AltitudeAt(ia, ia + 1, t, p.altitude);
    return p;
}

// Both searches start at i, so the point's own altitude is taken when it has one.
GpsIntegration::Position GpsIntegration::PointPosition(int i) const {
    trackpoint a;
    data.GetTrackpoint(i, a);
    Position p;
    p.latitude = a.latitude;
    p.longitude = a.longitude;
    p.hasAltitude = AltitudeAt(i, i, a.time, p.altitude);
    return p;
}

bool GpsIntegration::WriteOne(const std::string& folder, const std::string& name, const Position& p) {
    if (hooks.progress) hooks.progress(name);
    vyrFile header;
    if (header.OpenHeader(folder, "", name) != 1) {
        failed.push_back(name);
        return false;
    }
    waypoint w;
    w.hasPosition = 1;
    w.valid = 1;
    w.latitude = p.latitude;
    w.longitude = p.longitude;
    w.altitude = p.altitude;
    header.SetPositionFromWaypoint(w);
    // Must follow the call that sets the position: the waypoint carries a number in any case, 0
    // when no altitude was found.
    if (!p.hasAltitude) header.ClearAltitude();
    if (header.UpdateHeaderInFile() != 1) {
        failed.push_back(name);
        return false;
    }
    ++written;
    return true;
}

int GpsIntegration::WritePositions(const std::string& folder) {
    messageText.clear();
    failed.clear();
    written = 0;
    if (trackCount == 0) {
        messageText = "No valid tracks available";
        return 1;
    }
    if (current.lastIndex - current.firstIndex <= 0) {
        messageText = "Chosen track has too few points";
        return 1;
    }
    int ia = current.firstIndex;
    trackpoint a, b, last;
    data.GetTrackpoint(ia, a);
    data.GetTrackpoint(ia + 1, b);
    data.GetTrackpoint(current.lastIndex, last);
    int early = 0;
    bool asked = false;
    const std::size_t n = recordings.size();
    for (std::size_t k = 0; k < n; ++k) {
        const VRT64 t = recordings[k].start;
        if (!asked && t < a.time) {
            ++early;
            continue;
        }
        // Reached at the first recording not before the track's start. The list is sorted, so the
        // early ones are exactly the indices below early.
        if (!asked && early > 0) {
            asked = true;
            if (hooks.markEarly && hooks.markEarly(early, a.time)) {
                const Position first = PointPosition(current.firstIndex);
                for (int e = 0; e < early; ++e) WriteOne(folder, recordings[static_cast<std::size_t>(e)].name, first);
            }
        }
        asked = true;
        bool exhausted = false;
        // Here a is point ia and b the one after it, and both stay where they are for the next
        // recording. With points at 0, 10 and 20 s, a start at 12 s moves on to the pair 10 and
        // 20; a start at exactly 10 s stays in the first pair.
        while (t > b.time) {
            if (ia + 1 >= current.lastIndex) {
                exhausted = true;
                break;
            }
            ++ia;
            a = b;
            data.GetTrackpoint(ia + 1, b);
        }
        if (exhausted) {
            const int rest = static_cast<int>(n - k);
            // With 2 early recordings out of 7 and the track ending before index 5, rest is 2 and
            // the time shown is that of index 4. When k equals early the track covered none, so
            // its own end is shown.
            const VRT64 shown = k > static_cast<std::size_t>(early) ? recordings[k - 1].start : last.time;
            if (hooks.markLate && hooks.markLate(rest, shown)) {
                const Position end = PointPosition(current.lastIndex);
                for (std::size_t j = k; j < n; ++j) WriteOne(folder, recordings[j].name, end);
            }
            return 0;
        }
        WriteOne(folder, recordings[k].name, Interpolate(ia, t));
    }
    return 0;
}

GpsMapPage GpsIntegration::MakeMapPage(const std::string& folder) const {
    GpsMapPage page;
    vyrFile header;
    for (const Recording& r : recordings) {
        if (header.OpenHeader(folder, "", r.name) != 1) continue;
        MapRecording m;
        m.name = r.name;
        if (header.HasPosition() && header.GetPositionForm() == 1) {
            m.latitude = header.GetLatitude();
            m.longitude = header.GetLongitude();
            m.altitude = header.GetAltitude();
        }
        m.species = header.GetSpecies();
        page.recordings.push_back(std::move(m));
    }
    trackpoint p;
    // Starts at point 0 and not at current.firstIndex, so the points of earlier tracks are drawn
    // too.
    for (int i = 0; trackCount > 0 && i <= current.lastIndex && data.GetTrackpoint(i, p) == 1; ++i)
        page.track.push_back({p.latitude, p.longitude});
    return page;
}
