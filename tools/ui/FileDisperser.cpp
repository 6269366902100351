/*
 * Keeps the folder and option choices in plain members and mirrors them in the controls: a click
 * on an option goes through ReadControls, a click on a folder button through ChooseFolder, and
 * both end in ShowFolders. OnRun copies the choices into DispersalOptions and, once job_.Begin
 * accepts them, starts stepper_, whose ticks call StepJob until job_.Step returns false or
 * stopAsked_ is set. Finishing, stopping and closing all leave through EndJob, which undoes what
 * OnRun set up (timer, button text, wait cursor), so it must run exactly once per started job.
 */
#include "tools/ui/FileDisperser.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "core/ui/FolderChooser.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/ViewToolDialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"

namespace {

// Bounds the work between two returns to the event loop. A click on Stop is seen only between
// ticks, so raising this makes the window answer later.
constexpr int kFilesPerTick = 8;

// An existing folder is kept and gets a final slash if it lacks one, so "/data/n1" becomes
// "/data/n1/"; any other path is taken for a file and loses its name. Empty stays empty, which the
// constructor takes as having no current folder.
std::string FolderOf(const std::string& path) {
    if (path.empty()) return {};
    if (PathString(path).FolderExists()) return path.back() == '/' ? path : path + '/';
    return PathString(path).RemoveFileName();
}

// Decodes the bytes first so that ShortenForDisplay gets UTF-8, which is what fromStdString
// expects back. The result may be shortened, so it is for labels only and must not be used as a
// path.
QString Shown(const std::string& folder) {
    PathString text(QFile::decodeName(QByteArray::fromStdString(folder)).toStdString());
    return QString::fromStdString(text.ShortenForDisplay(65));
}

QString Counter(const char* name, int value) { return QString::asprintf("%s%8d", name, value); }

}  // namespace

// An action outside 0 to 2, such as a stored 7, becomes 0. The radio buttons have just these ids,
// and actions_->button() returns null for an id it does not know.
FileDisperser::FileDisperser(const std::string& currentPath, const std::string& lastSource, bool includeSubfolders,
                             const std::string& lastDestination, int action, bool ignorePrefixes, QWidget* parent)
    : QDialog(parent),
      currentFolder_(FolderOf(currentPath)),
      lastSource_(lastSource),
      lastDestination_(lastDestination),
      includeSubfolders_(includeSubfolders),
      action_(action >= 0 && action <= 2 ? action : 0),
      ignorePrefixes_(ignorePrefixes) {
    setWindowTitle(QStringLiteral("Disperse Files"));
    auto* layout = new QVBoxLayout(this);

    // Fills the label and button members through references. The click handler outlives the
    // constructor, so it captures source and i by value; makeGroup itself captures by reference
    // and may be used only in here.
    auto makeGroup = [&](const char* title, QLabel*& text, QPushButton*(&buttons)[3], bool source) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        auto* grid = new QGridLayout(box);
        text = new QLabel(box);
        text->setMinimumWidth(420);
        grid->addWidget(text, 0, 0, 1, 3);
        const char* names[3] = {"Current", "Last Used", "Other"};
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new QPushButton(QString::fromLatin1(names[i]), box);
            // A click flips a checkable button by itself; ShowFolders then sets all three again
            // from the paths, so the pressed state shows which folder is in use rather than what
            // was clicked last.
            buttons[i]->setCheckable(true);
            grid->addWidget(buttons[i], 1, i);
            connect(buttons[i], &QPushButton::clicked, this, [this, source, i] { ChooseFolder(source, i); });
        }
        layout->addWidget(box);
        return box;
    };
    makeGroup("From", fromText_, from_, true);
    toGroup_ = makeGroup("To", toText_, to_, false);

    auto* actionBox = new QGroupBox(QStringLiteral("Action"), this);
    auto* actionRow = new QHBoxLayout(actionBox);
    actions_ = new QButtonGroup(this);
    const char* actionNames[3] = {"List File", "Copy", "Move"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(actionNames[i]), actionBox);
        // The button id is the action number itself, which is how ReadControls can take
        // checkedId() unchanged.
        actions_->addButton(radio, i);
        actionRow->addWidget(radio);
    }
    actions_->button(action_)->setChecked(true);
    connect(actions_, &QButtonGroup::idClicked, this, [this] { ReadControls(); });
    layout->addWidget(actionBox);

    subfolders_ = new QCheckBox(QStringLiteral("Include Subfolders"), this);
    subfolders_->setChecked(includeSubfolders_);
    connect(subfolders_, &QCheckBox::clicked, this, [this] { ReadControls(); });
    prefixes_ = new QCheckBox(QStringLiteral("Ignore prefixes"), this);
    prefixes_->setChecked(ignorePrefixes_);
    connect(prefixes_, &QCheckBox::clicked, this, [this] { ReadControls(); });
    layout->addWidget(subfolders_);
    layout->addWidget(prefixes_);

    folderCount_ = new QLabel(QStringLiteral(" N Folders"), this);
    fileCount_ = new QLabel(QStringLiteral(" N Files"), this);
    layout->addWidget(folderCount_);
    layout->addWidget(fileCount_);

    auto* buttons = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"), this);
    run_->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addStretch();
    buttons->addWidget(run_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(run_, &QPushButton::clicked, this, &FileDisperser::OnRun);
    connect(close, &QPushButton::clicked, this, &FileDisperser::reject);

    // A zero interval fires whenever the event loop has nothing else pending, so clicks and
    // repaints get through between two batches.
    stepper_.setInterval(0);
    connect(&stepper_, &QTimer::timeout, this, &FileDisperser::StepJob);

    // The two preferences run in opposite order: the source prefers the current folder, the
    // destination the last used one. With current "/n1/", last source "/n0/" and last destination
    // "/sp/" the dialog opens on "/n1/" to "/sp/"; without a last destination both are "/n1/".
    source_ = !currentFolder_.empty() ? currentFolder_ : lastSource_;
    destination_ = !lastDestination_.empty() ? lastDestination_ : currentFolder_;
    ShowFolders();
}

FileDisperser::~FileDisperser() { job_.Stop(); }

QAbstractButton* FileDisperser::ActionButton(int action) const { return actions_->button(action); }

// Returned by reference so that a caller can assign to it. While it is empty, ChooseFolder opens
// the real dialog.
FileDisperser::FolderAsker& FileDisperser::AskFolder() {
    static FolderAsker asker;
    return asker;
}

std::function<int(FileDisperser&)>& FileDisperser::DialogRunner() {
    static std::function<int(FileDisperser&)> runner;
    return runner;
}

// OnRun calls this too, because a control set by program code emits no clicked signal and the
// members would otherwise be out of date.
void FileDisperser::ReadControls() {
    action_ = actions_->checkedId();
    includeSubfolders_ = subfolders_->isChecked();
    ignorePrefixes_ = prefixes_->isChecked();
    ShowFolders();
}

void FileDisperser::ShowFolders() {
    fromText_->setText(QStringLiteral("From: ") + Shown(source_));
    toText_->setText(QStringLiteral("To: ") + Shown(destination_));
    // An empty folder matches nothing, so Other is pressed even if the current or last folder is
    // empty as well. Current and Last Used are both pressed when they are the same folder. The
    // comparison is by exact text, so a differing final slash counts as another folder.
    auto press = [](QPushButton*(&buttons)[3], const std::string& folder, const std::string& current,
                    const std::string& last) {
        const bool isCurrent = !folder.empty() && folder == current;
        const bool isLast = !folder.empty() && folder == last;
        buttons[0]->setChecked(isCurrent);
        buttons[1]->setChecked(isLast);
        buttons[2]->setChecked(!isCurrent && !isLast);
    };
    press(from_, source_, currentFolder_, lastSource_);
    press(to_, destination_, currentFolder_, lastDestination_);
    toGroup_->setEnabled(action_ != DispersalOptions::kListFile);
}

// which is 0 for Current and 1 for Last Used; any other value asks the user. The question works on
// a copy, so cancelling leaves the chosen folder as it was.
void FileDisperser::ChooseFolder(bool source, int which) {
    std::string& folder = source ? source_ : destination_;
    if (which == 0) {
        folder = currentFolder_;
    } else if (which == 1) {
        folder = source ? lastSource_ : lastDestination_;
    } else {
        const QString title = source ? QStringLiteral("Choose source folder for dispersal")
                                     : QStringLiteral("Choose destination folder for dispersal");
        std::string chosen = folder;
        bool ok = false;
        if (AskFolder()) {
            ok = AskFolder()(this, title, chosen);
        } else {
            FolderChooser chooser(this);
            chooser.title = title;
            chooser.selectedPath = QFile::decodeName(QByteArray::fromStdString(folder));
            ok = chooser.exec() == QDialog::Accepted;
            chosen = QFile::encodeName(chooser.selectedPath).toStdString();
        }
        if (ok) folder = chosen;
    }
    // A chosen "/n2" becomes "/n2/"; an empty folder stays empty instead of turning into the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // Needed after a cancelled question as well, since the click has already flipped the button.
    ShowFolders();
    run_->setFocus();
}

void FileDisperser::ShowCounts(bool started) {
    if (!started) {
        folderCount_->setText(QStringLiteral(" N Folders"));
        fileCount_->setText(QStringLiteral(" N Files"));
        return;
    }
    folderCount_->setText(Counter(" N Folders   ", job_.Folders()));
    fileCount_->setText(Counter(" N Files     ", job_.Files()));
}

void FileDisperser::OnRun() {
    // While a job runs, the button only leaves a request; StepJob acts on it at its next tick, so
    // the job is not stopped in the middle of a step.
    if (job_.Running()) {
        stopAsked_ = true;
        return;
    }
    ReadControls();
    DispersalOptions options;
    options.source = source_;
    options.destination = destination_;
    options.includeSubfolders = includeSubfolders_;
    options.action = action_;
    options.ignorePrefixes = ignorePrefixes_;
    // A request left from an earlier stopped job would end the new one at its first tick.
    stopAsked_ = false;
    // A refused start returns before the button, cursor and timer are changed, so there is nothing
    // for EndJob to undo.
    if (!job_.Begin(options)) {
        platform::ShowMessageBox(this, QString::fromStdString(job_.ErrorText()));
        return;
    }
    run_->setText(QStringLiteral("Stop"));
    // Override cursors form a stack, so this call needs exactly one restoreOverrideCursor, which
    // EndJob makes.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowCounts(true);
    stepper_.start();
}

// Runs at most kFilesPerTick steps and then updates the counters once. Twenty successful steps
// take ticks of 8, 8 and 4, and the step that returns false ends the job within the third.
void FileDisperser::StepJob() {
    for (int i = 0; i < kFilesPerTick; ++i) {
        if (stopAsked_) {
            // The job and timer are stopped before the message appears, so that no tick can arrive
            // while the box is open.
            job_.Stop();
            EndJob();
            platform::ShowMessageBox(this, QStringLiteral("Process aborted by user"));
            return;
        }
        if (!job_.Step()) {
            EndJob();
            return;
        }
    }
    ShowCounts(true);
}

// Callers must have a started job that is over or stopped. The timer goes first because the report
// at the end may open a message box.
void FileDisperser::EndJob() {
    stepper_.stop();
    ShowCounts(true);
    run_->setText(QStringLiteral("Run"));
    QApplication::restoreOverrideCursor();
    // A stop by the button gets its own message from StepJob and no report. Closing the dialog
    // does not set the flag, so problems gathered until then are still shown.
    if (stopAsked_) return;
    QString problems;
    // Left out when there is an error text, which is then reported instead.
    if (job_.ErrorText().empty() && job_.FilesFound() == 0)
        problems += QStringLiteral("No ZC files found in ") + QFile::decodeName(QByteArray::fromStdString(source_)) +
                    QLatin1Char('\n');
    if (!job_.ErrorText().empty()) problems += QString::fromStdString(job_.ErrorText()) + QLatin1Char('\n');
    if (!job_.RefusedCodes().empty()) {
        problems += QStringLiteral("Species codes that cannot name a folder were skipped:\n");
        // Two decoders are needed here: the path is in the file system's encoding, the species
        // code in Windows-1252.
        for (const FileDispersal::Refusal& r : job_.RefusedCodes())
            problems += QStringLiteral("  ") + QFile::decodeName(QByteArray::fromStdString(r.path)) +
                        QStringLiteral(": \"") + platform::FromWindows1252(r.code) + QStringLiteral("\"\n");
    }
    if (!job_.Unreadable().empty()) {
        problems += QStringLiteral("Files that could not be read:\n");
        for (const std::string& u : job_.Unreadable())
            problems += QStringLiteral("  ") + QFile::decodeName(QByteArray::fromStdString(u)) + QLatin1Char('\n');
    }
    if (!problems.isEmpty()) platform::ShowMessageBox(this, problems.trimmed(), platform::BoxIcon::Warning);
}

// Ends a running job first, so that the timer and wait cursor do not outlast the window. Without a
// job EndJob must not run, as it would restore a cursor that was never set.
void FileDisperser::reject() {
    if (job_.Running()) {
        job_.Stop();
        EndJob();
    }
    QDialog::reject();
}

void FileDisperser::RegisterCommand() {
    ViewToolDialogs::Register(cmd::kDisperseFiles, [](QuenfelView& view) {
        VRconfiguration& c = theConfiguration;
        // A view without a selector gives an empty path, and the dialog then starts from the last
        // used source.
        const std::string current = view.Selector() ? view.Selector()->GetCurrentPath() : std::string();
        FileDisperser dialog(current, c.PathLatestDispersalFrom, c.DispersalIncludeSubfolders != 0,
                             c.PathLatestDispersalTo, c.DispersalAction, false, &view);
        if (DialogRunner())
            DialogRunner()(dialog);
        else
            dialog.exec();
        // Stored whatever the button.
        c.PathLatestDispersalFrom = dialog.Source();
        c.DispersalIncludeSubfolders = dialog.IncludeSubfolders() ? 1 : 0;
        c.PathLatestDispersalTo = dialog.Destination();
        c.DispersalAction = dialog.Action();
        c.DispersalIgnoresPrefixes = dialog.IgnorePrefixes() ? 1 : 0;
    });
}
