/*
 * Runs the graph window's work on one worker thread: measuring, logging to a file and drawing into
 * an off-screen surface. The Draw* commands only queue closures through Post; the private methods
 * do the work there, so the settings, surface, file and point list need no lock, and only the two
 * atomic flags are shared with the caller. Results go out as events through the sink and as
 * finished surfaces through the present callback. MeasureCycle and DrawAll both place points with
 * PlotReading, which depends on the layout_ and start time that DrawAll sets up, and which calls
 * DrawAll itself when the display scrolls.
 */
#include "devices/TRHpainter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

#include "display/VRHorScale.h"
#include "display/VRVertScale.h"

namespace {
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kTicks = 0xDCDCDC;
constexpr double kMissing = TRHreading::kFailed;

std::string TimeText(const VRT64& t) { return t.Format("YYYYMMDD hhmm:ss"); }

VRFont ScaleFont() {
    VRFont font;
    font.face = "Courier";
    font.height = 9;
    font.width = 7;
    font.weight = 100;
    return font;
}

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

TRHpainter::TRHpainter(SurfaceFactory factory, Present present, Sink sink)
    : factory_(std::move(factory)),
      present_(std::move(present)),
      sink_(std::move(sink)),
      clock_([] { return VRT64().SetToNow(); }) {
    settings_.colours.fill(kBlack);
}

// The flags go up before Stop so that a cycle or drawing in progress ends at its next check and
// queued jobs return without working. The monitor and file are released only afterwards, because
// the worker may still be using them until then.
TRHpainter::~TRHpainter() {
    abort_ = true;
    quit_ = true;
    worker_.Stop();
    monitor_.reset();
    file_.Reset();
}

// The quit flag is tested when the job runs, not when it is queued, so commands still waiting when
// DrawTerminate is called are dropped. The result tells only whether the job was queued; the
// outcome of the work comes as events.
int TRHpainter::Post(std::function<void()> work, bool evenWhenQuitting) {
    return worker_.PostJob(VyrJob([this, work = std::move(work), evenWhenQuitting] {
        if (quit_ && !evenWhenQuitting) return;
        // The abort flag stops the work in progress when a command comes;
        // the new command itself runs.
        abort_ = false;
        work();
    }));
}

void TRHpainter::Emit(TRHpainterEvent event) {
    if (sink_) sink_(std::move(event));
}
void TRHpainter::EmitText(TRHpainterEvent::Kind kind, const std::string& text) {
    TRHpainterEvent e;
    e.kind = kind;
    e.text = text;
    Emit(std::move(e));
}
void TRHpainter::EmitStatus(int code) {
    TRHpainterEvent e;
    e.kind = TRHpainterEvent::kStatus;
    e.value = code;
    Emit(std::move(e));
}

int TRHpainter::DrawInit(const TRHgraphSettings& settings, bool redraw) {
    return Post([this, settings, redraw] {
        settings_ = settings;
        if (redraw) DrawAll();
    });
}
int TRHpainter::DrawSetSurface(int width, int height) {
    return Post([this, width, height] { SetSurface(width, height); });
}
int TRHpainter::DrawFromFile(const std::string& path) {
    return Post([this, path] {
        OpenLogFile(path);
        DrawAll();
    });
}
int TRHpainter::DrawStartLogging(int port, const std::string& path) {
    return Post([this, port, path] { StartLogging(port, path); });
}
int TRHpainter::DrawStopLogging() {
    return Post([this] { StopLogging(); });
}
int TRHpainter::DrawGetLogData(const VRT64& cycleTime) {
    return Post([this, cycleTime] { MeasureCycle(cycleTime); });
}

// With a period of 60 s, 12:00:30 gives 12:01:00, and 12:01:00 itself gives 12:02:00, since the
// result lies strictly after t. A period below 1 counts as 1, which also keeps the division from
// zero.
VRT64 TRHpainter::NextCycleTime(const VRT64& t, int periodSeconds) {
    const std::int64_t period = std::max(periodSeconds, 1) * VRT64::Second;
    const std::int64_t v = t.GetValue();
    // Floored division: the grid runs on through times before the epoch.
    const std::int64_t slot = v / period - (v % period < 0 ? 1 : 0);
    return VRT64((slot + 1) * period);
}
int TRHpainter::DrawUpdate() {
    return Post([this] { PresentSurface(); });
}
// Both flags are raised on the caller's thread, before the job is queued; raised inside the job
// they could not stop the work ahead of it. The last argument lets this one job past the quit test
// in Post.
int TRHpainter::DrawTerminate() {
    abort_ = true;
    quit_ = true;
    return Post(
        [this] {
            PresentSurface();
            TRHpainterEvent e;
            e.kind = TRHpainterEvent::kTerminated;
            Emit(std::move(e));
        },
        true);
}

void TRHpainter::PresentSurface() {
    if (surface_ && present_) present_(*surface_);
}

// PlotReading divides by this value, so zero, a negative number, infinity or NaN in the settings
// is replaced by one second per pixel.
double TRHpainter::SecondsPerPixel() const {
    return settings_.secondsPerPixel > 0 && std::isfinite(settings_.secondsPerPixel) ? settings_.secondsPerPixel : 1.0;
}

// Replaces the surface and measures the scale font on it. The old surface is gone even if no new
// one follows: an empty size leaves none without a report, while a factory that fails is reported.
void TRHpainter::SetSurface(int width, int height) {
    surface_.reset();
    width_ = height_ = 0;
    if (width <= 0 || height <= 0 || !factory_) return;
    surface_ = factory_(width, height);
    if (!surface_) {
        EmitStatus(TRHpainterEvent::kSurfaceFailed);
        return;
    }
    width_ = width;
    height_ = height;
    surface_->SelectFont(ScaleFont());
    const int w = surface_->TextWidth("000k");
    // The sample has four characters, so a quarter of its width is one cell: 30 pixels give 7. If
    // the text cannot be measured, a cell of 8 by 16 is assumed.
    cellWidth_ = w > 0 ? std::max(1, w / 4) : 8;
    cellHeight_ = w > 0 ? 12 : 16;
}

// Takes only the sensor count and time range from the file and closes it again; DrawAll reopens it
// for the records. The display start moves to the first record.
void TRHpainter::OpenLogFile(const std::string& path) {
    file_.Reset();
    file_.SetPath(path);
    if (file_.OpenForRead()) {
        fileLoaded_ = true;
        logged_.clear();
        // The count indexes the colours and the eight-element arrays in PlotReading, so a larger
        // number from the file must not get through.
        channelCount_ = std::clamp(file_.GetSensorCount(), 0, kChannels);
        firstTime_ = file_.GetFirstTime();
        lastTime_ = file_.GetLastTime();
        settings_.start = firstTime_;
        TRHpainterEvent e;
        e.kind = TRHpainterEvent::kFileRange;
        e.first = firstTime_;
        e.last = lastTime_;
        Emit(std::move(e));
    } else {
        EmitStatus(TRHpainterEvent::kFileError);
    }
    file_.CloseRead();
}

void TRHpainter::StartLogging(int port, const std::string& path) {
    EmitText(TRHpainterEvent::kLoggerStatus, "Logging starting");
    // With this false, DrawAll replays logged_ instead of reading a file, and PlotReading is
    // allowed to scroll.
    fileLoaded_ = false;
    file_.Reset();
    logged_.clear();
    channelCount_ = kChannels;
    // The start must be set before DrawAll, which derives the time axis from it and, through
    // PlotReading, the position of each point.
    settings_.start = clock_();
    EmitScroll(settings_.start);
    DrawAll();

    writingToFile_ = false;
    if (!path.empty()) {
        file_.Create(path, kChannels, true, true);
        // The file is opened and closed once here as a trial; each cycle then opens it again to
        // append its line. If the trial fails, logging goes on without a file.
        if (file_.OpenForWrite() == 0 && file_.CloseWrite() == 0) writingToFile_ = true;
    }
    monitor_.reset(new (std::nothrow) TRHmonitor);
    loggingReady_ = false;
    if (!monitor_) {
        EmitStatus(TRHpainterEvent::kNoMonitor);
        return;
    }
    // The steps run in this order and stop at the first failure, whose reason is then the
    // monitor's status text. loggingReady_ stays false in that case, so later cycles return
    // without measuring.
    if (monitor_->Open(port) == 1 && monitor_->MonitorReconnect() == 1 && monitor_->InitAllChannels() == 1) {
        EmitText(TRHpainterEvent::kLoggerStatus, "Logging OK");
        loggingReady_ = true;
        MeasureCycle(clock_());
    } else {
        EmitText(TRHpainterEvent::kLoggerStatus, monitor_->GetStatusText());
    }
}

// Clearing the readings and the cycle time is needed only if logging had really begun; the link
// and file are closed in either case.
void TRHpainter::StopLogging() {
    if (loggingReady_) {
        TRHpainterEvent e;
        e.kind = TRHpainterEvent::kReading;
        e.channel = 0;
        Emit(std::move(e));
        loggingReady_ = false;
        EmitText(TRHpainterEvent::kCycleTime, "");
    }
    monitor_.reset();
    writingToFile_ = false;
    file_.CloseWrite();
    EmitText(TRHpainterEvent::kLoggerStatus, "Logging stopped by user");
}

// One cycle measures the channels in turn, reports each at once, plots the whole set, keeps it for
// redraws and last writes its line. The abort flag is looked at between channels, so a measurement
// under way is finished first.
void TRHpainter::MeasureCycle(const VRT64& now) {
    if (quit_) return;
    // Post has just cleared the flag, so finding it set here means that it was raised since, for
    // instance while StartLogging was still setting up the sensors.
    if (abort_) {
        EmitText(TRHpainterEvent::kLoggerStatus, "Logging stopped");
        abort_ = false;  // the next tick measures again
        return;
    }
    if (!loggingReady_ || !monitor_) return;
    EmitText(TRHpainterEvent::kLoggerStatus, "Starting measurements");
    bool appending = false;
    // If the append cannot be opened, this cycle is still measured and drawn but not written;
    // writingToFile_ stays set, so the next cycle tries again.
    if (writingToFile_ && file_.OpenForAppend() == 0) {
        appending = true;
        file_.SetTime(now);
    }
    Point point{};
    point.time = now;
    const auto stopped = [&] {
        EmitText(TRHpainterEvent::kLoggerStatus, "Logging stopped");
        // A cycle that ends early writes no line; the file is closed so that
        // the next cycle can append again.
        if (appending) file_.CloseWrite();
        abort_ = false;
    };
    for (int n = 1; n <= kChannels; ++n) {
        if (abort_) return stopped();
        TRHreading r;
        // Channel 1 is 'a' and channel 8 is 'h'. A channel that fails does not end the cycle: its
        // values are reported and stored like the others, and the reason goes to the status line.
        const int result = monitor_->Measure(static_cast<char>('a' + n - 1), r);
        TRHpainterEvent e;
        e.kind = TRHpainterEvent::kReading;
        e.channel = n;
        e.reading = r;
        e.time = now;
        Emit(std::move(e));
        if (appending) {
            file_.SetTemperature(n, r.temperature);
            file_.SetHumidity(n, r.humidity);
        }
        point.temperature[n - 1] = r.temperature;
        point.humidity[n - 1] = r.humidity;
        if (result != 1) EmitText(TRHpainterEvent::kLoggerStatus, monitor_->GetStatusText());
    }
    if (abort_) return stopped();
    if (!PlotReading(now, point.temperature, point.humidity)) return stopped();
    // The point is stored only after plotting, because a scroll inside PlotReading adds it to
    // logged_ for the redraw and takes it out again; stored earlier, it would be there twice.
    logged_.push_back(point);
    PresentSurface();
    EmitText(TRHpainterEvent::kCycleTime, TimeText(now));
    if (appending) {
        file_.WriteRecord();
        file_.CloseWrite();
    }
    EmitText(TRHpainterEvent::kLoggerStatus, "Waiting");
}

// Splits the surface into a humidity band above and a temperature band below, with room at the
// left and bottom for the scales. With cells of 8 by 16, a surface of 640 by 480 and small dots,
// the plot spans x 40 to 596 and y 0 to 456; the middle is 228, so humidity gets rows 0 to 227 and
// temperature 229 to 456.
void TRHpainter::Layout() {
    const int cw = cellWidth_, ch = cellHeight_;
    VRRect plot{4 * cw + 8, 0, width_ - (3 * cw + 20), height_ - (ch + 8)};
    // A tiny surface would give a negative size here; at least one column and four rows are kept,
    // so the time span of the display stays positive.
    if (plot.right < plot.left + 1) plot.right = plot.left + 1;
    if (plot.bottom < plot.top + 4) plot.bottom = plot.top + 4;
    layout_.plot = plot;
    const int middle = (plot.top + plot.bottom) / 2;
    // The bands shrink as dots grow: no inset for dots of one or two pixels, 1 for three and 2 for
    // four.
    const int inset = settings_.dotSize >= 3 ? 2 : settings_.dotSize >= 2 ? 1 : 0;
    layout_.humidityBand = {plot.left, plot.top + inset, plot.right, middle - 1 - inset};
    layout_.temperatureBand = {plot.left, middle + 1 + inset, plot.right, plot.bottom - inset};
    layout_.humidityScale = {0, layout_.humidityBand.top, plot.left, layout_.humidityBand.bottom};
    layout_.temperatureScale = {0, layout_.temperatureBand.top, plot.left, layout_.temperatureBand.bottom};
    layout_.timeScale = {plot.left, plot.bottom, plot.right, height_};
}

void TRHpainter::EmitScroll(const VRT64& at) {
    int position = 0;
    const double span = (lastTime_ - firstTime_).ToSeconds();
    // The span is tested before the division, as a file with a single record has none. A start
    // halfway through the file gives 16383; without a file the position is 0.
    if (fileLoaded_ && span > 0)
        position = static_cast<int>(std::clamp((at - firstTime_).ToSeconds() / span, 0.0, 1.0) * 32767);
    TRHpainterEvent e;
    e.kind = TRHpainterEvent::kScrollPosition;
    e.value = position;
    Emit(std::move(e));
}

void TRHpainter::EmitRange() {
    TRHpainterEvent e;
    e.kind = TRHpainterEvent::kRange;
    e.first = settings_.start;
    e.last = endTime_;
    e.secondsPerPixel = SecondsPerPixel();
    Emit(std::move(e));
}

// Draws everything anew: frame, scales and legend, then the points, then the time axis. Layout
// must come first, since all later steps and PlotReading take their positions from layout_. The
// abort flag is checked only between file records; the rest is drawn to the end.
void TRHpainter::DrawAll() {
    if (!surface_) {
        EmitStatus(TRHpainterEvent::kNoSurface);
        return;
    }
    abort_ = false;
    const double began = Seconds();
    Layout();
    {
        TRHpainterEvent e;
        e.kind = TRHpainterEvent::kGeometry;
        e.layout = layout_;
        Emit(std::move(e));
    }
    VRDrawContext& dc = *surface_;
    dc.FillSolidRect({0, 0, width_, height_}, kWhite);
    const VRRect& p = layout_.plot;
    dc.SelectPen({kBlack, 1});
    dc.MoveTo(p.left - 1, p.top);
    dc.LineTo(p.right, p.top);
    dc.LineTo(p.right, p.bottom);
    dc.LineTo(p.left - 1, p.bottom);
    dc.LineTo(p.left - 1, p.top);
    const int middle = (p.top + p.bottom) / 2;
    dc.MoveTo(p.left, middle);
    dc.LineTo(p.right, middle);

    const VRFont font = ScaleFont();
    const int fh = cellHeight_;
    // The band's bottom row stands for the minimum and its top row for the maximum, so values grow
    // upwards although rows count downwards.
    const auto vertical = [&](const VRRect& band, double minimum, double maximum) {
        VRVertScale scale;
        scale.SetColours(kWhite, kTicks, kBlack, kBlack, font);
        scale.SetVerticalLayout({0, band.top, p.left - 2, band.bottom}, {p.left - 2, band.top, p.left - 1, band.bottom},
                                0, -(fh / 2), p.left - 4, fh / 2, cellWidth_, p.left, p.right);
        scale.SetLabelSpacing(fh / 2 + 2, fh / 2 + 2, 0);
        scale.SetTickLength(3, 0, 0);
        scale.SetNumberFormat(4, 0, 0, 0);
        scale.LayoutLinear(band.bottom, minimum, band.top, maximum);
        scale.Draw(dc);
    };
    vertical(layout_.humidityBand, settings_.humidityMin, settings_.humidityMax);
    vertical(layout_.temperatureBand, settings_.temperatureMin, settings_.temperatureMax);

    // Legend along the top.
    const int step = std::min(20, channelCount_ > 0 ? (p.right - p.left) / channelCount_ : 20);
    dc.SetTextColour(kBlack);
    dc.SetBkMode(BKMODE_TRANSPARENT);
    for (int n = 1; n <= channelCount_; ++n) {
        const int x = p.left + 4 + (n - 1) * step;
        VRRect text{x, p.top + 1, x + cellWidth_ + 2, p.top + 1 + fh};
        dc.DrawText(std::to_string(n), text, 0);
        dc.FillSolidRect({x + cellWidth_ + 2, p.top + 3, x + cellWidth_ + 7, p.top + 8}, settings_.colours[n - 1]);
    }
    // Shows the empty graph at once, as reading a long file can take a while.
    PresentSurface();

    const double spp = SecondsPerPixel();
    // A plot 556 pixels wide at 10 s per pixel ends 5560 s after the start.
    endTime_ = settings_.start + VRT64(static_cast<double>(p.right - p.left) * spp * VRT64::Second);
    if (fileLoaded_) {
        if (file_.OpenForRead()) {
            // A start outside the file shows the file from its beginning.
            if (settings_.start < file_.GetFirstTime() || settings_.start > file_.GetLastTime()) {
                settings_.start = file_.GetFirstTime();
                endTime_ = settings_.start + VRT64(static_cast<double>(p.right - p.left) * spp * VRT64::Second);
            }
            const VRT64 at = settings_.start;
            // The loop uses the current record before it reads the next, so a start at the first
            // record needs no seek.
            if (at == file_.GetFirstTime() || file_.SeekTime(at) == 1) {
                for (;;) {
                    if (abort_) break;
                    double t[kChannels], h[kChannels];
                    for (int n = 1; n <= kChannels; ++n) {
                        t[n - 1] = file_.GetTemperature(n);
                        h[n - 1] = file_.GetHumidity(n);
                    }
                    // False means that the point lies past the right edge, which ends the reading
                    // early instead of running through the rest of the file.
                    if (!PlotReading(file_.GetTime(), t, h)) break;
                    if (!file_.ReadRecord()) break;
                }
            }
        } else {
            EmitStatus(TRHpainterEvent::kFileException);
        }
        file_.CloseRead();
    } else {
        // Without this flag a point past the edge would scroll, which changes logged_ during this
        // loop and calls DrawAll from within itself.
        replaying_ = true;
        for (const Point& point : logged_)
            if (!PlotReading(point.time, point.temperature, point.humidity)) break;
        replaying_ = false;
    }
    // Sent only now because the start may have been moved to the beginning of the file above; the
    // time axis below needs the settled start and end for the same reason.
    EmitScroll(settings_.start);

    VRHorScale time;
    time.SetColours(kWhite, kTicks, kBlack, kBlack, font);
    const int lw = 6 * cellWidth_;
    time.SetHorizontalLayout({p.left, p.bottom + 1, p.right, height_}, {p.left, p.bottom, p.right, p.bottom + 1}, -lw,
                             p.bottom + 4, lw, height_, cellWidth_, p.top, p.bottom);
    time.SetLabelSpacing(lw + 2, lw + 2, 1);
    time.SetTickLengths(4, 2, 0, 1);
    time.SetNumberFormat(6, 0, 0, 0);
    time.LayoutTimeAxis(p.left, settings_.start, p.right, endTime_, 0);
    time.Draw(dc);
    PresentSurface();

    const double took = Seconds() - began;
    char text[64];
    if (took >= 0)
        std::snprintf(text, sizeof text, "Drawtime: %.3f s", took);
    else
        std::snprintf(text, sizeof text, "Drawtime: ");
    EmitText(TRHpainterEvent::kDrawTime, text);
    EmitRange();
}

void TRHpainter::DrawDot(int x, int y, std::uint32_t colour) {
    // Settings 0 to 3 give squares of 1 to 4 pixels, with x and y as the upper left corner.
    const int size = std::clamp(settings_.dotSize, 0, 3) + 1;
    surface_->FillSolidRect({x, y, x + size, y + size}, colour);
}

// Turns a time into a column and each value into a row. True means go on, even if nothing was
// drawn; false tells the calling loop or cycle to stop.
bool TRHpainter::PlotReading(const VRT64& time, const double* temperature, const double* humidity) {
    if (!surface_) return false;
    const VRRect& p = layout_.plot;
    const double spp = SecondsPerPixel();
    // With the plot's left at 40 and 10 s per pixel, a reading 125 s after the start is 12.5
    // pixels in, rounded to 13, so x is 53.
    int x = p.left + static_cast<int>(std::lround((time - settings_.start).ToSeconds() / spp));
    if (x >= p.right) {
        if (!settings_.scroll || fileLoaded_) return false;
        // Scrolling: move the display on by the overflow and draw again,
        // this point at the right edge.
        if (replaying_) return false;
        // The right edge itself is outside the plot, hence the 1: a point at p.right moves the
        // start by one pixel's time and lands on p.right - 1.
        const int overflow = x - p.right + 1;
        settings_.start = settings_.start + VRT64(overflow * spp * VRT64::Second);
        // Points that leave at the left are forgotten, which keeps the list to what the display
        // spans; a later redraw from an earlier start cannot bring them back.
        std::erase_if(logged_, [&](const Point& q) { return q.time < settings_.start; });
        Point point{};
        point.time = time;
        std::copy(temperature, temperature + kChannels, point.temperature);
        std::copy(humidity, humidity + kChannels, point.humidity);
        logged_.push_back(point);
        DrawAll();
        logged_.pop_back();  // the caller keeps this point itself
        return true;
    }
    if (x < p.left) return true;  // before the display: nothing to draw, go on
    for (int n = 0; n < channelCount_; ++n) {
        // Bit 0 is channel 1, so a mask of 5 shows channels 1 and 3.
        if (!(settings_.channelMask & (1 << n))) continue;
        const auto draw = [&](const VRRect& band, double minimum, double maximum, double value) {
            // A failed reading holds kFailed and leaves a gap in the curve.
            if (value <= kMissing) return;
            const int row = TRHgraphLayout::RowOf(band, minimum, maximum, value);
            // A value beyond the scale is left out rather than drawn into the other band or the
            // margins.
            if (row >= band.top && row <= band.bottom) DrawDot(x, row, settings_.colours[static_cast<std::size_t>(n)]);
        };
        draw(layout_.temperatureBand, settings_.temperatureMin, settings_.temperatureMax, temperature[n]);
        draw(layout_.humidityBand, settings_.humidityMin, settings_.humidityMax, humidity[n]);
    }
    return true;
}
