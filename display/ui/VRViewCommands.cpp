// The command table of the zero-crossing view: its own rows, searched before
// those of every call view (QuenfelView::BaseCommands).
#include "display/ui/VRView.h"

namespace {

using Row = CommandRow<QuenfelView>;

}  // namespace

const CommandTable<QuenfelView>& VRView::ZcCommands()
{
    static const Row rows[] = {
        // The button stays disabled: the smooth-section measuring switches the
        // all-bats filter on, no command does.
        {{.first = 33516, .text = "Apply AllBats built-in filter", .toolText = "AllBats"}, nullptr,
         [](QuenfelView&, ViewCmdUI& ui) { ui.Enable(false); }},
    };
    static const CommandTable<QuenfelView> table(rows, &QuenfelView::BaseCommands());
    return table;
}

const CommandTable<QuenfelView>& VRView::Commands() const
{
    return ZcCommands();
}
