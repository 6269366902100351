// The filter engine hands a finished call or pulse to the sink, keeps and
// averages what it sends.
#include "core/ProgramLog.h"
#include "filtering/VRfilterSlave.h"

// Sends the finished call in Result to the sink, moves the ring's tail past its dots and clears
// Result for the next call. Calls can be averaged as they go out, or later from the kept list.
// Both ways fill the same Average, so a range average discards one in progress.
void VRfilterSlave::SendResult() {
    const VRT64 sincePrevious = Result.StartTime - PrevSentStart;
    if (PrevSentStart != VRT64(0) && sincePrevious < VRT64(std::int64_t{60000000}))
        Result.TBC = static_cast<std::int32_t>(sincePrevious.GetValue());
    else
        Result.TBC = 0;
    PrevSentStart = Result.StartTime;

    // A harmonic that reaches farther than the call extends what is sent.
    int last = Result.LastDot;
    // Distances from FirstDot are compared, not positions, because a call may wrap past the ring's
    // end.
    if (Result.HasH2 == 1 && Wrap(Result.H2LastDot - Result.FirstDot) > Wrap(last - Result.FirstDot))
        last = Result.H2LastDot;
    if (Result.HasH3 == 1 && Wrap(Result.H3LastDot - Result.FirstDot) > Wrap(last - Result.FirstDot))
        last = Result.H3LastDot;
    const int k = Wrap(last - Result.FirstDot + 1);
    SinkNdots = k;
    ReleaseKind = 2;
    SendingResult = 1;
    LogFlowF(0, "        SendResult  @ st = %d, T = %f, Sink = %d, new tail = %d -------------->", Result.st,
             (Result.StartTime - RecordingStart).GetValue() / 1e6, k, Wrap(BufTail + k));

    // The tail moves only afterwards, so the call's dots still start at BufTail here.
    const int answer = SinkDots();
    if (answer == 2 && Averaging && MeasureCalls) AddToAverage(Result);

    BufTail = Wrap(BufTail + k);
    SentCount += 1;
    SendingResult = 0;
    // BufHead must be current by now, as the count of waiting dots comes from it.
    BufN = Wrap(BufHead - BufTail);
    if (KeepResults) KeepResult();
    PassCount += 1;
    ResultStarted = ResultEnded = 0;
    Result.Clear();
}

void VRfilterSlave::KeepResult() {
    CallList.Add(Result);
    LogFlowF(0, "      CallList.Add @ st = %d", Result.st);
}

void VRfilterSlave::AddToAverage(const VRfilterResult& r) {
    if (r.Dur > 0) Average.Add(r);
}

void VRfilterSlave::BeginAverage() {
    AverageResult.Clear();
    Average.Clear();
    Averaging = 1;
}

void VRfilterSlave::EndAverage() {
    Average.GetAverage(AverageResult);
    Averaging = 0;
}

void VRfilterSlave::AverageResultsInRange(VRT64 from, VRT64 to) {
    BeginAverage();
    if (CallList.GetFirst(Result)) {
        do {
            // Stopping here relies on calls listed by start time. For 100 to 200, a call from 150
            // to 210 is skipped; one starting at 201 ends the loop.
            if (Result.StartTime > to) break;
            if (Result.StartTime >= from && Result.EndTime <= to) AddToAverage(Result);
        } while (CallList.GetNext(Result));
    }
    EndAverage();
}
