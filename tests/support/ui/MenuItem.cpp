/*
 * Walks from the menu bar down, one exact title per step, and gives up at the first step without a
 * submenu.
 */
#include "tests/support/ui/MenuItem.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace qwtest {

namespace {

QAction* Find(const QList<QAction*>& actions, const QString& text) {
    for (QAction* a : actions)
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

QMenu* MenuAt(const QMenuBar* bar, const QStringList& path) {
    if (!bar || path.isEmpty()) return nullptr;
    QMenu* menu = nullptr;
    for (const QString& title : path) {
        // The first title is looked up in the bar, each later one in the menu just found.
        QAction* a = Find(menu ? menu->actions() : bar->actions(), title);
        menu = a ? a->menu() : nullptr;
        if (!menu) return nullptr;
    }
    return menu;
}

QAction* MenuItem(const QMenuBar* bar, const QStringList& path) {
    if (path.size() < 2) return nullptr;
    // For {"&File", "&Open"} this finds the menu of {"&File"}, then "&Open" among its actions.
    QMenu* menu = MenuAt(bar, path.mid(0, path.size() - 1));
    return menu ? Find(menu->actions(), path.back()) : nullptr;
}

}  // namespace qwtest
