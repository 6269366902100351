/*
 * Keeps one program-wide map from command id to opener; registering an id again replaces its
 * opener.
 */
#include "display/ui/ViewToolDialogs.h"

#include <map>
#include <utility>

namespace {

std::map<int, ViewToolDialogs::Open>& Openers() {
    // Built on first use, so a Register call made during static initialisation elsewhere still
    // finds a constructed map.
    static std::map<int, ViewToolDialogs::Open> openers;
    return openers;
}

}  // namespace

void ViewToolDialogs::Register(int commandId, Open open) {
    if (open)
        Openers()[commandId] = std::move(open);
    else
        Openers().erase(commandId);
}

bool ViewToolDialogs::Has(int commandId) { return Openers().count(commandId) != 0; }

bool ViewToolDialogs::Run(int commandId, QuenfelView& view) {
    auto it = Openers().find(commandId);
    if (it == Openers().end()) return false;
    // A copy: the opener may register or remove openers while it runs.
    Open open = it->second;
    open(view);
    return true;
}
