#pragma once
// Finding a command the way a user does: by the texts of the menu bar's
// menus, submenus and item, as shown (with their '&').
#include <QStringList>

class QAction;
class QMenu;
class QMenuBar;

namespace qwtest {

// The menu reached by path (a top menu's title, then submenu titles); null
// when a step is missing.
QMenu* MenuAt(const QMenuBar* bar, const QStringList& path);
// The item at the end of path (menu titles, then the item's text); null when
// a step is missing. The first item of that text when several share it.
QAction* MenuItem(const QMenuBar* bar, const QStringList& path);

}  // namespace qwtest
