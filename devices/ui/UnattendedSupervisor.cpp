/*
 * Runs a recorder view and a buddy view through unattended nights, following a schedule that the
 * user edits in this bar. Activate opens the log, registers with both views, sets up the night's
 * folder and sends the module its settings; the module's report, good or bad, then starts the
 * timer. From there OnTick drives everything: the noon change of night, the midnight rescheduling,
 * the start and stop of recording once a second, and the counters once a minute. The views answer
 * through customEvent, and their reports change the same flags the tick reads (recording_,
 * moduleReady_, testPending_). Settings come from theConfiguration in the constructor and go back
 * to it in the destructor.
 */
#include "devices/ui/UnattendedSupervisor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "app/StartupValues.h"
#include "app/ui/MainWindowTools.h"
#include "core/VRT64.h"
#include "core/VRconfiguration.h"
#include "devices/SupervisorCommand.h"
#include "platform/VRserial.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"

namespace {
// Five ticks a second, so a new second is noticed within about 200 ms. overflowCountdown_ is
// counted in these ticks, not in seconds.
constexpr int kTickMs = 200;
// The configuration stores the position in this list, not the ratio, so reordering or inserting
// entries changes the meaning of stored settings. The constructor's bounds check and its fallback,
// index 2 (ratio 8), depend on the list too.
constexpr int kDivratios[] = {4, 5, 8, 10, 16, 20};
constexpr const char* kCannotWork = "\n  Unattended monitoring cannot work  till this is fixed.";

// Days since 1970-01-01 of a civil date.
long DayNumber(int y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the March-based year, from 0 on 1 March. For 1 January 1970: y is 1969, era 4, yoe
    // 369, doy 306 and doe 135080, so 4 * 146097 + 135080 - 719468 gives day 0.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The civil date of a day number (inverse of DayNumber).
void CivilDate(long z, int& y, int& m, int& d) {
    // Moves the origin to 1 March of year 0, so that each 400-year era of 146097 days starts on a
    // March-based year.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The leap days gathered so far are taken out before dividing by 365; otherwise the last days
    // of an era would spill into a later year. Day 0 gives doe 135080 and (135080 - 92 + 3 - 0) /
    // 365 = 369.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 is March, 9 is December, 10 and 11 are January and February.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the civil year that follows their March-based one: for day
    // 0, 369 + 1600 + 1 = 1970.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Minutes since 1970-01-01 00:00 of a local time.
long long MinuteNumber(const platform::LocalTime& t) {
    // The cast comes first so that the whole sum is done in 64 bits, even where long has only 32.
    return (static_cast<long long>(DayNumber(t.year, t.month, t.day)) * 24 + t.hour) * 60 + t.minute;
}

// The night a moment belongs to: the day on which the noon before it fell.
long NightNumber(const platform::LocalTime& t) { return DayNumber(t.year, t.month, t.day) - (t.hour < 12 ? 1 : 0); }

// Answers whether the folder is there afterwards, not whether it was created: create_directories
// returns false for an existing folder, which counts as success here. Errors go into ec, so
// nothing is thrown for them.
bool MakeFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

// Drops the sign, because the bar shows it in the pair of radio buttons beside the edit.
QString Magnitude(double v, int decimals) { return QString::number(std::fabs(v), 'f', decimals); }
}  // namespace

// schedule_ and log_ are built from clock_, since the parameter has been moved from by then. This
// needs clock_ to be declared before both in the class.
UnattendedSupervisor::UnattendedSupervisor(QWidget* parent, ClockSource clock)
    : QWidget(parent), clock_(std::move(clock)), schedule_(clock_), log_(clock_) {
    setObjectName(QStringLiteral("UnattendedSupervisor"));
    setWindowTitle(QStringLiteral("Unattended monitoring"));
    UnattendedSchedule::Stored s;
    s.mode = theConfiguration.SupervisorMonitorTiming;
    s.beginSeconds = theConfiguration.SupervisorBeginTime;
    s.endSeconds = theConfiguration.SupervisorEndTime;
    s.latitudeMicroDegrees = theConfiguration.SupervisorLatitude;
    s.longitudeMicroDegrees = theConfiguration.SupervisorLongitude;
    s.timeZoneMinutes = theConfiguration.SupervisorTimeZone;
    s.sunAngleMilliDegrees = theConfiguration.SupervisorSunAngle;
    // The schedule is loaded before the controls are filled, because WriteControls reads its
    // values back from schedule_.
    schedule_.Load(s);
    BuildControls();
    int index = theConfiguration.SupervisorDivratIndex;
    if (index < 0 || index > 5) index = 2;
    // setCurrentIndex emits currentIndexChanged even when called from code. Without the flag,
    // loading the stored ratio would count as a user's edit and enable the Update button.
    updatingControls_ = true;
    divrat_->setCurrentIndex(index);
    static_cast<QLineEdit*>(Control(1603))->setText(QString::number(theConfiguration.SupervisorSensitivity));
    updatingControls_ = false;
    WriteControls();
    // Calls the schedule directly rather than through Schedule(), which would also write a log
    // line; the log gets its folder only in Activate.
    schedule_.Schedule();
    ShowSchedule();
}

// The body runs while the child controls still exist, as QWidget deletes them afterwards, so the
// ratio and sensitivity can be read straight from them.
UnattendedSupervisor::~UnattendedSupervisor() {
    if (timerId_) killTimer(timerId_);
    if (!baseFolder_.empty()) {
        // The log may point at a night's folder by now; the closing line goes to the base folder.
        // Without a base folder nothing is logged.
        log_.SetFolder(baseFolder_);
        Log("Closing Down");
    }
    summaryLog_.reset();
    summaryPort_.reset();
    const UnattendedSchedule::Stored s = schedule_.Save();
    theConfiguration.SupervisorMonitorTiming = s.mode;
    theConfiguration.SupervisorBeginTime = s.beginSeconds;
    theConfiguration.SupervisorEndTime = s.endSeconds;
    theConfiguration.SupervisorLatitude = s.latitudeMicroDegrees;
    theConfiguration.SupervisorLongitude = s.longitudeMicroDegrees;
    theConfiguration.SupervisorTimeZone = s.timeZoneMinutes;
    theConfiguration.SupervisorSunAngle = s.sunAngleMilliDegrees;
    theConfiguration.SupervisorDivratIndex = divrat_->currentIndex();
    // Text that is not a whole number is stored as 0.
    theConfiguration.SupervisorSensitivity = static_cast<QLineEdit*>(Control(1603))->text().toInt();
}

// An empty clock source means the machine's local time; a supplied one replaces it for the tick
// and the night reckoning alike.
platform::LocalTime UnattendedSupervisor::Now() const { return clock_ ? clock_() : platform::LocalNow(); }

// ---- the bar ------------------------------------------------------------------

void UnattendedSupervisor::BuildControls() {
    // Every control that is used later goes into controls_ under its number, which is how the
    // other methods find it. Several of them cast the result without a check, so a number must
    // keep its type of widget.
    auto* top = new QVBoxLayout(this);
    auto label = [&](int id, const QString& text = QString()) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QStringLiteral("c%1").arg(id));
        controls_[id] = l;
        return l;
    };

    auto* timing = new QGroupBox(QStringLiteral("Monitoring times"), this);
    auto* tl = new QVBoxLayout(timing);
    modeGroup_ = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
    } modes[] = {{1602, "No Recording"},
                 {1594, "Record all day"},
                 {1577, "Use fixed times"},
                 {1578, "Use automatic begin and end times"}};
    for (int i = 0; i < 4; ++i) {
        // The button's id in the group is its position, and that id is passed to SetMode as the
        // mode. The order here must therefore match the schedule's modes and the modeIds table in
        // WriteControls.
        auto* r = new QRadioButton(QString::fromLatin1(modes[i].text), timing);
        controls_[modes[i].id] = r;
        modeGroup_->addButton(r, i);
        tl->addWidget(r);
    }
    auto* times = new QFormLayout();
    for (int id : {1574, 1575}) {
        auto* t = new QTimeEdit(timing);
        t->setDisplayFormat(QStringLiteral("HH':'mm"));
        controls_[id] = t;
        times->addRow(id == 1574 ? QStringLiteral("Begin Monitoring at:") : QStringLiteral("End Monitoring at:"), t);
        // Unlike textEdited, timeChanged also fires when code sets the time, hence the check of
        // updatingControls_.
        connect(t, &QTimeEdit::timeChanged, this, [this, id](QTime v) {
            if (updatingControls_) return;
            // Milliseconds to microseconds, widened first: 22:30 is 81,000,000 ms and
            // 81,000,000,000 us, which does not fit in 32 bits.
            const std::int64_t us = static_cast<std::int64_t>(v.msecsSinceStartOfDay()) * 1000;
            if (id == 1574)
                schedule_.SetFixedBegin(us);
            else
                schedule_.SetFixedEnd(us);
            Schedule();
        });
    }
    tl->addLayout(times);
    top->addWidget(timing);

    auto* place = new QGroupBox(QStringLiteral("Position"), this);
    auto* pl = new QGridLayout(place);
    const struct {
        int edit;
        const char* text;
        int plus;
        const char* plusText;
        int minus;
        const char* minusText;
    } fields[] = {{1581, "Latitude", 1582, "N", 1583, "S"},
                  {1576, "Longitude", 1584, "E", 1585, "W"},
                  {1579, "Timezone (h)", 1588, "+", 1589, "-"},
                  {1580, "Sun Angle", 1586, "Up", 1587, "Dn"}};
    int row = 0;
    for (const auto& f : fields) {
        pl->addWidget(new QLabel(QString::fromLatin1(f.text), place), row, 0);
        auto* e = new QLineEdit(place);
        controls_[f.edit] = e;
        pl->addWidget(e, row, 1);
        // One group for each row. Radio buttons with the same parent exclude each other by
        // default, so without groups choosing S would clear E or W as well.
        auto* group = new QButtonGroup(this);
        auto* plus = new QRadioButton(QString::fromLatin1(f.plusText), place);
        auto* minus = new QRadioButton(QString::fromLatin1(f.minusText), place);
        controls_[f.plus] = plus;
        controls_[f.minus] = minus;
        group->addButton(plus);
        group->addButton(minus);
        pl->addWidget(plus, row, 2);
        pl->addWidget(minus, row, 3);
        // textEdited reports typing only, not setText, so WriteControls does not come back through
        // here. Each keystroke recomputes the schedule and logs the result.
        connect(e, &QLineEdit::textEdited, this, [this] {
            ReadControls();
            Schedule();
        });
        for (QRadioButton* r : {plus, minus})
            connect(r, &QRadioButton::clicked, this, [this] {
                ReadControls();
                Schedule();
            });
        ++row;
    }
    // row carries on from the loop, which leaves it at 4, so the two computed times stand below
    // the four position fields.
    pl->addWidget(new QLabel(QStringLiteral("Actual Begin Time"), place), row, 0);
    pl->addWidget(label(1590), row++, 1);
    pl->addWidget(new QLabel(QStringLiteral("Actual End Time"), place), row, 0);
    pl->addWidget(label(1591), row++, 1);
    top->addWidget(place);
    // idClicked comes from the user's clicks only; setChecked in WriteControls does not raise it.
    connect(modeGroup_, &QButtonGroup::idClicked, this, [this] {
        ReadControls();
        Schedule();
    });

    auto* state = new QGroupBox(QStringLiteral("Status"), this);
    auto* sl = new QFormLayout(state);
    sl->addRow(label(1592));
    sl->addRow(label(1593, QStringLiteral("Not active")));
    sl->addRow(label(1595));
    sl->addRow(QStringLiteral("Saved this session"), label(1596, QStringLiteral("0")));
    sl->addRow(QStringLiteral("Saved last hour"), label(1597, QStringLiteral("0")));
    sl->addRow(QStringLiteral("Saved last 5 mins"), label(1598, QStringLiteral("0")));
    sl->addRow(QStringLiteral("Trans/Minute"), label(1600, QStringLiteral("0")));
    top->addWidget(state);

    auto* module = new QGroupBox(QStringLiteral("KORVO"), this);
    auto* ml = new QFormLayout(module);
    divrat_ = new QComboBox(module);
    // The ratio is kept as the item's data as well as its text; TestAndSet reads the data, while
    // the configuration keeps the index.
    for (int d : kDivratios) divrat_->addItem(QString::number(d), d);
    controls_[1564] = divrat_;
    auto* sens = new QLineEdit(module);
    controls_[1603] = sens;
    update_ = new QPushButton(QStringLiteral("Update"), module);
    // Enabled by an edit of the ratio or the sensitivity, and disabled again when the module
    // reports success.
    update_->setEnabled(false);
    controls_[1237] = update_;
    ml->addRow(QStringLiteral("Div ratio"), divrat_);
    ml->addRow(QStringLiteral("Sensitivity"), sens);
    ml->addRow(QStringLiteral("Div ratio read"), label(1601));
    ml->addRow(QStringLiteral("Sensitivity read"), label(1599));
    ml->addRow(update_);
    top->addWidget(module);
    top->addStretch(1);
    connect(divrat_, &QComboBox::currentIndexChanged, this, [this] {
        if (updatingControls_) return;
        divratEdited_ = true;
        update_->setEnabled(true);
    });
    connect(sens, &QLineEdit::textEdited, this, [this] {
        sensitivityEdited_ = true;
        update_->setEnabled(true);
    });
    connect(update_, &QPushButton::clicked, this, &UnattendedSupervisor::OnUpdate);
}

// Gives null for a number that BuildControls did not register.
QWidget* UnattendedSupervisor::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Reads labels, line edits and time edits; for other controls, and for unknown numbers, the result
// is an empty string.
QString UnattendedSupervisor::ControlText(int id) const {
    if (auto* l = qobject_cast<QLabel*>(Control(id))) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(Control(id))) return e->text();
    if (auto* t = qobject_cast<QTimeEdit*>(Control(id))) return t->text();
    return {};
}

// Does nothing unless the number belongs to a label.
void UnattendedSupervisor::SetText(int id, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(Control(id))) l->setText(text);
}

// The members into the controls.
void UnattendedSupervisor::WriteControls() {
    // Held during the whole transfer: setTime emits timeChanged, and its handler would otherwise
    // reschedule and log while the fields are only half written.
    updatingControls_ = true;
    const int modeIds[] = {1602, 1594, 1577, 1578};
    // The mode is used as an index unchecked, so the schedule must hold a value from 0 to 3.
    static_cast<QRadioButton*>(Control(modeIds[schedule_.GetMode()]))->setChecked(true);
    // Microseconds back to milliseconds, the reverse of the conversion in the time edits' handler.
    auto time = [](std::int64_t us) { return QTime::fromMSecsSinceStartOfDay(static_cast<int>(us / 1000)); };
    static_cast<QTimeEdit*>(Control(1574))->setTime(time(schedule_.FixedBegin()));
    static_cast<QTimeEdit*>(Control(1575))->setTime(time(schedule_.FixedEnd()));
    auto field = [this](int edit, int plus, int minus, double v, int decimals) {
        static_cast<QLineEdit*>(Control(edit))->setText(Magnitude(v, decimals));
        // Zero selects the plus side. A longitude of -70.5 shows as 70.500000 with W selected.
        static_cast<QRadioButton*>(Control(v < 0 ? minus : plus))->setChecked(true);
    };
    field(1581, 1582, 1583, schedule_.Latitude(), 6);
    field(1576, 1584, 1585, schedule_.LongitudeEast(), 6);
    field(1579, 1588, 1589, schedule_.ZoneHours(), 2);
    field(1580, 1586, 1587, schedule_.SunAngle(), 3);
    updatingControls_ = false;
}

// The controls into the members: each edit's magnitude with its pair's sign.
void UnattendedSupervisor::ReadControls() {
    if (updatingControls_) return;
    // checkedId is -1 when no button is selected; this is taken as recording all day.
    schedule_.SetMode(modeGroup_->checkedId() < 0 ? UnattendedSchedule::kAllDay : modeGroup_->checkedId());
    auto value = [this](int edit, int minus) {
        // A minus sign typed into the field is ignored, for the buttons decide: -12.5 with N
        // selected gives 12.5. Text that is not a number, such as a half-typed one, gives 0.
        const double v = std::fabs(static_cast<QLineEdit*>(Control(edit))->text().toDouble());
        return static_cast<QRadioButton*>(Control(minus))->isChecked() ? -v : v;
    };
    schedule_.SetPlace(value(1581, 1583), value(1576, 1585), value(1579, 1589), value(1580, 1587));
}

void UnattendedSupervisor::ShowSchedule() {
    SetText(1590, QString::fromStdString(schedule_.BeginText()));
    SetText(1591, QString::fromStdString(schedule_.EndText()));
}

// The path for every change after construction: recompute, show the new begin and end, and log the
// line the schedule returns. OnTick uses it too when the date changes.
void UnattendedSupervisor::Schedule() {
    const std::string line = schedule_.Schedule();
    ShowSchedule();
    Log(line);
}

// The folder lives in the configuration, where NewNight replaces it, so the result may differ from
// one night to the next.
const std::string& UnattendedSupervisor::RecordingFolder() const { return theConfiguration.RecordPath; }

// ---- activation -------------------------------------------------------------

void UnattendedSupervisor::SetWindows(QObject* recorder, QObject* buddy) {
    recorder_ = recorder;
    buddy_ = buddy;
}

void UnattendedSupervisor::SetBaseFolder(const std::string& folder) {
    baseFolder_ = folder;
    // Later code appends names directly to this path, so it must end in a slash. An empty path
    // stays empty, which Activate and the destructor test for.
    if (!baseFolder_.empty() && baseFolder_.back() != '/') baseFolder_ += '/';
}

// logText is null when the log itself could not be opened; the message box is shown in either
// case.
void UnattendedSupervisor::Fail(const char* logText, const char* boxText) {
    if (logText) log_.LogError(logText);
    platform::ShowMessageBox(this, QString::fromLatin1(boxText) + QString::fromLatin1(kCannotWork),
                             platform::BoxIcon::Warning);
}

// Each failure returns before TestAndSet, so no module report arrives to start the timer and
// activated_ stays false. The order matters: the log first, then the views, then the folder they
// are told about, and the module last.
void UnattendedSupervisor::Activate() {
    activated_ = false;
    MakeFolder(baseFolder_);
    log_.SetFolder(baseFolder_);
    if (baseFolder_.empty() || !log_.OpenForWrite()) {
        Fail(nullptr, "Cannot open Log File.");
        return;
    }
    log_.WriteLine(std::string());
    log_.LogToOpen("Activating");
    log_.WriteLine("Folder = " + baseFolder_);
    log_.WriteLine(std::string());
    log_.Close();

    if (!recorder_) {
        Fail("Could not open Recorder window", "Cannot open Recorder window.");
        return;
    }
    Log("Recorder window opened");
    if (!buddy_) {
        Fail("Could not open Buddy window", "Cannot open Buddy window.");
        return;
    }
    Log("Buddy    window opened");

    Log("Send Super to Recorder");
    // Gives the recorder this object, the one whose customEvent takes the reports; the buddy gets
    // the same below.
    Send(recorder_, SupervisorCode::kSupervisedBy, this);
    Log("Ret Super to Recorder");
    Log("Send Super to Buddy");
    Send(buddy_, SupervisorCode::kSupervisedBy, this);
    Log("Ret Super to Buddy");

    const platform::LocalTime now = Now();
    // Recorded before the timer runs, so that the first tick does not take the current night for a
    // new one.
    lastNight_ = NightNumber(now);
    // Sets RecordPath before the folder messages below. NewNight sends such messages itself only
    // for a folder that did not exist yet; those below also cover a restart within the same night.
    NewNight(now);

    Log("Send SetRecorder");
    Send(recorder_, SupervisorCode::kRecorderFolder);
    Log("Ret SetRecorder");
    Log("Send SetBuddy (Activate)");
    Send(buddy_, SupervisorCode::kBuddyFolder);
    Log("Ret SetBuddy (Activate)");
    Log("Send SetBuddyFilter");
    Send(buddy_, SupervisorCode::kBuddyFilter, options_.buddyFilter.c_str());
    Log("Ret SetBuddyFilter");

    if (!options_.summary) {
        Log("No summary output produced");
    } else if (options_.summaryPort == 0) {
        Log("Starting Summary using file");
        // NewNight ran before this log existed, so the folder is set here; on later nights
        // NewNight moves it.
        summaryLog_ = std::make_unique<DailyLog>(clock_);
        summaryLog_->SetFolderAndPrefix(RecordingFolder(), "Summary");
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "Starting Summary using port %d", options_.summaryPort);
        Log(text);
        if (summaryPort_) Log("Summary port already allocated");
        summaryPort_ = std::make_unique<VRserial>();
        // Open returns 1 on success. On failure the port object is dropped and activation ends, so
        // monitoring does not run without a summary that was asked for.
        if (summaryPort_->Open(options_.summaryPort, 115200) == 1) {
            Log("Summary Port open OK");
        } else {
            summaryPort_.reset();
            Fail("Cannot open Summary port", "Cannot open serial port.");
            return;
        }
    }
    // The timer is not started here but by TakeModuleReport, once the module has answered or
    // failed to.
    TestAndSet();
}

void UnattendedSupervisor::TestAndSet() {
    SupervisorCommand c;
    c.port = options_.modulePort;
    // currentData is the ratio itself, for example 8, not its index 2.
    c.divisionRatio = divrat_->currentData().toInt();
    c.sensitivity = static_cast<QLineEdit*>(Control(1603))->text().toInt();
    SetText(1595, QStringLiteral("Port %1").arg(c.port));
    // Nothing records until the module has taken these settings; the answer
    // may come back within the send.
    moduleReady_ = false;
    testPending_ = true;
    // OnTick tries again only in a different minute from this one, which limits a failing module
    // to one attempt a minute.
    lastTryMinute_ = MinuteNumber(Now());
    Log("Send KORVOtestAndSet");
    // c is a local variable, so the pointer is good only until Send returns.
    Send(recorder_, SupervisorCode::kModuleSettings, &c);
}

void UnattendedSupervisor::OnUpdate() {
    // Recording stops before the settings change. TestAndSet clears moduleReady_, which holds back
    // a restart until the module has accepted them; within the recording times, the next second
    // after that starts again.
    if (recording_) StopRecording();
    TestAndSet();
}

void UnattendedSupervisor::StartTimer() {
    // startTimer returns 0 when no timer could be made, and 0 is also how timerId_ marks that none
    // is running.
    timerId_ = startTimer(kTickMs);
    if (timerId_ == 0) {
        Fail("Could not start timer", "Cannot start timer.");
        return;
    }
    timerStopped_ = false;
    activated_ = true;
    Log("Timer started");
}

// The timer goes before the stop is sent, so no later tick can start a new recording. Reached when
// a view reports that it is going.
void UnattendedSupervisor::Deactivate() {
    activated_ = false;
    if (timerId_) killTimer(timerId_);
    timerId_ = 0;
    timerStopped_ = true;
    StopRecording();
}

void UnattendedSupervisor::NewNight(const platform::LocalTime& now) {
    if (options_.nightFolders) {
        int y = 0, m = 0, d = 0;
        // The folder bears the date of the evening: at 02:00 on 1 March 2024 the night is still
        // 20240229, and it changes at noon.
        CivilDate(NightNumber(now), y, m, d);
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
        const std::string night = baseFolder_ + date + "/";
        // The folder messages carry no path, so RecordPath has to hold the new folder before they
        // are sent.
        theConfiguration.RecordPath = night;
        std::error_code ec;
        // Looked up before the folder is made, because afterwards a new folder could not be told
        // from an old one. An error in making it goes to the log still in use, as the log moves
        // only on the next line.
        const bool existed = std::filesystem::is_directory(night, ec);
        if (!existed && !MakeFolder(night)) log_.LogError("Cannot make the night folder " + night);
        log_.SetFolderAndPrefix(night, "NightLog");
        if (summaryLog_) summaryLog_->SetFolderAndPrefix(night, "Summary");
        // A folder that was already there means the program was restarted during the night;
        // Activate then tells the views itself.
        if (!existed) {
            Log("Send SetRecorder (new folder)");
            Send(recorder_, SupervisorCode::kRecorderFolder);
            Log("Ret SetRecorder (new folder)");
            Log("Send SetBuddy (new folder)");
            Send(buddy_, SupervisorCode::kBuddyFolder);
            Log("Ret SetBuddy (new folder)");
        }
    } else if (theConfiguration.RecordPath != baseFolder_) {
        theConfiguration.RecordPath = baseFolder_;
    }
    // Without this option both names stay empty, and CopyInto ignores an empty folder.
    if (options_.passFail) {
        failFolder_ = RecordingFolder() + "Fail/";
        passFolder_ = RecordingFolder() + "Pass/";
        MakeFolder(failFolder_);
        MakeFolder(passFolder_);
    }
}

// ---- the clock --------------------------------------------------------------

void UnattendedSupervisor::timerEvent(QTimerEvent* e) {
    // Other timers of the widget go on to the base class.
    if (e->timerId() == timerId_)
        OnTick();
    else
        QWidget::timerEvent(e);
}

void UnattendedSupervisor::OnTick() {
    if (timerStopped_) return;
    const platform::LocalTime now = Now();
    const long night = NightNumber(now);
    if (night != lastNight_) {
        lastNight_ = night;
        // The stop is sent while RecordPath still names the old night's folder; NewNight changes
        // it afterwards.
        if (recording_) StopRecording();
        NewNight(now);
    }
    const long day = DayNumber(now.year, now.month, now.day);
    // The date changes at midnight and the night at noon, so the two are followed separately. The
    // begin and end times are worked out anew for each date.
    if (day != lastDay_) {
        lastDay_ = day;
        Schedule();
    }
    // Four of five ticks usually stop here. The block must run once a second, because UpdateStatus
    // adds one entry to perSecond_ each time.
    if (now.second != lastSecond_) {
        lastSecond_ = now.second;
        // Three conditions: the module has not accepted its settings, no answer is outstanding,
        // and the minute differs from the last attempt. A try at 22:10:40 that failed is repeated
        // at 22:11:00.
        if (!moduleReady_ && !testPending_ && MinuteNumber(now) != lastTryMinute_) TestAndSet();
        // Comes before MinuteStep, which uses the transPerMinute_ and stopSentThisSecond_ that
        // this call brings up to date.
        UpdateStatus(now);
        if (now.minute != lastMinute_) {
            lastMinute_ = now.minute;
            MinuteStep();
        }
        update();
    }
    // Runs on every tick, so the 5 set by an overflow report lasts about one second.
    if (overflowCountdown_ > 0) --overflowCountdown_;
}

void UnattendedSupervisor::UpdateStatus(const platform::LocalTime& now) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[48];
    // (month + 11) % 12 turns 1 to 12 into 0 to 11, so January is entry 0 and December entry 11.
    std::snprintf(date, sizeof date, "%d %s %04d  %02d:%02d %02d", now.day, months[(now.month + 11) % 12], now.year,
                  now.hour, now.minute, now.second);
    SetText(1592, QString::fromLatin1(date));
    // Cleared for the new second; a stop sent further down sets it again, and MinuteStep reads it
    // within the same tick.
    stopSentThisSecond_ = false;
    // Asks the recorder itself; recording_ only says what was ordered or last reported, and
    // comparing the two shows a failed start.
    const bool running = Send(recorder_, SupervisorCode::kIsRecording) == 1;
    if (schedule_.IsInRecordingTime(now)) {
        // A start is sent once; the recorder reports the end of a recording
        // (or of a start that failed) with kStopped, and the next second tries
        // again. A recorder that was told to start a second ago or more and
        // does not run has failed so far.
        const bool starting = !running && !recording_;
        if (!running && moduleReady_) StartRecording();
        // With the module not ready, nothing has been started, so recording_ is false and this
        // text appears. In the second of a start, starting is true and the failure text is held
        // back.
        if (!recording_ || (!running && !starting)) {
            SetText(1593, QStringLiteral("Recording failed"));
        } else if (overflowCountdown_ == 0) {
            SetText(1593, QStringLiteral("Recording"));
        } else {
            SetText(1593, QStringLiteral("Recording - Overflow"));
            Log("Overflow");
        }
    } else {
        // StopRecording leaves recording_ set until the recorder reports kStopped, so the stop is
        // repeated each second while the recorder still runs.
        if (running) StopRecording();
        SetText(1593, QStringLiteral("Waiting"));
    }
    SetText(1596, QString::number(filesSaved_));
    // One count for each second. The sum of the last 60 is the rate per minute; in the first
    // minute it covers only the seconds so far.
    perSecond_.push_back(static_cast<long>(Send(recorder_, SupervisorCode::kIntervalCount)));
    while (perSecond_.size() > 60) perSecond_.pop_front();
    transPerMinute_ = static_cast<int>(std::accumulate(perSecond_.begin(), perSecond_.end(), 0L));
    SetText(1600, QString::number(transPerMinute_));
}

void UnattendedSupervisor::MinuteStep() {
    // The files saved since the previous minute step. Sixty such entries make the hour shown in
    // the bar.
    perMinute_.push_back(filesSaved_ - filesAtLastMinute_);
    while (perMinute_.size() > 60) perMinute_.pop_front();
    filesAtLastMinute_ = filesSaved_;
    SetText(1597, QString::number(std::accumulate(perMinute_.begin(), perMinute_.end(), 0)));
    // During the first minutes there are fewer than five entries, and the sum then takes all of
    // them; stepping back a fixed five would run past the beginning.
    const std::size_t five = perMinute_.size() < 5 ? perMinute_.size() : 5;
    SetText(1598, QString::number(
                      std::accumulate(perMinute_.end() - static_cast<std::ptrdiff_t>(five), perMinute_.end(), 0)));
    // Not in the second the recording was told to stop: the recorder still
    // runs while it stops, and a restart would record past the window.
    if (transPerMinute_ == 0 && !stopSentThisSecond_) Send(recorder_, SupervisorCode::kNoIntervals);
}

void UnattendedSupervisor::StartRecording() {
    if (recording_) return;
    theConfiguration.RecordMode = 1;
    // Both counters are cleared together. If filesAtLastMinute_ kept its old value, the next
    // minute's difference would be negative.
    filesSaved_ = 0;
    filesAtLastMinute_ = 0;
    transPerMinute_ = 0;
    overflowCountdown_ = 0;
    perMinute_.clear();
    perSecond_.clear();
    for (int id : {1596, 1597, 1598, 1600}) SetText(id, QStringLiteral("0"));
    // Set before the send, so that an end reported while the send is running is not overwritten.
    recording_ = true;
    Log("Send Start");
    Send(recorder_, SupervisorCode::kStart);
    Log("Recording Started");
}

// recording_ stays true here; only the recorder's kStopped clears it, because the recorder may
// need time to finish.
void UnattendedSupervisor::StopRecording() {
    if (!recording_) return;
    Log("Send Stop");
    stopSentThisSecond_ = true;
    Send(recorder_, SupervisorCode::kStop);
}

// ---- the views' reports -------------------------------------------------------

void UnattendedSupervisor::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgUnattendedSupervisor)) {
        // The sender gets the result: 1 for a code that was handled, 0 for an unknown one.
        m->SetResult(OnViewMessage(*m));
        return;
    }
    QWidget::customEvent(e);
}

std::intptr_t UnattendedSupervisor::OnViewMessage(platform::MessageEvent& m) {
    using namespace SupervisorCode;
    const int code = static_cast<int>(m.Word());
    // The views post the start and the stop and send the rest at once, so a
    // file saved just after the start may arrive before the start. The log
    // keeps the order of the events: the notices posted before a sent report
    // are taken first.
    if (code != kStarted && code != kStopped)
        QCoreApplication::sendPostedEvents(this, platform::MessageEvent::EventType());
    // The codes that carry a text all carry it the same way.
    const char* text = nullptr;
    if (code == kFailFile || code == kPassFile || code == kSummary || code == kSavedFile || code == kBuddyError)
        text = platform::ArgumentOf(m, kFailFile);
    switch (code) {
    case kFailFile: CopyInto(failFolder_, text); return 1;
    case kPassFile: CopyInto(passFolder_, text); return 1;
    case kSummary:
        if (text) Summary(text);
        return 1;
    case kSavedFile:
        ++filesSaved_;
        Log(std::string("Saved File ") + (text ? text : ""));
        return 1;
    case kStopped:
        // With the flag cleared, the next second within the recording times may start again,
        // provided the module is ready.
        recording_ = false;
        Log("Recording was stopped");
        return 1;
    case kStarted:
        // Also covers a recording the recorder began without StartRecording: with the flag set,
        // StopRecording can end it when the recording times are over.
        recording_ = true;
        Log("Recording was started");
        return 1;
    case kOverflow:
        // Counted in timer ticks, so the status shows the overflow for about a second after the
        // latest report.
        overflowCountdown_ = 5;
        Log("Overflow detected");
        return 1;
    case kModuleReport:
        if (const SupervisorReport* report = platform::ArgumentOf(m, kModuleReport)) TakeModuleReport(*report);
        return 1;
    case kBuddyError:
        // A buddy that could not load a file: worth a line in the log, for
        // nobody watches the bar.
        if (text && *text) log_.LogError(std::string("Buddy error - ") + text);
        return 1;
    case kViewGoing: Deactivate(); return 1;
    default: return 0;
    }
}

void UnattendedSupervisor::TakeModuleReport(const SupervisorReport& r) {
    Log("Results from TestForKORVO");
    // Cleared for good and bad results alike; while it is set, OnTick makes no further attempt.
    testPending_ = false;
    if (r.status != 0) {
        readDivrat_ = readSensitivity_ = 0;
        SetText(1601, QString());
        SetText(1599, QString());
        log_.LogError("Could not read Divratio and Sensitivity");
        Log("Error from KORVO Retrieved:\n  " + r.errorText);
        // A module that does not answer yet (the power is coming back, the
        // cable is being plugged in) must not cost the night: the clock runs
        // on and the module is tried again every minute.
        Log("Trying KORVO again every minute");
        if (!activated_) StartTimer();
        return;
    }
    moduleReady_ = true;
    // A successful report with a ratio of 0 still makes the module ready, but the bar shows zeros
    // and RecordDivrat keeps its former value.
    if (r.divisionRatio != 0) {
        readDivrat_ = r.divisionRatio;
        readSensitivity_ = r.sensitivity;
        theConfiguration.RecordDivrat = r.divisionRatio;
    } else {
        readDivrat_ = readSensitivity_ = 0;
    }
    SetText(1601, QString::number(readDivrat_));
    SetText(1599, QString::number(readSensitivity_));
    char line[64];
    std::snprintf(line, sizeof line, "Retrieved:  Div = %3d, Sens = %3d", readDivrat_, readSensitivity_);
    Log(line);
    // The module has accepted the settings, so no edit is waiting to be sent and Update stays
    // disabled until the next one.
    divratEdited_ = sensitivityEdited_ = false;
    update_->setEnabled(false);
    // Only the first report starts the clock; reports after an Update or a retry find it running.
    if (!activated_) StartTimer();
}

// An open port takes precedence over the file. The line end is added here for the port, while the
// file's AppendLine gets the bare text.
void UnattendedSupervisor::Summary(const std::string& text) {
    if (!options_.summary) return;
    if (summaryPort_)
        summaryPort_->SendStringWithTimeout(text + "\n");
    else if (summaryLog_)
        summaryLog_->AppendLine(text);
}

// Keeps the file's own name in the target folder. A file of that name already there is left as it
// is, without an error; other failures are logged and recording goes on.
void UnattendedSupervisor::CopyInto(const std::string& folder, const char* path) {
    if (folder.empty() || !path || !*path) return;
    const std::filesystem::path from(path);
    std::error_code ec;
    std::filesystem::copy_file(from, std::filesystem::path(folder) / from.filename(),
                               std::filesystem::copy_options::skip_existing, ec);
    if (ec) log_.LogError("Cannot copy " + from.string() + " into " + folder + ": " + ec.message());
}

// ---- the shell's hook ---------------------------------------------------------

void UnattendedSupervisor::RegisterLauncher() {
    // Only stores the function; the bar is created when the main window calls it with the two
    // views. The main window's widget is the bar's parent and so deletes it.
    MainWindow::SetUnattendedLauncher([](QObject* recorder, QObject* buddy) {
        auto* bar = new UnattendedSupervisor(MainWindow::Widget());
        Options o;
        o.nightFolders = theNightFolders;
        o.passFail = thePassFailFolders;
        o.summary = theSummaryOutput;
        o.summaryPort = theSummaryPort;
        o.modulePort = theSerialPortArg;
        o.buddyFilter = theBuddyFilterPath;
        // Options, base folder and views must all be set before Activate, which reads them at
        // once.
        bar->SetOptions(o);
        MainWindow::AddDialogBar(kBarId, bar);
        bar->SetBaseFolder(theRecordingFolder);
        bar->SetWindows(recorder, buddy);
        bar->Activate();
    });
}
