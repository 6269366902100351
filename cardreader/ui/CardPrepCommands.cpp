/*
 * Connects the card preparation and repair operations of the main dialog to the code that does the
 * work. An operation first reads the controls, checks the chosen card file or drive and asks its
 * questions on the UI thread, then hands a job to StartCardWork and shows the outcome in the
 * handler that runs when the job ends. Jobs outlive the method that starts them, so they capture
 * by value and keep results in shared pointers that the end handler reads. Disk Fixer and File
 * Fixer chain two jobs: the scan's end handler shows a report and starts the writing only on Yes.
 */
#include "cardreader/ui/CardPrepCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

#include <sys/stat.h>

#include "cardreader/CardEraser.h"
#include "cardreader/CardInitialiser.h"
#include "cardreader/CardScan.h"
#include "cardreader/DiskFixer.h"
#include "cardreader/FileFixer.h"
#include "cardreader/ResynchRepair.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "cardreader/ui/GetVolume.h"
#include "core/PathString.h"
#include "platform/SectorBytes.h"
#include "platform/SectorFetcher.h"
#include "platform/Volume.h"
#include "platform/ui/MessageBox.h"

using platform::BoxButtons;
using platform::BoxIcon;
using platform::ShowMessageBox;

namespace {

// A name for the save dialog to propose: path, or its first numbered form
// that no entry holds. Nothing is created: the user may choose another
// name or cancel, and an empty file left behind would look like a recovery.
std::string FreeName(const std::string& path) {
    // lstat does not follow links, so a dangling symbolic link counts as a taken name. The loop
    // tries numbers from 1 upwards and stops at the first candidate lstat cannot find.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path;
    const PathString p(path);
    for (int k = 1;; ++k) {
        std::string candidate = p.NumberedFileName(k);
        if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    }
}

// Q converts message text as UTF-8, while Path and Bytes go through Qt's file name encoding. Keep
// the two apart: a path sent through the text conversion may no longer name the same file.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Path(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The folder of a path, up to and including its last '/'.
std::string FolderOf(const std::string& path) { return PathString::FolderPart(path); }

// Message-line texts from the worker.
CardEraser::Progress ToMessageLine(const CPontrixDlg::CardWork& work) {
    // The returned callback holds a reference to work, so it must not outlive the job call that
    // received it. The jobs here create it as an argument of the call that uses it.
    return [&work](const std::string& text) { work.message(Q(text)); };
}

}  // namespace

// Being a QObject child of the dialog, this object is deleted with it, so dlg_ needs no null test
// in the methods below.
CardPrepCommands::CardPrepCommands(CPontrixDlg* dialog) : QObject(dialog), dlg_(dialog) {
    setObjectName(QStringLiteral("cardPrepCommands"));
    // An id may belong to a button, a menu command or both, so each lookup is tested before it is
    // connected. The operation is then marked available, without which the dialog would keep it
    // disabled.
    auto hook = [this](int id, void (CardPrepCommands::*fn)()) {
        if (auto* b = qobject_cast<QPushButton*>(dlg_->Control(id))) connect(b, &QPushButton::clicked, this, fn);
        if (QAction* a = dlg_->MenuCommand(id)) connect(a, &QAction::triggered, this, fn);
        dlg_->SetOperationAvailable(id, true);
    };
    hook(CPontrixDlg::kInitialiseCF, &CardPrepCommands::OnInitialiseCard);
    hook(CPontrixDlg::kSetBeginEnd, &CardPrepCommands::OnSetBeginEnd);
    hook(CPontrixDlg::kErase, &CardPrepCommands::OnErase);
    hook(CPontrixDlg::kDiskFixer, &CardPrepCommands::OnDiskFixer);
    hook(CPontrixDlg::kFileFixer, &CardPrepCommands::OnFileFixer);
    hook(CPontrixDlg::kBadResynchTimes, &CardPrepCommands::OnBadResynchTimes);
}

void CardPrepCommands::SetSaveChooserForTesting(std::function<QString(const QString&)> chooser) {
    saveChooser_ = std::move(chooser);
}

void CardPrepCommands::SetVolumeChooserForTesting(std::function<QString()> chooser) {
    volumeChooser_ = std::move(chooser);
}

QString CardPrepCommands::ChooseOutput(const QString& proposed) {
    if (saveChooser_) return saveChooser_(proposed);
    QFileDialog dialog(dlg_, QString(), proposed, QStringLiteral("Fixed CFC files (*.dat)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".dat".
    dialog.setDefaultSuffix(QStringLiteral("dat"));
    dialog.selectFile(proposed);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) return dialog.selectedFiles().first();
    return {};
}

QString CardPrepCommands::ChooseVolume() {
    if (volumeChooser_) return volumeChooser_();
    GetVolume dialog(dlg_);
    return dialog.exec() == QDialog::Accepted ? dialog.Chosen() : QString();
}

void CardPrepCommands::RememberOutputFolder(const QString& chosen) {
    // The folder keeps its trailing slash because later proposals append a bare file name:
    // "/data/out/a.dat" is stored as "/data/out/", and the next proposal becomes
    // "/data/out/Batfile2.dat".
    dlg_->values.batCallPath = FolderOf(Bytes(chosen));
}

bool CardPrepCommands::ChosenCardPath(const QString& noneText, std::string& path) {
    // The controls are read first so that values holds what the user sees now. On false, path is
    // left untouched.
    dlg_->ReadControls();
    if (!dlg_->FileSelected()) {
        ShowMessageBox(dlg_, noneText, BoxIcon::Warning);
        return false;
    }
    path = dlg_->values.filePath;
    return true;
}

bool CardPrepCommands::ChooseFileRepairPaths(std::string& input, QString& chosen) {
    if (!ChosenCardPath(QStringLiteral("No input file selected"), input)) return false;
    chosen = ChooseOutput(Path(dlg_->values.batCallPath + "Batfile2.dat"));
    return !chosen.isEmpty();
}

card::CardTimeFields CardPrepCommands::ValidateBeginEnd() {
    // Times whose checkbox is off keep the defaults of CardTimeFields. The time zone is not filled
    // in here; OnSetBeginEnd and OnErase add it afterwards. This reads widgets and may open a
    // message box, so call it before the card work starts, not inside a job.
    dlg_->ReadControls();
    card::CardTimeFields f;
    const auto* delay = qobject_cast<QDateTimeEdit*>(dlg_->Control(CPontrixDlg::kDelayPicker));
    const auto* begin = qobject_cast<QDateTimeEdit*>(dlg_->Control(CPontrixDlg::kBeginPicker));
    const auto* end = qobject_cast<QDateTimeEdit*>(dlg_->Control(CPontrixDlg::kEndPicker));
    if (dlg_->values.delayActivate == 1) {
        // Clock times with no zone, as the card counts them.
        const QDateTime base(QDate(2000, 1, 1), QTime(12, 0, 0));
        // The delay is counted in milliseconds from noon on 1 January 2000: a picker at 18:00 that
        // day gives 21600000, which PackDelay turns into the stored form.
        const QDateTime at(delay->date(), delay->time());
        f.delay = card::PackDelay(base.msecsTo(at));
    }
    if (dlg_->values.beginEndActivate == 1) {
        bool crosses = false;
        // Only the clock time of the two pickers counts, as milliseconds since midnight: 21:30 is
        // passed as 77400000. The dates they hold are ignored. A window that crosses midday brings
        // a warning but does not stop the calling operation.
        card::PackWindow(begin->time().msecsSinceStartOfDay(), end->time().msecsSinceStartOfDay(), f.begin, f.end,
                         crosses);
        if (crosses) ShowMessageBox(dlg_, QString::fromLatin1(card::kWindowWarning), BoxIcon::Warning);
    }
    return f;
}

void CardPrepCommands::OnInitialiseCard() {
    dlg_->ReadControls();
    if (!dlg_->FileSelected()) {
        ShowMessageBox(dlg_,
                       QStringLiteral("No Drive selected !\nUse the Choose Input File button\n to select a compact "
                                      "flash card drive.\nFilename doesn't matter"),
                       BoxIcon::Warning);
        return;
    }
    // Only the card matters: its root gets the data file.
    const platform::Volume volume = platform::Volume::Of(dlg_->values.filePath);
    // When no volume is recognised, the folder of the chosen file serves as the root. The file
    // name is appended directly, so root has to end in a slash.
    const std::string root = volume.IsValid() ? volume.MountRoot() : FolderOf(dlg_->values.filePath);
    // The card file changes here, before the checks and the question, so the dialog keeps pointing
    // at DATA.DAT even when the operation is refused or cancelled.
    dlg_->SetCardFile(Path(root + "DATA.DAT"));
    CardInitialiser::VolumeFacts facts;
    // An unrecognised volume counts as neither removable nor measured, and one that reports a size
    // of zero counts as not measured.
    facts.removable = volume.IsValid() && volume.IsRemovable();
    facts.measured = volume.IsValid() && volume.TotalBytes() > 0;
    facts.bytesPerSector = volume.SectorBytes();
    facts.totalBytes = volume.TotalBytes();
    facts.freeBytes = volume.FreeBytes();
    // Returns true when the check refused, after putting the short text in the message line and
    // the longer one in a box, so that the caller can simply return.
    auto refused = [this](const CardInitialiser::Refusal& r) {
        if (!r.refused()) return false;
        dlg_->SetMessageLine(Q(r.message));
        ShowMessageBox(dlg_, Q(r.box), BoxIcon::Warning);
        return true;
    };
    if (refused(CardInitialiser::CheckVolume(facts))) return;
    const QString drive = Path(root);
    dlg_->SetMessageLine(QStringLiteral("Using Disk Drive %1").arg(drive));
    const int answer = ShowMessageBox(
        dlg_,
        QStringLiteral("CF Card should be formatted\n\timmediately before initialisation\nFormat in Windows "
                       "Explorer\n\t1) right click on drive %1\n\t2) left click on Format\n\t3) Select FAT. Quick "
                       "Format is OK\nMAKE SURE YOU FORMAT THE CORRECT DRIVE !\nYou must exit Pontrix before "
                       "formatting\n\nIs CF card ready for initialisation ?")
            .arg(drive),
        BoxIcon::Warning, BoxButtons::YesNo);
    if (answer != platform::IDYES) {
        dlg_->SetMessageLine(QStringLiteral("Operation cancelled by user"));
        return;
    }
    // The volume is checked before the question and the space after it, so the user is asked about
    // formatting before a lack of space is reported.
    if (refused(CardInitialiser::CheckSpace(facts, root))) return;
    const std::uint32_t n = CardInitialiser::SectorCount(facts.freeBytes, dlg_->values.cardSizeLimitMb);
    const std::uint32_t reserve = CardInitialiser::ReserveSectors(facts.freeBytes);
    // The signature sector is built here on the UI thread, because it needs the pickers, and is
    // shared with the job, which runs after this method has returned.
    auto sector0 = std::make_shared<std::array<std::uint8_t, platform::kSectorBytes>>();
    CardInitialiser::BuildSignature(sector0->data(), n, ValidateBeginEnd());
    auto result = std::make_shared<CardInitialiser::Result>();
    auto state = std::make_shared<CardState>();
    // The end handlers test this pointer because it turns null if the dialog is destroyed before
    // they run.
    QPointer<CPontrixDlg> dlg(dlg_);
    dlg_->StartCardWork(
        QStringLiteral("Initialise CF"),
        [=](const CPontrixDlg::CardWork& work) {
            *result = CardInitialiser::Write(root, sector0->data(), n, reserve, work.stop, ToMessageLine(work));
            // The state is read back from the new file only after a successful write, and still on
            // the worker, so the UI thread does no card reading for it.
            if (result->ok) *state = ReportCardState(root + "DATA.DAT");
            return Q(result->message);
        },
        [=] {
            if (!dlg) return;
            if (!result->box.empty()) ShowMessageBox(dlg, Q(result->box), BoxIcon::Warning);
            // The state box needs both a successful write and a report without an error. Otherwise
            // the user sees the message line and, if the result has one, the warning box.
            if (result->ok && state->error.empty()) {
                QString text = Q(state->text);
                // The report separates lines with "\n\r"; the box gets plain line feeds.
                text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
                ShowMessageBox(dlg, text, BoxIcon::Information);
            }
        });
}

bool CardPrepCommands::ReadChosenCard(std::string& path, CardHeader& header) {
    if (!ChosenCardPath(QStringLiteral("No file selected"), path)) return false;
    // The header is read directly on the UI thread, before any card work starts, because the
    // callers decide from it or ask further questions.
    if (!ScanCardHeader(path, header)) {
        ShowMessageBox(dlg_, QStringLiteral("Cannot read DAT file"), BoxIcon::Warning);
        return false;
    }
    return true;
}

void CardPrepCommands::OnSetBeginEnd() {
    std::string path;
    CardHeader header;
    if (!ReadChosenCard(path, header)) return;
    // Times are set only on a card without data; one that holds data has to be erased first.
    if (!header.noData) {
        ShowMessageBox(dlg_, QStringLiteral("Card has data\n\nErase card first"), BoxIcon::Warning);
        return;
    }
    card::CardTimeFields times = ValidateBeginEnd();
    times.zoneMinutes = card::TimeZoneMinutes(dlg_->values.timeZone);
    auto result = std::make_shared<CardEraser::Result>();
    QPointer<CPontrixDlg> dlg(dlg_);
    dlg_->StartCardWork(
        QStringLiteral("Set"),
        [=](const CPontrixDlg::CardWork&) {
            *result = CardEraser::SetTimes(path, times);
            return Q(result->message);
        },
        [=] {
            if (dlg && !result->box.empty()) ShowMessageBox(dlg, Q(result->box), BoxIcon::Warning);
        });
}

void CardPrepCommands::OnErase() {
    std::string path;
    CardHeader header;
    if (!ReadChosenCard(path, header)) return;
    const platform::Volume volume = platform::Volume::Of(path);
    // The question appears only when the file is not on a recognised removable volume; an
    // unrecognised volume is treated like a fixed disk. For a removable card the test
    // short-circuits and the erase goes ahead without asking.
    if (!(volume.IsValid() && volume.IsRemovable()) &&
        ShowMessageBox(dlg_,
                       QStringLiteral("You are trying to erase a file on\n non-removable media!\n\nAre you sure ?"),
                       BoxIcon::Question, BoxButtons::YesNo) != platform::IDYES)
        return;
    card::CardTimeFields times = ValidateBeginEnd();
    times.zoneMinutes = card::TimeZoneMinutes(dlg_->values.timeZone);
    auto result = std::make_shared<CardEraser::Result>();
    QPointer<CPontrixDlg> dlg(dlg_);
    dlg_->StartCardWork(
        QStringLiteral("Erase"),
        [=](const CPontrixDlg::CardWork& work) {
            *result = CardEraser::Erase(path, times, work.stop, ToMessageLine(work));
            return Q(result->message);
        },
        [=] {
            if (dlg && !result->box.empty()) ShowMessageBox(dlg, Q(result->box), BoxIcon::Warning);
        });
}

void CardPrepCommands::OnDiskFixer() {
    // The status line follows the steps of this operation, so each way out, here and in the end
    // handlers, has to put it back to "Waiting".
    dlg_->SetStatusLine(QStringLiteral("Getting input drive"));
    const QString entry = ChooseVolume();
    if (entry.isEmpty()) {
        dlg_->SetStatusLine(QStringLiteral("Waiting"));
        return;
    }
    dlg_->SetMessageLine(entry);
    dlg_->SetStatusLine(QStringLiteral("Opening input drive"));
    // "Drive /dev/sdb - 1907 Mb": the device is the second word.
    const QString name = entry.section(QLatin1Char(' '), 1, 1);
    // Both passes read through this one open device, so it is shared with the jobs. It is opened
    // before the output path is asked for, so a missing permission shows up early.
    auto volume = std::make_shared<platform::SectorFetcher>();
    if (volume->Open(Bytes(name)) < 1) {
        dlg_->SetMessageLine(QStringLiteral("Open failed"));
        dlg_->SetStatusLine(QStringLiteral("Waiting"));
        ShowMessageBox(dlg_,
                       QStringLiteral("Cannot open the disk!\n\nCheck you have administrative privileges\n\n%1")
                           .arg(Q(volume->Error())),
                       BoxIcon::Warning);
        return;
    }
    if (!volume->IsUsable()) {
        dlg_->SetMessageLine(QStringLiteral("Bad sector size of %1").arg(volume->ReportedBytesPerSector()));
        dlg_->SetStatusLine(QStringLiteral("Waiting"));
        return;
    }
    dlg_->ReadControls();
    const std::string proposal = FreeName(dlg_->values.batCallPath + "Batfile.dat");
    dlg_->SetStatusLine(QStringLiteral("Getting output path"));
    const QString chosen = ChooseOutput(Path(proposal));
    if (chosen.isEmpty()) {
        dlg_->SetStatusLine(QStringLiteral("Waiting"));
        return;
    }
    RememberOutputFolder(chosen);
    const std::string output = Bytes(chosen);
    // Writing the output to the drive being recovered could overwrite the very sectors still to be
    // copied, so such a path is refused before either pass starts.
    if (volume->Holds(output)) {
        dlg_->SetMessageLine(QStringLiteral("ERROR - The output file must not be on the drive being recovered"));
        dlg_->SetStatusLine(QStringLiteral("Waiting"));
        return;
    }
    dlg_->SetStatusLine(QStringLiteral("Pass 1 - Reading input drive"));
    // The scan carries the findings of pass 1 into pass 2. The result is reused: pass 2 overwrites
    // what pass 1 left in it.
    auto scan = std::make_shared<DiskFixer::Scan>();
    auto result = std::make_shared<DiskFixer::Result>();
    QPointer<CPontrixDlg> dlg(dlg_);
    // Runs from the end handler of pass 1. By then the dialog is no longer busy; a start made
    // while the first job still ran would be refused.
    auto writeAll = [=] {
        dlg->SetStatusLine(QStringLiteral("Pass 2 - Copying data to output file"));
        dlg->StartCardWork(
            QStringLiteral("Disk Fixer"),
            [=](const CPontrixDlg::CardWork& work) {
                *result = DiskFixer::Write(*volume, *scan, output, work.stop, ToMessageLine(work));
                // The device is closed on the worker as soon as copying ends, whether or not it
                // succeeded.
                volume->Close();
                return Q(result->message);
            },
            [=] {
                if (!dlg) return;
                // The recovered file becomes the card file only on success, so the next operation
                // can work on it at once.
                if (result->ok) dlg->SetCardFile(chosen);
                dlg->SetStatusLine(QStringLiteral("Waiting"));
            });
    };
    dlg_->StartCardWork(
        QStringLiteral("Disk Fixer"),
        [=](const CPontrixDlg::CardWork& work) {
            *result = DiskFixer::ScanVolume(*volume, work.stop, ToMessageLine(work), *scan);
            return Q(result->message);
        },
        [=] {
            if (!dlg) return;
            // A failed scan needs no box here: the job's returned text is already in the message
            // line.
            if (!result->ok) {
                dlg->SetStatusLine(QStringLiteral("Waiting"));
                return;
            }
            dlg->SetStatusLine(QStringLiteral("Pass 1 done, reporting"));
            const std::string report = DiskFixer::ReportText(*scan);
            if (report.empty()) {
                ShowMessageBox(dlg, QString::fromLatin1(DiskFixer::kNoDataText), BoxIcon::Warning);
                // The scan's own closing text reached the message line before this handler ran, so
                // this replaces it.
                dlg->SetMessageLine(QStringLiteral("No data found, operation aborted"));
                dlg->SetStatusLine(QStringLiteral("Waiting"));
                return;
            }
            if (ShowMessageBox(dlg, Q(report), BoxIcon::Information, BoxButtons::YesNo) != platform::IDYES) {
                dlg->SetMessageLine(QStringLiteral("Operation cancelled by user"));
                dlg->SetStatusLine(QStringLiteral("Waiting"));
                return;
            }
            writeAll();
        });
}

// A single pass with no report question. The closing message is the whole outcome: the card file
// stays the original and the output folder is not remembered, unlike in OnFileFixer.
void CardPrepCommands::OnBadResynchTimes() {
    std::string input;
    QString chosen;
    if (!ChooseFileRepairPaths(input, chosen)) return;
    const std::string output = Bytes(chosen);
    dlg_->StartCardWork(QStringLiteral("Bad Resynch Times"), [=](const CPontrixDlg::CardWork& work) {
        return Q(RepairResynchTimes(input, output, work.stop, ToMessageLine(work)).message);
    });
}

void CardPrepCommands::OnFileFixer() {
    std::string input;
    QString chosen;
    if (!ChooseFileRepairPaths(input, chosen)) return;
    RememberOutputFolder(chosen);
    const std::string output = Bytes(chosen);
    // The card the file came from bounds its sector numbers.
    const platform::Volume volume = platform::Volume::Of(input);
    // The limit is the number of whole sectors on the volume. If the volume is unknown or smaller
    // than one sector it becomes 4294967296, the number of values 32 bits can hold, so that the
    // limit is never zero.
    const std::uint64_t limit = volume.IsValid() && volume.TotalBytes() >= platform::kSectorBytes
                                    ? volume.TotalBytes() / platform::kSectorBytes
                                    : (std::uint64_t{1} << 32);
    auto scan = std::make_shared<FileFixer::Scan>();
    auto result = std::make_shared<FileFixer::Result>();
    QPointer<CPontrixDlg> dlg(dlg_);
    // The second pass, started by the scan's end handler after Yes. It reads the input again,
    // guided by the shared scan.
    auto writeAll = [=] {
        dlg->StartCardWork(
            QStringLiteral("File Fixer"),
            [=](const CPontrixDlg::CardWork& work) {
                *result = FileFixer::Write(input, *scan, output, work.stop, ToMessageLine(work));
                return Q(result->message);
            },
            [=] {
                // After a failure or a stop without success the job's text in the message line is
                // all the user gets, and the card file stays as it was.
                if (!dlg || !result->ok) return;
                ShowMessageBox(dlg, Q(FileFixer::FinalText(result->written)), BoxIcon::Information);
                dlg->SetCardFile(chosen);
            });
    };
    dlg_->StartCardWork(
        QStringLiteral("File Fixer"),
        [=](const CPontrixDlg::CardWork& work) {
            *result = FileFixer::ScanFile(input, limit, work.stop, ToMessageLine(work), *scan);
            return Q(result->message);
        },
        [=] {
            if (!dlg || !result->ok) return;
            const std::string report = FileFixer::ReportText(*scan);
            // An empty report means the scan found nothing to write, so the user is told and no
            // output is started.
            if (report.empty()) {
                ShowMessageBox(dlg, QStringLiteral("Scanned input file\n\nNo data found\nAborting process"),
                               BoxIcon::Warning);
                dlg->SetMessageLine(QStringLiteral("No data found, operation aborted"));
                return;
            }
            if (ShowMessageBox(dlg, Q(report), BoxIcon::Information, BoxButtons::YesNo) != platform::IDYES) {
                dlg->SetMessageLine(QStringLiteral("Operation cancelled by user"));
                return;
            }
            writeAll();
        });
}
