#pragma once
// One candidate aiming point when a microphone's azimuth is resolved from
// four or five distances: the point from one triad of the specifying
// microphones and how well the remaining ones confirm it. All zeros when new.
struct AziSolution {
    double x = 0.0;  // m
    double y = 0.0;
    double z = 0.0;
    int selected = 0;  // chosen by the "<" or ">" rule
    int triad[3] = {0, 0, 0};
    int check1 = 0;  // check channels (the second only with five distances)
    int check2 = 0;
    double error1 = 0.0;  // m: |distance to the point - specified distance|
    double error2 = 0.0;
    int check1Ok = 0;
    int check2Ok = 0;
    double meanError = 0.0;  // m
    int fits = 0;            // selected and every check within tolerance
};
