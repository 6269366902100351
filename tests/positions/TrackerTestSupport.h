#pragma once
// Helpers of the tracker tests: text files in a scratch folder, a tracker
// that records its messages, and access to the tracker's inner records.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "positions/Tracker.h"
#include "positions/TrackerTextFile.h"
#include "tests/core/ScratchFolder.h"

// Reaches the records the file operations fill, for tests only.
class TrackerTestAccess {
public:
    static TrackerChannel& Channel(Tracker& t, int k) { return t.Ch(k); }
    static int Plane(const Tracker& t, double& a, double& b, double& c) {
        a = t.planeA_;
        b = t.planeB_;
        c = t.planeC_;
        return t.planeSide_;
    }
    static double Used(Tracker& t, int i, int j) { return t.Used(i, j); }
    static double Tolerance(const Tracker& t, int which) {
        return which == 0 ? t.tolAbsolute_ : which == 1 ? t.tolRelative_ : t.tolThird_;
    }
    static double Speed(const Tracker& t) { return t.speedOfSound_; }
    static VRT64 FixTime(const Tracker& t) { return t.fixTime_; }
    static void SetWeatherPath(Tracker& t, const std::string& path) {
        t.weatherPath_ = path;
        t.weatherReadFrom_.clear();
    }
    static int SolveFix(Tracker& t) { return t.SolveFix(); }
    static void ComputeFixWeights(Tracker& t) { t.ComputeFixWeights(); }
    static int ComputeBearing(Tracker& t, int channel, double x, double y, double z, double& distance, double& offAxis,
                              double& aroundAxis) {
        return t.ComputeBearing(channel, x, y, z, distance, offAxis, aroundAxis);
    }
    // Time, |dx|, |dy|, |dz| and speed dilution (cm); the quality figure.
    static void Dilution(const Tracker& t, double dop[5]) {
        dop[0] = t.dopTime_;
        dop[1] = t.dopX_;
        dop[2] = t.dopY_;
        dop[3] = t.dopZ_;
        dop[4] = t.dopSpeed_;
    }
    static void SetDopTime(Tracker& t, double cm) { t.dopTime_ = cm; }
    static double Quality(const Tracker& t) { return t.quality_; }
    static VRT64 Emission(const Tracker& t) { return t.emissionTime_; }
    // The B and C lines of a solved fix, with the values the bat-position
    // solver would leave.
    static bool WriteSolvedFix(Tracker& t, TrackerTextFile& out, int fix, const VRT64& emission, int others, double x,
                               double y, double z, double residual, const double dop[5], double quality) {
        t.fixCounter_ = fix;
        t.emissionTime_ = emission;
        t.batOthers_ = others;
        t.batX_ = x;
        t.batY_ = y;
        t.batZ_ = z;
        t.batResidual_ = residual;
        t.dopTime_ = dop[0];
        t.dopX_ = dop[1];
        t.dopY_ = dop[2];
        t.dopZ_ = dop[3];
        t.dopSpeed_ = dop[4];
        t.quality_ = quality;
        return t.WriteSolvedFix(out);
    }
};

namespace trackertest {

inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Lines of a text as written on disk: "\n" becomes CR LF.
inline std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A tracker whose messages are collected instead of shown.
struct Probe {
    explicit Probe(int channels = 8) : tracker(channels) {
        tracker.SetNotifier([this](const std::string& text, bool warning) {
            messages.push_back(text);
            warnings.push_back(warning);
        });
    }
    Tracker tracker;
    std::vector<std::string> messages;
    std::vector<bool> warnings;
};

struct Vec {
    double x = 0.0, y = 0.0, z = 0.0;
};

inline double Distance(const Vec& a, const Vec& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

inline std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9f", v);
    return buf;
}

}  // namespace trackertest
