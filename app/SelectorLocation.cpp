#include "app/SelectorLocation.h"

#include "core/PathString.h"
#include "core/TextRules.h"

namespace {

constexpr const char* kSeparator = ".@";

// The text after position `end` of r and the two characters of the ".@"
// that follow it.
std::string After(const std::string& r, std::size_t end) {
    return end + 2 <= r.size() ? r.substr(end + 2) : std::string();
}

int SubIndexOf(const std::string& part) {
    if (part.empty() || !PathString(part).IsIntegerText()) return 0;
    try {
        return std::stoi(part);
    } catch (...) {  // a lone sign or a number out of range
        return 0;
    }
}

}  // namespace

std::vector<std::string> SelectorLocation::SplitParts(const std::string& text) {
    std::vector<std::string> parts;
    std::string rest = TextRules::Trim(text);
    for (std::size_t at = rest.find(kSeparator); at != std::string::npos; at = rest.find(kSeparator)) {
        parts.push_back(rest.substr(0, at));
        rest.erase(0, at + 2);
    }
    parts.push_back(rest);
    return parts;
}

void SelectorLocation::Build(bool listFile, const std::string& chosenField) {
    currentPath = baseFolder + entryText;
    fileName = PathString(currentPath).GetFileName();
    title = listedFolder;
    if (!chosenField.empty()) title += "  " + chosenField;
    location = listedFolder;
    if (listFile) {
        location += kSeparator + chosenField + kSeparator + entryText + kSeparator + std::to_string(subIndex);
    } else if (!entryText.empty()) {
        location += entryText + kSeparator + std::to_string(subIndex);
    }
}

void SelectorLocation::Parse(const std::string& text, std::string& chosenField) {
    currentIndex = 0;
    subIndex = 0;
    currentPath.clear();
    baseFolder.clear();
    title.clear();
    location.clear();
    chosenField.clear();

    const std::size_t firstSep = text.find(kSeparator);
    const PathString head(firstSep == std::string::npos ? text : text.substr(0, firstSep));
    const std::size_t lastSep = head.rfind(head.Separator());
    const std::string folder = lastSep == std::string::npos ? std::string() : head.substr(0, lastSep + 1);
    listedFolder = baseFolder = folder;
    if (text == folder) return;

    const std::string r = text.substr(folder.size());
    const std::string lower = PathString::ToLowerAscii(r);

    if (const std::size_t at = lower.find(".vnl"); at != std::string::npos) {
        const std::size_t end = at + 4;
        listedFolder = folder + r.substr(0, end);
        const std::vector<std::string> parts = SplitParts(After(r, end));
        chosenField = parts[0];
        if (parts.size() > 1) {
            entryText = parts[1];
            entryKind = PathString(entryText).GetFileKind();
        }
        if (parts.size() > 2) subIndex = SubIndexOf(parts[2]);
        return;
    }
    if (const std::size_t at = lower.find(".zca"); at != std::string::npos) {
        const std::size_t end = at + 4;
        entryText = r.substr(0, end);
        entryKind = kKindZca;
        subIndex = SubIndexOf(SplitParts(After(r, end))[0]);
        return;
    }
    const std::size_t hash = lower.find('#');
    if (hash != std::string::npos && hash >= 4 && lower[hash - 3] == '.') {
        const std::size_t end = hash + 1;
        entryText = r.substr(0, end);
        entryKind = kKindZc;
        subIndex = SubIndexOf(SplitParts(After(r, end))[0]);
        return;
    }
    // A '#' that does not end an old-style name limits the search for ".zc"
    // to the text before it.
    const std::string zcArea = hash == std::string::npos ? lower : lower.substr(0, hash);
    if (const std::size_t at = zcArea.find(".zc"); at != std::string::npos) {
        const std::size_t end = at + 3;
        entryText = r.substr(0, end);
        entryKind = kKindZc;
        subIndex = SubIndexOf(SplitParts(After(r, end))[0]);
    }
}
