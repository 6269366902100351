#include "app/ui/CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/HeaderRecord.h"
#include "app/ViretaCode.h"
#include "app/ui/CommandTarget.h"
#include "display/ui/QuenfelFrame.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/ViewCommandUpdater.h"
#include "app/ui/HeaderBarPort.h"
#include "app/ui/SpeciesBarPort.h"
#include "core/PathString.h"
#include "core/ProgramLog.h"
#include "core/VRconfiguration.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/Windows1252.h"

CMainFrame* g_mainFrame = nullptr;
QWidget* g_mainWindow = nullptr;
QFont* theDrawFont = nullptr;

namespace {

std::unique_ptr<QFont> g_drawFontStore;

// Menu and tool-bar texts of the commands the frame knows by name.
struct CommandName {
    int id;
    const char* text;
};
const CommandName kCommandNames[] = {
    {57600, "&New"},
    {57601, "&Open...\tCtrl+O"},
    {33264, "Open"},
    {57603, "&Save"},
    {57635, "Cu&t"},
    {57634, "&Copy"},
    {57637, "&Paste"},
    {57607, "&Print..."},
    {57664, "&About"},
    {57669, "Help"},
    {57665, "E&xit"},
    {33262, "Open &Vireta file"},
    {33415, "Open Vireta &List"},
    {33263, "Open &ZCA file"},
    {33276, "Open Map File"},
    {33472, "Open &Graph file"},
    {32864, "&New Batfile"},
    {32873, "&Header"},
    {33255, "I&nfoBar"},
    {33282, "Species List"},
    {33248, "Select"},
    {33246, "Magnify"},
    {33288, "Clear dots"},
    {33413, "Clear outside"},
    {33408, "Restore dots"},
    {35551, "Header to buffer 1\tCtrl+F11"},
    {35552, "Header to buffer 2\tCtrl+F12"},
    {32861, "&Undo"},
    {33135, "Toggle file marked"},
    {33516, "Apply AllBats built-in filter"},
    {35850, "Go to next file in folder"},
    {35851, "Go to previous file in folder"},
    {57650, "&Cascade"},
    {57651, "&Tile"},
};

QString CommandText(int id)
{
    for (const auto& c : kCommandNames)
        if (c.id == id)
            return QString::fromLatin1(c.text);
    return QString::number(id);
}

// Tool bars: 0 is a separator. The recording buttons (32835, 32836, 32837)
// join tool bar 101 with live recording.
const std::vector<int> kToolBar101{57600, 33264, 57603, 0,     57635, 57634, 57637, 0,     57607,
                                   0,     57664, 57669, 0,     32861, 0,     33246, 33248, 33288,
                                   33408, 33413};
std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}
std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}
const std::vector<int> kToolBar129 = Join({{36724, 36723, 36722, 36721, 0},
                                           Range(36850, 36859),
                                           {36010, 0, 36020, 35823, 35824, 0, 35822, 0, 33516, 0, 35851, 35850, 0,
                                            33135, 0, 35853, 35852}});
const std::vector<int> kToolBar181 = Join({{36910, 36911, 36912, 0, 36913, 36914, 36915, 0},
                                           Range(36850, 36859),
                                           {0, 36916, 36917, 0, 36020, 35823, 35824, 0, 33307}});
const std::vector<int> kToolBar106 = Join({Range(36830, 36839), {0, 33350}});

const int kViewToolBars[] = {181, 106, 129};

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("QuenfelW"));
    setAcceptDrops(true);
}

CMainFrame::~CMainFrame()
{
    LogEvent("CMainFrame DTOR");
    // Call windows still open store their views' states and stop their
    // workers while their frames are whole.
    if (mdi_)
        for (QMdiSubWindow* sub : mdi_->subWindowList())
            if (auto* frame = qobject_cast<QuenfelFrame*>(sub)) {
                frame->DestroyWindow();
                delete frame;
            }
    theConfiguration.LastConfig = theConfigName;
    if (g_mainFrame == this)
        g_mainFrame = nullptr;
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}

int CMainFrame::OnCreate()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mdi_ = new QMdiArea(central);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    layout->addWidget(mdi_, 1);

    // Tool bar 101 first, then 106 and 181 hidden, then 129.
    MakeToolBar(101, kToolBar101, Qt::TopToolBarArea, true);
    MakeToolBar(106, kToolBar106, Qt::TopToolBarArea, false);
    MakeToolBar(181, kToolBar181, Qt::TopToolBarArea, false);
    MakeToolBar(129, kToolBar129, Qt::TopToolBarArea, true);
    for (int id : {33248, 33246, 33288, 33413, 33408, 32873, 33255, 33282})
        CommandAction(id)->setCheckable(true);

    // Status bar: message pane, filter pane 105, read-out pane 102.
    QStatusBar* status = statusBar();
    status->setObjectName(QStringLiteral("statusBar"));
    auto addPane = [this](QStatusBar* bar, int id, const char* text, int width, bool stretch) {
        auto* label = new QLabel(QString::fromLatin1(text), bar);
        label->setObjectName(QStringLiteral("pane%1").arg(id));
        if (width > 0)
            label->setFixedWidth(width);
        if (stretch)
            bar->addWidget(label, 1);
        else
            bar->addPermanentWidget(label);
        panes_[id] = label;
    };
    addPane(status, 0, "", 0, true);
    addPane(status, 105, "Filter:                                                                  ", 230, false);
    addPane(status, 102, "         X=          s  Y=       kHz  st=          ", 190, false);

    // Info bar: panes 120..123, sized from their texts.
    infoBar_ = new QStatusBar(central);
    infoBar_->setObjectName(QStringLiteral("infoBar"));
    infoBar_->setSizeGripEnabled(false);
    addPane(infoBar_, 120, "Div:          ", 0, false);
    addPane(infoBar_, 121, "Filetime:                                   ", 0, false);
    addPane(infoBar_, 122, "N points displayed:                   ", 0, false);
    addPane(infoBar_, 123, "Drawtime:                             ", 0, false);
    for (int id : {120, 121, 122, 123})
        infoBar_->addWidget(panes_[id]);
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

    BuildMenus();
    UpdateCommandStates();
    auto* paneTimer = new QTimer(this);
    paneTimer->setInterval(ViewCommandUpdater::kPollMs);
    connect(paneTimer, &QTimer::timeout, this, &CMainFrame::UpdatePanes);
    paneTimer->start();
    return 0;
}

QToolBar* CMainFrame::MakeToolBar(int resourceId, const std::vector<int>& buttons, Qt::ToolBarArea area,
                                  bool visible)
{
    auto* bar = new QToolBar(QStringLiteral("Toolbar %1").arg(resourceId), this);
    bar->setObjectName(QStringLiteral("toolBar%1").arg(resourceId));
    bar->setIconSize(QSize(16, 15));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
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

void CMainFrame::BuildMenus()
{
    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    for (int id : {57601, 33262, 33415, 33263, 33276, 33472, 32864})
        fileMenu_->addAction(CommandAction(id));
    fileMenu_->addSeparator();
    recentMenu_ = fileMenu_->addMenu(QStringLiteral("Recent &Files"));
    fileMenu_->addSeparator();
    fileMenu_->addAction(CommandAction(57665));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    for (int id : {32873, 33255, 33282})
        view->addAction(CommandAction(id));
    view->addSeparator();
    for (int id : {33248, 33246, 33288, 33413, 33408})
        view->addAction(CommandAction(id));

    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    window->addAction(CommandAction(57650));
    window->addAction(CommandAction(57651));

    for (QMenu* m : {fileMenu_, view, window})
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
}

QAction* CMainFrame::CommandAction(int commandId)
{
    if (auto it = actions_.find(commandId); it != actions_.end())
        return it->second;
    QString text = CommandText(commandId);
    QString shortcut;
    if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
    }
    auto* a = new QAction(text, this);
    a->setObjectName(QStringLiteral("cmd%1").arg(commandId));
    a->setData(commandId);
    if (!shortcut.isEmpty())
        a->setShortcut(QKeySequence(shortcut));
    a->setToolTip(QString(text).remove(QLatin1Char('&')));
    connect(a, &QAction::triggered, this, [this, commandId] { RouteCommand(commandId); });
    actions_[commandId] = a;
    return a;
}

QuenfelFrame* CMainFrame::ActiveCallFrame() const
{
    return qobject_cast<QuenfelFrame*>(mdi_ ? mdi_->activeSubWindow() : nullptr);
}

bool CMainFrame::RouteCommand(int commandId)
{
    bool handled = false;
    if (QuenfelFrame* frame = ActiveCallFrame())
        handled = frame->RouteCommand(commandId);
    else if (QMdiSubWindow* sub = mdi_ ? mdi_->activeSubWindow() : nullptr)
        if (auto* target = dynamic_cast<CommandTarget*>(sub->widget()))
            handled = target->OnCommand(commandId);
    if (!handled)
        OnFrameCommand(commandId, handled);
    if (!handled && appCommands_)
        handled = appCommands_(commandId);
    UpdateCommandStates();
    return handled;
}

void CMainFrame::OnFrameCommand(int id, bool& handled)
{
    handled = true;
    auto toggleOneZero = [](int32_t& key) { key = key == 1 ? 0 : 1; };
    switch (id) {
    case 32873:
        toggleOneZero(theConfiguration.ViewHeaderVisible);
        ShowHeaderBar(theConfiguration.ViewHeaderVisible == 1);
        break;
    case 33255:
        theConfiguration.ShowInfoBar = theConfiguration.ShowInfoBar == 0 ? 1 : 0;
        infoBar_->setVisible(theConfiguration.ShowInfoBar != 0);
        break;
    case 33282:
        toggleOneZero(theConfiguration.ViewSpeciesListVisible);
        speciesHolder_->setVisible(speciesBar_ && theConfiguration.ViewSpeciesListVisible == 1);
        break;
    case 33248: theConfiguration.DragAction = 0; break;
    case 33246: theConfiguration.DragAction = 1; break;
    case 33288: theConfiguration.DragAction = 2; break;
    case 33413: theConfiguration.DragAction = 3; break;
    case 33408: theConfiguration.DragAction = 4; break;
    case 35551:
    case 35552:
        if (headerBar_)
            headerBar_->SaveToBuffer(id == 35551 ? 1 : 2);
        break;
    case 35511:
    case 35512:
        break;  // the header bar and the views take F11 and F12
    case 57650: mdi_->cascadeSubWindows(); break;
    case 57651: mdi_->tileSubWindows(); break;
    case 57665: close(); break;
    default: handled = false;
    }
}

void CMainFrame::UpdateCommandStates()
{
    auto check = [this](int id, bool on) {
        if (auto it = actions_.find(id); it != actions_.end())
            it->second->setChecked(on);
    };
    check(32873, theConfiguration.ViewHeaderVisible == 1);
    check(33255, theConfiguration.ShowInfoBar != 0);
    check(33282, theConfiguration.ViewSpeciesListVisible == 1);
    check(33248, theConfiguration.DragAction == 0);
    check(33246, theConfiguration.DragAction == 1);
    check(33288, theConfiguration.DragAction == 2);
    check(33413, theConfiguration.DragAction == 3);
    check(33408, theConfiguration.DragAction == 4);
    if (QuenfelFrame* frame = ActiveCallFrame()) {
        // A call window's rules set only what they decide; other items keep
        // their state.
        for (auto& [id, action] : actions_) {
            ViewCmdUI ui(id);
            frame->UpdateCommand(ui);
            ViewCommandUpdater::Apply(action, ui);
        }
    } else if (QMdiSubWindow* sub = mdi_ ? mdi_->activeSubWindow() : nullptr) {
        if (auto* target = dynamic_cast<CommandTarget*>(sub->widget()))
            for (auto& [id, action] : actions_)
                target->OnUpdateCommand(id, action);
    }
    UpdatePanes();
}

void CMainFrame::UpdatePanes()
{
    QuenfelFrame* frame = ActiveCallFrame();
    if (!frame)
        return;
    for (int id : {105, 102, 120, 121, 122, 123}) {
        auto it = panes_.find(id);
        if (it == panes_.end())
            continue;
        ViewCmdUI ui(id);
        frame->UpdateCommand(ui);
        if (ui.enableSet)
            it->second->setEnabled(ui.enabled);
        if (ui.textSet)
            it->second->setText(platform::FromWindows1252(ui.text.c_str()));
    }
}

// ---------------------------------------------------------------- registry

std::intptr_t CMainFrame::Send(QObject* view, int code, std::intptr_t argument) const
{
    return platform::SendMessage(view, msgVireta, static_cast<std::uintptr_t>(code), argument);
}

std::vector<QObject*> CMainFrame::RegisteredViews() const
{
    std::vector<QObject*> out;
    for (const auto& p : registry_)
        if (p)
            out.push_back(p.data());
    return out;
}

int CMainFrame::GetViewCount() const
{
    return static_cast<int>(RegisteredViews().size());
}

bool CMainFrame::IsRegistered(const QObject* view) const
{
    for (const auto& p : registry_)
        if (p && p.data() == view)
            return true;
    return false;
}

QObject* CMainFrame::FindRecorderView() const
{
    QObject* found = nullptr;
    for (QObject* v : RegisteredViews())
        if (Send(v, ViretaCode::kIsRecorder, 0) == 1)
            found = v;
    return found;
}

QObject* CMainFrame::FindRecordBuddyView() const
{
    for (QObject* v : RegisteredViews())
        if (Send(v, ViretaCode::kIsRecordBuddy, 0) == 1)
            return v;
    return nullptr;
}

QObject* CMainFrame::FindNonRecorderView() const
{
    for (QObject* v : RegisteredViews())
        if (Send(v, ViretaCode::kIsRecorder, 0) == 0)
            return v;
    return nullptr;
}

QObject* CMainFrame::FindNonBuddyCallView() const
{
    for (QObject* v : RegisteredViews())
        if (ViewKindOf(v) == ViewKind::Call && Send(v, ViretaCode::kIsRecordBuddy, 0) == 0)
            return v;
    return nullptr;
}

QObject* CMainFrame::FindShellCallView() const
{
    for (QObject* v : RegisteredViews())
        if (ViewKindOf(v) == ViewKind::Call && Send(v, ViretaCode::kIsShellOpened, 0) == 1)
            return v;
    return nullptr;
}

QObject* CMainFrame::FindShellZcaView() const
{
    for (QObject* v : RegisteredViews())
        if (ViewKindOf(v) == ViewKind::Zca && Send(v, ViretaCode::kIsShellOpened, 0) == 1)
            return v;
    return nullptr;
}

std::intptr_t CMainFrame::BroadcastToViews(int code, std::intptr_t argument) const
{
    std::intptr_t sum = 0;
    for (QObject* v : RegisteredViews())
        sum += Send(v, code, argument);
    return sum;
}

std::intptr_t CMainFrame::SendToActiveCallView(int code, std::intptr_t argument) const
{
    if (GetViewCount() == 0 || !mdi_)
        return 0;
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    QWidget* view = sub ? sub->widget() : nullptr;
    if (auto* frame = qobject_cast<QuenfelFrame*>(sub))
        view = frame->ActiveView();
    if (!view || ViewKindOf(view) != ViewKind::Call)
        return 0;
    return Send(view, code, argument);
}

void CMainFrame::StoreViewLocations() const
{
    BroadcastToViews(ViretaCode::kStoreLocation, 0);
}

void CMainFrame::InvalidateAllViews() const
{
    for (QObject* v : RegisteredViews())
        if (auto* w = qobject_cast<QWidget*>(v))
            w->update();
}

bool CMainFrame::OpenInExistingView(const std::string& path)
{
    const PathString p(path);
    QObject* target = nullptr;
    if (p.IsZcFileName())
        target = FindShellCallView();
    else if (p.IsZcaFileName())
        target = FindShellZcaView();
    if (target) {
        std::string text = path;
        Send(target, ViretaCode::kOpenPath, reinterpret_cast<std::intptr_t>(&text));
        return true;
    }
    pendingOpenPath_ = PathString::ToLowerAscii(path);
    return false;
}

QMdiSubWindow* CMainFrame::AddChildView(QWidget* view, const QString& title)
{
    // A view whose template made its own frame in the area is already in
    // place: it only becomes the active window.
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto* own = qobject_cast<QMdiSubWindow*>(w);
        if (own && mdi_->subWindowList().contains(own)) {
            if (own->windowTitle().isEmpty())
                own->setWindowTitle(title);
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

// ---------------------------------------------------------------- bars

void CMainFrame::SetHeaderBar(HeaderBarPort* bar)
{
    if (bar != headerBar_) {
        headerHolder_->clear();  // deletes the widget of the bar before
        if (bar && bar->Widget())
            headerHolder_->addWidget(bar->Widget());
    }
    headerBar_ = bar;
    ShowHeaderBar(bar && theConfiguration.ViewHeaderVisible != 0);
}

void CMainFrame::SetSpeciesBar(SpeciesBarPort* bar)
{
    if (bar != speciesBar_) {
        speciesHolder_->clear();
        if (bar && bar->Widget())
            speciesHolder_->addWidget(bar->Widget());
    }
    speciesBar_ = bar;
    speciesHolder_->setVisible(bar && theConfiguration.ViewSpeciesListVisible != 0);
}

void CMainFrame::ShowHeaderBar(bool show)
{
    headerHolder_->setVisible(show && headerBar_);
}

bool CMainFrame::IsHeaderBarShown() const
{
    return headerHolder_ && !headerHolder_->isHidden();
}

bool CMainFrame::IsInfoBarShown() const
{
    return infoBar_ && !infoBar_->isHidden();
}

QToolBar* CMainFrame::ToolBar(int resourceId) const
{
    auto it = toolBars_.find(resourceId);
    return it == toolBars_.end() ? nullptr : it->second;
}

QString CMainFrame::PaneText(int paneId) const
{
    auto it = panes_.find(paneId);
    return it == panes_.end() ? QString() : it->second->text();
}

void CMainFrame::SetPaneText(int paneId, const QString& text)
{
    if (auto it = panes_.find(paneId); it != panes_.end()) {
        it->second->setText(text);
        it->second->repaint();
    }
}

void CMainFrame::HideViewToolBars()
{
    for (int id : kViewToolBars)
        if (QToolBar* b = ToolBar(id); b && !b->isHidden())
            b->hide();
}

void CMainFrame::ShowOnlyViewToolBar(int resourceId)
{
    HideViewToolBars();
    if (QToolBar* b = ToolBar(resourceId))
        b->show();
}

// ---------------------------------------------------------------- dispatcher

std::intptr_t CMainFrame::OnViretaMessage(int code, std::intptr_t argument)
{
    using namespace ViretaCode;
    auto* argObject = reinterpret_cast<QObject*>(argument);
    const auto text = [argument] {
        const char* t = reinterpret_cast<const char*>(argument);
        return t ? platform::FromWindows1252(t) : QString();
    };
    auto headerOwnerOk = [this](QObject* v) {
        return v && (v == currentCallView_.data() || v == FindRecordBuddyView());
    };

    switch (code) {
    case kHeaderFromSource: {
        const auto* pair = reinterpret_cast<const ViewAndSource*>(argument);
        if (!headerBar_ || !pair)
            return 0;
        if (!pair->view && !pair->source) {
            headerBar_->Clear();
            return 0;
        }
        auto* view = static_cast<QObject*>(pair->view);
        if (!headerOwnerOk(view))
            return 0;
        return headerBar_->ShowFromSource(view, pair->source) ? 1 : 0;
    }
    case kHeaderRecord: {
        if (!headerBar_)
            return 0;
        if (argument == 0) {
            headerBar_->Clear();
            return 0;
        }
        const auto* record = reinterpret_cast<const HeaderRecord*>(argument);
        if (!headerOwnerOk(static_cast<QObject*>(record->view)))
            return 0;
        return headerBar_->ShowRecord(record) ? 1 : 0;
    }
    case kRecorderChanged:
    case kRecordingFilePath:
        for (QObject* v : RegisteredViews())
            if (ViewKindOf(v) == ViewKind::Call)
                Send(v, code, argument);
        return 0;
    case kReloadFileList:
        return activeView_ ? Send(activeView_, kReloadFileList, argument) : 0;
    case kApplyFilter:
        BroadcastToViews(kApplyFilter, argument);
        return 0;
    case kViewCount:
        return GetViewCount();
    case kMagnifierOwner:
        magnifierOwner_ = argObject;
        return 0;
    case kMagnifierOwnerShow:
        magnifierOwner_ = argObject;
        ShowOnlyViewToolBar(106);
        return 0;
    case kMagnifier21:
    case kMagnifier22:
        if (magnifierOwner_)
            Send(magnifierOwner_, code, 0);
        return 0;
    case kHeaderEnter:
        if (headerBar_ && theConfiguration.ViewHeaderVisible != 0)
            headerBar_->CommitEditing();
        return 0;
    case kHeaderOutcome: {
        if (theConfiguration.ViewHeaderVisible == 0)
            ShowHeaderBar(false);
        QObject* view = currentCallView_;
        if (!view)
            return 1;
        const int n = static_cast<int>(argument);
        int follow = 0;
        switch (n) {
        case 0: Send(view, kTakeFocus, 0); return 1;
        case 1: break;
        case 3: follow = kPreviousFile; break;
        case 5: follow = kNextFile; break;
        case 19: follow = kPreviousFolder; break;
        case 21: follow = kNextFolder; break;
        default: return 1;
        }
        std::string header = headerBar_ ? headerBar_->HeaderText() : std::string();
        Send(view, kWriteHeader, reinterpret_cast<std::intptr_t>(header.c_str()));
        if (currentCallView_ == view)
            Send(view, kTakeFocus, 0);
        if (follow && currentCallView_ == view)
            Send(view, follow, 0);
        return 1;
    }
    case kHeaderEdit:
    case kHeaderEditQuick:
        if (headerBar_ && argObject && argObject == currentCallView_.data()) {
            if (theConfiguration.ViewHeaderVisible == 0)
                ShowHeaderBar(true);
            headerBar_->BeginEditing(code == kHeaderEditQuick);
        }
        return 0;
    case kHeaderCancel:
        if (headerBar_ && theConfiguration.ViewHeaderVisible != 0)
            headerBar_->CancelEditing();
        return 0;
    case kSpeciesRefresh:
        if (speciesBar_)
            speciesBar_->RefreshButtons();
        return 0;
    case kViewClosing: {
        if (argObject && argObject == activeView_.data()) {
            activeView_ = nullptr;
            currentCallView_ = nullptr;
            currentZcaView_ = nullptr;
        }
        // The first entry of the view leaves; entries of views that are
        // already gone leave with it.
        bool removed = false;
        std::vector<QPointer<QObject>> kept;
        for (auto& p : registry_) {
            if (!p)
                continue;
            if (!removed && p.data() == argObject) {
                removed = true;
                continue;
            }
            kept.push_back(p);
        }
        registry_ = std::move(kept);
        if (magnifierOwner_ == argObject)
            magnifierOwner_ = nullptr;
        if (registry_.empty() && headerBar_)
            headerBar_->Clear();
        return 0;
    }
    case kMapTime:
    case kMapZcaFile:
        if (!currentZcaView_)
            return 0;
        Send(currentZcaView_, code == kMapTime ? kZcaMapTime : kZcaMapFile, argument);
        return 1;
    case kRegisterView:
        if (!argObject)
            return 0;
        if (IsRegistered(argObject)) {
            platform::ShowMessageBox(this, QStringLiteral("QuenfelView already listed in MainFrame\nError ignored"));
            return 0;
        }
        registry_.emplace_back(argObject);
        return 0;
    case kViewActivated:
        if (!argObject)
            return 0;
        activeView_ = argObject;
        switch (ViewKindOf(argObject)) {
        case ViewKind::Call:
            ShowOnlyViewToolBar(129);
            currentCallView_ = argObject;
            currentZcaView_ = nullptr;
            break;
        case ViewKind::Zca:
            ShowOnlyViewToolBar(181);
            currentZcaView_ = argObject;
            currentCallView_ = nullptr;
            break;
        case ViewKind::Other:
            break;
        }
        return 0;
    case kReadoutText:
        SetPaneText(102, text());
        return 1;
    case kStatusText:
        SetPaneText(0, text());
        return 1;
    case kInfoText:
        SetPaneText(123, text());
        return 1;
    case kViewStateToActive: {
        const auto* pair = reinterpret_cast<const ViewStatePair*>(argument);
        if (activeView_ && pair)
            platform::SendMessage(activeView_, msgViewState, static_cast<std::uintptr_t>(pair->a), pair->b);
        return 0;
    }
    case kFocusNextView: {
        const std::vector<QObject*> views = RegisteredViews();
        auto it = std::find(views.begin(), views.end(), argObject);
        if (!argObject || it == views.end())
            return 0;
        ++it;
        Send(it == views.end() ? views.front() : *it, kTakeFocus, 0);
        return 0;
    }
    case kViewStateToLinked: {
        const auto* pair = reinterpret_cast<const ViewStatePair*>(argument);
        QObject* active = activeView_;
        if (!active || !pair)
            return 0;
        const ViewKind kind = ViewKindOf(active);
        const ViewStatePair values = *pair;  // the sender's record may change while views answer
        for (QObject* v : RegisteredViews()) {
            if (v == active || ViewKindOf(v) != kind)
                continue;
            platform::SendMessage(v, msgViewState, 6, 0);
            platform::SendMessage(v, msgViewState, static_cast<std::uintptr_t>(values.a), values.b);
        }
        return 0;
    }
    case kZca59:
    case kZca62:
        if (currentZcaView_)
            Send(currentZcaView_, code, argument);
        return 0;
    default:
        return 0;
    }
}

std::intptr_t CMainFrame::OnAreYouMe()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    return static_cast<std::intptr_t>(msgViretaAreYouMe);
}

void CMainFrame::customEvent(QEvent* e)
{
    if (auto* m = platform::MessageEvent::Match(e, msgVireta)) {
        m->SetResult(OnViretaMessage(static_cast<int>(m->Word()), m->Param()));
        return;
    }
    if (auto* m = platform::MessageEvent::Match(e, msgViretaAreYouMe)) {
        m->SetResult(OnAreYouMe());
        return;
    }
    QMainWindow::customEvent(e);
}

// ---------------------------------------------------------------- placement

void CMainFrame::RestorePlacement()
{
    const VRconfiguration::Rect r = theConfiguration.MainFrameRect;
    QRect normal(QPoint(r.left, r.top), QSize(std::max(1, r.right - r.left), std::max(1, r.bottom - r.top)));
    setGeometry(normal);
    switch (theConfiguration.MainFrameState) {
    case 3:  // maximised
        showMaximized();
        break;
    case 2:  // minimised
    case 6:
    case 7:
        showMinimized();
        break;
    default:  // normal; a hidden state would leave no window to use
        showNormal();
    }
}

void CMainFrame::StorePlacement()
{
    theConfiguration.MainFrameState = isMinimized() ? 2 : isMaximized() ? 3 : 1;
    theConfiguration.MainFrameFlags = 0;
    const QRect n = (isMinimized() || isMaximized()) ? normalGeometry() : geometry();
    if (n.isValid())
        theConfiguration.MainFrameRect = {n.left(), n.top(), n.left() + n.width(), n.top() + n.height()};
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    LogEvent("CMainFrame OnClose begin");
    theConfiguration.RestoreFileNumber = GetViewCount();
    BroadcastToViews(ViretaCode::kProgramClosing, 0);
    StorePlacement();
    LogEvent("CMainFrame OnClose calling base");
    mdi_->closeAllSubWindows();
    if (!mdi_->subWindowList().isEmpty()) {
        e->ignore();  // a child window refused to close
        return;
    }
    e->accept();
}

// ---------------------------------------------------------------- drops

void CMainFrame::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e)
{
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    if (!paths.isEmpty()) {
        e->acceptProposedAction();
        emit filesDropped(paths);
    }
}
