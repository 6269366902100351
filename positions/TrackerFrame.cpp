// The reference frame (R lines), the bat plane (P lines) and the
// plausibility test of bat positions.
#include <cmath>
#include <numbers>

#include "positions/Matrix.h"
#include "positions/Tracker.h"
#include "positions/TrackerTextFile.h"

namespace {

using Fmt = TrackerTextFile;

constexpr double kPlausibleRange = 300.0;  // m

}  // namespace

void Tracker::RotateAboutX(double angle) {
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).resolved) calc_.RotateAboutX(&Ch(k).x, &Ch(k).y, &Ch(k).z, angle);
}

void Tracker::RotateAboutY(double angle) {
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).resolved) calc_.RotateAboutY(&Ch(k).x, &Ch(k).y, &Ch(k).z, angle);
}

void Tracker::RotateAboutZ(double angle) {
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).resolved) calc_.RotateAboutZ(&Ch(k).x, &Ch(k).y, &Ch(k).z, angle);
}

void Tracker::LevelArray() {
    // The plane A x + B y + C z + D = 0 through three microphones, from the
    // determinants of their positions; the last triple counts.
    double a = 0.0, b = 0.0, c = 0.0;
    for (int i = 1; i <= n_; ++i)
        for (int j = i + 1; j <= n_; ++j)
            for (int k = j + 1; k <= n_; ++k) {
                if (!Ch(i).resolved || !Ch(j).resolved || !Ch(k).resolved) continue;
                Matrix m(3, 3);
                const int rows[3] = {i, j, k};
                for (int r = 0; r < 3; ++r) {
                    m.Set(r, 0, Ch(rows[r]).x);
                    m.Set(r, 1, Ch(rows[r]).y);
                    m.Set(r, 2, Ch(rows[r]).z);
                }
                Matrix t(m);
                t.RotateColumnsLeft();
                t.SetColumn(2, 1.0);
                t.Determinant(a);
                t = m;
                t.RotateColumnsRight();
                t.SetColumn(2, 1.0);
                t.Determinant(b);
                t = m;
                t.SetColumn(2, 1.0);
                t.Determinant(c);
            }
    // Turn the plane's upward normal onto +z: about y until it has no x
    // part, then about x until it has no y part. The second angle is taken
    // from the normal as the first turn left it, so a plane tilted both ways
    // ends level too.
    if (c < 0.0) {
        a = -a;
        b = -b;
        c = -c;
    }
    const double aboutY = -std::atan2(a, c);
    calc_.RotateAboutY(&a, &b, &c, aboutY);
    const double aboutX = std::atan2(b, c);
    RotateAboutY(aboutY);
    RotateAboutX(aboutX);
}

int Tracker::EstablishFrame(int origin, char axis, int axisChannel) {
    if (!InRange(origin) || !InRange(axisChannel)) return 0;
    LevelArray();
    return FinishFrame(Ch(origin).x, Ch(origin).y, Ch(origin).z, axis, axisChannel, 0.0);
}

int Tracker::EstablishFrameAt(double x0, double y0, double z0, char axis, int axisChannel, double extra) {
    if (!InRange(axisChannel)) return 0;
    LevelArray();
    return FinishFrame(x0, y0, z0, axis, axisChannel, extra);
}

int Tracker::FinishFrame(double shiftX, double shiftY, double shiftZ, char axis, int axisChannel, double extra) {
    for (int k = 1; k <= n_; ++k) {
        Ch(k).x -= shiftX;
        Ch(k).y -= shiftY;
        Ch(k).z -= shiftZ;
    }
    const double theta = std::atan2(Ch(axisChannel).y, Ch(axisChannel).x);
    double turn = 0.0;
    if (axis == 'x' || axis == 'X')
        turn = -theta + extra;
    else if (axis == 'y' || axis == 'Y')
        turn = std::numbers::pi / 2.0 - theta + extra;
    else
        return 0;
    RotateAboutZ(turn);
    for (int k = 1; k <= n_; ++k) {
        TrackerChannel& c = Ch(k);
        if (!c.exists) continue;
        c.referenced = 1;
        c.refX = c.x;
        c.refY = c.y;
        c.refZ = c.z;
        WriteInfoLine(Fmt::Format("Ch%d @ %7.3lf, %7.3lf, %7.3lf", k, c.x, c.y, c.z));
    }
    return 1;
}

void Tracker::SetPlane(int side, double offset, const std::vector<int>& channels) {
    planeA_ = planeB_ = planeC_ = 0.0;
    planeSide_ = 0;
    if (channels.size() > static_cast<std::size_t>(n_)) return;
    std::vector<double> x, y, z;
    for (int k : channels) {
        if (!InRange(k)) return;
        x.push_back(Ch(k).x);
        y.push_back(Ch(k).y);
        z.push_back(Ch(k).z);
    }
    FitPlane(static_cast<int>(channels.size()), x.data(), y.data(), z.data(), planeA_, planeB_, planeC_);
    planeSide_ = side;
    planeC_ += offset;
}

int Tracker::FitPlane(int count, const double* x, const double* y, const double* z, double& a, double& b, double& c) {
    a = b = c = 0.0;
    if (count <= 0) return 1;
    if (count == 1) {
        c = z[0];
        return 1;
    }
    if (count == 2) {
        if (x[0] == x[1] && y[0] == y[1] && z[0] == z[1]) return 0;
        // A third point beside the first, at right angles to the line
        // (turned clockwise) and at its height: the plane holds the line and
        // is level across it.
        const double dx = x[1] - x[0], dy = y[1] - y[0];
        const double px[3] = {x[0], x[1], x[0] + dy};
        const double py[3] = {y[0], y[1], y[0] - dx};
        const double pz[3] = {z[0], z[1], z[0]};
        return FitPlane(3, px, py, pz, a, b, c);
    }
    if (count == 3) {
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (x[i] == x[j] && y[i] == y[j]) return 0;  // equal points, or one above the other
        const double o = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        if (o == 0.0) return 0;
        const double bb = ((z[2] - z[0]) * (x[1] - x[0]) - (z[1] - z[0]) * (x[2] - x[0])) / o;
        const double aa = x[1] != x[0] ? ((z[1] - z[0]) - (y[1] - y[0]) * bb) / (x[1] - x[0])
                                       : ((z[2] - z[0]) - (y[2] - y[0]) * bb) / (x[2] - x[0]);
        a = aa;
        b = bb;
        c = z[0] - aa * x[0] - bb * y[0];
        return 1;
    }
    double mx = 0.0, my = 0.0, mz = 0.0;
    for (int i = 0; i < count; ++i) {
        mx += x[i];
        my += y[i];
        mz += z[i];
    }
    mx /= count;
    my /= count;
    mz /= count;
    double sxx = 0.0, syy = 0.0, sxy = 0.0, sxz = 0.0, syz = 0.0;
    for (int i = 0; i < count; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my, dz = z[i] - mz;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
        sxz += dx * dz;
        syz += dy * dz;
    }
    const double d = sxx * syy - sxy * sxy;
    if (d == 0.0 || syy == 0.0) return 0;
    const double aa = (sxz * syy - syz * sxy) / d;
    const double bb = (syz - sxy * aa) / syy;
    a = aa;
    b = bb;
    c = mz - aa * mx - bb * my;
    return 1;
}

bool Tracker::IsPlausible(double x, double y, double z) const {
    int near = 0;
    for (int k = 1; k <= n_; ++k)
        if (DistanceToMic(k, {x, y, z}) <= kPlausibleRange) ++near;
    if (near <= 3) return false;
    const double plane = planeA_ * x + planeB_ * y + planeC_;
    if (planeSide_ > 0 && z <= plane) return false;
    if (planeSide_ < 0 && z >= plane) return false;
    return true;
}
