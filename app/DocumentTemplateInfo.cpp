/*
 * Keeps one static table of document kinds and answers questions from it by cutting the
 * newline-separated document strings on demand. Extensions builds on Field, and MatchesFileName
 * builds on Extensions. ReopenTemplateFor goes another way: it relies on PathString's name tests
 * and not on the table's extensions.
 */
#include "app/DocumentTemplateInfo.h"

#include "core/PathString.h"

// Skips i newlines and returns the text up to the next one. A string that starts with a newline
// has an empty field 0, so "\nZCAfile\nZCAfile\nZCA Files (*.zca)\n.zca..." gives ".zca" for i =
// 4.
std::string DocumentTemplateInfo::Field(int i) const {
    size_t start = 0;
    for (int k = 0; k < i; ++k) {
        const size_t nl = documentString.find('\n', start);
        if (nl == std::string::npos) return {};
        start = nl + 1;
    }
    const size_t end = documentString.find('\n', start);
    return documentString.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> DocumentTemplateInfo::Extensions() const {
    std::vector<std::string> out;
    const std::string f = Field(4);
    size_t start = 0;
    // An empty field still makes one pass; its empty piece is dropped, as is the one after a
    // trailing ';'.
    while (start <= f.size()) {
        const size_t semi = f.find(';', start);
        std::string e = f.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (!e.empty()) out.push_back(e);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

bool DocumentTemplateInfo::MatchesFileName(const std::string& path) const {
    PathString name(path);
    name.GetFileName();
    const std::string lower = PathString::ToLowerAscii(name);
    for (const std::string& ext : Extensions()) {
        const std::string e = PathString::ToLowerAscii(ext);
        if (lower.size() <= e.size()) continue;
        const size_t at = lower.size() - e.size();
        bool match = true;
        for (size_t i = 0; i < e.size() && match; ++i) match = e[i] == '?' || e[i] == lower[at + i];
        if (match) return true;
    }
    return false;
}

const std::vector<DocumentTemplateInfo>& DocumentTemplateTable() {
    static const std::vector<DocumentTemplateInfo> table{
        {129, "ZC call files", "\nZCfile\nZCfile\nZC Files (*.??#;*.zc)\n.??#;.zc\nViretaZCfile\nVireta ZC File"},
        {116, "list files",
         "\nZClistFile\nZClistFile\nZC List Files (*.vnl)\n.vnl\nViRetaZClistFile\nVireta List File"},
        {180, "header tool", ""},
        {181, "ZCA files", "\nZCAfile\nZCAfile\nZCA Files (*.zca)\n.zca\nViretaZCAfile\nViReta ZCA File"},
        {205, "activity maps", "\nMapFile\nMapFile\nMap Files (*.vrm)\n.vrm\nViretaMapFile\nVireta Map File"},
        {106, "temperature and humidity graphs",
         "\nWeatherFile\nWeatherFile\nWeather Files (*_WEATHER.txt)\n\nViretaWeatherFile\nVireta Weather File"},
    };
    return table;
}

const DocumentTemplateInfo* FindDocumentTemplate(int resourceId) {
    for (const auto& t : DocumentTemplateTable())
        if (t.resourceId == resourceId) return &t;
    // A found address stays valid for the whole run, since the table is static and const.
    return nullptr;
}

// The first test that accepts the name decides. Maps and the header tool have no branch, so their
// numbers are never returned.
int ReopenTemplateFor(const std::string& path) {
    const PathString p(path);
    if (p.IsZcFileName()) return DocumentTemplateIds::kCall;
    if (p.IsZcaFileName()) return DocumentTemplateIds::kZca;
    if (p.IsTextFileName()) return DocumentTemplateIds::kGraph;
    if (p.IsVnlFileName()) return DocumentTemplateIds::kList;
    return 0;
}

std::string FileOfLocation(const std::string& location) {
    // "calls.zc.@12" has the separator at 8 and gives "calls.zc".
    const size_t sep = location.find(".@");
    return sep == std::string::npos ? location : location.substr(0, sep);
}
