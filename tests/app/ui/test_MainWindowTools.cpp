// Tools of the layers above the shell register their own rows in the main
// window's menus: the rows stand in the order they name, whenever they were
// registered, bring their keys, and open their tools from the menu.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "app/ui/MainWindowTools.h"
#include "core/VRconfiguration.h"

namespace {

// The Tools menu as "text" lines, "-" for a separator and "Sub>" before the
// items of a submenu.
std::vector<std::string> ToolsMenu(CMainFrame& frame) {
    std::vector<std::string> out;
    QMenu* tools = frame.Menu(QStringLiteral("&Tools"));
    if (!tools) return out;
    for (QAction* a : tools->actions()) {
        if (a->isSeparator())
            out.push_back("-");
        else if (a->menu())
            for (QAction* b : a->menu()->actions())
                out.push_back(a->text().toStdString() + ">" + b->text().toStdString());
        else
            out.push_back(a->text().toStdString());
    }
    return out;
}

QAction* Item(CMainFrame& frame, const QString& text) {
    QMenu* tools = frame.Menu(QStringLiteral("&Tools"));
    for (QAction* a : tools ? tools->actions() : QList<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

TEST(MainWindowTools, RowsStandInTheirOrderAndOpenTheirTools) {
    theConfiguration = VRconfiguration();
    std::vector<int> opened;
    constexpr unsigned S = CommandItem::kSeparatorBefore;
    // Ids no real tool uses.
    enum : int { kFirst = 39001, kSecond, kThird, kKeyOnly };
    MainWindowTools::Register(
        {{.first = kThird, .text = "Third", .menu = "&Tools|Sub"}, 30, [&] { opened.push_back(3); }});
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    // Registered after the window was made, and out of order.
    MainWindowTools::Register(
        {{.first = kSecond, .text = "Second", .menu = "&Tools"}, 20, [&] { opened.push_back(2); }});
    MainWindowTools::Register(
        {{.first = kFirst, .text = "First", .menu = "&Tools", .flags = S}, 10, [&] { opened.push_back(1); }});
    MainWindowTools::Register({{.first = kKeyOnly, .keys = "Ctrl+F7"}, 40, [&] { opened.push_back(4); }});
    EXPECT_EQ(ToolsMenu(*frame), (std::vector<std::string>{"-", "First", "Second", "Sub>Third"}));

    frame->UpdateCommandStates();
    QAction* second = Item(*frame, QStringLiteral("Second"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isEnabled());
    second->trigger();
    EXPECT_EQ(opened, std::vector<int>{2});
    // A key-only row: its key is on its action, which opens it.
    QAction* keyed = frame->CommandAction(kKeyOnly);
    EXPECT_TRUE(keyed->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+F7"))));
    keyed->trigger();
    EXPECT_EQ(opened, (std::vector<int>{2, 4}));

    // Registering again replaces the row; a row without a tool goes.
    MainWindowTools::Register({{.first = kSecond, .text = "Other", .menu = "&Tools"}, 5, [&] { opened.push_back(5); }});
    MainWindowTools::Register({.item = {.first = kFirst}});
    EXPECT_EQ(ToolsMenu(*frame), (std::vector<std::string>{"Other", "Sub>Third"}));
    EXPECT_FALSE(MainWindowTools::Has(kFirst));
    EXPECT_FALSE(frame->RouteCommand(kFirst));
    EXPECT_TRUE(frame->RouteCommand(kSecond));
    EXPECT_EQ(opened, (std::vector<int>{2, 4, 5}));

    for (int id : {kSecond, kThird, kKeyOnly}) MainWindowTools::Register({.item = {.first = id}});
    frame.reset();
    theConfiguration = VRconfiguration();
}

}  // namespace
