/*
 * Shows forty cells that act as a key-driven chooser in browse mode and as text fields in edit
 * mode. Keys arrive through eventFilter when a cell has the focus and through keyPressEvent
 * otherwise; both hand them to BrowseKey or EditKey according to editMode_. MoveTo and the mouse
 * set current_, which Choose turns into the label and result code before it closes the dialog. The
 * cell text is the working copy: it reaches theConfiguration.rslString when edit mode ends or a
 * choice is made.
 */
#include "app/ui/QuickEntryList.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/SpeciesListFile.h"
#include "app/ui/MainWindowTools.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/ViretaCode.h"
#include "platform/ui/Windows1252.h"

namespace {

constexpr int kCells = SpeciesListFile::kButtons;
const char* const kFilter = "Recording Species List Files (*.vps)";

QString Local(const std::string& bytes) { return platform::FromWindows1252(bytes); }
std::string Bytes(const QString& text) { return platform::ToWindows1252(text); }

}  // namespace

VRrecspecList::VRrecspecList(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Quick Entry Species List"));
    setFocusPolicy(Qt::StrongFocus);
    // The stored position may lie outside the grid, and current_ is later used as an index without
    // a check, so it is clamped to 0..39.
    current_ = previous_ = std::clamp(theConfiguration.rslPos, 0, kCells - 1);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    for (int i = 0; i < kCells; ++i) {
        auto* c = new QLineEdit(this);
        c->setObjectName(QString::number(1300 + i));
        c->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("MMMMMMMMMM")));
        c->installEventFilter(this);
        // Cells run down the columns: 23 sits in row 3 of column 2, so a step of 10 moves one
        // column sideways.
        grid->addWidget(c, i % 10, i / 10);
        cells_[i] = c;
    }
    edit_ = new QPushButton(QStringLiteral("&Edit"), this);
    edit_->setObjectName(QStringLiteral("1205"));
    load_ = new QPushButton(QStringLiteral("&Load"), this);
    load_->setObjectName(QStringLiteral("1237"));
    save_ = new QPushButton(QStringLiteral("&Save"), this);
    save_->setObjectName(QStringLiteral("1239"));
    saveAs_ = new QPushButton(QStringLiteral("Save &As"), this);
    saveAs_->setObjectName(QStringLiteral("1241"));
    // A focused auto-default button would press itself on Enter; switched off, it lets the key go
    // on to the dialog's own table.
    for (QPushButton* b : {edit_, load_, save_, saveAs_}) b->setAutoDefault(false);
    connect(edit_, &QPushButton::clicked, this, [this] { EnterMode(!editMode_); });
    connect(load_, &QPushButton::clicked, this, &VRrecspecList::OnLoad);
    connect(save_, &QPushButton::clicked, this, &VRrecspecList::OnSave);
    connect(saveAs_, &QPushButton::clicked, this, &VRrecspecList::OnSaveAs);
    auto* fileBox = new QGroupBox(QStringLiteral("File loaded"), this);
    path_ = new QLabel(fileBox);
    path_->setObjectName(QStringLiteral("1240"));
    auto* fileLayout = new QVBoxLayout(fileBox);
    fileLayout->addWidget(path_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* b : buttons->buttons())
        if (auto* p = qobject_cast<QPushButton*>(b)) p->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // OK during editing ends the edit first, which stores the list, and closes with code 0;
        // while browsing it chooses the current cell as Enter does.
        if (editMode_) {
            EnterMode(false);
            Choose(0);
        } else {
            Choose(1);
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {edit_, load_, save_, saveAs_}) side->addWidget(b);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(fileBox);
    layout->addWidget(buttons);

    // Opening: the list from the settings, else from the list file.
    listPath_ = theConfiguration.rslQuickPath;
    path_->setText(Local(listPath_));
    // A stored list wins over the file. If neither gives a list, rslString becomes 320 blanks, 40
    // fields of 8.
    if (!theConfiguration.rslString.empty()) {
        FillCells();
    } else {
        SpeciesListFile::Labels cells;
        if (SpeciesListFile::ReadPlainList(listPath_, cells)) {
            for (int i = 0; i < kCells; ++i) cells_[i]->setText(Local(cells[i]));
            StoreCells();
        } else {
            theConfiguration.rslString.assign(kCells * SpeciesListFile::kLabelLength, ' ');
            FillCells();
        }
    }
}

void VRrecspecList::SetEditMode(bool edit) { editMode_ = edit; }

// With cell 23 current, (-1, 5) gives 2 * 10 + 5 = 25 and (1, -1) gives 13; a target past the
// grid, such as (4, 0) = 40, is clamped to 39.
void VRrecspecList::SetCurrentCell(int column, int row) {
    if (column < 0 && row < 0) return;
    previous_ = current_;
    const int c = column < 0 ? current_ / 10 : column;
    const int r = row < 0 ? current_ % 10 : row;
    current_ = std::clamp(c * 10 + r, 0, kCells - 1);
}

int VRrecspecList::exec() {
    result_ = 0;
    return QDialog::exec();
}

// SetEditMode merely sets the flag; buttons, cells and focus follow here, when the dialog is
// shown. In browse mode this also stores the cells and sends the species refresh.
void VRrecspecList::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    EnterMode(editMode_);
    result_ = 0;
}

void VRrecspecList::FillCells() {
    const SpeciesListFile::Labels labels = SpeciesListFile::FromLabelString(theConfiguration.rslString, false);
    if (theConfiguration.rslString.size() < static_cast<std::size_t>(kCells * SpeciesListFile::kLabelLength))
        theConfiguration.rslString.assign(kCells * SpeciesListFile::kLabelLength, ' ');
    for (int i = 0; i < kCells; ++i) cells_[i]->setText(Local(labels[i]));
}

void VRrecspecList::StoreCells() {
    SpeciesListFile::Labels labels;
    for (int i = 0; i < kCells; ++i) labels[i] = Bytes(cells_[i]->text());
    theConfiguration.rslString = SpeciesListFile::ToLabelString(labels);
}

// The flag is set first because Paint reads it. Leaving edit mode moves the focus to the dialog,
// so that keys reach keyPressEvent, and stores the cells before the refresh is sent, so that a
// receiver reading rslString finds the new labels.
void VRrecspecList::EnterMode(bool edit) {
    editMode_ = edit;
    edit_->setText(edit ? QStringLiteral("Stop &Edit") : QStringLiteral("&Edit"));
    load_->setEnabled(edit);
    save_->setEnabled(edit);
    saveAs_->setEnabled(edit);
    for (QLineEdit* c : cells_) {
        c->setReadOnly(!edit);
        c->setFocusPolicy(edit ? Qt::StrongFocus : Qt::NoFocus);
    }
    Paint();
    if (edit) {
        cells_[current_]->setFocus();
        cells_[current_]->selectAll();
    } else {
        setFocus();
        StoreCells();
        platform::Send(MainWindow::Widget(), msgVireta, ViretaCode::kSpeciesRefresh);
    }
}

void VRrecspecList::Paint() {
    for (int i = 0; i < kCells; ++i)
        cells_[i]->setStyleSheet(!editMode_ && i == current_ ? QStringLiteral("color: rgb(0,255,0); background: black;")
                                                             : QString());
}

// Wraps around at both ends: 39 + 1 gives 0, 0 - 1 gives 39 and 35 + 10 gives 5. Adding kCells is
// needed because % keeps the sign in C++: -1 % 40 is -1.
void VRrecspecList::MoveTo(int cell, bool focus) {
    previous_ = current_;
    current_ = ((cell % kCells) + kCells) % kCells;
    Paint();
    if (focus) {
        cells_[current_]->setFocus();
        cells_[current_]->selectAll();
    }
}

// Common exit of the choosing keys and OK. It closes with Accepted even for code 0, so a caller
// has to look at ResultCode as well. The text is cut to eight bytes before trimming: "Myotis daub"
// gives "Myotis d".
void VRrecspecList::Choose(int result) {
    chosen_ = SpeciesListFile::Trim(Bytes(cells_[current_]->text()).substr(0, SpeciesListFile::kLabelLength));
    theConfiguration.rslPos = current_;
    StoreCells();
    result_ = result;
    done(QDialog::Accepted);
}

// Returns true when the key is used up. Up and Down run on from the foot of one column to the head
// of the next (9 to 10); Left and Right keep the row, so Right from 33 wraps to 3.
bool VRrecspecList::BrowseKey(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Down: MoveTo(current_ + 1, false); return true;
    case Qt::Key_Tab: MoveTo(current_ + 1, false); return true;
    case Qt::Key_Up: MoveTo(current_ - 1, false); return true;
    case Qt::Key_Backtab: MoveTo(current_ - 1, false); return true;
    case Qt::Key_PageDown:
    case Qt::Key_Right: MoveTo(current_ + 10, false); return true;
    case Qt::Key_PageUp:
    case Qt::Key_Left: MoveTo(current_ - 10, false); return true;
    case Qt::Key_Home: MoveTo(0, false); return true;
    case Qt::Key_End: MoveTo(kCells - 1, false); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: Choose(1); return true;
    case Qt::Key_Escape: Choose(0); return true;
    case Qt::Key_BracketLeft: Choose(3); return true;
    case Qt::Key_BracketRight: Choose(5); return true;
    default: (void)shift; return false;
    }
}

// Left, Right and plain Home and End are declined, which leaves them to the line edit for its text
// cursor; with Ctrl, Home and End jump to the first and last cell. Enter ends the editing but
// keeps the dialog open.
bool VRrecspecList::EditKey(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Down:
    case Qt::Key_Tab: MoveTo(current_ + 1, true); return true;
    case Qt::Key_Up:
    case Qt::Key_Backtab: MoveTo(current_ - 1, true); return true;
    case Qt::Key_PageDown: MoveTo(current_ + 10, true); return true;
    case Qt::Key_PageUp: MoveTo(current_ - 10, true); return true;
    case Qt::Key_Home:
        if (!ctrl) return false;
        MoveTo(0, true);
        return true;
    case Qt::Key_End:
        if (!ctrl) return false;
        MoveTo(kCells - 1, true);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: EnterMode(false); return true;
    case Qt::Key_Escape:
        EnterMode(false);
        FillCells();
        return true;
    default: return false;
    }
}

bool VRrecspecList::event(QEvent* e) {
    // The dialog's own key table comes before any shortcut of the windows
    // behind it; Alt keys stay the buttons' mnemonics.
    if (e->type() == QEvent::ShortcutOverride && !(static_cast<QKeyEvent*>(e)->modifiers() & Qt::AltModifier)) {
        // An accepted override makes Qt deliver the key as a normal key press instead of
        // triggering a shortcut.
        e->accept();
        return true;
    }
    return QDialog::event(e);
}

void VRrecspecList::keyPressEvent(QKeyEvent* e) {
    if (!(editMode_ ? EditKey(e) : BrowseKey(e))) QDialog::keyPressEvent(e);
}

bool VRrecspecList::eventFilter(QObject* watched, QEvent* event) {
    auto* cell = qobject_cast<QLineEdit*>(watched);
    const int index = cell ? static_cast<int>(std::find(cells_.begin(), cells_.end(), cell) - cells_.begin()) : kCells;
    if (index < kCells) {
        if (event->type() == QEvent::ShortcutOverride &&
            !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::AltModifier)) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            // A key that the table declines goes on to the cell, which is how typed letters reach
            // it in edit mode.
            if (editMode_ ? EditKey(k) : BrowseKey(k)) return true;
        } else if (event->type() == QEvent::MouseButtonPress) {
            previous_ = current_;
            current_ = index;
            Paint();
            // While browsing, a click just selects: the event stops here and the dialog takes the
            // focus. While editing it goes on, so the line edit can place its cursor.
            if (!editMode_) {
                setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn && editMode_) {
            // Keeps current_ in step when the focus moves without MoveTo.
            current_ = index;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void VRrecspecList::OnLoad() {
    FileDialogRequest request;
    request.defaultExtension = QStringLiteral("vps");
    request.initialPath = Local(listPath_);
    request.filter = QLatin1String(kFilter);
    request.parent = this;
    const QString chosen = CallViewServices::RunFileDialog(request);
    if (chosen.isEmpty()) return;
    listPath_ = theConfiguration.rslQuickPath = Bytes(chosen);
    path_->setText(chosen);
    // Loading changes the cells alone; rslString follows when edit mode ends or a choice is made.
    // If the read fails, the cells keep their text.
    SpeciesListFile::Labels cells;
    if (SpeciesListFile::ReadPlainList(listPath_, cells))
        for (int i = 0; i < kCells; ++i) cells_[i]->setText(Local(cells[i]));
}

void VRrecspecList::OnSave() {
    SpeciesListFile::Labels cells;
    for (int i = 0; i < kCells; ++i) cells[i] = Bytes(cells_[i]->text());
    std::string error;
    SpeciesListFile::WritePlainList(listPath_, cells, error);
}

void VRrecspecList::OnSaveAs() {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = QStringLiteral("vps");
    request.initialPath = Local(listPath_);
    request.filter = QLatin1String(kFilter);
    request.parent = this;
    const QString chosen = CallViewServices::RunFileDialog(request);
    if (chosen.isEmpty()) return;
    // OnSave writes to listPath_, so the path has to change first.
    listPath_ = theConfiguration.rslQuickPath = Bytes(chosen);
    path_->setText(chosen);
    OnSave();
}
