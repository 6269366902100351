/*
 * Runs the filter editor dialog around two main copies of the filter: edited_, which is written to
 * disk, and saved_, the state that Revert restores and closing compares with. Page changes arrive
 * through TakeChange, while the menu commands replace edited_ and call Refresh to bring the pages
 * and the views into line. Every way of closing ends in done, which either reverts or applies and
 * writes before it lets the dialog go.
 */
#include "filtering/ui/VRfilterEdit.h"

#include <QFile>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "filtering/ui/VRFilterPage.h"
#include "filtering/ui/VRFilterSheet.h"
#include "platform/ui/MessageBox.h"

namespace {

QString Q(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

const char* WriteProblem(int code) {
    switch (code) {
    case -1: return "The filter has no file yet.";
    case -2: return "The file cannot be created.";
    case -3: return "The file could not be written.";
    default: return "The file could not be written.";
    }
}

}  // namespace

VRfilterEdit::VRfilterEdit(const std::string& path, QObject* noticeWindow, QWidget* parent)
    : QDialog(parent), path_(path) {
    setWindowTitle(QStringLiteral("Filter Editor"));
    if (!path_.empty()) {
        edited_.SetPath(path_);
        edited_.Read();  // a file that cannot be read opens as default limits
    } else {
        edited_.SetDefault();
    }
    // Taken after reading, so a filter closed without changes compares equal and is not written.
    saved_ = edited_;

    auto* layout = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    QMenu* file = menus->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&New\tCtrl+N"), this, [this] { OnFileNew(); });
    file->addAction(QStringLiteral("&Close"), this, [this] { accept(); });
    file->addAction(QStringLiteral("&Save\tCtrl+S"), this, [this] { OnFileSave(); });
    file->addAction(QStringLiteral("Save &As..."), this, [this] { OnFileSaveAs(); });
    QMenu* edit = menus->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("&Undo\tCtrl+Z"), this, [this] { OnEditUndo(); });
    edit->addAction(QStringLiteral("&Revert "), this, [this] { OnEditRevert(); });
    edit->addAction(QStringLiteral("&Default"), this, [this] { OnEditDefault(); });
    layout->setMenuBar(menus);

    sheet_ = new VRFilterSheet(this, noticeWindow, this);
    layout->addWidget(sheet_);
    // Has to come before the horseshoe test below, because this call is what copies edited_ into
    // the sheet's working filter.
    sheet_->RefreshPages();
    if (sheet_->Working().IsHorseshoeBat) {
        sheet_->SetHorseshoeMode(true);
    } else {
        sheet_->SetHorseshoeMode(false);
        // The remembered tab may not exist. The ordinary set has seven tabs, Synthetic included,
        // so 0 to 6 are accepted and anything else leaves the first tab open.
        const int page = theConfiguration.VRFilterFormPage;
        if (page >= 0 && page < sheet_->count()) sheet_->setCurrentIndex(page);
    }
    PathString base(path_);
    base.GetBaseName();
    setWindowTitle(QStringLiteral("Editing:   ") + Q(path_.empty() ? std::string() : base));
}

// Reached from the sheet's ApplyToEditor, only when the working filter differs from the edited
// one.
void VRfilterEdit::TakeChange(const VRfilter& working) {
    // The limits come from the pages; the file stays the editor's own (Save
    // As may have changed it since the pages were filled).
    const std::string name = edited_.name;
    const std::string path = edited_.path;
    edited_ = working;
    edited_.name = name;
    edited_.path = path;
    undo_ = edited_;
    sheet_->SendFilterNotice();
}

// The pages come first: the notice carries the sheet's working filter, which holds the new edited_
// only after RefreshPages.
void VRfilterEdit::Refresh(bool notice) {
    sheet_->RefreshPages();
    if (notice) sheet_->SendFilterNotice();
}

void VRfilterEdit::OnFileNew() {
    edited_.SetDefault();
    saved_ = edited_;
    Refresh(true);
}

void VRfilterEdit::OnEditUndo() {
    edited_ = undo_;
    Refresh(true);
}

void VRfilterEdit::OnEditRevert() {
    edited_ = saved_;
    Refresh(true);
}

void VRfilterEdit::OnEditDefault() {
    edited_.SetDefaultLimits();
    Refresh(true);
}

// With no path at all there is nothing to try, so the file dialog opens at once. Otherwise
// WriteOrAsk writes and explains any failure.
bool VRfilterEdit::OnFileSave() {
    if (path_.empty() && edited_.path.empty()) return OnFileSaveAs();
    return WriteOrAsk();
}

// Repeats until a write succeeds or the user cancels the file dialog. The chosen path is
// remembered before writing, so after a failure the dialog opens again at that place.
bool VRfilterEdit::OnFileSaveAs() {
    for (;;) {
        FileDialogRequest request;
        request.save = true;
        request.defaultExtension = QStringLiteral("vrf");
        request.initialPath = Q(theConfiguration.FilterPath);
        request.filter = QStringLiteral("Filter Files (*.vrf *.VRF)");
        request.parent = this;
        const QString chosen = CallViewServices::RunFileDialog(request);
        if (chosen.isEmpty()) return false;
        const std::string path = QFile::encodeName(chosen).toStdString();
        theConfiguration.FilterPath = path;
        PathString folder(path);
        folder.RemoveFileName();
        theConfiguration.FilterFolder = folder;
        edited_.SetPath(path);
        const int r = edited_.Write();
        if (r == 0) return true;
        // Say why and let the user choose another file.
        platform::ShowMessageBox(
            this,
            QStringLiteral("Cannot save the filter as %1\n\n%2").arg(chosen, QString::fromLatin1(WriteProblem(r))),
            platform::BoxIcon::Warning);
    }
}

// Returns true only when the filter is on disk, here or through Save As. Answering No returns
// false, which keeps the editor open when done is the caller.
bool VRfilterEdit::WriteOrAsk() {
    const int r = edited_.path.empty() ? -1 : edited_.Write();
    if (r == 0) return true;
    QString text = edited_.path.empty() ? QStringLiteral("The filter has not been saved: it has no file yet.")
                                        : QStringLiteral("The filter could not be saved to %1\n\n%2")
                                              .arg(Q(edited_.path), QString::fromLatin1(WriteProblem(r)));
    text += QStringLiteral("\n\nSave it under another name?");
    if (platform::ShowMessageBox(this, text, platform::BoxIcon::Warning, platform::BoxButtons::YesNo) !=
        platform::IDYES)
        return false;
    return OnFileSaveAs();
}

// A failed or cancelled save leaves the dialog open.
void VRfilterEdit::SaveAndClose() {
    if (OnFileSave()) accept();
}

// Accept and reject both end here, so this is the one place that can hold the dialog open:
// returning without calling QDialog::done does that.
void VRfilterEdit::done(int result) {
    if (result == QDialog::Rejected) {
        OnEditRevert();  // the views return to the filter as opened
    } else {
        // Brings in values still waiting in the working filter, such as page defaults not yet
        // applied. The comparison with saved_ would otherwise miss them.
        sheet_->ApplyToEditor();
        // A filter with changes that cannot be written keeps the editor
        // open: nothing typed is lost.
        if (edited_.Differs(saved_) && !WriteOrAsk()) return;
    }
    theConfiguration.VRFilterFormPage = sheet_->currentIndex();
    QDialog::done(result);
}

void VRfilterEdit::RegisterService() {
    CallViewServices::Instance().editFilterFile = [](QWidget*, const std::string& path) {
        // exec returns only once the dialog has closed, so it can live on the stack.
        VRfilterEdit dlg(path, MainWindow::Widget());
        dlg.exec();
    };
}
