/*
 * Lets the user pick the tracker's files, loads or saves an array and computes bat positions on a
 * worker, and shows progress as text and on a plan. Paths live in theConfiguration; a menu handler
 * copies what a job needs into a Run, and Start() queues it for DoWork(). The worker touches no
 * widget itself but sends closures back through Post(), and a job's final closure clears running_.
 * While running_ is set the worker uses tracker_, so the window holds back its own reads of the
 * array. Stopping takes two signals: stop_ for the loops here and RequestAbort() for the tracker.
 */
#include "positions/ui/TrackerDlg.h"

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"

#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <numbers>
#include <optional>

#include "core/PathString.h"
#include "core/VRcalc.h"
#include "core/VRconfiguration.h"
#include "platform/ui/Windows1252.h"
#include "platform/ui/WindowMessage.h"
#include "positions/Matrix.h"
#include "positions/ui/GpsChoosers.h"
#include "positions/ui/TrackerPlanView.h"

namespace {

// Texts of the tracker are single-byte text; paths the file system's bytes.
QString Q(const std::string& s) { return platform::FromWindows1252(s); }
using gpsui::PathBytes;
using gpsui::PathText;

// Gives the label text for a path: the placeholder when the path is empty, otherwise a copy
// shortened with a limit of 60, so the stored setting keeps its full length.
QString Shortened(const std::string& path, const char* none) {
    if (path.empty()) return QString::fromLatin1(none);
    PathString p(path);
    p.ShortenForDisplay(60);
    return PathText(p);
}

}  // namespace

// Builds menus, file labels, status line and plan, then connects the tracker's callbacks. Nothing
// is read from the settings here; OnInitDialog() does that once the widgets exist.
TrackerDlg::TrackerDlg(QWidget* parent) : VyrDialog(parent) {
    setWindowTitle(QStringLiteral("Tracker"));
    setObjectName(QStringLiteral("trackerDialog"));
    auto* top = new QVBoxLayout(this);
    menus_ = new QMenuBar(this);
    top->setMenuBar(menus_);
    // Each action carries its command id as data, which is what Action() searches for. A null slot
    // gives a greyed entry, as for "Calculate"; SetRunning() switches only the top-level menus, so
    // such an entry stays greyed after a run.
    auto add = [this](QMenu* menu, int id, const char* text, void (TrackerDlg::*slot)()) {
        QAction* a = menu->addAction(QString::fromLatin1(text));
        a->setData(id);
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        else
            a->setEnabled(false);
    };
    QMenu* choose = menus_->addMenu(QStringLiteral("Choose File"));
    add(choose, kChooseMicPos, "&Mic Position Data", &TrackerDlg::OnChooseMicPos);
    add(choose, kChooseWeather, "&Weather", &TrackerDlg::OnChooseWeather);
    add(choose, kChooseTdoa, "&TDOA Data", &TrackerDlg::OnChooseTdoa);
    add(choose, kChooseOutput, "&Output File", &TrackerDlg::OnChooseOutput);
    add(choose, kChooseInfo, "&Info File", &TrackerDlg::OnChooseInfo);
    add(choose, kClearAll, "&Clear all", &TrackerDlg::OnClearAll);
    add(choose, kAuto, "&Auto", &TrackerDlg::OnAuto);
    QMenu* array = menus_->addMenu(QStringLiteral("Array"));
    add(array, kLoadArray, "&Load", &TrackerDlg::OnLoadArray);
    add(array, kSaveArray, "&Save", &TrackerDlg::OnSaveArray);
    add(array, kCalculateArray, "&Calculate", nullptr);
    QMenu* run = menus_->addMenu(QStringLiteral("Run"));
    add(run, kRunMicPositions, "&Mic positions", &TrackerDlg::OnRunMicPositions);
    add(run, kRunBatPositions, "&Bat Positions", &TrackerDlg::OnRunBatPositions);
    add(run, kRunAll, "&Run All TDOA files", &TrackerDlg::OnRunAllTdoaFiles);
    QMenu* test = menus_->addMenu(QStringLiteral("Test"));
    add(test, kTestMatrix, "Matrix", &TrackerDlg::OnTestMatrix);
    add(test, kTestRoots, "roots", &TrackerDlg::OnTestRoots);

    auto* body = new QHBoxLayout;
    top->addLayout(body);
    auto* left = new QVBoxLayout;
    body->addLayout(left);
    // The order of these titles fixes the meaning of the index in files_: 0 mic positions, 1
    // weather, 2 TDOA, 3 output, 4 information. RefreshFileTexts() and FileText() rely on the same
    // order.
    const char* groups[5] = {"Microphone Position Data File", "Weather File", "TDOA Data File", "Output File",
                             "Information File"};
    for (int i = 0; i < 5; ++i) {
        auto* box = new QGroupBox(QString::fromLatin1(groups[i]));
        auto* l = new QVBoxLayout(box);
        files_[i] = new QLabel(QStringLiteral("No File Chosen"));
        files_[i]->setMinimumWidth(420);
        l->addWidget(files_[i]);
        left->addWidget(box);
    }
    auto* statusBox = new QGroupBox(QStringLiteral("Status"));
    auto* sl = new QVBoxLayout(statusBox);
    status_ = new QLabel(QStringLiteral("Waiting"));
    sl->addWidget(status_);
    left->addWidget(statusBox);
    auto* buttons = new QHBoxLayout;
    drawButton_ = new QPushButton(QStringLiteral("draw"));
    stopButton_ = new QPushButton(QStringLiteral("Stop"));
    // Matches the idle state; from here on SetRunning() keeps this button and "draw" in opposite
    // states.
    stopButton_->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(drawButton_);
    buttons->addWidget(stopButton_);
    buttons->addStretch();
    buttons->addWidget(close);
    left->addLayout(buttons);
    plan_ = new TrackerPlanView;
    body->addWidget(plan_, 0, Qt::AlignTop);
    connect(drawButton_, &QPushButton::clicked, this, &TrackerDlg::OnDrawButton);
    connect(stopButton_, &QPushButton::clicked, this, &TrackerDlg::OnStop);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The tracker can report from the worker, so the message box is opened through Post(). The
    // text is captured by value because the reference may be gone by the time the closure runs.
    tracker_.SetNotifier([this](const std::string& text, bool warning) {
        Post([this, text, warning] {
            if (warning)
                Warn(Q(text));
            else
                QMessageBox::information(this, windowTitle(), Q(text));
        });
    });
    // Code 1 carries a status text and code 5 announces a new bat position; other codes are
    // ignored.
    tracker_.SetStatusCallback([this](int code, std::string text) {
        if (code == 1) {
            PostStatus(text);
        } else if (code == 5) {
            // The position is fetched now, inside the callback, and not in the posted closure: by
            // then the tracker may have moved on to a later point. The plan shows x and y, so z is
            // dropped.
            double x = 0.0, y = 0.0, z = 0.0;
            tracker_.GetBatPosition(x, y, z);
            Post([this, x, y] { plan_->AddBat(x, y); });
        }
    });
}

// Stops a job that is still going before the members it uses are destroyed. Both signals come
// before StopWorker(), so that neither the loops here nor the tracker carry on with the remaining
// data.
TrackerDlg::~TrackerDlg() {
    stop_ = 1;
    tracker_.RequestAbort();
    StopWorker();
}

// Looks through the entries of each top-level menu for the id stored by the constructor and
// returns the first match, or null when no entry has it.
QAction* TrackerDlg::Action(int id) const {
    for (QAction* m : menus_->actions())
        if (m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->data().toInt() == id) return a;
    return nullptr;
}

QString TrackerDlg::StatusText() const { return status_->text(); }
// An index outside 0 to 4 gives an empty string instead of reading past files_.
QString TrackerDlg::FileText(int index) const { return index >= 0 && index < 5 ? files_[index]->text() : QString(); }

// Resets the view to the saved settings and, when the last session ended with an array loaded,
// queues that array file again. arrayLoaded_ stays false until the load has reported success.
void TrackerDlg::OnInitDialog() {
    VyrDialog::OnInitDialog();
    folder_ = FolderOf(theConfiguration.TrackerMicPosFile);
    arrayLoaded_ = false;
    RefreshFileTexts();
    plan_->Clear();
    if (theConfiguration.TrackerLoadArrayFile == 1 && !theConfiguration.TrackerArrayFile.empty()) {
        SetStatusText(QStringLiteral("Loading Array file"));
        // files.micPos is left empty on purpose of the protocol with DoWork(): an empty value
        // marks the path as an array definition, not a mic position file.
        Run r;
        r.path = theConfiguration.TrackerArrayFile;
        r.files.info = theConfiguration.TrackerInfoFile;
        Start(kJobLoad, std::move(r));
    }
}

void TrackerDlg::done(int result) {
    // Closing ends a run first; the worker finishes its line and stops.
    stop_ = 1;
    tracker_.RequestAbort();
    StopWorker();
    // Remembered for the next opening, where OnInitDialog() reloads the array file if this is 1.
    // It is written after StopWorker() so that no job is still under way.
    theConfiguration.TrackerLoadArrayFile = arrayLoaded_ ? 1 : 0;
    VyrDialog::done(result);
}

// ---- files ---------------------------------------------------------------

std::string TrackerDlg::FolderOf(const std::string& path) { return PathString::FolderPart(path); }

// Puts "_Info" in front of the first dot found after the first character, so "siteArray.txt"
// becomes "siteArray_Info.txt". Without such a dot the result is empty, which callers take as
// "keep the present information file".
std::string TrackerDlg::WithInfo(const std::string& path) {
    const auto dot = path.size() > 1 ? path.find('.', 1) : std::string::npos;
    return dot == std::string::npos ? std::string() : path.substr(0, dot) + "_Info" + path.substr(dot);
}

// Takes a snapshot of the six paths. A job works on this copy, so the worker need not read
// theConfiguration, which the window's thread changes.
TrackerFiles TrackerDlg::FilesFromSettings() const {
    TrackerFiles f;
    f.micPos = theConfiguration.TrackerMicPosFile;
    f.weather = theConfiguration.TrackerWeatherFile;
    f.tdoa = theConfiguration.TrackerTDOAFile;
    f.output = theConfiguration.TrackerOutputFile;
    f.info = theConfiguration.TrackerInfoFile;
    f.array = theConfiguration.TrackerArrayFile;
    return f;
}

// One function object shared by all tracker windows. It is returned by reference, so assigning to
// it replaces the file dialog everywhere; a replacement must return an empty string for a
// cancelled choice.
TrackerDlg::FileChooser& TrackerDlg::Chooser() {
    static FileChooser chooser = [](QWidget* parent, bool save, const QString& start, const QString& filter) {
        return save ? QFileDialog::getSaveFileName(parent, QString(), start, filter)
                    : QFileDialog::getOpenFileName(parent, QString(), start, filter);
    };
    return chooser;
}

// Starts at the current file, or at the pattern in the last used folder when there is none. An
// empty result means cancelled and leaves folder_ as it was; otherwise the next choice starts from
// the new folder.
QString TrackerDlg::ChooseFile(bool save, const std::string& current, const char* pattern, const char* filter) {
    const QString start = PathText(current.empty() ? folder_ + pattern : current);
    QString filterText = QString::fromLatin1(filter);
    // Keeps the part before the first bar, since Qt expects only that form: "Array weather files
    // (*Weather.txt)|*Weather.txt||" becomes "Array weather files (*Weather.txt)".
    filterText = filterText.section(QLatin1Char('|'), 0, 0);  // "Name (*X.txt)"
    const QString chosen = Chooser()(this, save, start, filterText);
    if (!chosen.isEmpty()) folder_ = FolderOf(PathBytes(chosen));
    return chosen;
}

void TrackerDlg::OnChooseMicPos() {
    const QString p = ChooseFile(false, theConfiguration.TrackerMicPosFile, "*MicPos.txt",
                                 "Array mic position files (*MicPos.txt)|*MicPos.txt||");
    if (p.isEmpty()) return;
    theConfiguration.TrackerMicPosFile = PathBytes(p);
    // The first label shows the array file while this is set, so it must be cleared before the
    // refresh for the newly chosen mic position file to appear.
    arrayLoaded_ = false;
    RefreshFileTexts();
}

void TrackerDlg::OnChooseWeather() {
    const QString p = ChooseFile(false, theConfiguration.TrackerWeatherFile, "*Weather.txt",
                                 "Array weather files (*Weather.txt)|*Weather.txt||");
    if (p.isEmpty()) return;
    theConfiguration.TrackerWeatherFile = PathBytes(p);
    RefreshFileTexts();
}

void TrackerDlg::OnChooseTdoa() {
    const QString p = ChooseFile(false, theConfiguration.TrackerTDOAFile, "*TDOA.txt",
                                 "Array TDOA data files (*TDOA.txt)|*TDOA.txt||");
    if (p.isEmpty()) return;
    // The names are derived in a copy. The TDOA path is stored in any case, but output and
    // information paths change only when NamesFromTdoa() succeeds, so a file with an unsuitable
    // name leaves them alone.
    TrackerFiles f = FilesFromSettings();
    f.tdoa = PathBytes(p);
    theConfiguration.TrackerTDOAFile = f.tdoa;
    if (NamesFromTdoa(f)) {
        theConfiguration.TrackerOutputFile = f.output;
        theConfiguration.TrackerInfoFile = f.info;
    }
    RefreshFileTexts();
}

void TrackerDlg::OnChooseOutput() {
    const QString p =
        ChooseFile(true, theConfiguration.TrackerOutputFile, "*.txt", "Array position files (*.txt)|*.txt||");
    if (p.isEmpty()) return;
    theConfiguration.TrackerOutputFile = PathBytes(p);
    RefreshFileTexts();
}

void TrackerDlg::OnChooseInfo() {
    const QString p =
        ChooseFile(true, theConfiguration.TrackerInfoFile, "*.txt", "Array information files (*.txt)|*.txt||");
    if (p.isEmpty()) return;
    theConfiguration.TrackerInfoFile = PathBytes(p);
    RefreshFileTexts();
}

void TrackerDlg::OnClearAll() {
    theConfiguration.TrackerMicPosFile.clear();
    theConfiguration.TrackerWeatherFile.clear();
    theConfiguration.TrackerTDOAFile.clear();
    theConfiguration.TrackerOutputFile.clear();
    theConfiguration.TrackerInfoFile.clear();
    theConfiguration.TrackerArrayFile.clear();
    folder_.clear();
    RefreshFileTexts();
}

// Fills in the five file names from one that follows the naming pattern. The work is done on a
// copy, so when no template is found the settings stay untouched; the array path is not written
// back.
void TrackerDlg::OnAuto() {
    TrackerFiles f = FilesFromSettings();
    if (!AutoNameTrackerFiles(f)) {
        Warn(
            QStringLiteral("Cannot find file to use as template\n\nOne file must be selected to have form of:\n"
                           "  xxxMicPos.txt or\n  xxxWeather.txt or\n  xxxTDOA.txt or\n  xxxPositions.txt or\n"
                           "  xxxInfo.txt\n"));
        return;
    }
    theConfiguration.TrackerMicPosFile = f.micPos;
    theConfiguration.TrackerWeatherFile = f.weather;
    theConfiguration.TrackerTDOAFile = f.tdoa;
    theConfiguration.TrackerOutputFile = f.output;
    theConfiguration.TrackerInfoFile = f.info;
    RefreshFileTexts();
}

void TrackerDlg::OnLoadArray() {
    std::string initial = theConfiguration.TrackerArrayFile;
    const std::string& mic = theConfiguration.TrackerMicPosFile;
    const auto at = mic.size() > 1 ? mic.find("MicPos", 1) : std::string::npos;
    // With no array file set, suggests one from the mic position name: "siteMicPos.txt" gives
    // "siteArray.txt". The search starts at the second character, so a path that begins with
    // "MicPos" gives no suggestion.
    if (initial.empty() && at != std::string::npos) initial = mic.substr(0, at) + "Array.txt";
    const QString p = ChooseFile(false, initial, "*Array.txt", "Array definition files (*Array.txt)|*Array.txt||");
    if (p.isEmpty()) return;
    theConfiguration.TrackerArrayFile = PathBytes(p);
    const std::string info = WithInfo(theConfiguration.TrackerArrayFile);
    if (!info.empty()) theConfiguration.TrackerInfoFile = info;
    RefreshFileTexts();
    // As in OnInitDialog(), files.micPos stays empty so that DoWork() treats the path as an array
    // definition and sets arrayLoaded_ from the outcome.
    Run r;
    r.path = theConfiguration.TrackerArrayFile;
    r.files.info = theConfiguration.TrackerInfoFile;
    Start(kJobLoad, std::move(r));
}

void TrackerDlg::OnSaveArray() {
    // Must come first: the next check reads tracker_, which the worker may be changing during a
    // run.
    if (running_) return;
    if (!tracker_.IsArrayReady()) {
        Warn(QStringLiteral("Array has not been defined"));
        return;
    }
    // Unlike loading, saving bases its suggestion on the mic position name even when an array file
    // is already set, and suggests nothing when that name lacks "MicPos".
    const std::string& mic = theConfiguration.TrackerMicPosFile;
    const auto at = mic.size() > 1 ? mic.find("MicPos", 1) : std::string::npos;
    const std::string initial = at != std::string::npos ? mic.substr(0, at) + "Array.txt" : std::string();
    const QString p = ChooseFile(true, initial, "*Array.txt", "Array position files (*Array.txt)|*Array.txt||");
    if (p.isEmpty()) return;
    theConfiguration.TrackerArrayFile = PathBytes(p);
    const std::string info = WithInfo(theConfiguration.TrackerArrayFile);
    if (!info.empty()) theConfiguration.TrackerInfoFile = info;
    RefreshFileTexts();
    Run r;
    r.path = theConfiguration.TrackerArrayFile;
    r.files.info = theConfiguration.TrackerInfoFile;
    Start(kJobSave, std::move(r));
}

// ---- runs ------------------------------------------------------------------

void TrackerDlg::OnRunMicPositions() {
    if (theConfiguration.TrackerMicPosFile.empty()) {
        Warn(QStringLiteral("No MicPosition file selected"));
        return;
    }
    plan_->Clear();
    SetStatusText(QStringLiteral("Loading Mic Position file"));
    Run r;
    r.path = theConfiguration.TrackerMicPosFile;
    r.files.info = theConfiguration.TrackerInfoFile;
    r.files.micPos = r.path;  // not an array definition: the switch stays
    Start(kJobLoad, std::move(r));
}

void TrackerDlg::OnRunBatPositions() {
    if (theConfiguration.TrackerTDOAFile.empty()) {
        Warn(QStringLiteral("No TDOA file selected"));
        return;
    }
    // Has to precede Start(): once running_ is set OnDrawButton() returns at once, and the old bat
    // points would stay on the plan. It also reads the array while no job is using the tracker.
    OnDrawButton();
    SetStatusText(QStringLiteral("Loading TDOA file"));
    // The path member is left empty because this job takes its names from files alone.
    Start(kJobBats, Run{FilesFromSettings(), {}});
}

// Runs each TDOA file of the folder that holds the chosen one. The chosen file serves only to name
// the folder, and without a folder part nothing is started.
void TrackerDlg::OnRunAllTdoaFiles() {
    if (FolderOf(theConfiguration.TrackerTDOAFile).empty()) return;
    Start(kJobAll, Run{FilesFromSettings(), {}});
}

void TrackerDlg::OnDrawButton() {
    // The array belongs to the worker during a run, so drawing waits until the job has ended.
    if (running_) return;
    plan_->Clear();
    DrawArray();
}

// Only asks for the end. The controls come back when the worker has noticed the request and its
// final closure calls SetRunning(false).
void TrackerDlg::OnStop() {
    stop_ = 1;
    tracker_.RequestAbort();
}

// Builds a text that exercises the matrix operations on fixed values, for reading by eye; nothing
// is compared with expected results.
std::string TrackerDlg::MatrixCheckText() {
    // Matrix texts end their rows with "\n\r"; a message box wants "\n".
    const auto rows = [](const Matrix& m) {
        std::string t = m.ToText();
        std::erase(t, '\r');
        return t;
    };
    Matrix m(3, 3);
    // Rows two and three are multiples of the first, so this matrix is singular: its determinant
    // is 0 and it has no inverse.
    m.FromText("1,1,1;2,2,2;3,3,3");
    std::string out = "M\n" + rows(m) + "Transposed\n" + rows(m.Transposed()) + "Negated\n" + rows(-m);
    char line[80];
    double det = 0.0;
    if (m.Determinant(det)) {
        std::snprintf(line, sizeof line, "Determinant %g\n", det);
        out += line;
    }
    // Invert() works in place, so it gets a copy; m is needed unchanged for the products below.
    Matrix inverse(m);
    out += inverse.Invert() ? "Inverse\n" + rows(inverse) : std::string("Inverse: none (singular)\n");
    const double angle = 30.0 * std::numbers::pi / 180.0;
    for (char axis : {'X', 'Y', 'Z'}) {
        Matrix r(3, 3);
        r.SetAxisRotation(axis, angle);
        out += std::string("M x rotation about ") + axis + " by 30 degrees\n" + rows(m * r);
    }
    // The rotations that bring components of (1, 1, 1) to 0, one after the
    // other: first y about Z, then z about Y; the vector ends on the x axis.
    Matrix v(1, 3);
    // By hand: the turn about Z moves (1, 1, 1) to length 1.414 along x with z still 1, and the
    // turn about Y then leaves 1.732 along x, the square root of 3.
    v.FromText("1,1,1");
    Matrix z(3, 3), y(3, 3);
    z.SetZeroingRotation('Z', 1, 1, 1, 'Y');
    const Matrix vz = v * z;
    double x1 = 0, y1 = 0, z1 = 0;
    vz.Get(0, 0, x1);
    vz.Get(0, 1, y1);
    vz.Get(0, 2, z1);
    // The second angle depends on the vector as the first turn left it, so it is taken from vz and
    // not from (1, 1, 1).
    y.SetZeroingRotation('Y', x1, y1, z1, 'Z');
    // Vectors are rows here, so the turn applied first stands leftmost: z, then y. The rows of M
    // are 1, 2 and 3 times (1, 1, 1), so they too end on the x axis, with lengths 1.732, 3.464 and
    // 5.196.
    out += "(1,1,1) x zeroing rotation about Z\n" + rows(vz) + "then about Y\n" + rows(vz * y) +
           "M x both zeroing rotations\n" + rows(m * z * y);
    return out;
}

std::string TrackerDlg::RootsCheckText() {
    const VRcalc calc;
    double r[4] = {};
    std::string out;
    // The solver call is the second argument, so it has filled r before this body runs, and its
    // return value says how many entries of r to print.
    const auto roots = [&](const char* equation, int count) {
        out += equation;
        char line[40];
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, " %.6f", r[i]);
            out += line;
        }
        out += '\n';
    };
    // Exact roots to compare with: 100, -10 and -1000 for the cubic; 1000, -1000, 100 and -10 for
    // the quartic.
    roots("x^3 + 910 x^2 - 91000 x - 1000000 = 0:", calc.SolveCubic(910, -91000, -1000000, r[0], r[1], r[2]));
    roots("x^4 - 90 x^3 - 1001000 x^2 + 90000000 x + 1000000000 = 0:",
          calc.SolveQuartic(-90, -1001000, 9e7, 1e9, r[0], r[1], r[2], r[3]));
    return out;
}

void TrackerDlg::OnTestMatrix() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Matrix"), Q(MatrixCheckText()), QMessageBox::Ok, this);
    // A fixed-width font keeps the matrix columns aligned.
    box.setStyleSheet(QStringLiteral("QLabel { font-family: monospace; }"));
    box.exec();
}

void TrackerDlg::OnTestRoots() { QMessageBox::information(this, QStringLiteral("roots"), Q(RootsCheckText())); }

// Call this only while no job is running, since it reads the tracker directly. Without a finished
// array it leaves the plan as it is.
void TrackerDlg::DrawArray() {
    if (tracker_.IsArrayReady()) plan_->SetArray(tracker_);
}

// Queues one job and returns false if another is running or the queue refuses it. It runs on the
// window's thread, as do the closures that clear running_, so the check needs no lock.
bool TrackerDlg::Start(Job job, Run run) {
    if (running_) return false;
    // Cleared before queueing, or a stop left over from the previous run would end this one at its
    // first check.
    stop_ = 0;
    SetRunning(true);
    // The controls were locked before queueing, so a quick job cannot report its end too early. If
    // the job is not accepted, no closure will come to unlock them, and that is done here.
    if (QueueWork(job, platform::MessagePayload::Of<Run>(std::move(run))) != 1) {
        SetRunning(false);
        return false;
    }
    return true;
}

// Locks the window for a run: menus and "draw" off, "Stop" on, and the reverse afterwards. Each
// job must end with a posted call with false, or the window stays locked.
void TrackerDlg::SetRunning(bool running) {
    running_ = running;
    stopButton_->setEnabled(running);
    drawButton_->setEnabled(!running);
    for (QAction* m : menus_->actions()) m->setEnabled(!running);
}

void TrackerDlg::SetStatusText(const QString& text) { status_->setText(text); }

void TrackerDlg::RefreshFileTexts() {
    // The first label serves two sources: the array definition once one is loaded or saved,
    // otherwise the mic position file.
    const std::string& first = arrayLoaded_ ? theConfiguration.TrackerArrayFile : theConfiguration.TrackerMicPosFile;
    files_[0]->setText(Shortened(first, "No FIle Chosen"));
    files_[1]->setText(Shortened(theConfiguration.TrackerWeatherFile, "No File Chosen"));
    files_[2]->setText(Shortened(theConfiguration.TrackerTDOAFile, "No FIle Chosen"));
    files_[3]->setText(Shortened(theConfiguration.TrackerOutputFile, "No File Chosen"));
    files_[4]->setText(Shortened(theConfiguration.TrackerInfoFile, "No File Chosen"));
}

void TrackerDlg::Warn(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }

// ---- worker ----------------------------------------------------------------

void TrackerDlg::Post(std::function<void()> onUi) { platform::PostCall(this, std::move(onUi)); }

void TrackerDlg::PostStatus(const std::string& text) {
    Post([this, t = Q(text)] { SetStatusText(t); });
}

// Runs one job on the worker. Codes outside kJobLoad to kJobSave, or a payload that is not a Run,
// go to the base class; a new job code must therefore lie between those two.
void TrackerDlg::DoWork(int code, platform::MessagePayload& data) {
    Run* run = data.Get<Run>();
    if (!run || code < kJobLoad || code > kJobSave) {
        VyrDialog::DoWork(code, data);
        return;
    }
    if (code == kJobLoad) {
        // Tells the two uses of kJobLoad apart; only OnRunMicPositions() sets micPos.
        const bool arrayFile = run->files.micPos.empty();
        const int r = LoadArray(run->path, run->files.info);
        Post([this, r, arrayFile] {
            QString text;
            if (arrayFile) {
                text =
                    r == 1 ? QStringLiteral("Array Definition Loaded") : QStringLiteral("Array Definition load failed");
                // Set only for array definitions. A mic position run leaves the flag, and with it
                // the first label and the setting saved on closing, as it was.
                arrayLoaded_ = r == 1;
                RefreshFileTexts();
            } else {
                text = r == 1      ? QStringLiteral("Mic Position file loaded successfully")
                       : r == 0    ? QStringLiteral("Mic Position file contained too few data")
                       : r == -1   ? QStringLiteral("Aborted by user")
                       : r == -2   ? QStringLiteral("Cannot find array solution")
                       : r == -3   ? QStringLiteral("Cannot reference array")
                       : r == -4   ? QStringLiteral("Syntax Error")
                       : r == -256 ? QStringLiteral("Aborted for file error")
                                   : QStringLiteral("Cannot load Mic Position file");
            }
            SetStatusText(text);
            // Unlocking and drawing happen in the same closure on the window's thread, so no new
            // job can be started between them and the array is at rest while it is drawn.
            SetRunning(false);
            plan_->Clear();
            DrawArray();
        });
    } else if (code == kJobSave) {
        tracker_.SetInfoFile(run->files.info);
        const int r = tracker_.SaveArrayDefinition(run->path);
        // The error text is fetched here on the worker, while this job still has the tracker, and
        // travels with the closure.
        Post([this, r, path = run->path, why = tracker_.GetSaveError()] {
            // A failed save leaves the flag alone, because the array in memory is still what it
            // was.
            if (r == 1) arrayLoaded_ = true;
            RefreshFileTexts();
            SetRunning(false);
            SetStatusText(r == 1 ? QStringLiteral("Array Definition saved")
                                 : QStringLiteral("Array Definition save failed"));
            if (r != 1)
                Warn(QStringLiteral("The array definition file was not saved:\n") + PathText(path) + QLatin1Char('\n') +
                     PathText(why));
        });
    } else if (code == kJobBats) {
        BatPositions(run->files);
        Post([this] { SetRunning(false); });
    } else {
        const std::string folder = FolderOf(run->files.tdoa);
        for (const std::string& tdoa : TdoaFilesIn(folder)) {
            // RequestAbort() ends the file being processed; this check keeps the next one from
            // starting.
            if (stop_.load()) break;
            TrackerFiles f = run->files;
            f.tdoa = tdoa;
            // Files whose output and information names cannot be derived are skipped, and the run
            // goes on with the next.
            if (!NamesFromTdoa(f)) continue;
            // The array as it stands now: the window draws it while this
            // thread goes on with the tracker.
            std::optional<TrackerPlanView::Array> array;
            if (tracker_.IsArrayReady()) array = TrackerPlanView::ArrayOf(tracker_);
            // Moves the settings and labels along to the file being processed, so after the run
            // they name the last one handled. The points of the previous file are cleared, and the
            // array is drawn from the copy.
            Post([this, f, array = std::move(array)] {
                theConfiguration.TrackerTDOAFile = f.tdoa;
                theConfiguration.TrackerOutputFile = f.output;
                theConfiguration.TrackerInfoFile = f.info;
                folder_ = FolderOf(f.tdoa);
                RefreshFileTexts();
                plan_->Clear();
                if (array) plan_->SetArray(*array);
                SetStatusText(QStringLiteral("Loading TDOA file"));
            });
            BatPositions(f);
        }
        Post([this] { SetRunning(false); });
    }
}

int TrackerDlg::LoadArray(const std::string& path, const std::string& info) {
    tracker_.SetInfoFile(info);
    return tracker_.LoadArrayFile(path);
}

// Computes the positions of one TDOA file and then writes the table made from them. Returns 1 when
// both steps worked, otherwise the code of the step that failed; a failed computation writes no
// table.
int TrackerDlg::BatPositions(const TrackerFiles& files) {
    tracker_.SetInfoFile(files.info);
    const int r = tracker_.ProcessTdoaFile(files.tdoa, files.output, files.weather);
    if (r != 1) {
        PostStatus(r == 0      ? "TDOA file contained too few data"
                   : r == -256 ? "Aborted due to file error"
                   : r == -1   ? "Aborted by user"
                               : "Error computing bat positions");
        return r;
    }
    PostStatus("Writing file for Excel - please wait");
    // Reads back the positions file just written by the tracker. It watches stop_ itself, since
    // RequestAbort() concerns only the tracker.
    const int t = WriteTrackerTable(files.output, TrackerTablePath(files.output), stop_);
    if (t == 1) {
        PostStatus("Bat positions calculated OK");
    } else {
        const char* text = t == -1   ? "Aborted by user"
                           : t == -2 ? "Cannot positions file"
                           : t == -3 ? "Cannot open Excel file"
                                     : "Aborted due to file error";
        // Capturing the bare pointer is enough, as string literals live as long as the program.
        Post([this, text] { Warn(QString::fromLatin1(text)); });
        PostStatus(t == -1 ? "Aborted by user" : "Aborted due to file error");
    }
    return t;
}

void TrackerDlg::RegisterCommand() {
    MainWindowTools::Register(
        {{.first = cmd::kTracker, .text = "Tracker", .menu = "&Tools", .flags = CommandItem::kSeparatorBefore}, 30, [] {
             // The window exists only while exec() runs; chosen paths carry over to the next
             // opening through theConfiguration.
             TrackerDlg dlg;  // no parent, like the other tool dialogs
             dlg.exec();
         }});
}
