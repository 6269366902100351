/*
 * Runs the splitting of a folder, or its reversal, with the choice of copying or moving. Open asks
 * for the folder, builds the dialog from the remembered settings and stores the Copy/Move choice
 * afterwards. OnRun reads the dialog's settings, starts the job with copies of them and shows its
 * result when it has finished. One class serves both directions; unsplit_ selects the window title
 * and the FolderSplitter call.
 */
#include "tools/ui/DlgFolderSplitter.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "platform/ui/MessageBox.h"
#include "tools/FolderSplitter.h"
#include "tools/ui/DLGunsplitter.h"

namespace {

struct Remembered {
    std::string folder;
    bool move = false;
};

// Splitting and unsplitting each have their own remembered settings, so a folder chosen for one is
// not offered for the other.
Remembered& LastSplit() {
    static Remembered r;
    return r;
}

Remembered& LastUnsplit() {
    static Remembered r;
    return r;
}

// Dialog is the class to open; it must be constructible from a folder and the move flag, and have
// MoveChosen.
template <class Dialog>
void Open(Remembered& last, const QString& title) {
    const QString chosen = FolderJobDlg::PickFolder(nullptr, title, FolderJobDlg::Shown(last.folder));
    // Cancelling does not end the command: the dialog still opens, with the folder from last time.
    // If there has been none, the folder is empty and OnRun refuses to start.
    if (chosen.isEmpty()) {
        platform::ShowMessageBox(nullptr, QStringLiteral("Cancelled by user"), platform::BoxIcon::Warning);
    } else {
        PathString folder(FolderJobDlg::Bytes(chosen));
        folder.AddTrailingBackslash();
        last.folder = folder;
    }
    Dialog dlg(last.folder, last.move);
    dlg.exec();
    // Kept however the dialog was closed, and even when nothing was run.
    last.move = dlg.MoveChosen();
}

}  // namespace

// The public form always splits; DLGunsplitter reaches the other direction through the protected
// constructor.
DlgFolderSplitter::DlgFolderSplitter(const std::string& folder, bool move, QWidget* parent)
    : DlgFolderSplitter(false, folder, move, parent) {}

DlgFolderSplitter::DlgFolderSplitter(bool unsplit, const std::string& folder, bool move, QWidget* parent)
    : FolderJobDlg(parent), unsplit_(unsplit), folder_(folder) {
    setWindowTitle(unsplit ? QStringLiteral("Unsplitting Folder") : QStringLiteral("Splitting Folder"));
    SetButtonTexts(QStringLiteral("GO"), QStringLiteral("STOP"), QStringLiteral("Close"));
    folderText_ = new QLabel(Shown(folder_));
    Body()->addWidget(folderText_);
    auto* box = new QGroupBox;
    auto* row = new QHBoxLayout(box);
    copy_ = new QRadioButton(QStringLiteral("Copy"));
    move_ = new QRadioButton(QStringLiteral("Move"));
    row->addWidget(copy_);
    // Exactly one button is checked from the start, so MoveChosen, which looks at the Move button
    // alone, is enough to tell the two apart.
    row->addWidget(move_);
    (move ? move_ : copy_)->setChecked(true);
    Body()->addWidget(box);
}

bool DlgFolderSplitter::MoveChosen() const { return move_->isChecked(); }

void DlgFolderSplitter::RegisterCommands() {
    MainWindowTools::Register({{.first = cmd::kSplitFolder, .text = "&Split folder", .menu = "&Tools|Folder"}, 140, [] {
                                   Open<DlgFolderSplitter>(LastSplit(), QStringLiteral("Select Folder to Split"));
                               }});
    MainWindowTools::Register({{.first = cmd::kUnsplitFolder, .text = "&UnSplit folder", .menu = "&Tools|Folder"},
                               150,
                               [] { Open<DLGunsplitter>(LastUnsplit(), QStringLiteral("Select Folder to Unsplit")); }});
}

void DlgFolderSplitter::OnRun() {
    if (folder_.empty()) {
        platform::ShowMessageBox(this, QStringLiteral("No folder chosen"), platform::BoxIcon::Warning);
        return;
    }
    // The settings are read before the job starts, so the job itself does not touch the radio
    // buttons.
    const bool move = MoveChosen();
    // Held by both functions below, so the result outlives OnRun and is still there when the
    // second one shows it.
    auto result = std::make_shared<FolderSplitter::Result>();
    const std::string folder = folder_;
    const bool unsplit = unsplit_;
    StartJob(
        [this, result, folder, move, unsplit] {
            auto progress = [this](const std::string& status) { return Progress(status); };
            *result = unsplit ? FolderSplitter::Unsplit(folder, move, progress)
                              : FolderSplitter::Split(folder, move, progress);
        },
        [this, result] {
            SetStatus(Shown(result->status));
            if (!result->message.empty()) platform::ShowMessageBox(this, Shown(result->message));
        });
}
