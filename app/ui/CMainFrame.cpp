#include "app/ui/CMainFrame.h"

#include <map>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/HeaderRecord.h"
#include "app/ui/CAboutDlg.h"
#include "app/ui/CommandTarget.h"
#include "app/ui/MainFrameCommandIds.h"
#include "display/ui/QuenfelFrame.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/CommandActions.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/PrintSetup.h"
#include "display/ui/VRView.h"
#include "app/ui/HeaderBarPort.h"
#include "app/ui/MainWindowTools.h"
#include "app/ui/PropOptions.h"
#include "app/ui/SpeciesBarPort.h"
#include "core/PathString.h"
#include "core/ProgramLog.h"
#include "core/VRconfiguration.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/Windows1252.h"

CMainFrame* g_mainFrame = nullptr;
QWidget* g_mainWindow = nullptr;
QFont* theDrawFont = nullptr;

namespace {

std::unique_ptr<QFont> g_drawFontStore;

// Tool bars: 0 is a separator.
const std::vector<int> kToolBar101{cmd::kNewDocument,
                                   cmd::kOpenFileDialog,
                                   cmd::kSaveFile,
                                   0,
                                   cmd::kCut,
                                   cmd::kCopyWindowImage,
                                   cmd::kPaste,
                                   0,
                                   cmd::kPrint,
                                   0,
                                   cmd::kAbout,
                                   cmd::kHelp,
                                   0,
                                   cmd::kUndoKey,
                                   0,
                                   cmd::kSetDragMagnify,
                                   cmd::kSetDragSelect,
                                   cmd::kSetDragClearDots,
                                   cmd::kSetDragRestoreDots,
                                   cmd::kSetDragClearOutside,
                                   0,
                                   cmd::kStartRecordingButton,
                                   cmd::kSaveRecordingButton,
                                   cmd::kStopRecordingButton};
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}
const std::vector<int> kToolBar129 =
    Join({{cmd::kDotsPerPixel4, cmd::kDotsPerPixel3, cmd::kDotsPerPixel2, cmd::kDotsPerPixel1, 0},
          Range(cmd::kTick1s, cmd::kTick1ms),
          {cmd::kWholeFile, 0, cmd::kCompressedTime, cmd::kRestorePresetScales, cmd::kToggleMagnifyFrequency, 0,
           cmd::kToggleLinkViews, 0, cmd::kAllBatsFilterButton, 0, cmd::kPreviousFile, cmd::kNextFile, 0,
           cmd::kToggleMarkCurrent, 0, cmd::kPreviousFolder, cmd::kNextFolder}});
const std::vector<int> kToolBar181 =
    Join({{cmd::kTick5min, cmd::kTick2min, cmd::kTick1min, 0, cmd::kTick15s, cmd::kTick5s, cmd::kTick2s, 0},
          Range(cmd::kTick1s, cmd::kTick1ms),
          {0, cmd::kTick400us, cmd::kTick200us, 0, cmd::kCompressedTime, cmd::kRestorePresetScales,
           cmd::kToggleMagnifyFrequency, 0, cmd::kOpenTransformDialog}});
const std::vector<int> kToolBar106 =
    Join({Range(cmd::kGraph12hPerPixel, cmd::kGraph1sPerPixel), {0, cmd::kGraphRevert}});

const int kViewToolBars[] = {CMainFrame::kZcaToolBar, CMainFrame::kMagnifyToolBar, CMainFrame::kCallToolBar};

// A status pane: as wide as its text or its sample text (the longest it
// usually shows), whichever is wider, so that its texts are not cut and the
// pane does not jump as they change; in a narrow window it may shrink.
class PaneLabel : public QLabel {
public:
    PaneLabel(const QString& text, const QString& sample, QWidget* parent)
        : QLabel(text, parent), initial_(text), sample_(sample) {}
    // Back to the text it was made with.
    void Reset() { setText(initial_); }
    QSize sizeHint() const override {
        QSize size = QLabel::sizeHint();
        const QFontMetrics metrics = fontMetrics();
        size.setWidth(std::max(size.width(), metrics.horizontalAdvance(sample_) + metrics.averageCharWidth() +
                                                 2 * margin() + 2 * frameWidth()));
        return size;
    }
    QSize minimumSizeHint() const override {
        QSize size = QLabel::minimumSizeHint();
        size.setWidth(std::min(size.width(), 4 * fontMetrics().averageCharWidth()));
        return size;
    }

private:
    QString initial_;
    QString sample_;
};

// The status panes follow the active window on this timer, ms.
constexpr int kPanePollMs = 250;

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("QuenfelW"));
    setAcceptDrops(true);
}

CMainFrame::~CMainFrame() {
    LogEvent("CMainFrame DTOR");
    // Nothing may call back into the frame while its parts go.
    disconnect(viewStates_);
    if (mdi_) disconnect(mdi_, nullptr, this, nullptr);
    if (QClipboard* clipboard = QApplication::clipboard()) disconnect(clipboard, nullptr, this, nullptr);
    // Call windows still open store their views' states and stop their
    // workers while their frames are whole.
    if (mdi_)
        for (QMdiSubWindow* sub : mdi_->subWindowList())
            if (auto* frame = qobject_cast<QuenfelFrame*>(sub)) {
                frame->DestroyWindow();
                delete frame;
            }
    theConfiguration.LastConfig = theConfigName;
    if (g_mainFrame == this) g_mainFrame = nullptr;
    if (g_mainWindow == this) g_mainWindow = nullptr;
}

int CMainFrame::OnCreate() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mdi_ = new QMdiArea(central);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    layout->addWidget(mdi_, 1);

    // Tool bar 101 first, then 106 and 181 hidden, then 129. The view bars
    // (one shown at a time) get a row of their own: with texts for their
    // buttons they do not fit beside bar 101.
    MakeToolBar(kMainToolBar, kToolBar101, Qt::TopToolBarArea, true);
    addToolBarBreak(Qt::TopToolBarArea);
    MakeToolBar(kMagnifyToolBar, kToolBar106, Qt::TopToolBarArea, false);
    MakeToolBar(kZcaToolBar, kToolBar181, Qt::TopToolBarArea, false);
    MakeToolBar(kCallToolBar, kToolBar129, Qt::TopToolBarArea, true);

    // Status bar: message pane, filter pane 105, read-out pane 102. Each
    // pane asks for the width of the longest text it usually shows, in the
    // font it is drawn with (PaneLabel), so no text is cut at the window's
    // edge.
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("statusBar"));
    auto addPane = [this](QStatusBar* bar, int id, const char* text, const char* sample, int stretch) {
        auto* label = new PaneLabel(QString::fromLatin1(text), QString::fromLatin1(sample), bar);
        label->setObjectName(QStringLiteral("pane%1").arg(id));
        if (bar == statusBar() && id != 0)
            bar->addPermanentWidget(label, stretch);
        else
            bar->addWidget(label, stretch);
        panes_[id] = label;
    };
    addPane(status, 0, "", "", 1);
    addPane(status, 105, "Filter:                                                                  ",
            "Filter: Horseshoe bats 80-120 kHz smooth 20", 0);
    addPane(status, 102,
            "         X=          s  Y=       kHz  st=          ", "99.999 999s 199.9kHz  99.99 OPS st= 99999", 0);

    // Info bar: panes 120..123 in a row from the left.
    infoBar_ = new QStatusBar(central);
    infoBar_->setObjectName(QStringLiteral("infoBar"));
    infoBar_->setSizeGripEnabled(false);
    addPane(infoBar_, 120, "Div:          ", "Div: 999/999", 0);
    addPane(infoBar_, 121, "Filetime:                                   ", "Filetime: 20240714 2359 59", 0);
    addPane(infoBar_, 122, "N points displayed:                   ", "N points displayed: 999999999999", 0);
    addPane(infoBar_, 123, "Drawtime:                             ", "Drawtime: 99.999 s", 1);
    layout->addWidget(infoBar_);
    infoBar_->setVisible(theConfiguration.ShowInfoBar != 0);
    setCentralWidget(central);

    static_assert(sizeof(int) == 4);
    g_drawFontStore = std::make_unique<QFont>(QStringLiteral("Courier"));
    g_drawFontStore->setPixelSize(9);
    g_drawFontStore->setWeight(QFont::Thin);
    g_drawFontStore->setStyleHint(QFont::TypeWriter);
    g_drawFontStore->setFixedPitch(true);
    theDrawFont = g_drawFontStore.get();

    // Header bar at the bottom, species bar at the top; filled when their
    // windows attach.
    headerHolder_ = new QToolBar(QStringLiteral("Header"), this);
    headerHolder_->setObjectName(QStringLiteral("bar169"));
    headerHolder_->setMovable(false);
    addToolBar(Qt::BottomToolBarArea, headerHolder_);
    headerHolder_->hide();
    speciesHolder_ = new QToolBar(QStringLiteral("Species List"), this);
    speciesHolder_->setObjectName(QStringLiteral("bar207"));
    speciesHolder_->setMovable(false);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, speciesHolder_);
    speciesHolder_->hide();

    // Accelerators of this window and of the registered tools; those of
    // the views are the views' own.
    AddAccelerators(Commands());
    AddAccelerators(MainWindowTools::Catalog());
    BuildMenus({});
    connect(mdi_, &QMdiArea::subWindowActivated, this, &CMainFrame::OnChildActivated);
    if (QClipboard* clipboard = QApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &CMainFrame::ScheduleCommandStates);
    UpdateCommandStates();
    auto* paneTimer = new QTimer(this);
    paneTimer->setInterval(kPanePollMs);
    connect(paneTimer, &QTimer::timeout, this, &CMainFrame::UpdatePanes);
    paneTimer->start();
    return 0;
}

void CMainFrame::AddAccelerators(const CommandCatalog& catalog) {
    for (const auto& [id, key] : CommandActions::Accelerators(catalog)) {
        QAction* a = CommandAction(id);
        if (!a->shortcuts().contains(key)) a->setShortcuts(a->shortcuts() << key);
    }
}

void CMainFrame::ToolsChanged() {
    // A row registered again may bring another look.
    MainWindowTools::Catalog().ForEachItem([this](const CommandItem& item) {
        if (const auto it = actions_.find(item.first); it != actions_.end())
            CommandActions::ApplyLook(it->second, item.first, item);
    });
    AddAccelerators(MainWindowTools::Catalog());
    BuildMenus(menuKinds_);
    UpdateCommandStates();
}

QToolBar* CMainFrame::MakeToolBar(int resourceId, const std::vector<int>& buttons, Qt::ToolBarArea area, bool visible) {
    auto* bar = new QToolBar(QStringLiteral("Toolbar %1").arg(resourceId), this);
    bar->setObjectName(QStringLiteral("toolBar%1").arg(resourceId));
    bar->setIconSize(QSize(16, 15));
    // A button shows its icon, or its short text where it has none.
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int id : buttons) {
        if (id == 0)
            bar->addSeparator();
        else
            bar->addAction(CommandAction(id));
    }
    addToolBar(area, bar);
    bar->setVisible(visible);
    toolBars_[resourceId] = bar;
    return bar;
}

QMenu* CMainFrame::MenuAt(const QString& path) {
    if (auto it = menus_.find(path); it != menus_.end()) return it->second;
    const QString title = path.section(QLatin1Char('|'), -1);
    auto* menu = new QMenu(title, this);
    menu->setObjectName(QStringLiteral("menu ") + path);
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    menus_[path] = menu;
    return menu;
}

QMenu* CMainFrame::Menu(const QString& title) const {
    for (QMenu* m : barMenus_)
        if (m->title() == title) return m;
    return nullptr;
}

void CMainFrame::BuildMenus(const std::vector<const CommandCatalog*>& kinds) {
    menuKinds_ = kinds;
    menuBar()->clear();
    for (auto& [path, menu] : menus_) menu->clear();

    std::vector<QString> ownTitles;
    std::vector<QString> kindTitles;
    std::vector<QString> placed;  // submenus put into their parents in this pass
    std::vector<QMenu*> kindSections;
    auto place = [&](const CommandItem& item, bool kind) {
        if (!item.menu) return;
        const QString path = QString::fromLatin1(item.menu);
        const QString top = path.section(QLatin1Char('|'), 0, 0);
        auto has = [](const std::vector<QString>& v, const QString& t) {
            return std::find(v.begin(), v.end(), t) != v.end();
        };
        if (!has(ownTitles, top) && !has(kindTitles, top)) (kind ? kindTitles : ownTitles).push_back(top);
        // Submenus join their parents where their first item stands.
        for (int depth = 1; depth < path.count(QLatin1Char('|')) + 1; ++depth) {
            const QString sub = path.section(QLatin1Char('|'), 0, depth);
            if (!has(placed, sub)) {
                placed.push_back(sub);
                MenuAt(path.section(QLatin1Char('|'), 0, depth - 1))->addMenu(MenuAt(sub));
            }
        }
        QMenu* menu = MenuAt(path);
        // The items of a window kind follow those of the main window after a
        // separator.
        const bool firstOfKind =
            kind && !menu->isEmpty() && std::find(kindSections.begin(), kindSections.end(), menu) == kindSections.end();
        if (kind) kindSections.push_back(menu);
        if ((item.flags & CommandItem::kSeparatorBefore) || firstOfKind) menu->addSeparator();
        menu->addAction(CommandAction(item.first, &item));
    };
    Commands().ForEachItem([&](const CommandItem& item) {
        if (item.first != 0) {
            place(item, false);
            return;
        }
        // The row without an id holds the place of the registered tools'
        // rows; its menu stands there even when no tool is registered.
        const QString top = QString::fromLatin1(item.menu).section(QLatin1Char('|'), 0, 0);
        if (std::find(ownTitles.begin(), ownTitles.end(), top) == ownTitles.end()) ownTitles.push_back(top);
        MainWindowTools::Catalog().ForEachItem([&](const CommandItem& tool) { place(tool, false); });
    });
    for (const CommandCatalog* k : kinds)
        if (k) k->ForEachItem([&](const CommandItem& item) { place(item, true); });

    // The recent files stand above Exit.
    fileMenu_ = MenuAt(QStringLiteral("&File"));
    if (!recentMenu_) {
        recentMenu_ = new QMenu(QStringLiteral("Recent &Files"), this);
        recentMenu_->setObjectName(QStringLiteral("recentFilesMenu"));
    }
    QAction* exitAction = CommandAction(cmd::kExit);
    fileMenu_->insertMenu(exitAction, recentMenu_);
    fileMenu_->insertSeparator(exitAction);

    barMenus_.clear();
    std::vector<QString> titles(ownTitles.begin(), ownTitles.end());
    // A kind's own menus stand before the Window menu (Help follows it).
    auto before = std::find(titles.begin(), titles.end(), QStringLiteral("&Window"));
    if (before == titles.end()) before = titles.empty() ? titles.end() : titles.end() - 1;
    titles.insert(before, kindTitles.begin(), kindTitles.end());
    for (const QString& t : titles) {
        QMenu* m = MenuAt(t);
        menuBar()->addMenu(m);
        barMenus_.push_back(m);
    }
}

QAction* CMainFrame::CommandAction(int commandId, const CommandItem* item) {
    if (auto it = actions_.find(commandId); it != actions_.end()) {
        // Window kinds may give one id their own texts: the menu being built
        // shows the look of the kind that places it.
        if (item && item->HasLook()) CommandActions::ApplyLook(it->second, commandId, *item);
        return it->second;
    }
    if (!item)
        for (const CommandCatalog* c : CommandCatalogs())
            if ((item = c->Item(commandId))) break;
    auto* a = new QAction(this);
    a->setObjectName(QStringLiteral("cmd%1").arg(commandId));
    a->setData(commandId);
    if (item) CommandActions::ApplyLook(a, commandId, *item);
    connect(a, &QAction::triggered, this, [this, commandId] { RouteCommand(commandId); });
    actions_[commandId] = a;
    return a;
}

QMenu* CMainFrame::PopupContextMenu(const std::vector<ContextMenuEntry>& entries, QPoint screenPoint) {
    if (entries.empty()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    std::map<std::string, QMenu*> submenus;
    for (const ContextMenuEntry& e : entries) {
        QMenu* into = menu;
        if (e.submenu) {
            QMenu*& sub = submenus[e.submenu];
            if (!sub) sub = menu->addMenu(QString::fromLatin1(e.submenu));
            into = sub;
        }
        if (e.id == 0)
            into->addSeparator();
        else
            into->addAction(CommandAction(e.id));
    }
    UpdateCommandStates();
    menu->popup(screenPoint);
    return menu;
}

QuenfelFrame* CMainFrame::ActiveCallFrame() const {
    return qobject_cast<QuenfelFrame*>(mdi_ ? mdi_->currentSubWindow() : nullptr);
}

void CMainFrame::OnChildActivated(QMdiSubWindow* sub) {
    // While the program is inactive no child is active; the current one
    // keeps its menus.
    if (!sub && mdi_) sub = mdi_->currentSubWindow();
    disconnect(viewStates_);
    std::vector<const CommandCatalog*> kinds;
    if (auto* frame = qobject_cast<QuenfelFrame*>(sub)) {
        if (QuenfelView* view = frame->ActiveView()) {
            viewStates_ = connect(view, &QuenfelView::commandStatesChanged, this, &CMainFrame::ScheduleCommandStates);
            kinds.push_back(&view->Commands());
        }
        kinds.push_back(&frame->Commands());
    }
    if (kinds != menuKinds_) BuildMenus(kinds);
    ShowActiveChild(sub);
    ScheduleCommandStates();
}

void CMainFrame::ShowActiveChild(QMdiSubWindow* sub) {
    // Only a change of window: the program losing and regaining the front
    // reports the same one again.
    if (!sub || sub == headerWindow_.data()) return;
    auto* frame = qobject_cast<QuenfelFrame*>(sub);
    QuenfelView* view = frame ? frame->ActiveView() : nullptr;
    if (frame && !view) return;  // not whole yet: its view reports itself
    headerWindow_ = sub;
    if (view) {
        // Its view is the active one, as if it had the focus (a window
        // brought to the front while the program is in the background has
        // none), and the header bar shows what its file says.
        TakeActiveView(view);
        view->SendHeader();
    } else if (headerBar_) {
        // A graph or a map has no call-file header.
        headerBar_->Clear();
    }
}

void CMainFrame::ScheduleCommandStates() {
    if (statesPending_) return;
    statesPending_ = true;
    QTimer::singleShot(0, this, [this] {
        statesPending_ = false;
        UpdateCommandStates();
    });
}

bool CMainFrame::RouteCommand(int commandId) {
    bool handled = false;
    if (QuenfelFrame* frame = ActiveCallFrame())
        handled = frame->RouteCommand(commandId);
    else if (QMdiSubWindow* sub = mdi_ ? mdi_->currentSubWindow() : nullptr)
        if (auto* target = dynamic_cast<CommandTarget*>(sub->widget())) handled = target->OnCommand(commandId);
    if (!handled) {
        if (const auto* row = Commands().Handler(commandId)) {
            row->run(*this, commandId);
            handled = true;
        } else
            handled = MainWindowTools::Open(commandId);
    }
    if (!handled && appCommands_) handled = appCommands_(commandId);
    UpdateCommandStates();
    return handled;
}

const CommandTable<CMainFrame>& CMainFrame::Commands() {
    using M = CMainFrame;
    using Row = CommandRow<M>;
    constexpr unsigned S = CommandItem::kSeparatorBefore;
    // The mouse tool of the call views: DragAction 0 select, 1 magnify,
    // 2 clear dots, 3 clear outside, 4 restore dots.
    static constexpr Row::Handler kSetDrag = [](M&, int id) {
        theConfiguration.DragAction = id == cmd::kSetDragMagnify        ? 1
                                      : id == cmd::kSetDragClearDots    ? 2
                                      : id == cmd::kSetDragClearOutside ? 3
                                      : id == cmd::kSetDragRestoreDots  ? 4
                                                                        : 0;
    };
    static constexpr Row::Rule kCheckDrag = [](M&, ViewCmdUI& ui) {
        const int id = ui.id;
        const int mode = id == cmd::kSetDragMagnify        ? 1
                         : id == cmd::kSetDragClearDots    ? 2
                         : id == cmd::kSetDragClearOutside ? 3
                         : id == cmd::kSetDragRestoreDots  ? 4
                                                           : 0;
        ui.SetCheck(theConfiguration.DragAction == mode);
    };
    static constexpr Row::Rule kIdle = [](M& m, ViewCmdUI& ui) { ui.Enable(!m.recordingActive_); };
    static constexpr Row::Rule kRecording = [](M& m, ViewCmdUI& ui) { ui.Enable(m.recordingActive_); };
    static constexpr Row::Handler kHeaderToBuffer = [](M& m, int id) {
        if (m.headerBar_) m.headerBar_->SaveToBuffer(id == cmd::kHeaderToBuffer1 ? 1 : 2);
    };
    static const Row rows[] = {
        // File menu; the application opens the files.
        {{.first = cmd::kOpenAny, .text = "&Open...", .keys = "Ctrl+O", .menu = "&File"}},
        {{.first = cmd::kOpenViretaFile, .text = "Open &Vireta file", .menu = "&File"}},
        {{.first = cmd::kOpenViretaList, .text = "Open Vireta &List", .menu = "&File"}},
        {{.first = cmd::kOpenZcaFile, .text = "Open &ZCA file", .menu = "&File"}},
        {{.first = cmd::kOpenMapFile, .text = "Open Map File", .menu = "&File"}},
        {{.first = cmd::kOpenGraphFile, .text = "Open &Graph file", .menu = "&File"}},
        {{.first = cmd::kNewBatFile, .text = "&New Batfile", .menu = "&File"}},
        {{.first = cmd::kLoadConfiguration, .text = "&Load Configuration", .menu = "&File", .flags = S}},
        {{.first = cmd::kSaveConfiguration, .text = "&Save Configuration", .menu = "&File"}},
        {{.first = cmd::kPrintSetup, .text = "P&rint Setup...", .menu = "&File", .flags = S},
         [](M& m, int) { RunPrintSetup(&m); }},
        {{.first = cmd::kExit, .text = "E&xit", .menu = "&File", .flags = S}, [](M& m, int) { m.close(); }},

        // View menu: bars and the mouse tools (also on tool bar 101).
        {{.first = cmd::kToggleHeaderBar, .text = "&Header", .menu = "&View"},
         [](M& m, int) {
             int32_t& key = theConfiguration.ViewHeaderVisible;
             key = key == 1 ? 0 : 1;
             m.ShowHeaderBar(key == 1);
         },
         [](M&, ViewCmdUI& ui) { ui.SetCheck(theConfiguration.ViewHeaderVisible == 1); }},
        {{.first = cmd::kToggleInfoBar, .text = "I&nfoBar", .menu = "&View"},
         [](M& m, int) {
             theConfiguration.ShowInfoBar = theConfiguration.ShowInfoBar == 0 ? 1 : 0;
             m.infoBar_->setVisible(theConfiguration.ShowInfoBar != 0);
         },
         [](M&, ViewCmdUI& ui) { ui.SetCheck(theConfiguration.ShowInfoBar != 0); }},
        {{.first = cmd::kToggleSpeciesListBar, .text = "Species List", .menu = "&View"},
         [](M& m, int) {
             int32_t& key = theConfiguration.ViewSpeciesListVisible;
             key = key == 1 ? 0 : 1;
             m.speciesHolder_->setVisible(m.speciesBar_ && key == 1);
         },
         [](M&, ViewCmdUI& ui) { ui.SetCheck(theConfiguration.ViewSpeciesListVisible == 1); }},
        {{.first = cmd::kSetDragSelect,
          .text = "Select",
          .tip = "Drag mouse to select call/s",
          .menu = "&View",
          .flags = S},
         kSetDrag,
         kCheckDrag},
        {{.first = cmd::kSetDragMagnify, .text = "Magnify", .tip = "Drag mouse to magnify call", .menu = "&View"},
         kSetDrag,
         kCheckDrag},
        {{.first = cmd::kSetDragClearDots,
          .text = "Clear dots",
          .tip = "Clear any dots in selected area",
          .menu = "&View"},
         kSetDrag,
         kCheckDrag},
        {{.first = cmd::kSetDragClearOutside,
          .text = "Clear outside",
          .tip = "Clear any dots outside the selected area",
          .menu = "&View"},
         kSetDrag,
         kCheckDrag},
        {{.first = cmd::kSetDragRestoreDots,
          .text = "Restore dots",
          .tip = "Restore any cleared dots in selected area",
          .menu = "&View"},
         kSetDrag,
         kCheckDrag},

        {{.first = cmd::kOptions, .text = "&Options...", .menu = "&View", .flags = S},
         [](M&, int) { PropOptions::RunForMainFrame(); }},

        // Tools: the rows the tools register (MainWindowTools) stand here.
        {{.menu = "&Tools"}},

        // Record menu ("Re&cord": Alt+R is a call view key); the application
        // runs these. Shift+N, Ctrl+N, s and the space bar are the call
        // views' keys for the same.
        {{.first = cmd::kRecord, .text = "&Record\tShift+N", .menu = "Re&cord"}, nullptr, kIdle},
        {{.first = cmd::kMonitor, .text = "&Monitor\tCtrl+N", .menu = "Re&cord"}, nullptr, kIdle},
        {{.first = cmd::kMonitorKey, .keys = "Ctrl+N"}, nullptr, kIdle},
        {{.first = cmd::kSaveRecording, .text = "&Save\ts", .menu = "Re&cord"}, nullptr, kRecording},
        {{.first = cmd::kStopRecording, .text = "S&top\tSpacebar", .menu = "Re&cord"}, nullptr, kRecording},
        {{.first = cmd::kMakeBuddy, .text = "Make &Buddy\tShift+B", .menu = "Re&cord", .flags = S}},
        {{.first = cmd::kStartRecordingButton, .text = "Start Recording", .toolText = "Rec", .icon = "SP_MediaPlay"},
         nullptr,
         kIdle},
        {{.first = cmd::kSaveRecordingButton, .text = "Save", .toolText = "Save", .icon = "SP_DriveFDIcon"},
         nullptr,
         kRecording},
        {{.first = cmd::kStopRecordingButton, .text = "Stop Recording", .toolText = "Stop", .icon = "SP_MediaStop"},
         nullptr,
         kRecording},

        // Window menu. New Window is the application's (a second window of
        // the active window's file); a call view disables it while it records.
        {{.first = cmd::kNewWindow, .text = "&New Window", .menu = "&Window"},
         nullptr,
         [](M& m, ViewCmdUI& ui) { ui.Enable(!m.CurrentCallViewFile().empty()); }},
        {{.first = cmd::kCascade, .text = "&Cascade", .menu = "&Window"},
         [](M& m, int) { m.mdi_->cascadeSubWindows(); }},
        {{.first = cmd::kTile, .text = "&Tile", .menu = "&Window"}, [](M& m, int) { m.mdi_->tileSubWindows(); }},

        // Tool bar 101; the active window or the application runs these.
        {{.first = cmd::kNewDocument, .text = "&New", .icon = "SP_FileIcon"}},
        {{.first = cmd::kOpenFileDialog, .text = "Open", .icon = "SP_DialogOpenButton"}},
        {{.first = cmd::kSaveFile, .text = "&Save", .icon = "SP_DialogSaveButton"}},
        {{.first = cmd::kCut, .text = "Cu&t"}},
        {{.first = cmd::kCopyWindowImage, .text = "&Copy"}},
        {{.first = cmd::kPaste, .text = "&Paste"}},
        {{.first = cmd::kPrint, .text = "&Print..."}},
        {{.first = cmd::kAbout, .text = "&About", .menu = "&Help"},
         [](M& m, int) {
             CAboutDlg about(&m);
             about.exec();
         }},
        {{.first = cmd::kHelp, .text = "Help", .icon = "SP_DialogHelpButton"}},
        {{.first = cmd::kUndoKey, .text = "&Undo"}},

        // The header bar's buffers; F11 and F12 belong to the header bar and
        // the views.
        {{.first = cmd::kHeaderToBuffer1, .text = "Header to buffer 1", .keys = "Ctrl+F11"}, kHeaderToBuffer},
        {{.first = cmd::kHeaderToBuffer2, .text = "Header to buffer 2", .keys = "Ctrl+F12"}, kHeaderToBuffer},
        {{.first = cmd::kFunctionKeyF11, .last = cmd::kFunctionKeyF12}, [](M&, int) {}},

        // Tool bar 106: the time scales of the temperature and humidity graph
        // window, which runs them.
        {{.first = cmd::kGraph12hPerPixel, .text = "12 h per pixel", .toolText = "12h"}},
        {{.first = cmd::kGraph6hPerPixel, .text = "6 h per pixel", .toolText = "6h"}},
        {{.first = cmd::kGraph3hPerPixel, .text = "3 h per pixel", .toolText = "3h"}},
        {{.first = cmd::kGraph1hPerPixel, .text = "1 h per pixel", .toolText = "1h"}},
        {{.first = cmd::kGraph15minPerPixel, .text = "15 min per pixel", .toolText = "15min"}},
        {{.first = cmd::kGraph5minPerPixel, .text = "5 min per pixel", .toolText = "5min"}},
        {{.first = cmd::kGraph1minPerPixel, .text = "1 min per pixel", .toolText = "1min"}},
        {{.first = cmd::kGraph15sPerPixel, .text = "15 s per pixel", .toolText = "15s"}},
        {{.first = cmd::kGraph5sPerPixel, .text = "5 s per pixel", .toolText = "5s"}},
        {{.first = cmd::kGraph1sPerPixel, .text = "1 s per pixel", .toolText = "1s"}},
        {{.first = cmd::kGraphRevert,
          .text = "Revert",
          .toolText = "Revert",
          .tip = "Returns to original magnification"}},
        // The temperature and humidity graph window's menu; the window runs them.
        {{.first = cmd::kGraphChannel1, .text = "Channel 1", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphChannel2, .text = "Channel 2", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphChannel3, .text = "Channel 3", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphChannel4, .text = "Channel 4", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphChannel5, .text = "Channel 5", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphChannel6, .text = "Channel 6", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphChannel7, .text = "Channel 7", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphChannel8, .text = "Channel 8", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphAllChannels, .text = "&All", .menu = "&View|&Graph", .flags = S}},
        {{.first = cmd::kGraphNoChannel, .text = "&None", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphScroll, .text = "S&croll", .menu = "&View|&Graph", .flags = S}},
        {{.first = cmd::kGraphVertMag, .text = "&Vert Mag", .menu = "&View|&Graph"}},
        {{.first = cmd::kGraphLogger, .text = "Moistrix", .menu = "&View|&Graph", .flags = S}},
    };
    static const CommandTable<M> table(rows);
    return table;
}

void CMainFrame::SetRecordingActive(bool on) {
    recordingActive_ = on;
    UpdateCommandStates();
}

std::vector<const CommandCatalog*> CMainFrame::CommandCatalogs() {
    return {&Commands(), &MainWindowTools::Catalog(), &VRView::ZcCommands()};
}

void CMainFrame::UpdateCommandStates() {
    QuenfelFrame* frame = ActiveCallFrame();
    CommandTarget* target = nullptr;
    if (!frame)
        if (QMdiSubWindow* sub = mdi_ ? mdi_->currentSubWindow() : nullptr)
            target = dynamic_cast<CommandTarget*>(sub->widget());
    for (auto& [id, action] : actions_) {
        // The active window's rules first; what they leave to nobody, this
        // window's. An item that no rule touches keeps its state.
        ViewCmdUI ui(id);
        bool decided = false;
        if (frame)
            decided = frame->UpdateCommand(ui);
        else if (target)
            decided = target->OnUpdateCommand(id, action);
        if (!decided) {
            if (const auto* row = Commands().Rule(id))
                row->update(*this, ui);
            else if (MainWindowTools::Has(id))
                ui.Enable(true);
        }
        CommandActions::ApplyState(action, ui);
    }
    UpdatePanes();
}

void CMainFrame::UpdatePanes() {
    // What a window wrote into the message, read-out and draw-time panes
    // describes that window: once another is in front, or it closed, the
    // panes go back to their first texts.
    QMdiSubWindow* current = mdi_ ? mdi_->currentSubWindow() : nullptr;
    if (windowPaneTexts_ && (paneWindow_.data() != current || (paneWindowSet_ && paneWindow_.isNull()))) {
        windowPaneTexts_ = false;
        for (int id : {0, 102, 123})
            if (auto it = panes_.find(id); it != panes_.end()) static_cast<PaneLabel*>(it->second)->Reset();
    }
    QuenfelFrame* frame = ActiveCallFrame();
    if (!frame) {
        // No call view: the file panes show their names only, never the
        // values of a file that has been closed.
        for (const auto& [id, text] : {std::pair{120, "Div: "}, {121, "Filetime: "}, {122, "N points displayed: "}})
            if (auto it = panes_.find(id); it != panes_.end()) it->second->setText(QString::fromLatin1(text));
        return;
    }
    for (int id : {105, 102, 120, 121, 122, 123}) {
        auto it = panes_.find(id);
        if (it == panes_.end()) continue;
        ViewCmdUI ui(id);
        frame->UpdateCommand(ui);
        if (ui.enableSet) it->second->setEnabled(ui.enabled);
        if (ui.textSet) it->second->setText(platform::FromMessageBytes(ui.text));
    }
}

// ---------------------------------------------------------------- registry

std::vector<QObject*> CMainFrame::RegisteredViews() const {
    std::vector<QObject*> out;
    for (const auto& p : registry_)
        if (p) out.push_back(p.data());
    return out;
}

int CMainFrame::GetViewCount() const { return static_cast<int>(RegisteredViews().size()); }

bool CMainFrame::IsRegistered(const QObject* view) const {
    for (const auto& p : registry_)
        if (p && p.data() == view) return true;
    return false;
}

QObject* CMainFrame::FindRecorderView() const {
    QObject* found = nullptr;
    for (QObject* v : RegisteredViews())
        if (Send(v, ViretaCode::kIsRecorder) == 1) found = v;
    return found;
}

QObject* CMainFrame::FindRecordBuddyView() const {
    for (QObject* v : RegisteredViews())
        if (Send(v, ViretaCode::kIsRecordBuddy) == 1) return v;
    return nullptr;
}

QObject* CMainFrame::FindNonRecorderView() const {
    for (QObject* v : RegisteredViews())
        if (Send(v, ViretaCode::kIsRecorder) == 0) return v;
    return nullptr;
}

QObject* CMainFrame::FindNonBuddyCallView() const {
    for (QObject* v : RegisteredViews())
        if (ViewKindOf(v) == ViewKind::Call && Send(v, ViretaCode::kIsRecordBuddy) == 0) return v;
    return nullptr;
}

QObject* CMainFrame::FindShellCallView() const {
    for (QObject* v : RegisteredViews())
        if (ViewKindOf(v) == ViewKind::Call && Send(v, ViretaCode::kIsShellOpened) == 1) return v;
    return nullptr;
}

QObject* CMainFrame::FindShellZcaView() const {
    for (QObject* v : RegisteredViews())
        if (ViewKindOf(v) == ViewKind::Zca && Send(v, ViretaCode::kIsShellOpened) == 1) return v;
    return nullptr;
}

QObject* CMainFrame::ActiveChildCallView() const {
    if (GetViewCount() == 0 || !mdi_) return nullptr;
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    QWidget* view = sub ? sub->widget() : nullptr;
    if (auto* frame = qobject_cast<QuenfelFrame*>(sub)) view = frame->ActiveView();
    if (!view || ViewKindOf(view) != ViewKind::Call) return nullptr;
    return view;
}

void CMainFrame::StoreViewLocations() const { BroadcastToViews(ViretaCode::kStoreLocation); }

void CMainFrame::InvalidateAllViews() const {
    for (QObject* v : RegisteredViews())
        if (auto* w = qobject_cast<QWidget*>(v)) w->update();
}

bool CMainFrame::OpenInExistingView(const std::string& path) {
    const PathString p(path);
    QObject* target = nullptr;
    if (p.IsZcFileName())
        target = FindShellCallView();
    else if (p.IsZcaFileName())
        target = FindShellZcaView();
    if (target) {
        const std::string text = path;
        Send(target, ViretaCode::kOpenPath, &text);
        // The file asked for is shown in front, and the bars are its.
        if (auto* view = qobject_cast<QuenfelView*>(target)) BringToFront(view->ParentFrame());
        return true;
    }
    pendingOpenPath_ = PathString::ToLowerAscii(path);
    return false;
}

QMdiSubWindow* CMainFrame::AddChildView(QWidget* view, const QString& title) {
    // A view whose template made its own frame in the area is already in
    // place: it only becomes the active window.
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto* own = qobject_cast<QMdiSubWindow*>(w);
        if (own && mdi_->subWindowList().contains(own)) {
            if (own->windowTitle().isEmpty()) own->setWindowTitle(title);
            own->show();
            mdi_->setActiveSubWindow(own);
            return own;
        }
    }
    QMdiSubWindow* sub = mdi_->addSubWindow(view);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(title);
    sub->show();
    return sub;
}

namespace {

// The file a call view shows: its selector's entry, else its document.
std::string FileOfView(const QuenfelView* view) {
    if (!view) return {};
    if (const FileSelectorLink* selector = view->Selector())
        if (std::string path = selector->GetCurrentPath(); !path.empty()) return path;
    return view->DocumentPath();
}

}  // namespace

std::string CMainFrame::CurrentCallViewFile() const {
    auto* frame = qobject_cast<QuenfelFrame*>(mdi_ ? mdi_->currentSubWindow() : nullptr);
    return frame ? FileOfView(frame->ActiveView()) : std::string();
}

QMdiSubWindow* CMainFrame::FindWindowShowing(const QString& path) const {
    if (!mdi_ || path.isEmpty()) return nullptr;
    const std::filesystem::path wanted(QFile::encodeName(path).toStdString());
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
        auto* frame = qobject_cast<QuenfelFrame*>(sub);
        const std::string shown = frame ? FileOfView(frame->ActiveView()) : std::string();
        std::error_code ec;
        if (!shown.empty() && std::filesystem::equivalent(wanted, shown, ec)) return sub;
    }
    return nullptr;
}

void CMainFrame::BringToFront(QMdiSubWindow* sub) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (sub && mdi_) {
        if (sub->isMinimized()) sub->showNormal();
        mdi_->setActiveSubWindow(sub);
        sub->raise();
    }
}

// ---------------------------------------------------------------- bars

void CMainFrame::SetHeaderBar(HeaderBarPort* bar) {
    if (bar != headerBar_) {
        headerHolder_->clear();  // deletes the widget of the bar before
        if (bar && bar->Widget()) headerHolder_->addWidget(bar->Widget());
    }
    headerBar_ = bar;
    ShowHeaderBar(bar && theConfiguration.ViewHeaderVisible != 0);
}

void CMainFrame::SetSpeciesBar(SpeciesBarPort* bar) {
    if (bar != speciesBar_) {
        speciesHolder_->clear();
        if (bar && bar->Widget()) speciesHolder_->addWidget(bar->Widget());
    }
    speciesBar_ = bar;
    speciesHolder_->setVisible(bar && theConfiguration.ViewSpeciesListVisible != 0);
}

void CMainFrame::ShowHeaderBar(bool show) { headerHolder_->setVisible(show && headerBar_); }

bool CMainFrame::IsHeaderBarShown() const { return headerHolder_ && !headerHolder_->isHidden(); }

bool CMainFrame::IsInfoBarShown() const { return infoBar_ && !infoBar_->isHidden(); }

QToolBar* CMainFrame::ToolBar(int resourceId) const {
    auto it = toolBars_.find(resourceId);
    return it == toolBars_.end() ? nullptr : it->second;
}

QString CMainFrame::PaneText(int paneId) const {
    auto it = panes_.find(paneId);
    return it == panes_.end() ? QString() : it->second->text();
}

void CMainFrame::SetPaneText(int paneId, const QString& text) {
    if (auto it = panes_.find(paneId); it != panes_.end()) {
        it->second->setText(text);
        it->second->repaint();
    }
}

void CMainFrame::HideViewToolBars() {
    for (int id : kViewToolBars)
        if (QToolBar* b = ToolBar(id); b && !b->isHidden()) b->hide();
}

void CMainFrame::ShowOnlyViewToolBar(int resourceId) {
    HideViewToolBars();
    if (QToolBar* b = ToolBar(resourceId)) b->show();
}

// ---------------------------------------------------------------- dispatcher

// A window of another kind in front (a graph, a map) keeps the bar
// empty of the call view behind it.
bool CMainFrame::OwnsHeaderBar(QObject* v) const {
    QMdiSubWindow* front = mdi_ ? mdi_->currentSubWindow() : nullptr;
    const bool callInFront = !front || qobject_cast<QuenfelFrame*>(front);
    return v && ((callInFront && v == currentCallView_.data()) || v == FindRecordBuddyView());
}

std::intptr_t CMainFrame::OnHeaderMessage(platform::MessageEvent& m, int code) {
    using namespace ViretaCode;
    switch (code) {
    case kHeaderFromSource: {
        const ViewAndSource* pair = platform::ArgumentOf(m, kHeaderFromSource);
        if (!headerBar_ || !pair) return 0;
        if (!pair->view && !pair->source) {
            headerBar_->Clear();
            return 0;
        }
        if (!OwnsHeaderBar(pair->view)) return 0;
        return headerBar_->ShowFromSource(pair->view, pair->source) ? 1 : 0;
    }
    case kHeaderRecord: {
        if (!headerBar_) return 0;
        const HeaderRecord* record = platform::ArgumentOf(m, kHeaderRecord);
        if (!record) {
            headerBar_->Clear();
            return 0;
        }
        if (!OwnsHeaderBar(record->view)) return 0;
        return headerBar_->ShowRecord(record) ? 1 : 0;
    }
    case kHeaderEnter:
        if (headerBar_ && theConfiguration.ViewHeaderVisible != 0) headerBar_->CommitEditing();
        return 0;
    case kHeaderOutcome: return OnHeaderOutcome(platform::ArgumentOf(m, kHeaderOutcome));
    case kHeaderEdit:
    case kHeaderEditQuick: {
        QObject* view = platform::ArgumentOf(m, code == kHeaderEdit ? kHeaderEdit : kHeaderEditQuick);
        if (headerBar_ && view && view == currentCallView_.data()) {
            if (theConfiguration.ViewHeaderVisible == 0) ShowHeaderBar(true);
            headerBar_->BeginEditing(code == kHeaderEditQuick);
        }
        return 0;
    }
    case kHeaderCancel:
        if (headerBar_ && theConfiguration.ViewHeaderVisible != 0) headerBar_->CancelEditing();
        return 0;
    default: return 0;
    }
}

std::intptr_t CMainFrame::OnHeaderOutcome(int outcome) {
    using namespace ViretaCode;
    if (theConfiguration.ViewHeaderVisible == 0) ShowHeaderBar(false);
    QObject* view = currentCallView_;
    if (!view) return 1;
    MessageCode<void> follow{0};
    switch (outcome) {
    case 0: Send(view, kTakeFocus); return 1;
    case 1: break;
    case 3: follow = kPreviousFile; break;
    case 5: follow = kNextFile; break;
    case 19: follow = kPreviousFolder; break;
    case 21: follow = kNextFolder; break;
    default: return 1;
    }
    const std::string header = headerBar_ ? headerBar_->HeaderText() : std::string();
    Send(view, kWriteHeader, header.c_str());
    if (currentCallView_ == view) Send(view, kTakeFocus);
    if (follow && currentCallView_ == view) Send(view, follow);
    return 1;
}

void CMainFrame::RegisterView(QObject* view) {
    if (!view) return;
    if (IsRegistered(view)) {
        platform::ShowMessageBox(this, QStringLiteral("QuenfelView already listed in MainFrame\nError ignored"));
        return;
    }
    registry_.emplace_back(view);
}

void CMainFrame::ForgetView(QObject* view) {
    if (view && view == activeView_.data()) {
        activeView_ = nullptr;
        currentCallView_ = nullptr;
        currentZcaView_ = nullptr;
    }
    // The first entry of the view leaves; entries of views that are
    // already gone leave with it.
    bool removed = false;
    std::vector<QPointer<QObject>> kept;
    for (auto& p : registry_) {
        if (!p) continue;
        if (!removed && p.data() == view) {
            removed = true;
            continue;
        }
        kept.push_back(p);
    }
    registry_ = std::move(kept);
    if (magnifierOwner_ == view) magnifierOwner_ = nullptr;
    if (registry_.empty() && headerBar_) headerBar_->Clear();
}

void CMainFrame::FocusNextView(QObject* view) {
    const std::vector<QObject*> views = RegisteredViews();
    auto it = std::find(views.begin(), views.end(), view);
    if (!view || it == views.end()) return;
    ++it;
    Send(it == views.end() ? views.front() : *it, ViretaCode::kTakeFocus);
}

void CMainFrame::SendViewStateToLinked(const ViewStateChange* change) {
    QObject* active = activeView_;
    if (!active || !change) return;
    const ViewKind kind = ViewKindOf(active);
    const ViewStateChange values = *change;  // the sender's record may change while views answer
    for (QObject* v : RegisteredViews()) {
        if (v == active || ViewKindOf(v) != kind) continue;
        SendViewState(v, ViewStateChange::Of(ViewStateCode::kSkipNext));
        SendViewState(v, values);
    }
}

std::intptr_t CMainFrame::OnViretaMessage(platform::MessageEvent& m) {
    using namespace ViretaCode;
    const int code = static_cast<int>(m.Word());
    const auto text = [&m](MessageCode<const char*> c) {
        const char* t = platform::ArgumentOf(m, c);
        return t ? platform::FromMessageBytes(t) : QString();
    };

    switch (code) {
    case kHeaderFromSource:
    case kHeaderRecord:
    case kHeaderEnter:
    case kHeaderOutcome:
    case kHeaderEdit:
    case kHeaderEditQuick:
    case kHeaderCancel: return OnHeaderMessage(m, code);
    case kRecorderChanged:
    case kRecordingFilePath:
        for (QObject* v : RegisteredViews()) {
            if (ViewKindOf(v) != ViewKind::Call) continue;
            if (code == kRecorderChanged)
                Send(v, kRecorderChanged);
            else
                Send(v, kRecordingFilePath, platform::ArgumentOf(m, kRecordingFilePath));
        }
        return 0;
    case kReloadFileList: return activeView_ ? Send(activeView_, kReloadFileList) : 0;
    case kApplyFilter: BroadcastToViews(kApplyFilter, platform::ArgumentOf(m, kApplyFilter)); return 0;
    case kViewCount: return GetViewCount();
    case kMagnifierOwner: magnifierOwner_ = platform::ArgumentOf(m, kMagnifierOwner); return 0;
    case kMagnifierOwnerShow:
        magnifierOwner_ = platform::ArgumentOf(m, kMagnifierOwnerShow);
        ShowOnlyViewToolBar(kMagnifyToolBar);
        return 0;
    case kGraphDotSize:
    case kGraphColours:
        if (magnifierOwner_) Send(magnifierOwner_, code == kGraphDotSize ? kGraphDotSize : kGraphColours);
        return 0;
    case kSpeciesRefresh:
        if (speciesBar_) speciesBar_->RefreshButtons();
        return 0;
    case kViewClosing: ForgetView(platform::ArgumentOf(m, kViewClosing)); return 0;
    case kMapTime:
        if (!currentZcaView_) return 0;
        Send(currentZcaView_, kZcaMapTime, platform::ArgumentOf(m, kMapTime));
        return 1;
    case kMapZcaFile:
        if (!currentZcaView_) return 0;
        Send(currentZcaView_, kZcaMapFile, platform::ArgumentOf(m, kMapZcaFile));
        return 1;
    case kRegisterView: RegisterView(platform::ArgumentOf(m, kRegisterView)); return 0;
    case kViewActivated:
        if (QObject* argObject = platform::ArgumentOf(m, kViewActivated)) TakeActiveView(argObject);
        return 0;
    case kReadoutText: SetWindowPaneText(102, text(kReadoutText)); return 1;
    case kStatusText: SetWindowPaneText(0, text(kStatusText)); return 1;
    case kInfoText: SetWindowPaneText(123, text(kInfoText)); return 1;
    case kViewStateToActive: {
        const ViewStateChange* change = platform::ArgumentOf(m, kViewStateToActive);
        if (activeView_ && change) SendViewState(activeView_, *change);
        return 0;
    }
    case kFocusNextView: FocusNextView(platform::ArgumentOf(m, kFocusNextView)); return 0;
    case kViewStateToLinked: SendViewStateToLinked(platform::ArgumentOf(m, kViewStateToLinked)); return 0;
    case kLeaveTransform:
        if (currentZcaView_) Send(currentZcaView_, kLeaveTransform);
        return 0;
    case kShowChannel:
        if (currentZcaView_) Send(currentZcaView_, kShowChannel, platform::ArgumentOf(m, kShowChannel));
        return 0;
    default: return 0;
    }
}

void CMainFrame::TakeActiveView(QObject* view) {
    activeView_ = view;
    switch (ViewKindOf(view)) {
    case ViewKind::Call:
        ShowOnlyViewToolBar(kCallToolBar);
        currentCallView_ = view;
        currentZcaView_ = nullptr;
        break;
    case ViewKind::Zca:
        ShowOnlyViewToolBar(kZcaToolBar);
        currentZcaView_ = view;
        currentCallView_ = nullptr;
        break;
    case ViewKind::Other: break;
    }
}

void CMainFrame::SetWindowPaneText(int paneId, const QString& text) {
    paneWindow_ = mdi_ ? mdi_->currentSubWindow() : nullptr;
    paneWindowSet_ = !paneWindow_.isNull();
    windowPaneTexts_ = true;
    SetPaneText(paneId, text);
}

std::intptr_t CMainFrame::OnAreYouMe() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    return static_cast<std::intptr_t>(msgViretaAreYouMe);
}

void CMainFrame::customEvent(QEvent* e) {
    if (auto* m = platform::MessageEvent::Match(e, msgVireta)) {
        m->SetResult(OnViretaMessage(*m));
        return;
    }
    if (auto* m = platform::MessageEvent::Match(e, msgViretaAreYouMe)) {
        m->SetResult(OnAreYouMe());
        return;
    }
    QMainWindow::customEvent(e);
}

// ---------------------------------------------------------------- placement

void CMainFrame::RestorePlacement(bool stored) {
    const VRconfiguration::Rect r = theConfiguration.MainFrameRect;
    QRect normal(QPoint(r.left, r.top), QSize(std::max(1, r.right - r.left), std::max(1, r.bottom - r.top)));
    if (!stored) {
        // No placement was ever stored: most of the screen, centred, so the
        // tool bars and a call window fit from the first start.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        const QSize size(std::min(free.width(), std::max(free.width() * 4 / 5, 800)),
                         std::min(free.height(), std::max(free.height() * 4 / 5, 560)));
        normal = QRect(QPoint(0, 0), size);
        normal.moveCenter(free.center());
    }
    setGeometry(normal);
    switch (theConfiguration.MainFrameState) {
    case 3:  // maximised
        showMaximized();
        break;
    case 2:  // minimised
    case 6:
    case 7: showMinimized(); break;
    default:  // normal; a hidden state would leave no window to use
        showNormal();
    }
}

void CMainFrame::StorePlacement() {
    theConfiguration.MainFrameState = isMinimized() ? 2 : isMaximized() ? 3 : 1;
    theConfiguration.MainFrameFlags = 0;
    const QRect n = (isMinimized() || isMaximized()) ? normalGeometry() : geometry();
    if (n.isValid()) theConfiguration.MainFrameRect = {n.left(), n.top(), n.left() + n.width(), n.top() + n.height()};
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    LogEvent("CMainFrame OnClose begin");
    theConfiguration.RestoreFileNumber = GetViewCount();
    BroadcastToViews(ViretaCode::kProgramClosing);
    StorePlacement();
    LogEvent("CMainFrame OnClose calling base");
    mdi_->closeAllSubWindows();
    if (!mdi_->subWindowList().isEmpty()) {
        e->ignore();  // a child window refused to close
        return;
    }
    e->accept();
    // The program ends with its main window, whatever other windows (a file
    // selector, a progress window) are still shown: Qt would otherwise wait
    // for the last of them, and the configuration is written only when the
    // event loop has returned.
    QCoreApplication::exit(0);
}

// ---------------------------------------------------------------- drops

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    if (!paths.isEmpty()) {
        e->acceptProposedAction();
        emit filesDropped(paths);
    }
}

void CMainFrame::AddDialogBar(int id, QWidget* bar) {
    auto* dock = new QDockWidget(bar->windowTitle(), this);
    dock->setObjectName(QStringLiteral("bar%1").arg(id));
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // A tall bar on a small screen scrolls rather than running under the
    // bars below it.
    auto* scroll = new QScrollArea(dock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(bar);
    scroll->setMinimumWidth(bar->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    dock->setWidget(scroll);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->show();
    dialogBars_[id] = bar;
}

QWidget* CMainFrame::DialogBar(int id) const {
    const auto it = dialogBars_.find(id);
    return it == dialogBars_.end() ? nullptr : it->second.data();
}
