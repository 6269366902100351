#pragma once
// Turns command-table items into Qt actions: text, icon, tool-bar text and
// tool tip of a QAction (whose data() is the command id), the accelerators
// of a table as key sequences, and the item state an update rule set.
// UI thread only.
#include "display/CommandTable.h"

#include <QKeySequence>
#include <QString>

#include <utility>
#include <vector>

class QAction;
class QIcon;
struct ViewCmdUI;

class CommandActions {
public:
    // Menu text, icon text (the short tool-bar text, or the menu text
    // without "&" and key name), tool tip (the item's, or the menu text
    // without "&" and key name) and icon; data() = id. A text with a key
    // name shows the key in menus ("&Header\tt").
    static void ApplyLook(QAction* action, int id, const CommandItem& item);
    // A Qt standard pixmap by its enum name ("SP_ArrowForward") or an image
    // file or resource; a null icon for null or an unknown name.
    static QIcon Icon(const char* name);
    // The menu text without "&" and without the key name after a tab.
    static QString PlainText(const char* text);

    // Applies what a rule set: enabled, checked (the action becomes
    // checkable) and text. What the rule left alone stays as it is.
    static void ApplyState(QAction* action, const ViewCmdUI& ui);
    // The command id in data(), or 0.
    static int CommandIdOf(const QAction* action);

    // Every accelerator of a table as (command id, key), in search order;
    // a key that an earlier row binds is not bound again.
    static std::vector<std::pair<int, QKeySequence>> Accelerators(const CommandCatalog& table);
};
