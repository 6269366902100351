/*
 * Keeps the state of a microphone array: coordinates, orientation and flags per channel, plus two
 * square distance tables. Channels count from 1, so the tables carry an unused slot 0 and the
 * loops run from 1 to n_. The setters mark what is known about a channel, and ClearArray takes all
 * of it back. Reporting is separate: WriteInfoLine and Status do nothing until SetInfoFile has
 * given a path.
 */
#include "positions/Tracker.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include <unistd.h>

#include "core/PathString.h"
#include "positions/TrackerTextFile.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

Tracker::Tracker(int channels) {
    if (channels > 0) {
        try {
            // Four channels give a side of 5 and tables of 25 elements.
            const std::size_t side = static_cast<std::size_t>(channels) + 1;
            channels_.resize(side);
            used_.assign(side * side, 0.0);
            raw_.assign(side * side, 0.0);
            aziDistances_.assign(side, 0.0);
            // Set only after all allocations succeeded, so the loops over channels never run past
            // a table that was not built.
            n_ = channels;
        } catch (const std::exception&) {
            channels_.clear();
            channels_.shrink_to_fit();
            used_.clear();
            used_.shrink_to_fit();
            raw_.clear();
            raw_.shrink_to_fit();
            aziDistances_.clear();
            aziDistances_.shrink_to_fit();
            n_ = 0;
        }
    }
    // These calls loop up to n_, so they have to follow the allocation.
    ClearArray();
    SetTolerances(0.01, 0.5, 0.02);
    SetSpeedOfSound(344.0, 50.0);
}

Tracker::~Tracker() = default;

void Tracker::SetInfoFile(const std::string& path) { infoPath_ = path; }

void Tracker::SetStatusCallback(TrackerStatusCallback callback) { callback_ = std::move(callback); }

void Tracker::SetNotifier(Notifier notifier) { notifier_ = std::move(notifier); }

void Tracker::Message(const std::string& text, bool warning) {
    lastMessage_ = text;
    if (notifier_) notifier_(text, warning);
}

int Tracker::GetMicPosition(int channel, double& x, double& y, double& z) const {
    if (!InRange(channel)) {
        // Zeros are also a possible position, so only the return value tells a failure apart.
        x = y = z = 0.0;
        return 0;
    }
    const TrackerChannel& c = Ch(channel);
    x = c.x;
    y = c.y;
    z = c.z;
    return 1;
}

int Tracker::GetMicOrientation(int channel, double& elevation, double& azimuth) const {
    if (!InRange(channel) || !Ch(channel).oriented) {
        elevation = azimuth = 0.0;
        return 0;
    }
    // These are radians, although SetOrientation takes degrees: 90 comes back as about 1.5708.
    elevation = Ch(channel).elevation;
    azimuth = Ch(channel).azimuth;
    return 1;
}

Tracker::Extent Tracker::GetArrayExtent(int& lowestZ, int& highestZ) const {
    Extent e;
    lowestZ = highestZ = 0;
    if (n_ == 0) return e;
    // Starts from channel 1 and not from 0.0, which would pull the origin into every extent. The
    // reference coordinates are used, so SetMicX, SetMicY and SetMicZ alone do not move the
    // extent.
    double xMin = Ch(1).refX, xMax = xMin, yMin = Ch(1).refY, yMax = yMin, zMin = Ch(1).refZ, zMax = zMin;
    for (int k = 2; k <= n_; ++k) {
        const TrackerChannel& c = Ch(k);
        xMin = std::min(xMin, c.refX);
        xMax = std::max(xMax, c.refX);
        yMin = std::min(yMin, c.refY);
        yMax = std::max(yMax, c.refY);
        zMin = std::min(zMin, c.refZ);
        zMax = std::max(zMax, c.refZ);
    }
    // Truncation toward zero, as the plan view expects; values beyond the
    // int range are clamped rather than left undefined.
    auto cm = [](double v) {
        // Written as a negated comparison so that NaN lands here as well; v != v then singles it
        // out and gives 0.
        if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
        if (!(v < 2147483647.0)) return 2147483647;
        return static_cast<int>(v);
    };
    // Half a centimetre is added outward before the truncation: a lone microphone at x = 1.00
    // gives left 99 (from 99.5) and right 100 (from 100.5).
    e.left = cm(xMin * 100.0 - 0.5);
    e.top = cm(yMin * 100.0 - 0.5);
    e.right = cm(xMax * 100.0 + 0.5);
    e.bottom = cm(yMax * 100.0 + 0.5);
    lowestZ = cm(zMin * 100.0 - 0.5);
    highestZ = cm(zMax * 100.0 + 0.5);
    return e;
}

int Tracker::GetBatPosition(double& x, double& y, double& z) const {
    x = batX_;
    y = batY_;
    z = batZ_;
    return 1;
}

int Tracker::WriteInfoLine(const std::string& text) {
    if (infoPath_.empty()) return 0;
    // A held file takes the line directly; otherwise the file is opened, extended and closed for
    // each line.
    if (heldInfo_) return heldInfo_->Write(text + "\n") ? 1 : -1;
    TrackerTextFile info;
    if (!info.OpenAppend(infoPath_)) return -1;
    const bool written = info.Write(text + "\n");
    // Close stands first so that it runs even after a failed write, and its own failure counts
    // too.
    return (info.Close() && written) ? 1 : -1;
}

bool Tracker::Status(const std::string& text) {
    if (infoPath_.empty()) return false;
    if (callback_) callback_(1, text);
    // True means that an info path is set, whether or not a callback was there to be told.
    return true;
}

void Tracker::SetSpeedOfSound(double speed, double spread) {
    speedOfSound_ = speed;
    speedSpread_ = spread;
    // Overwrites any speed a channel had of its own.
    for (int k = 1; k <= n_; ++k) Ch(k).speedOfSound = speed;
}

void Tracker::SetDistance(int i, int j, double distance) {
    if (!InRange(i) || !InRange(j)) return;
    // Both tables start with the same value, and a distance proves that both of its ends exist.
    Raw(i, j) = distance;
    Used(i, j) = distance;
    Ch(i).exists = 1;
    Ch(j).exists = 1;
}

void Tracker::SetMicX(int channel, double x) {
    if (!InRange(channel)) return;
    Ch(channel).x = x;
    Ch(channel).exists = 1;
}

void Tracker::SetMicY(int channel, double y) {
    if (!InRange(channel)) return;
    Ch(channel).y = y;
    Ch(channel).exists = 1;
}

void Tracker::SetMicZ(int channel, double z) {
    if (!InRange(channel)) return;
    Ch(channel).z = z;
    Ch(channel).exists = 1;
    // Only a given height sets this flag; SetMicX and SetMicY leave it alone.
    Ch(channel).withZ = 1;
}

int Tracker::SetMicPosition(int channel, double x, double y, double z) {
    if (!InRange(channel)) return 0;
    TrackerChannel& c = Ch(channel);
    // Unlike the single-axis setters this also fixes the reference position, so the channel counts
    // in CountReferenced.
    c.x = c.refX = x;
    c.y = c.refY = y;
    c.z = c.refZ = z;
    c.exists = c.resolved = c.referenced = c.withZ = 1;
    return 1;
}

int Tracker::SetOrientation(int channel, double elevation, double azimuth) {
    if (!InRange(channel)) return 0;
    Ch(channel).elevation = elevation * kRadiansPerDegree;
    Ch(channel).azimuth = azimuth * kRadiansPerDegree;
    Ch(channel).oriented = 1;
    return 1;
}

void Tracker::SetTolerances(double absolute, double relative, double third) {
    tolAbsolute_ = absolute;
    tolRelative_ = relative;
    tolThird_ = third;
}

// Speeds of sound and tolerances are not touched and survive the clearing.
void Tracker::ClearArray() {
    for (int i = 1; i <= n_; ++i) {
        for (int j = 1; j <= n_; ++j) Used(i, j) = Raw(i, j) = 0.0;
        TrackerChannel& c = Ch(i);
        c.x = c.y = c.z = 0.0;
        c.refX = c.refY = c.refZ = 0.0;
        c.exists = c.measuredDistances = c.resolved = 0;
        c.validInFix = c.bearingComputed = c.inSolution = 0;
        c.withZ = c.referenced = c.oriented = 0;
    }
    arrayReady_ = 0;
    ClearAzimuthState();
}

void Tracker::ClearAzimuthState() {
    std::fill(aziDistances_.begin(), aziDistances_.end(), 0.0);
    orientingMic_ = 0;
    azimuthMode_ = 0;
    azimuthReady_ = 0;
}

void Tracker::ClearResolved() {
    for (int k = 1; k <= n_; ++k) Ch(k).resolved = 0;
}

int Tracker::CountReferenced() const {
    int count = 0;
    for (int k = 1; k <= n_; ++k) count += Ch(k).referenced ? 1 : 0;
    return count;
}

// Takes metres, degrees Celsius and percent humidity. Saturation and pressure are relative to the
// standard atmosphere, so pressure is 1 at elevation 0. Dry air at 20 degrees gives exactly the
// base 343.2 m/s; 50 percent humidity at elevation 0 raises it to about 343.8.
double SpeedOfSound(double elevation, double temperature, double humidity) {
    const double t = temperature + 273.15;
    const double saturation = std::pow(10.0, 4.6151 - 6.8346 * std::pow(273.16 / t, 1.261));
    const double pressure = std::pow((288.15 - 6.5 * elevation / 1000.0) / 288.15, 5.25588);
    return (1.0 + 0.0016 * humidity * saturation / pressure) * 343.2 * std::sqrt(t / 293.15);
}

bool Tracker::InfoPathFor(const std::string& mainPath, std::string& infoPath) {
    // Only the file name counts: a dot in a folder name must not send the
    // report (and its deletion) to a file outside the main file's folder.
    const std::string folder = PathString(mainPath).RemoveFileName();
    const std::string name = PathString(mainPath).GetFileName();
    // The search starts at the second character, so a leading dot does not end the name.
    // "site.2.trk" is cut at its first dot and gives "site_Info.txt"; a name without such a dot
    // returns false and leaves infoPath alone.
    const std::size_t dot = name.find('.', 1);
    if (name.empty() || dot == std::string::npos) return false;
    infoPath = folder + name.substr(0, dot) + "_Info.txt";
    return true;
}

bool Tracker::SameFile(const std::string& a, const std::string& b) {
    // Two unset paths must not count as the same file.
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    std::error_code ec;
    // Finds one file behind different spellings or links; an error, such as a missing file, counts
    // as different.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// The result is dropped, so a file that does not exist passes silently.
void Tracker::RemoveFile(const std::string& path) { ::unlink(path.c_str()); }
