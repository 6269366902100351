// The call views' command tables: which row takes an id, the accelerators
// built from them, and the zero-crossing view's rows in front of the base.
#include "display/ui/CallViewCommandIds.h"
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

TEST(CallViewCommands, FirstMatchingRowWins) {
    struct Case {
        int id;
        int first;  // the row that takes the id
        int last;
        bool endPending;
        Handler handler;  // null: a handler written in the row
    };
    const Case cases[] = {
        {cmd::kChooseSize, cmd::kChooseSize, cmd::kChooseSize, false, Op<&V::OnChooseSize>},
        {35505, cmd::kFunctionKeyF1, cmd::kFunctionKeyF10, false, Op<&V::OnFunctionKeyCommand>},
        {cmd::kWholeFile, cmd::kWholeFile, cmd::kWholeFile, false, Op<&V::OnMagnificationCommand>},
        {36500, cmd::kFirstTimeScale, cmd::kLastTimeScale, false, Op<&V::OnMagnificationCommand>},
        {cmd::kFreq5To25Linear, cmd::kFirstFreqPreset, cmd::kLastFreqPreset, false, Op<&V::OnFreqPresetCommand>},
        {cmd::kShowAll, cmd::kShowAll, cmd::kShowAll, true, Op<&V::OnShowAll>},
        {37600, cmd::kFirstFilterCommand, cmd::kLastFilterCommand, true, nullptr},
        {cmd::kEscapeKey, cmd::kEscapeKey, cmd::kEscapeKey, false, Op<&V::OnEscapeCommand>},
        {cmd::kEnterKey, cmd::kEnterKey, cmd::kEnterKey, true, Op<&V::OnEnterKey>},
        {cmd::kSizeNow, cmd::kSizeNow, cmd::kSizeNow, true, nullptr},
        {35511, cmd::kEscapeKey, cmd::kLastFilterCommand, true, nullptr},
        {35552, cmd::kEscapeKey, cmd::kLastFilterCommand, true, nullptr},
        {cmd::kNextFile, cmd::kNextFile, cmd::kNextFile, true, Op<&V::NextFile>},
        {cmd::kUndo, cmd::kUndo, cmd::kUndo, true, Op<&V::Undo>},
        {cmd::kUndoKey, cmd::kUndoKey, cmd::kUndoKey, true, Op<&V::Undo>},
        {cmd::kVerticalAlternateView, cmd::kVerticalAlternateView, cmd::kVerticalAlternateView, false, nullptr},
        {cmd::kToggleMode8View, cmd::kToggleMode8View, cmd::kToggleMode8View, true, nullptr},
        {cmd::kCyclesAxisCycles, cmd::kCyclesAxisCycles, cmd::kCyclesAxisCycles, true, nullptr},
        {cmd::kTbcPixelsPerBar16, cmd::kTbcPixelsPerBar1, cmd::kTbcPixelsPerBar16, true, nullptr},
        {cmd::kCustomFrequency, cmd::kCustomFrequency, cmd::kCustomFrequency, false, Op<&V::OnCustomFrequency>},
        {cmd::kToggleTitleBar, cmd::kToggleTitleBar, cmd::kToggleTitleBar, false, Op<&V::OnTitleBarCommand>},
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
    EXPECT_EQ(table.Handler(cmd::kCopyWindowImage), nullptr);  // Copy belongs to the frame
    EXPECT_EQ(table.Handler(38000), nullptr);
    EXPECT_EQ(table.Handler(105), nullptr);  // a status pane has a rule, no command
    EXPECT_NE(table.Rule(105), nullptr);
}

TEST(CallViewCommands, AcceleratorsOfTheCallViewMenus) {
    std::vector<std::pair<int, QString>> keys;
    for (const auto& [id, key] : CommandActions::Accelerators(V::BaseCommands()))
        keys.emplace_back(id, key.toString(QKeySequence::PortableText));
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<int, QString>> expected = {
        {cmd::kEscapeKey, "Esc"},           {cmd::kEnterKey, "Return"},      {cmd::kEnterKey, "Enter"},
        {cmd::kPageUpKey, "PgUp"},          {cmd::kPageDownKey, "PgDown"},   {cmd::kToggleMarkCurrent, "Alt+M"},
        {cmd::kReverseAllMarks, "Alt+R"},   {cmd::kClearAllMarks, "Alt+U"},  {cmd::kCtrlOpenBracket, "Ctrl+["},
        {cmd::kCtrlCloseBracket, "Ctrl+]"}, {cmd::kBuiltinFilter0, "Alt+0"},
    };
    for (int i = 1; i <= 10; ++i) expected.emplace_back(35500 + i, QStringLiteral("F%1").arg(i));
    for (int i = 1; i <= 9; ++i) expected.emplace_back(37500 + i, QStringLiteral("Alt+%1").arg(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

TEST(CallViewCommands, ZcViewRowsComeBeforeTheBase) {
    const CommandTable<V>& zc = VRView::ZcCommands();
    EXPECT_EQ(zc.Base(), &V::BaseCommands());
    // The all-bats button is always disabled and runs nothing of the view.
    ViewCmdUI ui(cmd::kAllBatsFilterButton);
    ASSERT_NE(zc.Rule(cmd::kAllBatsFilterButton), nullptr);
    EXPECT_EQ(zc.Handler(cmd::kAllBatsFilterButton), nullptr);
    EXPECT_STREQ(zc.Item(cmd::kAllBatsFilterButton)->text, "Apply AllBats built-in filter");
    // Everything else is the base's.
    EXPECT_EQ(zc.Handler(cmd::kNextFile), V::BaseCommands().Handler(cmd::kNextFile));
    EXPECT_EQ(zc.Rule(cmd::kCompressedTime), V::BaseCommands().Rule(cmd::kCompressedTime));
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
        if (item.first == cmd::kWholeFile && item.menu && !whole) whole = item;
    });
    ASSERT_TRUE(whole);
    EXPECT_STREQ(whole->text, "&Whole file");
    EXPECT_STREQ(whole->toolText, "Whole");
    EXPECT_STREQ(whole->menu, "&Time");
}
