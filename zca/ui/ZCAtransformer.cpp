/*
 * Runs the modeless window that shifts the eight channels of a ZCA file in time and Doppler to
 * find TDAs. Dots and shifts live in the engine reached through the painter. Buttons, sliders and
 * searches change them there, then the read-outs follow and the view is redrawn. The engine counts
 * channels from 1, with 0 for none, while current_ and the radio buttons count from 0. updating_
 * is held while code sets a control, so that its signal is not taken for user input. Closing only
 * hides the window, stores the choices and tells the view to leave transform mode.
 */
#include "zca/ui/ZCAtransformer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/VRconfiguration.h"
#include "core/ui/DialogProgress.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "zca/ZCAtransform.h"
#include "zca/ui/PaintZCA.h"

namespace {

// These ids are the keys of controls_ and become the object names. The ids of a row must stay
// consecutive, because a control is found as first id plus index: 35101 + 2 is Ch 3.
constexpr int kChannelRadio = 35101;  // .. 35108
constexpr int kSwatch = 33201;        // .. 33208
constexpr int kShowAll = 35110, kShowOffdots = 35111;
constexpr int kDotRadio = 35120;  // .. 35123
constexpr int kCoarseTime = 1384, kFineTime = 1385, kTimeRange = 1396, kX20 = 1397, kZeroTime = 1238;
constexpr int kCoarseDoppler = 1386, kFineDoppler = 1387, kZeroDoppler = 1395, kZeroAll = 1398;
constexpr int kShiftAll = 1399;
constexpr int kExclude = 1400, kRevert = 1417, kMake = 1406, kClear = 1416, kNext = 1409, kPrevious = 1415;
constexpr int kTimeText = 1401, kDopplerText = 1402;
constexpr int kAuto = 1403, kSmooth = 1404, kSmoothText = 1405, kClean = 1237, kUnclean = 1239;
constexpr int kFirstGuess = 1407, kTuneTime = 1408, kFineTune = 1410, kTuneDoppler = 1412, kAutoShift = 1413;
constexpr int kSave = 1411, kChoose = 1414, kClose = 1;

// Limits of the coarse time slider in microseconds: 50 ms, or 1 s with x20 on.
constexpr int kNarrow = 50000, kWide = 1000000;
// The configuration stores the index 0..3, while the view is sent the size itself: choice 2 sends
// 9.
const int kDotSizes[4] = {1, 4, 9, 16};

const QString kExcludedText = QStringLiteral("Channel excluded");

// Red is in the low byte and blue in the third: 0xFF8000 gives red 0, green 128, blue 255.
QColor FromColorref(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

ZCAtransformer::ZCAtransformer(PaintZCA& painter, QWidget* parent) : QDialog(parent), painter_(painter) {
    setWindowTitle(QStringLiteral("Find TDAs by transforming ZCA data"));
    setModal(false);
    // Once, at creation: controls, ranges, zeros, the remembered choices.
    updating_ = true;
    // Build has to come first, since the following lines look their controls up by id. The
    // remembered numbers are clamped to what the controls offer, so a stored dot size of 7 selects
    // choice 3.
    Build();
    SetCoarseRange(false);
    static_cast<QSlider*>(Control(kSmooth))->setValue(std::clamp(theConfiguration.ZCAtransformSmoothness, 1, 100));
    static_cast<QCheckBox*>(Control(kAuto))->setChecked(theConfiguration.ZCAtransformAutoSmooth != 0);
    static_cast<QRadioButton*>(Control(kDotRadio + std::clamp(theConfiguration.ZCAtransformDotSize, 0, 3)))
        ->setChecked(true);
    static_cast<QRadioButton*>(Control(kChannelRadio))->setChecked(true);
    // Until here the handlers ignored every signal, so ticking Auto cleaned nothing and the
    // smoothness label was not written. ShowSmooth makes up for the label.
    updating_ = false;
    ShowSmooth();
    Engine().SetBase(0);
}

ZCAtransformer::~ZCAtransformer() = default;

ZCAtransform& ZCAtransformer::Engine() const { return painter_.Transform(); }

// Gives null for an id that Build did not register. Text answers that with an empty string, but
// callers that cast and use the result directly rely on the id being there.
QWidget* ZCAtransformer::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QString ZCAtransformer::Text(int id) const {
    if (auto* l = qobject_cast<QLabel*>(Control(id))) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) return b->text();
    return {};
}

void ZCAtransformer::Build() {
    auto add = [this](int id, QWidget* w) {
        controls_[id] = w;
        w->setObjectName(QString::number(id));
        return w;
    };
    auto button = [&](int id, const char* text, auto action) {
        auto* b = static_cast<QPushButton*>(add(id, new QPushButton(QString::fromLatin1(text), this)));
        // Otherwise Enter would press whichever button has the focus; this way it goes to Close,
        // the default button.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    // The range runs equally far to both sides of zero, and a tick of 0 leaves the marks off.
    auto slider = [&](int id, int range, int tick) {
        auto* s = static_cast<QSlider*>(add(id, new QSlider(Qt::Horizontal, this)));
        s->setRange(-range, range);
        if (tick) {
            s->setTickInterval(tick);
            s->setTickPosition(QSlider::TicksBelow);
        }
        s->setMinimumWidth(220);
        connect(s, &QSlider::valueChanged, this, [this, id] { OnSlider(id); });
        return s;
    };
    auto label = [&](int id, const char* text) {
        return static_cast<QLabel*>(add(id, new QLabel(QString::fromLatin1(text), this)));
    };

    auto* top = new QVBoxLayout(this);

    // Channels with their colour swatches.
    auto* channels = new QGridLayout;
    // The channel and dot radios have the same parent, so without a group for each row Qt would
    // allow only one checked button among them all.
    auto* channelGroup = new QButtonGroup(this);
    for (int i = 0; i < 8; ++i) {
        auto* r = static_cast<QRadioButton*>(
            add(kChannelRadio + i, new QRadioButton(QStringLiteral("Ch %1").arg(i + 1), this)));
        channelGroup->addButton(r, i);
        auto* swatch = static_cast<QLineEdit*>(add(kSwatch + i, new QLineEdit(this)));
        swatch->setReadOnly(true);
        swatch->setFocusPolicy(Qt::NoFocus);
        swatch->setFixedWidth(28);
        channels->addWidget(r, 0, i);
        channels->addWidget(swatch, 1, i);
    }
    // idClicked follows a click but not setChecked, so SelectChannel can check the radio without
    // being called again.
    connect(channelGroup, &QButtonGroup::idClicked, this, [this](int i) { SelectChannel(i); });
    top->addLayout(channels);

    auto* show = new QHBoxLayout;
    auto* showAll = static_cast<QCheckBox*>(add(kShowAll, new QCheckBox(QStringLiteral("Show All"), this)));
    // Switching it off returns to the selected channel alone, and SelectChannel also reloads that
    // channel's sliders.
    connect(showAll, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_) return;
        painter_.showAll = on;
        if (!on)
            SelectChannel(current_);
        else
            Redraw();
    });
    auto* offdots = static_cast<QCheckBox*>(add(kShowOffdots, new QCheckBox(QStringLiteral("Show Offdots"), this)));
    offdots->setEnabled(false);
    show->addWidget(showAll);
    show->addWidget(offdots);
    show->addStretch();
    auto* dotGroup = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* r = static_cast<QRadioButton*>(add(kDotRadio + i, new QRadioButton(QString::number(kDotSizes[i]), this)));
        dotGroup->addButton(r, i);
        show->addWidget(r);
    }
    connect(dotGroup, &QButtonGroup::idClicked, this,
            [this](int i) { SendToView(ViewStateChange::Of(ViewStateCode::kDotSize, kDotSizes[i])); });
    top->addLayout(show);

    // Time and Doppler shifts of the current channel.
    auto* shifts = new QGridLayout;
    shifts->addWidget(new QLabel(QStringLiteral("Time"), this), 0, 0);
    shifts->addWidget(slider(kCoarseTime, kNarrow, 500), 0, 1);
    shifts->addWidget(label(kTimeRange, "+/- 50ms"), 0, 2);
    auto* x20 = static_cast<QCheckBox*>(add(kX20, new QCheckBox(QStringLiteral("x20"), this)));
    connect(x20, &QCheckBox::toggled, this, [this] {
        if (!updating_) OnX20();
    });
    shifts->addWidget(x20, 0, 3);
    shifts->addWidget(slider(kFineTime, 500, 0), 1, 1);
    shifts->addWidget(button(kZeroTime, "Zero", &ZCAtransformer::ZeroTime), 1, 3);
    shifts->addWidget(new QLabel(QStringLiteral("Doppler"), this), 2, 0);
    shifts->addWidget(slider(kCoarseDoppler, kNarrow, 500), 2, 1);
    shifts->addWidget(slider(kFineDoppler, 500, 0), 3, 1);
    shifts->addWidget(button(kZeroDoppler, "Zero", &ZCAtransformer::ZeroDoppler), 3, 3);
    shifts->addWidget(button(kZeroAll, "Zero All", &ZCAtransformer::ZeroAll), 4, 3);
    shifts->addWidget(new QLabel(QStringLiteral("Shift all"), this), 4, 0);
    shifts->addWidget(slider(kShiftAll, 10000, 500), 4, 1);
    shifts->addWidget(label(kTimeText, "Static"), 5, 1);
    shifts->addWidget(label(kDopplerText, "Static"), 6, 1);
    top->addLayout(shifts);

    auto* channelButtons = new QHBoxLayout;
    channelButtons->addWidget(button(kExclude, "Exclude", &ZCAtransformer::Exclude));
    channelButtons->addWidget(button(kRevert, "Revert", &ZCAtransformer::Revert));
    channelButtons->addWidget(button(kMake, "Make", &ZCAtransformer::MakeBase));
    channelButtons->addWidget(button(kClear, "Clear", &ZCAtransformer::ClearBase));
    channelButtons->addWidget(button(kNext, "NextChannel", [this] { NextChannel(1); }));
    channelButtons->addWidget(button(kPrevious, "PreviousChannel", [this] { NextChannel(-1); }));
    top->addLayout(channelButtons);

    auto* smoothing = new QHBoxLayout;
    auto* autoBox = static_cast<QCheckBox*>(add(kAuto, new QCheckBox(QStringLiteral("Auto"), this)));
    // Ticking Auto cleans at once; unticking it leaves the dots as they are.
    connect(autoBox, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_ || !on) return;
        Clean();
    });
    smoothing->addWidget(autoBox);
    // The helper first sets the range 0..0, so setRange(1, 100) moves the value from 0 to 1 and
    // emits valueChanged. The constructor holds updating_ during Build, which keeps that from
    // reaching the engine.
    auto* smooth = slider(kSmooth, 0, 5);
    smooth->setRange(1, 100);
    smoothing->addWidget(smooth);
    smoothing->addWidget(label(kSmoothText, "Smooth = "));
    smoothing->addWidget(button(kClean, "Clean", &ZCAtransformer::Clean));
    smoothing->addWidget(button(kUnclean, "Unclean", &ZCAtransformer::Unclean));
    top->addLayout(smoothing);

    auto* searches = new QHBoxLayout;
    searches->addWidget(button(kFirstGuess, "First guess", &ZCAtransformer::FirstGuess));
    searches->addWidget(button(kTuneTime, "Tune time", &ZCAtransformer::TuneTime));
    searches->addWidget(button(kFineTune, "Fine tune", &ZCAtransformer::FineTune));
    searches->addWidget(button(kTuneDoppler, "Tune doppler", &ZCAtransformer::TuneDoppler));
    searches->addWidget(button(kAutoShift, "Auto shift all", &ZCAtransformer::AutoShiftAll));
    top->addLayout(searches);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(button(kSave, "Save to file", &ZCAtransformer::SaveToFile));
    auto* choose = button(kChoose, "Choose file", [this] { ChooseTdoaFile(); });
    choose->setEnabled(false);
    choose->hide();
    bottom->addWidget(choose);
    bottom->addStretch();
    auto* close = button(kClose, "Close", &ZCAtransformer::OnOK);
    close->setDefault(true);
    bottom->addWidget(close);
    top->addLayout(bottom);
}

// ---------------------------------------------------------------------------
// collection and box tools

void ZCAtransformer::Begin(const VRT64& start, const std::string& zcaPath) {
    Engine().Begin(start, zcaPath);
    // Read back after Begin, so that the configuration, from which ChooseTdoaFile proposes a name,
    // follows what the engine now holds.
    theConfiguration.ZCAtransformOutFile = Engine().TdoaPath();
}

void ZCAtransformer::AddDot(int32_t time, int32_t frequency, int channel) { Engine().AddDot(time, frequency, channel); }

// Resets the engine and the read-outs but not the sliders, which ZeroAll sets itself.
void ZCAtransformer::ZeroAllShifts() {
    const bool autoOn = static_cast<QCheckBox*>(Control(kAuto))->isChecked();
    Engine().ZeroAllShifts(autoOn, Slider(kSmooth));
    static_cast<QLabel*>(Control(kTimeText))->setText(QStringLiteral("Timeshift = %1 us").arg(0));
    static_cast<QLabel*>(Control(kDopplerText))->setText(QString::asprintf("Dopplershift = %6.3f m/s", 0.0));
}

// The box tools work on the current channel only and do nothing while the engine has none.
void ZCAtransformer::ExcludeInBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (Engine().Current() == 0) return;
    Engine().Data(Engine().Current()).ExcludeInBox(left, top, right, bottom);
    Redraw();
}

void ZCAtransformer::ExcludeOutsideBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (Engine().Current() == 0) return;
    Engine().Data(Engine().Current()).ExcludeOutsideBox(left, top, right, bottom);
    Redraw();
}

void ZCAtransformer::IncludeInBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (Engine().Current() == 0) return;
    Engine().Data(Engine().Current()).IncludeInBox(left, top, right, bottom);
    Redraw();
}

// ---------------------------------------------------------------------------
// sliders and read-outs

void ZCAtransformer::SetSlider(int id, int value) {
    // The earlier flag is put back rather than cleared, so a call from within a guarded stretch,
    // such as the constructor's, does not end that guard too soon.
    const bool was = updating_;
    updating_ = true;
    static_cast<QSlider*>(Control(id))->setValue(value);
    updating_ = was;
}

int ZCAtransformer::Slider(int id) const { return static_cast<QSlider*>(Control(id))->value(); }

int ZCAtransformer::ShiftAll() const { return Slider(kShiftAll); }

// A narrower range can pull the slider's value in and emit valueChanged, and setChecked emits
// toggled. With updating_ set, neither changes the channel's shift.
void ZCAtransformer::SetCoarseRange(bool wide) {
    const bool was = updating_;
    updating_ = true;
    auto* coarse = static_cast<QSlider*>(Control(kCoarseTime));
    coarse->setRange(wide ? -kWide : -kNarrow, wide ? kWide : kNarrow);
    coarse->setTickInterval(500);
    static_cast<QLabel*>(Control(kTimeRange))->setText(wide ? QStringLiteral("+/- 1s") : QStringLiteral("+/- 50ms"));
    static_cast<QCheckBox*>(Control(kX20))->setChecked(wide);
    updating_ = was;
}

// Shows a stored shift wholly on the coarse slider, so no offset is carried. The wide range begins
// above 45000, short of the narrow end: 44000 keeps +/- 50ms, 46000 takes +/- 1s. The range must
// be set before the value, or the narrow slider would cut 60000 down to 50000.
void ZCAtransformer::SetTimeSliders(int value) {
    x20Offset_ = 0;
    SetCoarseRange(std::abs(value) > 45000);
    SetSlider(kCoarseTime, value);
    SetSlider(kFineTime, 0);
}

void ZCAtransformer::SetDopplerSliders(int value) {
    SetSlider(kCoarseDoppler, value);
    SetSlider(kFineDoppler, 0);
}

void ZCAtransformer::ShowShifts() {
    const int c = Engine().Current();
    auto* time = static_cast<QLabel*>(Control(kTimeText));
    auto* doppler = static_cast<QLabel*>(Control(kDopplerText));
    // An excluded channel still has its shifts; only the read-outs stop showing them.
    if (c == 0 || Engine().Data(c).excluded) {
        time->setText(kExcludedText);
        doppler->setText(kExcludedText);
        return;
    }
    const ZCAtransformData& d = Engine().Data(c);
    time->setText(QStringLiteral("Timeshift = %1 us").arg(d.timeShift));
    // The stored value is in mm/s, so 1500 reads 1.500 m/s.
    doppler->setText(QString::asprintf("Dopplershift = %6.3f m/s", d.dopplerShift / 1000.0));
}

void ZCAtransformer::ShowSmooth() {
    static_cast<QLabel*>(Control(kSmoothText))->setText(QStringLiteral("Smooth = %1").arg(Slider(kSmooth)));
}

void ZCAtransformer::OnSlider(int id) {
    if (updating_) return;
    if (id == kSmooth) {
        ShowSmooth();
        if (static_cast<QCheckBox*>(Control(kAuto))->isChecked()) {
            // UncleanAll goes first so that the new smoothness is not applied on top of the
            // previous cleaning. With Auto off, moving the slider changes just the label until
            // Clean is pressed.
            Engine().UncleanAll();
            Engine().CleanAll(Slider(kSmooth));
            Redraw();
        }
        return;
    }
    if (id == kShiftAll) {
        // This shift goes to the painter and leaves the channels' own shifts in the engine
        // untouched.
        painter_.shiftAll = Slider(kShiftAll);
        Redraw();
        return;
    }
    ApplySliders();
}

// The shift is rebuilt from its parts on each move, not added to the stored one: coarse 12000,
// fine -300 and offset 0 give 11700 us. While no channel is current, the sliders have no effect.
void ZCAtransformer::ApplySliders() {
    const int c = Engine().Current();
    if (c == 0) return;
    const int time = Slider(kCoarseTime) + Slider(kFineTime) + x20Offset_;
    const int doppler = Slider(kCoarseDoppler) + Slider(kFineDoppler);
    Engine().Data(c).SetShift(time, doppler);
    ShowShifts();
    Redraw();
}

// Changing the range must not move the channel, so the time on both sliders goes into x20Offset_
// before they return to zero. Coarse 30000 and fine 200 make the offset 30200, and ApplySliders
// arrives at 30200 again. Adding to the offset keeps what an earlier switch left there.
void ZCAtransformer::OnX20() {
    x20Offset_ += Slider(kCoarseTime) + Slider(kFineTime);
    SetSlider(kCoarseTime, 0);
    SetSlider(kFineTime, 0);
    SetCoarseRange(static_cast<QCheckBox*>(Control(kX20))->isChecked());
    ApplySliders();
}

// ---------------------------------------------------------------------------
// channels

void ZCAtransformer::SelectChannel(int index) {
    if (index < 0 || index > 7) return;
    {
        // Unticking Show All unguarded would run its handler, which calls SelectChannel again with
        // the old current_.
        const bool was = updating_;
        updating_ = true;
        static_cast<QCheckBox*>(Control(kShowAll))->setChecked(false);
        updating_ = was;
    }
    painter_.showAll = false;
    current_ = index;
    Engine().SetCurrent(index + 1);
    static_cast<QRadioButton*>(Control(kChannelRadio + index))->setChecked(true);
    // The sliders go to zero first and stay there for an excluded channel, so they never show the
    // previous channel's shift.
    SetTimeSliders(0);
    SetDopplerSliders(0);
    if (!Engine().Data(index + 1).excluded) {
        SetTimeSliders(Engine().Data(index + 1).timeShift);
        SetDopplerSliders(Engine().Data(index + 1).dopplerShift);
    }
    ShowShifts();
    Redraw();
}

// NextUsable counts from 1 and answers 0 when it finds no channel; the selection then stays where
// it is.
void ZCAtransformer::NextChannel(int step) {
    if (const int c = Engine().NextUsable(step); c != 0) SelectChannel(c - 1);
}

void ZCAtransformer::Exclude() {
    if (Engine().Current() == 0) return;
    // Only the flag changes; the shifts stay with the channel.
    Engine().Data(Engine().Current()).excluded = 1;
    ShowShifts();
    Redraw();
}

// Takes the channel back into use and recomputes it before its shifts are read. The sliders have
// to be loaded here, because they stand at zero if the channel was selected while excluded.
void ZCAtransformer::Revert() {
    const int c = Engine().Current();
    if (c == 0) return;
    ZCAtransformData& d = Engine().Data(c);
    d.excluded = 0;
    d.Clean(0);
    d.Recompute();
    SetTimeSliders(d.timeShift);
    SetDopplerSliders(d.dopplerShift);
    ShowShifts();
    Redraw();
}

void ZCAtransformer::MakeBase() {
    // A base that is already set wins: with base 3 and Ch 5 selected, it stays 3 until ClearBase.
    if (Engine().Base() == 0) Engine().SetBase(current_ + 1);
    Redraw();
}

void ZCAtransformer::ClearBase() {
    Engine().SetBase(0);
    Redraw();
}

void ZCAtransformer::Clean() {
    Engine().CleanAll(Slider(kSmooth));
    Redraw();
}

void ZCAtransformer::Unclean() {
    Engine().UncleanAll();
    // UncleanAll is not limited to the current channel, so each channel is recomputed.
    for (int c = 1; c <= ZCAtransform::kChannels; ++c) Engine().Data(c).Recompute();
    Redraw();
}

void ZCAtransformer::ZeroTime() {
    // The offset has to go too, or ApplySliders would still apply the time carried over by x20.
    // The slider's range stays as it is.
    x20Offset_ = 0;
    SetSlider(kCoarseTime, 0);
    SetSlider(kFineTime, 0);
    ApplySliders();
}

void ZCAtransformer::ZeroDoppler() {
    SetSlider(kCoarseDoppler, 0);
    SetSlider(kFineDoppler, 0);
    ApplySliders();
}

// The current channel is zeroed through the sliders, then ZeroAllShifts resets the engine.
// SetTimeSliders(0) at the end also brings the coarse slider back to +/- 50ms.
void ZCAtransformer::ZeroAll() {
    x20Offset_ = 0;
    SetSlider(kCoarseTime, 0);
    SetSlider(kFineTime, 0);
    ApplySliders();
    ZeroAllShifts();
    SetTimeSliders(0);
    SetDopplerSliders(0);
    Redraw();
}

// ---------------------------------------------------------------------------
// searches

bool ZCAtransformer::Refused(bool ok) {
    // A true result tells the caller to stop. A failure for which the engine has no text stops it
    // without a message box.
    if (ok) return false;
    const std::string why = Engine().TakeErrorText();
    if (!why.empty()) platform::ShowMessageBox(this, QString::fromStdString(why), platform::BoxIcon::Warning);
    return true;
}

void ZCAtransformer::FirstGuess() {
    // On refusal the sliders and read-outs keep their values.
    if (Refused(Engine().FirstGuess())) return;
    const ZCAtransformData& d = Engine().Data(Engine().Current());
    SetTimeSliders(d.timeShift);
    SetDopplerSliders(d.dopplerShift);
    ShowShifts();
    Redraw();
}

// Runs one of the engine's tuning searches and then loads the current channel's shifts into the
// sliders. The progress window is made at the first report, so a search that fails before
// reporting shows none.
void ZCAtransformer::RunSearch(bool (ZCAtransform::*search)(const std::function<void(int, int)>&)) {
    std::unique_ptr<DialogProgress> progress;
    int lastTotal = -1;
    const bool ok = (Engine().*search)([&](int done, int total) {
        if (!progress) progress = std::make_unique<DialogProgress>(this);
        // The range is set again only when the total changes; the initial -1 makes the first
        // report set it.
        if (total != lastTotal) {
            progress->SetRange(0, total);
            lastTotal = total;
        }
        progress->SetPos(done);
    });
    // The progress window goes before Refused, so a message box does not open while it is still
    // up.
    progress.reset();
    if (Refused(ok)) return;
    if (Engine().Current() == 0) return;
    const ZCAtransformData& d = Engine().Data(Engine().Current());
    SetTimeSliders(d.timeShift);
    SetDopplerSliders(d.dopplerShift);
    ShowShifts();
    Redraw();
}

void ZCAtransformer::TuneTime() { RunSearch(&ZCAtransform::TuneTime); }
void ZCAtransformer::TuneDoppler() { RunSearch(&ZCAtransform::TuneDoppler); }
void ZCAtransformer::FineTune() { RunSearch(&ZCAtransform::FineTune); }

void ZCAtransformer::AutoShiftAll() {
    if (Engine().Base() == 0) {
        platform::ShowMessageBox(this, QStringLiteral("Must choose base channel first"), platform::BoxIcon::Warning);
        return;
    }
    {
        const bool was = updating_;
        updating_ = true;
        static_cast<QCheckBox*>(Control(kShowAll))->setChecked(true);
        updating_ = was;
    }
    painter_.showAll = true;
    // Each channel is shown as it is done, and the window answers input
    // between channels.
    for (int c = 1; c <= ZCAtransform::kChannels; ++c) {
        if (!Engine().Usable(c)) continue;
        // SelectChannel would switch Show All off and draw one channel alone, so the engine,
        // current_ and the radio are brought in step here instead.
        Engine().SetCurrent(c);
        current_ = c - 1;
        static_cast<QRadioButton*>(Control(kChannelRadio + current_))->setChecked(true);
        ShowShifts();
        Redraw();
        // A channel without a frequency in common keeps its shifts; the
        // fine tune still runs from them.
        Engine().FirstGuess();
        // The reason is taken but not shown, whereas the First guess button would put it in a
        // message box.
        Engine().TakeErrorText();
        RunSearch(&ZCAtransform::FineTune);
        // The loop counts in its own variable, so a channel clicked meanwhile does not change
        // which one comes next.
        QCoreApplication::processEvents();
    }
}

// ---------------------------------------------------------------------------
// saving, showing, closing

bool ZCAtransformer::ChooseTdoaFile() {
    // An existing file can be picked without a question. Cancelling gives an empty path, which
    // leaves the engine and the configuration as they were.
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("TDOA file"), QString::fromStdString(theConfiguration.ZCAtransformOutFile),
        QStringLiteral("Text files (*.txt);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return false;
    Engine().SetTdoaPath(path.toStdString());
    theConfiguration.ZCAtransformOutFile = Engine().TdoaPath();
    return true;
}

void ZCAtransformer::SaveToFile() {
    if (Engine().Base() == 0) {
        platform::ShowMessageBox(this, QStringLiteral("No Base channel selected"), platform::BoxIcon::Warning);
        return;
    }
    // The file is asked for only while the engine has no path, and cancelling that question ends
    // the save.
    if (Engine().TdoaPath().empty() && !ChooseTdoaFile()) return;
    // After a failed save the window stays open; only success goes on to close it.
    if (Refused(Engine().SaveToFile())) return;
    OnOK();
}

int ZCAtransformer::DotSizeChoice() const {
    for (int i = 0; i < 4; ++i)
        if (static_cast<QRadioButton*>(Control(kDotRadio + i))->isChecked()) return i;
    return 0;
}

void ZCAtransformer::PaintSwatches() {
    for (int c = 1; c <= 8; ++c) {
        // The painter's channel list is read from index 1 and the state's colours from 0. With
        // five entries in the list, channels 1..4 take their colour from it and 5..8 from
        // Colour[4..7].
        const int colour = c < static_cast<int>(painter_.channels.size())
                               ? static_cast<int>(painter_.channels[static_cast<size_t>(c)].colour)
                               : painter_.state.Colour[c - 1];
        auto* swatch = static_cast<QLineEdit*>(Control(kSwatch + c - 1));
        QPalette p = swatch->palette();
        p.setColor(QPalette::Base, FromColorref(colour));
        p.setColor(QPalette::Window, FromColorref(colour));
        swatch->setPalette(p);
        swatch->setAutoFillBackground(true);
    }
}

// Runs at each show, not just the first, so shift all starts at zero with Ch 1 selected. The
// stored placement gives the position only; the size is not restored.
void ZCAtransformer::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    const auto& r = theConfiguration.ZCAtransformPlacement;
    move(r.left, r.top);
    SetSlider(kShiftAll, 0);
    painter_.shiftAll = 0;
    PaintSwatches();
    SelectChannel(0);
    {
        // This has to follow SelectChannel, which unticks Show All; the guard keeps the handler
        // from running.
        const bool was = updating_;
        updating_ = true;
        static_cast<QCheckBox*>(Control(kShowAll))->setChecked(true);
        updating_ = was;
    }
    painter_.showAll = true;
    SendToView(ViewStateChange::Of(ViewStateCode::kDotSize, kDotSizes[DotSizeChoice()]));
}

// Every way of closing ends here, and the choices are read from the controls before the window is
// hidden.
void ZCAtransformer::OnOK() {
    theConfiguration.ZCAtransformModify = current_;
    theConfiguration.ZCAtransformDotSize = DotSizeChoice();
    theConfiguration.ZCAtransformSmoothness = Slider(kSmooth);
    theConfiguration.ZCAtransformAutoSmooth = static_cast<QCheckBox*>(Control(kAuto))->isChecked() ? 1 : 0;
    const QRect n = normalGeometry().isValid() ? normalGeometry() : geometry();
    // Right and bottom lie one past the last pixel, unlike QRect's own: left 100 and width 300
    // store 400, where right() gives 399.
    theConfiguration.ZCAtransformPlacement = {n.left(), n.top(), n.left() + n.width(), n.top() + n.height()};
    // Read before hide(), so a call on a window that is already hidden does not send the view a
    // second leave message.
    const bool wasShown = isVisible();
    hide();
    // The view leaves transform mode and takes its scales back.
    if (wasShown && target_) platform::Send(target_, msgVireta, ViretaCode::kLeaveTransform);
}

// Escape as well as QDialog's accept and reject arrive here; the result code is dropped.
void ZCAtransformer::done(int) { OnOK(); }

void ZCAtransformer::closeEvent(QCloseEvent* e) {
    // Ignoring the event keeps Qt from closing the window itself; OnOK hides it, and it can be
    // shown again.
    e->ignore();
    OnOK();
}

// Without a target view the change is dropped. It is passed by address and callers build it for
// the call, so the pointer must not be kept afterwards.
void ZCAtransformer::SendToView(const ViewStateChange& change) {
    if (!target_) return;
    platform::Send(target_, msgVireta, ViretaCode::kViewStateToActive, &change);
}
