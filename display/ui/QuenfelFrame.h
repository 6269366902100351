#pragma once
// The MDI child window of every call view. It takes its size and position
// from the stored view state (the settings' State when the frame is built),
// goes without a caption when the state says so, keeps a minimum client
// size of 200 x 100 pixels, copies its window image to the clipboard, and
// loads and saves styles (".cfg" files whose State is applied to the view).
//
// Commands: RouteCommand hands an id to the view inside first, then to the
// frame's command table (Copy 57634, Load Style 33468, Save Style 33469; a
// derived frame puts its own rows in front). Resizing defers the
// view's redraw until the size has stayed still for a short time, so that a
// drag draws once when the user lets go. UI thread only.
// moc cannot parse the C++20 headers behind the view state.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#endif
#include "display/CommandTable.h"
#include "display/VRRect.h"
#include "display/ViewCmdUI.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QuenfelView;

class QuenfelFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // Quiet time after the last resize step before the view redraws, ms.
    static constexpr int kResizeSettleMs = 150;

    // Reads the settings' State into the stored state; the frame rectangle
    // is its RectFrame widened to at least 200 x 200.
    explicit QuenfelFrame(QWidget* parent = nullptr);
    ~QuenfelFrame() override;

    // Places the frame's content (the view, or a container holding it).
    void SetContent(QWidget* content);
    // Creates the window in area: without a caption (but with a sizing
    // border) when the stored HasTitle is 0; then PreCreateWindow places it.
    // 0 done, -1 without an area.
    virtual int OnCreate(QMdiArea* area);
    // Sets the initial geometry; nothing in the base.
    virtual void PreCreateWindow() {}

    // The view inside, or null.
    QuenfelView* ActiveView() const;

    // The size a call window takes in its area without a stored size
    // (QuenfelViewTables::FirstFrameRect); the area's Cascade uses it too.
    QSize sizeHint() const override;

    // Routes a command: the view first, then the frame. True when taken.
    // Either way the view then reports that its item states may have changed.
    bool RouteCommand(int id);
    // Item states: the view's rules first, then the frame's.
    bool UpdateCommand(ViewCmdUI& ui);
    // The frame's own rows only.
    bool OnCommand(int id);
    bool OnUpdateCommand(ViewCmdUI& ui);
    // The commands of this kind of frame; a derived frame returns its own
    // table with BaseCommands() as its base.
    virtual const CommandTable<QuenfelFrame>& Commands() const;
    static const CommandTable<QuenfelFrame>& BaseCommands();

    // Moves the frame so that its client area becomes w x h pixels, same
    // left and top.
    void SetClientSize(int w, int h);
    // Grows or shrinks the frame to client height h at the left edge of the
    // MDI area, keeping it inside; 1 done, 0 when it would not fit or the
    // frame is not in an area.
    int GrowToHeight(int h);
    int DoubleHeight();
    void RestoreHeight();

    // The frame's last normal (not maximised or minimised) rectangle in the
    // MDI area, and its client size.
    QRect NormalRect() const;
    QSize ClientSize() const;

    // Marks the view closing, lets it store its state, and deletes the frame
    // (later, from the event loop). Safe to call more than once.
    virtual void DestroyWindow();

    // A size change is under way: the view's redraw waits until no further
    // change has come for kResizeSettleMs, then OnExitSizeMove redraws once.
    // The view calls it whenever it is resized.
    void OnSizing();

    void OnCopyWindowImage();
    void OnLoadStyle();
    void OnSaveStyle();

    const VRviewstate& StoredState() const { return storedState_; }
    const VRRect& FrameRect() const { return frameRect_; }

signals:
    // Emitted by DestroyWindow before the frame goes.
    void frameClosing(QuenfelFrame* frame);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

    VRviewstate storedState_;
    VRRect frameRect_;
    int doubleHeight_ = 0;
    int savedHeight_ = 0;

private:
    void NoteNormalRect();

    QTimer settle_;
    QRect normalRect_;
    bool destroying_ = false;
};
