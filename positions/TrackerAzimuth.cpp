// Orientation of the microphones: the azimuth towards a point, the spot
// beside another microphone, and the aiming spot found from distances to
// two to five other microphones (A lines).
#include <algorithm>
#include <cmath>

#include "positions/AziSolution.h"
#include "positions/Tracker.h"
#include "positions/TrackerTextFile.h"

namespace {

using Fmt = TrackerTextFile;

// A spread of aiming spots up to about one degree, seen from the microphone, is accepted.
constexpr double kAcceptedSpread = 0.017455;

}  // namespace

// Measures counter-clockwise from +x in degrees, using the working x and y only; heights play no
// part. A microphone at (1, 1) and a point at (1, 3) give 90. An out-of-range channel also yields
// 0.0, itself a valid azimuth, so only the return value tells the two apart.
int Tracker::AzimuthTo(int channel, double x, double y, double& azimuth) const {
    if (!InRange(channel)) {
        azimuth = 0.0;
        return 0;
    }
    azimuth = std::atan2(y - Ch(channel).y, x - Ch(channel).x) * kDegreesPerRadian;
    return 1;
}

// Builds a frame with a at the origin, b on the +y axis and c in the x-y plane on the side of
// positive x. Each angle is taken from coordinates already turned by the previous ones, so the
// order z, x, y is part of the frame's meaning, and ToLocal must repeat it.
Tracker::LocalFrame Tracker::MakeLocalFrame(int a, int b, int c) const {
    LocalFrame f;
    f.origin = {Ch(a).x, Ch(a).y, Ch(a).z};
    Point pb{Ch(b).x - f.origin.x, Ch(b).y - f.origin.y, Ch(b).z - f.origin.z};
    f.aboutZ = std::atan2(pb.x, pb.y);
    calc_.RotateAboutZ(&pb.x, &pb.y, &pb.z, f.aboutZ);
    f.aboutX = -std::atan2(pb.z, pb.y);
    Point pc{Ch(c).x - f.origin.x, Ch(c).y - f.origin.y, Ch(c).z - f.origin.z};
    calc_.RotateAboutZ(&pc.x, &pc.y, &pc.z, f.aboutZ);
    calc_.RotateAboutX(&pc.x, &pc.y, &pc.z, f.aboutX);
    f.aboutY = std::atan2(pc.z, pc.x);
    return f;
}

Tracker::Point Tracker::ToLocal(const LocalFrame& f, Point p) const {
    p.x -= f.origin.x;
    p.y -= f.origin.y;
    p.z -= f.origin.z;
    calc_.RotateAboutZ(&p.x, &p.y, &p.z, f.aboutZ);
    calc_.RotateAboutX(&p.x, &p.y, &p.z, f.aboutX);
    calc_.RotateAboutY(&p.x, &p.y, &p.z, f.aboutY);
    return p;
}

// Undoes ToLocal: the negated angles in reverse order, y, x, z, and only then the shift back to
// the origin. Any other order would not lead back to the starting point.
Tracker::Point Tracker::FromLocal(const LocalFrame& f, Point p) const {
    calc_.RotateAboutY(&p.x, &p.y, &p.z, -f.aboutY);
    calc_.RotateAboutX(&p.x, &p.y, &p.z, -f.aboutX);
    calc_.RotateAboutZ(&p.x, &p.y, &p.z, -f.aboutZ);
    p.x += f.origin.x;
    p.y += f.origin.y;
    p.z += f.origin.z;
    return p;
}

Tracker::Point Tracker::OffsetPoint(int a, int b, double offset) const {
    // The frame in which the line from a to b runs along +y; the spot lies
    // beside b, to the left of that line for a positive offset.
    LocalFrame f;
    f.origin = {Ch(a).x, Ch(a).y, Ch(a).z};
    Point d{Ch(b).x - f.origin.x, Ch(b).y - f.origin.y, Ch(b).z - f.origin.z};
    const double length = PointDistance({0.0, 0.0, 0.0}, d);
    f.aboutZ = std::atan2(d.x, d.y);
    // This turn leaves the whole horizontal length of the line in d.y, which the tilt angle on the
    // next line needs.
    calc_.RotateAboutZ(&d.x, &d.y, &d.z, f.aboutZ);
    f.aboutX = -std::atan2(d.z, d.y);
    // With no third microphone to fix the turn about the line, 0 keeps the local x axis
    // horizontal, so the spot ends at the height of b.
    f.aboutY = 0.0;
    return FromLocal(f, {-offset, length, 0.0});
}

// Intersects the spheres around a, b and c in their local frame, where a is the origin and b and c
// have z = 0. The two results mirror each other through the plane of the microphones. Their order
// follows the local z axis, so p1 need not be the higher one.
bool Tracker::Trilaterate(int a, int b, int c, double da, double db, double dc, Point& p1, Point& p2) {
    const LocalFrame f = MakeLocalFrame(a, b, c);
    const Point lb = ToLocal(f, {Ch(b).x, Ch(b).y, Ch(b).z});
    const Point lc = ToLocal(f, {Ch(c).x, Ch(c).y, Ch(c).z});
    const double length = lb.y, cx = lc.x, cy = lc.y;
    if (length == 0.0 || cx == 0.0) {  // two microphones at one spot, or three on a line
        WriteInfoLine("*** ERROR! *** 3 distances, no valid solution.");
        return false;
    }
    // Subtracting the sphere equations of a and b leaves y alone: da = db = 5 and length = 6 give
    // y = 3. The sphere around c then gives x in the same way, which is why cx may not be 0.
    const double y = (da * da - db * db + length * length) / (2.0 * length);
    const double x = (db * db - (y - length) * (y - length) - dc * dc + (y - cy) * (y - cy) + cx * cx) / (2.0 * cx);
    // The spheres around a and b meet in a circle of this radius; nearest is the shortest distance
    // from c to it. With da = db = 5, length 6 and c at local (8, 3), ring is 4 and nearest is 4,
    // so dc = 3 misses by 1 m.
    const double ring = std::sqrt(da * da - y * y);
    const double nearest = std::sqrt((y - cy) * (y - cy) + (cx - ring) * (cx - ring));
    if (dc < nearest) {
        WriteInfoLine(Fmt::Format("*** ERROR! *** 3 distances, no solution. Miss by %.3lf m", nearest - dc));
        return false;
    }
    const double z2 = da * da - x * x - y * y;
    // The negated test also stops a value that is not a number. Spheres of a and b that don't meet
    // make ring not a number, which passes the dc test above, and are caught here, as is a dc that
    // is too long.
    if (!(z2 >= 0.0)) {
        WriteInfoLine("*** ERROR! *** 3 distances, no valid solution.");
        return false;
    }
    const double z = std::sqrt(z2);
    p1 = FromLocal(f, {x, y, z});
    p2 = FromLocal(f, {x, y, -z});
    return true;
}

// Solves two distances in the plane through a, b and c, where c only fixes that plane and needs no
// distance. Since c lies at positive local x, p1 is the spot on its side of the line from a to b
// and p2 the one across it.
bool Tracker::IntersectInPlane(int a, int b, int c, double da, double db, Point& p1, Point& p2) {
    const LocalFrame f = MakeLocalFrame(a, b, c);
    const double length = ToLocal(f, {Ch(b).x, Ch(b).y, Ch(b).z}).y;
    if (length == 0.0) return false;
    const double y = (da * da - db * db + length * length) / (2.0 * length);
    if (da * da < y * y) return false;
    const double x = std::sqrt(da * da - y * y);
    p1 = FromLocal(f, {x, y, 0.0});
    p2 = FromLocal(f, {-x, y, 0.0});
    return true;
}

// Collects the non-zero distances in channel order, then picks a method by their count and the
// mode. Each failing path goes through notFound, so azimuth is 0.0 whenever the result is false.
bool Tracker::ResolveAzimuth(int m, double& azimuth) {
    std::vector<int> spec;
    for (int k = 1; k <= n_; ++k)
        if (aziDistances_[static_cast<std::size_t>(k)] != 0.0) spec.push_back(k);
    auto dist = [this](int k) { return aziDistances_[static_cast<std::size_t>(k)]; };
    const int count = static_cast<int>(spec.size());
    WriteInfoLine(Fmt::Format("Resolving azimuth for mic %d", m));
    WriteInfoLine(Fmt::Format("Found %d specifying distances", count));

    auto found = [&](double value) {
        azimuth = value;
        WriteInfoLine(Fmt::Format("Azimuth of mic %d = %.1lf degrees", m, value));
        return true;
    };
    auto notFound = [&] {
        azimuth = 0.0;
        WriteInfoLine(Fmt::Format("Azimuth of mic %d NOT FOUND !", m));
        return false;
    };
    auto chosen = [&](const Point& p) {
        WriteInfoLine(Fmt::Format("Position chosen using </> is x = %.3lf, y = %.3lf, z = %.3lf", p.x, p.y, p.z));
        double value = 0.0;
        AzimuthTo(m, p.x, p.y, value);
        return found(value);
    };

    // The size of the mode must suit the count: 2 for two distances, 1 for three to five. Its sign
    // picks one of the two mirrored spots.
    const int mode = azimuthMode_;
    Point p1, p2;
    if (count == 2 && (mode == 2 || mode == -2)) {
        WriteInfoLine(Fmt::Format("Distances specified for mics %d and %d", spec[0], spec[1]));
        // The microphone being aimed serves as the third point, so the spot is sought in the plane
        // through it and the two measured microphones.
        if (!IntersectInPlane(spec[0], spec[1], m, dist(spec[0]), dist(spec[1]), p1, p2)) return notFound();
        return chosen(mode == 2 ? p1 : p2);
    }
    if (count == 3 && (mode == 1 || mode == -1)) {
        WriteInfoLine(Fmt::Format("Distances specified for mics %d, %d and %d", spec[0], spec[1], spec[2]));
        if (!Trilaterate(spec[0], spec[1], spec[2], dist(spec[0]), dist(spec[1]), dist(spec[2]), p1, p2))
            return notFound();
        return chosen(mode == 1 ? p1 : p2);
    }
    if ((count != 4 && count != 5) || (mode != 1 && mode != -1)) return notFound();

    if (count == 4)
        WriteInfoLine(Fmt::Format("Distances specified for mics %d, %d %d and %d", spec[0], spec[1], spec[2], spec[3]));
    else
        WriteInfoLine(Fmt::Format("Distances specified for mics %d, %d, %d %d and %d", spec[0], spec[1], spec[2],
                                  spec[3], spec[4]));

    std::vector<AziSolution> solutions;
    // Room for the largest case: five distances give 10 triads with two spots each, 20 records;
    // four distances give 8.
    solutions.reserve(40);
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            for (int l = j + 1; l < count; ++l) {
                const int ci = spec[i], cj = spec[j], cl = spec[l];
                if (!Trilaterate(ci, cj, cl, dist(ci), dist(cj), dist(cl), p1, p2)) {
                    WriteInfoLine(Fmt::Format("Triad %d %d %d - no solution", ci, cj, cl));
                    continue;
                }
                // The microphones left out of the triad test its spots: one with four distances,
                // two with five. That is why checks[0] exists below.
                std::vector<int> checks;
                for (int k = 0; k < count; ++k)
                    if (k != i && k != j && k != l) checks.push_back(spec[k]);
                const Point both[2] = {p1, p2};
                for (int s = 0; s < 2; ++s) {
                    const Point& p = both[s];
                    const Point& other = both[1 - s];
                    AziSolution sol;
                    sol.x = p.x;
                    sol.y = p.y;
                    sol.z = p.z;
                    // Mode 1 keeps the higher spot of the pair, mode -1 the lower. At equal
                    // heights the negated comparisons keep both.
                    sol.selected = mode == 1 ? !(p.z < other.z) : !(p.z > other.z);
                    sol.triad[0] = ci;
                    sol.triad[1] = cj;
                    sol.triad[2] = cl;
                    auto check = [&](int channel, double& error, int& ok) {
                        const double wanted = dist(channel);
                        error = std::fabs(DistanceToMic(channel, p) - wanted);
                        // The allowance is a percentage of the given distance plus a fixed length:
                        // with tolRelative_ 2 and tolAbsolute_ 0.05, a distance of 5 m may be off
                        // by 0.15 m.
                        ok = error <= tolRelative_ * wanted / 100.0 + tolAbsolute_;
                    };
                    check(checks[0], sol.error1, sol.check1Ok);
                    sol.check1 = checks[0];
                    sol.meanError = sol.error1;
                    bool allOk = sol.check1Ok != 0;
                    if (checks.size() > 1) {
                        check(checks[1], sol.error2, sol.check2Ok);
                        sol.check2 = checks[1];
                        sol.meanError = (sol.error1 + sol.error2) / 2.0;
                        allOk = allOk && sol.check2Ok != 0;
                    }
                    sol.fits = sol.selected && allOk;
                    solutions.push_back(sol);
                }
            }

    // The aiming spot is the mean of the fitting records only: a rejected
    // record is the mirror image of a good one through its triad's plane,
    // and averaging it in would pull the spot off the line of sight.
    int fitting = 0;
    Point low, high, mean;
    for (const AziSolution& s : solutions) {
        if (!s.fits) continue;
        mean.x += s.x;
        mean.y += s.y;
        mean.z += s.z;
        if (fitting == 0) {
            // The box starts at the first fitting spot; starting from zeros would stretch it to
            // the origin.
            low = high = {s.x, s.y, s.z};
        } else {
            low = {std::min(low.x, s.x), std::min(low.y, s.y), std::min(low.z, s.z)};
            high = {std::max(high.x, s.x), std::max(high.y, s.y), std::max(high.z, s.z)};
        }
        ++fitting;
    }
    if (fitting == 0) {
        WriteInfoLine("No solutions useable");
        return notFound();
    }
    // A quarter of the diagonal of the box around the fitting spots: sides of 0.3, 0.4 and 0 m
    // give 0.125. A single fitting spot gives 0 and so passes the spread test below.
    const double radius = PointDistance(low, high) / 4.0;
    mean.x /= fitting;
    mean.y /= fitting;
    mean.z /= fitting;
    const double range = DistanceToMic(m, mean);

    for (const AziSolution& s : solutions) {
        const char* selected = s.selected ? "OK" : "No";
        const char* used = s.fits ? "Used    " : "Not used";
        if (count == 4)
            WriteInfoLine(Fmt::Format("%d %d %d [%7.3lf %7.3lf %7.3lf ]%s   {To mic%d %6.3lf %s}   %s", s.triad[0],
                                      s.triad[1], s.triad[2], s.x, s.y, s.z, selected, s.check1, s.error1,
                                      s.check1Ok ? "OK" : "No", used));
        else
            WriteInfoLine(
                Fmt::Format("%d %d %d [%7.3lf %7.3lf %7.3lf ]%s   {To mic%d %6.3lf %s}   {To mic%d %6.3lf %s}   "
                            "Averror= %6.3lf   %s",
                            s.triad[0], s.triad[1], s.triad[2], s.x, s.y, s.z, selected, s.check1, s.error1,
                            s.check1Ok ? "OK" : "No", s.check2, s.error2, s.check2Ok ? "OK" : "No", s.meanError, used));
    }
    // The limit grows with the distance from the microphone, as the same scatter turns the azimuth
    // less from afar: at 10 m it is about 0.175 m.
    if (radius <= range * kAcceptedSpread) {
        WriteInfoLine(
            Fmt::Format("Azimuth of mic %d based on X= %.3lf, Y= %.3lf, Z= %.3lf", m, mean.x, mean.y, mean.z));
        WriteInfoLine(Fmt::Format("Solutions %d fitting radius of %.3lf", fitting, radius));
        double value = 0.0;
        AzimuthTo(m, mean.x, mean.y, value);
        return found(value);
    }
    WriteInfoLine(Fmt::Format("Solutions %d fitting radius of %.3lf - unacceptable variation", fitting, radius));
    return notFound();
}
