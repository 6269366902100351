// The filter engine's fragment, call and sequence steps of the filter-file
// modes, and the measuring of calls.
//
// Provisional forms: the call rate set-up and the fragment list are
// complete; measuring, the fragment and call parsers and the ring-full
// handling of these modes are stand-ins that keep every dot flowing (closed
// fragments wait in FragmentList, a full ring releases everything waiting,
// the end of input turns off what no call claimed) until the call steps
// replace them.
#include "core/ProgramLog.h"
#include "filtering/VRfilterSlave.h"

void VRfilterSlave::SetupCallRate() {
    RateCalls = 1;
    CallGap = 0;
    if (FilterMode == kModeFilterFile || FilterMode == kModeScan) {
        CallGap = 10000;
        if ((Filter.rejectfirst || Filter.rejectsecond) && Filter.minCallGap < 10000)
            CallGap = Filter.minCallGap;
        if (Filter.useCallsPerTime && Filter.minNcalls >= 2 && Filter.minNcalls <= 100)
            RateCalls = Filter.minNcalls;
    }
}

void VRfilterSlave::AddFragment() {
    FragmentList.push_back(OpenFragment);
    LogFlowF(0, "FragmentList.AddTail @ st = %d, T = %f", OpenFragment.st,
             (OpenFragment.StartTime - RecordingStart).GetValue() / 1e6);
}

void VRfilterSlave::ParseFragments() {}

void VRfilterSlave::ParseHorseshoeFragments() {}

void VRfilterSlave::ParseHorseshoeCalls(const VRfilterFragment*, int) {}

void VRfilterSlave::ActFilterCleanup(int final) {
    LogFlowF(0, "ActFilterCleanup start");
    if (!final) {
        ReleaseDots(BufN, 1);
        LogFlowF(0, "ActFilterCleanup end for making room");
        return;
    }
    // Everything after the last closed fragment, an open one included, ends off.
    for (int p = Wrap(CleanupPos + 1); p != BufHead; p = Wrap(p + 1)) DotFlags[p] = 1;
    CleanupPos = BufHead;
    ReleaseDots(BufN, 1);
    LogFlowF(0, "ActFilterCleanup end");
}

void VRfilterSlave::MeasureCall(VRfilterResult&) {}
