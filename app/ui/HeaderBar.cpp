/*
 * Shows a recording's header as six text fields beside its position, and lets the user edit the
 * fields. Header text is split into texts_ and shown in the line edits; on the way back the edits
 * are read into texts_ and composed into header_. SetEditMode switches between showing and
 * editing, and while editing_ is set, ShowFromSource and ShowRecord are refused and keys in the
 * fields go to OnKey first. An edit ended by a key, by the species list or by CommitEdit is
 * reported to the main window with a number; one ended by the focus leaving the bar is not.
 */
#include "app/ui/HeaderBar.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/HeaderRecord.h"
#include "app/ui/MainWindowTools.h"
#include "app/ui/QuickEntryList.h"
#include "display/ui/ViretaCode.h"
#include "formats/waypoint.h"
#include "formats/ViretaFile.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/Windows1252.h"

// Each holds a whole composed header and is shared by all header bars. Both are empty until
// something is saved to them.
std::string theHeaderBufferF11;
std::string theHeaderBufferF12;

namespace {

constexpr int kFieldIds[] = {33600, 33601, 33602, 33603, 33604, 33605};
const char* const kFieldLabels[] = {"Tape", "Date", "Loc", "Species", "Spec", "Notes"};
// These values index kFieldIds, kFieldLabels, fields_, texts_ and the key tables in OnKey, so a
// change of order must be made in all of them.
enum Field { kTape, kDate, kLocation, kSpeciesField, kSpec, kNotes };

// Windows-1252 has one byte for each character, so a position in the header bytes is also a
// position in the shown text.
QString Local(const std::string& bytes) { return platform::FromWindows1252(bytes); }
std::string Bytes(const QString& text) { return platform::ToWindows1252(text); }

void Status(const char* text) {
    if (QWidget* main = MainWindow::Widget()) platform::Send(main, msgVireta, ViretaCode::kStatusText, text);
}

}  // namespace

HeaderBar::HeaderBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HeaderBar"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPointSize(8);
    setFont(mono);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    // Together with minimumSizeHint this lets the window become narrower than the fields would ask
    // for.
    grid->setSizeConstraint(QLayout::SetNoConstraint);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(1);
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    for (int i = 0; i < HeaderFields::kCount; ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(kFieldIds[i]));
        e->setReadOnly(true);
        // Only a click (or the bar's own keys) puts the focus here: the
        // window's first focus must not start an edit that would hold the
        // bar on a stale header.
        e->setFocusPolicy(Qt::ClickFocus);
        // The filter gets keys and focus changes before the line edit does.
        e->installEventFilter(this);
        fields_[i] = e;
    }
    fields_[kTape]->setFixedWidth(charWidth * 9);
    fields_[kDate]->setFixedWidth(charWidth * 9);
    fields_[kLocation]->setMinimumWidth(charWidth * 28);
    fields_[kSpeciesField]->setMinimumWidth(charWidth * 28);
    fields_[kSpec]->setFixedWidth(charWidth * 17);
    auto label = [this](const char* t) { return new QLabel(QLatin1String(t), this); };
    grid->addWidget(label(kFieldLabels[kTape]), 0, 0);
    grid->addWidget(fields_[kTape], 0, 1);
    grid->addWidget(label(kFieldLabels[kDate]), 0, 2);
    grid->addWidget(fields_[kDate], 0, 3);
    grid->addWidget(label(kFieldLabels[kLocation]), 0, 4);
    grid->addWidget(fields_[kLocation], 0, 5, 1, 3);
    auto* speciesButton = new QPushButton(QLatin1String(kFieldLabels[kSpeciesField]), this);
    speciesButton->setObjectName(QStringLiteral("1237"));
    speciesButton->setFocusPolicy(Qt::NoFocus);  // carries no action
    grid->addWidget(speciesButton, 1, 0);
    grid->addWidget(fields_[kSpeciesField], 1, 1, 1, 5);
    grid->addWidget(label(kFieldLabels[kSpec]), 1, 6);
    grid->addWidget(fields_[kSpec], 1, 7);
    grid->addWidget(label(kFieldLabels[kNotes]), 2, 0);
    grid->addWidget(fields_[kNotes], 2, 1, 1, 7);
    // Position: latitude and its letter, longitude and its letter, altitude, datum.
    const int ids[] = {33606, 33607, 33608, 33609, 33610, 33611};
    // The labels are indexed by id, not by place on screen: 0 datum, 1 altitude, 2 latitude, 3 its
    // letter, 4 longitude, 5 its letter.
    for (int k = 0; k < 6; ++k) {
        position_[k] = new QLabel(this);
        position_[k]->setObjectName(QString::number(ids[k]));
        position_[k]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    position_[3]->setText(QStringLiteral("N"));
    position_[5]->setText(QStringLiteral("W"));
    auto* pos = new QGridLayout;
    pos->addWidget(label("Lat"), 0, 0);
    pos->addWidget(position_[2], 0, 1);
    pos->addWidget(position_[3], 0, 2);
    pos->addWidget(label("Lon"), 1, 0);
    pos->addWidget(position_[4], 1, 1);
    pos->addWidget(position_[5], 1, 2);
    pos->addWidget(label("Alt"), 2, 0);
    pos->addWidget(position_[1], 2, 1);
    pos->addWidget(label("m"), 2, 2);
    pos->addWidget(label("Datum"), 3, 0);
    pos->addWidget(position_[0], 3, 1);
    grid->addLayout(pos, 0, 8, 4, 1);
    connect(qApp, &QApplication::focusChanged, this, &HeaderBar::OnFocusChanged);
    // Also composes header_ from the empty fields, so it has its proper form before the first
    // recording is shown.
    SetEditMode(false);
}

HeaderBar::~HeaderBar() = default;

QString HeaderBar::PositionText(int id) const {
    // Id 33608 gives index 2, the latitude; an id outside 33606 to 33611 gives an empty text.
    const int k = id - 33606;
    return k >= 0 && k < 6 ? position_[k]->text() : QString();
}

void HeaderBar::ReadControls() {
    for (int i = 0; i < HeaderFields::kCount; ++i) texts_[i] = Bytes(fields_[i]->text());
}

void HeaderBar::ShowFields() {
    // Shown without the blanks that pad a field to its width: a click
    // behind the text puts the cursor at its end, so what is typed is not
    // cut away with the padding when the header is composed again.
    for (int i = 0; i < HeaderFields::kCount; ++i) {
        const std::string& t = texts_[i];
        // For "AB  " the last non-blank is at 1, so two characters are kept. With only blanks, or
        // nothing at all, the search gives npos, and npos + 1 wraps to 0, which leaves an empty
        // text.
        fields_[i]->setText(Local(t.substr(0, t.find_last_not_of(' ') + 1)));
        fields_[i]->setCursorPosition(0);
    }
}

// A null pointer blanks all six labels, the two letters included.
void HeaderBar::ShowPosition(const HeaderFields::PositionText* p) {
    const std::string empty;
    position_[0]->setText(Local(p ? p->datum : empty));
    position_[1]->setText(Local(p ? p->altitude : empty));
    position_[2]->setText(Local(p ? p->latitude : empty));
    position_[3]->setText(Local(p ? p->latitudeHemisphere : empty));
    position_[4]->setText(Local(p ? p->longitude : empty));
    position_[5]->setText(Local(p ? p->longitudeHemisphere : empty));
}

void HeaderBar::ShowPosition(double latitude, double longitude, double altitude) {
    const HeaderFields::PositionText p = HeaderFields::FormatPosition(latitude, longitude, altitude);
    ShowPosition(&p);
}

// Either way the controls are read first, so texts_ holds what is on screen. Leaving edit mode
// composes header_ from it, which means that a change to the fields must be made before this call
// to get into the header.
void HeaderBar::SetEditMode(bool editing) {
    ReadControls();
    if (editing) {
        for (int i = 0; i < HeaderFields::kCount; ++i) {
            fields_[i]->setReadOnly(false);
            // The notes keep their cursor position and only lose a selection; the other fields
            // start at the left.
            if (i != kNotes)
                fields_[i]->setCursorPosition(0);
            else
                fields_[i]->deselect();
        }
        // Must be set before the focus moves: the FocusIn filter starts an edit whenever editing_
        // is false and would call this method again.
        editing_ = true;
        fields_[kSpeciesField]->setFocus();
    } else {
        for (QLineEdit* e : fields_) e->setReadOnly(true);
        editing_ = false;
        header_ = HeaderFields::Compose(texts_);
    }
}

void HeaderBar::CommitEdit() {
    // Without an edit in progress nothing is composed and no outcome is sent.
    if (!editing_) return;
    SetEditMode(false);
    Outcome(1);
}

// The numbers in use are 0 for Escape, 1 for Enter and CommitEdit, and 3 and 5 for the left and
// right bracket or the same results of the species list. Callers leave edit mode first, so header_
// is already up to date when the message arrives.
void HeaderBar::Outcome(int n) {
    if (QWidget* main = MainWindow::Widget()) platform::Send(main, msgVireta, ViretaCode::kHeaderOutcome, n);
}

bool HeaderBar::ShowFromSource(QObject*, ViretaFile* source) {
    if (editing_) return false;
    // Stored before the text is checked, so a null source also drops the former pointer. The
    // fields then keep what they showed.
    source_ = source;
    if (!source) return false;
    const std::string text = source->GetHeaderText();
    if (text.empty()) return false;
    texts_ = HeaderFields::Split(text, false);
    waypoint where;
    if (source->GetPosition(where))
        ShowPosition(where.latitude, where.longitude, where.altitude);
    else
        ShowPosition(nullptr);
    ShowFields();
    // Composed from the split fields, not copied from the source, so header_ has the same form as
    // after an edit.
    header_ = HeaderFields::Compose(texts_);
    return true;
}

bool HeaderBar::ShowRecord(const HeaderRecord* record) {
    // Refused during an edit, as what has been typed would be overwritten.
    if (editing_ || !record || record->headerText.empty()) return false;
    texts_ = HeaderFields::Split(record->headerText, false);
    // A file without a position shows none, not 0 N 0 E.
    if (record->hasPosition)
        ShowPosition(record->latitude, record->longitude, record->altitude);
    else
        ShowPosition(nullptr);
    ShowFields();
    header_ = HeaderFields::Compose(texts_);
    return true;
}

void HeaderBar::Clear() {
    texts_ = {};
    ShowFields();
    ShowPosition(nullptr);
}

void HeaderBar::SetHeaderText(const std::string& text) {
    // Only a text of exactly the full header length is taken; an empty buffer, for example, leaves
    // the fields as they are.
    if (text.size() != static_cast<std::size_t>(HeaderFields::kLength)) return;
    texts_ = HeaderFields::Split(text, true);
    ShowFields();
}

void HeaderBar::AddSpecies(const std::string& label) {
    // Picks up what has been typed so far, since ShowFields then rewrites all the fields from
    // texts_.
    ReadControls();
    texts_[kSpeciesField] = HeaderFields::AddSpecies(texts_[kSpeciesField], label);
    ShowFields();
}

void HeaderBar::SaveToBuffer(int buffer) {
    // Reading the controls first puts an edit still in progress into the buffer too. Number 2
    // means F12, and any other number F11.
    ReadControls();
    (buffer == 2 ? theHeaderBufferF12 : theHeaderBufferF11) = HeaderFields::Compose(texts_);
    Status(buffer == 2 ? "Entire Header saved to F12 buffer" : "Entire Header saved to F11 buffer");
}

void HeaderBar::BeginEditing(bool quickList) {
    if (quickList)
        EditWithSpeciesList();
    else
        SetEditMode(true);
}

void HeaderBar::EditWithSpeciesList(int column, int row) {
    SetEditMode(true);
    // The dialog takes the focus away from the bar, which OnFocusChanged would otherwise take for
    // the end of the edit.
    inQuickList_ = true;
    VRrecspecList list(nullptr);
    list.SetCurrentCell(column, row);
    const int result = list.exec();
    inQuickList_ = false;
    if (result != QDialog::Accepted) {
        fields_[kSpeciesField]->setFocus();
        return;
    }
    const int code = list.ResultCode();
    // Code 1 adds the label and goes on editing; 3 and 5 add it and finish. The label has to go in
    // before SetEditMode(false), which composes the header.
    if (code == 1 || code == 3 || code == 5) AddSpecies(list.ChosenLabel());
    if (code == 3 || code == 5) {
        SetEditMode(false);
        Outcome(code);
        return;
    }
    fields_[kSpeciesField]->setFocus();
}

int HeaderBar::FieldIndex(QObject* o) const {
    for (int i = 0; i < HeaderFields::kCount; ++i)
        if (fields_[i] == o) return i;
    return -1;
}

// Moves to another field and, unless atStart is set, keeps the column. From cursor position 12
// into a text of 5 characters the cursor lands at 5, its end. With a selection, its start counts
// as the position.
void HeaderBar::FocusField(int index, bool atStart) {
    QLineEdit* old = qobject_cast<QLineEdit*>(focusWidget());
    QLineEdit* e = fields_[index];
    int caret = 0;
    if (!atStart && old) {
        const int from = old->hasSelectedText() ? old->selectionStart() : old->cursorPosition();
        caret = std::min(from, static_cast<int>(e->text().size()));
    }
    // The cursor is set after the focus, so it replaces any selection or position that gaining the
    // focus leaves behind.
    e->setFocus();
    e->deselect();
    e->setCursorPosition(caret);
}

bool HeaderBar::OnKey(int field, QKeyEvent* key) {
    // Other flags, such as the one for the keypad, are masked out, so that the comparisons with a
    // single modifier hold.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    QLineEdit* e = fields_[field];
    // The fields stand in three rows: 0 1 2, then 3 4, then 5. Down goes to the first field of the
    // next row and from the notes back to 0; Up mirrors this, with the top row wrapping to the
    // notes.
    static constexpr int next[] = {1, 2, 3, 4, 5, 0};
    static constexpr int down[] = {3, 3, 3, 5, 5, 0};
    static constexpr int up[] = {5, 5, 5, 0, 0, 3};
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        SetEditMode(false);
        Outcome(1);
        return true;
    case Qt::Key_Escape:
        // What was typed is read and composed here as well; the main window tells Escape from
        // Enter by the number 0.
        SetEditMode(false);
        Outcome(0);
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        // A plain bracket ends the edit and so cannot be typed into a field; with a modifier it
        // goes on to the line edit.
        if (mods != Qt::NoModifier) return false;
        SetEditMode(false);
        Outcome(key->key() == Qt::Key_BracketLeft ? 3 : 5);
        return true;
    case Qt::Key_Tab: FocusField(next[field], true); return true;
    // Adding the count less one steps back without going negative: from 0 it gives 5.
    case Qt::Key_Backtab: FocusField((field + HeaderFields::kCount - 1) % HeaderFields::kCount, true); return true;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        if (mods & Qt::ControlModifier) return true;  // Ctrl+Page Down does nothing
        // The page keys go to the start of the field, the arrows keep the column.
        FocusField(down[field], key->key() == Qt::Key_PageDown);
        return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        if (mods & Qt::ControlModifier) return true;
        FocusField(up[field], key->key() == Qt::Key_PageUp);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = key->key() == Qt::Key_Home;
        const int caret = e->cursorPosition();
        // A negative length selects backwards, so Shift+Home leaves the cursor at the start. For
        // Shift+End, position 4 in 10 characters selects the remaining 6.
        if (mods == Qt::ShiftModifier) {
            if (home)
                e->setSelection(caret, -caret);
            else
                e->setSelection(caret, static_cast<int>(e->text().size()) - caret);
        } else if (mods == Qt::ControlModifier) {
            // Ctrl+Home deletes what is before the cursor and Ctrl+End what is after it: "ABCDEF"
            // with the cursor at 2 becomes "CDEF" or "AB". setText moves the cursor to the end, so
            // it is set again afterwards.
            QString t = e->text();
            if (home) {
                t.remove(0, caret);
                e->setText(t);
                e->setCursorPosition(0);
            } else {
                t.truncate(caret);
                e->setText(t);
                e->setCursorPosition(caret);
            }
        } else {
            e->setCursorPosition(home ? 0 : static_cast<int>(e->text().size()));
        }
        return true;
    }
    case Qt::Key_F11:
    case Qt::Key_F12: {
        const bool f11 = key->key() == Qt::Key_F11;
        // Ctrl saves and the plain key loads; with other modifiers the key is swallowed.
        if (mods == Qt::ControlModifier) {
            SaveToBuffer(f11 ? 1 : 2);
        } else if (mods == Qt::NoModifier) {
            SetHeaderText(f11 ? theHeaderBufferF11 : theHeaderBufferF12);
            Status(f11 ? "Header updated from buffer F11" : "Header updated from buffer F12");
        }
        return true;
    }
    default: break;
    }
    // F1..F10, alone and with Shift, Ctrl or Alt: the quick-entry list with
    // that cell current (plain keys column 0, Shift 1, Ctrl 2, Alt 3).
    if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F10) {
        // Shift+F3 gives column 1, row 2. A combination such as Ctrl+Shift matches none of the
        // tests and falls to column 0.
        const int column = mods == Qt::ShiftModifier     ? 1
                           : mods == Qt::ControlModifier ? 2
                           : mods == Qt::AltModifier     ? 3
                                                         : 0;
        EditWithSpeciesList(column, key->key() - Qt::Key_F1);
        return true;
    }
    return false;
}

bool HeaderBar::eventFilter(QObject* watched, QEvent* event) {
    const int field = FieldIndex(watched);
    if (field >= 0) {
        if (event->type() == QEvent::KeyPress && editing_) return OnKey(field, static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::ShortcutOverride && editing_) {
            event->accept();  // the bar's keys come before the window's shortcuts
            return false;
        }
        // A field that gets the focus while the bar is still hidden does not start an edit.
        if (event->type() == QEvent::FocusIn && !editing_ && isVisible()) {
            SetEditMode(true);
            // SetEditMode has put the focus on the species field, so it is given back to the one
            // that was clicked.
            fields_[field]->setFocus();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HeaderBar::mousePressEvent(QMouseEvent* event) {
    // A click beside the fields also starts an edit, with the focus on the species field.
    if (!editing_) SetEditMode(true);
    QWidget::mousePressEvent(event);
}

void HeaderBar::OnFocusChanged(QWidget* old, QWidget* now) {
    if (!editing_ || inQuickList_) return;
    // Moving from one field to another stays inside the bar and goes on editing. A null target, as
    // when the application loses the focus, counts as outside.
    if (old && isAncestorOf(old) && !(now && isAncestorOf(now))) SetEditMode(false);
}

// Width 0 keeps the bar from setting a least width for the window; the height is still asked for
// in full.
QSize HeaderBar::minimumSizeHint() const { return {0, QWidget::minimumSizeHint().height()}; }
