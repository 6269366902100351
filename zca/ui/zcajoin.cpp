/*
 * Collects up to eight input paths and an output path, then has ZCAjoiner combine them on the
 * dialog's worker. The change handlers edit inputs_, output_ and lastChosen_, and Refresh copies
 * the paths to the labels. OnRun hands copies of the paths to the job, which touches widgets only
 * through calls posted back to the dialog, the last of them Finished. running_ blocks edits and a
 * second run until then, while the atomic stopRequested_ carries a stop to the joiner. The Change
 * buttons double as per-file status during a run.
 */
#include "zca/ui/zcajoin.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "zca/ZCAjoiner.h"
#include "zca/ui/ZcaToolDialogs.h"

using zcaui::Q;
using zcaui::S;

namespace {
const char* const kFilter = "ZCA Files (*.zca)";
const char* const kOrdinal[zcajoin::kInputs] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};

// Maps a zero-based input index to its configuration string. It returns a pointer so that the
// constructor can load and done can store through the same table; i must be 0 to 7, as it isn't
// checked.
std::string* Setting(int i) {
    std::string* keys[zcajoin::kInputs] = {
        &theConfiguration.ZCAjoin1, &theConfiguration.ZCAjoin2, &theConfiguration.ZCAjoin3, &theConfiguration.ZCAjoin4,
        &theConfiguration.ZCAjoin5, &theConfiguration.ZCAjoin6, &theConfiguration.ZCAjoin7, &theConfiguration.ZCAjoin8};
    return keys[i];
}
}  // namespace

zcajoin::zcajoin(QWidget* parent) : VyrDialog(parent) {
    setWindowTitle(QStringLiteral("Select ZCA files to combine as separate channels"));
    setObjectName(QStringLiteral("zcajoin"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    for (int i = 0; i < kInputs; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(kOrdinal[i]) + QStringLiteral(" Input File")), i, 0);
        inputText_[size_t(i)] = new QLabel;
        inputText_[size_t(i)]->setMinimumWidth(380);
        grid->addWidget(inputText_[size_t(i)], i, 1);
        change_[size_t(i)] = new QPushButton(QStringLiteral("Change"));
        grid->addWidget(change_[size_t(i)], i, 2);
        // i is captured by value since the loop variable is gone when the click arrives. Handlers
        // count inputs from 1, so row 0 calls OnChangeInput(1).
        connect(change_[size_t(i)], &QPushButton::clicked, this, [this, i] { OnChangeInput(i + 1); });
    }
    grid->addWidget(new QLabel(QStringLiteral("Output File")), kInputs, 0);
    outputText_ = new QLabel;
    grid->addWidget(outputText_, kInputs, 1);
    outputButton_ = new QPushButton(QStringLiteral("Change"));
    grid->addWidget(outputButton_, kInputs, 2);
    connect(outputButton_, &QPushButton::clicked, this, &zcajoin::OnChangeOutput);

    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setEnabled(false);
    top->addWidget(progress_);

    auto* row = new QHBoxLayout;
    clear_ = new QPushButton(QStringLiteral("Clear"));
    run_ = new QPushButton(QStringLiteral("Run"));
    stop_ = new QPushButton(QStringLiteral("Stop"));
    stop_->setEnabled(false);
    row->addWidget(clear_);
    row->addWidget(run_);
    row->addWidget(stop_);
    row->addStretch();
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    row->addWidget(box);
    top->addLayout(row);
    connect(clear_, &QPushButton::clicked, this, &zcajoin::OnClear);
    connect(run_, &QPushButton::clicked, this, &zcajoin::OnRun);
    connect(stop_, &QPushButton::clicked, this, &zcajoin::OnStop);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Only the inputs come from the settings; output_ starts empty, so OnRun refuses until an
    // output has been chosen.
    for (int i = 0; i < kInputs; ++i) inputs_[size_t(i)] = *Setting(i);
    lastChosen_ = inputs_[0];
    Refresh();
}

// The job holds this and the address of stopRequested_, so it must end before the members are
// destroyed. The flag is set first so that a running join is told to stop.
zcajoin::~zcajoin() {
    stopRequested_ = true;
    StopWorker();
}

void zcajoin::done(int result) {
    // Closing ends a running step first; its output is dropped.
    stopRequested_ = true;
    StopWorker();
    // The paths are stored whatever result is, so Cancel keeps changed paths too.
    for (int i = 0; i < kInputs; ++i) *Setting(i) = inputs_[size_t(i)];
    theConfiguration.ZCAjoinout = output_;
    VyrDialog::done(result);
}

// input counts from 1 to 8 and isn't checked; 0 or 9 would index outside the array.
QString zcajoin::InputText(int input) const { return inputText_[size_t(input - 1)]->text(); }
QString zcajoin::OutputText() const { return outputText_->text(); }

void zcajoin::Refresh() {
    for (int i = 0; i < kInputs; ++i) inputText_[size_t(i)]->setText(Q(inputs_[size_t(i)]));
    PathString shown(output_);
    shown.ShortenForDisplay(50);
    outputText_->setText(Q(shown));
}

void zcajoin::OnChangeInput(int input) {
    if (running_ || input < 1 || input > kInputs) return;
    std::string& path = inputs_[size_t(input - 1)];
    // A copy, because path is a reference that is overwritten below while the old folder is still
    // needed for the comparison. An empty slot offers the last chosen file instead.
    const std::string offered = path.empty() ? lastChosen_ : path;
    const QString chosen = zcaui::ChoosePath(this, false, Q(offered), QString::fromLatin1(kFilter));
    if (chosen.isEmpty()) {
        // Cancelling the file choice empties this slot, which is how a single input is removed.
        path.clear();
    } else {
        path = S(chosen);
        lastChosen_ = path;
        // Another folder for the first input starts a new set.
        if (input == 1 && zcaui::FolderOf(path) != zcaui::FolderOf(offered)) {
            for (int i = 1; i < kInputs; ++i) inputs_[size_t(i)].clear();
            output_.clear();
        }
    }
    Refresh();
}

void zcajoin::OnChangeOutput() {
    if (running_) return;
    const std::string folder = zcaui::FolderOf(lastChosen_);
    std::string proposal;
    // Proposes the first free name in the folder of the last chosen file: if newfile_0001.zca
    // exists and newfile_0002.zca doesn't, the second is offered. If all 9999 are taken, the last
    // one tried is offered.
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "newfile_%04d.zca", n);
        proposal = folder + name;
        if (!PathString(proposal).FileExists()) break;
    }
    const QString chosen = zcaui::ChoosePath(this, true, Q(proposal), QString::fromLatin1(kFilter));
    if (chosen.isEmpty()) return;
    output_ = S(chosen);
    Refresh();
}

void zcajoin::OnClear() {
    if (running_) return;
    for (auto& p : inputs_) p.clear();
    // The output path stays set and becomes the starting point for the next input choice.
    lastChosen_ = output_;
    Refresh();
}

// Only raises the flag; the buttons and running_ are restored by Finished once the job has
// returned.
void zcajoin::OnStop() { stopRequested_ = true; }

void zcajoin::OnRun() {
    if (running_) return;
    if (inputs_[0].empty() || inputs_[1].empty()) {
        platform::ShowMessageBox(this, QStringLiteral("Need at least two files to combine"));
        return;
    }
    if (output_.empty()) {
        platform::ShowMessageBox(this, QStringLiteral("Need an output file specified"));
        return;
    }
    // Must be cleared before the job is posted, or a Stop from an earlier run would still be set
    // for this one.
    stopRequested_ = false;
    running_ = true;
    stop_->setEnabled(true);
    run_->setEnabled(false);
    for (int i = 0; i < kInputs; ++i)
        change_[size_t(i)]->setText(i < 2                        ? QStringLiteral("Ready")
                                    : inputs_[size_t(i)].empty() ? QStringLiteral("-")
                                                                 : QStringLiteral("Pending"));
    progress_->setEnabled(true);
    progress_->setValue(0);

    // The job gets its own copies, so it never reads the path members from the worker thread.
    // Empty slots are passed along too, keeping each input's position.
    std::vector<std::string> inputs(inputs_.begin(), inputs_.end());
    const std::string output = output_;
    worker.PostJob([this, inputs = std::move(inputs), output] {
        ZCAjoiner joiner;
        joiner.SetStopFlag(&stopRequested_);
        // Scales progress to the bar's 0 to 1000 range: 250 of 1000 gives 250, and a total of zero
        // gives 0. shown starts at -1 so that the first value is posted even when it is 0.
        joiner.SetProgress([this, shown = -1](double done, double total) mutable {
            const int value = total > 0 ? int(done / total * 1000) : 0;
            if (value == shown) return;  // one message per step of the bar
            shown = value;
            platform::PostCall(this, [this, value] { progress_->setValue(value); });
        });
        const int r = joiner.Join(inputs, output, [this](int input) {
            platform::PostCall(this, [this, input] {
                // A report for input 2 marks the first input as done as well; later reports mark
                // just their own button.
                if (input == 2) change_[0]->setText(QStringLiteral("Done"));
                change_[size_t(input - 1)]->setText(QStringLiteral("Done"));
            });
        });
        // The texts are captured by value because joiner is local to the job and may be gone when
        // the posted call runs.
        platform::PostCall(this,
                           [this, r, e = joiner.GetErrorText(), w = joiner.GetWarningText()] { Finished(r, e, w); });
    });
}

void zcajoin::Finished(int result, const std::string& error, const std::string& warnings) {
    progress_->setValue(0);
    progress_->setEnabled(false);
    // Drops the last character of the warnings. The empty check also keeps size() - 1 from
    // wrapping around.
    if (!warnings.empty()) platform::ShowMessageBox(this, Q(warnings.substr(0, warnings.size() - 1)));
    if (result == ZCAjoiner::kStopped)
        platform::ShowMessageBox(this, QStringLiteral("Stopped by user"));
    else if (result == ZCAjoiner::kDone)
        platform::ShowMessageBox(this, QStringLiteral("Success - ZCA files combined"));
    else
        platform::ShowMessageBox(this, Q(error), platform::BoxIcon::Warning);
    for (QPushButton* b : change_) b->setText(QStringLiteral("Change"));
    stop_->setEnabled(false);
    run_->setEnabled(true);
    // Reset last, so a click handled while a message is showing still finds running_ set and
    // changes nothing.
    running_ = false;
}
