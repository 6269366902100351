#pragma once
// The report that ends every main drawing pass of a zero-crossing painter:
// how many dots the plot drew or counted, the painter's view state (with
// the first and last shown dot) and the averaged measures of the calls
// shown (an empty result when measures are off).
//
// Posted as the typed payload of a VyrThread block message (word
// VyrThread::kBlock256, long kCode); the view takes it and owns it.
#include "display/VRviewstate.h"
#include "formats/VRfilterResult.h"

struct MeasuredCallReport {
    static constexpr int kCode = 10;
    int dotsShown = 0;
    VRviewstate state;
    VRfilterResult result;
};
