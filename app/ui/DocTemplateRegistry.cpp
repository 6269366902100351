/*
 * Keeps at most one factory per document kind, found by linear search on the resource number.
 * Numbers absent from the fixed table are refused.
 */
#include "app/ui/DocTemplateRegistry.h"

bool DocTemplateRegistry::Register(int resourceId, ViewFactory factory) {
    if (!FindDocumentTemplate(resourceId) || !factory) return false;
    for (auto& e : entries_) {
        if (e.resourceId == resourceId) {
            // Replaced in place, so a second registration adds no duplicate entry.
            e.factory = std::move(factory);
            return true;
        }
    }
    entries_.push_back({resourceId, std::move(factory)});
    return true;
}

void DocTemplateRegistry::Clear() { entries_.clear(); }

bool DocTemplateRegistry::IsRegistered(int resourceId) const { return FactoryOf(resourceId) != nullptr; }

// The pointer leads into entries_; a later Register or Clear can invalidate it, so use it at once.
const DocTemplateRegistry::ViewFactory* DocTemplateRegistry::FactoryOf(int resourceId) const {
    for (const auto& e : entries_)
        if (e.resourceId == resourceId) return &e.factory;
    return nullptr;
}

std::vector<const DocumentTemplateInfo*> DocTemplateRegistry::Registered() const {
    std::vector<const DocumentTemplateInfo*> out;
    // Walking the table instead of entries_ gives the fixed order.
    for (const auto& t : DocumentTemplateTable())
        if (IsRegistered(t.resourceId)) out.push_back(&t);
    return out;
}

const DocumentTemplateInfo* DocTemplateRegistry::KindForFile(const QString& path) {
    const std::string p = path.toStdString();
    for (const auto& t : DocumentTemplateTable())
        if (t.MatchesFileName(p)) return &t;
    return nullptr;
}
