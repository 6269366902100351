/*
 * Builds the converter window and runs one conversion from its Run button. The menu command fixes
 * the source and target kinds at construction, and the source kind then selects the file filter,
 * the title word and the settings entry that remembers the path. OnSource fills that path, and
 * OnRun hands it to a KORVOconverter that calls back for status text, message boxes and a stop
 * check. OnRun can be entered a second time while its first call is still converting, so running_
 * and stop_ carry the state between the two calls.
 */
#include "devices/ui/KORVOconverterDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"

namespace {

// Reads the bytes as Latin-1, which suits the texts shown here; file names go through
// QFile::decodeName instead, because their encoding is the platform's.
QString Q(const std::string& s) { return QString::fromLatin1(s.c_str()); }

// What the open dialog needs for one source kind. Both pointers refer to string literals, so
// nothing has to be freed.
struct SourceLook {
    const char* extension;
    const char* filter;
};

// Any kind without its own case gets the Moistrix look. The empty extension of the raw serial kind
// makes OnSource leave the default suffix unset.
SourceLook LookOf(int kind) {
    switch (kind) {
    case KORVOconverter::RawSerial: return {"", "Raw Serial KORVO files (*)"};
    case KORVOconverter::CfDatFile: return {"dat", "CF KORVO dat files (*.dat *.DAT)"};
    case KORVOconverter::VplPeriodFile: return {"_VPL.txt", "VPL period files (*.txt *.TXT)"};
    case KORVOconverter::ElkLogger: return {"txt", "ELK weather files (*.txt *.TXT)"};
    default: return {"txt", "Moistrix weather files (*.txt *.TXT)"};
    }
}

}  // namespace

KORVOconverterDlg::KORVOconverterDlg(int sourceKind, int targetKind, QWidget* parent)
    : QDialog(parent), source_(sourceKind), target_(targetKind) {
    auto* top = new QVBoxLayout(this);
    sourceText_ = new QLabel(QStringLiteral("No File Selected"), this);
    statusText_ = new QLabel(QStringLiteral("No Source Selected"), this);
    auto* group = new QGroupBox(QStringLiteral("Choose"), this);
    auto* gl = new QHBoxLayout(group);
    sourceButton_ = new QPushButton(QStringLiteral("Source"), group);
    gl->addWidget(sourceButton_);
    gl->addWidget(sourceText_, 1);
    top->addWidget(group);
    top->addWidget(statusText_);
    auto* buttons = new QHBoxLayout;
    runButton_ = new QPushButton(QStringLiteral("Run"), this);
    quitButton_ = new QPushButton(QStringLiteral("Quit"), this);
    buttons->addStretch(1);
    buttons->addWidget(runButton_);
    buttons->addWidget(quitButton_);
    top->addLayout(buttons);
    sourceText_->setMinimumWidth(420);
    connect(sourceButton_, &QPushButton::clicked, this, &KORVOconverterDlg::OnSource);
    connect(runButton_, &QPushButton::clicked, this, &KORVOconverterDlg::OnRun);
    // stop_ is set before the dialog closes, so a conversion still running in OnRun ends at its
    // next stop check. The click can arrive from inside that conversion, and exec() returns only
    // after OnRun has unwound, so the dialog outlives the converter that refers to it.
    connect(quitButton_, &QPushButton::clicked, this, [this] {
        stop_ = true;
        reject();
    });

    const std::string from = KORVOconverter::SourceName(source_);
    const std::string to = KORVOconverter::TargetName(target_);
    // The title groups the five kinds under three words: both logger kinds read "Weather", the
    // period kind reads "Period", and the two left over read "KORVO".
    const char* kind = source_ == KORVOconverter::VplPeriodFile                                              ? "Period"
                       : (source_ == KORVOconverter::ElkLogger || source_ == KORVOconverter::MoistrixLogger) ? "Weather"
                                                                                                             : "KORVO";
    setWindowTitle(QStringLiteral("%1 file converter: from %2 to %3").arg(kind, Q(from), Q(to)));
    sourcePath_ = SavedPath();
    ShowSource();
    statusText_->setText(sourcePath_.empty() ? QStringLiteral("No starting directory selected") : QString());
}

// Returns a reference into the global settings, so the same lookup serves the constructor for
// reading and OnSource for writing. A new source kind needs its own case here, or it shares the
// Moistrix entry.
std::string& KORVOconverterDlg::SavedPath() {
    VRconfiguration& c = theConfiguration;
    switch (source_) {
    case KORVOconverter::RawSerial: return c.KORVOConverterSourcePathRAWSERIAL;
    case KORVOconverter::CfDatFile: return c.KORVOConverterSourcePathDAT;
    case KORVOconverter::VplPeriodFile: return c.KORVOConverterSourcePathVPL;
    case KORVOconverter::ElkLogger: return c.KORVOConverterSourcePathELK;
    default: return c.KORVOConverterSourcePathMoistrix;
    }
}

void KORVOconverterDlg::RegisterCommands() {
    const char* converter = "&Tools|Converter";
    const struct {
        CommandItem item;
        int order, source, target;
    } commands[] = {
        {{.first = cmd::kKorvoRawToDetail, .text = "KORVO: raw to detail", .menu = converter},
         90,
         KORVOconverter::RawSerial,
         KORVOconverter::FullDetailText},
        {{.first = cmd::kKorvoDatToDetail, .text = "KORVO: DAT to detail", .menu = converter},
         100,
         KORVOconverter::CfDatFile,
         KORVOconverter::FullDetailText},
        {{.first = cmd::kKorvoPeriodFiles, .text = "Period Files", .menu = "&Tools|Converter|Legacy"},
         130,
         KORVOconverter::VplPeriodFile,
         KORVOconverter::LegacyPeriod},
        {{.first = cmd::kWeatherElkToQuenfel, .text = "Weather: Elk to Quenfel", .menu = converter},
         110,
         KORVOconverter::ElkLogger,
         KORVOconverter::QuenfelWeather},
        {{.first = cmd::kWeatherMoistrixToQuenfel, .text = "Weather: Moistrix to Quenfel", .menu = converter},
         120,
         KORVOconverter::MoistrixLogger,
         KORVOconverter::QuenfelWeather},
    };
    // Each lambda copies the two kinds, because the local array is gone by the time the command
    // runs. The dialog lives on the stack of the command, and exec() holds it there until it is
    // closed.
    for (const auto& c : commands)
        MainWindowTools::Register({c.item, c.order, [source = c.source, target = c.target] {
                                       KORVOconverterDlg dlg(source, target);
                                       dlg.exec();
                                   }});
}

QWidget* KORVOconverterDlg::Control(int id) const {
    switch (id) {
    case kSourceText: return sourceText_;
    case kStatusText: return statusText_;
    case kSource: return sourceButton_;
    case kRun: return runButton_;
    case kQuit: return quitButton_;
    default: return nullptr;
    }
}

QString KORVOconverterDlg::SourceText() const { return sourceText_->text(); }
QString KORVOconverterDlg::StatusText() const { return statusText_->text(); }

void KORVOconverterDlg::SetFileChooserForTesting(std::function<QString(const QString&)> chooser) {
    chooser_ = std::move(chooser);
}

// Only the local copy is shortened; sourcePath_ keeps the full path that Convert and the settings
// need.
void KORVOconverterDlg::ShowSource() {
    if (sourcePath_.empty()) {
        sourceText_->setText(QStringLiteral("No File Selected"));
        return;
    }
    PathString shown(sourcePath_);
    shown.ShortenForDisplay(60);
    sourceText_->setText(QFile::decodeName(QByteArray::fromStdString(shown)));
}

void KORVOconverterDlg::SetStatus(const std::string& text) {
    statusText_->setText(Q(text));
    // Paints at once, because during a conversion the UI thread is busy in OnRun and an ordinary
    // update would wait for the next time events are served.
    statusText_->repaint();
}

void KORVOconverterDlg::OnSource() {
    const QString start = QFile::decodeName(QByteArray::fromStdString(sourcePath_));
    QString chosen;
    if (chooser_) {
        chosen = chooser_(start);
    } else {
        const SourceLook look = LookOf(source_);
        QFileDialog dialog(this, QString(), start, QString::fromLatin1(look.filter));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (*look.extension) dialog.setDefaultSuffix(QString::fromLatin1(look.extension));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front();
    }
    // Cancel leaves the earlier path, its saved entry and both texts as they were.
    if (chosen.isEmpty()) return;
    // encodeName is the inverse of the decodeName used for display and for the dialog's start, so
    // a path with non-ASCII letters survives the round trip.
    sourcePath_ = QFile::encodeName(chosen).toStdString();
    SavedPath() = sourcePath_;
    ShowSource();
    SetStatus("Source file selected");
}

// Starts a conversion, or ends the one in progress. The second click is delivered by processEvents
// inside the first call's Convert, so it only raises stop_ and returns; the first call then sees
// the flag, leaves Convert and does the clean-up.
void KORVOconverterDlg::OnRun() {
    if (running_) {
        stop_ = true;
        runButton_->setText(QStringLiteral("Run"));
        return;
    }
    SetStatus("Converting - please wait");
    stop_ = false;
    running_ = true;
    runButton_->setText(QStringLiteral("Stop"));
    // With the button off, OnSource cannot change sourcePath_ while Convert is working on it.
    sourceButton_->setEnabled(false);
    // Override cursors form a stack, so this push needs the matching restore after Convert. Both
    // test source_, which does not change after construction.
    if (source_ == KORVOconverter::VplPeriodFile) QApplication::setOverrideCursor(Qt::WaitCursor);
    // Events are served a few dozen times a second, not for every byte: the
    // window stays responsive and the conversion keeps its pace.
    QElapsedTimer served;
    served.start();
    KORVOconverter converter({[this](const std::string& t) { SetStatus(t); },
                              [this](const std::string& t) { platform::ShowMessageBox(this, Q(t)); },
                              [this, &served] {
                                  // With 30 ms between servings, events are handled at most about
                                  // 33 times a second. The timer restarts after the events are
                                  // done, so time spent in them does not count towards the next
                                  // interval. Between servings the check costs little more than
                                  // reading stop_.
                                  if (served.elapsed() >= 30) {
                                      QCoreApplication::processEvents(QEventLoop::AllEvents);
                                      served.restart();
                                  }
                                  return stop_;
                              }});
    // Returns only when the conversion has finished or stopped, so the lines below restore the
    // controls in both cases.
    converter.Convert(source_, target_, sourcePath_);
    if (source_ == KORVOconverter::VplPeriodFile) QApplication::restoreOverrideCursor();
    running_ = false;
    sourceButton_->setEnabled(true);
    runButton_->setText(QStringLiteral("Run"));
}
