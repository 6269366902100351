/*
 * Blanks a step's switches, label and count; MeasureFlag keeps its value.
 */
#include "filtering/VRfilterOperation.h"

void VRfilterOperation::Reset() {
    Reload = Subset = Exclude = Keep = 0;
    Label.clear();
    Count = 0;
}
