// The recorder's live display: job 20 connects to the storage module and
// draws every interval it streams as a dot while the live link cuts the
// stream into call files; job 23 sets and reads back the module's settings.
#include "display/ui/PaintVR.h"

#include "display/PaintVRresults.h"

#include "core/DataLog.h"
#include "core/RingStack.h"
#include "core/VyrThread.h"
#include "formats/ZcFileHeader.h"

#include <algorithm>

namespace {
// One column of the true-time live plot.
constexpr std::int64_t kLiveColumnUs = 25000;
// The module search tries ports 1 to this one.
constexpr int kLastSearchedPort = 18;
}  // namespace

// A return of 0 means that no connection was made; OnLiveStart has then already posted any report
// of its own. Otherwise OnLiveRun keeps this call busy until the job is aborted or the link fails
// to start.
int PaintVR::OnLive(const PaintVRliveData& record) {
    if (!OnLiveStart(record)) return 0;
    OnLiveRun();
    return 1;
}

// Hands the recording parameters to the monitor, prepares the plot, then looks for a port. The
// metrics come before the connection, so a display that cannot be laid out never touches a port.
bool PaintVR::OnLiveStart(const PaintVRliveData& r) {
    liveDivRatio = r.divisionRatio > 0 ? r.divisionRatio : 8;
    fileDivrat = 0;  // no file shown: live dots take the live ratio
    liveScrolling = r.scrolling != 0 ? 1 : 0;
    // Drops any earlier link and its status texts, so they cannot be taken for results of this
    // run.
    monitor.Close();
    monitor.ClearStatus();
    monitor.SetRecordingParameters(r.divisionRatio, r.folder, r.header, r.maxTimeBetweenCalls, r.slack, r.lineLength,
                                   r.calibrationTone, r.monitorOnly, r.makeZcFiles, r.seventh);
    TakeSettings(r);
    if (!CalcMetrics()) return false;
    std::fill(columnFirstDot.begin(), columnFirstDot.end(), 0);
    ComputeDotPositions();
    SetDotMargins();
    liveFolder = r.folder;
    livePort = 0;
    // The code goes both into the report and beside it as the message code. The report is moved
    // into the payload and must not be used after posting.
    auto report = [this](Block32Code code, int port) {
        auto rep = std::make_unique<PaintVRliveReport>();
        rep->code = code;
        rep->port = port;
        PostTyped(code, platform::MessagePayload::Make(std::move(rep)));
    };
    int port = 0;
    if (r.searchPorts) {
        // The first port that answers wins.
        for (int n = 1; n <= kLastSearchedPort && !Aborted(); ++n) {
            report(Block32Code::kTryingPort, n);
            if (monitor.Connect(n)) {
                port = n;
                break;
            }
        }
        // Ports are numbered from 1, so 0 can stand for none found. An abort ends the search the
        // same way but is posted as cancelled.
        if (port == 0) {
            PostProgress(Aborted() ? ProgressCode::kCancelled : ProgressCode::kNotFound);
            return false;
        }
    } else {
        report(Block32Code::kTryingPort, r.port);
        if (!monitor.Connect(r.port)) {
            // A worker opens no box: the view asks whether to search the
            // other ports and posts the search as a job of its own.
            report(Block32Code::kNotFoundOnPort, r.port);
            return false;
        }
        port = r.port;
    }
    // Set only once a port has answered, since SetLiveLabel refuses labels until then. OnLiveRun
    // connects again through livePort.
    liveActive = 1;
    livePort = port;
    report(Block32Code::kConnected, port);
    return true;
}

// Polls the monitor and draws its intervals until aborted. Every way out closes the monitor,
// clears liveActive and posts kStopped, including a failed preparation, connection or start; a new
// exit has to do the same.
void PaintVR::OnLiveRun() {
    if (!PrepareLiveDisplay()) {
        PostNotify(NotifyCode::kMemoryError);
        liveActive = 0;
        monitor.Close();
        PostProgress(ProgressCode::kStopped);
        return;
    }
    displayMode = kModeLive;
    PaintPass();
    // A true-time scrolling plot draws at its right edge; the others fill
    // from the left.
    liveColumn = liveScrolling && state.DotsPerPixel == 0 ? layout.plotRight : layout.plotLeft;
    liveRightLimit = layout.plotRight;
    liveStripRect = layout.plot1Rect;
    liveColumnDots = 1;
    // With reset set, the first argument is ignored and only the previous interval and the flush
    // count are cleared.
    DrawLiveInterval(0, 1);
    timedFlushActive = 1;
    liveAccumulatorUs = 0;
    if (!monitor.Connect(livePort)) {
        PostMessageBox(MessageBoxCode::kLinkError, monitor.GetErrorText());
    } else if (!monitor.Start()) {
        PostMessageBox(MessageBoxCode::kLinkError, monitor.GetErrorText());
    } else {
        StartDataLog(liveFolder);
        PostProgress(ProgressCode::kStarted);
        std::string text;
        while (!Aborted()) {
            const int code = monitor.Poll();
            // Zero marks an empty queue. All waiting intervals are drawn before the poll's code is
            // acted on.
            for (int d = monitor.PopValue(); d != 0; d = monitor.PopValue()) {
                if (state.DotsPerPixel == 0) {
                    liveAccumulatorUs += d;
                    if (liveAccumulatorUs > kLiveColumnUs) {
                        // In true time one column stands for 25000 microseconds. A sum of 60000
                        // moves the plot by 2 columns and carries 10000 over, so no time is lost.
                        // The move comes before the dot, which thus lands in the column where its
                        // interval ends.
                        const std::int64_t k = liveAccumulatorUs / kLiveColumnUs;
                        ScrollLive(static_cast<int>(k));
                        liveAccumulatorUs -= k * kLiveColumnUs;
                    }
                }
                DrawLiveInterval(d, 0);
            }
            if (code == Monitor::kNoByte)
                PostLiveTime();
            else if (code == Monitor::kRestarted)
                PostProgress(ProgressCode::kRestarted);
            if (monitor.TakeStatusText(text)) PostMessageBox(MessageBoxCode::kFileSaved, text);
        }
        // Stopping can leave one more status text, so it is asked for once again after the loop.
        monitor.Stop();
        if (monitor.TakeStatusText(text)) PostMessageBox(MessageBoxCode::kFileSaved, text);
        StopDataLog();
    }
    timedFlushActive = 0;
    monitor.Close();
    liveActive = 0;
    PostProgress(ProgressCode::kStopped);
}

int PaintVR::PrepareLiveDisplay() {
    if (!buffersReady || !layoutValid) {
        // No clock second equals -1, so the first PostLiveTime of a run posts a report.
        liveLastSecond = -1;
        return 0;
    }
    const int p = std::max(layout.plotRight, 0);
    // Remembers the row drawn in each slot so that it can be erased later. Up to four dots per
    // column are stored a stride of plotRight apart, so the highest index, 4 * plotRight, fits.
    // Slots not yet drawn point to a row near the bottom.
    liveColumnRows.assign(static_cast<std::size_t>(5 * (p + 1)), layout.plot1Rect.bottom - 10);
    if (state.DotsPerPixel == 0) {
        state.MicrosecondsPerPixel = static_cast<int>(kLiveColumnUs);
    } else if (state.DotsPerPixel < 1 || state.DotsPerPixel > 4) {
        // Any value other than 0 to 4 falls back to one dot per column, and the changed state is
        // posted.
        state.DotsPerPixel = 1;
        PostMessageBox(MessageBoxCode::kRecorderState, state.Write());
    }
    liveLastSecond = -1;
    return 1;
}

// Turns an interval and the one before it into a frequency, draws its dot at liveColumn, then
// advances according to the mode. An interval without a valid row draws nothing and does not
// advance the column.
void PaintVR::DrawLiveInterval(int d, int reset) {
    if (reset) {
        livePreviousInterval = 0;
        liveDotsSinceFlush = 0;
        return;
    }
    liveRing.Push(d);
    // Summed in 64 bits, since two large intervals could overflow an int. The interval is then
    // remembered before any early return, so the next one is still paired with its true neighbour.
    const std::int64_t s = static_cast<std::int64_t>(livePreviousInterval) + d;
    const std::int32_t frequency = ZcFileHeader::FrequencyOfSpan(s, liveDivRatio);
    livePreviousInterval = d;
    if (!buffersReady || !layoutValid || liveColumnRows.empty()) return;
    liveRow = frequency > 0 ? FrequencyToRow(frequency) : -1;
    if (liveRow < 0) return;
    const int n = state.DotsPerPixel;
    const int left = layout.plotLeft;
    const int right = layout.plotRight;
    const int P = std::max(right, 1);
    // With left = 10 and right = 100, column 101 becomes 10 and 107 becomes 16.
    const auto wrap = [&](int x) { return x > right ? x + left - right - 1 : x; };
    const auto slot = [&](int x) -> int& {
        return liveColumnRows[static_cast<std::size_t>(std::clamp(x, 0, static_cast<int>(liveColumnRows.size()) - 1))];
    };
    DrawDot(liveColumn, liveRow, static_cast<std::uint32_t>(state.ColourOnDots), state.DotSize);

    bool flushRule = n == 0;
    if (liveScrolling) {
        if (n >= 1) {
            // The counter starts at 1, so with n = 2 the second dot raises it to 3 and moves the
            // column on. At the right limit the column stays put and the strip moves left instead.
            if (++liveColumnDots > n) {
                ++liveColumn;
                if (liveColumn > liveRightLimit) {
                    liveColumn = liveRightLimit;
                    ScrollSurface(-1, 0, &liveStripRect, &liveStripRect, nullptr);
                }
                liveColumnDots = 1;
                Flush();
            }
        }
    } else if (n == 0) {
        // In true time the column is moved by ScrollLive, not by the number of dots.
        slot(liveColumn) = liveRow;
    } else if (n == 1) {
        flushRule = true;
        slot(liveColumn) = liveRow;
        liveColumn = wrap(liveColumn + 1);
        // Erases ahead of the newest dot, which keeps a gap between it and the dots left from the
        // previous sweep.
        const int e = wrap(liveColumn + 6);
        EraseLiveDot(e, slot(e));
    } else {
        slot(liveColumn + (liveColumnDots - 1) * P) = liveRow;
        // The first dot of a column clears all n slots of the column six ahead, once per column.
        // The column itself moves only after its nth dot, because the slot index above needs the
        // old position.
        if (liveColumnDots == 1) {
            const int e = wrap(liveColumn + 6);
            for (int k = 0; k < n; ++k) EraseLiveDot(e, slot(e + k * P));
        }
        if (liveColumnDots == n) liveColumn = wrap(liveColumn + 1);
        if (++liveColumnDots > n) {
            liveColumnDots = 1;
            Flush();
        }
    }
    if (liveDotsSinceFlush < liveFlushLimit)
        ++liveDotsSinceFlush;
    else if (flushRule)
        Flush();
}

// Moves the true-time plot on by k columns. A scrolling plot shifts its picture left; a fixed one
// moves liveColumn and wraps at the right edge.
void PaintVR::ScrollLive(int k) {
    if (!buffersReady || !layoutValid || k <= 0) return;
    const int left = layout.plotLeft;
    const int right = layout.plotRight;
    if (liveScrolling) {
        ScrollSurface(-k, 0, &liveStripRect, &liveStripRect, nullptr);
        // The strip scrolled in from the right is drawn anew, grid and all.
        for (int x = std::max(left, right - k + 1); x <= right; ++x) ClearLiveColumn(x);
    } else {
        // Limited to one plot width, so a very long pause clears each column once instead of going
        // round many times.
        for (int i = 0; i < std::min(k, right - left + 1); ++i) {
            ++liveColumn;
            if (liveColumn > right) liveColumn = left;
            // Clears three columns ahead of the position. With left = 10 and right = 100, column
            // 98 wraps to 10.
            const int x3 = liveColumn + 3 > right ? liveColumn + left - right + 2 : liveColumn + 3;
            ClearLiveColumn(x3);
        }
    }
    Flush();
}

void PaintVR::ClearLiveColumn(int x) {
    const VRRect& plot = layout.plot1Rect;
    int x0 = x, x1 = x + 1;
    // DotSize is an area: 4, 9 and 16 stand for squares of side 2, 3 and 4. The offsets match
    // those in EraseLiveDot and have to be changed together.
    switch (state.DotSize) {
    case 4: x1 = x + 2; break;
    case 9:
        x0 = x - 1;
        x1 = x + 2;
        break;
    case 16:
        x0 = x - 1;
        x1 = x + 3;
        break;
    default: break;
    }
    FillSolidRect(VRRect{x0, plot.top, x1, plot.bottom}, static_cast<std::uint32_t>(state.ColourBack));
    // After the plain background, only rows with a colour of their own are painted again, which
    // restores the horizontal lines across the cleared column.
    for (int row = plot.top; row < plot.bottom && row < static_cast<int>(rowColours.size()); ++row)
        if (rowColours[static_cast<std::size_t>(row)] != static_cast<std::uint32_t>(state.ColourBack))
            FillSolidRect(VRRect{x0, row, x1, row + 1}, rowColours[static_cast<std::size_t>(row)]);
    Flush();
}

void PaintVR::EraseLiveDot(int x, int r) {
    int x0 = x, x1 = x + 1, y0 = r, y1 = r + 1;
    switch (state.DotSize) {
    case 4:
        x1 = x + 2;
        y1 = r + 2;
        break;
    case 9:
        x0 = x - 1;
        x1 = x + 2;
        y0 = r - 1;
        y1 = r + 2;
        break;
    case 16:
        x0 = x - 1;
        x1 = x + 3;
        y0 = r - 1;
        y1 = r + 3;
        break;
    default: break;
    }
    const auto back = static_cast<std::uint32_t>(state.ColourBack);
    // Each row gets its own colour back, so a line under the dot survives. Rows outside the table
    // get the plain background.
    for (int row = y0; row < y1; ++row) {
        const std::uint32_t colour =
            row >= 0 && row < static_cast<int>(rowColours.size()) ? rowColours[static_cast<std::size_t>(row)] : back;
        FillSolidRect(VRRect{x0, row, x1, row + 1}, colour);
    }
    Flush();
}

// Called when a poll brought no byte. The clock report goes out only when the second has changed,
// but the timed flush is tried on every call, so dots still reach the screen while the input is
// quiet.
void PaintVR::PostLiveTime() {
    VRT64 t;
    t.SetToNow();
    if (t.GetSecond() != liveLastSecond) {
        auto rep = std::make_unique<PaintVRliveReport>();
        const Block32Code code = Block32Code::kClock;
        rep->code = code;
        rep->timeUs = t.GetValue();
        rep->count = monitor.TakeValueCount();
        PostTyped(code, platform::MessagePayload::Make(std::move(rep)));
        liveLastSecond = t.GetSecond();
    }
    TimedFlush();
}

bool PaintVR::SetLiveLabel(const std::string& label) {
    if (!liveActive) return false;
    return monitor.SetPendingLabel(label) == 1;
}

// The result tells only whether the command was known. Whether the module accepted the settings is
// told by the status in the posted report.
int PaintVR::OnModuleSettings(const PaintVRmoduleData& record) {
    if (record.subCode != ModuleCode::kSetAndQuery) return 0;
    ModuleSetAndQuery(record.port, record.divisionRatio, record.sensitivity);
    return 1;
}

// Sets the values, then reads them back, so a successful report carries the module's answer.
// Status 1 means no connection, 2 that setting failed and 3 that reading back failed; the values
// are then 0 and -1.
void PaintVR::ModuleSetAndQuery(int port, int divisionRatio, int sensitivity) {
    int status = 0;
    if (!monitor.Connect(port))
        status = 1;
    else if (!monitor.SetSettings(divisionRatio, sensitivity))
        status = 2;
    else {
        monitor.SetHeaderNote("");
        if (!monitor.GetSettings(divisionRatio, sensitivity)) status = 3;
    }
    auto rep = std::make_unique<PaintVRliveReport>();
    const Block32Code code = Block32Code::kModuleSettings;
    rep->code = code;
    rep->status = status;
    rep->divisionRatio = status == 0 ? divisionRatio : 0;
    rep->sensitivity = status == 0 ? sensitivity : -1;
    // The error text is fetched before the monitor is closed, and the report is posted only once
    // the link is down.
    if (status != 0) rep->text = monitor.GetErrorText();
    monitor.Close();
    PostTyped(code, platform::MessagePayload::Make(std::move(rep)));
}
