// The filter engine's fragment, call and sequence steps of the filter-file
// and scan modes: short fragments are dropped and neighbours joined into
// call candidates; a candidate waits until the next one shows it complete,
// is checked for harmonic jumps, cut, measured and tested, thinned by the
// minimum-gap rules, and collected in a sequence where the time-between-
// calls and call-rate rules decide. Every call ends sent or turned off, and
// the dots before and inside it leave in ring order.
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "core/ProgramLog.h"
#include "filtering/VRfilterSlave.h"

namespace {

using CallIt = std::list<VRfilterResult, RecyclingAllocator<VRfilterResult>>::iterator;

double Seconds(VRT64 t, VRT64 origin) { return static_cast<double>((t - origin).GetValue()) / 1e6; }

}  // namespace

void VRfilterSlave::SetupCallRate() {
    RateCalls = 1;
    CallGap = 0;
    if (FilterMode == kModeFilterFile || FilterMode == kModeScan) {
        CallGap = 10000;
        if ((Filter.rejectfirst || Filter.rejectsecond) && Filter.minCallGap < 10000) CallGap = Filter.minCallGap;
        if (Filter.useCallsPerTime && Filter.minNcalls >= 2 && Filter.minNcalls <= 100) RateCalls = Filter.minNcalls;
    }
}

void VRfilterSlave::AddFragment() {
    FragmentList.push_back(OpenFragment);
    LogFlowF(0, "FragmentList.AddTail @ st = %d, T = %f", OpenFragment.st,
             Seconds(OpenFragment.StartTime, RecordingStart));
}

void VRfilterSlave::ReleaseLoose(int k) {
    if (k > BufN) return;
    ReleaseDots(k, 1);
}

void VRfilterSlave::TurnOffFragment(const VRfilterFragment& f) {
    const int n = Wrap(f.LastDot - f.FirstDot) + 1;
    for (int k = 0; k < n; ++k) DotFlags[Wrap(f.FirstDot + k)] = 1;
}

void VRfilterSlave::TurnOffCall(const VRfilterResult& r) {
    LogFlowF(0, "        TurnOffCall @ st = %d", r.st);
    int e = r.LastDot;
    if (r.HasH2 == 1 && Wrap(r.H2LastDot - r.FirstDot) > Wrap(e - r.FirstDot)) e = r.H2LastDot;
    if (r.HasH3 == 1 && Wrap(r.H3LastDot - r.FirstDot) > Wrap(e - r.FirstDot)) e = r.H3LastDot;
    const int n = Wrap(e - r.FirstDot + 1);
    for (int k = 0; k < n; ++k) DotFlags[Wrap(r.FirstDot + k)] = 1;
}

// ---- fragments ------------------------------------------------------------------

// Turns off fragments shorter than minLength, starting with c, and leaves in c
// the first one that is long enough; false when the list ran out first.
bool VRfilterSlave::SkipShortFragments(VRfilterFragment& c, std::int32_t minLength) {
    while (c.Duration < minLength) {
        TurnOffFragment(c);
        if (FragmentList.empty()) return false;
        c = FragmentList.front();
        FragmentList.pop_front();
    }
    return true;
}

void VRfilterSlave::ParseFragments() {
    LogFlowF(0, "Parse Fragments @ BufHead = %d", BufHead);
    const bool ignoreShort = Filter.fragmentignore && Filter.minFragmentLength >= 1;
    // A fragment that does not join the candidate before it stays at the
    // list's head and starts the next candidate (nothing below changes the
    // list meanwhile).
    while (!FragmentList.empty()) {
        VRfilterFragment c = FragmentList.front();
        FragmentList.pop_front();
        if (ignoreShort && !SkipShortFragments(c, Filter.minFragmentLength)) return;
        while (!FragmentList.empty()) {
            const VRfilterFragment& n = FragmentList.front();
            if (ignoreShort && n.Duration < Filter.minFragmentLength) {
                TurnOffFragment(n);
                FragmentList.pop_front();
                continue;
            }
            if (!JoinFragments(c, n)) break;
            FragmentList.pop_front();
        }
        ParseCalls(&c, 0);
    }
}

void VRfilterSlave::FitFragmentLine(int first, int last, double& slope, double& intercept) const {
    const int k = Wrap(last - first + 1);
    slope = 0;
    intercept = 0;
    if (k < 2) return;
    auto F = [&](int i) { return static_cast<double>(Frequencies[Wrap(first + i)]); };
    auto I = [&](int i) { return static_cast<double>(Intervals[Wrap(first + i)]); };
    const double fl = Frequencies[Wrap(last)];
    const double il = Intervals[Wrap(last)];
    const double t1 = I(1);
    const double t2 = k >= 3 ? t1 + I(2) : 0;
    const double t3 = k >= 4 ? t2 + I(3) : 0;
    // Intervals are above 0 on every real trace; a span of no time gives a
    // flat line instead of a division by zero.
    auto div = [](double a, double b) { return b != 0 ? a / b : 0.0; };
    if (k == 2) {
        slope = div(fl - F(0), il);
        intercept = F(0);
    } else if (k == 3) {
        slope = div(fl - F(0), t1 + il);
        intercept = (F(0) + F(1) + fl) / 3 - slope * (t1 + (t1 + il)) / 3;
    } else if (k == 4) {
        slope = div((F(1) + F(2) + fl) / 3 - (F(0) + F(1) + F(2)) / 3, (t1 + t2 + (t2 + il)) / 3 - (t1 + t2) / 3);
        intercept = (F(0) + F(1) + F(2)) / 3 - slope * (t1 + t2) / 3;
    } else {
        slope = div((F(2) + F(3) + fl) / 3 - (F(0) + F(1) + F(2)) / 3, (t2 + t3 + (t3 + il)) / 3 - (t1 + t2) / 3);
        intercept = (F(0) + F(1) + F(2)) / 3 - slope * (t1 + t2) / 3;
    }
}

int VRfilterSlave::JoinFragments(VRfilterFragment& c, const VRfilterFragment& n) {
    const std::int64_t D = (n.StartTime - c.StartTime).GetValue();
    const std::int64_t gap = D - c.Duration;
    if (Filter.maxFragmentGap == 0 || gap > Filter.maxFragmentGap) return 0;
    bool join = !Filter.fragmentjoin;
    if (!join) {
        double b1, a1, b2, a2;
        FitFragmentLine(c.FirstDot, c.LastDot, b1, a1);
        FitFragmentLine(n.FirstDot, n.LastDot, b2, a2);
        a2 -= static_cast<double>(D) * b2;  // line 2 from c's origin
        bool crossInGap = false;
        if (b1 != b2) {
            const double x = std::trunc((a2 - a1) / (b1 - b2) + 0.5);
            const double cEnd = static_cast<double>((c.EndTime - c.StartTime).GetValue());
            const double nStart = static_cast<double>(D);
            crossInGap = x > cEnd && x < nStart;
        }
        if (crossInGap) {
            join = true;
        } else {
            const double u =
                static_cast<double>((n.StartTime - c.EndTime).GetValue() / 2 + (c.EndTime - c.StartTime).GetValue());
            const double v = std::fabs((u * b1 + a1) - (u * b2 + a2));
            const std::int64_t meanF =
                (static_cast<std::int64_t>(Frequencies[Wrap(c.LastDot)]) + Frequencies[Wrap(n.FirstDot)]) / 2;
            const std::int64_t limit = static_cast<std::int64_t>(Filter.smooth) * meanF / 1024;
            join = !(v > static_cast<double>(limit));
        }
    }
    if (!join) return 0;
    c.Duration = static_cast<std::int32_t>(D + n.Duration);
    c.LastDot = n.LastDot;
    c.EndTime = n.EndTime;
    return 1;
}

// ---- calls ------------------------------------------------------------------------

int VRfilterSlave::MatchHarmonic(CallIt E, CallIt X, int a) {
    const std::int64_t b = Frequencies[Wrap(X->FirstDot)];
    const std::int64_t c = a * static_cast<std::int64_t>(Frequencies[Wrap(E->LastDot)]) / (a - 1);
    if (!(c - c / 10 < b && b < c)) return 0;
    const std::int32_t dur = Intervals[Wrap(X->LastDot)] - Intervals[Wrap(X->FirstDot)];
    // A record absorbed by the second-harmonic merge may itself carry the
    // third-harmonic jump (it was merged first): E takes it over, so one
    // call carries both jumps and its end reaches past both.
    const VRfilterResult* carriesH3 = nullptr;
    for (CallIt it = std::next(E); it != std::next(X); ++it)
        if (it->HasH3 == 1) carriesH3 = &*it;
    if (a == 2) {
        E->H2FirstDot = X->FirstDot;
        E->H2LastDot = X->LastDot;
        E->H2Dur = dur;
        E->HasH2 = 1;
        if (carriesH3 && E->HasH3 != 1) {
            E->HasH3 = 1;
            E->H3FirstDot = carriesH3->H3FirstDot;
            E->H3LastDot = carriesH3->H3LastDot;
            E->H3Dur = carriesH3->H3Dur;
        }
    } else {
        E->H3FirstDot = X->FirstDot;
        E->H3LastDot = X->LastDot;
        E->H3Dur = dur;
        E->HasH3 = 1;
    }
    TempList.erase(std::next(E), std::next(X));
    return 1;
}

// Cuts off the call's dots before its highest (or lowest) frequency, the
// first of equal ones.
void VRfilterSlave::CutBeforeExtreme(VRfilterResult& r, bool highest) {
    const int n = Wrap(r.LastDot - r.FirstDot + 1);
    int m = r.FirstDot;
    int best = highest ? 0 : 1000000000;
    for (int k = 0; k < n; ++k) {
        const int p = Wrap(r.FirstDot + k);
        if (highest ? Frequencies[p] > best : Frequencies[p] < best) {
            best = Frequencies[p];
            m = p;
        }
    }
    if (m == r.FirstDot) return;
    for (int p = r.FirstDot; p != m; p = Wrap(p + 1)) DotFlags[p] = 1;
    r.FirstDot = m;
    r.st = Colours[Wrap(m - 2)];
}

void VRfilterSlave::CutAtHighStart(VRfilterResult& r) {
    if (Filter.highstart) CutBeforeExtreme(r, true);
}

void VRfilterSlave::CutAtLowStart(VRfilterResult& r) {
    if (Filter.lowstart) CutBeforeExtreme(r, false);
}

void VRfilterSlave::CutAtFirstRise(VRfilterResult& r) {
    if (!Filter.alldrop) return;
    const int steps = Wrap(r.LastDot - r.FirstDot);
    int i = r.FirstDot;
    for (int k = 0; k < steps && Frequencies[Wrap(i + 1)] < Frequencies[i]; ++k) i = Wrap(i + 1);
    if (i == r.LastDot) return;
    for (int p = Wrap(i + 1); p != Wrap(r.LastDot + 1); p = Wrap(p + 1)) DotFlags[p] = 1;
    r.LastDot = i;
}

[[gnu::always_inline]] inline void VRfilterSlave::RemoveAndTurnOff(CallIt it) {
    const VRfilterResult r = *it;
    TempList.erase(it);
    TurnOffCall(r);
}

// Harmonic jumps: an H3 jump from P back, then an H2 jump from where that
// one was found (or from P); true when the switched-on searches found theirs.
[[gnu::always_inline]] inline bool VRfilterSlave::FindHarmonicJumps(CallIt limit) {
    const CallIt P = std::prev(limit);
    const int pSt = P->st;
    bool anchorSet = false;
    CallIt anchor = P;
    bool merged = false;
    if (Filter.H3) {
        for (CallIt X = P;; --X) {
            bool hit = false;
            if (X != TempList.begin()) {
                for (CallIt E = std::prev(X);; --E) {
                    if (MatchHarmonic(E, X, 3)) {
                        anchor = E;
                        anchorSet = hit = true;
                        break;
                    }
                    if (E == TempList.begin()) break;
                }
            }
            if (hit || X == TempList.begin()) break;
        }
        merged = anchorSet;
    } else {
        anchorSet = true;  // the H2 search starts at P
    }
    if (Filter.H2) {
        merged = false;
        if (anchorSet) {
            for (CallIt X = anchor;; --X) {
                if (X != TempList.begin()) {
                    for (CallIt E = std::prev(X);; --E) {
                        if (MatchHarmonic(E, X, 2)) {
                            merged = true;
                            break;
                        }
                        if (E == TempList.begin()) break;
                    }
                }
                if (merged || X == TempList.begin()) break;
            }
        }
    }
    if (!merged) LogFlowF(0, "          No harmonic found  @ st = %d", pSt);
    return merged;
}

// The calls before limit, cut, measured and tested in place; a call that
// fails leaves. While the flow log is off nobody learns which test refused
// a call, so a call that a range test refuses is not measured any further.
[[gnu::always_inline]] inline void VRfilterSlave::MeasureAndTestCalls(CallIt limit, bool harmonics) {
    const VRfilter& fi = Filter;
    const bool screen = !FlowLoggingEnabled && (fi.useDur || fi.useFmax || fi.useFmin || fi.useFmean || fi.usesweep);
    // With no test switched on every call passes them, and nothing is logged.
    const bool noTests = NoCallTestOn();
    for (CallIt it = TempList.begin(); it != limit;) {
        VRfilterResult& r = *it;
        CutAtHighStart(r);
        CutAtLowStart(r);
        if (!harmonics) CutAtFirstRise(r);
        if (MeasureCandidate(r, screen) && (noTests || TestCall(r))) {
            r.TestsPassed = 1;
            ++it;
        } else {
            TurnOffCall(r);
            it = TempList.erase(it);
        }
    }
}

// Minimum gap between neighbouring calls before limit.
[[gnu::always_inline]] inline void VRfilterSlave::RejectCallsTooClose(CallIt limit) {
    CallIt L = std::prev(limit);
    while (L != TempList.begin()) {
        CallIt K = std::prev(L);
        bool kRemoved = false;
        if ((L->StartTime - K->EndTime).GetValue() < CallGap.GetValue()) {
            if (Filter.rejectsecond) {
                LogFlowF(0, "          Reject 2nd  @ st = %d", L->st);
                RemoveAndTurnOff(L);
            }
            if (Filter.rejectfirst) {
                LogFlowF(0, "          Reject 1st  @ st = %d", K->st);
                const bool first = K == TempList.begin();
                const CallIt before = first ? TempList.end() : std::prev(K);
                RemoveAndTurnOff(K);
                kRemoved = true;
                if (first) break;
                K = before;
            }
        }
        (void)kRemoved;
        L = K;
    }
}

// Hand-over of the tested calls before limit to the sequence step. Without
// a sequence rule the sequence holds nothing between the calls and decides
// each call as it comes: the call is sent at once, as the step would send it.
[[gnu::always_inline]] inline void VRfilterSlave::HandCallsToSequence(CallIt limit) {
    const bool sendAtOnce = !FlowLoggingEnabled && SeqList.empty() && !SequenceRulesOn();
    for (CallIt it = TempList.begin(); it != limit;) {
        if (it->TestsPassed != 1) {
            ++it;
            continue;
        }
        it->Passed = 1;
        if (sendAtOnce) {
            it->Decided = 1;
            Result = *it;
            it = TempList.erase(it);
            const int k = Wrap(Result.FirstDot - BufTail);
            if (k > BufN) continue;  // its dots were released by force
            ReleaseLoose(k);
            SendResult();
            continue;
        }
        LogFlowF(0, "    SeqList.AddTail @ st = %d", it->st);
        // The record itself moves over (both lists share one allocator).
        const CallIt next = std::next(it);
        SeqList.splice(SeqList.end(), TempList, it);
        it = next;
        ParseSequence(0);
    }
}

void VRfilterSlave::ParseCalls(const VRfilterFragment* f, int final) {
    // P: the last candidate before this call. With a new candidate appended
    // the calls handled here run up to the one before it ("the limit");
    // otherwise up to the last one. The new one is always the list's last.
    bool added = false;
    if (final) {
        LogFlowF(0, "Parse calls final");
        if (TempList.empty()) return;
        const VRfilterResult& P = TempList.back();
        if ((Now - P.EndTime).GetValue() <= CallGap.GetValue()) {
            // The input ended too soon after the last candidate to know that
            // it is complete.
            while (!TempList.empty()) RemoveAndTurnOff(TempList.begin());
            return;
        }
    } else {
        LogFlowF(0, "Parse calls @ BufHead = %d", BufHead);
        if (f) {
            const bool hadP = !TempList.empty();
            const int pLast = hadP ? TempList.back().LastDot : 0;
            VRfilterResult& c = TempList.emplace_back();  // a fresh record is a cleared one
            c.FirstDot = f->FirstDot;
            c.LastDot = f->LastDot;
            c.st = f->st;
            c.StartTime = f->StartTime;
            c.EndTime = f->StartTime + f->Duration;
            c.Passed = 1;
            c.H2LastDot = c.H3LastDot = 0;
            c.Line1Height = c.Line2Height = 0;
            added = true;
            LogFlowF(0, "  TempList.AddTail @ st = %d", c.st);
            if (TempList.size() < 2 || !hadP || Wrap(f->st - pLast) < 3) return;
        }
    }
    // Nothing below removes the new candidate or adds one after it, so the
    // limit stays where it is.
    const CallIt limit = added ? std::prev(TempList.end()) : TempList.end();
    if (TempList.begin() == limit) return;  // nothing up to the limit

    const bool harmonics = Filter.H2 || Filter.H3;
    if (harmonics && !FindHarmonicJumps(limit)) {
        while (TempList.begin() != limit) RemoveAndTurnOff(TempList.begin());
        return;
    }
    MeasureAndTestCalls(limit, harmonics);
    if ((Filter.rejectfirst || Filter.rejectsecond) && TempList.begin() != limit) RejectCallsTooClose(limit);
    HandCallsToSequence(limit);
}

// ---- sequences -------------------------------------------------------------------

bool VRfilterSlave::SequenceRulesOn() const {
    const bool rate = Filter.useCallsPerTime && Filter.minNcalls >= 2 && Filter.minNcalls <= 100;
    return rate || (Filter.useMinTBC && Filter.TminTBC > 0) || RateCalls > 1;
}

void VRfilterSlave::ParseSequence(int final) {
    if (final) LogFlowF(0, "ParseSequence final");
    if (static_cast<int>(SeqList.size()) >= RateCalls) {
        LogFlowF(0, "Parse sequence of %d pulses", static_cast<int>(SeqList.size()));
        // Gaps between neighbours.
        for (CallIt P = SeqList.begin(); P != SeqList.end() && std::next(P) != SeqList.end(); ++P) {
            const CallIt C = std::next(P);
            const std::int32_t d =
                static_cast<std::int32_t>(static_cast<std::uint32_t>((C->StartTime - P->StartTime).GetValue()));
            P->Next = d;
            P->TBC = d != 0 && d < P->Prev ? d : P->Prev;
            C->Prev = d;
            C->TBC = d != 0 && d < C->Next ? d : C->Next;
        }
        if (Filter.useMinTBC && Filter.TminTBC > 0) {
            for (VRfilterResult& c : SeqList) {
                if ((c.Next != 0 && c.Next < Filter.TminTBC) || (c.Prev != 0 && c.Prev < Filter.TminTBC)) {
                    LogFlowF(0, "          TBC out of range @ st = %d", c.st);
                    TurnOffCall(c);
                    c.Passed = 0;
                    c.Decided = 1;
                }
            }
        }
        const bool rate = Filter.useCallsPerTime && Filter.minNcalls >= 2 && Filter.minNcalls <= 100;
        if (!rate) {
            SeqList.back().Passed = 1;
            SeqList.back().Decided = 1;
        } else if (static_cast<int>(SeqList.size()) >= Filter.minNcalls) {
            // A window of minNcalls passing calls that fits in Tforcalls
            // decides them all; a window that does not fit drops its first.
            auto nextPassing = [&](CallIt it) {
                for (++it; it != SeqList.end() && it->Passed != 1; ++it) {
                }
                return it;
            };
            CallIt W = SeqList.end();
            int w = 0;
            for (CallIt C = SeqList.begin(); C != SeqList.end(); ++C) {
                if (C->Passed != 1) continue;
                if (w == 0) W = C;
                w += 1;
                if (w < Filter.minNcalls) continue;
                if ((C->StartTime - W->StartTime).GetValue() < Filter.Tforcalls) {
                    for (CallIt it = W; it != std::next(C); ++it)
                        if (it->Passed == 1) it->Decided = 1;
                } else if (W->Decided == 0) {
                    W->Passed = 0;
                    W->Decided = 1;
                }
                W = nextPassing(W);
                w -= 1;
            }
        }
        // Send every decided call from the head on.
        while (!SeqList.empty() && SeqList.front().Decided != 0) {
            if (SeqList.front().Passed == 1) {
                SendNextCall();
            } else {
                const VRfilterResult c = SeqList.front();
                SeqList.pop_front();
                TurnOffCall(c);
                SendOffCall(c);
            }
        }
    }
    if (final) {
        LogFlowF(0, "Turn off all calls in SeqList");
        while (!SeqList.empty()) {
            const VRfilterResult c = SeqList.front();
            SeqList.pop_front();
            TurnOffCall(c);
            SendOffCall(c);
        }
    }
}

int VRfilterSlave::SendNextCall() {
    Result = SeqList.front();
    SeqList.pop_front();
    const int k = Wrap(Result.FirstDot - BufTail);
    if (k > BufN) return 0;  // its dots were released by force
    LogFlowF(0, "        Send Off @ tail = %d, Sink = %d, NewTail = %d -------------->", BufTail, k, Result.FirstDot);
    ReleaseLoose(k);
    if (Result.Passed == 1)
        SendResult();
    else
        TurnOffCall(Result);
    return 1;
}

void VRfilterSlave::SendOffCall(const VRfilterResult& call) {
    const int k = Wrap(call.LastDot - BufTail);
    LogFlowF(0, "        Send Off from SeqList @ tail = %d, Sink = %d, NewTail = %d -------------->", BufTail, k,
             call.LastDot);
    ReleaseLoose(k);
}

void VRfilterSlave::DiscardForRoom() {
    int k;
    if (SeqList.empty()) {
        k = BufN;
        LogFlowF(0, "        Discard everything @ tail = %d, Sink = %d, NewTail = %d -------------->", BufTail, k,
                 Wrap(BufTail + k));
    } else {
        const VRfilterResult C = SeqList.front();
        k = Wrap(C.st - BufTail);
        if (k != 0 && k <= BufN) {
            LogFlowF(0, "        Discard off @ tail = %d, Sink = %d, NewTail = %d -------------->", BufTail, k,
                     Wrap(BufTail + k));
        } else {
            SeqList.pop_front();
            TurnOffCall(C);
            k = Wrap(C.LastDot - C.FirstDot + 1);
            // A call whose first dots were already released by force frees
            // no room by its own length: everything waiting goes.
            if (k > BufN || k == 0) k = BufN;
            LogFlowF(0, "        Discard call @ tail = %d, Sink = %d, NewTail = %d -------------->", BufTail, k,
                     Wrap(BufTail + k));
        }
    }
    ReleaseLoose(k);
}

// ---- ring full and end of input --------------------------------------------------

void VRfilterSlave::ActFilterCleanup(int final) {
    LogFlowF(0, "ActFilterCleanup start");
    if (Filter.IsHorseshoeBat) {
        if (RunLength > 0) {
            CleanupPos = OpenFragment.LastDot;
            AddFragment();
            OpenFragment.Clear();
            RunLength = 0;
            RunCount = 2;
        }
        ParseHorseshoeFragments();
        ParseHorseshoeCalls(nullptr, final);
    } else {
        ParseFragments();
        ParseCalls(nullptr, final);
    }
    ParseSequence(final);
    if (!final) {
        if (BufN > kRingSize - 2) DiscardForRoom();
        LogFlowF(0, "ActFilterCleanup end for making room");
        return;
    }
    // Everything after the last closed fragment, an open one included, ends off.
    for (int p = Wrap(CleanupPos + 1); p != BufHead; p = Wrap(p + 1)) DotFlags[p] = 1;
    CleanupPos = BufHead;
    if (BufN > 0) ReleaseDots(BufN, 1);
    LogFlowF(0, "ActFilterCleanup end");
}

// ---- horseshoe bats ----------------------------------------------------------------

int VRfilterSlave::JoinHorseshoeFragments(VRfilterFragment& c, const VRfilterFragment& n) {
    const std::int64_t D = (n.StartTime - c.StartTime).GetValue();
    const std::int64_t gap = D - c.Duration;
    if (Filter.maxFragmentGap == 0 || gap > 2000) return 0;
    c.Duration = static_cast<std::int32_t>(D + n.Duration);
    c.LastDot = n.LastDot;
    c.EndTime = n.EndTime;
    return 1;
}

void VRfilterSlave::ParseHorseshoeFragments() {
    constexpr std::int32_t kShortest = 1000;  // us
    bool havePending = false;
    VRfilterFragment pending;
    while (!FragmentList.empty() || havePending) {
        VRfilterFragment c;
        if (havePending) {
            c = pending;
            havePending = false;
        } else {
            c = FragmentList.front();
            FragmentList.pop_front();
        }
        if (!SkipShortFragments(c, kShortest)) return;
        while (!FragmentList.empty()) {
            const VRfilterFragment n = FragmentList.front();
            FragmentList.pop_front();
            if (n.Duration < kShortest) {
                TurnOffFragment(n);
                continue;
            }
            if (!JoinHorseshoeFragments(c, n)) {
                pending = n;
                havePending = true;
                break;
            }
        }
        ParseHorseshoeCalls(&c, 0);
    }
}

void VRfilterSlave::ParseHorseshoeCalls(const VRfilterFragment* f, int final) {
    bool added = false;
    if (!final && f) {
        VRfilterResult c;  // a fresh record is a cleared one
        c.FirstDot = f->FirstDot;
        c.LastDot = f->LastDot;
        c.st = f->st;
        c.StartTime = f->StartTime;
        c.EndTime = f->StartTime + f->Duration;
        c.Dur = f->Duration;
        c.Passed = 1;
        c.H2LastDot = c.H3LastDot = 0;
        c.Line1Height = c.Line2Height = 0;
        const bool hadP = !TempList.empty();
        const VRT64 pEnd = hadP ? TempList.back().EndTime : VRT64(0);
        TempList.push_back(c);
        added = true;
        if (!hadP || (c.StartTime - pEnd).GetValue() < CallGap.GetValue()) return;
    }
    const CallIt end = added ? std::prev(TempList.end()) : TempList.end();
    for (CallIt it = TempList.begin(); it != end;) {
        VRfilterResult r = *it;
        MeasureHorseshoeCall(r);
        if (TestHorseshoeCall(r)) {
            r.TestsPassed = 1;
            *it = r;
            ++it;
        } else {
            it = TempList.erase(it);
            TurnOffCall(r);
        }
    }
    for (CallIt it = TempList.begin(); it != end;) {
        if (it->TestsPassed != 1) {
            ++it;
            continue;
        }
        it->Passed = 1;
        SeqList.push_back(*it);
        LogFlowF(0, "    SeqList.AddTail @ st = %d", it->st);
        it = TempList.erase(it);
        ParseSequence(0);
    }
}
