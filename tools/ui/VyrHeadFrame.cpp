/*
 * Runs the header tool's window: a folder tree, a file list and a position list over one document
 * that does the file work. A folder chosen in the tree goes to the document, whose names and
 * selection then refill the file list; selections made in the lists go back to the document. Menu
 * items come from a static command table and run through RunCommand, which refreshes the status
 * panes afterwards. The document reaches the user through callbacks bound before the first folder
 * is shown. Start values come from theConfiguration and return there on closing and destruction.
 */
#include "tools/ui/VyrHeadFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressDialog>
#include <QSplitter>
#include <QStatusBar>

#include "app/ui/MainWindowTools.h"
#include "core/VRconfiguration.h"
#include "core/ui/DialogFileProgress.h"
#include "core/ui/FolderTree.h"
#include "display/ui/CommandActions.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/ViewToolDialogs.h"
#include "platform/ui/MessageBox.h"
#include "tools/ui/DialogDivrat.h"
#include "tools/ui/DialogTimes.h"
#include "tools/ui/DlgManEnter.h"
#include "tools/ui/VyrHeadCommandIds.h"

namespace {

// Paths are byte strings in the document and the settings but QString in the widgets. Both
// directions use the file system's encoding, so a name shown in a list can be turned back into the
// bytes that open the file.
QString Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
std::string Bytes(const QString& text) { return QFile::encodeName(text).toStdString(); }
// Header texts are Windows-1252; the tool's messages are plain ASCII but
// may carry a file name, which is the file system's bytes.
QString Message(const std::string& text) { return Shown(text); }

// VRT64 (local clock time) to calendar seconds and back, whole seconds.
std::int64_t Seconds(const VRT64& t) {
    // The fields are read as local time and the microseconds are dropped. FromSeconds must use the
    // same local zone, or the clock reading would shift by the zone's offset on its way through
    // the times dialog.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
    t.GetFields(y, mo, d, h, mi, s, us);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch();
}

VRT64 FromSeconds(std::int64_t seconds) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds);
    return VRT64(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                 t.time().second(), 0);
}

// Tree and file list widths in pixels, indexed by layout number minus one. The positions pane gets
// the remainder in layouts 2 and 3; in layout 1 the file list takes it, so SetLayout does not read
// the 0 of the first row.
constexpr int kLayoutWidths[3][2] = {{250, 0}, {0, 250}, {250, 100}};

// Turns a member function into a table handler at compile time, so that the rows below can name
// the method alone.
template <auto F>
constexpr CommandRow<VyrHeadFrame>::Handler Do = &CallMember<F, VyrHeadFrame>;

// A menu item checked while the window's state says so.
template <bool (VyrHeadFrame::*Holds)() const>
void CheckedWhen(VyrHeadFrame& frame, ViewCmdUI& ui) {
    ui.SetCheck((frame.*Holds)());
}

}  // namespace

// The function-local static is shared by all frames and returned by reference, so a caller can
// assign it. Once set, it receives the dialogs passed to RunDialog in place of exec and its result
// counts as theirs.
std::function<int(QDialog&)>& VyrHeadFrame::DialogRunner() {
    static std::function<int(QDialog&)> runner;
    return runner;
}

// Replaces the file dialogs when set. It gets the title, the starting path and true for saving or
// false for opening; an empty answer counts as cancelled.
std::function<QString(const QString&, const QString&, bool)>& VyrHeadFrame::AskFile() {
    static std::function<QString(const QString&, const QString&, bool)> ask;
    return ask;
}

const CommandTable<VyrHeadFrame>& VyrHeadFrame::Commands() {
    using F = VyrHeadFrame;
    using Row = CommandRow<F>;
    // One table serves all frames: handlers and rules take the frame as an argument and hold no
    // state of their own. The optional third entry is the update rule that sets the item's check
    // mark or enables it; a row without one keeps its state.
    static const Row rows[] = {
        {{.first = cmd::kDownload, .text = "&Download", .menu = "&File"}, Do<&F::Download>},
        {{.first = cmd::kUpload, .text = "&Upload", .menu = "&File"}, Do<&F::Upload>},
        {{.first = cmd::kLocalityReport, .text = "&Locality report", .menu = "&File"}, Do<&F::LocalityReport>},
        {{.first = cmd::kExit, .text = "E&xit", .menu = "&File"}, Do<&F::Exit>},
        {{.first = cmd::kShowPreviousFolder, .text = "Previous", .menu = "Folder"},
         Do<&F::Previous>,
         CheckedWhen<&F::IsPrevious>},
        {{.first = cmd::kShowCurrentFolder, .text = "Current", .menu = "Folder"},
         Do<&F::Current>,
         CheckedWhen<&F::IsCurrent>},
        {{.first = cmd::kSetAsPreviousFolder, .text = "Set as prev", .menu = "Folder"}, Do<&F::SetAsPrevious>},
        {{.first = cmd::kSelectAll, .text = "Select &All", .menu = "&Edit"},
         Do<&F::SelectAll>,
         [](F& f, ViewCmdUI& ui) { ui.Enable(f.doc_->GetFileCount() > 0); }},
        {{.first = cmd::kViewTree, .text = "&Tree", .menu = "&View"}, Do<&F::ViewTree>, CheckedWhen<&F::IsTreeLayout>},
        {{.first = cmd::kViewPositions, .text = "&Positions", .menu = "&View"},
         Do<&F::ViewPositions>,
         CheckedWhen<&F::IsPositionsLayout>},
        {{.first = cmd::kViewAll, .text = "&All", .menu = "&View"}, Do<&F::ViewAll>, CheckedWhen<&F::IsAllLayout>},
        {{.first = cmd::kToggleStatusBar, .text = "&Status Bar", .menu = "&View"},
         Do<&F::ToggleStatusBar>,
         [](F& f, ViewCmdUI& ui) { ui.SetCheck(f.statusBar()->isVisibleTo(&f)); }},
        {{.first = cmd::kCorrectTimes, .text = "&Correct times", .menu = "&Times"}, Do<&F::CorrectTimes>},
        {{.first = cmd::kRepairFiletimes, .text = "&Repair Filetimes", .menu = "&Times"}, Do<&F::RepairFiletimes>},
        {{.first = cmd::kFixDivratio, .text = "Fix Divratio", .menu = "&DivRatio"}, Do<&F::FixDivratio>},
        {{.first = cmd::kSetDivratio, .text = "Set Divratio", .menu = "&DivRatio"}, Do<&F::SetDivratio>},
        {{.first = cmd::kChooseGpsFile, .text = "&Choose File", .menu = "&Positions"}, Do<&F::ChooseGpsFile>},
        {{.first = cmd::kWaypoint, .text = "&Waypoint", .menu = "&Positions"}, Do<&F::Waypoint>},
        {{.first = cmd::kTrack, .text = "&Track", .menu = "&Positions"}, Do<&F::Track>},
        {{.first = cmd::kEnterManual, .text = "&Enter manual", .menu = "&Positions"}, Do<&F::EnterManual>},
        {{.first = cmd::kMakeWaypointFile, .text = "&Make Waypoint File", .menu = "&Positions"},
         Do<&F::MakeWaypointFile>},
    };
    static const CommandTable<F> table(rows);
    return table;
}

namespace {

// The document starts from the "current" paths (the call view's folder) when
// HeadFromCur is set, else from the "previous" ones; HeadIsCur notes which.
VyrHeadSettings StartSettings() {
    VRconfiguration& c = theConfiguration;
    c.HeadIsCur = c.HeadFromCur ? 1 : 0;
    VyrHeadSettings s;
    s.treePath = c.HeadFromCur ? c.HeadTreePathCur : c.HeadTreePath;
    s.gpsPath = c.HeadFromCur ? c.HeadGPSPathCur : c.HeadGPSPath;
    s.manual.datumIndex = c.HeadManDatum;
    s.manual.elevation = c.HeadManElevation;
    // The settings hold whole millionths and the sign in a field of its own, so 52500000 becomes
    // 52.5 here. StoreDocSettings does the reverse, and the two factors must stay equal.
    s.manual.latitude = c.HeadManLatitude / 1'000'000.0;
    s.manual.longitude = c.HeadManLongitude / 1'000'000.0;
    s.manual.latitudeSign = c.HeadManLatSign;
    s.manual.longitudeSign = c.HeadManLonSign;
    return s;
}

// The paths go back unless the current set is in use; the manual position
// always; HeadFromCur is cleared.
void StoreDocSettings(const VyrHeadDoc& doc) {
    VRconfiguration& c = theConfiguration;
    if (c.HeadIsCur == 0) {
        c.HeadGPSPath = doc.GetGpsFilePath();
        c.HeadTreePath = doc.GetTreePath();
        c.HeadWayfilePath = doc.GetWayfilePath();
    }
    c.HeadFromCur = 0;
    const VyrHeadManualPosition& m = doc.GetManualPosition();
    c.HeadManDatum = m.datumIndex;
    c.HeadManElevation = m.elevation;
    // Adding 0.5 makes the cast round to the nearest millionth instead of cutting: 1.2345678 gives
    // 1234568.3 and is stored as 1234568. This holds for values from zero up, with the direction
    // kept in the sign field.
    c.HeadManLatitude = static_cast<int>(m.latitude * 1'000'000 + 0.5);
    c.HeadManLongitude = static_cast<int>(m.longitude * 1'000'000 + 0.5);
    c.HeadManLatSign = m.latitudeSign;
    c.HeadManLonSign = m.longitudeSign;
}

}  // namespace

// StartSettings runs in the initializer list, so the document exists before any widget. BuildMenus
// comes after the panes and layout_ are set because it runs the update rules at once, and
// BindPrompts comes before the first folder is shown so that the document already has its
// callbacks.
VyrHeadFrame::VyrHeadFrame(QWidget* parent) : QMainWindow(parent), doc_(std::make_unique<VyrHeadDoc>(StartSettings())) {
    setWindowTitle(QStringLiteral("VyrHead"));
    const VRconfiguration::Rect r = theConfiguration.HeadRect;
    // An empty or damaged stored rectangle still gives a window of at least 200 by 150.
    setGeometry(r.left, r.top, std::max(200, r.right - r.left), std::max(150, r.bottom - r.top));

    splitter_ = new QSplitter(Qt::Horizontal, this);
    tree_ = new FolderTree(splitter_);
    files_ = new QListWidget(splitter_);
    files_->setViewMode(QListView::ListMode);
    files_->setFlow(QListView::TopToBottom);
    files_->setWrapping(true);
    files_->setResizeMode(QListView::Adjust);
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files_->setSortingEnabled(true);
    positions_ = new QListWidget(splitter_);
    positions_->setSelectionMode(QAbstractItemView::SingleSelection);
    setCentralWidget(splitter_);
    const int widths[3] = {theConfiguration.Headcol0width, theConfiguration.Headcol1width,
                           theConfiguration.Headcol2width};
    splitter_->setSizes({widths[0], widths[1], widths[2]});
    // A stored type outside 1 to 3 becomes 3. SetLayout is not called here, so the panes keep the
    // column widths stored last time rather than the layout's own.
    layout_ =
        theConfiguration.HeadViewType >= 1 && theConfiguration.HeadViewType <= 3 ? theConfiguration.HeadViewType : 3;

    const char* paneTexts[4] = {"Numfiles", "Header", "Waypts", "Tracks"};
    const int paneWidths[4] = {130, 80, 90, 90};
    for (int i = 0; i < 4; ++i) {
        panes_[i] = new QLabel(QString::fromLatin1(paneTexts[i]), this);
        panes_[i]->setMinimumWidth(paneWidths[i]);
        statusBar()->addPermanentWidget(panes_[i]);
    }

    BuildMenus();
    BindPrompts();

    connect(tree_, &FolderTree::selectionHandled, this, &VyrHeadFrame::OnFolderChosen);
    connect(files_, &QListWidget::itemSelectionChanged, this, [this] {
        // Clearing the list and selecting its items emit this signal too. Without the filling_
        // check, a half-built list would overwrite the document's selection while RefillFiles is
        // still reading it.
        if (filling_) return;
        for (int i = 0; i < files_->count(); ++i) {
            QListWidgetItem* item = files_->item(i);
            doc_->SetSelected(item->data(Qt::UserRole).toInt(), item->isSelected());
        }
        UpdatePanes();
    });
    connect(positions_, &QListWidget::itemSelectionChanged, this, [this] {
        if (filling_) return;
        const QList<QListWidgetItem*> chosen = positions_->selectedItems();
        // The item carries the document's own number for the position; an empty selection is
        // passed on as 0.
        doc_->SetSelectedPosition(chosen.isEmpty() ? 0 : chosen.front()->data(Qt::UserRole).toUInt());
    });

    tree_->Fill(0);
    const std::string treePath = doc_->GetTreePath();
    // A path shorter than three bytes, an empty one included, opens no folder at the start.
    if (treePath.size() >= 3) {
        tree_->SelectPath(Shown(treePath), true);
        ShowFolder(treePath);
    }
    RefillPositions();
    UpdatePanes();
}

// The window settings were usually stored by closeEvent already; this call covers a frame
// destroyed without being closed. The document and the child widgets are still alive in the
// destructor's body, so both can be read.
VyrHeadFrame::~VyrHeadFrame() {
    StoreSettings();
    StoreDocSettings(*doc_);
}

void VyrHeadFrame::closeEvent(QCloseEvent* e) {
    StoreSettings();
    QMainWindow::closeEvent(e);
}

void VyrHeadFrame::StoreSettings() {
    // The first call wins, so the destructor cannot replace the values taken at closing with those
    // of a window that is already hidden or detached. RunCommand also reads stored_ to tell that
    // the frame has been closed.
    if (stored_) return;
    stored_ = true;
    // Inside an MDI area the sub-window carries the position, not the frame. The normal geometry
    // is preferred, so a maximized window is stored with the size it returns to.
    const QWidget* outer = parentWidget() && qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    const QRect g = outer->normalGeometry().isValid() ? outer->normalGeometry() : outer->geometry();
    // The right and bottom edges are stored as left plus width and top plus height, since the
    // constructor subtracts them again: left 10 and width 800 give 810. QRect::right() would give
    // 809 and the window would lose a pixel each time.
    theConfiguration.HeadRect = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    theConfiguration.HeadViewType = layout_;
    const QList<int> sizes = splitter_->sizes();
    theConfiguration.Headcol0width = sizes.value(0);
    theConfiguration.Headcol1width = sizes.value(1);
    theConfiguration.Headcol2width = sizes.value(2);
}

void VyrHeadFrame::BuildMenus() {
    std::map<QString, QMenu*> menus;
    Commands().ForEachItem([&](const CommandItem& item) {
        // The reference points into the map, so assigning the new menu also records it. The first
        // item of a menu creates it and later ones with the same menu text join it, which connects
        // aboutToShow once per menu.
        QMenu*& menu = menus[QString::fromLatin1(item.menu)];
        if (!menu) {
            menu = menuBar()->addMenu(QString::fromLatin1(item.menu));
            connect(menu, &QMenu::aboutToShow, this, &VyrHeadFrame::UpdateCommandStates);
        }
        auto* a = new QAction(menu);
        CommandActions::ApplyLook(a, item.first, item);
        // Items with a check mark show it from the start.
        if (const CommandRow<VyrHeadFrame>* row = Commands().Rule(item.first)) {
            // Running the rule on a blank ViewCmdUI shows whether the item has a check mark at
            // all. The Select All rule sets just the enabled state, so its item stays without one;
            // that state is applied when the menu opens.
            ViewCmdUI ui(item.first);
            row->update(*this, ui);
            a->setCheckable(ui.checkSet);
            a->setChecked(ui.checkSet && ui.checked);
        }
        const int id = item.first;
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
        menu->addAction(a);
        actions_[id] = a;
    });
}

// Runs whenever one of the menus is about to show, so a handler need not update the check marks
// after changing layout_ or HeadIsCur. Items without a rule are passed over.
void VyrHeadFrame::UpdateCommandStates() {
    for (const auto& [id, action] : actions_)
        if (const CommandRow<VyrHeadFrame>* row = Commands().Rule(id)) {
            ViewCmdUI ui(id);
            row->update(*this, ui);
            CommandActions::ApplyState(action, ui);
        }
}

// isVisibleTo asks whether the bar would show if the frame did. isVisible would answer false while
// the frame itself is hidden, as it is when BuildMenus first runs the rules.
void VyrHeadFrame::ToggleStatusBar() { statusBar()->setVisible(!statusBar()->isVisibleTo(this)); }

QAction* VyrHeadFrame::Action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// Returns false for an id without a handler. Otherwise the handler runs to its end, and then the
// wait window that the progress callback may have opened is destroyed. After Exit the settings are
// already stored, and the panes are left alone.
bool VyrHeadFrame::RunCommand(int id) {
    const CommandRow<VyrHeadFrame>* row = Commands().Handler(id);
    if (!row) return false;
    row->run(*this, id);
    wait_.reset();
    if (!stored_) UpdatePanes();
    return true;
}

int VyrHeadFrame::RunDialog(QDialog& d) {
    if (DialogRunner()) return DialogRunner()(d);
    return d.exec();
}

// The callbacks capture this, which holds because the frame owns the document that keeps them.
// Those that ask for values share one rule: the reference arguments are written after acceptance,
// while a cancelled dialog returns false and leaves them as they were.
void VyrHeadFrame::BindPrompts() {
    VyrHeadDoc::Prompts& p = doc_->prompts();
    p.askYesNo = [this](const std::string& text) {
        return platform::ShowMessageBox(this, Message(text), platform::BoxIcon::Question,
                                        platform::BoxButtons::YesNo) == platform::IDYES;
    };
    p.askOkCancel = [this](const std::string& text) {
        return platform::ShowMessageBox(this, Message(text), platform::BoxIcon::None, platform::BoxButtons::OkCancel) ==
               platform::IDOK;
    };
    p.warn = [this](const std::string& text) {
        platform::ShowMessageBox(this, Message(text), platform::BoxIcon::Warning);
    };
    p.inform = [this](const std::string& text) { platform::ShowMessageBox(this, Message(text)); };
    p.chooseDivRatio = [this](bool fix, long selected, int& from, int& to) {
        DialogDivrat d(fix, selected, this);
        if (RunDialog(d) != QDialog::Accepted) return false;
        from = d.From();
        to = d.To();
        return true;
    };
    p.chooseTimes = [this](VRT64& oldTime, VRT64& newTime, bool& rename) {
        DialogTimes d(this);
        // The dialog works in whole seconds, so accepted times come back with their microseconds
        // set to zero, even if the user changed nothing.
        d.oldTime = Seconds(oldTime);
        d.newTime = Seconds(newTime);
        d.correctFilenames = rename ? 1 : 0;
        if (RunDialog(d) != QDialog::Accepted) return false;
        oldTime = FromSeconds(d.oldTime);
        newTime = FromSeconds(d.newTime);
        rename = d.correctFilenames != 0;
        return true;
    };
    p.chooseAltitude = [this](double& altitude) {
        QInputDialog d(this);
        d.setWindowTitle(QStringLiteral("Waypoint Selected"));
        d.setLabelText(QStringLiteral("Enter new Altitude if desired ... (metres)"));
        d.setInputMode(QInputDialog::DoubleInput);
        d.setDoubleRange(-1000, 100000);
        d.setDoubleDecimals(1);
        // The value is set after the range and the decimals, so it is shown with one decimal and
        // held between -1000 and 100000.
        d.setDoubleValue(altitude);
        if (RunDialog(d) != QDialog::Accepted) return false;
        altitude = d.doubleValue();
        return true;
    };
    p.enterManual = [this](VyrHeadManualPosition& position) {
        DlgManEnter d(position, this);
        if (RunDialog(d) != QDialog::Accepted) return false;
        position = d.position;
        return true;
    };
    p.chooseWayfile = [this](std::string& path) {
        const QString title = QStringLiteral("WayPoint txt files (*.txt)");
        const QString chosen = AskFile() ? AskFile()(title, Shown(path), true)
                                         : QFileDialog::getSaveFileName(this, QString(), Shown(path), title);
        if (chosen.isEmpty()) return false;
        path = Bytes(chosen);
        return true;
    };
    p.progress = [this](const std::string& folder, const std::string& name) {
        // scan_ is set just while LocalityReport runs. Its progress window then takes the text;
        // other commands get the wait window, which RunCommand removes.
        if (scan_) {
            scan_->setLabelText(Shown(folder) + QLatin1Char('\n') + Shown(name));
        } else {
            // The file commands run here to their end: the "Please Wait"
            // window shows from their first file and closes with the command.
            if (!wait_) {
                wait_ = std::make_unique<DialogFileProgress>(this);
                wait_->Create();
            }
            wait_->ShowText(Shown(name));
        }
        statusBar()->showMessage(Shown(name));
        // Repaint and take a STOP now and then; input to other windows waits.
        if (++progressCount_ % 8 == 0) QCoreApplication::processEvents();
    };
    // The click on STOP is noticed when events are processed, so up to eight progress calls may
    // pass before this turns true. Without a scan window it is false, and the file commands run
    // on.
    p.stop = [this] { return scan_ && scan_->wasCanceled(); };
}

// ---- views ---------------------------------------------------------------------

void VyrHeadFrame::ShowFolder(const std::string& folder) {
    doc_->SetFolder(folder);
    RefillFiles();
}

void VyrHeadFrame::OnFolderChosen(int accepted) {
    // A selection reported with 0 leaves the shown folder as it is.
    if (!accepted) return;
    std::string path = Bytes(tree_->GetCurrentPath());
    if (path.empty()) return;
    ShowFolder(path);
}

void VyrHeadFrame::RefillFiles() {
    filling_ = true;
    files_->clear();
    const auto& names = doc_->Files();
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        auto* item = new QListWidgetItem(Shown(names[static_cast<std::size_t>(i)]), files_);
        // The list sorts itself, so a row number is not a document index. With the files b and a
        // in that order, row 0 shows a and carries index 1; the selection handler reads this value
        // back.
        item->setData(Qt::UserRole, i);
        item->setSelected(doc_->IsSelected(i));
    }
    filling_ = false;
    UpdatePanes();
}

void VyrHeadFrame::RefillPositions() {
    filling_ = true;
    positions_->clear();
    for (const VyrHeadDoc::PositionItem& p : doc_->PositionItems()) {
        auto* item = new QListWidgetItem(QString::fromLatin1(p.text.c_str()), positions_);
        item->setData(Qt::UserRole, p.number);
    }
    // The first position is selected while filling_ is still set, so this selection is not
    // reported to the document by the handler.
    if (positions_->count() > 0) positions_->setCurrentRow(0);
    filling_ = false;
    if (positions_->count() > 0) positions_->setFocus();
}

QString VyrHeadFrame::PaneText(int pane) const {
    // Panes are asked for by the numbers 111 to 114, which map to indexes 0 to 3; another number
    // gives an empty text.
    return pane >= 111 && pane <= 114 ? panes_[pane - 111]->text() : QString();
}

void VyrHeadFrame::UpdatePanes() {
    panes_[0]->setText(QStringLiteral("Files %1 Selected %2").arg(doc_->GetFileCount()).arg(doc_->GetSelectedCount()));
    panes_[1]->setText(doc_->HeaderFileFound() ? QStringLiteral("Headfile FOUND") : QStringLiteral("Headfile NONE"));
    const int waypoints = doc_->Gps().waypointCount, tracks = doc_->Gps().trackCount;
    // Counts are padded to four characters, so the text keeps its length up to 9999.
    panes_[2]->setText(waypoints < 1 ? QStringLiteral("Waypts NONE") : QStringLiteral("Waypts %1").arg(waypoints, 4));
    panes_[3]->setText(tracks < 1 ? QStringLiteral("Tracks NONE") : QStringLiteral("Tracks %1").arg(tracks, 4));
}

// The layout must be 1, 2 or 3, since it indexes kLayoutWidths. With 1000 pixels to share, the
// tree, file list and positions get 250, 750 and 0 in layout 1, then 0, 250 and 750, then 250, 100
// and 650.
void VyrHeadFrame::SetLayout(int layout) {
    layout_ = layout;
    // The room the three panes share (the splitter's handles take the rest).
    int w = 0;
    for (int size : splitter_->sizes()) w += size;
    const int* c = kLayoutWidths[layout - 1];
    const int tree = c[0];
    const int list = layout == 1 ? w - 250 : c[1];
    const int positions = layout == 1 ? 0 : w - tree - list;
    for (int i = 0; i < 3; ++i) splitter_->widget(i)->setMinimumWidth(0);
    // In a narrow window the subtraction can go below zero: 200 pixels in layout 1 leave -50 for
    // the file list, which becomes 0.
    splitter_->setSizes({tree, std::max(0, list), std::max(0, positions)});
    files_->setFocus();
}

// ---- commands ------------------------------------------------------------------

void VyrHeadFrame::Download() { doc_->Download(); }

void VyrHeadFrame::Upload() { doc_->Upload(); }

void VyrHeadFrame::LocalityReport() {
    // With minimum and maximum both 0 the bar shows activity without a percentage, as the number
    // of files is not given.
    QProgressDialog scan(QString(), QStringLiteral("STOP"), 0, 0, this);
    scan.setWindowTitle(QStringLiteral("Executing Scan"));
    scan.setMinimumDuration(0);
    scan.show();
    scan_ = &scan;
    doc_->LocalityReport();
    // The window lives on this method's stack. The pointer must be cleared before it goes, or the
    // next progress or stop callback would use a destroyed object.
    scan_ = nullptr;
}

void VyrHeadFrame::SelectAll() {
    if (doc_->GetFileCount() == 0) return;
    files_->selectAll();
    doc_->SelectAll();
}

bool VyrHeadFrame::IsPrevious() const { return theConfiguration.HeadIsCur == 0; }
bool VyrHeadFrame::IsCurrent() const { return theConfiguration.HeadIsCur == 1; }

void VyrHeadFrame::Previous() {
    // With the focus outside the tree just the flag changes, and the folder and positions stay as
    // shown. With the focus in the tree the previous paths are loaded as well, unless they are in
    // use already.
    if (focusWidget() != tree_) {
        theConfiguration.HeadIsCur = 0;
        return;
    }
    if (theConfiguration.HeadIsCur != 1) return;
    theConfiguration.HeadIsCur = 0;
    const std::string path = theConfiguration.HeadTreePath;
    tree_->SelectPath(Shown(path), true);
    doc_->SetTreePath(path);
    if (!path.empty()) ShowFolder(path);
    // The order matters: the document needs the GPS path before it lists the positions, and the
    // list widget is filled from that result.
    doc_->SetGpsFilePath(theConfiguration.HeadGPSPath);
    doc_->ListPositions();
    RefillPositions();
}

void VyrHeadFrame::Current() {
    if (focusWidget() != tree_) {
        theConfiguration.HeadIsCur = 1;
        return;
    }
    // Loading the current set also needs HeadFromCur, which StartSettings read when the window
    // opened; without it the flag and the folder stay unchanged.
    if (theConfiguration.HeadIsCur != 0 || theConfiguration.HeadFromCur != 1) return;
    theConfiguration.HeadIsCur = 1;
    const std::string path = theConfiguration.HeadTreePathCur;
    tree_->SelectPath(Shown(path), true);
    doc_->SetTreePath(path);
    if (!path.empty()) ShowFolder(path);
    doc_->SetGpsFilePath(theConfiguration.HeadGPSPathCur);
    doc_->ListPositions();
    RefillPositions();
}

// Works when the current set is both available and in use. If HeadIsCur is still 1 at the end,
// StoreDocSettings skips the paths, so the three copied here are kept.
void VyrHeadFrame::SetAsPrevious() {
    if (theConfiguration.HeadIsCur != 1 || theConfiguration.HeadFromCur != 1) return;
    theConfiguration.HeadTreePath = theConfiguration.HeadTreePathCur;
    theConfiguration.HeadGPSPath = theConfiguration.HeadGPSPathCur;
    theConfiguration.HeadWayfilePath = theConfiguration.HeadWayfilePathCur;
}

void VyrHeadFrame::CorrectTimes() {
    doc_->CorrectTimes();
    // Names may have changed: the list is read from the folder again.
    ShowFolder(doc_->GetFolder());
}

void VyrHeadFrame::RepairFiletimes() { doc_->RepairFiletimes(); }
void VyrHeadFrame::FixDivratio() { doc_->FixDivratio(); }
void VyrHeadFrame::SetDivratio() { doc_->SetDivratio(); }

void VyrHeadFrame::ChooseGpsFile() {
    const QString title = QStringLiteral("GPS files (*.*)");
    const QString start = Shown(doc_->GetGpsFilePath());
    const QString chosen =
        AskFile() ? AskFile()(title, start, false) : QFileDialog::getOpenFileName(this, QString(), start, title);
    if (chosen.isEmpty()) return;
    (IsCurrent() ? theConfiguration.HeadGPSPathCur : theConfiguration.HeadGPSPath) = Bytes(chosen);
    // The path went into the settings of the set in use before this call, so it stays chosen even
    // if the document rejects the file. A failure without an error text shows no box.
    if (!doc_->ChooseGpsFile(Bytes(chosen)) && !doc_->GetGpsError().empty())
        platform::ShowMessageBox(this, Message(doc_->GetGpsError()), platform::BoxIcon::Warning);
    RefillPositions();
}

void VyrHeadFrame::Waypoint() { doc_->Waypoint(); }
void VyrHeadFrame::Track() { doc_->Track(); }
void VyrHeadFrame::EnterManual() { doc_->EnterManual(); }
void VyrHeadFrame::MakeWaypointFile() { doc_->MakeWaypointFile(); }

void VyrHeadFrame::Exit() {
    // In an MDI area the sub-window is closed rather than the frame, because it is the one that
    // carries the delete-on-close attribute there.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

// ---- opening -------------------------------------------------------------------

VyrHeadFrame* VyrHeadFrame::Open(QWidget* near) {
    // Walks up from the given widget to the MDI area that holds it. If none is found, the main
    // window is offered the frame, and if it declines the frame becomes a window of its own.
    QMdiArea* area = nullptr;
    for (QWidget* w = near; w && !area; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) area = sub->mdiArea();
    auto* frame = new VyrHeadFrame;
    if (!area && MainWindow::AddChildView(frame, QStringLiteral("VyrHead"))) return frame;
    if (area) {
        QMdiSubWindow* sub = area->addSubWindow(frame);
        // Deleting the sub-window deletes the frame inside it, and the frame's destructor is what
        // stores the document's settings. Without this attribute a closed tool would stay in
        // memory with its paths unsaved.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowTitle(QStringLiteral("VyrHead"));
        sub->show();
        return frame;
    }
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
    return frame;
}

void VyrHeadFrame::RegisterCommands() {
    // The main menu opens the tool without naming a widget, while the view's command passes the
    // view so that the frame joins the same MDI area. In both cases StartSettings sets HeadIsCur
    // again from HeadFromCur as the frame is built.
    MainWindowTools::Register({{.first = cmd::kOpenHeaderTool, .text = "Vyr&Head", .menu = "&Tools"}, 160, [] {
                                   theConfiguration.HeadIsCur = 0;
                                   Open();
                               }});
    // The view has made its folder the current tree path and set
    // HeadFromCur before it runs this.
    ViewToolDialogs::Register(cmd::kOpenHeaderTool, [](QuenfelView& view) { Open(&view); });
}
