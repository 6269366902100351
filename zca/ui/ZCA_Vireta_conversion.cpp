/*
 * Lets the user pick a folder and converts its files between the ZC and ZCA forms on a worker.
 * Picking a source looks at the folder's contents and sets the direction. Run then copies folder,
 * direction and naming form into a job, and the job sends progress and result back as posted
 * calls. running_ is set before the job is posted and cleared in Finished; in between, new sources
 * and a second run are ignored. stopRequested_ is how the dialog reaches a conversion under way.
 */
#include "zca/ui/ZCA_Vireta_conversion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/PathString.h"
#include "core/TextRules.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "zca/ZCAconverter.h"
#include "zca/ui/ZcaToolDialogs.h"

using zcaui::Q;
using zcaui::S;

namespace {}  // namespace

ZCA_Vireta_conversion::ZCA_Vireta_conversion(const std::string& currentFolder, QWidget* parent)
    : VyrDialog(parent), currentFolder_(currentFolder) {
    setWindowTitle(QStringLiteral("Vireta and ZCA converter"));
    setObjectName(QStringLiteral("ZCA_Vireta_conversion"));
    auto* top = new QVBoxLayout(this);
    sourceText_ = new QLabel(QStringLiteral("No File Selected"));
    sourceText_->setMinimumWidth(420);
    status_ = new QLabel(QStringLiteral("No Source Selected"));
    type_ = new QLabel(QStringLiteral("Conversion type - "));
    top->addWidget(sourceText_);
    auto* sources = new QHBoxLayout;
    const char* captions[3] = {"Current", "Last Used", "Other"};
    for (int i = 0; i < 3; ++i) {
        source_[i] = new QPushButton(QString::fromLatin1(captions[i]));
        sources->addWidget(source_[i]);
    }
    top->addLayout(sources);
    top->addWidget(type_);
    top->addWidget(status_);
    progress_ = new QProgressBar;
    // The job reports its progress in thousandths, so this range must match the factor 1000 in
    // OnRun.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setEnabled(false);
    top->addWidget(progress_);
    auto* row = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"));
    stop_ = new QPushButton(QStringLiteral("Stop"));
    stop_->setEnabled(false);
    auto* quit = new QPushButton(QStringLiteral("Quit"));
    row->addWidget(run_);
    row->addWidget(stop_);
    row->addStretch();
    row->addWidget(quit);
    top->addLayout(row);
    connect(source_[0], &QPushButton::clicked, this, &ZCA_Vireta_conversion::OnCurrent);
    connect(source_[1], &QPushButton::clicked, this, &ZCA_Vireta_conversion::OnLastUsed);
    connect(source_[2], &QPushButton::clicked, this, &ZCA_Vireta_conversion::OnOther);
    connect(run_, &QPushButton::clicked, this, &ZCA_Vireta_conversion::OnRun);
    connect(stop_, &QPushButton::clicked, this, &ZCA_Vireta_conversion::OnStop);
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);

    status_->clear();
    sourceChoice_ = 0;
    // Current asks a question for a mixed folder: only once the dialog runs.
    QTimer::singleShot(0, this, [this] { OnCurrent(); });
}

// The flag goes up first so that a running conversion is told to end before the worker is stopped.
// The job uses members through this and must not outlive the dialog.
ZCA_Vireta_conversion::~ZCA_Vireta_conversion() {
    stopRequested_ = true;
    StopWorker();
}

// Qt brings both accept and reject here, so Quit and a cancelled question also stop the worker.
// The folder is remembered even when nothing was converted.
void ZCA_Vireta_conversion::done(int result) {
    stopRequested_ = true;
    StopWorker();
    theConfiguration.ViretaZCAlastSource = sourceFolder_;
    VyrDialog::done(result);
}

QString ZCA_Vireta_conversion::SourceText() const { return sourceText_->text(); }
QString ZCA_Vireta_conversion::StatusText() const { return status_->text(); }
QString ZCA_Vireta_conversion::TypeText() const { return type_->text(); }

void ZCA_Vireta_conversion::ShowSource() {
    sourceText_->setText(Q(sourceFolder_));
    // One row per source choice, with the chosen button in capitals.
    const char* captions[3][3] = {
        {"CURRENT", "Last Used", "Other"}, {"Current", "LAST USED", "Other"}, {"Current", "Last Used", "OTHER"}};
    for (int i = 0; i < 3; ++i) source_[i]->setText(QString::fromLatin1(captions[sourceChoice_][i]));
}

// Returns false only after Cancel, when reject has already closed the dialog, so callers return at
// once. A folder with neither kind of file returns true and leaves the direction and its text as
// they were.
bool ZCA_Vireta_conversion::DecideDirection() {
    const ZCAconverter::Contents c = ZCAconverter::Look(sourceFolder_);
    if (c.zc && c.zca) {
        // With both kinds present the results go to a subfolder, where they can't overwrite files
        // of the same kind in the source.
        intoSubfolder_ = true;
        const int answer = platform::ShowMessageBox(
            this,
            QStringLiteral("Both ZCA and Vireta files are found in this folder\nThis is not allowed (files could be "
                           "overwritten)\nDo you want to convert the Vireta files ?\n\nClick Yes to convert Vireta "
                           "files\n   (New ZCA files will be saved to a subfolder)\nClick NO to convert ZCA files\n   "
                           "(New Vireta files will be saved to a subfolder)\nClick Cancel to abort"),
            platform::BoxIcon::Question, platform::BoxButtons::YesNoCancel);
        if (answer == platform::IDYES) {
            direction_ = ZCAconverter::kZcToZca;
            type_->setText(QStringLiteral("Conversion type - Vireta to ZCA"));
        } else if (answer == platform::IDNO) {
            direction_ = ZCAconverter::kZcaToZc;
            type_->setText(QStringLiteral("Conversion type - ZCA to Vireta"));
        } else {
            reject();
            return false;
        }
        return true;
    }
    intoSubfolder_ = false;
    if (c.zc) {
        direction_ = ZCAconverter::kZcToZca;
        type_->setText(QStringLiteral("Conversion type - Vireta to ZCA"));
    } else if (c.zca) {
        direction_ = ZCAconverter::kZcaToZc;
        type_->setText(QStringLiteral("Conversion type - ZCA to Vireta"));
    }
    return true;
}

void ZCA_Vireta_conversion::OnCurrent() {
    if (running_) return;
    sourceFolder_.clear();
    sourceChoice_ = 0;
    // Without a current folder the source stays empty, which OnRun turns away, so the direction
    // set here is only a starting value.
    if (currentFolder_.empty()) {
        direction_ = ZCAconverter::kZcToZca;
        type_->setText(QStringLiteral("Conversion type - "));
        ShowSource();
        return;
    }
    sourceFolder_ = TextRules::WithSlash(currentFolder_);
    if (!DecideDirection()) return;
    ShowSource();
}

void ZCA_Vireta_conversion::OnLastUsed() {
    if (running_) return;
    sourceFolder_ = theConfiguration.ViretaZCAlastSource;
    sourceChoice_ = 1;
    ShowSource();
    // An empty remembered folder is shown but not looked into, and the direction stays as it was.
    if (!sourceFolder_.empty() && !DecideDirection()) return;
}

void ZCA_Vireta_conversion::OnOther() {
    if (running_) return;
    const QString chosen =
        zcaui::PickFolder(this, QStringLiteral("Choose folder for files to convert"), Q(sourceFolder_));
    // Cancelling the folder choice keeps the earlier source, choice and direction.
    if (chosen.isEmpty()) return;
    sourceFolder_ = TextRules::WithSlash(S(chosen));
    sourceChoice_ = 2;
    if (!DecideDirection()) return;
    ShowSource();
}

// Only raises the flag. The buttons change when the job has ended and Finished runs.
void ZCA_Vireta_conversion::OnStop() { stopRequested_ = true; }

void ZCA_Vireta_conversion::OnRun() {
    if (running_) return;
    if (sourceFolder_.empty()) {
        status_->setText(QStringLiteral("No Source Selected"));
        return;
    }
    sourceFolder_ = TextRules::WithSlash(sourceFolder_);
    std::string output = sourceFolder_;
    if (intoSubfolder_) {
        // For a source of "/data/a/" the name starts as "/data/a/NewOutputFiles/" and is then made
        // unique, so a second run gets a folder of its own.
        PathString unique(sourceFolder_ + "NewOutputFiles/");
        unique.MakeUniqueFolderName();
        output = TextRules::WithSlash(unique);
    }
    outputFolder_ = output;
    running_ = true;
    // Cleared before the job is posted, since a Stop left from an earlier run would end this one
    // as well.
    stopRequested_ = false;
    run_->setEnabled(false);
    stop_->setEnabled(true);
    progress_->setEnabled(true);
    progress_->setValue(0);
    status_->setText(QStringLiteral("Converting"));
    // The job works on copies, so it reads none of these values while the dialog's thread may
    // change them.
    const std::string source = sourceFolder_;
    const int direction = direction_;
    const int naming = theConfiguration.MakeZCfiles;
    worker.PostJob([this, source, output, direction, naming] {
        ZCAconverter c;
        c.SetStopFlag(&stopRequested_);
        c.SetNamingForm(naming);
        // shown starts at -1 so that the first value, even 0, is posted, and mutable lets it last
        // from call to call. 3 of 8 done gives 375; a total of 0 gives 0.
        c.SetProgress([this, shown = -1](double done, double total) mutable {
            const int v = total > 0 ? int(done / total * 1000) : 0;
            if (v == shown) return;  // one message per step of the bar
            shown = v;
            // Qt widgets may be used only on the GUI thread, so the worker posts the change
            // instead of making it.
            platform::PostCall(this, [this, v] { progress_->setValue(v); });
        });
        const int r =
            direction == ZCAconverter::kZcToZca ? c.ConvertZcToZca(source, output) : c.ConvertZcaToZc(source, output);
        // The converter is local to the job and gone by the time Finished runs, so the error text
        // and the counts are copied into the call.
        platform::PostCall(this, [this, r, e = c.GetErrorText(), w = int(c.GetWrittenFiles().size()),
                                  s = int(c.GetSkippedFiles().size())] { Finished(r, e, w, s); });
    });
}

// Resets the controls before looking at the result, so after a failure too the dialog is ready for
// another run while the message box is open.
void ZCA_Vireta_conversion::Finished(int result, const std::string& error, int written, int skipped) {
    running_ = false;
    run_->setEnabled(true);
    stop_->setEnabled(false);
    progress_->setValue(0);
    progress_->setEnabled(false);
    if (result == ZCAconverter::kFailed) {
        status_->setText(Q(error));
        platform::ShowMessageBox(this, Q(error), platform::BoxIcon::Warning);
        return;
    }
    // A stopped run still gives its counts, because files written before the stop are included.
    QString text = result == ZCAconverter::kStopped ? QStringLiteral("Stopped by user - ") : QString();
    text += QStringLiteral("%1 files written").arg(written);
    if (skipped > 0) text += QStringLiteral(", %1 skipped").arg(skipped);
    status_->setText(text);
}
