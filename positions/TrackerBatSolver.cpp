// The bat-position solver: turns the arrival times of one fix into the
// bat's position, its dilution and the microphones' bearings. Not built
// yet: no fix is solved, so the bat position file holds each fix's P line
// followed by an empty line.
#include "positions/Tracker.h"

int Tracker::SolveFix() { return -1; }

void Tracker::ComputeFixWeights() {}
