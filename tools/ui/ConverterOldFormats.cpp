/*
 * Dialog that rewrites the old-format ZC files of one folder in place. The folder is kept in a
 * file-level string, so it outlasts each dialog object. The conversion runs on the UI thread
 * inside OnRun; FixOldFormats calls back before each file, and that callback handles pending
 * events, shows the counts and passes on a stop. The flags running_ and stop_ link the button
 * clicks to that loop.
 */
#include "tools/ui/ConverterOldFormats.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/ui/FolderChooser.h"
#include "display/ui/CallViewCommandIds.h"
#include "platform/ui/MessageBox.h"
#include "tools/ZcTreeConverter.h"

namespace {

std::string remembered;  // the fixer works on this folder, for the life of the program

// Paths are kept as the file system's bytes and decoded only for display; the chooser's result
// goes back through encodeName.
QString Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

}  // namespace

ConverterOldFormats::ConverterOldFormats(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Fix old formats"));
    // Held in a replaceable function; an empty result stands for a cancelled choice, which
    // OnChange relies on.
    chooseFolder = [this](const std::string& start) {
        FolderChooser chooser(this);
        chooser.title = QStringLiteral("Select Folder in which to convert files");
        chooser.selectedPath = Shown(start);
        if (chooser.exec() != 1) return std::string();
        return QFile::encodeName(chooser.selectedPath).toStdString();
    };
    auto* top = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Source folder"));
    auto* row = new QHBoxLayout(box);
    folder_ = new QLabel;
    change_ = new QPushButton(QStringLiteral("Change"));
    row->addWidget(folder_, 1);
    row->addWidget(change_);
    top->addWidget(box);
    top->addWidget(new QLabel(QStringLiteral("Status")));
    status_ = new QLabel;
    top->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"));
    quit_ = new QPushButton(QStringLiteral("Quit"));
    for (QPushButton* b : {run_, quit_}) {
        // Buttons in a QDialog are auto-default unless told otherwise, so Enter could press Run.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    top->addLayout(buttons);
    connect(run_, &QPushButton::clicked, this, &ConverterOldFormats::OnRun);
    connect(change_, &QPushButton::clicked, this, &ConverterOldFormats::OnChange);
    connect(quit_, &QPushButton::clicked, this, [this] {
        // Quit can arrive while OnRun is handling events. The flag ends the loop before the next
        // file; the dialog stays alive meanwhile, because exec returns only after OnRun has.
        stop_ = true;
        accept();
    });
    ShowFolder();
}

void ConverterOldFormats::RegisterCommand() {
    // Only a key: the menu's "Period Files" is the KORVO converter's.
    MainWindowTools::Register({{.first = cmd::kCtrlCloseBracket, .keys = "Ctrl+]"}, 195, [] {
                                   ConverterOldFormats dlg;
                                   dlg.exec();
                               }});
}

const std::string& ConverterOldFormats::Folder() const { return remembered; }
QString ConverterOldFormats::StatusText() const { return status_->text(); }
QString ConverterOldFormats::FolderText() const { return folder_->text(); }

void ConverterOldFormats::ShowFolder() {
    // Shortens a copy, so the remembered path stays complete.
    PathString shown(remembered);
    shown.ShortenForDisplay(50);
    folder_->setText(Shown(shown));
}

void ConverterOldFormats::OnChange() {
    const std::string picked = chooseFolder(remembered);
    if (picked.empty()) {
        platform::ShowMessageBox(this, QStringLiteral("Cancelled by user"), platform::BoxIcon::Warning);
        return;
    }
    PathString folder(picked);
    // FixOldFormats joins folder and name directly: without the separator "/d/calls" and "a.05#"
    // would give "/d/callsa.05#".
    folder.AddTrailingBackslash();
    remembered = folder;
    ShowFolder();
}

void ConverterOldFormats::OnRun() {
    // The same button starts and stops. A second click arrives nested inside the first call,
    // through processEvents, so it only sets the flag and returns.
    if (running_) {
        stop_ = true;
        return;
    }
    running_ = true;
    stop_ = false;
    run_->setText(QStringLiteral("Stop"));
    status_->clear();
    // Each way out after this point must call it, or the button would keep reading "Stop" and the
    // next click would not start a run.
    const auto end = [this] {
        run_->setText(QStringLiteral("Run"));
        running_ = stop_ = false;
    };
    if (platform::ShowMessageBox(this,
                                 QStringLiteral("Warning!\n\nThis process cannot be reversed!\nPlease make sure you "
                                                "only do this to copies\n\nAre you sure you wish to continue?"),
                                 platform::BoxIcon::None, platform::BoxButtons::YesNo) != platform::IDYES) {
        status_->setText(QStringLiteral("Cancelled by user"));
        end();
        return;
    }
    if (remembered.empty()) {
        status_->setText(QStringLiteral("No files to convert"));
        end();
        return;
    }
    ZcTreeConverter::OldFormatCounts counts;
    const bool finished = ZcTreeConverter::FixOldFormats(
        remembered, counts, [this](const ZcTreeConverter::OldFormatCounts& c, const std::string& name) {
            QCoreApplication::processEvents();  // the Stop click and painting
            if (stop_) return false;
            // The counts cover the files before this one: with three done, one of them old and two
            // fixed, the line reads "Found 3, Failed 0, Old 1, Fixed 2, " and then the fourth
            // name.
            status_->setText(
                QString::asprintf("Found %d, Failed %d, Old %d, Fixed %d, ", c.found, c.failed, c.old, c.fixed) +
                Shown(name));
            return true;
        });
    // After a stop the counts give way to the message, though files already rewritten stay
    // rewritten.
    status_->setText(finished ? QString::asprintf("Found %d, Failed %d, Old %d, Fixed %d Finished", counts.found,
                                                  counts.failed, counts.old, counts.fixed)
                              : QStringLiteral("Stopped by user"));
    end();
}
