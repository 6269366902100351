#include "formats/VRfilterResult.h"

VRfilterResult::VRfilterResult() = default;

VRfilterResult::~VRfilterResult() = default;

// Field by field: the engine clears its record after every call it sends,
// and a fresh record made, copied over and thrown away (its name string
// with it) costs several times the stores.
void VRfilterResult::Clear() {
    Passed = TestsPassed = Decided = 0;
    FileName.clear();
    N = Ntbc = 0;
    FirstDot = LastDot = 0;
    StartTime = EndTime = VRT64();
    Dur = Fc = Tc = Sc = Dc = 0;
    Fknee = Tknee = 0;
    Fmean = Fmin = Fmax = Sweep = 0;
    S1 = Pmc = 0;
    TBC = Prev = Next = 0;
    Qual = Qk = 0;
    HasH2 = H2FirstDot = H2Dur = 0;
    HasH3 = H3FirstDot = H3Dur = 0;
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
