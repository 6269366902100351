#include "formats/VRfilterResult.h"

VRfilterResult::VRfilterResult() = default;

VRfilterResult::~VRfilterResult() = default;

void VRfilterResult::Clear() {
    const std::int32_t keepSt = st;
    const std::int32_t keepLine1 = Line1Height;
    const std::int32_t keepLine2 = Line2Height;
    const std::int32_t keepH2Last = H2LastDot;
    const std::int32_t keepH3Last = H3LastDot;
    *this = VRfilterResult();
    st = keepSt;
    Line1Height = keepLine1;
    Line2Height = keepLine2;
    H2LastDot = keepH2Last;
    H3LastDot = keepH3Last;
}

void VRfilterResult::Assign(const VRfilterResult& other) { *this = other; }

std::int32_t VRfilterResult::GetValue(const std::string& name) const {
    if (name == "Fc") return Fc;
    if (name == "Sc") return Sc;
    if (name == "Dur") return Dur;
    if (name == "Dc") return Dc;
    if (name == "Tc") return Tc;
    if (name == "Fk") return Fknee;
    if (name == "Tk") return Tknee;
    if (name == "Fmin") return Fmin;
    if (name == "Fmax") return Fmax;
    if (name == "Fmean") return Fmean;
    if (name == "Sweep") return Sweep;
    if (name == "S1") return S1;
    return 0;
}
