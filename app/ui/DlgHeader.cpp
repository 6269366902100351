/*
 * Edits a fixed-layout header as separate line edits. Text travels from header_ through Split into
 * texts_ and on to the edits, and comes back through ReadFields and Compose when the dialog
 * closes. Between those moments the edits hold the current text and texts_ may be stale, so code
 * that changes or composes texts_ reads the fields first. Key presses in the edits pass through
 * eventFilter to OnKey, which takes the special keys before the edit sees them.
 */
#include "app/ui/DlgHeader.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/HeaderBar.h"
#include "app/ui/QuickEntryList.h"
#include "platform/ui/Windows1252.h"

namespace {

// Labels and object names run in field order; both are indexed by the field number.
const char* const kLabels[] = {"Tape", "Date", "Loc", "Species", "Spec", "Notes"};
constexpr int kIds[] = {1298, 1299, 1300, 1301, 1302, 1303};

// The header is kept as Windows-1252, one byte per character, so a limit in characters on an edit
// is also its width in bytes.
QString Local(const std::string& bytes) { return platform::FromWindows1252(bytes); }
std::string Bytes(const QString& text) { return platform::ToWindows1252(text); }

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

DlgHeader::DlgHeader(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Edit default header for new recordings"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPointSize(10);
    setFont(mono);
    auto* form = new QFormLayout;
    for (int i = 0; i < HeaderFields::kCount; ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(kIds[i]));
        e->setMaxLength(HeaderFields::kWidths[i]);
        // Measured in the font set above, with one character to spare and a cap: a width of 12
        // gets room for 13, a width of 100 for 60.
        e->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) *
                           std::min(HeaderFields::kWidths[i] + 1, 60));
        e->installEventFilter(this);
        form->addRow(QLatin1String(kLabels[i]), e);
        fields_[i] = e;
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* b : box->buttons())
        if (auto* p = qobject_cast<QPushButton*>(b)) {
            p->setAutoDefault(false);
            p->setDefault(false);
        }
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
}

// HeaderText returns this text unchanged until done composes it anew. A prompt has to be set after
// this call.
void DlgHeader::SetHeaderText(const std::string& text) {
    header_ = text;
    texts_ = HeaderFields::Split(text, false);
    // Trailing blanks would count towards the maximum length of an edit and leave no room for
    // typing.
    for (std::string& t : texts_) t = TrimRight(t);
    prompt_.clear();
    ShowFields();
}

void DlgHeader::ShowFields() {
    for (int i = 0; i < HeaderFields::kCount; ++i) fields_[i]->setText(Local(texts_[i]));
}

void DlgHeader::ReadFields() {
    for (int i = 0; i < HeaderFields::kCount; ++i) texts_[i] = Bytes(fields_[i]->text());
}

void DlgHeader::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!prompt_.empty()) setWindowTitle(Local(prompt_));
    // The caret goes to the start, ready for a further label in front of the species already
    // there.
    fields_[HeaderFields::kSpecies]->setFocus();
    fields_[HeaderFields::kSpecies]->setCursorPosition(0);
}

// Accept and reject both end here, so the fields are collected whatever the result.
void DlgHeader::done(int result) {
    prompt_.clear();
    ReadFields();
    header_ = HeaderFields::Compose(texts_);
    QDialog::done(result);
}

void DlgHeader::MoveField(int step, bool atStart) {
    // Without a focused field the move counts from the first one.
    int from = 0;
    for (int i = 0; i < HeaderFields::kCount; ++i)
        if (fields_[i]->hasFocus()) from = i;
    const int caret = fields_[from]->cursorPosition();
    // Adding kCount keeps the index from going negative: with six fields, up from 0 gives (0 - 1 +
    // 6) % 6 = 5, and down from 5 gives 0.
    QLineEdit* to = fields_[(from + step + HeaderFields::kCount) % HeaderFields::kCount];
    to->setFocus();
    to->deselect();
    // Up and Down keep the caret column as far as the target text reaches: from column 9 into a
    // text of 4 characters it lands at 4.
    to->setCursorPosition(atStart ? 0 : std::min(caret, static_cast<int>(to->text().size())));
}

bool DlgHeader::OnKey(QKeyEvent* key) {
    // The keypad flag is masked out, so that Home on the keypad still compares equal to no
    // modifier.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    auto* e = qobject_cast<QLineEdit*>(focusWidget());
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return true;  // does not close the dialog
    case Qt::Key_PageUp: MoveField(-1, true); return true;
    case Qt::Key_PageDown: MoveField(1, true); return true;
    case Qt::Key_Up: MoveField(-1, false); return true;
    case Qt::Key_Down: MoveField(1, false); return true;
    case Qt::Key_Home:
    case Qt::Key_End: {
        if (!e) return false;
        const bool home = key->key() == Qt::Key_Home;
        const int caret = e->cursorPosition();
        const int length = static_cast<int>(e->text().size());
        if (mods == Qt::NoModifier) {
            e->setCursorPosition(home ? 0 : length);
        } else if (mods == Qt::ShiftModifier) {
            // A negative length selects backwards: with the caret at 7, Home selects characters 0
            // to 6 and leaves the caret at 0.
            home ? e->setSelection(caret, -caret) : e->setSelection(caret, length - caret);
        } else if (mods == Qt::ControlModifier) {
            // Select to the start / the end, and cut it to the clipboard.
            home ? e->setSelection(caret, -caret) : e->setSelection(caret, length - caret);
            // With nothing between the caret and that end there is no selection, and the clipboard
            // keeps its content.
            e->cut();
        }
        return true;
    }
    case Qt::Key_F11:
    case Qt::Key_F12: {
        std::string& buffer = key->key() == Qt::Key_F11 ? theHeaderBufferF11 : theHeaderBufferF12;
        if (mods == Qt::ControlModifier) {
            // Takes in what was typed since texts_ was last filled.
            ReadFields();
            buffer = HeaderFields::Compose(texts_);
        } else if (mods == Qt::NoModifier && buffer.size() == static_cast<std::size_t>(HeaderFields::kLength)) {
            SetHeaderText(buffer);
        }
        return true;
    }
    default: break;
    }
    if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F10) {
        // The modifier picks the column and the key the row: Shift+F3 is column 1, row 2. Combined
        // modifiers match none of the tests and fall to column 0.
        const int column = mods == Qt::ShiftModifier     ? 1
                           : mods == Qt::ControlModifier ? 2
                           : mods == Qt::AltModifier     ? 3
                                                         : 0;
        VRrecspecList list(nullptr);
        list.SetCurrentCell(column, key->key() - Qt::Key_F1);
        if (list.exec() == QDialog::Accepted &&
            (list.ResultCode() == 1 || list.ResultCode() == 3 || list.ResultCode() == 5)) {
            // Read before the label is added, since ShowFields rewrites every edit and would
            // otherwise drop unsaved typing.
            ReadFields();
            texts_[HeaderFields::kSpecies] =
                HeaderFields::AddSpecies(texts_[HeaderFields::kSpecies], list.ChosenLabel());
            ShowFields();
        }
        return true;
    }
    return false;
}

bool DlgHeader::event(QEvent* e) {
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of firing a
    // shortcut bound to it, so the function keys reach OnKey.
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    return QDialog::event(e);
}

bool DlgHeader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab, Backtab and Escape are left to Qt for moving the focus and cancelling. Keys that
        // OnKey declines, such as letters, go on to the edit.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab && key->key() != Qt::Key_Escape && OnKey(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
