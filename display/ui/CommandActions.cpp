/*
 * Puts the rows of a command table onto QActions and reads the command ids back. ApplyLook stores
 * the id in the action's data, which is where CommandIdOf looks for it, and ApplyState then lays
 * an update rule's result over that look. Menu texts and tips are Windows-1252 bytes and are
 * converted before Qt sees them. Nothing is kept between calls, so a later ApplyLook replaces a
 * text that ApplyState had set.
 */
#include "display/ui/CommandActions.h"

#include "display/ViewCmdUI.h"
#include "platform/ui/Windows1252.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMetaEnum>
#include <QStyle>

#include <cstring>

void CommandActions::ApplyLook(QAction* action, int id, const CommandItem& item) {
    // Every field is set, to empty where the item has none: an action that
    // took another kind's look keeps nothing of it.
    action->setData(id);
    action->setText(item.text ? platform::FromWindows1252(item.text) : QString());
    const QString plain = PlainText(item.text);
    action->setIconText(item.toolText ? platform::FromWindows1252(item.toolText) : plain);
    // Without a tip of its own the item shows its menu text, and without that its tool-bar text:
    // "&Header\tt" gives the tip "Header".
    if (item.tip)
        action->setToolTip(platform::FromWindows1252(item.tip));
    else if (!plain.isEmpty())
        action->setToolTip(plain);
    else if (item.toolText)
        action->setToolTip(platform::FromWindows1252(item.toolText));
    else
        action->setToolTip(QString());
    action->setIcon(item.icon ? Icon(item.icon) : QIcon());
}

QIcon CommandActions::Icon(const char* name) {
    if (!name || !*name) return QIcon();
    // The name is looked up in QStyle's enum at run time, so a misspelt one gives a null icon and
    // no compile error.
    if (std::strncmp(name, "SP_", 3) == 0) {
        const QMetaEnum e = QMetaEnum::fromType<QStyle::StandardPixmap>();
        bool ok = false;
        const int value = e.keyToValue(name, &ok);
        if (!ok) return QIcon();
        return QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(value));
    }
    return QIcon(QString::fromUtf8(name));
}

QString CommandActions::PlainText(const char* text) {
    if (!text) return QString();
    QString s = platform::FromWindows1252(text);
    // The key name goes first, so an ampersand in it never reaches the loop below.
    if (const int tab = s.indexOf(QLatin1Char('\t')); tab >= 0) s.truncate(tab);
    // "&&" is a literal ampersand; a single "&" marks the mnemonic.
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&')) {
            // Takes the second ampersand and steps past it: "Save && E&xit" becomes "Save & Exit".
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('&')) out += s[++i];
            continue;
        }
        out += s[i];
    }
    return out.trimmed();
}

void CommandActions::ApplyState(QAction* action, const ViewCmdUI& ui) {
    if (ui.enableSet) action->setEnabled(ui.enabled);
    if (ui.checkSet) {
        // A QAction that is not checkable does not report itself as checked, so this comes first.
        // Nothing here makes it uncheckable again.
        action->setCheckable(true);
        action->setChecked(ui.checked);
    }
    // The rule's text keeps its "&" and key name. The icon text and tool tip from ApplyLook are
    // not rewritten here.
    if (ui.textSet) action->setText(platform::FromWindows1252(ui.text.c_str()));
}

int CommandActions::CommandIdOf(const QAction* action) {
    bool ok = false;
    const int id = action ? action->data().toInt(&ok) : 0;
    // A null action, or data that is not a number, gives 0.
    return ok ? id : 0;
}

std::vector<std::pair<int, QKeySequence>> CommandActions::Accelerators(const CommandCatalog& table) {
    std::vector<std::pair<int, QKeySequence>> out;
    table.ForEachItem([&out](const CommandItem& item) {
        if (!item.keys) return;
        const QList<QKeySequence> keys =
            QKeySequence::listFromString(QString::fromLatin1(item.keys), QKeySequence::PortableText);
        const bool range = item.Last() > item.first;
        for (int i = 0; i < keys.size(); ++i) {
            // In a row covering several ids the keys go to successive ids: ids 100 to 102 with
            // four keys bind the first three and drop the fourth. In a row with one id, all its
            // keys call that id. A key skipped as already bound still uses up its place, so the
            // later keys keep their ids.
            const int id = range ? item.first + i : item.first;
            if (id > item.Last() || keys[i].isEmpty()) break;
            bool bound = false;
            for (const auto& [otherId, otherKey] : out) bound = bound || otherKey == keys[i];
            if (!bound) out.emplace_back(id, keys[i]);
        }
    });
    return out;
}
