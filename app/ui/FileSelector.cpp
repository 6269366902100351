/*
 * Puts a window around FileSelectorModel, which holds the entries, their marks and the current
 * index. User actions are turned into model calls, and the model answers through the private
 * FileSelectorHost methods, which rebuild the list, move the tree, ask questions or message the
 * owner window. A list row and a model index are the same number, so the list must be rebuilt
 * through ListChanged when the entries change. While the code itself moves the tree, treeGuard_
 * keeps that from being taken for a user's choice.
 */
#include "app/ui/FileSelector.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "app/ui/DlgFieldChoice.h"
#include "app/ui/dlgDeleteVNLfiles.h"
#include "core/ui/DialogFileProgress.h"
#include "core/ui/FolderChooser.h"
#include "core/ui/FolderTree.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"

namespace {

// Paths are file-system bytes; texts shown or typed are Qt strings.
QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Empty until a test sets a runner, and RunDialog takes empty to mean exec(). As a function-local
// static it is built on first use, whatever the order of static initialisation.
FileSelector::DialogRunner& Runner() {
    static FileSelector::DialogRunner runner;
    return runner;
}

// Both icons are 16 x 16, so a name starts at the same place whether or not its entry is marked.
// The plus is two bars 3 pixels thick, x 7 to 9 and y 7 to 9, crossing in the middle.
QIcon MakeIcon(bool plus) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    // The painter lives in this block only, so it has finished with the pixmap before the icon is
    // made from it.
    if (plus) {
        QPainter p(&pixmap);
        p.fillRect(QRect(7, 3, 3, 10), QColor(0, 0, 255));
        p.fillRect(QRect(3, 7, 10, 3), QColor(0, 0, 255));
    }
    return QIcon(pixmap);
}

}  // namespace

// Starts as a null rectangle of width 0, which is under 200, so the first selector shown replaces
// it with FirstRect().
QRect& FileSelector::SharedRect() {
    static QRect rect;
    return rect;
}

void FileSelector::SetDialogRunnerForTesting(DialogRunner runner) { Runner() = std::move(runner); }

int FileSelector::RunDialog(QDialog* dialog) {
    if (Runner()) return Runner()(dialog);
    return dialog->exec();
}

FileSelector::FileSelector(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Vireta File Selector"));
    setModal(false);
    model_.SetHost(this);
    blankIcon_ = MakeIcon(false);
    markIcon_ = MakeIcon(true);

    locationLine_ = new QLabel(QStringLiteral("Vireta File Pathname"), this);
    locationLine_->setObjectName(QStringLiteral("static1112"));
    status_ = new QLabel(QStringLiteral("Vireta Files Chosen"), this);
    status_->setObjectName(QStringLiteral("static1113"));
    tree_ = new FolderTree(this);
    tree_->setObjectName(QStringLiteral("tree1110"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("list1111"));
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    list_->setIconSize(QSize(16, 16));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sees Return before the list does; see eventFilter.
    list_->installEventFilter(this);
    chooseField_ = new QPushButton(QStringLiteral("Choose field"), this);
    chooseField_->setObjectName(QStringLiteral("button1237"));
    chooseField_->setEnabled(false);
    // None of the three buttons is an auto-default, so Return in the dialog does not press one of
    // them by itself.
    chooseField_->setAutoDefault(false);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("button1115"));
    ok_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("button1114"));
    cancel_->setAutoDefault(false);

    connect(ok_, &QPushButton::clicked, this, &FileSelector::accept);
    connect(cancel_, &QPushButton::clicked, this, &FileSelector::reject);
    connect(chooseField_, &QPushButton::clicked, this, &FileSelector::OnChooseField);
    connect(tree_, &FolderTree::selectionHandled, this, &FileSelector::OnTreeSelection);
    // A double click is preceded by a plain click, so the owner hears of the entry from the click
    // and again from the double click, which also hides the dialog.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { OnItemClicked(item, false); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { OnItemClicked(item, true); });
    connect(list_, &QListWidget::customContextMenuRequested, this, &FileSelector::OnListContextMenu);

    // The "File List" commands with their keys.
    menu_ = new QMenu(QStringLiteral("File List"), this);
    // A command with a key gets two actions. The one added to the dialog makes the key work while
    // the focus is anywhere inside it; the menu's own action carries the same key so that it is
    // displayed beside the command.
    auto add = [this](const char* text, QKeySequence key, void (FileSelector::*slot)()) {
        QAction* a = menu_->addAction(QString::fromLatin1(text));
        if (!key.isEmpty()) {
            auto* k = new QAction(this);
            k->setShortcut(key);
            k->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            connect(k, &QAction::triggered, this, slot);
            addAction(k);
            a->setShortcut(key);
            a->setShortcutVisibleInContextMenu(true);
        }
        connect(a, &QAction::triggered, this, slot);
    };
    add("Mark Selected", {}, &FileSelector::OnMarkSelected);
    add("Unmark Selected", {}, &FileSelector::OnUnmarkSelected);
    add("Mark All", {}, &FileSelector::OnMarkAll);
    add("Unmark All", QKeySequence(Qt::ALT | Qt::Key_U), &FileSelector::OnUnmarkAll);
    add("Reverse Marks", QKeySequence(Qt::ALT | Qt::Key_R), &FileSelector::OnReverseMarks);
    add("Mark if labelled", {}, &FileSelector::OnMarkIfLabelled);
    add("Copy Marked", QKeySequence(Qt::ALT | Qt::Key_C), &FileSelector::OnCopyMarked);
    add("Move Marked", QKeySequence(Qt::ALT | Qt::Key_V), &FileSelector::OnMoveMarked);
    add("Delete Marked", QKeySequence(Qt::ALT | Qt::Key_D), &FileSelector::OnDeleteMarked);
    // Reached by its key only; it has no line in the menu.
    auto* toggle = new QAction(QStringLiteral("Toggle file marked"), this);
    toggle->setShortcut(QKeySequence(Qt::ALT | Qt::Key_M));
    toggle->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(toggle, &QAction::triggered, this, &FileSelector::OnToggleMark);
    addAction(toggle);

    // Filled last: should filling report a selection, OnTreeSelection and the host methods it
    // leads to find every control in place.
    tree_->Fill(2);
    // Never so small that the buttons or the status line are cut.
    setMinimumSize(platform::DluX(6 * 2 + 50 * 3 + 6 * 2 + 40), platform::DluY(6 * 2 + 21 + 62));
    resize(platform::DluSize(300, 200));
}

FileSelector::~FileSelector() {
    // The child controls outlive this body; their last signals must not
    // reach a half-destroyed selector.
    QObject::disconnect(tree_, nullptr, this, nullptr);
    QObject::disconnect(list_, nullptr, this, nullptr);
    // The model is a member and outlives this body, so it must let go of the host before the
    // controls go.
    model_.SetHost(nullptr);
    delete progress_;
}

// ---- Showing, hiding, layout --------------------------------------------------------------

void FileSelector::Present() {
    // Kept before the window appears, because reject() goes back to this record. Calling Present
    // again while the dialog is open makes the record current at that time the one to return to.
    model_.KeepAsPrevious();
    show();
    showNormal();
    raise();
    list_->setFocus();
}

void FileSelector::showEvent(QShowEvent* e) {
    if (firstShow_) {
        firstShow_ = false;
        QRect& shared = SharedRect();
        // Only the first show of each selector takes the shared rectangle; later shows keep the
        // position the dialog already has.
        if (shared.width() < 200 || shared.height() < 200) shared = FirstRect();
        setGeometry(shared);
        LayoutControls();
    }
    QDialog::showEvent(e);
}

QRect FileSelector::FirstRect() const {
    // Wide enough for the folder tree and two columns of recording names,
    // over the middle of the window it serves (or of the screen).
    QRect over;
    // The owner may be gone, hidden or not a widget at all; then the rectangle is centred on the
    // screen instead.
    if (auto* w = qobject_cast<QWidget*>(owner_.data()); w && w->window()->isVisible())
        over = w->window()->frameGeometry();
    const QScreen* screen = over.isValid() ? QGuiApplication::screenAt(over.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (!over.isValid()) over = free;
    // On a free area of 640 x 400 the size becomes 640 x 400. The minimum size is applied last and
    // so wins over a screen smaller than that.
    QRect r(QPoint(0, 0), QSize(760, 480).boundedTo(free.size()).expandedTo(minimumSize()));
    r.moveCenter(over.center());
    // Held at the top and left edges: centred on x = 300, a width of 760 would start near -80 and
    // is moved to the edge of the free area.
    r.moveTop(std::max(r.top(), free.top()));
    r.moveLeft(std::max(r.left(), free.left()));
    return r;
}

void FileSelector::hideEvent(QHideEvent* e) {
    // The selector hidden last decides where the next new one opens. normalGeometry() leaves out a
    // maximised state, and a dialog that was never shown has nothing worth sharing.
    if (!firstShow_) SharedRect() = normalGeometry();
    QDialog::hideEvent(e);
}

void FileSelector::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    LayoutControls();
    update();
}

void FileSelector::LayoutControls() {
    using platform::DluX;
    using platform::DluY;
    const int w = width();
    const int h = height();
    const int mx = DluX(6), my = DluY(6);
    locationLine_->setGeometry(mx, my, std::max(0, w - 2 * mx), DluY(11));
    const int top = DluY(21);
    // The 17 units are the two margins of 6 and the gap of 5. Half of the rest goes to the tree,
    // but at most 300 pixels; the list gets what remains.
    const int treeWidth = std::max(0, std::min((w - DluX(17)) / 2, 300));
    // The 62 units are 21 above the panes and 41 below: 5 of space, 11 for the status line, 4 of
    // gap, 15 for the buttons and a margin of 6.
    const int paneHeight = std::max(0, h - DluY(62));
    tree_->setGeometry(mx, top, treeWidth, paneHeight);
    const int listLeft = mx + treeWidth + DluX(5);
    list_->setGeometry(listLeft, top, std::max(0, w - mx - listLeft), paneHeight);
    const int bw = DluX(50), bh = DluY(15), gap = DluX(6);
    const int by = h - my - bh;
    cancel_->setGeometry(w - mx - bw, by, bw, bh);
    ok_->setGeometry(w - mx - 2 * bw - gap, by, bw, bh);
    chooseField_->setGeometry(w - mx - 3 * bw - 2 * gap, by, bw, bh);
    status_->setGeometry(mx, by - DluY(4) - DluY(11), std::max(0, w - 2 * mx), DluY(11));
}

bool FileSelector::focusNextPrevChild(bool) {
    // Tab: from the list to the tree, from anywhere else to the list.
    if (list_->hasFocus())
        tree_->setFocus(Qt::TabFocusReason);
    else
        list_->setFocus(Qt::TabFocusReason);
    // True tells Qt that the focus has been dealt with. The direction is ignored, so Shift+Tab
    // does the same as Tab and the buttons are not part of the cycle.
    return true;
}

bool FileSelector::eventFilter(QObject* watched, QEvent* e) {
    if (watched == list_ && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// ---- User actions ---------------------------------------------------------------------------

void FileSelector::OnItemClicked(QListWidgetItem* item, bool hideAfter) {
    const int row = list_->row(item);
    if (row < 0) return;
    // The model moves first, because the owner is messaged synchronously and may ask for the
    // current path while handling the message.
    model_.SelectItem(row);
    NotifyOwner();
    if (hideAfter) hide();
}

// Hides the dialog without calling QDialog::accept, so no finished signal is sent; the owner
// learns of the choice through NotifyOwner. Nothing selected counts as Cancel.
void FileSelector::accept() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        reject();
        return;
    }
    int first = list_->row(selected.front());
    // Selected items come in no promised order, so the topmost is searched for: rows 7, 3 and 5
    // give 3.
    for (QListWidgetItem* item : selected) first = std::min(first, list_->row(item));
    model_.SelectItem(first);
    NotifyOwner();
    hide();
}

// Escape and closing the window also arrive here, through QDialog.
void FileSelector::reject() {
    model_.RestorePrevious();
    hide();
}

void FileSelector::OnMarkSelected() {
    // The item pointers hold because a changed mark only swaps an icon in MarkChanged. A rebuild
    // through ListChanged would delete the items under this loop.
    for (QListWidgetItem* item : list_->selectedItems()) model_.MarkItem(list_->row(item));
}

void FileSelector::OnUnmarkSelected() {
    for (QListWidgetItem* item : list_->selectedItems()) model_.UnmarkItem(list_->row(item));
}

// Toggles a single entry even when several are selected: the topmost selected one, or the model's
// current one when nothing is selected.
void FileSelector::OnToggleMark() {
    int index = model_.GetRawCurrentIndex();
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (!selected.isEmpty()) {
        index = list_->row(selected.front());
        for (QListWidgetItem* item : selected) index = std::min(index, list_->row(item));
    }
    model_.ToggleMark(index);
}

void FileSelector::OnChooseField() {
    // Lists the same list file once more. The test is the one that enables the button in
    // RefreshTexts.
    if (model_.IsListFileListed()) model_.ListListFile(model_.GetListedFolder());
}

void FileSelector::OnListContextMenu(const QPoint& at) {
    if (auto* w = qobject_cast<QWidget*>(owner_.data())) w->window()->activateWindow();
    QListWidgetItem* item = list_->itemAt(at);
    // An item that is not selected when the request arrives has its mark flipped at once, without
    // a menu. A selected item, or the space beside the items, opens the menu, whose commands can
    // then work on the selection.
    if (item && !item->isSelected()) {
        const int row = list_->row(item);
        if (model_.IsMarked(row))
            model_.UnmarkItem(row);
        else
            model_.MarkItem(row);
        return;
    }
    menu_->popup(list_->viewport()->mapToGlobal(at));
}

void FileSelector::OnTreeSelection(int accepted) {
    // A guarded change was started by SelectInTree or StepTreeFolder; listing the folder from here
    // as well would call back into the model in the middle of its own step.
    if (treeGuard_ || !accepted) return;
    const std::string path = ToPath(tree_->GetCurrentPath());
    if (path.empty()) return;
    // Kind 2 is a list file; other kinds are listed as folders.
    if (tree_->GetCurrentKind() == 2)
        model_.ListListFile(path);
    else
        model_.ListFolder(path);
}

// ---- Host --------------------------------------------------------------------------------------

void FileSelector::StatusMessage(const std::string& text) {
    // The window pointers are QPointers and turn null when the window is destroyed, so a late
    // message is dropped.
    if (statusWindow_) platform::Send(statusWindow_, msgVireta, ViretaCode::kStatusText, text.c_str());
}

void FileSelector::NotifyOwner() {
    if (owner_) platform::Send(owner_, msgVireta, ViretaCode::kFileChosen);
}

// On entry field holds the choice offered first; it is written only when the dialog is accepted.
bool FileSelector::AskField(const std::string& names, std::string& field) {
    DlgFieldChoice dialog(this);
    dialog.fields = QString::fromStdString(names);
    dialog.chosen = QString::fromStdString(field);
    if (RunDialog(&dialog) != QDialog::Accepted) return false;
    field = dialog.chosen.toStdString();
    return true;
}

bool FileSelector::AskFolder(const std::string& title, std::string& folder) {
    FolderChooser chooser(this);
    chooser.title = QString::fromStdString(title);
    chooser.selectedPath = FromPath(folder);
    if (RunDialog(&chooser) != QDialog::Accepted) return false;
    folder = ToPath(chooser.selectedPath);
    // An accepted dialog with an empty path still counts as no answer.
    return !folder.empty();
}

bool FileSelector::AskDeleteFromList(bool& fromDisk) {
    dlgDeleteVNLfiles dialog(this);
    if (RunDialog(&dialog) != QDialog::Accepted) return false;
    fromDisk = dialog.deleteFromDisk;
    return true;
}

bool FileSelector::Confirm(const std::string& text) {
    return platform::ShowMessageBox(this, QString::fromStdString(text), platform::BoxIcon::Question,
                                    platform::BoxButtons::YesNo) == platform::IDYES;
}

void FileSelector::Warn(const std::string& text) {
    // Converted like a path, so that a file name in the warning reads the same as in the list.
    platform::ShowMessageBox(this, FromPath(text), platform::BoxIcon::Warning);
}

void FileSelector::Inform(const std::string& text) { platform::ShowMessageBox(this, QString::fromStdString(text)); }

// Calls nest. With Begin(false), Begin(true), End, End the cursor is set by the first call, the
// progress window is made by the second, and both last until the final End.
void FileSelector::BeginWork(bool withProgressWindow) {
    if (workDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (withProgressWindow && !progress_) {
        progress_ = new DialogFileProgress(this);
        progress_->Create();
    }
}

void FileSelector::WorkText(const std::string& text) {
    if (progress_) progress_->ShowText(FromPath(text));
}

void FileSelector::EndWork() {
    // A surplus call at depth 0 does nothing, so the cursor is restored once for each time it was
    // set.
    if (workDepth_ > 0 && --workDepth_ == 0) {
        QApplication::restoreOverrideCursor();
        delete progress_;
        progress_ = nullptr;
    }
}

// Rebuilds every row in the order of the entries, which keeps row and model index equal. All
// former item pointers are dead afterwards, and the selection is gone until CurrentChanged sets it
// again.
void FileSelector::ListChanged() {
    const QSignalBlocker block(list_);
    list_->setUpdatesEnabled(false);
    list_->clear();
    // The list's items share one size (fast for long folders), which Qt
    // takes from one item: each gets the size of the longest name, so no
    // name is cut.
    const QFontMetrics metrics(list_->font());
    QStringList texts;
    int widest = 0;
    for (const FileSelectorModel::Entry& e : model_.Entries()) {
        texts << FromPath(e.text);
        widest = std::max(widest, metrics.horizontalAdvance(texts.back()));
    }
    // With a widest name of 200, an average character of 7 and a font height of 14, an item is 200
    // + 16 + 21 = 237 wide and 16 + 4 = 20 high.
    const QSize itemSize(widest + list_->iconSize().width() + 3 * metrics.averageCharWidth(),
                         std::max(metrics.height(), list_->iconSize().height()) + 4);
    const auto& entries = model_.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* item =
            new QListWidgetItem(entries[i].marked ? markIcon_ : blankIcon_, texts[static_cast<qsizetype>(i)], list_);
        item->setSizeHint(itemSize);
    }
    list_->setUpdatesEnabled(true);
    RefreshTexts();
}

void FileSelector::MarkChanged(int index) {
    // item() gives null for an index outside the list, so such an index only refreshes the texts.
    if (QListWidgetItem* item = list_->item(index)) item->setIcon(model_.IsMarked(index) ? markIcon_ : blankIcon_);
    RefreshTexts();
}

void FileSelector::CurrentChanged() {
    const QSignalBlocker block(list_);
    list_->clearSelection();
    const int index = model_.GetRawCurrentIndex();
    // An empty entry text means there is no current entry; the selection is then just cleared.
    QListWidgetItem* item = model_.GetEntryText().empty() ? nullptr : list_->item(index);
    if (item) {
        list_->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        list_->scrollToItem(item);
    }
    RefreshTexts();
}

// The guard is a counter, not a flag, so that one guarded call inside another does not lift it too
// early. It works because the tree's signal is delivered directly, during the call.
bool FileSelector::SelectInTree(const std::string& path, bool select) {
    ++treeGuard_;
    const bool ok = tree_->SelectPath(FromPath(path), select);
    --treeGuard_;
    return ok;
}

bool FileSelector::StepTreeFolder(int direction, std::string& folder) {
    const QString before = tree_->GetCurrentPath();
    ++treeGuard_;
    if (direction > 0)
        tree_->SelectNextSibling();
    else
        tree_->SelectPreviousSibling();
    --treeGuard_;
    const QString after = tree_->GetCurrentPath();
    // At the last or first sibling the path stays the same, which is reported as false with folder
    // untouched. Listing the new folder is left to the caller, since the guard silenced
    // OnTreeSelection.
    if (after.isEmpty() || after == before) return false;
    folder = ToPath(after);
    return true;
}

void FileSelector::RefillTree() { tree_->Fill(2); }

// Called after a change of the list, a mark or the current entry, so both text lines and the
// button always follow the model.
void FileSelector::RefreshTexts() {
    status_->setText(QString::fromStdString(model_.StatusText()));
    locationLine_->setText(FromPath(model_.GetCurrentPath()));
    chooseField_->setEnabled(model_.IsListFileListed());
}
