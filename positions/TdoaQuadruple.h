#pragma once
// The closed-form bat position from the arrival times of one call at four
// microphones. Pure arithmetic on doubles: no tracker state, no files.
//
// Microphone 0 is the origin of the time differences: tau[i] is the arrival
// time at microphone i minus that at microphone 0 (s; tau[0] is ignored).
// speed[i] is the speed of sound on the way to microphone i (m/s). Each
// root is a position (m, the frame of mic) and the travel time r (s) from
// the bat to microphone 0.
//
// A root is kept only when every travel time it implies (r for microphone
// 0, r + tau[i] for the others) is not negative: a negative one would put
// the call's arrival before its emission, so such a root is a spurious
// branch of the squared distance equations.
struct TdoaRoot {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double travelTime = 0.0;  // s, to microphone 0
};

// Fills out[0 .. result-1] in the root finder's order and returns how many;
// discarded counts the roots dropped for a negative travel time. 0 roots
// when the microphones' geometry cannot be inverted (coplanar with 0) or the
// polynomial has no real root.
int SolveTdoaQuadruple(const double mic[4][3], const double speed[4], const double tau[4], TdoaRoot out[4],
                       int& discarded);
