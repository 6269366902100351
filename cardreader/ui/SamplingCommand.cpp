/*
 * Carries a card file from the button click to written tables and a check file. OnSampling checks
 * the card, runs the wizard on the sheet's strategy and starts a worker job; the completion
 * callback of that job calls WriteCheckFile, which asks for a folder and starts a second job. Each
 * job has its own strategy copy and shares an error string with its completion callback, where an
 * empty string means success. The completion callbacks hold the dialog through a QPointer and stop
 * if it has gone.
 */
#include "cardreader/ui/SamplingCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <string>

#include "cardreader/SamplingStrategy.h"
#include "cardreader/SamplingTableWriter.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "cardreader/ui/SampStratSheet.h"
#include "core/ui/FolderChooser.h"
#include "platform/ui/MessageBox.h"

namespace SamplingCommand {
namespace {

// A function-local static is built at its first use, so setting the seam does not depend on the
// order in which statics of other files are initialised.
std::function<int(SampStratSheet&)>& WizardRunner() {
    static std::function<int(SampStratSheet&)> f;
    return f;
}

std::function<QString(const QString&)>& FolderSeam() {
    static std::function<QString(const QString&)> f;
    return f;
}

void SetStatus(CPontrixDlg& dlg, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(dlg.Control(CPontrixDlg::kStatusLine))) l->setText(text);
}

// Paths are kept as bytes in the file system's encoding; decodeName here and encodeName on the way
// back carry names with non-ASCII letters between Qt and the writers.
QString Path(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

void Warn(CPontrixDlg& dlg, const std::string& text) {
    platform::ShowMessageBox(&dlg, QString::fromStdString(text), platform::BoxIcon::Warning);
}

// Asks for the folder of the check file and writes it on the worker.
void WriteCheckFile(CPontrixDlg& dlg) {
    const QString start = Path(dlg.values.logPath);
    QString folder;
    if (FolderSeam()) {
        folder = FolderSeam()(start);
    } else {
        FolderChooser chooser(&dlg);
        chooser.title = QStringLiteral("Choose Folder for Pontrix log files");
        chooser.selectedPath = start;
        // One trailing separator is taken off, so "/data/bat/" is offered as "/data/bat".
        QString last = Path(dlg.values.batCallPath);
        if (last.endsWith(QLatin1Char('/')) || last.endsWith(QLatin1Char('\\'))) last.chop(1);
        chooser.lastFolder = last;
        chooser.currentFolder = QFileInfo(Path(dlg.values.filePath)).absolutePath();
        if (chooser.exec() == QDialog::Accepted) folder = chooser.selectedPath;
    }
    // Empty means that the choice was cancelled; logPath and the status line then stay as they
    // were.
    if (folder.isEmpty()) return;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    dlg.values.logPath = QFile::encodeName(folder).toStdString();
    SetStatus(dlg, QStringLiteral("Writing Sampling check file"));
    const std::string card = dlg.values.filePath;
    const std::string out = QFile::encodeName(folder + QStringLiteral("SamplingTableCheck.txt")).toStdString();
    // The job gets copies of the paths and of the strategy, so later changes in the dialog do not
    // reach a running write.
    auto strategy = std::make_shared<SamplingStrategy>(dlg.sampling);
    auto error = std::make_shared<std::string>();
    // Becomes null when the dialog is destroyed, which the completion callback tests before it
    // uses the dialog.
    QPointer<CPontrixDlg> self(&dlg);
    dlg.StartCardWork(
        QStringLiteral("Sampling check file"),
        [card, out, strategy, error](const CPontrixDlg::CardWork&) {
            WriteSamplingGraphic(card, out, *strategy, *error);
            return QString();
        },
        [self, error] {
            if (!self) return;
            if (!error->empty()) Warn(*self, *error);
            SetStatus(*self, error->empty() ? QStringLiteral("Finished")
                                            : QStringLiteral("Writing Sampling Check file failed !!"));
        });
}

}  // namespace

void SetWizardRunnerForTesting(std::function<int(SampStratSheet&)> wizard) { WizardRunner() = std::move(wizard); }

void SetFolderChooserForTesting(std::function<QString(const QString&)> folder) { FolderSeam() = std::move(folder); }

void Install(CPontrixDlg& dlg) {
    auto* button = qobject_cast<QPushButton*>(dlg.Control(CPontrixDlg::kSampling));
    if (!button) return;
    // The dialog is also the context object of the connection, so the connection ends with the
    // dialog that the lambda refers to.
    QObject::connect(button, &QPushButton::clicked, &dlg, [&dlg] { OnSampling(dlg); });
    dlg.SetOperationAvailable(CPontrixDlg::kSampling, true);
}

void OnSampling(CPontrixDlg& dlg) {
    // A click during a running card job is dropped before any message or wizard appears.
    if (dlg.IsBusy()) return;
    if (!dlg.FileSelected()) {
        Warn(dlg, "No file selected");
        return;
    }
    std::uint64_t sectors = 0;
    int extra = 0;
    std::string error;
    if (!CheckCardForSampling(dlg.values.filePath, sectors, extra, error)) {
        Warn(dlg, error);
        return;
    }
    // The layout takes an int, so a larger sector count is capped: 3000000000 becomes 2147483647.
    // The table writer below still receives the full count.
    const int layout = sectors > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(sectors);
    // Done before the wizard runs, so the dialog's strategy keeps this layout even when the user
    // cancels.
    dlg.sampling.SetSectorLayout(layout, SamplingStrategy::kTableSectors);

    int result = 0;
    {
        SampStratSheet sheet(QStringLiteral("Sampling Strategy Wizard"), &dlg, 0);
        sheet.Strategy().Assign(dlg.sampling);
        result = WizardRunner() ? WizardRunner()(sheet) : sheet.exec();
        // Any result but Finish leaves here, and the edits are dropped with the sheet.
        if (result != SampStratSheet::kFinished) return;
        dlg.sampling.Assign(sheet.Strategy());
    }

    SetStatus(dlg, QStringLiteral("Generating Sampling Table"));
    // The worker writes with its own copy; the dialog's strategy stays the user's.
    auto strategy = std::make_shared<SamplingStrategy>(dlg.sampling);
    // Filled by the job and read by the completion callback; shared ownership keeps it alive for
    // both.
    auto failure = std::make_shared<std::string>();
    const std::string path = dlg.values.filePath;
    QPointer<CPontrixDlg> self(&dlg);
    const bool started = dlg.StartCardWork(
        QStringLiteral("Sampling"),
        [path, sectors, extra, strategy, failure](const CPontrixDlg::CardWork&) {
            WriteSamplingTables(path, sectors, extra, *strategy, *failure);
            return QString();
        },
        [self, failure] {
            if (!self) return;
            if (failure->empty()) {
                SetStatus(*self, QStringLiteral("Sampling Table complete"));
            } else {
                SetStatus(*self, QStringLiteral("Error writing Sampling Table"));
                Warn(*self, *failure);
            }
            // Called from the completion callback, so the folder is asked for after the table
            // write has ended, whether it succeeded or failed.
            WriteCheckFile(*self);
        });
    // Replaces the "Generating" text, which would otherwise stay on the status line with no job
    // behind it.
    if (!started) SetStatus(dlg, QStringLiteral("Error writing Sampling Table"));
}

}  // namespace SamplingCommand
