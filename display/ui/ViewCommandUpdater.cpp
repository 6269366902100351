/*
 * Refreshes menu actions just before their menu shows and tool-bar actions on a timer while the
 * bar is visible, and routes triggered ones by command id. Both refresh paths end in UpdateAction,
 * where the active frame fills a ViewCmdUI that Apply carries over to the action. The frame is
 * asked for anew each time, so a change of active frame needs no re-attaching.
 */
#include "display/ui/ViewCommandUpdater.h"

#include "display/ViewCmdUI.h"
#include "display/ui/QuenfelFrame.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

ViewCommandUpdater::ViewCommandUpdater(FrameSource activeFrame, QObject* parent)
    : QObject(parent), activeFrame_(std::move(activeFrame))
{
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] {
        for (QToolBar* bar : bars_)
            if (bar && bar->isVisible())
                UpdateActions(bar->actions());
    });
}

int ViewCommandUpdater::CommandIdOf(const QAction* action)
{
    bool ok = false;
    const int id = action ? action->data().toInt(&ok) : 0;
    // Missing or non-numeric data gives 0, which callers take as no command, so 0 cannot serve as
    // an id.
    return ok ? id : 0;
}

void ViewCommandUpdater::AttachMenu(QMenu* menu)
{
    QPointer<QMenu> guard(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, guard] {
        if (guard)
            UpdateActions(guard->actions());
    });
    connect(menu, &QMenu::triggered, this, [this](QAction* a) {
        if (const int id = CommandIdOf(a))
            Route(id);
    });
}

void ViewCommandUpdater::AttachToolBar(QToolBar* bar)
{
    bars_.append(bar);
    connect(bar, &QToolBar::actionTriggered, this, [this](QAction* a) {
        if (const int id = CommandIdOf(a))
            Route(id);
    });
    // Without this the timer would read a deleted bar; here only its address is compared.
    connect(bar, &QObject::destroyed, this, [this, bar] { bars_.removeAll(bar); });
    if (!poll_.isActive())
        poll_.start();
}

void ViewCommandUpdater::UpdateActions(const QList<QAction*>& actions)
{
    for (QAction* a : actions)
        if (!a->isSeparator() && !a->menu())
            UpdateAction(a);
}

void ViewCommandUpdater::UpdateAction(QAction* action)
{
    const int id = CommandIdOf(action);
    QuenfelFrame* frame = activeFrame_ ? activeFrame_() : nullptr;
    if (!id || !frame)
        return;
    ViewCmdUI ui(id);
    frame->UpdateCommand(ui);
    Apply(action, ui);
}

bool ViewCommandUpdater::Route(int id)
{
    QuenfelFrame* frame = activeFrame_ ? activeFrame_() : nullptr;
    return frame && frame->RouteCommand(id);
}

void ViewCommandUpdater::Apply(QAction* action, const ViewCmdUI& ui)
{
    if (ui.enableSet)
        action->setEnabled(ui.enabled);
    if (ui.checkSet) {
        // Must precede setChecked, as only a checkable action can be checked; setChecked emits
        // toggled, not triggered, so a refresh routes nothing.
        action->setCheckable(true);
        action->setChecked(ui.checked);
    }
    if (ui.textSet)
        action->setText(QString::fromLatin1(ui.text.c_str()));
}
