// The call views' command tables: which row takes an id, the accelerators
// built from them, and the zero-crossing view's rows in front of the base.
#include "display/ui/CommandActions.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/VRView.h"

#include <QKeySequence>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

using V = QuenfelView;
using Handler = CommandRow<V>::Handler;

template <auto F>
constexpr Handler Op = &CallMember<F, V>;

}  // namespace

TEST(CallViewCommands, FirstMatchingRowWins)
{
    struct Case {
        int id;
        int first;  // the row that takes the id
        int last;
        bool endPending;
        Handler handler;  // null: a handler written in the row
    };
    const Case cases[] = {
        {37100, 37100, 37100, false, Op<&V::OnChooseSize>},
        {35505, 35501, 35510, false, Op<&V::OnFunctionKeyCommand>},
        {36010, 36010, 36010, false, Op<&V::OnMagnificationCommand>},
        {36500, 36000, 36999, false, Op<&V::OnMagnificationCommand>},
        {37024, 37000, 37069, false, Op<&V::OnFreqPresetCommand>},
        {37527, 37527, 37527, true, Op<&V::OnShowAll>},
        {37600, 37500, 37999, true, nullptr},
        {35500, 35500, 35500, false, Op<&V::OnEscapeCommand>},
        {35610, 35610, 35610, true, Op<&V::OnEnterKey>},
        {37130, 37130, 37130, true, nullptr},
        {35511, 35500, 37999, true, nullptr},
        {35552, 35500, 37999, true, nullptr},
        {35850, 35850, 35850, true, Op<&V::NextFile>},
        {57643, 57643, 57643, true, Op<&V::Undo>},
        {32861, 32861, 32861, true, Op<&V::Undo>},
        {33495, 33495, 33495, false, nullptr},
        {33454, 33454, 33454, true, nullptr},
        {33194, 33194, 33194, true, nullptr},
        {34716, 34701, 34716, true, nullptr},
        {33176, 33176, 33176, false, Op<&V::OnCustomFrequency>},
        {33458, 33458, 33458, false, Op<&V::OnTitleBarCommand>},
    };
    const CommandTable<V>& table = V::BaseCommands();
    for (const auto& c : cases) {
        const auto* row = table.Handler(c.id);
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(row->item.first, c.first) << c.id;
        EXPECT_EQ(row->item.Last(), c.last) << c.id;
        EXPECT_EQ((row->item.flags & CommandItem::kPrepareFirst) != 0, c.endPending) << c.id;
        if (c.handler) {
            EXPECT_EQ(row->run, c.handler) << c.id;
        }
    }
    EXPECT_EQ(table.Handler(57634), nullptr);  // Copy belongs to the frame
    EXPECT_EQ(table.Handler(38000), nullptr);
    EXPECT_EQ(table.Handler(105), nullptr);  // a status pane has a rule, no command
    EXPECT_NE(table.Rule(105), nullptr);
}

TEST(CallViewCommands, AcceleratorsOfTheCallViewMenus)
{
    std::vector<std::pair<int, QString>> keys;
    for (const auto& [id, key] : CommandActions::Accelerators(V::BaseCommands()))
        keys.emplace_back(id, key.toString(QKeySequence::PortableText));
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<int, QString>> expected = {
        {35500, "Esc"},   {35610, "Return"}, {35610, "Enter"},  {35601, "PgUp"},   {35602, "PgDown"},
        {33135, "Alt+M"}, {33138, "Alt+R"},  {33137, "Alt+U"},  {33477, "Ctrl+["}, {33478, "Ctrl+]"},
        {37510, "Alt+0"},
    };
    for (int i = 1; i <= 10; ++i)
        expected.emplace_back(35500 + i, QStringLiteral("F%1").arg(i));
    for (int i = 1; i <= 9; ++i)
        expected.emplace_back(37500 + i, QStringLiteral("Alt+%1").arg(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

TEST(CallViewCommands, ZcViewRowsComeBeforeTheBase)
{
    const CommandTable<V>& zc = VRView::ZcCommands();
    EXPECT_EQ(zc.Base(), &V::BaseCommands());
    // The all-bats button is always disabled and runs nothing of the view.
    ViewCmdUI ui(33516);
    ASSERT_NE(zc.Rule(33516), nullptr);
    EXPECT_EQ(zc.Handler(33516), nullptr);
    EXPECT_STREQ(zc.Item(33516)->text, "Apply AllBats built-in filter");
    // Everything else is the base's.
    EXPECT_EQ(zc.Handler(35850), V::BaseCommands().Handler(35850));
    EXPECT_EQ(zc.Rule(36020), V::BaseCommands().Rule(36020));
    // The view puts base commands into its menus by place alone: no row of
    // its own repeats a text, tool-bar text or icon that the base has.
    for (const auto& row : zc.Rows()) {
        if (row.item.HasLook()) {
            EXPECT_EQ(V::BaseCommands().Item(row.item.first), nullptr) << row.item.first;
        }
    }
    // A place row shows the base's look: text, tool-bar text and tip.
    std::optional<CommandItem> whole;
    zc.ForEachItem([&whole](const CommandItem& item) {
        if (item.first == 36010 && item.menu && !whole)
            whole = item;
    });
    ASSERT_TRUE(whole);
    EXPECT_STREQ(whole->text, "&Whole file");
    EXPECT_STREQ(whole->toolText, "Whole");
    EXPECT_STREQ(whole->menu, "&Time");
}
