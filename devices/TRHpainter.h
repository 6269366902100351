#pragma once
// The engine of the temperature and humidity graph window: a worker that
// owns the sensor link while logging, measures the eight channels once per
// cycle (the window's timer asks for each cycle), appends each cycle to a
// logger text file, and draws temperature and humidity against time into an
// off-screen surface that it hands to the window. It also shows a logger
// file that already exists, from a start time, at a time scale.
//
// Logging cycles lie on a sampling grid: whole multiples of the sampling
// period counted from midnight (NextCycleTime), so that every log has its
// lines on the same instants whatever second it was started at, and a log
// taken every minute or less has a line on each whole minute (the weather
// conversion keeps just those). Only the first cycle, run at once when
// logging starts, carries the time it was started.
//
// Commands (Draw*) queue work on the worker and return 1, or 0 when the
// worker no longer takes work. The window sets the abort flag (Abort())
// before every command but DrawUpdate: a drawing or a measuring cycle in
// progress stops at its next check. After Terminate only quitting runs.
//
// Threads: the commands, Abort and the destructor belong to the window's
// thread. The surface factory, the present callback, the sink and the clock
// are called on the worker; the sink must carry events to the window's
// thread itself (e.g. a queued call).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/TRHgraphSettings.h"
#include "devices/TRHpainterEvent.h"
#include "core/VyrThread.h"
#include "devices/TRHmonitor.h"
#include "display/VRDrawContext.h"
#include "formats/ViretaMoistrixFile.h"

class TRHpainter {
public:
    static constexpr int kChannels = 8;

    using SurfaceFactory = std::function<std::unique_ptr<VRDrawContext>(int width, int height)>;
    using Present = std::function<void(VRDrawContext& surface)>;
    using Sink = std::function<void(TRHpainterEvent)>;
    using Clock = std::function<VRT64()>;

    TRHpainter(SurfaceFactory factory, Present present, Sink sink);
    // Aborts, ends the worker after its current step, closes the link.
    ~TRHpainter();
    TRHpainter(const TRHpainter&) = delete;
    TRHpainter& operator=(const TRHpainter&) = delete;

    // The time of the first cycle of a logging run; the system clock unless
    // replaced (before the first command).
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    void Abort() { abort_ = true; }
    int DrawInit(const TRHgraphSettings& settings, bool redraw);
    int DrawSetSurface(int width, int height);
    int DrawFromFile(const std::string& path);
    // Port number 1.., output path (empty: no file).
    int DrawStartLogging(int port, const std::string& path);
    int DrawStopLogging();
    // One cycle, whose line carries cycleTime: the instant of the sampling
    // grid the window's timer was armed for.
    int DrawGetLogData(const VRT64& cycleTime);
    // The first instant of the grid of periodSeconds (a divisor of a day,
    // 1 or more) after t.
    static VRT64 NextCycleTime(const VRT64& t, int periodSeconds);
    int DrawUpdate();
    // Sets abort and quit; the worker presents the surface once more and
    // reports kTerminated.
    int DrawTerminate();

private:
    struct Point {
        VRT64 time;
        double temperature[kChannels];
        double humidity[kChannels];
    };
    int Post(std::function<void()> work, bool evenWhenQuitting = false);
    void Emit(TRHpainterEvent event);
    void EmitText(TRHpainterEvent::Kind kind, const std::string& text);
    void EmitStatus(int code);

    void SetSurface(int width, int height);
    void OpenLogFile(const std::string& path);
    void StartLogging(int port, const std::string& path);
    void StopLogging();
    void MeasureCycle(const VRT64& now);
    void Layout();
    void DrawAll();
    // Draws the current point; false when it lies past the right edge and
    // scrolling is off.
    bool PlotReading(const VRT64& time, const double* temperature, const double* humidity);
    void DrawDot(int x, int y, std::uint32_t colour);
    void PresentSurface();
    void EmitScroll(const VRT64& at);
    void EmitRange();
    double SecondsPerPixel() const;

    SurfaceFactory factory_;
    Present present_;
    Sink sink_;
    Clock clock_;

    std::atomic<bool> abort_{false};
    std::atomic<bool> quit_{false};

    // Worker state.
    TRHgraphSettings settings_;
    std::unique_ptr<VRDrawContext> surface_;
    int width_ = 0;
    int height_ = 0;
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    TRHgraphLayout layout_;
    ViretaMoistrixFile file_;
    std::unique_ptr<TRHmonitor> monitor_;
    bool loggingReady_ = false;
    bool writingToFile_ = false;
    bool fileLoaded_ = false;
    int channelCount_ = kChannels;
    VRT64 firstTime_;
    VRT64 lastTime_;
    VRT64 endTime_;
    // The readings of this logging run, drawn again after a redraw or a
    // scroll so that a resize or a new scale does not wipe them.
    std::vector<Point> logged_;
    bool replaying_ = false;  // drawing logged_ again: never scroll

    VyrThread worker_;  // last: ends before the state above goes
};
