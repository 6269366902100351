/*
 * Holds the registered tool rows in one process-wide sorted list and passes main-window requests
 * on to whichever frame is found at the moment of the call. Registering changes the list first and
 * then tells a frame that already exists, so a frame made later has to read the catalogue itself.
 * Opening, lookup and the catalogue read the same list, without a lock.
 */
#include "app/ui/MainWindowTools.h"

#include <QApplication>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/ui/CMainFrame.h"

namespace {

// The registered tools, kept in menu order.
class ToolRegistry final : public CommandCatalog {
public:
    void Register(MainWindowTool tool) {
        const int id = tool.item.first;
        // Erasing first lets a repeated registration with another order move its row. A tool
        // without open stops after this step, which makes it a removal.
        std::erase_if(tools_, [id](const MainWindowTool& t) { return t.item.first == id; });
        if (!tool.open) return;
        // upper_bound places a newcomer behind rows of equal order: with 10, 20, 20 present, a new
        // 10 goes to index 1 and a new 20 to the end.
        const auto at = std::upper_bound(tools_.begin(), tools_.end(), tool.order,
                                         [](int order, const MainWindowTool& t) { return order < t.order; });
        tools_.insert(at, std::move(tool));
    }
    // The pointer leads into the vector, so it holds only until the next Register.
    const MainWindowTool* Find(int id) const {
        const auto it =
            std::find_if(tools_.begin(), tools_.end(), [id](const MainWindowTool& t) { return t.item.Holds(id); });
        return it == tools_.end() ? nullptr : &*it;
    }
    const CommandItem* Item(int id) const override {
        const MainWindowTool* t = Find(id);
        // A row without text, tool text and icon yields null here, though Find and Has still see
        // it.
        return t && (t->item.text || t->item.toolText || t->item.icon) ? &t->item : nullptr;
    }
    void ForEachItem(const std::function<void(const CommandItem&)>& visit) const override {
        for (const MainWindowTool& t : tools_) visit(t.item);
    }

private:
    std::vector<MainWindowTool> tools_;
};

// The program's main window; before the application has made it its own (and
// in tests that make one without the application), the one that is there.
CMainFrame* Frame() {
    if (g_mainFrame) return g_mainFrame;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<CMainFrame*>(w)) return frame;
    return nullptr;
}

ToolRegistry& Registry() {
    static ToolRegistry registry;
    return registry;
}

}  // namespace

namespace MainWindowTools {

void Register(MainWindowTool tool) {
    Registry().Register(std::move(tool));
    if (CMainFrame* frame = Frame()) frame->ToolsChanged();
}

const CommandCatalog& Catalog() { return Registry(); }

bool Open(int commandId) {
    const MainWindowTool* t = Registry().Find(commandId);
    if (!t) return false;
    t->open();
    return true;
}

bool Has(int commandId) { return Registry().Find(commandId) != nullptr; }

}  // namespace MainWindowTools

namespace MainWindow {
namespace {

UnattendedLauncher& Launcher() {
    static UnattendedLauncher launch;
    return launch;
}

}  // namespace

QWidget* Widget() { return Frame(); }

QObject* ActiveView() {
    CMainFrame* frame = Frame();
    return frame ? frame->ActiveView() : nullptr;
}

bool AddChildView(QWidget* view, const QString& title) {
    CMainFrame* frame = Frame();
    return frame && frame->AddChildView(view, title);
}

bool AddDialogBar(int id, QWidget* bar) {
    CMainFrame* frame = Frame();
    if (!frame) return false;
    frame->AddDialogBar(id, bar);
    return true;
}

void SetUnattendedLauncher(UnattendedLauncher launch) { Launcher() = std::move(launch); }

const UnattendedLauncher& GetUnattendedLauncher() { return Launcher(); }

}  // namespace MainWindow
