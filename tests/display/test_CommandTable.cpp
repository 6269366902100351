// The search rules of a window kind's command table: first row wins, a
// derived kind's rows before its base's, and handler, rule and item each
// found by the first row that has one.
#include "display/CommandTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Window {
    std::vector<std::string> log;
    void Plain() { log.push_back("Plain"); }
    void WithId(int id) { log.push_back("WithId " + std::to_string(id)); }
    virtual void Virtual() { log.push_back("Window::Virtual"); }
    void Rule(ViewCmdUI* ui) { ui->SetCheck(true); }
    virtual ~Window() = default;
};

struct Derived : Window {
    void Virtual() override { log.push_back("Derived::Virtual"); }
    void Own() { log.push_back("Derived::Own"); }
};

using Row = CommandRow<Window>;

const Row kBaseRows[] = {
    {{.first = 10, .text = "Ten"}, &CallMember<&Window::Plain, Window>},
    {{.first = 10, .last = 19}, &CallMember<&Window::WithId, Window>, &CallRule<&Window::Rule, Window>},
    {{.first = 15, .text = "Fifteen", .toolText = "15"}},  // look only: 10-19 still runs it
    {{.first = 20}, &CallMember<&Window::Virtual, Window>},
    {{.first = 30}, nullptr, [](Window&, ViewCmdUI& ui) { ui.Enable(false); }},  // a pane: a rule, no command
};
const CommandTable<Window> kBase(kBaseRows);

const Row kDerivedRows[] = {
    {{.first = 12, .text = "Twelve"}, &CallMember<&Derived::Own, Window>},
    {{.first = 20, .text = "Twenty"}},
};
const CommandTable<Window> kDerived(kDerivedRows, &kBase);

}  // namespace

TEST(CommandTable, FirstRowHoldingTheIdWinsAndDerivedRowsComeFirst) {
    struct Case {
        const CommandTable<Window>* table;
        int id;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {&kBase, 10, {"Plain"}},                // the single row before the range
        {&kBase, 11, {"WithId 11"}},            // the range, with the id
        {&kBase, 15, {"WithId 15"}},            // a row without handler leaves the id to the range
        {&kDerived, 12, {"Derived::Own"}},      // derived row before the base's range
        {&kDerived, 13, {"WithId 13"}},         // the base's range for the rest
        {&kDerived, 20, {"Derived::Virtual"}},  // the base's handler, virtual call
    };
    for (const auto& c : cases) {
        Derived w;
        const Row* row = c.table->Handler(c.id);
        ASSERT_NE(row, nullptr) << c.id;
        row->run(w, c.id);
        EXPECT_EQ(w.log, c.log) << c.id;
    }
    EXPECT_EQ(kBase.Handler(30), nullptr);  // a rule alone is no command
    EXPECT_EQ(kBase.Handler(9), nullptr);
    EXPECT_EQ(kDerived.Handler(21), nullptr);
}

TEST(CommandTable, RulesAndItemsAreFoundLikeHandlers) {
    Derived w;
    ViewCmdUI ui(15);
    ASSERT_NE(kDerived.Rule(15), nullptr);
    kDerived.Rule(15)->update(w, ui);
    EXPECT_TRUE(ui.checkSet && ui.checked);
    ViewCmdUI pane(30);
    kDerived.Rule(30)->update(w, pane);
    EXPECT_TRUE(pane.enableSet && !pane.enabled);
    EXPECT_EQ(kDerived.Rule(20), nullptr);  // no row holding 20 has a rule

    // Items: the first row with a look; a range without texts has none.
    EXPECT_STREQ(kDerived.Item(20)->text, "Twenty");
    EXPECT_STREQ(kDerived.Item(10)->text, "Ten");
    EXPECT_STREQ(kDerived.Item(15)->toolText, "15");
    EXPECT_EQ(kDerived.Item(11), nullptr);

    std::vector<int> order;
    kDerived.ForEachItem([&order](const CommandItem& item) { order.push_back(item.first); });
    EXPECT_EQ(order, (std::vector<int>{12, 20, 10, 10, 15, 20, 30}));
}

TEST(CommandTable, APlaceRowShowsTheLookOfTheRowThatHasIt) {
    const Row derivedRows[] = {
        {{.first = 15, .keys = "F5", .menu = "&View", .flags = CommandItem::kSeparatorBefore}},
        {{.first = 11, .menu = "&View"}},  // no row has a look for 11
    };
    const CommandTable<Window> derived(derivedRows, &kBase);
    EXPECT_STREQ(derived.Item(15)->text, "Fifteen");  // the place row has no look of its own

    std::vector<CommandItem> placed;
    derived.ForEachItem([&placed](const CommandItem& item) {
        if (item.menu) placed.push_back(item);
    });
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_STREQ(placed[0].text, "Fifteen");
    EXPECT_STREQ(placed[0].toolText, "15");
    EXPECT_STREQ(placed[0].keys, "F5");
    EXPECT_STREQ(placed[0].menu, "&View");
    EXPECT_EQ(placed[0].flags, CommandItem::kSeparatorBefore);
    EXPECT_EQ(placed[1].first, 11);
    EXPECT_EQ(placed[1].text, nullptr);
}
