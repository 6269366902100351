/*
 * Hosts a call view as an MDI child window and looks after the window itself: geometry, closing,
 * styles and command routing. The constructor reads the stored state, OnCreate puts the frame into
 * an area, and move and resize events then keep normalRect_ current for the view to save. Commands
 * and item states go to the view first and fall back to the frame's table. A close by the user and
 * a close by code both end in DestroyWindow, which shuts the view down while it still sits inside
 * the frame.
 */
#include "display/ui/QuenfelFrame.h"

#include "core/ProgramLog.h"
#include "core/VRconfiguration.h"
#include "display/QuenfelViewTables.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/QuenfelView.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QMdiArea>

QuenfelFrame::QuenfelFrame(QWidget* parent) : QMdiSubWindow(parent) {
    storedState_.Read(theConfiguration.State);
    frameRect_ = QuenfelViewTables::FrameRectFromState(storedState_.RectFrame);
    // Qt must not delete the frame on close, because DestroyWindow does that itself with
    // deleteLater once the view has shut down.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Starting a running single-shot timer again pushes its timeout back: size steps at 0, 100 and
    // 200 ms give one timeout at about 350 ms.
    settle_.setSingleShot(true);
    settle_.setInterval(kResizeSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (QuenfelView* v = ActiveView()) v->OnExitSizeMove();
    });
}

QuenfelFrame::~QuenfelFrame() { LogEvent("QuenfelFrame DTOR "); }

void QuenfelFrame::SetContent(QWidget* content) { setWidget(content); }

int QuenfelFrame::OnCreate(QMdiArea* area) {
    if (!area) return -1;
    if (!storedState_.HasTitle) setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint);
    area->addSubWindow(this);
    PreCreateWindow();
    NoteNormalRect();
    return 0;
}

QSize QuenfelFrame::sizeHint() const {
    QMdiArea* area = mdiArea();
    if (!area) return QMdiSubWindow::sizeHint();
    const QSize room = area->viewport()->size();
    const VRRect r = QuenfelViewTables::FirstFrameRect(room.width(), room.height(), 0);
    return {r.Width(), r.Height()};
}

QuenfelView* QuenfelFrame::ActiveView() const {
    QWidget* content = widget();
    if (!content) return nullptr;
    if (auto* v = qobject_cast<QuenfelView*>(content)) return v;
    return content->findChild<QuenfelView*>();
}

bool QuenfelFrame::RouteCommand(int id) {
    // A command may destroy the view. The QPointer then turns null and the state change report is
    // skipped.
    QPointer<QuenfelView> view = ActiveView();
    if (view && view->OnCommand(id)) return true;
    if (!OnCommand(id)) return false;
    if (view) view->NoteStateChange();  // a loaded style changes the view's state
    return true;
}

bool QuenfelFrame::UpdateCommand(ViewCmdUI& ui) {
    if (QuenfelView* v = ActiveView(); v && v->OnUpdateCommand(ui)) return true;
    return OnUpdateCommand(ui);
}

bool QuenfelFrame::OnCommand(int id) {
    const auto* row = Commands().Handler(id);
    if (!row) return false;
    row->run(*this, id);
    return true;
}

bool QuenfelFrame::OnUpdateCommand(ViewCmdUI& ui) {
    const auto* row = Commands().Rule(ui.id);
    if (!row) return false;
    row->update(*this, ui);
    return true;
}

const CommandTable<QuenfelFrame>& QuenfelFrame::Commands() const { return BaseCommands(); }

const CommandTable<QuenfelFrame>& QuenfelFrame::BaseCommands() {
    using F = QuenfelFrame;
    // Both statics are built on the first call and live on, so the rows outlast every use of the
    // table.
    static const CommandRow<F> rows[] = {
        {{.first = cmd::kCopyWindowImage, .text = "&Copy"}, &CallMember<&F::OnCopyWindowImage, F>},
        {{.first = cmd::kLoadStyle, .text = "Load Style"}, &CallMember<&F::OnLoadStyle, F>},
        {{.first = cmd::kSaveStyle, .text = "Save Style"}, &CallMember<&F::OnSaveStyle, F>},
    };
    static const CommandTable<F> table(rows);
    return table;
}

QSize QuenfelFrame::ClientSize() const { return widget() ? widget()->size() : contentsRect().size(); }

QRect QuenfelFrame::NormalRect() const { return normalRect_.isValid() ? normalRect_ : geometry(); }

void QuenfelFrame::NoteNormalRect() {
    // Maximised and minimised geometry is passed over, so the rectangle the view saves is the one
    // to restore to.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) normalRect_ = geometry();
}

void QuenfelFrame::SetClientSize(int w, int h) {
    const QRect normal = NormalRect();
    const QSize client = ClientSize();
    showNormal();
    // Outer size minus client size is what border and caption take. For a frame in its normal
    // state, 410 x 330 outside with a 400 x 300 client, asking for 600 x 400 gives 610 x 430.
    setGeometry(normal.left(), normal.top(), normal.width() - client.width() + w,
                normal.height() - client.height() + h);
    update();
}

int QuenfelFrame::GrowToHeight(int h) {
    QMdiArea* area = mdiArea();
    if (!area) return 0;
    const int parentHeight = area->viewport()->height();
    const int d = h - ClientSize().height();
    const QRect w = geometry();
    // The change in client height is added to the outer height: a 330 high frame with a 300 high
    // client, asked for 600, becomes 630 and is refused in an area lower than that.
    const int newHeight = w.height() + d;
    if (newHeight > parentHeight) return 0;
    int top = 0;
    if (w.top() + newHeight > parentHeight) top = parentHeight - newHeight;
    setGeometry(0, top, w.width(), newHeight);
    return 1;
}

int QuenfelFrame::DoubleHeight() {
    if (doubleHeight_) return 0;
    const int old = ClientSize().height();
    if (!GrowToHeight(2 * old)) return 0;
    // Stored only after the growth succeeded, so a refusal leaves nothing for RestoreHeight to
    // undo.
    savedHeight_ = old;
    doubleHeight_ = 1;
    return 1;
}

void QuenfelFrame::RestoreHeight() {
    if (!doubleHeight_) return;
    if (GrowToHeight(savedHeight_)) doubleHeight_ = 0;
    if (auto& all = CallViewServices::Instance().invalidateAllViews) all();
}

void QuenfelFrame::DestroyWindow() {
    if (destroying_) return;
    // Set before the steps below, which run other code that may lead back here; a second call
    // returns at once.
    destroying_ = true;
    LogEvent("QuenfelFrame DestroyWindow begin");
    QuenfelView* view = ActiveView();
    if (view) platform::Send(view, msgVireta, ViretaCode::kProgramClosing);  // closing: leave the titles alone
    LogEvent("QuenfelFrame DestroyWindow calling base");
    // The view must still be inside the frame here, since its SaveViewState asks the frame for the
    // rectangle to store.
    if (view) view->OnDestroy();
    emit frameClosing(this);
    hide();
    if (QMdiArea* area = mdiArea()) area->removeSubWindow(this);
    deleteLater();
}

void QuenfelFrame::closeEvent(QCloseEvent* e) {
    e->accept();
    DestroyWindow();
}

void QuenfelFrame::OnSizing() {
    if (QuenfelView* v = ActiveView()) v->DeferRedraw();
    settle_.start();
}

void QuenfelFrame::resizeEvent(QResizeEvent* e) {
    QMdiSubWindow::resizeEvent(e);
    NoteNormalRect();
}

void QuenfelFrame::moveEvent(QMoveEvent* e) {
    QMdiSubWindow::moveEvent(e);
    NoteNormalRect();
}

void QuenfelFrame::OnCopyWindowImage() {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setImage(grab().toImage());
}

namespace {

FileDialogRequest StyleDialog(QWidget* parent, bool save) {
    FileDialogRequest request;
    request.save = save;
    request.defaultExtension = "cfg";
    request.initialPath = QFile::decodeName(QByteArray::fromStdString(theDefaultFolder + "default.cfg"));
    request.filter = "Quenfel Configuration Files (*.cfg *.CFG)";
    request.parent = parent;
    return request;
}

// A path as the file system's bytes.
std::string Bytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace

void QuenfelFrame::OnSaveStyle() {
    if (QuenfelView* v = ActiveView()) v->SaveViewState();
    const QString path = CallViewServices::RunFileDialog(StyleDialog(this, true));
    if (path.isEmpty()) return;
    theConfiguration.Save(Bytes(path));
}

void QuenfelFrame::OnLoadStyle() {
    const QString path = CallViewServices::RunFileDialog(StyleDialog(this, false));
    if (path.isEmpty()) return;
    // A separate configuration receives the file, so loading a style leaves the program's own
    // settings alone; just its State is used.
    auto loaded = std::make_unique<VRconfiguration>();
    loaded->Load(Bytes(path));
    VRviewstate state;
    state.Read(loaded->State);
    loaded.reset();

    const VRRect& r = state.RectFrame;
    showNormal();
    setGeometry(r.left, r.top, r.Width(), r.Height());
    update();

    QuenfelView* view = ActiveView();
    if (!view) return;
    // Read before ApplyLoadedState replaces the view's state. Caption flags are set in OnCreate
    // alone, so a changed HasTitle needs a new window.
    const int hadTitle = view->State().HasTitle;
    view->ApplyLoadedState(state);
    if (state.HasTitle != hadTitle) {
        view->CloseView();
        if (auto& reopen = CallViewServices::Instance().reopenSavedWindow) reopen();
    }
}
