/*
 * Keeps the view as a guarded QObject pointer, so View() yields null after its destruction.
 */
#include "zca/ui/ZCAdoc.h"

#include "zca/ui/ZCAview.h"

ZCAdoc::ZCAdoc(const std::string& path, QObject* parent) : VRDoc(path, parent) {}

ZCAdoc::~ZCAdoc() = default;

void ZCAdoc::SetView(ZCAview* view) { view_ = view; }

ZCAview* ZCAdoc::View() const { return qobject_cast<ZCAview*>(view_.data()); }
