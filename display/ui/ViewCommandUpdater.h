#pragma once
// Keeps menu items and tool-bar buttons in step with the active call view.
// Each QAction carries its command id as data() (an int). When an attached
// menu opens, and on a short timer for attached tool bars, the updater asks
// the active frame's update rules (view first, then frame) for each action
// and applies what they set: enabled, checked (the action is made
// checkable) and text. An action that no rule touches keeps its state.
// Triggering an attached action routes its id to the active frame.
//
// UI thread only. The owner of menus and tool bars (the main window) owns
// the updater.
#include <QObject>
#include <QTimer>

#include <functional>

class QAction;
class QMenu;
class QToolBar;
class QuenfelFrame;
struct ViewCmdUI;

class ViewCommandUpdater : public QObject {
    Q_OBJECT
public:
    // Tool-bar polling interval, ms.
    static constexpr int kPollMs = 250;

    using FrameSource = std::function<QuenfelFrame*()>;
    explicit ViewCommandUpdater(FrameSource activeFrame, QObject* parent = nullptr);

    void AttachMenu(QMenu* menu);
    void AttachToolBar(QToolBar* bar);

    // Applies the active frame's rules to one action (no frame: nothing).
    void UpdateAction(QAction* action);
    // Routes a command id to the active frame; false when nothing took it.
    bool Route(int id);

    static void Apply(QAction* action, const ViewCmdUI& ui);
    static int CommandIdOf(const QAction* action);

private:
    void UpdateActions(const QList<QAction*>& actions);

    FrameSource activeFrame_;
    QTimer poll_;
    QList<QToolBar*> bars_;
};
