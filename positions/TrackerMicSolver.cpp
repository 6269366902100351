// Microphone positions from tape-measured distances (the F line): the best
// starting triad, placing the other microphones one by one, alignment to
// the fixing channels, refinement by coordinate descent and the distance
// reports.
#include <cmath>
#include <numbers>

#include "positions/Tracker.h"
#include "positions/TrackerTextFile.h"

namespace {

using Fmt = TrackerTextFile;

constexpr double kNoError = 1e100;    // worse than any error of a placed array
constexpr double kProbeStep = 0.001;  // m
// A run moves one coordinate by at most kMaxSteps probe steps, which is 500 * 0.001 = 0.5 m.
constexpr int kMaxRuns = 100;
constexpr int kMaxSteps = 500;

}  // namespace

double Tracker::PointDistance(const Point& p, const Point& q) {
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Tracker::MicDistance(int i, int j) const {
    return PointDistance({Ch(i).x, Ch(i).y, Ch(i).z}, {Ch(j).x, Ch(j).y, Ch(j).z});
}

double Tracker::DistanceToMic(int channel, const Point& p) const {
    return PointDistance({Ch(channel).x, Ch(channel).y, Ch(channel).z}, p);
}

// Returns 1 when the array is placed and refined, 0 when a check or the placement fails; the
// reason goes to the information report. Used is changed on the way: the merged distances replace
// the separate directions, and the later steps rely on that symmetry. Heights are not solved by
// the placement, which reads z as given; only the refinement moves them.
int Tracker::SolveMicPositions() {
    WriteInfoLine("Calculating mic positions");

    // One distance per pair: the mean of both directions, or nothing when
    // they disagree beyond the tolerances.
    for (int i = 1; i <= n_; ++i)
        for (int j = i + 1; j <= n_; ++j) {
            const double a = Used(i, j), b = Used(j, i);
            if (a != 0.0 && b != 0.0) {
                const double mean = (a + b) / 2.0;
                Used(i, j) = Used(j, i) = mean;
                // The relative tolerance is a percentage of the mean. With 2.00 and 2.10 m, 1 %
                // and 0.05 m, the limit is 0.0205 + 0.05 = 0.0705 m; the difference of 0.10 m
                // exceeds it, so both directions go to 0, which stands for "not measured".
                if (std::fabs(a - b) > tolRelative_ * (a + b) / 2.0 / 100.0 + tolAbsolute_) {
                    WriteInfoLine(Fmt::Format("Discrepancy %6.3f from Ch%d to Ch%d", std::fabs(a - b), i, j));
                    Used(i, j) = Used(j, i) = 0.0;
                }
            } else if (a != 0.0) {
                Used(j, i) = a;
            } else if (b != 0.0) {
                Used(i, j) = b;
            }
        }
    // Counted only after the merge, so that a pair rejected there helps neither of its
    // microphones.
    for (int k = 1; k <= n_; ++k) Ch(k).measuredDistances = 0;
    for (int i = 1; i <= n_; ++i)
        for (int j = i + 1; j <= n_; ++j)
            if (Used(i, j) != 0.0) {
                ++Ch(i).measuredDistances;
                ++Ch(j).measuredDistances;
            }

    int existing = 0;
    for (int k = 1; k <= n_; ++k) {
        if (!Ch(k).exists) continue;
        ++existing;
        // The origin channel has three coordinates fixed, the axis channel two and the plane
        // channel one. Fixed coordinates and distances together must reach three: a plane channel
        // passes with two distances, a free channel needs three.
        const int fixed = k == originChannel_ ? 3 : k == axisChannel_ ? 2 : k == planeChannel_ ? 1 : 0;
        if (fixed + Ch(k).measuredDistances < 3) {
            WriteInfoLine(Fmt::Format("Ch%d with too few known params", k));
            return 0;
        }
        WriteInfoLine(Fmt::Format("Ch%d Fixed=%d, Meas=%d", k, fixed, Ch(k).measuredDistances));
    }
    WriteInfoLine(Fmt::Format("Channels with known positions = %d", existing));
    if (originChannel_ == 0) {
        WriteInfoLine("No channel fixed in 3 dimensions");
        return 0;
    }
    if (axisChannel_ == 0) {
        WriteInfoLine("No channel fixed in 2 dimensions");
        return 0;
    }
    if (planeChannel_ == 0) {
        WriteInfoLine("No channel fixed in 1 dimension");
        return 0;
    }

    WriteInfoLine("Finding best initial array");
    int best[3] = {0, 0, 0};
    int bestPairs = 0;
    double bestError = kNoError;
    // a < b < c visits each set of three channels once. The order within a set does not need
    // trying, because the result is turned and mirrored into the final frame later.
    for (int a = 1; a <= n_; ++a)
        for (int b = a + 1; b <= n_; ++b)
            for (int c = b + 1; c <= n_; ++c) {
                if (!Ch(a).exists || !Ch(b).exists || !Ch(c).exists) continue;
                int pairs = 0;
                double error = 0.0;
                if (!PlaceFromTriad(a, b, c, pairs, error)) {
                    WriteInfoLine(Fmt::Format("Cannot compute array using channels %d, %d, %d", a, b, c));
                    continue;
                }
                WriteInfoLine(Fmt::Format("Chs %d, %d, %d  Conf= %3d, Err= %18.14lf", a, b, c, pairs, error));
                // More pairs within tolerance come first and the error only breaks ties, so a
                // small mean error over few agreeing pairs cannot beat an array that fits more of
                // the measurements.
                if (pairs > bestPairs || (pairs == bestPairs && error < bestError)) {
                    bestPairs = pairs;
                    bestError = error;
                    best[0] = a;
                    best[1] = b;
                    best[2] = c;
                }
            }
    if (best[0] == 0) {
        WriteInfoLine("Cannot find any array solution");
        return 0;
    }
    WriteInfoLine(Fmt::Format("Best array Chs %d, %d, %d", best[0], best[1], best[2]));
    int pairs = 0;
    double error = 0.0;
    // Later trials have overwritten x, y and the resolved marks, so the winner must be placed
    // again before its coordinates are used.
    if (!PlaceFromTriad(best[0], best[1], best[2], pairs, error)) return 0;
    // Must come before RefineArray, which leaves the fixed coordinates where they are and so needs
    // them at 0 already.
    AlignToFixedChannels(originChannel_, axisChannel_, planeChannel_);
    auto writePositions = [this] {
        for (int k = 1; k <= n_; ++k)
            if (Ch(k).exists) WriteInfoLine(Fmt::Format("Ch%d @ %7.3lf, %7.3lf, %7.3lf", k, Ch(k).x, Ch(k).y, Ch(k).z));
    };
    writePositions();
    RefineArray();
    writePositions();
    WriteDistanceMatrices();
    return 1;
}

// Builds a whole array in a frame of its own: a at x = y = 0, b on the y axis, c from the two
// circles, then the rest one at a time. Only x, y and the resolved marks are written. On success
// pairs and error rate the array; on false they are left as they were and the coordinates may be
// half placed.
bool Tracker::PlaceFromTriad(int a, int b, int c, int& pairs, double& error) {
    double d = Used(a, b);
    if (d == 0.0) {
        WriteInfoLine(Fmt::Format("Chs %d, %d, %d  No p1 - p2 distance", a, b, c));
        return false;
    }
    // b goes onto +y at the horizontal part of its distance from a, as the
    // circle intersections below use horizontal radii: microphones at
    // different heights are then placed exactly, not left to the 1 mm steps
    // of the refinement (which can stall centimetres away).
    const double dz = Ch(b).z - Ch(a).z;
    // A distance of 5 m with 3 m of height between the two gives 4 m on the ground. If the heights
    // differ by as much as the distance or more, d stays as measured, which also keeps the root
    // real.
    if (d * d > dz * dz) d = std::sqrt(d * d - dz * dz);
    ClearResolved();
    Ch(a).x = 0.0;
    Ch(a).y = 0.0;
    Ch(b).x = 0.0;
    Ch(b).y = d;
    Ch(a).resolved = Ch(b).resolved = 1;
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    if (!IntersectCircles(a, b, c, x1, y1, x2, y2)) {
        WriteInfoLine(Fmt::Format("Chs %d, %d, %d  Cannot derive p3", a, b, c));
        return false;
    }
    // Both centres lie on x = 0, so the two solutions are mirror images and the first has x >= 0.
    // Either would do, as distances cannot tell them apart; AlignToFixedChannels picks the side at
    // the end.
    Ch(c).x = x1;
    Ch(c).y = y1;
    Ch(c).resolved = 1;

    // Each pass tries all open microphones but keeps only the best one, so that a poorly
    // determined microphone waits until more neighbours are in place. A pass resolves one channel,
    // finds none left or gives up, so the loop ends.
    for (;;) {
        bool unresolved = false;
        int bestChannel = 0, bestPairs = 0;
        double bestError = kNoError, bestX = 0.0, bestY = 0.0;
        for (int i = 1; i <= n_; ++i) {
            if (!Ch(i).exists || Ch(i).resolved) continue;
            unresolved = true;
            // The three nearest resolved microphones with a known distance.
            int near[3] = {0, 0, 0};
            for (int k = 1; k <= n_; ++k) {
                if (!Ch(k).resolved || Used(i, k) == 0.0) continue;
                const double r = Used(i, k);
                // Insertion into a list sorted by distance. Distances of 4, 2 and 3 m arriving in
                // that order give 4, then 2 4, then 2 3 4. Channel numbers start at 1, so 0 marks
                // an empty slot.
                for (int slot = 0; slot < 3; ++slot) {
                    if (near[slot] == 0 || r < Used(i, near[slot])) {
                        for (int s = 2; s > slot; --s) near[s] = near[s - 1];
                        near[slot] = k;
                        break;
                    }
                }
            }
            // Two circles leave two candidate points and the third distance decides between them,
            // so fewer than three neighbours are not enough. The channel gets another chance in
            // the next pass, when one more is resolved.
            if (near[2] == 0) continue;
            if (!IntersectCircles(near[0], near[1], i, x1, y1, x2, y2)) continue;
            const double target = Used(i, near[2]);
            const Point third{Ch(near[2]).x, Ch(near[2]).y, Ch(near[2]).z};
            // The nearest two neighbours give the points; the one whose distance to the third
            // neighbour is closer to the measured value is taken.
            const double miss1 = std::fabs(PointDistance({x1, y1, Ch(i).z}, third) - target);
            const double miss2 = std::fabs(PointDistance({x2, y2, Ch(i).z}, third) - target);
            if (miss1 < miss2) {
                Ch(i).x = x1;
                Ch(i).y = y1;
            } else {
                Ch(i).x = x2;
                Ch(i).y = y2;
            }
            int micPairs = 0;
            double micError = 0.0;
            // The trial coordinates are already in Ch(i), but it is not marked resolved, so they
            // do not affect the rating of the other candidates.
            EvaluateMic(i, micPairs, micError);
            if (micPairs > bestPairs || (micPairs == bestPairs && micError < bestError)) {
                bestChannel = i;
                bestPairs = micPairs;
                bestError = micError;
                bestX = Ch(i).x;
                bestY = Ch(i).y;
            }
        }
        if (!unresolved) break;
        // Channels are still open and none could be placed; another pass would see the same data
        // and fail in the same way.
        if (bestChannel == 0) {
            for (int i = 1; i <= n_; ++i)
                if (Ch(i).exists && !Ch(i).resolved) WriteInfoLine(Fmt::Format("Cannot resolve Mic %d", i));
            return false;
        }
        Ch(bestChannel).x = bestX;
        Ch(bestChannel).y = bestY;
        Ch(bestChannel).resolved = 1;
    }
    EvaluateArray(pairs, error);
    return true;
}

// Finds the x and y of c from its distances to a and b, with all three heights given. Subtracting
// the two circle equations leaves a straight line, which is put into the circle around b and
// solved as a quadratic. With a at (0, 0), b at (0, 4), equal heights and distances 5 and 3, k is
// 16, y0 is 4 and d is 36, giving (3, 4) and (-3, 4). False leaves the results untouched.
bool Tracker::IntersectCircles(int a, int b, int c, double& x1, double& y1, double& x2, double& y2) {
    const double ra = Used(a, c), rb = Used(b, c);
    if (ra == 0.0 || rb == 0.0) return false;
    const double xa = Ch(a).x, ya = Ch(a).y, za = Ch(a).z;
    const double xb = Ch(b).x, yb = Ch(b).y, zb = Ch(b).z;
    const double zc = Ch(c).z;
    const double dza = zc - za, dzb = zc - zb;
    const double k = 0.5 * (ra * ra - rb * rb + xb * xb - xa * xa + yb * yb - ya * ya + dzb * dzb - dza * dza);
    // The line is written as y = y0 + s * x, which divides by yb - ya. For equal y the form below,
    // x = x0 + s * y, divides by xb - xa instead.
    if (ya != yb) {
        const double y0 = k / (yb - ya);
        const double s = (xa - xb) / (yb - ya);
        const double m = 2.0 * (y0 * s - s * yb - xb);
        const double o = s * s + 1.0;
        const double d = m * m - 4.0 * o * (y0 * y0 - rb * rb + xb * xb - 2.0 * y0 * yb + yb * yb + dzb * dzb);
        // Negative means that the circles do not meet. Written as a negation so that a NaN is
        // refused too.
        if (!(d >= 0.0)) return false;
        x1 = (std::sqrt(d) - m) / (2.0 * o);
        x2 = (-m - std::sqrt(d)) / (2.0 * o);
        y1 = y0 + s * x1;
        y2 = y0 + s * x2;
        return true;
    }
    if (xa == xb) return false;  // both centres at one spot: no line to intersect on
    const double x0 = k / (xb - xa);
    const double s = (ya - yb) / (xb - xa);
    const double m = 2.0 * (x0 * s - s * xb - yb);
    const double o = s * s + 1.0;
    const double d = m * m - 4.0 * o * (x0 * x0 - rb * rb + xb * xb - 2.0 * x0 * xb + yb * yb + dzb * dzb);
    if (!(d >= 0.0)) return false;
    y1 = (std::sqrt(d) - m) / (2.0 * o);
    y2 = (-m - std::sqrt(d)) / (2.0 * o);
    x1 = x0 + s * y1;
    x2 = x0 + s * y2;
    return true;
}

// Rates all resolved microphones against the measured distances. pairs counts those within the
// tolerances; error is the mean square of the relative deviations, so long and short distances
// weigh alike. Measured 2.0 m against 2.1 m gives -0.1 / 2.05 = -0.049, squared 0.0024. Without a
// measured pair the error is 0, so read it together with pairs.
void Tracker::EvaluateArray(int& pairs, double& error) {
    pairs = 0;
    int count = 0;
    double sum = 0.0;
    for (int i = 1; i <= n_; ++i) {
        if (!Ch(i).resolved) continue;
        for (int j = i + 1; j <= n_; ++j) {
            if (!Ch(j).resolved || Used(i, j) == 0.0) continue;
            const double m = Used(i, j), c = MicDistance(i, j);
            if (tolRelative_ * (m + c) / 2.0 / 100.0 + tolAbsolute_ > std::fabs(m - c)) ++pairs;
            const double relative = (m - c) / ((m + c) / 2.0);
            sum += relative * relative;
            ++count;
        }
    }
    error = count ? sum / count : 0.0;
}

// The same rating for one microphone against the resolved ones. i itself need not be resolved,
// which lets PlaceFromTriad judge a trial position.
void Tracker::EvaluateMic(int i, int& pairs, double& error) {
    pairs = 0;
    int count = 0;
    double sum = 0.0;
    for (int j = 1; j <= n_; ++j) {
        if (j == i || !Ch(j).resolved || Used(i, j) == 0.0) continue;
        const double m = Used(i, j), c = MicDistance(i, j);
        if (tolRelative_ * (m + c) / 2.0 / 100.0 + tolAbsolute_ > std::fabs(m - c)) ++pairs;
        const double relative = (m - c) / ((m + c) / 2.0);
        sum += relative * relative;
        ++count;
    }
    error = count ? sum / count : 0.0;
}

void Tracker::AlignToFixedChannels(int origin, int axis, int plane) {
    // Copied before the loop, because the loop shifts the origin channel as well.
    const double xo = Ch(origin).x, yo = Ch(origin).y;
    // The angle from the direction of the axis channel to +y: a channel straight along +x from the
    // origin needs a quarter turn.
    const double turn = std::numbers::pi / 2.0 - std::atan2(Ch(axis).y - yo, Ch(axis).x - xo);
    for (int k = 1; k <= n_; ++k) {
        TrackerChannel& c = Ch(k);
        if (!c.exists) continue;
        c.x -= xo;
        c.y -= yo;
        calc_.RotateAboutZ(&c.x, &c.y, &c.z, turn);
    }
    // Rounding leaves the fixed coordinates a few ulps from 0; they are 0.
    Ch(origin).x = Ch(origin).y = 0.0;
    Ch(axis).x = 0.0;
    // A mirror must take the whole array along; changing the sign for one microphone would alter
    // its distances to the others.
    if (Ch(axis).y < 0.0)
        for (int k = 1; k <= n_; ++k)
            if (Ch(k).exists) Ch(k).y = -Ch(k).y;
    if (Ch(plane).x < 0.0)
        for (int k = 1; k <= n_; ++k)
            if (Ch(k).exists) Ch(k).x = -Ch(k).x;
}

// In each run every free coordinate is probed by +1 mm, the one with the strongest effect on the
// error is chosen, and it alone is moved for as long as the error falls. The search ends after a
// run without gain or after kMaxRuns. It needs the aligned array from AlignToFixedChannels.
void Tracker::RefineArray() {
    // Free coordinates: x of all but the origin and axis channels, y of all
    // but the origin, z of all but the three fixing channels.
    auto isFree = [this](int k, int var) {
        if (k == originChannel_) return false;
        if (var == 0) return k != axisChannel_;
        if (var == 1) return true;
        return k != axisChannel_ && k != planeChannel_;
    };
    auto coordinate = [this](int k, int var) -> double& { return var == 0 ? Ch(k).x : var == 1 ? Ch(k).y : Ch(k).z; };
    auto evaluate = [this] {
        int pairs = 0;
        double error = 0.0;
        EvaluateArray(pairs, error);
        return error;
    };

    double bestError = evaluate();
    double e = bestError;
    bool improved = true;
    int chosenMic = 0, chosenVar = -1;
    for (int run = 0;; ++run) {
        if (run == 0)
            WriteInfoLine(Fmt::Format("Run %d error = %18.14lf", run, e));
        else
            WriteInfoLine(Fmt::Format("Run %d Mic %d Var %c error = %18.14lf", run, chosenMic,
                                      chosenVar < 0 ? '?' : "xyz"[chosenVar], e));
        // Tested after the report line, so the run that brought no gain is still written.
        if (run > 0 && !improved) break;
        improved = false;

        double keptChange = 0.0;
        for (int k = 1; k <= n_; ++k) {
            if (!Ch(k).resolved) continue;
            for (int var = 0; var < 3; ++var) {
                if (!isFree(k, var)) continue;
                double& value = coordinate(k, var);
                const double saved = value;
                value += kProbeStep;
                const double change = evaluate() - bestError;
                value = saved;
                // Compared by size, not sign: a strong rise at +1 mm points to a gain in the other
                // direction.
                if (std::fabs(change) > std::fabs(keptChange)) {
                    keptChange = change;
                    chosenMic = k;
                    chosenVar = var;
                }
            }
        }
        if (chosenMic != 0) {
            // If +1 mm lowered the error the walk goes up, otherwise down.
            const double step = keptChange < 0.0 ? kProbeStep : -kProbeStep;
            double& value = coordinate(chosenMic, chosenVar);
            const double start = value;
            int steps = 0;
            for (int s = 0; s < kMaxSteps; ++s) {
                value += step;
                const double trial = evaluate();
                // Stops at the first step that does not strictly lower the error; bestError then
                // still belongs to the last accepted step.
                if (!(trial < bestError)) break;
                bestError = trial;
                ++steps;
            }
            // Takes back the rejected step and the rounding summed up on the way: from 1.200 with
            // three accepted upward steps the value becomes 1.203.
            value = start + steps * step;
            if (steps > 0) improved = true;
        }
        if (run + 1 >= kMaxRuns) break;
        e = bestError;
    }
}

// Raw may differ between the two directions, while the used and calculated tables are symmetric,
// so comparing the tables shows which measurements were averaged or dropped.
void Tracker::WriteDistanceMatrices() {
    auto report = [this](const char* title, auto cell) {
        WriteInfoLine(title);
        for (int i = 1; i <= n_; ++i) {
            std::string row = Fmt::Format("Ch%d\t", i);
            for (int j = 1; j <= n_; ++j) row += cell(i, j);
            WriteInfoLine(row);
        }
    };
    report("Distance matrix raw data", [this](int i, int j) { return Fmt::Format("%6.3lf\t", Raw(i, j)); });
    report("Distance matrix used data", [this](int i, int j) { return Fmt::Format("%6.3lf\t", Used(i, j)); });
    report("Distance matrix from calculated array",
           [this](int i, int j) { return Fmt::Format("%6.3lf\t", MicDistance(i, j)); });
    report("Distance matrix errors from original", [this](int i, int j) {
        // Calculated minus measured: a positive cell means that the array sets the two microphones
        // further apart than the tape did. A pair without a measurement shows 0 rather than a
        // false error.
        return Raw(i, j) == 0.0 ? Fmt::Format("%6d\t", 0) : Fmt::Format("%6.3lf\t", MicDistance(i, j) - Raw(i, j));
    });
}
