/*
 * Runs a bar of label buttons that put species names into the active call view, with four
 * selectable list files and four text buffers. The button captions are the list itself: Labels
 * reads them, SetLabels writes them, and loading, editing and saving work on them. LoadCurrentList
 * copies the path of the selected slot to theConfiguration.rslPath, and SaveCurrentList writes the
 * captions there, so rslPath has to be right before a save. UpdateStates has to follow a change of
 * a buffer or a slot path to keep the buttons in step.
 */
#include "app/ui/SpeciesList.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPushButton>

#include "app/ui/CMainFrame.h"
#include "app/ui/SpeciesListDialogs.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/ViretaCode.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"

namespace {

// Returns a reference, so callers can also assign the path; a number other than 2, 3 or 4 gives
// the first slot.
std::string& ListPath(int n) {
    switch (n) {
    case 2: return theConfiguration.rslPath2;
    case 3: return theConfiguration.rslPath3;
    case 4: return theConfiguration.rslPath4;
    default: return theConfiguration.rslPath1;
    }
}

std::string& Buffer(int n) {
    switch (n) {
    case 2: return theConfiguration.rslbuffer2;
    case 3: return theConfiguration.rslbuffer3;
    case 4: return theConfiguration.rslbuffer4;
    default: return theConfiguration.rslbuffer1;
    }
}

// A stored selection outside 1..4 counts as 1, so the result less 1 can serve as an index.
int Selected() {
    const int n = theConfiguration.rslSelected;
    return n >= 1 && n <= 4 ? n : 1;
}

QString Local(const std::string& bytes) { return platform::FromWindows1252(bytes); }
std::string Bytes(const QString& text) { return platform::ToWindows1252(text); }

const char* const kFilter = "Species List Files (*.vps)";

// Ends the header bar's editing, then sends code c with its argument to the
// active call view of main.
template <class Code, class... Argument>
std::intptr_t SendToView(CMainFrame* main, Code c, const Argument&... argument) {
    if (!main) return 0;
    platform::Send(main, msgVireta, ViretaCode::kHeaderEnter);
    return main->SendToActiveCallView(c, argument...);
}

}  // namespace

SpeciesList::SpeciesList(CMainFrame* main) : QWidget(main), main_(main) {
    setObjectName(QStringLiteral("SpeciesList"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    // Together with minimumSizeHint this lets the bar become narrower than its buttons need.
    grid->setSizeConstraint(QLayout::SetNoConstraint);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(1);
    auto make = [this](int id, const QString& caption, const QString& tip) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::number(id));
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAutoDefault(false);
        return b;
    };
    // Three quarters of eight wide letters plus a margin: if the eight measure 80 pixels, the
    // width is 80 * 3 / 4 + 8 = 68.
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMM")) * 3 / 4 + 8;
    for (int k = 0; k < SpeciesListFile::kButtons; ++k) {
        QPushButton* b = make(kFirstLabel + k, {}, {});
        b->setFixedWidth(labelWidth);
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, [this, k] { OnLabel(k); });
        // Labels run along the rows: index 23 sits in row 2, column 3. The object name carries
        // kFirstLabel + k, the same number that OnLabel keeps in rslLastUsed.
        grid->addWidget(b, k / 10, k % 10);
        labels_[k] = b;
    }
    QPushButton* undo =
        make(35044, QStringLiteral("Undo"), QStringLiteral("Undo last change to species field of current file"));
    QPushButton* clear = make(35045, QStringLiteral("Clear"), QStringLiteral("Clear species field in current file"));
    connect(undo, &QPushButton::clicked, this, [this] { SendToView(main_, ViretaCode::kUndoSpecies); });
    connect(clear, &QPushButton::clicked, this, [this] {
        const std::string empty;
        SendToView(main_, ViretaCode::kReplaceSpecies, &empty);
    });
    grid->addWidget(undo, 0, 10);
    grid->addWidget(clear, 1, 10);
    for (int n = 1; n <= 4; ++n) {
        QPushButton* b = make(kFirstList + n - 1, QString::number(n), {});
        b->setCheckable(true);
        b->setMinimumWidth(labelWidth * 2);
        connect(b, &QPushButton::clicked, this, [this, n] { OnChooseList(n); });
        grid->addWidget(b, n - 1, 11);
        lists_[n - 1] = b;
    }
    QPushButton* replace =
        make(35040, QStringLiteral("Replace"), QStringLiteral("Replace species names in marked files"));
    QPushButton* edit = make(35041, QStringLiteral("Edit"), QStringLiteral("Open species list editor"));
    QPushButton* load = make(35042, QStringLiteral("Load"), QStringLiteral("Load species list from file"));
    QPushButton* saveAs = make(35043, QStringLiteral("Save As"), QStringLiteral("Save species list to file"));
    connect(replace, &QPushButton::clicked, this, &SpeciesList::OnReplace);
    connect(edit, &QPushButton::clicked, this, &SpeciesList::OnEdit);
    connect(load, &QPushButton::clicked, this, &SpeciesList::OnLoad);
    connect(saveAs, &QPushButton::clicked, this, &SpeciesList::OnSaveAs);
    grid->addWidget(replace, 0, 12);
    grid->addWidget(edit, 1, 12);
    grid->addWidget(load, 2, 12);
    grid->addWidget(saveAs, 3, 12);
    for (int n = 1; n <= 4; ++n) {
        // The Save buttons take 35046 to 35049 and the buffer buttons 35050 to 35053, so they
        // follow Clear at 35045 without overlap; Button finds a button by its number.
        QPushButton* save =
            make(35045 + n, QStringLiteral("Save"), QStringLiteral("Save current species field to buffer %1").arg(n));
        connect(save, &QPushButton::clicked, this, [this, n] { OnSaveBuffer(n); });
        grid->addWidget(save, n - 1, 13);
        static const char* const captions[] = {"Buf1+", "Buf2+", "Buf3-", "Buf4-"};
        static const char* const tips[] = {"Add in species from buffer 1", "Add in species from buffer 2",
                                           "Replace species with buffer 3", "Replace species with buffer 4"};
        QPushButton* use = make(35049 + n, QLatin1String(captions[n - 1]), QLatin1String(tips[n - 1]));
        connect(use, &QPushButton::clicked, this, [this, n] { OnBuffer(n); });
        grid->addWidget(use, n - 1, 14);
        buffers_[n - 1] = use;
    }
    // After creation: the shown list, and the focus on the button pressed last.
    LoadCurrentList();
}

QPushButton* SpeciesList::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

std::string SpeciesList::Label(int index) const { return Bytes(labels_.at(index)->text()); }

SpeciesListFile::Labels SpeciesList::Labels() const {
    SpeciesListFile::Labels l;
    for (int k = 0; k < SpeciesListFile::kButtons; ++k) l[k] = Label(k);
    return l;
}

void SpeciesList::SetLabels(const SpeciesListFile::Labels& labels) {
    for (int k = 0; k < SpeciesListFile::kButtons; ++k) labels_[k]->setText(Local(labels[k]));
}

// The pressed button is remembered even when there is no view to take the text, because
// LoadCurrentList gives it the focus and OnReplace offers its label.
void SpeciesList::OnLabel(int index) {
    const std::string label = SpeciesListFile::Trim(Label(index));
    SendToView(main_, ViretaCode::kAddSpecies, &label);
    theConfiguration.rslLastUsed = kFirstLabel + index;
}

void SpeciesList::OnSaveBuffer(int n) {
    // The view replies 0 either way: what it filled in counts, and without a
    // call view the buffer becomes empty.
    std::string field;
    SendToView(main_, ViretaCode::kReadSpeciesField, &field);
    Buffer(n) = SpeciesListFile::Trim(field);
    UpdateStates();
}

void SpeciesList::OnBuffer(int n) {
    const std::string text = SpeciesListFile::Trim(Buffer(n));
    SendToView(main_, n <= 2 ? ViretaCode::kAddSpecies : ViretaCode::kReplaceSpecies, &text);
}

void SpeciesList::OnChooseList(int n) {
    theConfiguration.rslSelected = n;
    LoadCurrentList();
}

// Shows the list of the selected slot and returns true when its file was read. A file that cannot
// be opened leaves empty labels; a failed read gives a message and falls back to the labels in
// rslString.
bool SpeciesList::LoadCurrentList() {
    const int n = Selected();
    theConfiguration.rslPath = ListPath(n);
    // A click toggles a checkable button, so pressing the current list again would uncheck it;
    // setting all four restores the single mark.
    for (int k = 0; k < 4; ++k) lists_[k]->setChecked(k + 1 == n);
    // Turns the stored button number back into an index; a number that belongs to no label leaves
    // the focus alone.
    const int last = theConfiguration.rslLastUsed - kFirstLabel;
    if (last >= 0 && last < SpeciesListFile::kButtons) labels_[last]->setFocus();
    std::string text;
    const SpeciesListFile::ReadResult r = SpeciesListFile::ReadListText(theConfiguration.rslPath, text);
    bool ok = false;
    if (r == SpeciesListFile::ReadResult::OpenFailed) {
        SetLabels({});
    } else if (r == SpeciesListFile::ReadResult::ReadFailed) {
        platform::ShowMessageBox(this, QStringLiteral("Error reading species list file"));
        RefreshFromString();
    } else {
        ApplyListText(text);
        if (main_) main_->SendToActiveCallView(ViretaCode::kAddSpecies, nullptr);  // takes the focus only
        ok = true;
    }
    UpdateStates();
    return ok;
}

bool SpeciesList::SaveCurrentList() {
    std::string error;
    bool notOpened = false;
    if (SpeciesListFile::WriteList(theConfiguration.rslPath, Labels(), error, &notOpened)) return true;
    const QString what =
        notOpened ? QStringLiteral("Cannot open species list file") : QStringLiteral("Error writing species list file");
    // The three-argument arg fills the places in one pass, so a "%2" inside the path stays as it
    // is.
    platform::ShowMessageBox(this,
                             QStringLiteral("%1\n%2\n%3").arg(what, Local(theConfiguration.rslPath), Local(error)),
                             platform::BoxIcon::Warning);
    return false;
}

// The length has to be exactly 320, 40 fields of 8; a string of another length is replaced by
// blanks before it is split.
void SpeciesList::RefreshFromString() {
    if (theConfiguration.rslString.size() != SpeciesListFile::kButtons * SpeciesListFile::kLabelLength)
        theConfiguration.rslString.assign(SpeciesListFile::kButtons * SpeciesListFile::kLabelLength, ' ');
    SetLabels(SpeciesListFile::FromLabelString(theConfiguration.rslString, true));
}

void SpeciesList::ApplyListText(const std::string& text) {
    // The present captions go in as the starting point, so a label that the parser does not set
    // keeps its text.
    SpeciesListFile::Labels l = Labels();
    SpeciesListFile::ApplyListText(text, l);
    SetLabels(l);
}

std::string SpeciesList::BuildListText() const { return SpeciesListFile::BuildListText(Labels()); }

void SpeciesList::UpdateStates() {
    for (int n = 1; n <= 4; ++n) {
        buffers_[n - 1]->setEnabled(!Buffer(n).empty());
        const std::string& path = ListPath(n);
        // The caption is the file name without its folder and last suffix: "a.b.vps" gives "a.b".
        // A slot without a path has no caption.
        lists_[n - 1]->setText(path.empty() ? QString() : QFileInfo(Local(path)).completeBaseName());
    }
}

void SpeciesList::OnLoad() {
    FileDialogRequest request;
    request.defaultExtension = QStringLiteral("vps");
    request.initialPath = Local(theConfiguration.rslPath);
    request.filter = QLatin1String(kFilter);
    request.parent = this;
    const QString chosen = CallViewServices::RunFileDialog(request);
    if (chosen.isEmpty()) return;
    // The slot is changed rather than rslPath, because LoadCurrentList overwrites rslPath from the
    // slot.
    ListPath(Selected()) = Bytes(chosen);
    LoadCurrentList();
}

void SpeciesList::OnSaveAs() {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = QStringLiteral("vps");
    request.initialPath = Local(theConfiguration.rslPath);
    request.filter = QLatin1String(kFilter);
    request.parent = this;
    const QString chosen = CallViewServices::RunFileDialog(request);
    if (chosen.isEmpty()) return;
    // Here rslPath comes first, since SaveCurrentList writes there; the slot then gets the same
    // path, or the next LoadCurrentList would go back to the old file.
    theConfiguration.rslPath = Bytes(chosen);
    SaveCurrentList();
    ListPath(Selected()) = theConfiguration.rslPath;
    UpdateStates();
}

void SpeciesList::OnEdit() {
    SpeciesListEditor editor(Local(BuildListText()), this);
    if (editor.exec() != QDialog::Accepted) return;
    std::string text = Bytes(editor.Text());
    // Drops the CR of each CR LF pair and searches again from the start, so "a\r\nb" becomes
    // "a\nb"; a CR without a following LF stays.
    for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
    ApplyListText(text);
    SaveCurrentList();
}

void SpeciesList::OnReplace() {
    // The dialog is offered the label pressed last, or an empty text when rslLastUsed names no
    // label.
    const int last = theConfiguration.rslLastUsed - kFirstLabel;
    const QString lastText =
        last >= 0 && last < SpeciesListFile::kButtons ? labels_[last]->text().trimmed() : QString();
    bool ok = false;
    {
        SppListReplace dialog(lastText, this);
        ok = dialog.exec() == QDialog::Accepted;
    }  // the fields are stored when the dialog goes
    // Sent after the dialog is destroyed, so the fields it stores are in place when the view gets
    // the command.
    if (ok && main_) main_->SendToActiveCallView(ViretaCode::kRelabelMarked);
}

void SpeciesList::Rename(int index) {
    SppListContext dialog(labels_[index]->text().trimmed(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string text = Bytes(dialog.Text());
    // Three asterisks mean no change: neither the label nor the file is touched.
    if (text == "***") return;
    labels_[index]->setText(Local(SpeciesListFile::CleanLabel(text)));
    SaveCurrentList();
}

bool SpeciesList::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends this event for the right mouse button and for the menu key. Returning true ends it
    // here, so the button does not handle it as well.
    if (event->type() == QEvent::ContextMenu)
        for (int k = 0; k < SpeciesListFile::kButtons; ++k)
            if (watched == labels_[k]) {
                Rename(k);
                return true;
            }
    return QWidget::eventFilter(watched, event);
}

// Gives up the minimum width but keeps the height that the layout asks for.
QSize SpeciesList::minimumSizeHint() const { return {0, QWidget::minimumSizeHint().height()}; }
