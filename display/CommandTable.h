#pragma once
// The commands of one kind of window as one table: for each command id (or
// range of ids) what its menu item, tool-bar button and accelerator show,
// which handler runs it and which rule sets its item state. Menus, tool
// bars, accelerators and item states are all built from these rows, so a
// new command is one row and its handler.
//
// Rows are searched in order and the first row that holds an id wins, so a
// range row only gets the ids that the rows before it leave. A window kind
// that derives from another puts its own table in front of the base's
// (CommandTable's base): its rows are searched first.
//
// The three questions a window asks are answered separately, each by the
// first row that holds the id and has an answer: Handler (run), Rule
// (update) and Item (text). A row that only names a range keeps its single
// ids free for rows with texts; a row that only has a rule (a status pane)
// runs nothing. A row that gives a menu place but no look (no text, tool-bar
// text or icon) puts the command into that menu with the look Item finds,
// so a derived kind shows a base command in its menus without repeating its
// text.
//
// Texts are single-byte (Windows-1252). Tables are constant data; any
// thread may read them, the handlers and rules run on the window's thread.
#include "display/ViewCmdUI.h"

#include <cstddef>
#include <functional>
#include <span>
#include <type_traits>

// What the window layer shows for a command: menu item, tool-bar button,
// accelerator. Every text may be null.
struct CommandItem {
    int first = 0;
    int last = 0;  // 0: the row holds first only
    // Menu text: "&" before the mnemonic, "\t" before a key name shown in
    // the menu (the keys below are what binds keys).
    const char* text = nullptr;
    // Accelerators, in Qt's portable key text, separated by "; ". A single
    // command takes them all ("Return; Enter"); a range row gives one key to
    // each id in order ("F1; F2; ...").
    const char* keys = nullptr;
    // Tool-bar button: a short text and/or an icon. Icon names are Qt
    // standard pixmaps ("SP_ArrowForward") or resource paths (":/icons/x.png").
    const char* toolText = nullptr;
    const char* icon = nullptr;
    // Tool tip; null: the menu text without "&" and key name.
    const char* tip = nullptr;
    // Where the item stands in the menu bar: "Title" or "Title|Submenu";
    // null: in no menu. Items of one menu keep the order of their rows.
    const char* menu = nullptr;
    unsigned flags = 0;

    // A separator stands before the item in its menu.
    static constexpr unsigned kSeparatorBefore = 1u << 0;
    // The window's preparation step runs before the handler (a call view
    // ends its pending action).
    static constexpr unsigned kPrepareFirst = 1u << 1;

    int Last() const { return last ? last : first; }
    bool Holds(int id) const { return id >= first && id <= Last(); }
    bool HasLook() const { return text || toolText || icon; }
};

template <class W>
struct CommandRow {
    using Handler = void (*)(W& window, int id);
    using Rule = void (*)(W& window, ViewCmdUI& ui);

    CommandItem item;
    Handler run = nullptr;  // null: the row runs nothing
    Rule update = nullptr;  // null: the row leaves the item as it is
};

// The texts of a window kind's commands, whatever the window class: what the
// owner of menus and tool bars reads.
class CommandCatalog {
public:
    virtual ~CommandCatalog() = default;
    // The first row (own rows, then the base's) that holds id and has a menu
    // text, a tool-bar text or an icon; null when there is none.
    virtual const CommandItem* Item(int id) const = 0;
    // Every item in search order: own rows, then the base's. A row that
    // gives only a menu place is visited with the look (texts, icon, tip)
    // that Item finds for its id, and its own place, keys and flags.
    virtual void ForEachItem(const std::function<void(const CommandItem& item)>& visit) const = 0;
};

template <class W>
class CommandTable final : public CommandCatalog {
public:
    using Row = CommandRow<W>;

    constexpr CommandTable(std::span<const Row> rows, const CommandTable* base = nullptr) : rows_(rows), base_(base) {}

    // The first row holding id that has a handler; null: no command.
    const Row* Handler(int id) const {
        return First(id, [](const Row& r) { return r.run != nullptr; });
    }
    // The first row holding id that has an item-state rule.
    const Row* Rule(int id) const {
        return First(id, [](const Row& r) { return r.update != nullptr; });
    }
    const CommandItem* Item(int id) const override {
        const Row* r = First(id, [](const Row& row) { return row.item.HasLook(); });
        return r ? &r->item : nullptr;
    }
    void ForEachItem(const std::function<void(const CommandItem&)>& visit) const override {
        for (const CommandTable* t = this; t; t = t->base_)
            for (const Row& r : t->rows_) {
                if (!r.item.menu || r.item.HasLook()) {
                    visit(r.item);
                    continue;
                }
                CommandItem placed = r.item;
                if (const CommandItem* look = Item(r.item.first)) {
                    placed.text = look->text;
                    placed.toolText = look->toolText;
                    placed.icon = look->icon;
                    placed.tip = look->tip;
                }
                visit(placed);
            }
    }

    std::span<const Row> Rows() const { return rows_; }
    const CommandTable* Base() const { return base_; }

private:
    template <class Pred>
    const Row* First(int id, Pred has) const {
        for (const CommandTable* t = this; t; t = t->base_)
            for (const Row& r : t->rows_)
                if (r.item.Holds(id) && has(r)) return &r;
        return nullptr;
    }

    std::span<const Row> rows_;
    const CommandTable* base_;
};

namespace command_detail {
template <class T>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using type = C;
};
}  // namespace command_detail

// A row handler that calls a member function of the window, virtual calls
// included: F() or F(id). F may belong to a class derived from W; its rows
// are then only searched for windows of that class.
template <auto F, class W>
void CallMember(W& window, int id) {
    using C = typename command_detail::MemberOf<decltype(F)>::type;
    static_assert(std::is_base_of_v<W, C>, "the handler belongs to the window class or one derived from it");
    C& target = static_cast<C&>(window);
    if constexpr (std::is_invocable_v<decltype(F), C&, int>)
        (target.*F)(id);
    else
        (target.*F)();
}

// The same for an item-state rule: F(ViewCmdUI*) or F(ViewCmdUI&).
template <auto F, class W>
void CallRule(W& window, ViewCmdUI& ui) {
    using C = typename command_detail::MemberOf<decltype(F)>::type;
    C& target = static_cast<C&>(window);
    if constexpr (std::is_invocable_v<decltype(F), C&, ViewCmdUI*>)
        (target.*F)(&ui);
    else
        (target.*F)(ui);
}
