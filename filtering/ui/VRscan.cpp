/*
 * Runs the scan dialog: the user picks input, filter or scan file, and outputs, and a worker
 * thread does the scan. Chosen paths are written to theConfiguration directly, and the state of
 * the controls goes there through StoreSettings, while loading_ marks changes made by the code
 * itself. OnRun takes a copy of the settings and posts the job, which reports progress and its
 * result back to the dialog through PostCall; Finished then restores the controls. Closing during
 * a run only asks it to stop, and Finished closes the window afterwards.
 */
#include "filtering/ui/VRscan.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "core/ui/WindowPositioner.h"
#include "display/ui/CallViewServices.h"
#include "filtering/VRscanRun.h"
#include "filtering/ui/ScannerDLG.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"

namespace {

// Q and S convert between path bytes and Qt text with the file name encoding, so a path survives
// the way through the dialogs.
QString Q(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string S(const QString& path) { return QFile::encodeName(path).toStdString(); }

// For display only: the shortened text no longer names a file, so the full path must come from
// theConfiguration.
QString Shortened(const std::string& path, int n) {
    PathString p(path);
    p.ShortenForDisplay(n);
    return Q(p);
}

// The stored right and bottom lie one past the last pixel, while QRect's corner constructor takes
// the last pixel itself. Left 10 and right 110 become corners 10 and 109, width 100, and FromQRect
// turns that back into 10 and 110.
QRect ToQRect(const VRconfiguration::Rect& r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}
VRconfiguration::Rect FromQRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Returns empty text when the user cancels, which the callers test before they change any setting.
QString ChooseFile(QWidget* parent, bool save, const std::string& start, const QString& filter) {
    FileDialogRequest request;
    request.save = save;
    request.initialPath = Q(start);
    request.filter = filter;
    request.parent = parent;
    return CallViewServices::RunFileDialog(request);
}

}  // namespace

// The dialog deletes itself when closed, so it must be created with new. Build has to run before
// LoadFromSettings, which sets the widgets it creates.
VRscan::VRscan() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Scan bat calls"));
    setModal(false);
    Build();
    LoadFromSettings();
    if (QWidget* main = MainWindow::Widget())
        WindowPositioner::PlaceDialog(main, this, ToQRect(theConfiguration.VRscanRect));
}

VRscan::~VRscan() {
    // A run still going (the program is ending) stops before its next file;
    // the worker is waited for while the dialog still exists.
    stop_ = true;
    // The job uses this dialog and its stop_ flag, so it must have ended before the members are
    // destroyed.
    worker_.Stop();
}

void VRscan::Build() {
    auto* grid = new QGridLayout(this);
    // Sets the object name and returns the widget as QWidget. The static_casts below are valid
    // because each names the type just created.
    auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };

    auto* input = new QGroupBox(QStringLiteral("Input"), this);
    auto* inGrid = new QGridLayout(input);
    treeRadio_ = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("Tree"), input), 1504));
    fileRadio_ = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("File"), input), 1505));
    treeButton_ = static_cast<QPushButton*>(named(new QPushButton(input), 1501));
    fileButton_ = static_cast<QPushButton*>(named(new QPushButton(input), 1503));
    // These two boxes only show the input kind: both are disabled and no setting is read from
    // them.
    auto* vireta = new QCheckBox(QStringLiteral("Vireta"), input);
    auto* zca = new QCheckBox(QStringLiteral("ZCA"), input);
    vireta->setChecked(true);
    vireta->setEnabled(false);
    zca->setEnabled(false);
    inGrid->addWidget(treeRadio_, 0, 0);
    inGrid->addWidget(treeButton_, 0, 1);
    inGrid->addWidget(fileRadio_, 1, 0);
    inGrid->addWidget(fileButton_, 1, 1);
    inGrid->addWidget(vireta, 2, 0);
    inGrid->addWidget(zca, 2, 1);
    grid->addWidget(input, 0, 0, 1, 2);

    auto* mode = new QGroupBox(QStringLiteral("Filtering"), this);
    auto* modeGrid = new QGridLayout(mode);
    scanRadio_ = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("Scan"), mode), 1495));
    filterRadio_ = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("Filter"), mode), 1494));
    scanButton_ = static_cast<QPushButton*>(named(new QPushButton(mode), 1500));
    filterButton_ = static_cast<QPushButton*>(named(new QPushButton(mode), 1499));
    modeGrid->addWidget(scanRadio_, 0, 0);
    modeGrid->addWidget(scanButton_, 0, 1);
    editButton_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Edit"), mode), 1237));
    modeGrid->addWidget(editButton_, 0, 2);
    modeGrid->addWidget(filterRadio_, 1, 0);
    modeGrid->addWidget(filterButton_, 1, 1);
    grid->addWidget(mode, 1, 0, 1, 2);

    auto* output = new QGroupBox(QStringLiteral("Output"), this);
    auto* outGrid = new QGridLayout(output);
    outputButton_ = static_cast<QPushButton*>(named(new QPushButton(output), 1502));
    listBox_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("VNL list"), output), 1496));
    periodsBox_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("VPL periods"), output), 1497));
    foldersBox_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("VFL by folder"), output), 1506));
    measuresBox_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("VML measures"), output), 1498));
    periodList_ = static_cast<QComboBox*>(named(new QComboBox(output), 1528));
    // Filled before its signal is connected, so the first item becoming current does not store
    // settings that have not been loaded yet.
    for (const std::string& name : VRscanRun::PeriodNames()) periodList_->addItem(QString::fromStdString(name));
    periodFilesBox_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Count files"), output), 1529));
    folderFilesBox_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Count files"), output), 1530));
    outGrid->addWidget(outputButton_, 0, 0, 1, 3);
    outGrid->addWidget(listBox_, 1, 0);
    outGrid->addWidget(periodsBox_, 2, 0);
    outGrid->addWidget(periodList_, 2, 1);
    outGrid->addWidget(periodFilesBox_, 2, 2);
    outGrid->addWidget(foldersBox_, 3, 0);
    outGrid->addWidget(folderFilesBox_, 3, 2);
    outGrid->addWidget(measuresBox_, 4, 0);
    grid->addWidget(output, 2, 0, 1, 2);

    status_ = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Waiting"), this), 1341));
    status_->setMinimumWidth(360);
    grid->addWidget(status_, 3, 0, 1, 2);
    runButton_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Run"), this), 1273));
    closeButton_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Close"), this), 2));
    grid->addWidget(runButton_, 4, 0);
    grid->addWidget(closeButton_, 4, 1);

    auto* inputs = new QButtonGroup(this);
    inputs->addButton(treeRadio_);
    inputs->addButton(fileRadio_);
    auto* modes = new QButtonGroup(this);
    modes->addButton(scanRadio_);
    modes->addButton(filterRadio_);

    // One button of each pair is enough: the groups are exclusive, so each change of choice
    // toggles this one on or off.
    connect(treeRadio_, &QRadioButton::toggled, this, [this] { UpdateInputControls(); });
    connect(scanRadio_, &QRadioButton::toggled, this, [this] { UpdateModeButtons(); });
    connect(treeButton_, &QPushButton::clicked, this, [this] { OnChooseInputTree(); });
    connect(fileButton_, &QPushButton::clicked, this, [this] { OnChooseInputFile(); });
    connect(scanButton_, &QPushButton::clicked, this, [this] { OnChooseScanFile(); });
    connect(filterButton_, &QPushButton::clicked, this, [this] { OnChooseFilterFile(); });
    connect(outputButton_, &QPushButton::clicked, this, [this] { OnChooseOutput(); });
    connect(editButton_, &QPushButton::clicked, this, [this] {
        ScannerDLG::EditScanFile(theConfiguration.VRscanScanFile);
        ShowPaths();  // the editor remembers the scan it opened
    });
    // toggled fires for setChecked too, not just for clicks. That is why code that sets these
    // boxes raises loading_, which makes StoreSettings do nothing.
    for (QCheckBox* b : {listBox_, periodsBox_, foldersBox_, measuresBox_, periodFilesBox_, folderFilesBox_})
        connect(b, &QCheckBox::toggled, this, [this] {
            UpdateOutputControls();
            StoreSettings();
        });
    connect(periodList_, &QComboBox::currentIndexChanged, this, [this] { StoreSettings(); });
    connect(runButton_, &QPushButton::clicked, this, [this] { OnRun(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
}

// Takes exactly one output bit; a combination or an unknown value gives null.
QCheckBox* VRscan::OutputBox(int bit) const {
    switch (bit) {
    case VRscanSettings::kMeasures: return measuresBox_;
    case VRscanSettings::kPeriods: return periodsBox_;
    case VRscanSettings::kList: return listBox_;
    case VRscanSettings::kFolders: return foldersBox_;
    default: return nullptr;
    }
}

QString VRscan::StatusText() const { return status_->text(); }

// Each setChecked below can fire a handler that stores the settings. With loading_ set,
// half-loaded controls cannot overwrite the configuration they are being loaded from.
void VRscan::LoadFromSettings() {
    loading_ = true;
    const VRconfiguration& c = theConfiguration;
    (c.VRscanScanType ? filterRadio_ : scanRadio_)->setChecked(true);
    (c.VRscanInFileOrTree ? fileRadio_ : treeRadio_)->setChecked(true);
    measuresBox_->setChecked(c.VRscanOutType & VRscanSettings::kMeasures);
    periodsBox_->setChecked(c.VRscanOutType & VRscanSettings::kPeriods);
    listBox_->setChecked(c.VRscanOutType & VRscanSettings::kList);
    foldersBox_->setChecked(c.VRscanOutType & VRscanSettings::kFolders);
    // A stored index outside 0 to 6 falls back to the first period.
    periodList_->setCurrentIndex(c.VRscanPeriodIndex >= 0 && c.VRscanPeriodIndex <= 6 ? c.VRscanPeriodIndex : 0);
    periodFilesBox_->setChecked(c.VRscanStoreFiles != 0);
    folderFilesBox_->setChecked(c.VRscanStoreVFLFiles != 0);
    ShowPaths();
    // Must be cleared before the two updates, which return at once while it is set.
    loading_ = false;
    UpdateModeButtons();
    UpdateInputControls();
}

// The buttons serve as path displays, so this has to be called after any change of a path in
// theConfiguration.
void VRscan::ShowPaths() {
    const VRconfiguration& c = theConfiguration;
    treeButton_->setText(Shortened(c.VRscanInTree, 55));
    fileButton_->setText(Shortened(c.VRscanInFile, 55));
    filterButton_->setText(Shortened(c.VRscanFilterFile, 50));
    scanButton_->setText(Shortened(c.VRscanScanFile, 50));
    outputButton_->setText(Shortened(c.VRscanOutSpec, 50));
}

// Copies the choices but no paths; those are written by the OnChoose methods when a file or folder
// is picked.
void VRscan::StoreSettings() {
    if (loading_) return;
    VRconfiguration& c = theConfiguration;
    c.VRscanInType = 1;  // ZC input; ZCA input is not offered
    c.VRscanScanType = filterRadio_->isChecked() ? 1 : 0;
    c.VRscanInFileOrTree = fileRadio_->isChecked() ? 1 : 0;
    // With a single file the boxes are forced; the tree's choice is kept.
    if (!fileRadio_->isChecked())
        c.VRscanOutType = (measuresBox_->isChecked() ? VRscanSettings::kMeasures : 0) |
                          (periodsBox_->isChecked() ? VRscanSettings::kPeriods : 0) |
                          (listBox_->isChecked() ? VRscanSettings::kList : 0) |
                          (foldersBox_->isChecked() ? VRscanSettings::kFolders : 0);
    c.VRscanPeriodIndex = periodList_->currentIndex();
    c.VRscanStoreFiles = periodFilesBox_->isChecked() ? 1 : 0;
    c.VRscanStoreVFLFiles = folderFilesBox_->isChecked() ? 1 : 0;
}

// Switches the output boxes between the forced set of a single file and the user's choice for a
// tree. With list and periods ticked, choosing File shows only measures, but VRscanOutType keeps
// the two bits, and choosing Tree again ticks them from there.
void VRscan::UpdateInputControls() {
    if (loading_) return;
    const bool file = fileRadio_->isChecked();
    fileButton_->setEnabled(file && !running_);
    treeButton_->setEnabled(!file && !running_);
    loading_ = true;  // the boxes below are set, not chosen
    if (file) {
        for (QCheckBox* b : {listBox_, periodsBox_, foldersBox_}) b->setChecked(false);
        measuresBox_->setChecked(true);
    } else {
        const int out = theConfiguration.VRscanOutType;
        listBox_->setChecked(out & VRscanSettings::kList);
        periodsBox_->setChecked(out & VRscanSettings::kPeriods);
        foldersBox_->setChecked(out & VRscanSettings::kFolders);
        measuresBox_->setChecked(out & VRscanSettings::kMeasures);
    }
    // Cleared before StoreSettings, which would otherwise skip. By then the tree's boxes are
    // restored, so the forced set is never stored as the tree's choice.
    loading_ = false;
    UpdateOutputControls();
    StoreSettings();
}

// The period list and the two "Count files" boxes can be used only while the output they belong to
// is ticked.
void VRscan::UpdateOutputControls() {
    const bool file = fileRadio_->isChecked();
    for (QCheckBox* b : {listBox_, periodsBox_, foldersBox_}) b->setEnabled(!file);
    // A single file always writes its measures.
    measuresBox_->setEnabled(!file);
    periodList_->setEnabled(!file && periodsBox_->isChecked());
    periodFilesBox_->setEnabled(!file && periodsBox_->isChecked());
    folderFilesBox_->setEnabled(!file && foldersBox_->isChecked());
}

// Enables the file button of the chosen mode; Edit goes with Scan because it opens the scan file.
// During a run all three stay disabled.
void VRscan::UpdateModeButtons() {
    if (loading_) return;
    filterButton_->setEnabled(filterRadio_->isChecked() && !running_);
    scanButton_->setEnabled(scanRadio_->isChecked() && !running_);
    editButton_->setEnabled(scanRadio_->isChecked() && !running_);
    StoreSettings();
}

void VRscan::OnChooseInputTree() {
    theConfiguration.VRscanInFileOrTree = 0;
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Folder to start scan"),
                                                             Q(theConfiguration.VRscanInTree));
    if (chosen.isEmpty()) return;
    std::string folder = S(chosen);
    // The stored tree always ends in a slash: "/data/bats" becomes "/data/bats/", while "/" stays
    // as it is. The cancel test above makes sure there is a last character to look at.
    if (folder.back() != '/') folder += '/';
    theConfiguration.VRscanInTree = folder;
    ShowPaths();
}

void VRscan::OnChooseInputFile() {
    const QString chosen = ChooseFile(this, false, theConfiguration.VRscanInFile,
                                      QStringLiteral("Vireta files (*.??# *.zc *.ZC);;ZCA files (*.zca *.ZCA)"));
    if (chosen.isEmpty()) return;
    theConfiguration.VRscanInFile = S(chosen);
    ShowPaths();
}

void VRscan::OnChooseScanFile() {
    const QString chosen =
        ChooseFile(this, false, theConfiguration.VRscanScanFile, QStringLiteral("Scan Files (*.vrs *.VRS)"));
    if (chosen.isEmpty()) return;
    theConfiguration.VRscanScanFile = S(chosen);
    ShowPaths();
}

void VRscan::OnChooseFilterFile() {
    const QString chosen =
        ChooseFile(this, false, theConfiguration.VRscanFilterFile, QStringLiteral("Filter Files (*.vrf *.VRF)"));
    if (chosen.isEmpty()) return;
    theConfiguration.VRscanFilterFile = S(chosen);
    ShowPaths();
}

void VRscan::OnChooseOutput() {
    // The proposal is the stem with ".txt"; the answer's extension is dropped.
    const std::string& stem = theConfiguration.VRscanOutSpec;
    // With no stem yet the proposal stays empty, since adding the extension would propose a bare
    // ".txt".
    const QString chosen = ChooseFile(this, true, stem.empty() ? std::string() : stem + ".txt",
                                      QStringLiteral("Scan Output Files (*.txt *.vnl)"));
    if (chosen.isEmpty()) return;
    PathString path(S(chosen));
    PathString folder(path);
    folder.RemoveFileName();
    PathString base(path);
    base.GetBaseName();
    // Folder and base name are joined again without the extension, so the setting holds a stem and
    // not a file name.
    theConfiguration.VRscanOutSpec = folder + base;
    ShowPaths();
}

// Makes the copy of the settings a run works with. Paths come from the configuration, but the
// outputs come from the boxes: for a single file these are forced to measures, while VRscanOutType
// still holds the tree's choice.
VRscanSettings VRscan::SettingsFromControls() const {
    const VRconfiguration& c = theConfiguration;
    VRscanSettings s;
    s.inputIsFile = fileRadio_->isChecked() ? 1 : 0;
    s.inTree = c.VRscanInTree;
    s.inFile = c.VRscanInFile;
    s.useFilter = filterRadio_->isChecked() ? 1 : 0;
    s.filterFile = c.VRscanFilterFile;
    s.scanFile = c.VRscanScanFile;
    s.outSpec = c.VRscanOutSpec;
    s.outType = (measuresBox_->isChecked() ? VRscanSettings::kMeasures : 0) |
                (periodsBox_->isChecked() ? VRscanSettings::kPeriods : 0) |
                (listBox_->isChecked() ? VRscanSettings::kList : 0) |
                (foldersBox_->isChecked() ? VRscanSettings::kFolders : 0);
    s.periodIndex = periodList_->currentIndex();
    s.storeFiles = periodFilesBox_->isChecked() ? 1 : 0;
    s.storeVFLFiles = folderFilesBox_->isChecked() ? 1 : 0;
    s.threads = 0;  // one per processor
    return s;
}

void VRscan::SetStatus(const QString& text) { status_->setText(text); }

// The same button starts and stops. During a run it only raises stop_ and returns; the controls
// stay as they are until Finished is called.
void VRscan::OnRun() {
    if (running_) {
        stop_ = true;
        SetStatus(QStringLiteral("Stopping"));
        return;
    }
    StoreSettings();
    const VRscanSettings settings = SettingsFromControls();
    // The last run may have left the flag raised, so it is lowered before the job is posted;
    // otherwise the new run could stop at once.
    stop_ = false;
    running_ = true;
    runButton_->setText(QStringLiteral("Stop"));
    for (QWidget* w : {treeButton_, fileButton_, scanButton_, filterButton_, outputButton_, editButton_})
        w->setEnabled(false);
    // Override cursors stack, so each one set needs one restore. Finished does that for every run,
    // including one that could not be posted.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The job runs on the worker thread, so it captures its own copy of the settings and leaves
    // the widgets alone. Status texts and the result go through PostCall.
    const int posted = worker_.PostJob([this, settings] {
        VRscanRun run;
        const auto outcome = run.Run(settings, &stop_, [this](const std::string& path, int) {
            platform::PostCall(this, [this, text = Shortened(path, 50)] { SetStatus(text); });
        });
        // The results are copied into the call because run is local to the job and may be gone
        // before the dialog handles them.
        platform::PostCall(
            this, [this, outcome = static_cast<int>(outcome), message = run.GetMessage(), warnings = run.GetWarnings(),
                   notWritten = run.GetNotWritten(), files = run.GetFilesScanned(), passed = run.GetFilesPassed(),
                   unread = run.GetUnreadCount()] {
                Finished(outcome, message, warnings, notWritten, files, passed, unread);
            });
    });
    // No job means no result will arrive, so Finished is called directly to reset the button, the
    // cursor and running_.
    if (!posted)
        Finished(static_cast<int>(VRscanRun::Outcome::Failed), "The scan could not be started", {}, {}, 0, 0, 0);
}

// Ends a run in the dialog: restores the controls, composes the status line, shows one message box
// if there is something to report, and closes the window if that was asked for meanwhile.
void VRscan::Finished(int outcome, const std::string& message, const std::vector<std::string>& warnings,
                      const std::vector<std::string>& notWritten, int files, int passed, int unread) {
    QApplication::restoreOverrideCursor();
    // Has to come before the two updates below, which enable buttons only while no run is going.
    running_ = false;
    runButton_->setText(QStringLiteral("Run"));
    UpdateModeButtons();
    UpdateInputControls();
    // Neither update touches this button, though OnRun disabled it.
    outputButton_->setEnabled(true);
    QString status = QStringLiteral("Done");
    if (outcome == static_cast<int>(VRscanRun::Outcome::NothingFound)) {
        status = Q(message);
    } else if (outcome == static_cast<int>(VRscanRun::Outcome::Failed)) {
        // Nothing was scanned or written: the box says why.
        status = QStringLiteral("Not run: ") + Q(message.substr(0, message.find('\n')));
    } else {
        // Builds for example "(12 files scanned, 5 passed the filter, 1 not read, stopped)"; the
        // unread part is left out at 0. It follows "Done", or the list of outputs that were not
        // written.
        QString counts = QStringLiteral("(%1 files scanned, %2 passed the %3")
                             .arg(files)
                             .arg(passed)
                             .arg(filterRadio_->isChecked() ? QStringLiteral("filter") : QStringLiteral("scan"));
        if (unread) counts += QStringLiteral(", %1 not read").arg(unread);
        counts += outcome == static_cast<int>(VRscanRun::Outcome::Stopped) ? QStringLiteral(", stopped)")
                                                                           : QStringLiteral(")");
        // An output not on disk is the last word, whatever else the run did.
        QStringList missing;
        for (const std::string& n : notWritten) missing << Q(n);
        status = missing.isEmpty()
                     ? status + QLatin1Char(' ') + counts
                     : QStringLiteral("Not written: ") + missing.join(QStringLiteral("; ")) + QLatin1Char(' ') + counts;
    }
    SetStatus(status);
    // No box appears when the user has already asked to close, as it would hold the window open
    // until answered.
    if (!closeAfterRun_) {
        // What the writers reported and what is not on disk; a run that
        // could not start says it in the one box that says why.
        QStringList lines;
        for (const std::string& w : warnings) lines << Q(w);
        if (!notWritten.empty()) {
            lines << QStringLiteral("Not written:");
            for (const std::string& n : notWritten) lines << Q(n);
        }
        const QString notes = lines.join(QLatin1Char('\n'));
        if (outcome == static_cast<int>(VRscanRun::Outcome::Failed))
            platform::ShowMessageBox(this, Q(message) + (notes.isEmpty() ? QString() : QStringLiteral("\n\n") + notes),
                                     platform::BoxIcon::Warning);
        else if (!notes.isEmpty())
            platform::ShowMessageBox(this, notes, platform::BoxIcon::Warning);
    }
    // running_ is false by now, so closeEvent accepts this time. It stays the last step because
    // closing also deletes the dialog.
    if (closeAfterRun_) close();
}

// Escape arrives here, and QDialog's own version would just hide the window. Going through close
// lets closeEvent stop a run and store the settings; closeEvent in turn does not call the QDialog
// version, which would lead back to reject.
void VRscan::reject() { close(); }

void VRscan::closeEvent(QCloseEvent* e) {
    if (running_) {
        // Closing stops the run; the window goes once the files are closed.
        closeAfterRun_ = true;
        // The worker sees this flag through the pointer given to Run. The event is ignored below,
        // so the dialog still exists when Finished arrives and calls close again.
        stop_ = true;
        SetStatus(QStringLiteral("Stopping"));
        e->ignore();
        return;
    }
    StoreSettings();
    // The position is kept relative to the main window, as the constructor places the dialog by
    // it; without a main window the old one stays.
    if (QWidget* main = MainWindow::Widget())
        theConfiguration.VRscanRect = FromQRect(WindowPositioner::GetChildRect(main, this));
    e->accept();
}

void VRscan::RegisterService() {
    // The new dialog has no parent to delete it; WA_DeleteOnClose does that when it closes.
    CallViewServices::Instance().createScanDialog = []() -> QWidget* { return new VRscan(); };
}
