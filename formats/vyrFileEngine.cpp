// vyrFile: the recording engine that cuts a stream of intervals into call
// files (tone window, five-point call trigger, 15-second and idle rules).
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "formats/vyrFile.h"

namespace {
constexpr std::int64_t kPieceLimit = 0x3FFFFFFF;  // longer intervals go in pieces
constexpr std::int64_t kPiece = 0x20000000;       // 2^29 us
constexpr std::int64_t kToneLimit = 64'000;       // us of steady tone before it counts
// The count limit takes over for the shortest tone intervals: at division ratio 1 an interval may
// be 12 us, and 5100 of those make only 61,200 us, less than kToneLimit.
constexpr std::size_t kMostPending = 5100;
constexpr std::int32_t kLeadingGap = 10'000;  // us
}  // namespace

// Leaves engineState at 1, so FilterWindow refuses intervals with 1 until SetRecordingClock has
// added the second bit.
int vyrFile::StartRecording(int divisionRatio, std::int32_t idle, std::int32_t reserved, int hits, int sens,
                            const std::string& folder, int window, int mode, int form) {
    ringDirtyEnd = capacity;
    namingForm = form;
    engineDivRatio = static_cast<std::uint8_t>(divisionRatio);
    divRatio = engineDivRatio;
    writtenFlag = false;
    maxSpan = 286 * divisionRatio;
    minSpan = 4 * divisionRatio;
    idleLimit = idle;
    reservedValue = reserved;
    minimumHits = hits;
    sensitivity = sens;
    windowOn = window;
    triggerMode = mode;
    for (int i = 0; i < ringLength; ++i) {
        times[i] = 0;
        status[i] = 2;
        aux[i] = 0;
    }
    BlankTexts();
    res = ZcFileHeader::kStandardRes;
    SetText(idCode, 6, "Z3 PIC");
    engineState = 1;
    folderPart = folder;
    if (!folderPart.empty() && folderPart.back() != '/') folderPart += '/';
    fullPath = folderPart;
    if (windowOn) {
        pending.clear();
        pending.reserve(5120);
        runSum = 0;
        suppressing = false;
        // Half the period of a 40 kHz tone after division, in microseconds.
        const double h = divisionRatio * 1'000'000.0 / 40'000.0 * 0.5;
        // One percent of play on each side, rounded to whole microseconds: at ratio 8, h is 100
        // and the window runs from 99 to 101 us.
        windowUpper = static_cast<int>(h + h / 100 + 0.5);
        windowLower = static_cast<int>(h - h / 100 + 0.5);
    }
    headerValid = true;
    return 0;
}

// Puts a single point at time 0 into the ring to stand for t, so the first interval ends at t plus
// its length. WriteRecording and EndRecording restart through here too, which empties pending and
// runSum: code that still needs them across such a call must copy them first.
int vyrFile::SetRecordingClock(const VRT64& t) {
    ringDirtyEnd = capacity;
    recordingClock = t;
    times[0] = 0;
    head = 1;
    tail = 0;
    currentTime = 0;
    fileWorthy = false;
    lastHitTime = 0;
    TriggerStep(true);
    pending.clear();
    runSum = 0;
    engineState = (engineState & 1) | 2;
    return 0;
}

// A value of 1,200,000,000 us goes on as 536,870,912 and then 663,129,088 us, both with the same
// state. A piece that fails does not stop the later ones, but the result is then -1.
int vyrFile::AddInterval(std::int64_t interval, int state) {
    if (interval > kLongestInterval) {
        Fail("Interval of %lld us refused: longer than any gap in a recording\n", static_cast<long long>(interval));
        return -1;
    }
    bool failed = false;
    while (interval > kPieceLimit) {
        if (FilterWindow(kPiece, state) != 0) failed = true;
        interval -= kPiece;
    }
    const int r = FilterWindow(interval, state);
    return failed ? -1 : r;
}

// A summed tone run may be longer than any single interval: it goes into
// the ring in the same pieces as AddInterval uses, so ring times stay small.
int vyrFile::AppendLong(std::int64_t d, int state) {
    while (d > kPieceLimit) {
        const int r = AppendEvent(kPiece, state);
        if (r != 0) return r;
        d -= kPiece;
    }
    return AppendEvent(d, state);
}

int vyrFile::FilterWindow(std::int64_t d, int state) {
    if (engineState != 3) return 1;
    if (!windowOn) return AppendEvent(d, state);
    if (d >= windowLower && d <= windowUpper) {
        if (suppressing) {
            runSum += d;
            return 0;
        }
        pending.push_back({static_cast<std::int32_t>(d), static_cast<std::uint8_t>(state)});
        runSum += d;
        if (runSum <= kToneLimit && pending.size() < kMostPending) return 0;
        // A steady tone: the recording before it is written, the tone
        // itself goes into the next one as a single interval.
        const std::int64_t sum = runSum;
        TrimRing();
        // EndRecording throws the points away unless this flag is set, so it is forced here
        // whatever the trigger has counted.
        fileWorthy = true;
        const int r = EndRecording();
        pending.clear();
        runSum = 0;
        if (r != 0) {
            suppressing = false;
            return r;
        }
        const int a = AppendLong(sum, state);
        suppressing = a == 0;
        return a;
    }
    // The tone that went on after suppression began has only been summed. It must enter the ring
    // as one interval before d, or later points would come too early.
    if (suppressing && runSum > 0) {
        const std::int64_t sum = runSum;
        pending.clear();
        runSum = 0;
        const int r = AppendLong(sum, state);
        if (r != 0) return r;
    }
    suppressing = false;
    if (!pending.empty()) {
        // The short run was no steady tone, so its intervals go in one by one. They are moved out
        // first because AppendEvent may end a recording, and SetRecordingClock would then clear
        // pending in the middle of the loop.
        std::vector<PendingInterval> held;
        held.swap(pending);
        runSum = 0;
        for (const PendingInterval& p : held) {
            const int r = AppendEvent(p.interval, p.state);
            if (r != 0) return r;
        }
    }
    runSum = 0;
    return AppendEvent(d, state);
}

void vyrFile::Rebase() {
    ringDirtyEnd = capacity;
    while (currentTime > kRebaseStep) {
        // Points left far behind by a long gap stop at the lowest time a
        // ring time can hold instead of running out of range.
        constexpr std::int32_t kFloor = std::numeric_limits<std::int32_t>::min() + kRebaseStep;
        for (int i = tail; i != head; i = (i + 1) & mask) times[i] = std::max(times[i], kFloor) - kRebaseStep;
        currentTime -= kRebaseStep;
        // The clock gains what the ring times lose, so recordingClock plus a ring time still names
        // the same moment.
        recordingClock += static_cast<std::int64_t>(kRebaseStep);
    }
}

int vyrFile::AppendEvent(std::int64_t d, int state) {
    ringDirtyEnd = capacity;
    writtenFlag = false;
    const int ringCap = ringLength;
    if (triggerMode) {
        const int count = GetPointCount();
        const std::int64_t span = static_cast<std::int64_t>(currentTime) - times[tail];
        // Checked before d is added, so that a long gap, a nearly full ring or a recording grown
        // too long closes the old recording and d becomes the first interval of the next. Only a
        // negative result stops the append.
        if (d > idleLimit || count + 1 >= ringCap - 2 || span + d >= kLongestRecording) {
            const int r = EndRecording();
            if (r < 0) return r;
        }
    } else {
        Rebase();
    }
    currentTime = static_cast<std::int32_t>(currentTime + d);
    times[head] = currentTime;
    status[head] = static_cast<std::uint8_t>(state);
    head = (head + 1) & mask;
    if (triggerMode) {
        TriggerStep(false);
        if (FileDue()) return WriteRecording();
        return 0;
    }
    // Without the trigger nothing is written from here. The oldest point gives way instead, so the
    // ring keeps the latest points and head never runs into tail.
    if (GetPointCount() + 1 >= ringCap - 2) tail = (tail + 1) & mask;
    return 0;
}

// Tests the five points in windowPos for a smooth run and moves the window on by one point per
// call. With reset it only puts the window and the call counts back to their start.
void vyrFile::TriggerStep(bool reset) {
    if (reset) {
        for (int k = 0; k < 5; ++k) windowPos[k] = k;
        inCall = false;
        callCount = 0;
        counted = false;
        return;
    }
    if (GetPointCount() < 5) return;
    const std::int64_t t0 = times[windowPos[0]], t1 = times[windowPos[1]], t2 = times[windowPos[2]],
                       t3 = times[windowPos[3]], t4 = times[windowPos[4]];
    const std::int64_t a = t2 - t0, b = t3 - t1, c = t4 - t2;
    const bool inLimits = a >= minSpan && a <= maxSpan && b >= minSpan && b <= maxSpan && c >= minSpan && c <= maxSpan;
    // Compares the middle span with the mean of its neighbours in whole numbers. For spans of 200,
    // 204 and 200 us the left side is 8 * 32 = 256 and the right side 12 * sensitivity, so a
    // sensitivity of 22 passes and 21 does not.
    const bool hit = inLimits && std::llabs(2 * b - (a + c)) * 32 < ((a + c) >> 5) * sensitivity;
    if (hit) {
        lastHitPos = windowPos[4];
        if (!inCall) {
            runStart = windowPos[0];
            hitCount = 3;
            inCall = true;
        } else {
            ++hitCount;
            // The count starts at 3 on the first hit, so with minimumHits at 6 the seventh hit in
            // a row makes the call. counted keeps a longer run from counting twice; the second
            // call makes the file worth writing.
            if (hitCount > minimumHits + 2 && !counted) {
                ++callCount;
                counted = true;
                if (callCount == 1)
                    firstCallTime = times[runStart];
                else
                    fileWorthy = true;
            }
        }
        lastHitTime = times[lastHitPos];
    } else {
        inCall = false;
        counted = false;
        // Rebase is allowed only while no call is counted: it does not shift firstCallTime, which
        // FileDue later compares with currentTime.
        if (callCount == 0) {
            tail = windowPos[3];
            Rebase();
        }
    }
    for (int k = 0; k < 4; ++k) windowPos[k] = windowPos[k + 1];
    windowPos[4] = (windowPos[4] + 1) & mask;
}

bool vyrFile::FileDue() const {
    if (!fileWorthy) return false;
    return GetPointCount() >= ringLength - 2 ||
           static_cast<std::int64_t>(currentTime) - firstCallTime >= kLongestRecording ||
           static_cast<std::int64_t>(currentTime) > static_cast<std::int64_t>(lastHitTime) + idleLimit;
}

void vyrFile::TrimRing() {
    if (GetPointCount() < 2) return;
    const int newest = (head - 1) & mask;
    const std::int64_t tNewest = times[newest];
    // Back from the newest point to the oldest one less than 15 s older;
    // never before the present tail.
    int p = newest;
    while (p != tail) {
        const int before = (p - 1) & mask;
        if (tNewest - times[before] >= kLongestRecording) break;
        p = before;
    }
    tail = p;
    // Leading points cut off by long gaps are dropped.
    const int secondNewest = (newest - 1) & mask;
    // For times 0, 50,000 and 50,100 us followed by close points, the first gap reaches
    // kLeadingGap and its point goes, while the gap of 100 ends the loop. The two newest points
    // stay in any case.
    while (tail != newest && tail != secondNewest) {
        const int next = (tail + 1) & mask;
        const std::uint32_t gap = static_cast<std::uint32_t>(times[next]) - static_cast<std::uint32_t>(times[tail]);
        if (gap < static_cast<std::uint32_t>(kLeadingGap)) break;
        tail = next;
    }
}

// Moves the points to the start of the ring and makes the first time 0, going through copies
// because the source may wrap round the end. Returns 1 for an empty ring and -1 without memory, in
// both cases leaving the points as they were.
int vyrFile::UnrollRing() {
    ringDirtyEnd = capacity;
    const int count = GetPointCount();
    if (count == 0) return 1;
    std::vector<std::int32_t> t;
    std::vector<std::uint8_t> s;
    try {
        t.resize(static_cast<std::size_t>(count));
        s.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const std::int32_t base = times[tail];
    for (int i = 0; i < count; ++i) {
        const int at = (tail + i) & mask;
        t[i] = times[at] - base;
        s[i] = status[at];
    }
    for (int i = 0; i < ringLength; ++i) times[i] = i < count ? t[i] : 0;
    for (int i = 0; i < count; ++i) status[i] = s[i];
    tail = 0;
    head = count & mask;
    return 0;
}

int vyrFile::WriteRecording() {
    // The start time must be taken before the clock advances and before UnrollRing sets the tail's
    // time to 0.
    SetDateBlockFromTime(recordingClock + static_cast<std::int64_t>(times[tail]));
    recordingClock += static_cast<std::int64_t>(currentTime);
    const int unrolled = UnrollRing();
    // Recording stops here and resumes only through SetRecordingClock below. After a failed write
    // FilterWindow therefore refuses further intervals with 1.
    engineState &= 1;
    if (unrolled != 0) {
        Fail("No points to write\n");
        return -1;
    }
    const int r = WriteNewRecording();
    if (r < 0) return r;
    SetRecordingClock(recordingClock);
    return 0;
}

int vyrFile::EndRecording() {
    writtenFlag = false;
    if (engineState != 3) return 1;
    if (fileWorthy) return WriteRecording() < 0 ? -1 : 0;
    // Points not worth a file are dropped, but their time still passes on the clock, so the next
    // recording gets the right start.
    recordingClock += static_cast<std::int64_t>(currentTime);
    SetRecordingClock(recordingClock);
    return 0;
}
