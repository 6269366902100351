// The bat-position solver: turns the arrival times of one fix into the
// bat's position, its dilution and the microphones' bearings.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "positions/TdoaQuadruple.h"
#include "positions/Tracker.h"
#include "positions/TrackerTextFile.h"

namespace {

// The dilution check's disturbances: one arrival 10 us late, one speed of
// sound 0.01 m/s high.
constexpr int kDilutionMicroseconds = 10;
constexpr double kDilutionSpeed = 0.01;

using Fmt = TrackerTextFile;

// Whole microseconds of a time in milliseconds, rounded half away from zero.
std::int64_t Microseconds(double milliseconds) { return std::llround(milliseconds * 1000.0); }

// The microsecond counts are subtracted before the conversion, so large absolute times cost the
// small difference no precision. The result is negative when the first time is the earlier one:
// -2500 us gives -0.0025.
double Seconds(const VRT64& later, const VRT64& earlier) {
    return static_cast<double>(later.GetValue() - earlier.GetValue()) / 1e6;
}

}  // namespace

// Returns -1 when fewer than four channels are valid or none of them is the base, 0 when no
// plausible position results, and 1 after a solution. Results are left in members, so after -1 or
// 0 those of an earlier fix are still there.
int Tracker::SolveFix() {
    int valid = 0, reference = 0, earliest = 0;
    for (int k = 1; k <= n_; ++k) {
        const TrackerChannel& c = Ch(k);
        if (!c.validInFix) continue;
        ++valid;
        if (c.isBase == 1) reference = k;
        // The strict comparison keeps the lowest channel number among equal starts.
        if (earliest == 0 || c.callStart < Ch(earliest).callStart) earliest = k;
    }
    if (valid < 4 || reference == 0) return -1;
    const VRT64 tMin = Ch(earliest).callStart;
    const std::int64_t xMin = Microseconds(Ch(earliest).xShift);

    // The working positions are the referenced ones while bats are solved.
    for (int k = 1; k <= n_; ++k) {
        // SolveQuadruple reads refX to refZ while ScoreCandidates and ComputeBearing read x to z,
        // so both sets must agree before any solving. The earlier working position is overwritten
        // and not restored.
        TrackerChannel& c = Ch(k);
        if (!c.referenced) continue;
        c.x = c.refX;
        c.y = c.refY;
        c.z = c.refZ;
    }
    candidates_.clear();
    inSolutionCount_ = 0;
    for (int k = 1; k <= n_; ++k) {
        TrackerChannel& c = Ch(k);
        if (c.validInFix) {
            // Arrivals are rebuilt from the correlation shifts, with the earliest channel landing
            // exactly on tMin. If its xShift is 2 ms and another's is 0.5 ms, the other arrives
            // 1500 us after tMin; a smaller shift means a later arrival.
            c.relativeArrival = VRT64(tMin.GetValue() - Microseconds(c.xShift) + xMin);
            c.inSolution = 1;
            ++inSolutionCount_;
        } else {
            // Replaces the value of an earlier fix; inSolution = 0 keeps the channel out of the
            // scoring.
            c.relativeArrival = tMin;
            c.inSolution = 0;
        }
    }
    for (int a = 1; a <= n_; ++a)
        for (int b = a + 1; b <= n_; ++b)
            for (int c = b + 1; c <= n_; ++c)
                for (int d = c + 1; d <= n_; ++d)
                    if (Ch(a).validInFix && Ch(b).validInFix && Ch(c).validInFix && Ch(d).validInFix)
                        SolveQuadruple(a, b, c, d);
    // Must precede the choice, which reads the outside flag, pair counts and residuals filled in
    // here.
    ScoreCandidates();
    WriteCandidates("Choice");
    double x = 0.0, y = 0.0, z = 0.0;
    if (!ChooseCandidate(x, y, z)) {
        WriteInfoLine("No valid positions found");
        return 0;
    }
    KeepChosen();
    // Comes after KeepChosen because its trials overwrite chosen_ for a while. It puts chosen_
    // back, but candidates_ then holds the last trial instead of the candidates of this fix.
    CheckDilution(chosen_.a, chosen_.b, chosen_.c, chosen_.d, x, y, z);
    WriteInfoLine(Fmt::Format(
        "Chosen\t%d %d %d %d\t%10.2lf\t%10.2lf\t%10.2lf\t%12.6lf\t%8.3lf\t%8.3lf\t%8.3lf\t%8.3lf\t%8.3lf", chosen_.a,
        chosen_.b, chosen_.c, chosen_.d, x, y, z, chosen_.meanResidual, dopTime_, dopX_, dopY_, dopZ_, dopSpeed_));
    for (int k = 1; k <= n_; ++k) {
        if (!Ch(k).oriented) continue;
        double distance = 0.0, offAxis = 0.0, aroundAxis = 0.0;
        ComputeBearing(k, x, y, z, distance, offAxis, aroundAxis);
        WriteInfoLine(Fmt::Format("Mic\t%d\t%8.2lf\t%8.1lf\t%8.1lf", k, distance, offAxis, aroundAxis));
    }
    const TrackerChannel& ref = Ch(reference);
    const double dx = x - ref.x, dy = y - ref.y, dz = z - ref.z;
    // A speed of 0 gives no usable travel time: the emission is then taken
    // as the arrival rather than a time that is not a number.
    const double travelMs =
        ref.speedOfSound > 0.0 ? std::sqrt(dx * dx + dy * dy + dz * dz) / ref.speedOfSound * 1000.0 : 0.0;
    // Steps back from the arrival at the base channel by the sound's travel time: 3.4 m at 340 m/s
    // is 10 ms, so 10000 us are subtracted.
    emissionTime_ = VRT64(ref.relativeArrival.GetValue() - Microseconds(travelMs));
    return 1;
}

// Appends one candidate per root and clears nothing, so the caller must empty candidates_ before a
// new series. A channel that is out of range, not referenced or not valid in the fix ends it with
// false and adds nothing.
bool Tracker::SolveQuadruple(int a, int b, int c, int d) {
    const int group[4] = {a, b, c, d};
    double mic[4][3], speed[4], tau[4];
    for (int i = 0; i < 4; ++i) {
        if (!InRange(group[i])) return false;
        const TrackerChannel& ch = Ch(group[i]);
        if (!ch.referenced || !ch.validInFix) return false;
        mic[i][0] = ch.refX;
        mic[i][1] = ch.refY;
        mic[i][2] = ch.refZ;
        speed[i] = ch.speedOfSound;
        // Arrivals count from the first microphone of the group, so tau[0] is 0.
        tau[i] = Seconds(ch.relativeArrival, Ch(a).relativeArrival);
    }
    TdoaRoot roots[4];
    int discarded = 0;
    const int count = SolveTdoaQuadruple(mic, speed, tau, roots, discarded);
    for (int k = 0; k < count; ++k) {
        BatPos p;
        p.x = roots[k].x;
        p.y = roots[k].y;
        p.z = roots[k].z;
        p.a = a;
        p.b = b;
        p.c = c;
        p.d = d;
        p.travelTime = roots[k].travelTime;
        candidates_.push_back(p);
    }
    return count > 0;
}

// Rates each candidate by how well it predicts the arrival differences between all pairs of
// microphones in the solution. Differences are compared because the unknown emission time cancels
// out in them.
void Tracker::ScoreCandidates() {
    std::vector<int> used;
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).referenced && Ch(k).inSolution) used.push_back(k);
    for (BatPos& p : candidates_) {
        p.outside = IsPlausible(p.x, p.y, p.z) ? 0 : 1;
        auto inGroup = [&](int k) { return k == p.a || k == p.b || k == p.c || k == p.d; };
        p.others = 0;
        for (int k : used)
            if (!inGroup(k)) ++p.others;
        // Travel times from the candidate to each microphone.
        std::vector<double> travel(used.size());
        for (std::size_t i = 0; i < used.size(); ++i) {
            const TrackerChannel& m = Ch(used[i]);
            const double dx = p.x - m.x, dy = p.y - m.y, dz = p.z - m.z;
            // Uses each microphone's own speed of sound, so a disturbed speed in CheckDilution
            // affects the scores as well as the roots.
            travel[i] = std::sqrt(dx * dx + dy * dy + dz * dz) / m.speedOfSound;
        }
        double sum = 0.0, otherSum = 0.0;
        int pairs = 0, otherPairs = 0;
        for (std::size_t i = 0; i < used.size(); ++i)
            for (std::size_t j = i + 1; j < used.size(); ++j) {
                const double predicted = travel[j] - travel[i];
                const double measured = Seconds(Ch(used[j]).relativeArrival, Ch(used[i]).relativeArrival);
                const double residual = std::fabs(predicted - measured);
                sum += residual;
                ++pairs;
                // Pairs inside the group were used to find the candidate and say little about its
                // quality, so pairs with at least one outside microphone are also summed apart.
                // Five microphones make 10 pairs: 6 inside the group and 4 others.
                if (!inGroup(used[i]) || !inGroup(used[j])) {
                    otherSum += residual;
                    ++otherPairs;
                }
            }
        p.pairs = pairs;
        p.otherPairs = otherPairs;
        p.meanResidual = pairs > 0 ? sum / pairs : 0.0;
        // Without other pairs this is 0, which would look like a perfect fit; ChooseCandidate
        // therefore tests otherPairs first.
        p.meanOtherResidual = otherPairs > 0 ? otherSum / otherPairs : 0.0;
    }
}

namespace {
// Hostile time differences can give travel times far outside any int:
// those are written at the limit instead of converting out of range.
int SaturatedInt(double v) {
    // The negated comparison also catches a value that is not a number, which becomes 0. The
    // lowest int is written as a difference because 2147483648 does not fit an int before the
    // minus sign applies.
    if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
    if (v >= 2147483647.0) return 2147483647;
    return static_cast<int>(v);
}
}  // namespace

void Tracker::WriteCandidates(const std::string& label) {
    if (infoPath_.empty()) return;
    for (const BatPos& p : candidates_)
        WriteInfoLine(Fmt::Format("%-15s\t%d %d %d %d\t%10.2lf\t%10.2lf\t%10.2lf\t%d\t%d\t%d\t%10.2lg\t%d\t%10.2lg\t%d",
                                  label.c_str(), p.a, p.b, p.c, p.d, p.x, p.y, p.z, p.others, p.outside, p.pairs,
                                  p.meanResidual, p.otherPairs, p.meanOtherResidual,
                                  SaturatedInt(p.travelTime * 1000000.0 + 0.5)));
}

int Tracker::ChooseCandidate(double& x, double& y, double& z) {
    const BatPos* best = nullptr;
    // The candidate that best fits the channels outside its own group.
    for (const BatPos& p : candidates_)
        if (p.outside == 0 && p.otherPairs > 0 && (!best || p.meanOtherResidual < best->meanOtherResidual)) best = &p;
    if (!best) {
        // Without further channels to judge by: the only plausible one, or
        // the highest of them (bats fly above the array).
        for (const BatPos& p : candidates_)
            if (p.outside == 0 && (!best || p.z > best->z)) best = &p;
    }
    if (!best) return 0;
    // A copy, not a pointer, because CheckDilution clears candidates_ while the choice is still
    // needed.
    chosen_ = *best;
    x = best->x;
    y = best->y;
    z = best->z;
    return 1;
}

void Tracker::KeepChosen() {
    batX_ = chosen_.x;
    batY_ = chosen_.y;
    batZ_ = chosen_.z;
    batChannels_[0] = chosen_.a;
    batChannels_[1] = chosen_.b;
    batChannels_[2] = chosen_.c;
    batChannels_[3] = chosen_.d;
    batOthers_ = chosen_.others;
    batResidual_ = chosen_.meanResidual;
}

// Disturbs one arrival or one speed at a time, solves the same four microphones again and measures
// how far the chosen position moves. The largest shift over the four counts. The disturbed channel
// values are put back after each trial.
void Tracker::CheckDilution(int a, int b, int c, int d, double x, double y, double z) {
    double time = 0.0, ddx = 0.0, ddy = 0.0, ddz = 0.0, speed = 0.0;
    const BatPos kept = chosen_;
    // Solves the group again and returns the displacement of its choice.
    auto resolve = [&](const std::string& label, double& dx, double& dy, double& dz) {
        candidates_.clear();
        SolveQuadruple(a, b, c, d);
        ScoreCandidates();
        WriteCandidates(label);
        double nx = 0.0, ny = 0.0, nz = 0.0;
        // A negative distance marks a trial without a plausible position; the callers skip it, so
        // it does not raise the dilution.
        if (!ChooseCandidate(nx, ny, nz)) return -1.0;
        dx = std::fabs(nx - x);
        dy = std::fabs(ny - y);
        dz = std::fabs(nz - z);
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    for (int q : {a, b, c, d}) {
        TrackerChannel& ch = Ch(q);
        ch.savedArrival = ch.relativeArrival;
        ch.relativeArrival = VRT64(ch.relativeArrival.GetValue() + kDilutionMicroseconds);
        double dx = 0.0, dy = 0.0, dz = 0.0;
        const double moved = resolve(Fmt::Format("DOPcheckT %d", q), dx, dy, dz);
        if (moved >= 0.0) {
            time = std::max(time, moved);
            // Each axis keeps its own maximum, so the three values may come from different
            // microphones and need not combine to time.
            ddx = std::max(ddx, dx);
            ddy = std::max(ddy, dy);
            ddz = std::max(ddz, dz);
        }
        // Restored before the speed is changed, so that the second trial shows the effect of the
        // speed alone.
        ch.relativeArrival = ch.savedArrival;

        const double savedSpeed = ch.speedOfSound;
        ch.speedOfSound += kDilutionSpeed;
        const double movedBySpeed = resolve(Fmt::Format("DOPcheckC %d", q), dx, dy, dz);
        if (movedBySpeed >= 0.0) speed = std::max(speed, movedBySpeed);
        ch.speedOfSound = savedSpeed;
    }
    // The trials went through ChooseCandidate, which replaced chosen_; the caller still writes the
    // original choice to the info file.
    chosen_ = kept;
    // Metres to centimetres: a shift of 0.012 m is kept as 1.2.
    dopTime_ = time * 100.0;
    dopX_ = ddx * 100.0;
    dopY_ = ddy * 100.0;
    dopZ_ = ddz * 100.0;
    dopSpeed_ = speed * 100.0;
}

// Returns 0 and leaves the outputs alone for a channel that is out of range or has no orientation.
// The channel keeps its angles in radians, while the output parameters are in degrees.
int Tracker::ComputeBearing(int channel, double x, double y, double z, double& distance, double& offAxis,
                            double& aroundAxis) {
    if (!InRange(channel) || !Ch(channel).oriented) return 0;
    TrackerChannel& m = Ch(channel);
    double vx = x - m.x, vy = y - m.y, vz = z - m.z;
    m.batDistance = std::sqrt(vx * vx + vy * vy + vz * vz);
    m.travelTime = m.batDistance / m.speedOfSound * 1000.0;
    // Turn the microphone's axis onto +y, then the bat into the x-y plane.
    calc_.RotateAboutZ(&vx, &vy, &vz, std::numbers::pi / 2.0 - m.azimuth);
    calc_.RotateAboutX(&vx, &vy, &vz, -m.elevation);
    const double h = std::atan2(vz, vx);
    calc_.RotateAboutY(&vx, &vy, &vz, h);
    // After the turn by h the bat has z = 0 and x not below 0, so this angle from the axis lies
    // between 0 and pi; its sign comes from around.
    double from = std::atan2(vx, vy);
    // Counts from straight above the axis towards +x: above is 0, +x is 90 degrees, below is 180.
    // Values past pi wrap, so 225 degrees becomes -135. A negative result means the bat is on the
    // -x side, and from then turns negative too.
    double around = std::numbers::pi / 2.0 - h;
    if (around > std::numbers::pi) around -= 2.0 * std::numbers::pi;
    if (around < 0.0) from = -from;
    m.offAxisAngle = from;
    m.aroundAxisAngle = around;
    m.bearingComputed = 1;
    distance = m.batDistance;
    offAxis = from * kDegreesPerRadian;
    aroundAxis = around * kDegreesPerRadian;
    return 1;
}

// Needs the dopTime_ of the current fix, so it belongs after SolveFix. The maxima take a pass of
// their own because each weight uses the final maxFrequencyRatio_.
void Tracker::ComputeFixWeights() {
    maxFrequencyRatio_ = 0.0;
    maxDuration_ = 0.0;
    maxDots_ = 0;
    for (int k = 1; k <= n_; ++k) {
        const TrackerChannel& c = Ch(k);
        if (!c.inSolution) continue;
        // Channels with fMin 0 are passed over to avoid dividing by it. If no channel has a usable
        // fMin the ratio stays 0, and with it the weights and the quality.
        if (c.fMin > 0.0) maxFrequencyRatio_ = std::max(maxFrequencyRatio_, c.fMax / c.fMin);
        maxDuration_ = std::max(maxDuration_, c.duration);
        maxDots_ = std::max(maxDots_, c.nDots);
    }
    std::vector<double> weights;
    for (int k = 1; k <= n_; ++k) {
        TrackerChannel& c = Ch(k);
        c.weight = 0.0;
        if (!c.inSolution) continue;
        if (c.isBase)
            c.weight = c.nDots * maxFrequencyRatio_;
        else if (c.avDeviation > 0.0)  // a file may write 0: no measure of fit, no weight
            c.weight = c.nCorrelated * maxFrequencyRatio_ * 100.0 / c.avDeviation;
        if (c.weight > 0.0) weights.push_back(c.weight);
    }
    double fourth = 0.0;
    if (weights.size() >= 4) {
        std::sort(weights.begin(), weights.end(), std::greater<double>());
        // A position takes four microphones, so the fourth largest weight sets the quality: 90,
        // 70, 50, 40 and 10 give 40, and a dopTime_ of 8 makes the quality 5. Fewer than four
        // positive weights give 0.
        fourth = weights[3];
    }
    // A time displacement of 0 leaves what the division gives (infinity).
    quality_ = fourth > 0.0 ? fourth / dopTime_ : 0.0;
}
