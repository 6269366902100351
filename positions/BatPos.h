#pragma once
// One candidate position of a bat for the current fix, with the channels it
// was computed from and how well it fits the other channels. Plain record.
struct BatPos {
    double x = 0.0;  // m, reference frame
    double y = 0.0;
    double z = 0.0;
    int a = 0;  // channel whose arrival time is the origin of the time differences
    int b = 0;
    int c = 0;
    int d = 0;
    int outside = 0;                 // 1 when the candidate is not plausible
    int others = 0;                  // channels in the solution besides a to d
    double meanResidual = 0.0;       // s, over all channel pairs
    double meanOtherResidual = 0.0;  // s, over pairs with a channel besides a to d
    int pairs = 0;
    int otherPairs = 0;
    double travelTime = 0.0;  // s, from the candidate to microphone a
};
