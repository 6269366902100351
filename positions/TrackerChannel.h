#pragma once
// One microphone (channel) of the tracker: its position in the solver's
// frame and in the reference frame, its flags, its orientation and the
// values of the current fix. Owned by Tracker; plain value record.
//
// Units: metres, radians, metres per second; times as VRT64 (microseconds).
#include "core/VRT64.h"

struct TrackerChannel {
    int resolved = 0;  // has a position in the solver's frame
    double x = 0.0;    // working position (m)
    double y = 0.0;
    double z = 0.0;
    double refX = 0.0;  // position in the reference frame (m)
    double refY = 0.0;
    double refZ = 0.0;
    double speedOfSound = 0.0;  // m/s
    int exists = 0;             // has a distance, a coordinate or a position
    int measuredDistances = 0;
    VRT64 savedArrival;  // copy of the relative arrival time (dilution check)
    int bearingComputed = 0;
    double azimuth = 0.0;    // microphone axis (radians, counter-clockwise from +x)
    double elevation = 0.0;  // microphone axis (radians, upward)
    // The current fix as this microphone sees it.
    double offAxisAngle = 0.0;     // angle of the bat from the axis (radians, signed)
    double batDistance = 0.0;      // m
    double travelTime = 0.0;       // ms
    double aroundAxisAngle = 0.0;  // angle of the bat about the axis (radians)
    double weight = 0.0;
    // The TDOA line of the current fix.
    int divrat = 0;
    int isBase = 0;
    int excluded = 0;
    double duration = 0.0;  // ms
    int nCorrelated = 0;
    int nDots = 0;
    double fMax = 0.0;  // kHz
    double fMin = 0.0;  // kHz
    double avDeviation = 0.0;
    double vShift = 0.0;
    double xShift = 0.0;  // ms
    VRT64 callStart;
    int validInFix = 0;
    VRT64 relativeArrival;
    int inSolution = 0;
    int referenced = 0;
    int withZ = 0;  // a z coordinate was given
    int oriented = 0;
};
