// The zero-crossing view's file commands: marks, marking by label and by
// filter, stepping through the list, relabelling the marked files, copies,
// the dialogs of other parts of the program, saving and the synthesised WAV.
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/VRView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/PathString.h"
#include "core/SpeciesField.h"
#include "core/TextRules.h"
#include "core/VRconfiguration.h"
#include "core/ui/DialogFileProgress.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/MakeWaveRequest.h"
#include "display/ui/ViewToolDialogs.h"
#include "filtering/FileFilterRunner.h"
#include "formats/ViretaFile.h"
#include "platform/ui/MessageBox.h"

namespace {

// Carries out the view's commands on the file list, with selector_ holding the list, its marks and
// the current entry. Bulk mark commands change the selector and then call RefreshMarks, which
// reads entryMarked_ back from it. Relabelling and the global header change both run through
// RewriteMarkedHeaders, which edits the files in a loop, whereas changes to the current file alone
// go to PostLabel. Stepping moves the selector first and then opens the path that has become
// current. Dialogs are reached through CallViewServices and ViewToolDialogs.
constexpr int kProgressEvery = 32;
// Measured after trimming: a label of 12 characters is accepted, one of 13 is refused before any
// header is rewritten.
constexpr std::size_t kLongestLabel = 12;
// Files named in a failure message; the rest are counted.
constexpr std::size_t kNamesShown = 20;
// The header text block of a recording: tape, date, place, species, notes.
constexpr std::size_t kHeaderTextLength = 275;

QString FileText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Names the marked files a loop could not rewrite (the first ones; the rest
// are counted) in one warning; nothing when there are none.
void ReportFailedFiles(QWidget* parent, const std::vector<std::string>& failed, const char* verb) {
    if (failed.empty()) return;
    QString text = QString::asprintf("%d marked files could not be %s:\n", static_cast<int>(failed.size()), verb);
    for (std::size_t i = 0; i < failed.size() && i < kNamesShown; ++i)
        text += QStringLiteral("\n") + FileText(failed[i]);
    // With 23 failures the loop above names 20 and this line adds "... and 3 more".
    if (failed.size() > kNamesShown)
        text += QString::asprintf("\n... and %d more", static_cast<int>(failed.size() - kNamesShown));
    platform::ShowMessageBox(parent, text, platform::BoxIcon::Warning);
}

// The wait cursor while a file loop runs on the UI thread.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so a copy would take one off a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Loads every marked file of the selector, lets `change` edit its header
// text and writes the header back, under the wait cursor and a progress
// box. A path is the selector's base folder followed by the entry, as for
// every other entry of the list. Returns the number of files rewritten;
// the files that could not be read or written go to `failed`.
int RewriteMarkedHeaders(QWidget* parent, FileSelectorLink& selector, const std::function<void(SpeciesField&)>& change,
                         std::vector<std::string>& failed) {
    WaitCursor wait;
    DialogFileProgress progress(parent);
    progress.Create();
    const std::string base = selector.GetBaseFolder();
    int rewritten = 0;
    int k = 0;
    selector.ResetMarkedIterator();
    // An empty name ends the walk. k advances in the loop header, so a file skipped by continue
    // still counts towards the progress text, which is renewed at files 0, 32, 64 and so on.
    for (std::string name = selector.GetNextMarkedFile(); !name.empty(); name = selector.GetNextMarkedFile(), ++k) {
        if (k % kProgressEvery == 0) progress.ShowText(FileText(name));
        const std::string path = base + name;
        ViretaFile file;
        char* block = file.LoadFile(path) ? file.GetHeaderTextPointer() : nullptr;
        if (!block) {
            failed.push_back(path);
            continue;
        }
        // field works on the header block that belongs to file, so what change writes there is
        // what RewriteHeader saves. Neither may be used after this pass, when file is gone.
        SpeciesField field(block);
        change(field);
        if (file.RewriteHeader())
            ++rewritten;
        else
            failed.push_back(path);
    }
    return rewritten;
}

}  // namespace

// ---------------------------------------------------------------------------
// marks

void VRView::RefreshMarks() {
    // The flag is a copy of the selector's mark, so a bulk change has to end here, or
    // ToggleMarkCurrent would act on a stale value. Without a selector the entry counts as
    // unmarked.
    entryMarked_ = selector_ && selector_->IsCurrentMarked() ? 1 : 0;
    UpdateStatusText(std::string());
    UpdateTitles();
}

// Sets the view's copy and the selector's mark together, so entryMarked_ stays right without
// RefreshMarks; with no selector only the copy changes.
void VRView::SetEntryMark(int flag) {
    entryMarked_ = flag;
    if (selector_) selector_->SetCurrentMark(flag);
    UpdateStatusText(std::string());
    UpdateTitles();
}

void VRView::ToggleMarkCurrent() { SetEntryMark(entryMarked_ ? 0 : 1); }

void VRView::MarkCurrentCommand() {
    if (!entryMarked_) SetEntryMark(1);
}

void VRView::UnmarkCurrentCommand() {
    if (entryMarked_) SetEntryMark(0);
}

void VRView::ReverseAllMarks() {
    if (selector_) selector_->OnReverseMarks();
    RefreshMarks();
}

void VRView::ReverseAllCommand() { ReverseAllMarks(); }

void VRView::ClearAllMarks() {
    if (selector_) selector_->OnUnmarkAll();
    RefreshMarks();
}

void VRView::UnmarkAllCommand() { ClearAllMarks(); }

void VRView::MarkAllCommand() {
    if (selector_) {
        // Clearing first gives the reversal a uniform start: with 3 of 10 marked, reversing alone
        // would mark the other 7, while reversing a cleared list marks all 10.
        selector_->OnUnmarkAll();
        selector_->OnReverseMarks();
    }
    RefreshMarks();
}

void VRView::MarkIfLabelled() {
    if (selector_) selector_->OnMarkIfLabelled();
    RefreshMarks();
}

void VRView::MarkIfDesiredLabel() {
    auto& ask = CallViewServices::Instance().askDesiredLabel;
    if (!ask || !selector_) return;
    std::string label = theConfiguration.DesiredLabel;
    // The dialog starts with the label used last. The configuration takes the new one only after a
    // true result, so cancelling keeps both the stored label and the marks.
    if (!ask(this, label)) return;
    theConfiguration.DesiredLabel = label;
    selector_->MarkFilesWithLabel(label);
    RefreshMarks();
}

void VRView::MarkIfPassFilterCommand() {
    if (!selector_) return;
    FileFilterRunner runner;
    runner.SetFilterSpec(state_.FilterString);
    const int mode = runner.GetFilterMode();
    // Only modes -1 and -2 go on. In any other the command ends before OnUnmarkAll, so the marks
    // already set survive.
    if (mode != -1 && mode != -2) {
        platform::ShowMessageBox(this, QStringLiteral("No Filter or Scan activated"));
        return;
    }
    // Taken before the runner gets its new spec: the path comes out of the state's FilterString
    // and then becomes the spec for the run itself.
    const std::string filterPath = runner.GetFilterPath();
    selector_->OnUnmarkAll();
    runner.SetFilterSpec(filterPath);
    int marked = 0, scanned = 0, unread = 0;
    {
        // The cursor and the progress box live only in this inner block, so both are gone before
        // the message box at the end waits for the user.
        WaitCursor wait;
        DialogFileProgress progress(this);
        progress.Create();
        const int count = selector_->GetEntryCount();
        for (int i = 0; i < count; ++i) {
            const std::string name = selector_->GetFileName(i);
            if (i % kProgressEvery == 0) progress.ShowText(FileText(name));
            runner.SetFilePath(selector_->GetFilePath(i));
            const int passing = runner.Run();
            // Each file goes into exactly one of the two counts: 10 files with 2 unreadable and 3
            // passing give "Files Marked = 3 (8 files scanned, 2 not read)".
            ++(passing == FileFilterRunner::kNotRead ? unread : scanned);
            if (passing > 0) {
                selector_->MarkItem(i);
                ++marked;
            }
        }
    }
    RefreshMarks();
    // How many were looked at, so that a mark count of 0 over files that
    // could not be read is not taken for files without calls.
    QString text = QString::asprintf("Files Marked = %d (%d files scanned", marked, scanned);
    if (unread) text += QString::asprintf(", %d not read", unread);
    text += QLatin1Char(')');
    // The status line said "All files unmarked" when the marking began.
    SendToMainWindow(ViretaCode::kStatusText, text.toLatin1().constData());
    platform::ShowMessageBox(this, text);
}

void VRView::CopyMarked() {
    if (selector_) selector_->CopyMarkedFiles();
}

void VRView::CopyMarkedByTree() {
    if (selector_) selector_->CopyMarkedFilesWithFolders();
}

void VRView::MoveMarked() {
    if (selector_) selector_->OnMoveMarked();
    RefreshMarks();
}

// ---------------------------------------------------------------------------
// relabelling

void VRView::RelabelMarkedFiles() {
    // The checks run in order and the first that fails sets the status, so headers are rewritten
    // only when both labels fit and something is marked. Whatever the branch, the status is sent
    // and the current file, if there is one, is opened again.
    const std::string from = TextRules::Trim(theConfiguration.rslReplaceFrom);
    const std::string to = TextRules::Trim(theConfiguration.rslReplaceTo);
    std::string status;
    std::vector<std::string> failed;
    if (from.size() > kLongestLabel) {
        status = "Original label too long";
    } else if (to.size() > kLongestLabel) {
        status = "New label too long";
    } else if (!selector_ || selector_->GetMarkedCount() == 0) {
        status = "No marked files";
    } else {
        const int modified = RewriteMarkedHeaders(
            this, *selector_,
            [&](SpeciesField& field) {
                field.ReplaceSpecies(from.c_str(), static_cast<int>(from.size()), to.c_str(),
                                     static_cast<int>(to.size()), theConfiguration.AllowDuplicateSpeciesLabels);
            },
            failed);
        if (modified == 0) {
            status = "No files modified";
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "%d files modified", modified);
            status = text;
        }
    }
    SendToMainWindow(ViretaCode::kStatusText, status.c_str());
    ReportFailedFiles(this, failed, "relabelled");
    // The current file may carry a new label: show it as it is now.
    if (selector_ && !selector_->GetCurrentPath().empty()) OpenFileByName(selector_->GetCurrentPath());
    PostRedraw();
    setFocus();
}

void VRView::GlobalHeaderChange() {
    auto& edit = CallViewServices::Instance().editHeader;
    if (!edit || !selector_) return;
    const std::string current = selector_->GetCurrentPath();
    // 275 blanks are the untouched form: if the editor gives them back, or an empty text, the
    // command ends without asking for confirmation.
    const std::string blanks(kHeaderTextLength, ' ');
    std::string header = blanks;
    if (!edit(this, header, "Alter fields for global headerblank change") || header.empty() || header == blanks) return;
    if (platform::ShowMessageBox(this, QStringLiteral("This will modify all Marked files\n\nAre you sure ?"),
                                 platform::BoxIcon::Question, platform::BoxButtons::YesNo) != platform::IDYES)
        return;
    std::string source = header;
    // The edited text may have another length: 100 characters are padded with blanks and 300 are
    // cut, so the field gets 275 characters and a closing zero at index 275. source must stay
    // alive as long as from, which is built on its buffer.
    source.resize(kHeaderTextLength + 1, ' ');
    source.back() = '\0';
    SpeciesField from(source.data());
    if (!theConfiguration.AllowDuplicateSpeciesLabels) from.RemoveDuplicateSpecies();
    std::vector<std::string> failed;
    RewriteMarkedHeaders(
        this, *selector_,
        [&](SpeciesField& to) { to.CopyHeaderText(from, theConfiguration.AllowDuplicateSpeciesLabels); }, failed);
    ReportFailedFiles(this, failed, "changed");
    OpenFileByName(current);
}

// Loads the file from its path instead of relying on what the view shows. Trailing blanks and zero
// bytes are removed from the result, and false covers an empty path, a file that does not load and
// a field that cannot be read.
bool VRView::ReadSpeciesField(std::string& field) const {
    const std::string path = selector_ ? selector_->GetCurrentPath() : DocumentPath();
    ViretaFile file;
    if (path.empty() || !file.LoadFile(path) || !file.GetSpeciesField(field)) return false;
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.pop_back();
    return true;
}

std::intptr_t VRView::OnSpeciesCode(platform::MessageEvent& m) {
    using namespace ViretaCode;
    const int code = static_cast<int>(m.Word());
    switch (code) {
    case kReadSpeciesField:
        if (std::string* out = platform::ArgumentOf(m, kReadSpeciesField); out && !ReadSpeciesField(*out)) out->clear();
        setFocus();
        break;
    case kReplaceSpecies:
    case kAddSpecies: {
        const std::string* text = platform::ArgumentOf(m, code == kAddSpecies ? kAddSpecies : kReplaceSpecies);
        if (!text) {
            setFocus();
            break;
        }
        // The old field has to be read before PostLabel asks for the change. Text and path are
        // stored together or not at all, so the path tells which file the text belongs to. There
        // is one level of undo: if the file holds B when C is chosen, undo puts B back.
        std::string before;
        if (ReadSpeciesField(before)) {
            speciesUndo_ = before;
            speciesUndoPath_ = selector_ ? selector_->GetCurrentPath() : DocumentPath();
        }
        PostLabel(*text, code == kAddSpecies ? HeaderEditCode::kEditSpecies : HeaderEditCode::kSpeciesField);
        break;
    }
    case kUndoSpecies: {
        // Only the file the change was made to is put back: another file on
        // show now must not receive that file's species.
        const std::string path = selector_ ? selector_->GetCurrentPath() : DocumentPath();
        if (!speciesUndoPath_.empty() && path == speciesUndoPath_)
            PostLabel(speciesUndo_, HeaderEditCode::kSpeciesField);
        break;
    }
    default: break;
    }
    return 0;
}

void VRView::ApplyLabel(const char* header) {
    // header need not end in a zero byte within the block: strnlen stops at 275 characters, and a
    // shorter string ends at its zero.
    if (header) PostLabel(std::string(header, strnlen(header, 275)), HeaderEditCode::kHeaderText);
}

// ---------------------------------------------------------------------------
// dialogs of other parts of the program, saving, the WAV file

void VRView::DisperseFiles() { ViewToolDialogs::Run(cmd::kDisperseFiles, *this); }

void VRView::MakeGpsFile() { ViewToolDialogs::Run(cmd::kMakeGpsFile, *this); }

void VRView::OpenHeaderTool() {
    if (!ViewToolDialogs::Has(cmd::kOpenHeaderTool)) return;
    const std::string path = selector_ ? selector_->GetCurrentPath() : DocumentPath();
    const std::string folder = PathString(path).RemoveFileName();
    // Folder and GPS pattern change only when the file's folder differs from the one stored, so a
    // pattern chosen earlier for the same folder is kept.
    if (folder != theConfiguration.HeadTreePathCur) {
        theConfiguration.HeadTreePathCur = folder;
        theConfiguration.HeadGPSPathCur = folder + "*.*";
    }
    theConfiguration.HeadFromCur = 1;
    ViewToolDialogs::Run(cmd::kOpenHeaderTool, *this);
}

void VRView::OnOptions() {
    auto& sheet = CallViewServices::Instance().editOptions;
    if (!sheet) return;
    // Stored before the sheet gets state_, so that a false result can bring back the state as it
    // was.
    SaveToPresetStore();
    if (!sheet(this, state_)) RestoreFromPresetStore();
}

void VRView::ExportWave() {
    const std::string path = selector_ ? selector_->GetCurrentPath() : DocumentPath();
    MakeWaveRequest::AskAndPost(this, path, [this](int code, std::unique_ptr<PaintVRjob> record) {
        PostJob(code, platform::MessagePayload::Make<PaintVRjob>(std::move(record)));
    });
}

void VRView::SaveFile() { PostSave(std::string(), std::string(), SaveCode::kSaveFile); }

void VRView::OpenFileDialog() {
    if (auto& run = CallViewServices::Instance().runAppCommand) run(cmd::kOpenViretaFile);
}

void VRView::PasteCommand() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return;
    // A list of paths: the file system's bytes.
    PasteFileList(QFile::encodeName(data->text()).toStdString());
}

void VRView::PasteFileList(const std::string& text) {
    // After a negative result the view keeps the file it shows; otherwise the entry the selector
    // made current is opened.
    if (!selector_ || selector_->FillFromListText(text) < 0) return;
    OpenFile(selector_->GetCurrentPath(), 0, 0);
}

// ---------------------------------------------------------------------------
// stepping

void VRView::StepTo(int (FileSelectorLink::*move)(), bool gated) {
    if (!selector_) return;
    // The delay applies only while a key is held, so a single press opens at once. With 200 ms and
    // the key held, a gated step is dropped while dataReady_ is 0 and the selector stays where it
    // was; with 0 ms the gate is open.
    const int delay = keyHeld_ ? theConfiguration.ChangeFileDelay_ms : 0;
    // A held key never queues more files than the worker draws.
    if (gated && delay != 0 && !dataReady_) return;
    if ((selector_.get()->*move)() == 1) OpenFile(selector_->GetCurrentPath(), 0, delay);
}

void VRView::NextFile() { StepTo(&FileSelectorLink::SelectNext, true); }

void VRView::PreviousFile() { StepTo(&FileSelectorLink::SelectPrevious, true); }

void VRView::NextMarkedFile() { StepTo(&FileSelectorLink::SelectNextMarked, true); }

void VRView::PreviousMarkedFile() { StepTo(&FileSelectorLink::SelectPreviousMarked, false); }

void VRView::NextLabelledFile() { StepTo(&FileSelectorLink::SelectNextLabelled, true); }

void VRView::PreviousLabelledFile() { StepTo(&FileSelectorLink::SelectPreviousLabelled, true); }

void VRView::StepNextFile() {
    // Steps without the gate and the delay of StepTo, so the step is tried even while the picture
    // is not ready.
    if (selector_ && selector_->SelectNext() == 1) OpenFile(selector_->GetCurrentPath(), 0, 0);
}

void VRView::StepPreviousFile() {
    if (selector_ && selector_->SelectPrevious() == 1) OpenFile(selector_->GetCurrentPath(), 0, 0);
}

void VRView::OnCtrlOpenBracket() {
    // The mark is changed before the step because SetEntryMark acts on the selector's current
    // entry, which the step replaces.
    if (entryMarked_) SetEntryMark(0);
    StepPreviousFile();
}

void VRView::OnCtrlCloseBracket() {
    if (!entryMarked_) SetEntryMark(1);
    StepNextFile();
}
