/*
 * Shows a dialog that turns WAV recordings into ZC files, one loaded file at a time or a whole
 * folder tree. A button handler copies the controls into a Job and StartRun opens a log and queues
 * it; DoWork runs it on the worker with the conversion engine. The engine reports through the
 * Poster, whose posts come back to the OnWorker handlers, which update the labels, progress bar
 * and log. A run ends when its end value reaches OnWorkerProgress, which calls FinishRun. One run
 * is active at a time, and stopFlag_ is shared by the window and the engine to end it early.
 */
#include "tools/ui/WaveToViretaDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <chrono>
#include <ctime>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "core/ui/FolderChooser.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"

using Mode = WaveToViretaConverter::Mode;

namespace {

// Worker message codes.
constexpr int kStatusMessage = 5;
// The two log codes travel on the message channel and differ in whether the window puts the time
// before the line. kLogError uses the warning channel, so that OnWorkerWarning can also mark the
// run as having errors.
constexpr int kLogStamped = 14;
constexpr int kLogPlain = 15;
constexpr int kLogError = 16;
// Jobs.
constexpr int kJobReset = 0;
// This job and the three below carry a Job payload; DoWork hands them to the base class when the
// payload is missing. kJobReset needs none.
constexpr int kJobOpen = 6;
constexpr int kJobConvert = 12;
constexpr int kJobTree = 17;
constexpr int kJobAuto = 20;
// Progress values that end each kind of run.
constexpr int kEndOpen = 11;
// Each run has its own end value, so OnWorkerProgress can tell which run has ended and ignore one
// that does not match running_.
constexpr int kEndConvert = 13;
constexpr int kEndTree = 19;
constexpr int kEndAuto = 22;

// The settings store positions in this table, not ratios, and OnPreset picks 8, 10 and 16 by their
// positions 4, 5 and 6. Reordering it would change the meaning of both.
const int kRatios[8] = {1, 2, 4, 5, 8, 10, 16, 20};
// Runs parallel to kThresholdValues: the entry at a position names the value at the same position
// there.
const char* const kThresholdNames[21] = {"Auto", "0%",   "0.01%", "0.02%", "0.05%", "0.1%", "0.2%",
                                         "0.5%", "1.0%", "2.0%",  "5.0%",  "10%",   "20%",  "30%",
                                         "40%",  "50%",  "60%",   "70%",   "80%",   "90%",  "95%"};

// Texts between the worker and the window are bytes (the single-byte
// channel of VyrDialog carries them unchanged); what they show is decoded
// as file names, since most of them are paths.
std::string Bytes(const QString& text) { return platform::ToWindows1252(text); }
// Reverses the byte-per-character form used by the worker channel. With UTF-8 file names, an
// accented letter arrives as two characters, Bytes turns them back into two bytes, and decodeName
// makes one letter of them.
QString Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

// Formats the local time. strftime has no field for fractions, so the milliseconds are taken from
// the same clock reading and appended, which keeps both parts consistent; 1234567 ms since the
// epoch would give ".567".
std::string Now(const char* pattern, bool millis) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, pattern, &local);
    std::string out = text;
    if (millis) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", int(ms));
        out += frac;
    }
    return out;
}

std::string FolderOf(const std::string& path) {
    PathString p(path);
    return p.RemoveFileName();
}

}  // namespace

// Thresholds are in units of 1/300 percent, so "0.5%" is 150 and "95%" is 28500. The first entry
// belongs to "Auto" and is not a percentage; GetThreshold replaces it with a measured value.
const int WaveToViretaDlg::kThresholdValues[21] = {
    32000, 0, 3, 6, 15, 30, 60, 150, 300, 600, 1500, 3000, 6000, 9000, 12000, 15000, 18000, 21000, 24000, 27000, 28500};

// A snapshot of the controls, taken in the window and moved to the worker, so that DoWork reads no
// widget and later changes in the dialog do not affect a run under way.
struct WaveToViretaDlg::Job {
    std::string path;    // WAV (open) or source folder (tree, auto)
    std::string output;  // output folder (convert) or root (tree, auto; empty: "_ZC" inside)
    int threshold = 0;
    int divisionRatio = 8;
    int naming = 1;
    Mode mode = Mode::FrequencyDivided;
    double expansion = 1;
    int channel = 0;
};

// The engine's reports, posted to the window through the worker channels.
class WaveToViretaDlg::Poster : public WaveToViretaConverter::Reporter {
public:
    // Holds a plain reference, which is valid because the dialog owns its Poster through poster_.
    explicit Poster(WaveToViretaDlg& d) : dlg(d) {}
    void Status(const std::string& t) override { dlg.PostWorkerMessageBox(kStatusMessage, t); }
    // Unstamped lines carry the bare text; DoWork uses them with an empty text to put a blank line
    // after a finished job.
    void Log(const std::string& t, bool stamped) override {
        dlg.PostWorkerMessageBox(stamped ? kLogStamped : kLogPlain, t);
    }
    // An error logged this way sets errors_ in the window, so FinishRun points the user to the
    // log. ShownError instead reaches OnWorkerError, which shows the text and neither writes it to
    // the log nor sets errors_.
    void LogError(const std::string& t) override { dlg.PostWorkerWarning(kLogError, t); }
    void ShownError(const std::string& t) override { dlg.PostWorkerError(t); }
    void Block(const WaveProgressBlock& b) override { dlg.PostWorkerBlock(b.Pack().data()); }
    // Shorthand for reports that consist of a code alone; the other fields keep their defaults.
    void Block(uint32_t code) {
        WaveProgressBlock b;
        b.code = code;
        Block(b);
    }

private:
    WaveToViretaDlg& dlg;
};

WaveToViretaDlg::WaveToViretaDlg(QWidget* parent) : VyrDialog(parent) {
    setWindowTitle(QStringLiteral("Convert WAV file to Vireta"));
    poster_ = std::make_unique<Poster>(*this);
    // The engine is built on the poster and the stop flag, so poster_ has to exist first.
    engine_ = std::make_unique<WaveToViretaConverter>(*poster_, stopFlag_);
    // Both choosers return an empty string when the user cancels, and callers take that as "do
    // nothing". Paths leave here as encoded file name bytes, which Shown decodes again for
    // display.
    chooseWave = [this](const std::string& start) {
        const QString f = QFileDialog::getOpenFileName(this, QString(), Shown(start),
                                                       QStringLiteral("Wave files (*.Wav *.wav *.WAV)"));
        return f.isEmpty() ? std::string() : QFile::encodeName(f).toStdString();
    };
    chooseFolder = [this](const std::string& start) {
        FolderChooser chooser(this);
        chooser.title = QStringLiteral("Select data source folder");
        chooser.selectedPath = Shown(start);
        if (chooser.exec() != 1) return std::string();
        return QFile::encodeName(chooser.selectedPath).toStdString();
    };

    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    open_ = new QPushButton(QStringLiteral("Open Wave"));
    convert_ = new QPushButton(QStringLiteral("Convert Wave"));
    tree_ = new QPushButton(QStringLiteral("Convert Tree"));
    auto_ = new QPushButton(QStringLiteral("Auto"));
    quit_ = new QPushButton(QStringLiteral("Quit"));
    quit_->setDefault(true);
    for (QPushButton* b : {open_, convert_, tree_, auto_, quit_}) {
        // In a QDialog, an auto-default button takes over the Enter key when it gets the focus.
        // Turning this off leaves Enter with Quit wherever the focus is.
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    quit_->setDefault(true);
    top->addLayout(row);

    auto* data = new QGroupBox(QStringLiteral("Data from Wav file"));
    auto* dataGrid = new QGridLayout(data);
    const char* names[5] = {"Channels", "Bits", "Sample rate", "File size", "Total time"};
    for (int i = 0; i < 5; ++i) {
        dataGrid->addWidget(new QLabel(QString::fromLatin1(names[i])), i, 0);
        format_[i] = new QLabel;
        dataGrid->addWidget(format_[i], i, 1);
    }
    auto* presetBox = new QGroupBox(QStringLiteral("Presets"));
    auto* presetLayout = new QVBoxLayout(presetBox);
    presets_ = new QButtonGroup(this);
    const char* presetNames[6] = {"FD div8", "FD div10", "FD div16", "TE *10", "BD *1", "Other FS"};
    for (int i = 0; i < 6; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(presetNames[i]));
        // The button id is the preset index that OnPreset tests and the settings store, so the
        // order of the names is fixed by that code.
        presets_->addButton(r, i);
        presetLayout->addWidget(r);
    }
    auto* channelBox = new QGroupBox(QStringLiteral("Channel"));
    auto* channelLayout = new QHBoxLayout(channelBox);
    channels_ = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(i ? QStringLiteral("Right") : QStringLiteral("Left"));
        channels_->addButton(r, i);
        channelLayout->addWidget(r);
    }
    auto* middle = new QHBoxLayout;
    middle->addWidget(data);
    middle->addWidget(presetBox);
    auto* options = new QGridLayout;
    divrat_ = new QComboBox;
    expansion_ = new QComboBox;
    // Both boxes list the same ratios, so one index has the same meaning in each. The ratio itself
    // is kept as item data, which CurrentOptions reads for the division ratio.
    for (int r : kRatios) {
        divrat_->addItem(QString::number(r), r);
        expansion_->addItem(QString::number(r), r);
    }
    threshold_ = new QComboBox;
    for (int i = 0; i < 21; ++i) threshold_->addItem(QString::fromLatin1(kThresholdNames[i]), kThresholdValues[i]);
    nameFrom_ = new QComboBox;
    // The item data is the naming code passed to the engine, while the settings hold the position:
    // position 0 gives code 2 and position 1 gives code 1.
    nameFrom_->addItem(QStringLiteral("File time"), 2);
    nameFrom_->addItem(QStringLiteral("Wav name"), 1);
    options->addWidget(new QLabel(QStringLiteral("New Divrat")), 0, 0);
    options->addWidget(divrat_, 0, 1);
    options->addWidget(new QLabel(QStringLiteral("Time Expansion")), 1, 0);
    options->addWidget(expansion_, 1, 1);
    options->addWidget(new QLabel(QStringLiteral("Threshold")), 2, 0);
    options->addWidget(threshold_, 2, 1);
    options->addWidget(new QLabel(QStringLiteral("Name from")), 3, 0);
    options->addWidget(nameFrom_, 3, 1);
    options->addWidget(channelBox, 4, 0, 1, 2);
    middle->addLayout(options);
    top->addLayout(middle);

    auto* treeBox = new QGroupBox(QStringLiteral("Conversion of whole folder tree"));
    auto* treeLayout = new QVBoxLayout(treeBox);
    treeOutput_ = new QButtonGroup(this);
    auto* outside = new QRadioButton(QStringLiteral("Output folder tree outside source tree"));
    auto* inside = new QRadioButton(QStringLiteral("Output folders inside source tree"));
    // Id 1 stands for output inside the source tree; PickTree and the stored index both depend on
    // it.
    treeOutput_->addButton(outside, 0);
    treeOutput_->addButton(inside, 1);
    treeLayout->addWidget(outside);
    treeLayout->addWidget(inside);
    top->addWidget(treeBox);

    auto* statusBox = new QGroupBox(QStringLiteral("Status"));
    auto* statusLayout = new QVBoxLayout(statusBox);
    status_ = new QLabel;
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progress_ = new QProgressBar;
    progress_->setTextVisible(false);
    statusLayout->addWidget(status_);
    statusLayout->addWidget(progress_);
    top->addWidget(statusBox);

    connect(open_, &QPushButton::clicked, this, &WaveToViretaDlg::OnOpenWave);
    connect(convert_, &QPushButton::clicked, this, &WaveToViretaDlg::OnConvertWave);
    connect(tree_, &QPushButton::clicked, this, &WaveToViretaDlg::OnConvertTree);
    connect(auto_, &QPushButton::clicked, this, &WaveToViretaDlg::OnAuto);
    connect(quit_, &QPushButton::clicked, this, &WaveToViretaDlg::OnOK);
    // idClicked comes from clicks and not from setChecked, which is why OnInitDialog has to call
    // OnPreset itself.
    connect(presets_, &QButtonGroup::idClicked, this, &WaveToViretaDlg::OnPreset);
    // Only the user's choice is stored at once (not a preset's).
    connect(divrat_, &QComboBox::activated, this,
            [this](int i) { divratIndex = theConfiguration.WaveDivratIndex = i; });
    connect(expansion_, &QComboBox::activated, this, [this](int i) {
        expansionIndex = theConfiguration.WaveExpansionIndex = i;
        // Only "Other FS" takes its factor from this box; the other presets fix it in OnPreset.
        // Choosing position 3 here gives a factor of 5.
        if (presets_->checkedId() == 5) expansionFactor_ = kRatios[i];
        ShowThreshold();
    });
    connect(threshold_, &QComboBox::activated, this, [this](int) { ShowThreshold(); });
}

WaveToViretaDlg::~WaveToViretaDlg() {
    stopFlag_ = 1;  // a tree run ends after its current file
    // The worker uses engine_ and poster_, so it is stopped here, before the members are
    // destroyed; the base class destructor would run too late for that.
    StopWorker();
    CloseLog();
}

// An id that the group does not have gives null, since button() returns null and the cast passes
// it on.
QRadioButton* WaveToViretaDlg::PresetButton(int i) const { return qobject_cast<QRadioButton*>(presets_->button(i)); }
QRadioButton* WaveToViretaDlg::ChannelButton(int i) const { return qobject_cast<QRadioButton*>(channels_->button(i)); }
QString WaveToViretaDlg::StatusText() const { return status_->text(); }
QString WaveToViretaDlg::FormatText(int i) const { return format_[i]->text(); }

void WaveToViretaDlg::RegisterCommand() {
    MainWindowTools::Register({{.first = cmd::kWaveToVireta, .text = "Wave to Vireta", .menu = "&Tools|Converter"},
                               50,
                               [] { RunFromSettings(); }});
}

// Runs the dialog modally, copying the settings into its members before and back after. The
// members must be set before exec(), because OnInitDialog puts them into the controls.
void WaveToViretaDlg::RunFromSettings() {
    WaveToViretaDlg dlg;
    VRconfiguration& c = theConfiguration;
    dlg.wavPath = c.WaveConverterPath;
    dlg.sourceFolder = c.WaveConverterTree;
    dlg.expansionIndex = c.WaveExpansionIndex;
    dlg.nameFromIndex = c.WaveNameFromIndex;
    dlg.thresholdIndex = c.WaveThresholdIndex;
    dlg.divratIndex = c.WaveDivratIndex;
    dlg.presetIndex = c.WavePresetIndex;
    dlg.channelIndex = c.WaveChannelIndex;
    dlg.treeOutputIndex = c.WaveTreeOutputIndex;
    if (dlg.exec() != QDialog::Accepted) return;
    // The WAV path, the source folder and the tree output choice are saved only here, so they are
    // lost if the dialog is cancelled. A ratio the user picked is stored when it is picked and
    // survives a cancel.
    c.WaveConverterPath = dlg.wavPath;
    c.WaveConverterTree = dlg.sourceFolder;
    c.WaveExpansionIndex = dlg.expansionIndex;
    c.WaveNameFromIndex = dlg.nameFromIndex;
    c.WaveThresholdIndex = dlg.thresholdIndex;
    c.WaveDivratIndex = dlg.divratIndex;
    c.WavePresetIndex = dlg.presetIndex;
    c.WaveChannelIndex = dlg.channelIndex;
    c.WaveTreeOutputIndex = dlg.treeOutputIndex;
}

void WaveToViretaDlg::OnInitDialog() {
    VyrDialog::OnInitDialog();
    auto clampIndex = [](int& v, int high) { v = v < 0 ? 0 : v > high ? high : v; };
    // A stored ratio position outside the table falls back to the first entry, while the other
    // indexes move to the nearest valid one: a ratio position of 9 becomes 0, but a threshold
    // position of 25 becomes 20. The button() calls below rely on valid ids, as they are not
    // checked for null.
    if (divratIndex < 0 || divratIndex > 7) divratIndex = 0;
    if (expansionIndex < 0 || expansionIndex > 7) expansionIndex = 0;
    clampIndex(thresholdIndex, 20);
    clampIndex(nameFromIndex, 1);
    clampIndex(presetIndex, 5);
    clampIndex(channelIndex, 1);
    clampIndex(treeOutputIndex, 1);
    divrat_->setCurrentIndex(divratIndex);
    expansion_->setCurrentIndex(expansionIndex);
    threshold_->setCurrentIndex(thresholdIndex);
    nameFrom_->setCurrentIndex(nameFromIndex);
    channels_->button(channelIndex)->setChecked(true);
    treeOutput_->button(treeOutputIndex)->setChecked(true);
    presets_->button(presetIndex)->setChecked(true);
    // Comes after the expansion box is set, because preset 5 reads its factor from that box.
    OnPreset(presetIndex);
    // Makes the engine drop any automatic threshold before the first run.
    QueueWork(kJobReset);
}

// Derives the mode, the ratio, the expansion and the enabled states from the preset. Presets 0 to
// 2 are frequency divided and lock the ratio at 8, 10 or 16; the rest are full spectrum and leave
// it to the user. Setting a box from code does not emit activated, so the stored ratio choices
// stay untouched.
void WaveToViretaDlg::OnPreset(int index) {
    presetIndex = index;
    const bool fd = index <= 2;
    mode_ = fd ? Mode::FrequencyDivided : Mode::FullSpectrum;
    if (fd) divrat_->setCurrentIndex(index == 0 ? 4 : index == 1 ? 5 : 6);
    // Brings back the user's own ratio, which a frequency divided preset may have replaced in the
    // box. Presets 4 and 5 keep the ratio now shown.
    if (index == 3) divrat_->setCurrentIndex(divratIndex);
    divrat_->setEnabled(!fd);
    if (index == 5) {
        expansionFactor_ = kRatios[expansion_->currentIndex()];
    } else {
        // The box has to agree with the factor: position 5 in kRatios is 10 and position 0 is 1.
        expansionFactor_ = index == 3 ? 10 : 1;
        expansion_->setCurrentIndex(index == 3 ? 5 : 0);
    }
    expansion_->setEnabled(index == 5);
    ShowThreshold();
}

// Gives the threshold as a number even for "Auto": the value last reported by the worker, or 3000
// (10%) while autoThreshold_ is negative, which means that none has been measured.
int WaveToViretaDlg::GetThreshold() const {
    const int value = threshold_->currentData().toInt();
    if (value != WaveToViretaConverter::kAutoThreshold) return value;
    return autoThreshold_ >= 0 ? autoThreshold_ : 3000;
}

void WaveToViretaDlg::ShowThreshold() {
    // Dividing by 300 turns the units into percent, so 150 shows as 0.50 %.
    QString text = QString::asprintf("Threshold = %.2f %%", GetThreshold() / 300.0);
    if (expansionFactor_ > 0) text += QString::asprintf(", Expansion = %.1f", expansionFactor_);
    status_->setText(text);
}

void WaveToViretaDlg::SetStatus(const std::string& bytes) { status_->setText(Shown(bytes)); }

// Collects what the runs have in common; path and output stay empty for the caller to fill in.
// "Auto" is already resolved to a number here.
WaveToViretaDlg::Job WaveToViretaDlg::CurrentOptions() const {
    Job j;
    j.threshold = GetThreshold();
    j.divisionRatio = divrat_->currentData().toInt();
    j.naming = nameFrom_->currentData().toInt();
    j.mode = mode_;
    j.expansion = expansionFactor_;
    // With no button checked, checkedId is -1 and the left channel is used.
    j.channel = channels_->checkedId() == 1 ? 1 : 0;
    return j;
}

// Gives null when idle. FinishRun checks for that, but StartRun does not, so it must be called
// with a real run.
QPushButton* WaveToViretaDlg::ButtonOf(Run run) const {
    switch (run) {
    case kOpen: return open_;
    case kConvert: return convert_;
    case kTree: return tree_;
    case kAuto: return auto_;
    default: return nullptr;
    }
}

// A running run's button is its Stop; the others do nothing meanwhile.
bool WaveToViretaDlg::StopIfRunning(Run run) {
    if (running_ == kIdle) return false;
    // Stopping only asks the run to end. running_ and the "Stop" text stay until the job posts its
    // end value.
    if (running_ == run) OnCancelCommand();
    return true;
}

// Prepares the window before it queues the job, so the log is open and running_ is set when the
// first report arrives. A log that cannot be opened does not prevent the run; WriteLog then does
// nothing.
bool WaveToViretaDlg::StartRun(Run run, const std::string& logFolder, const std::string& logLine, int code, Job job) {
    running_ = run;
    ButtonOf(run)->setText(QStringLiteral("Stop"));
    errors_ = false;
    OpenLog(logFolder);
    WriteLog(logLine, true);
    // Cleared before queueing and not in DoWork, where it could wipe out a Stop pressed while the
    // job was still waiting.
    stopFlag_ = 0;
    // Any result but 1 means that the job was not queued. No end value would then come, so the run
    // is finished here to restore the button and close the log.
    if (QueueWork(code, platform::MessagePayload::Of<Job>(std::move(job))) != 1) {
        FinishRun();
        return false;
    }
    return true;
}

void WaveToViretaDlg::OnOpenWave() {
    if (StopIfRunning(kOpen)) return;
    const std::string path = chooseWave(wavPath);
    if (path.empty()) return;
    wavPath = path;
    SetStatus(path);
    // A starting range for the bar; a kRange block from the worker replaces it.
    progress_->setRange(0, 32768);
    progress_->setValue(0);
    Job job = CurrentOptions();
    job.path = path;
    StartRun(kOpen, FolderOf(path), "Loading file:\n  " + path + "\n", kJobOpen, std::move(job));
}

void WaveToViretaDlg::OnConvertWave() {
    if (StopIfRunning(kConvert)) return;
    status_->clear();
    const std::string folder = FolderOf(wavPath);
    // The job has no path because the engine converts the wave it already holds. wavPath only
    // supplies the output folder and the text of the log line.
    Job job = CurrentOptions();
    job.output = folder;
    StartRun(kConvert, folder, "Converting file:\n  " + wavPath + "\n", kJobConvert, std::move(job));
}

// Asks for the source folder, confirms, and creates the output root where one is needed. Returns
// false when the user declines or a folder cannot be created. True with an empty outputRoot means
// that the output goes inside the source tree.
bool WaveToViretaDlg::PickTree(bool autoRun, std::string& outputRoot) {
    const std::string chosen = chooseFolder(sourceFolder);
    if (chosen.empty()) {
        status_->setText(QStringLiteral("Cancelled by user"));
        return false;
    }
    PathString source(chosen);
    // The line that builds the root cuts off exactly one character, so the path must end in a
    // separator.
    source.AddTrailingBackslash();
    sourceFolder = source;
    // An automatic run ignores the radio buttons and always writes to a separate tree.
    const bool inside = !autoRun && treeOutput_->checkedId() == 1;
    const QString question =
        autoRun ? QStringLiteral(
                      "This will convert all FS wav files\n in the source folder and all its subfolders\n"
                      " to ZC files in a new folder tree\n ending in '_ZC'\n\nAre you sure you want to "
                      "continue ??")
        : inside ? QStringLiteral(
                       "This will convert all FS wav files\n in the source folder and all subfolders\n"
                       " to ZC files in new folders\n ending in '_ZC'\n\nAre you sure you want to "
                       "continue ??")
                 : QStringLiteral(
                       "This will convert all FS wav files\n in the source folder and all subfolders\n"
                       " to ZC files in a new folder tree\n ending in '_ZC'\n\nAre you sure you want to "
                       "continue ??");
    if (platform::ShowMessageBox(this, question, platform::BoxIcon::Warning, platform::BoxButtons::YesNo) !=
        platform::IDYES)
        return false;
    outputRoot.clear();
    if (inside) return true;
    // Puts the new tree beside the source: "/data/night/" becomes "/data/night_ZC/".
    PathString root(source.substr(0, source.size() - 1) + "_ZC/");
    // An existing output tree is not reused; a unique name is made instead, and the folder is
    // created if it does not exist yet.
    if (root.FolderExists()) {
        root.MakeUniqueFolderName();
        if (!root.FolderExists() && root.CreateFolderPath() != 0) {
            OnWorkerError(QStringLiteral("Error - cannot create unique folder"));
            return false;
        }
    } else if (root.CreateFolderPath() != 0) {
        OnWorkerError(QStringLiteral("Error - cannot create output folder"));
        return false;
    }
    outputRoot = root;
    return true;
}

void WaveToViretaDlg::OnConvertTree() {
    if (StopIfRunning(kTree)) return;
    std::string root;
    if (!PickTree(false, root)) return;
    status_->clear();
    Job job = CurrentOptions();
    job.threshold = threshold_->currentData().toInt();  // "Auto": one per file
    job.path = sourceFolder;
    job.output = root;
    // With output inside the source there is no root, so the log goes to the source folder.
    StartRun(kTree, root.empty() ? sourceFolder : root, "Converting tree at:\n  " + sourceFolder + "\n", kJobTree,
             std::move(job));
}

void WaveToViretaDlg::OnAuto() {
    if (StopIfRunning(kAuto)) return;
    std::string root;
    if (!PickTree(true, root)) return;
    status_->clear();
    // Unlike OnConvertTree, this keeps the threshold as GetThreshold resolved it.
    Job job = CurrentOptions();
    job.path = sourceFolder;
    job.output = root;
    StartRun(kAuto, root, "Converting tree at:\n  " + sourceFolder + "\n", kJobAuto, std::move(job));
}

// Leaves out the two ratio boxes on purpose: a preset may have changed what they show, and reading
// them would overwrite the user's own choice, which is already stored.
void WaveToViretaDlg::OnOK() {
    thresholdIndex = theConfiguration.WaveThresholdIndex = threshold_->currentIndex();
    nameFromIndex = theConfiguration.WaveNameFromIndex = nameFrom_->currentIndex();
    presetIndex = theConfiguration.WavePresetIndex = presets_->checkedId();
    channelIndex = theConfiguration.WaveChannelIndex = channels_->checkedId();
    treeOutputIndex = treeOutput_->checkedId();
    accept();
}

// --- worker -----------------------------------------------------------------

void WaveToViretaDlg::DoWork(int code, platform::MessagePayload& data) {
    // The base class handles the reset too, so both it and the engine start afresh.
    if (code == kJobReset) {
        VyrDialog::DoWork(code, data);
        engine_->ResetAutoThreshold();
        return;
    }
    Job* job = data.Get<Job>();
    if (!job || (code != kJobOpen && code != kJobConvert && code != kJobTree && code != kJobAuto)) {
        VyrDialog::DoWork(code, data);
        return;
    }
    // The cancel flag was cleared by the button that queued this job.
    WaveToViretaConverter& e = *engine_;
    // The engine lives as long as the dialog and keeps its settings between jobs, so they are set
    // again for each one, before any loading or converting.
    e.mode = job->mode;
    e.expansion = job->expansion;
    e.channel = job->channel;
    const auto start = std::chrono::steady_clock::now();
    // Each step runs only if the one before succeeded; after a failure the rest are skipped and no
    // kOpened block is sent.
    if (code == kJobOpen) {
        poster_->Status("Loading file");
        bool ok = e.LoadWave(job->path);
        if (ok) {
            poster_->Status("Removing DC");
            ok = e.RemoveDc();
        }
        if (ok) {
            poster_->Status("Getting Auto threshold");
            ok = e.ComputeAutoThreshold();
        }
        if (ok) {
            poster_->Block(WaveProgressBlock::kOpened);
            poster_->Log("", false);
        }
        // Posted after failure as well as success, because only this value returns the button from
        // "Stop". It comes last, since FinishRun closes the log and a later report would not be
        // written.
        PostWorkerProgress(kEndOpen);
    } else if (code == kJobConvert) {
        poster_->Status("Converting file");
        if (e.ConvertLoadedWave(job->output, job->threshold, job->divisionRatio, job->naming)) {
            WaveProgressBlock b;
            b.code = WaveProgressBlock::kConverted;
            // Measured with the steady clock, so a change of the system time during the conversion
            // does not distort it.
            b.elapsedMs =
                uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                             .count());
            poster_->Block(b);
            poster_->Log("", false);
        }
        PostWorkerProgress(kEndConvert);
    } else {
        const bool autoRun = code == kJobAuto;
        WaveToViretaConverter::TreeCounters n;
        // Both tree runs share this walk and differ in autoRun. The counters are sent only if the
        // walk returns true; otherwise the status keeps its last text.
        if (e.WalkTree(job->path, job->output, autoRun, job->threshold, job->divisionRatio, job->naming, n)) {
            WaveProgressBlock b;
            b.code = WaveProgressBlock::kTreeDone;
            b.files = n.files;
            b.folders = n.folders;
            b.errors = n.errors;
            b.elapsedMs = e.ElapsedMs();
            poster_->Block(b);
            poster_->Log("", false);
        }
        PostWorkerProgress(autoRun ? kEndAuto : kEndTree);
    }
}

// --- window side of the worker's reports -------------------------------------------

void WaveToViretaDlg::OnWorkerProgress(int value) {
    const Run ends = value == kEndOpen      ? kOpen
                     : value == kEndConvert ? kConvert
                     : value == kEndTree    ? kTree
                     : value == kEndAuto    ? kAuto
                                            : kIdle;
    // An end value that does not belong to the current run is ignored, so it cannot finish another
    // one.
    if (ends != kIdle && ends == running_) FinishRun();
}

void WaveToViretaDlg::OnWorkerBlock(const unsigned char* block256) {
    const WaveProgressBlock b = WaveProgressBlock::Unpack(block256);
    switch (b.code) {
    case WaveProgressBlock::kRange:
        // Keeps the maximum from falling below the minimum: a pair of 10 and 5 becomes the range
        // 10 to 10.
        progress_->setRange(b.values[0], std::max(b.values[0], b.values[1]));
        progress_->setValue(b.values[0]);
        break;
    case WaveProgressBlock::kPosition: progress_->setValue(b.values[0]); break;
    case WaveProgressBlock::kFormat: {
        // The duration in microseconds comes as two 32-bit halves, low half first. Going through
        // uint32_t keeps a set top bit in the low half from spreading into the high one. Halves of
        // 0 and 1 make 4294967296 us, shown as 01:11:34.967296.
        const uint64_t us = uint64_t(uint32_t(b.values[4])) | (uint64_t(uint32_t(b.values[5])) << 32);
        // Read as unsigned, so a file size of 2 GB or more does not turn negative.
        const std::string number[4] = {std::to_string(uint32_t(b.values[0])), std::to_string(uint32_t(b.values[1])),
                                       std::to_string(uint32_t(b.values[2])), std::to_string(uint32_t(b.values[3]))};
        char duration[64];
        std::snprintf(
            duration, sizeof duration, "%02llu:%02llu:%02llu.%06llu",
            static_cast<unsigned long long>(us / 3600000000ULL), static_cast<unsigned long long>(us / 60000000ULL % 60),
            static_cast<unsigned long long>(us / 1000000ULL % 60), static_cast<unsigned long long>(us % 1000000ULL));
        format_[0]->setText(QString::fromStdString(number[0]));
        // The block sends the sample rate before the bits, while the labels have the bits first,
        // hence the crossed indexes.
        format_[2]->setText(QString::fromStdString(number[1]));
        format_[1]->setText(QString::fromStdString(number[2]));
        format_[3]->setText(QString::fromStdString(number[3]));
        format_[4]->setText(QString::fromLatin1(duration));
        WriteLog("Number of channels = " + number[0], true);
        WriteLog("Sampling Rate      = " + number[1], true);
        WriteLog("Significant Bits   = " + number[2], true);
        WriteLog("File size          = " + number[3], true);
        WriteLog(std::string("Duration           = ") + duration, true);
        progress_->setValue(progress_->minimum());
        break;
    }
    case WaveProgressBlock::kReset:
    case WaveProgressBlock::kOpened: progress_->setValue(progress_->minimum()); break;
    case WaveProgressBlock::kAutoThreshold:
        // From now on GetThreshold returns this value for "Auto", so the status line is refreshed
        // to show it.
        autoThreshold_ = b.values[0];
        progress_->setValue(progress_->minimum());
        ShowThreshold();
        break;
    case WaveProgressBlock::kConverted:
        status_->setText(QString::asprintf("Done: Time %u (ms)", b.elapsedMs));
        progress_->setValue(progress_->minimum());
        break;
    case WaveProgressBlock::kTreeProgress:
    case WaveProgressBlock::kAutoProgress:
        status_->setText(QString::asprintf("Converting: Folders %d, Files %d, Errors %d, Time %u (ms)", b.folders,
                                           b.files, b.errors, b.elapsedMs));
        break;
    case WaveProgressBlock::kTreeDone:
        status_->setText(QString::asprintf("Done: Folders %d, Files %d, Errors %d, Time %u (ms)", b.folders, b.files,
                                           b.errors, b.elapsedMs));
        break;
    default: break;
    }
}

void WaveToViretaDlg::OnWorkerMessage(int code, const QString& text) {
    if (code == kStatusMessage)
        SetStatus(Bytes(text));
    else if (code == kLogStamped || code == kLogPlain)
        WriteLog(Bytes(text), code == kLogStamped);
}

void WaveToViretaDlg::OnWorkerWarning(int code, const QString& text) {
    if (code != kLogError) return;
    // Remembered until the run ends, so that many errors lead to one message box from FinishRun.
    errors_ = true;
    WriteLog("Error " + Bytes(text), true);
}

void WaveToViretaDlg::OnWorkerError(const QString& text) {
    // The text is converted to bytes and decoded again so that paths in it read correctly; the
    // base class gets it as it came.
    status_->setText(Shown(Bytes(text)));
    VyrDialog::OnWorkerError(text);
}

// Ends a run, whether it completed, was stopped or could not be queued. running_ is reset last
// because the lines before it use it to find the button and its text.
void WaveToViretaDlg::FinishRun() {
    if (errors_)
        platform::ShowMessageBox(
            this, QStringLiteral("There were errors!\n\nPlease read the log file at:\n") + Shown(logPath_),
            platform::BoxIcon::Warning);
    WriteLog("Finished", true);
    CloseLog();
    // Indexed by the Run value, so the order must follow that enum, with idle first.
    static const char* const idle[] = {"", "Open Wave", "Convert Wave", "Convert Tree", "Auto"};
    if (QPushButton* b = ButtonOf(running_)) b->setText(QString::fromLatin1(idle[running_]));
    running_ = kIdle;
}

// --- log ---------------------------------------------------------------------------

void WaveToViretaDlg::OpenLog(const std::string& folder) {
    // Ends a log that is still open, so its file handle is not lost when log_ is replaced.
    CloseLog();
    PathString logFolder(folder);
    logFolder.AddTrailingBackslash();
    logFolder += "WTVClogs/";
    if (!logFolder.FolderExists() && logFolder.CreateFolderPath() != 0) {
        platform::ShowMessageBox(this, QStringLiteral("Cannot create log folder"), platform::BoxIcon::Warning);
        return;
    }
    // The name is built from the local time, so names sort by time; a run at 22:15:07 gets a name
    // ending in "2215_07_log.txt".
    PathString path(logFolder + Now("%Y%m%d_%H%M_%S_", false) + "log.txt");
    path.MakeUniqueFileName();  // a second run in the same second keeps the first log
    log_ = std::fopen(path.c_str(), "wb");
    if (log_) logPath_ = path;
}

void WaveToViretaDlg::WriteLog(const std::string& text, bool stamped) {
    if (!log_) return;
    const std::string line = stamped ? Now("%Y%m%d %H%M:%S", true) + "  " + text + "\n" : text + "\n";
    // Flushing after each line keeps the log readable during a run and makes a full disk show up
    // at the line that failed.
    if (std::fwrite(line.data(), 1, line.size(), log_) != line.size() || std::fflush(log_) != 0) {
        // Closed before the box is shown, so that lines arriving while it is open find no log and
        // do not raise another box.
        CloseLog();
        platform::ShowMessageBox(this, QStringLiteral("Log file exception - log file closed"),
                                 platform::BoxIcon::Warning);
    }
}

// Can be called with no log open. Setting log_ to null turns later WriteLog calls into no-ops and
// prevents a second fclose.
void WaveToViretaDlg::CloseLog() {
    if (log_) std::fclose(log_);
    log_ = nullptr;
}

void WaveToViretaDlg::OnCancelCommand() {
    // Raises the flag the engine was built with; the base class then does its own part of the
    // cancel.
    stopFlag_ = 1;
    VyrDialog::OnCancelCommand();
}
