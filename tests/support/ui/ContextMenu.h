#pragma once
// Right-button menus in the window tests: the click that opens a view's
// context menu, and the item of a command in it or in one of its submenus.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

namespace qwtest {

// The right button at p (client pixels of view), as the mouse gives it.
inline void RightClick(QWidget* view, QPoint p) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, view->mapToGlobal(p));
    QApplication::sendEvent(view, &e);
}

// The item of command id in menu or its submenus (the command id is the
// action's data); null when the menu has none.
inline QAction* MenuEntry(QMenu* menu, int id) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* in = MenuEntry(a->menu(), id)) return in;
        } else if (a->data().toInt() == id) {
            return a;
        }
    }
    return nullptr;
}

// The title of the submenu of menu that holds command id; empty when the
// item stands in menu itself or nowhere.
inline QString SubmenuOf(QMenu* menu, int id) {
    for (QAction* a : menu->actions())
        if (a->menu() && MenuEntry(a->menu(), id)) return a->text();
    return {};
}

}  // namespace qwtest
