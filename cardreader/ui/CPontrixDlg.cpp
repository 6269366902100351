/*
 * Runs the main window: it moves settings between values and the controls, and hands long card
 * operations to a worker thread so that the window keeps responding. StartCardWork lets one
 * operation in at a time through gate_; the job runs on worker_, and its messages and result come
 * back as calls posted to the dialog's thread, where FinishCardWork frees the gate. The worker
 * keeps to its own copies and to stop_, the shared flag that asks it to end. DoModal must frame
 * the run, since it fills the controls before and reads them after.
 */
#include "cardreader/ui/CPontrixDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "cardreader/CardDownload.h"
#include "cardreader/CardScan.h"
#include "cardreader/DownloadRecorder.h"
#include "cardreader/ui/CAboutDlg.h"
#include "cardreader/ui/CardPrepCommands.h"
#include "cardreader/ui/SamplingCommand.h"
#include "cardreader/ui/SerialCommands.h"
#include "cardreader/ui/DlgAutosaveParams.h"
#include "core/ui/FolderChooser.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"
#include "platform/ui/WindowMessage.h"
#include "core/PathString.h"

namespace {

// The operations whose buttons and menu items follow the busy state.
constexpr int kOperations[] = {
    CPontrixDlg::kDownload,  CPontrixDlg::kErase,           CPontrixDlg::kInitialiseCF,    CPontrixDlg::kSetBeginEnd,
    CPontrixDlg::kSampling,  CPontrixDlg::kOpenPort,        CPontrixDlg::kClosePort,       CPontrixDlg::kGetId,
    CPontrixDlg::kVersion,   CPontrixDlg::kCheckTime,       CPontrixDlg::kSetTime,         CPontrixDlg::kCheckCard,
    CPontrixDlg::kDiskFixer, CPontrixDlg::kBadResynchTimes, CPontrixDlg::kChooseInputFile, CPontrixDlg::kFileFixer,
};

// Hidden in the template, but followed like the others once built: the
// Repair menu reaches them.
bool FollowsStateHidden(int id) { return id == CPontrixDlg::kFileFixer || id == CPontrixDlg::kDiskFixer; }

// The times are stored as the texts the settings file has always held, in
// English month names whatever the user's language.
const QString kDelayFormat = QStringLiteral("MMMM dd, yyyy HH:mm:ss");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");

// Tries the format OnDestroy writes, then one with single-digit day and hour, and takes the first
// that gives a valid date. Text that fits neither, an empty one included, gives 1 January 2000,
// 06:00:00, so the picker gets a valid time whatever the settings file holds.
QDateTime ParseDelay(const std::string& text) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString t = platform::FromWindows1252(text).trimmed();
    for (const QString& f : {kDelayFormat, QStringLiteral("MMMM d, yyyy H:mm:ss")}) {
        const QDateTime d = english.toDateTime(t, f);
        if (d.isValid()) return d;
    }
    return QDateTime(QDate(2000, 1, 1), QTime(6, 0, 0));
}

// Works as ParseDelay does, but the caller names the fallback: OnInitDialog passes 18:00:00 for
// the begin and 06:00:00 for the end, so unreadable texts give a span from evening to morning.
QTime ParseTimeOfDay(const std::string& text, QTime fallback) {
    const QString t = platform::FromWindows1252(text).trimmed();
    for (const QString& f : {kTimeFormat, QStringLiteral("H:mm:ss")}) {
        const QTime v = QTime::fromString(t, f);
        if (v.isValid()) return v;
    }
    return fallback;
}

}  // namespace

// Build comes first because the steps after it need the controls to exist; UpdateOperationStates,
// for one, sets the Stop button. An operation starts out unavailable: without an entry in
// available_ its button is disabled until something marks it.
CPontrixDlg::CPontrixDlg(QWidget* parent) : QDialog(parent), recorder_(std::make_unique<DownloadRecorder>()) {
    setWindowTitle(QStringLiteral("CF Storage KORVO Interface"));
    Build();
    // What exists now; each later operation marks itself.
    available_[kChooseInputFile] = true;
    available_[kCheckCard] = true;
    // Initialise CF, Set, Erase and the Fixers mark themselves.
    new CardPrepCommands(this);
    new SerialCommands(this);
    available_[kDownload] = true;
    UpdateOperationStates();
    SamplingCommand::Install(*this);
}

// stop_ is set before the worker is joined, or the join would last as long as the job cares to
// run. A result the job has posted by then finds self null and is dropped, so FinishCardWork does
// not run for it; the gate and the wait cursor, which belongs to the whole application, are
// therefore put back here.
CPontrixDlg::~CPontrixDlg() {
    stop_ = 1;
    worker_.Stop();
    // Work that ended (or was dropped unrun) too late to report back.
    if (gate_.IsBusy()) {
        gate_.Leave();
        QApplication::restoreOverrideCursor();
    }
}

QPushButton* CPontrixDlg::AddButton(int id, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QStringLiteral("ctl%1").arg(id));
    // A QPushButton in a QDialog is an auto-default button, which Return can press; turning this
    // off keeps Return in the time zone field from starting an operation.
    b->setAutoDefault(false);
    controls_[id] = b;
    return b;
}

void CPontrixDlg::Build() {
    auto* top = new QVBoxLayout(this);
    menuBar_ = new QMenuBar(this);
    top->setMenuBar(menuBar_);
    QMenu* repair = menuBar_->addMenu(QStringLiteral("Repair"));
    auto addCommand = [&](QMenu* menu, int id, const QString& text) {
        QAction* a = menu ? menu->addAction(text) : menuBar_->addAction(text);
        commands_[id] = a;
        return a;
    };
    addCommand(repair, kFileFixer, QStringLiteral("File Fixer"))->setEnabled(false);
    addCommand(repair, kDiskFixer, QStringLiteral("Disk Fixer"));
    addCommand(repair, kBadResynchTimes, QStringLiteral("Bad Resynch Times"));
    // No system menu here: the About item stands on the menu bar.
    connect(addCommand(nullptr, kAbout, QStringLiteral("&About Pontrix...")), &QAction::triggered, this,
            &CPontrixDlg::OnAbout);

    // Cards.
    auto* cards = new QGroupBox(QStringLiteral("Only use with CF or SD cards"), this);
    auto* cg = new QGridLayout(cards);
    fileText_ = new QLabel(QStringLiteral("No file selected"), cards);
    fileText_->setObjectName(QStringLiteral("ctl%1").arg(kFileText));
    fileText_->setMinimumWidth(360);
    fileText_->setFrameShape(QFrame::StyledPanel);
    controls_[kFileText] = fileText_;
    cg->addWidget(fileText_, 0, 0, 1, 4);
    cg->addWidget(AddButton(kChooseInputFile, QStringLiteral("Choose Input File")), 1, 0);
    cg->addWidget(AddButton(kCheckCard, QStringLiteral("Check card")), 1, 1);
    cg->addWidget(AddButton(kDownload, QStringLiteral("Download")), 1, 2);
    cg->addWidget(AddButton(kErase, QStringLiteral("Erase")), 1, 3);
    cg->addWidget(AddButton(kInitialiseCF, QStringLiteral("Initialise CF")), 2, 0);
    cg->addWidget(AddButton(kFileFixer, QStringLiteral("FileFixer")), 2, 1);
    cg->addWidget(AddButton(kDiskFixer, QStringLiteral("DiskFix")), 2, 2);
    cg->addWidget(AddButton(kSampling, QStringLiteral("Sampling")), 2, 3);

    cg->addWidget(new QLabel(QStringLiteral("TimeZone"), cards), 3, 0);
    timeZone_ = new QLineEdit(cards);
    timeZone_->setObjectName(QStringLiteral("ctl%1").arg(kTimeZone));
    controls_[kTimeZone] = timeZone_;
    cg->addWidget(timeZone_, 3, 1);
    auto* crcs = new QCheckBox(QStringLiteral("CRCs"), cards);
    controls_[kCRCs] = crcs;
    cg->addWidget(crcs, 3, 2);

    auto* delayLabel = new QLabel(QStringLiteral("Start delayed till ..."), cards);
    delayLabel->setObjectName(QStringLiteral("delayLabel"));
    cg->addWidget(delayLabel, 4, 0);
    delayPicker_ = new QDateTimeEdit(cards);
    delayPicker_->setDisplayFormat(QStringLiteral("dd MMM yyyy, HH:mm"));
    controls_[kDelayPicker] = delayPicker_;
    cg->addWidget(delayPicker_, 4, 1);
    activateDelay_ = new QCheckBox(QStringLiteral("Activate"), cards);
    controls_[kActivateDelay] = activateDelay_;
    cg->addWidget(activateDelay_, 4, 2);

    cg->addWidget(new QLabel(QStringLiteral("Monitoring begins at ..."), cards), 5, 0);
    beginPicker_ = new QDateTimeEdit(cards);
    beginPicker_->setDisplayFormat(kTimeFormat);
    controls_[kBeginPicker] = beginPicker_;
    cg->addWidget(beginPicker_, 5, 1);
    activateBeginEnd_ = new QCheckBox(QStringLiteral("Activate"), cards);
    controls_[kActivateBeginEnd] = activateBeginEnd_;
    cg->addWidget(activateBeginEnd_, 5, 2);
    cg->addWidget(AddButton(kSetBeginEnd, QStringLiteral("Set")), 5, 3, 2, 1);
    cg->addWidget(new QLabel(QStringLiteral("Monitoring ends at ..."), cards), 6, 0);
    endPicker_ = new QDateTimeEdit(cards);
    endPicker_->setDisplayFormat(kTimeFormat);
    controls_[kEndPicker] = endPicker_;
    cg->addWidget(endPicker_, 6, 1);
    auto* manual = new QRadioButton(QStringLiteral("Manual"), cards);
    auto* automatic = new QRadioButton(QStringLiteral("Auto"), cards);
    controls_[kManual] = manual;
    controls_[kAuto] = automatic;
    cg->addWidget(manual, 7, 0);
    cg->addWidget(automatic, 7, 1);
    top->addWidget(cards);

    // Serial link.
    auto* serial = new QGroupBox(QStringLiteral("Only for use with Serial link or USB"), this);
    auto* sg = new QGridLayout(serial);
    sg->addWidget(new QLabel(QStringLiteral("Port"), serial), 0, 0);
    portList_ = new QListWidget(serial);
    portList_->setObjectName(QStringLiteral("ctl%1").arg(kPortList));
    portList_->setMaximumHeight(60);
    portList_->setMaximumWidth(60);
    controls_[kPortList] = portList_;
    sg->addWidget(portList_, 0, 1, 2, 1);
    sg->addWidget(AddButton(kOpenPort, QStringLiteral("Open")), 0, 2);
    sg->addWidget(AddButton(kClosePort, QStringLiteral("Close")), 1, 2);
    auto* module = new QGroupBox(QStringLiteral("For VRII, QX1 and QX2"), serial);
    auto* mg = new QGridLayout(module);
    mg->addWidget(AddButton(kGetId, QStringLiteral("Get ID")), 0, 0);
    mg->addWidget(AddButton(kVersion, QStringLiteral("Version")), 0, 1);
    mg->addWidget(new QLabel(QStringLiteral("Time"), module), 1, 0);
    mg->addWidget(AddButton(kCheckTime, QStringLiteral("Check")), 1, 1);
    mg->addWidget(AddButton(kSetTime, QStringLiteral("Set")), 1, 2);
    sg->addWidget(module, 0, 3, 2, 1);
    auto* tovel = new QGroupBox(QStringLiteral("Tovel Logger only"), serial);
    auto* tg = new QVBoxLayout(tovel);
    tg->addWidget(AddButton(kHelp, QStringLiteral("Help")));
    sg->addWidget(tovel, 0, 4, 2, 1);
    top->addWidget(serial);

    // Results.
    messageLine_ = new QLabel(this);
    messageLine_->setObjectName(QStringLiteral("ctl%1").arg(kMessageLine));
    messageLine_->setWordWrap(true);
    messageLine_->setMinimumHeight(40);
    controls_[kMessageLine] = messageLine_;
    top->addWidget(messageLine_);
    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    auto* stl = new QHBoxLayout(status);
    statusLine_ = new QLabel(QStringLiteral("Ready"), status);
    statusLine_->setObjectName(QStringLiteral("ctl%1").arg(kStatusLine));
    controls_[kStatusLine] = statusLine_;
    stl->addWidget(statusLine_, 1);
    stl->addWidget(AddButton(kStop, QStringLiteral("Stop")));
    top->addWidget(status);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(AddButton(kQuit, QStringLiteral("Quit")));
    top->addLayout(bottom);

    for (auto it = controls_.constBegin(); it != controls_.constEnd(); ++it)
        if (it.value()->objectName().isEmpty()) it.value()->setObjectName(QStringLiteral("ctl%1").arg(it.key()));

    // Hidden (and disabled) in the template: kept for the settings they carry.
    for (int id : {kFileFixer, kDelayPicker, kActivateDelay, kCRCs, kManual, kAuto, kDiskFixer, kHelp})
        controls_[id]->setVisible(false);
    delayLabel->setVisible(false);
    for (int id : {kFileFixer, kDelayPicker, kCRCs, kManual, kAuto, kDiskFixer, kHelp})
        controls_[id]->setEnabled(false);

    connect(static_cast<QPushButton*>(controls_[kQuit]), &QPushButton::clicked, this, &CPontrixDlg::reject);
    connect(static_cast<QPushButton*>(controls_[kChooseInputFile]), &QPushButton::clicked, this,
            &CPontrixDlg::OnChooseInputFile);
    connect(static_cast<QPushButton*>(controls_[kStop]), &QPushButton::clicked, this, &CPontrixDlg::OnStop);
    connect(static_cast<QPushButton*>(controls_[kDownload]), &QPushButton::clicked, this, &CPontrixDlg::OnDownload);
    connect(static_cast<QPushButton*>(controls_[kCheckCard]), &QPushButton::clicked, this, &CPontrixDlg::OnCheckCard);
    connect(activateBeginEnd_, &QCheckBox::clicked, this, &CPontrixDlg::OnActivateBeginEnd);
    connect(activateDelay_, &QCheckBox::clicked, this, &CPontrixDlg::OnActivateDelay);
    // textEdited, unlike textChanged, is not sent for setText. ShowValues sets this field before
    // the check boxes, and a ReadControls at that point would overwrite the loaded activate flags
    // with the boxes' old states.
    connect(timeZone_, &QLineEdit::textEdited, this, [this] { ReadControls(); });
}

QWidget* CPontrixDlg::Control(int id) const { return controls_.value(id, nullptr); }

QAction* CPontrixDlg::MenuCommand(int id) const { return commands_.value(id, nullptr); }

QString CPontrixDlg::MessageLine() const { return messageLine_->text(); }

QString CPontrixDlg::StatusLine() const { return statusLine_->text(); }

void CPontrixDlg::SetOperationAvailable(int id, bool available) {
    available_[id] = available;
    UpdateOperationStates();
}

// An operation is enabled when it has been marked available and no work is running; Stop is the
// reverse and follows the gate alone. isVisibleTo is used since the constructor calls this before
// the dialog is shown, when isVisible would be false for each button. Hidden controls are left
// alone except the two fixers, whose buttons change along with their Repair menu items.
void CPontrixDlg::UpdateOperationStates() {
    const bool busy = gate_.IsBusy();
    for (int id : kOperations) {
        const bool on = available_.value(id, false) && !busy;
        if (QAction* a = commands_.value(id, nullptr)) a->setEnabled(on);
        if (QWidget* w = controls_.value(id, nullptr); w && (w->isVisibleTo(this) || FollowsStateHidden(id)))
            w->setEnabled(on);
    }
    controls_[kStop]->setEnabled(busy);
}

// Runs before exec and loads values into the controls. A file counts as selected when a path was
// saved; whether it still exists is not checked here. ShowValues comes last because it picks a row
// in the port list, which must be filled by then.
bool CPontrixDlg::OnInitDialog() {
    // The saved position is used only when it lies on a screen.
    if (QGuiApplication::screenAt(QPoint(values.windowLeft, values.windowTop)))
        move(values.windowLeft, values.windowTop);
    fileSelected_ = values.filePath.empty() ? 0 : 1;
    delayPicker_->setDateTime(ParseDelay(values.delay));
    beginPicker_->setTime(ParseTimeOfDay(values.begin, QTime(18, 0, 0)));
    endPicker_->setTime(ParseTimeOfDay(values.end, QTime(6, 0, 0)));
    statusLine_->setText(QStringLiteral("Waiting"));
    portList_->clear();
    for (int n = 1; n <= 9; ++n) {
        auto* item = new QListWidgetItem(QString::number(n), portList_);
        // Row and port number differ by one: values.portIndex holds the row, so 2 selects the
        // entry shown as 3, and the number itself is kept in the item's data.
        item->setData(Qt::UserRole, n);
    }
    ShowValues();
    return true;
}

void CPontrixDlg::ShowValues() {
    fileText_->setText(QFile::decodeName(QByteArray::fromStdString(values.filePath)));
    timeZone_->setText(platform::FromWindows1252(values.timeZone));
    activateDelay_->setChecked(values.delayActivate == 1);
    activateBeginEnd_->setChecked(values.beginEndActivate == 1);
    static_cast<QCheckBox*>(controls_[kCRCs])->setChecked(values.useCRCs == 1);
    static_cast<QRadioButton*>(controls_[kManual])->setChecked(values.beginEndAuto == 0);
    static_cast<QRadioButton*>(controls_[kAuto])->setChecked(values.beginEndAuto == 1);
    // An index outside the list selects nothing and is kept as it was.
    if (values.portIndex >= 0 && values.portIndex < portList_->count())
        portList_->setCurrentRow(values.portIndex);
    else
        portList_->setCurrentRow(-1);
    delayPicker_->setEnabled(values.delayActivate == 1);
    beginPicker_->setEnabled(values.beginEndActivate == 1);
    endPicker_->setEnabled(values.beginEndActivate == 1);
}

// Brings values up to date with the controls; handlers call it before they use or hand on values.
// The pickers and the window position are not read here but in OnDestroy. Where nothing is
// selected the old value stays: a saved portIndex of 12 selects no row in the list of nine, and is
// written back as 12.
void CPontrixDlg::ReadControls() {
    values.timeZone = platform::ToWindows1252(timeZone_->text());
    values.delayActivate = activateDelay_->isChecked() ? 1 : 0;
    values.beginEndActivate = activateBeginEnd_->isChecked() ? 1 : 0;
    values.useCRCs = static_cast<QCheckBox*>(controls_[kCRCs])->isChecked() ? 1 : 0;
    if (static_cast<QRadioButton*>(controls_[kManual])->isChecked())
        values.beginEndAuto = 0;
    else if (static_cast<QRadioButton*>(controls_[kAuto])->isChecked())
        values.beginEndAuto = 1;
    if (portList_->currentRow() >= 0) values.portIndex = portList_->currentRow();
}

// Completes values for saving, so it must run after exec and while the controls still exist. The
// delay is written with English month names, the form ParseDelay reads; with the user's own locale
// the next start could fail to parse it and fall back to the year 2000.
void CPontrixDlg::OnDestroy() {
    ReadControls();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    values.delay = platform::ToWindows1252(english.toString(delayPicker_->dateTime(), kDelayFormat));
    values.begin = platform::ToWindows1252(beginPicker_->time().toString(kTimeFormat));
    values.end = platform::ToWindows1252(endPicker_->time().toString(kTimeFormat));
    values.windowLeft = pos().x();
    values.windowTop = pos().y();
}

// The caller may save values only after this returns, since the times and window position get
// there through OnDestroy. That holds however the dialog ended: the result of exec does not decide
// whether the controls are read.
int CPontrixDlg::DoModal() {
    OnInitDialog();
    const int result = exec();
    OnDestroy();
    return result;
}

void CPontrixDlg::SetFileChooserForTesting(std::function<QString(const QString&)> chooser) {
    fileChooser_ = std::move(chooser);
}

void CPontrixDlg::SetMessageLine(const QString& text) { messageLine_->setText(text); }

void CPontrixDlg::SetStatusLine(const QString& text) { statusLine_->setText(text); }

// Sets the path, its display and fileSelected_ together, as they must agree: OnDownload and
// OnCheckCard test the flag and not the path. The path is stored in the encoding of the file
// system, not in Windows-1252 as the time zone and the times are.
void CPontrixDlg::SetCardFile(const QString& path) {
    values.filePath = QFile::encodeName(path).toStdString();
    fileText_->setText(path);
    fileSelected_ = 1;
}

void CPontrixDlg::OnChooseInputFile() {
    if (gate_.IsBusy()) return;
    ReadControls();
    QString proposed = QFile::decodeName(QByteArray::fromStdString(values.filePath));
    if (proposed.isEmpty()) proposed = QStringLiteral("DATA.DAT");
    QString chosen;
    if (fileChooser_) {
        chosen = fileChooser_(proposed);
    } else {
        // Cards written elsewhere name the file "DATA.DAT": the extension
        // is matched in either case, as it always was.
        QFileDialog dialog(this, QString(), proposed, QStringLiteral("Dat files (*.dat *.DAT *.Dat)"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("dat"));
        dialog.selectFile(proposed);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    // Empty means cancelled: the earlier file stays selected and the message line stays as it was.
    if (chosen.isEmpty()) return;
    values.filePath = QFile::encodeName(chosen).toStdString();
    messageLine_->clear();
    fileText_->setText(chosen);
    fileSelected_ = 1;
}

void CPontrixDlg::OnActivateBeginEnd() {
    ReadControls();
    beginPicker_->setEnabled(values.beginEndActivate == 1);
    endPicker_->setEnabled(values.beginEndActivate == 1);
}

void CPontrixDlg::OnActivateDelay() {
    ReadControls();
    delayPicker_->setEnabled(values.delayActivate == 1);
}

// Only raises the flag. The job ends when it next looks at it, and the gate stays closed until
// FinishCardWork runs.
void CPontrixDlg::OnStop() { stop_ = 1; }

void CPontrixDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CPontrixDlg::reject() {
    // Quit ends any wait of the running work; the worker is joined when the
    // dialog goes.
    stop_ = 1;
    QDialog::reject();
}

// Starts job on the worker and returns at once; false means it was refused or could not be queued,
// and ended is then not called. The gate is entered before anything else changes, so a refused
// second call leaves the running operation, its cursor and its stop flag untouched.
bool CPontrixDlg::StartCardWork(const QString& operation, CardJob job, std::function<void()> ended) {
    if (!job || !gate_.Enter(operation.toStdString())) return false;
    // Cleared after the gate is entered: clearing it earlier could take back a Stop meant for work
    // still running.
    stop_ = 0;
    UpdateOperationStates();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QPointer<CPontrixDlg> self(this);
    auto post = [self](std::function<void(CPontrixDlg&)> fn) {
        // Queued to the dialog's thread; dropped when the dialog is gone.
        platform::PostCall(qApp, [self, fn = std::move(fn)] {
            if (self) fn(*self);
        });
    };
    // The job may use this for stop_, since the destructor joins the worker before the members go.
    const int queued = worker_.PostJob([this, post, job = std::move(job), ended = std::move(ended)] {
        CardWork work{stop_,
                      [post](const QString& text) { post([text](CPontrixDlg& d) { d.messageLine_->setText(text); }); }};
        const QString result = job(work);
        // ended runs after FinishCardWork, with the gate free and the cursor restored, so it can
        // show a box or start further work.
        post([result, ended](CPontrixDlg& d) {
            d.FinishCardWork(result);
            if (ended) ended();
        });
    });
    // Nothing will report back for a job that was not queued, so the gate, buttons and cursor are
    // put back here.
    if (!queued) {
        FinishCardWork(QStringLiteral("ERROR - the card work could not be started"));
        return false;
    }
    return true;
}

// Undoes StartCardWork on the dialog's thread. The gate must be left before UpdateOperationStates,
// which asks it whether work is running; the other way round the buttons would stay disabled. Each
// call takes one cursor off the stack, so it must match one setOverrideCursor.
void CPontrixDlg::FinishCardWork(const QString& text) {
    messageLine_->setText(text);
    gate_.Leave();
    UpdateOperationStates();
    QApplication::restoreOverrideCursor();
    emit CardWorkEnded();
}

// Runs ReportCardState on the worker and splits the outcome: an error becomes the job's result and
// so the message line, while a success returns an empty text there and shows the card's report in
// a box.
void CPontrixDlg::OnCheckCard() {
    ReadControls();
    messageLine_->setText(QString());
    if (!fileSelected_) {
        platform::ShowMessageBox(this, QStringLiteral("No file selected"), platform::BoxIcon::Warning);
        return;
    }
    // Written on the worker, read here once the work has ended.
    auto state = std::make_shared<CardState>();
    const std::string path = values.filePath;
    QPointer<CPontrixDlg> self(this);
    StartCardWork(
        QStringLiteral("Check card"),
        [path, state](const CardWork&) {
            *state = ReportCardState(path);
            return QString::fromStdString(state->error);
        },
        [self, state] {
            if (!self || !state->error.empty()) return;
            // The card texts end their lines in "\n\r"; a box wants "\n".
            QString text = QString::fromStdString(state->text);
            text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
            platform::ShowMessageBox(self, text, platform::BoxIcon::Information);
        });
}

namespace {

// The download's questions, asked on the dialog's thread while the worker
// waits. The worker stops waiting when the download is stopped (the dialog
// may be going away), answering as Cancel would.
class DialogAsker : public DownloadAsker {
public:
    DialogAsker(QPointer<CPontrixDlg> dialog, const CPontrixDlg::CardWork& work) : dialog_(dialog), work_(work) {}

    // Maps the question to a box and waits for its answer. The reply for a stopped download is No
    // where the box has no Cancel, so the caller gets an answer that box could have given.
    int Ask(const std::string& text, Buttons buttons) override {
        const auto b = buttons == Buttons::YesNo         ? platform::BoxButtons::YesNo
                       : buttons == Buttons::YesNoCancel ? platform::BoxButtons::YesNoCancel
                                                         : platform::BoxButtons::OkCancel;
        const auto icon = buttons == Buttons::YesNoCancel ? platform::BoxIcon::Question : platform::BoxIcon::Warning;
        const int cancel = buttons == Buttons::YesNo ? kNo : kCancel;
        return OnDialogThread(QString::fromStdString(text), icon, b, cancel);
    }
    void Warn(const std::string& text) override {
        OnDialogThread(QString::fromStdString(text), platform::BoxIcon::Warning, platform::BoxButtons::Ok, kOk);
    }
    void Message(const std::string& text) override { work_.message(QString::fromStdString(text)); }

private:
    // Called on the worker: posts the box to the dialog's thread and blocks until it is answered.
    // Reply is shared by both sides because the worker may return on a stop while the box is still
    // open; a late answer then goes into a Reply that nobody reads, and not into a dead stack
    // frame.
    int OnDialogThread(const QString& text, platform::BoxIcon icon, platform::BoxButtons buttons, int cancel) {
        struct Reply {
            std::mutex mutex;
            std::condition_variable done;
            bool answered = false;
            int result = 0;
        };
        auto reply = std::make_shared<Reply>();
        reply->result = cancel;
        QPointer<CPontrixDlg> dialog = dialog_;
        platform::PostCall(qApp, [dialog, reply, text, icon, buttons] {
            // The box is run before the lock is taken. With the mutex held, wait_for could not
            // return while the box is open, and a stop would go unseen.
            const int r = dialog ? platform::ShowMessageBox(dialog, text, icon, buttons) : reply->result;
            std::lock_guard lock(reply->mutex);
            reply->result = r;
            reply->answered = true;
            reply->done.notify_all();
        });
        std::unique_lock lock(reply->mutex);
        while (!reply->answered) {
            // Tested before each wait, as setting stop_ does not signal the condition; the 50 ms
            // limit on the wait is what bounds the delay, so a stop is noticed after about that
            // time.
            if (work_.stop.load()) return cancel;
            reply->done.wait_for(lock, std::chrono::milliseconds(50));
        }
        return reply->result;
    }

    QPointer<CPontrixDlg> dialog_;
    const CPontrixDlg::CardWork& work_;
};

}  // namespace

void CPontrixDlg::SetFolderChooserForTesting(std::function<QString(const QString&)> chooser) {
    folderChooser_ = std::move(chooser);
}

void CPontrixDlg::SetDownloadOptionsForTesting(std::function<bool(DlgAutosaveParams&)> run) {
    runOptions_ = std::move(run);
}

// Asks in turn for the options and the output folder, then starts the work. Leaving any step early
// ends the command before the worker is involved, but what an earlier step stored in values stays.
void CPontrixDlg::OnDownload() {
    if (gate_.IsBusy()) return;
    ReadControls();
    messageLine_->clear();
    if (!fileSelected_) {
        platform::ShowMessageBox(this, QStringLiteral("No input file selected"), platform::BoxIcon::Warning);
        return;
    }
    {
        DlgAutosaveParams options(this);
        options.Load(values);
        const bool ok = runOptions_ ? runOptions_(options) : options.exec() == QDialog::Accepted;
        if (!ok) {
            messageLine_->setText(QStringLiteral("Cancelled by user"));
            return;
        }
        // Stored before the folder is asked for, so the options are kept even when the folder
        // choice is cancelled.
        options.Store(values);
    }

    // The output folder: a folder that already holds files gets a new
    // "Download" folder inside it.
    QString previous = QFile::decodeName(QByteArray::fromStdString(values.batCallPath));
    while (previous.size() > 1 && previous.endsWith(QLatin1Char('/'))) previous.chop(1);
    // A first download starts in the home folder: two presses of Return
    // must not download into the root.
    if (previous.isEmpty()) previous = QDir::homePath();
    // previous has lost its trailing slashes by now: /data/out/ is proposed as /data/out, while a
    // lone / is kept.
    QString chosen;
    if (folderChooser_) {
        chosen = folderChooser_(previous);
    } else {
        FolderChooser chooser(this);
        chooser.title = QStringLiteral("Choose Folder for downloaded files");
        chooser.selectedPath = previous;
        chooser.currentFolder =
            QFile::decodeName(QByteArray::fromStdString(PathString::LocalFolderPart(values.filePath)));
        if (chooser.exec() == QDialog::Accepted) chosen = chooser.selectedPath;
    }
    if (chosen.isEmpty()) return;
    const std::string folder = PrepareOutputFolder(QFile::encodeName(chosen).toStdString());
    if (folder.empty()) {
        platform::ShowMessageBox(this, QStringLiteral("Error creating directory"), platform::BoxIcon::Warning);
        return;
    }
    values.batCallPath = folder;

    // The worker gets its own copy; what the card changes comes back at the end.
    auto run = std::make_shared<PontrixDlgValues>(values);
    QPointer<CPontrixDlg> self(this);
    // The worker is joined before the recorder goes.
    DownloadRecorder* recorder = recorder_.get();
    StartCardWork(
        QStringLiteral("Download"),
        [self, run, recorder](const CardWork& work) {
            DialogAsker asker(self, work);
            CardDownload download(*run, asker, recorder);
            return QString::fromStdString(download.Run(work.stop));
        },
        [self, run] {
            // Just this one field is copied back. Taking the whole of run would undo what the user
            // changed in the dialog meanwhile, for example the time zone. The copy is also made
            // after a stop or an error, as the result is not looked at here.
            if (self) self->values.autoDivRat = run->autoDivRat;
        });
}
