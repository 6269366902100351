/*
 * Turns a scan step into one TAB-separated line of text and back, and checks that its fields make
 * a usable step. FormatLine takes its words from the two Get methods; ParseLine resets the step,
 * cuts the line at its first three TABs and passes the outer fields to the two Set methods. Those
 * ignore unknown words, so the values from Reset act as defaults.
 */
#include "filtering/VRfilteraction.h"

VRfilteraction::~VRfilteraction() = default;

void VRfilteraction::Reset() {
    OutputLabel.clear();
    FilterFile.clear();
    Action = kActionReload;
    LabelMode = kLabelNone;
}

int VRfilteraction::IsValid() const {
    return !FilterFile.empty() && Action >= kActionReload && Action <= kActionKeep &&
                   (LabelMode == kLabelNone || LabelMode == kLabelName)
               ? 1
               : 0;
}

void VRfilteraction::GetActionText(std::string& text) const {
    switch (Action) {
    case kActionReload: text = "Reload"; break;
    case kActionExclude: text = "Exclude"; break;
    case kActionSubset: text = "Subset"; break;
    case kActionKeep: text = "Keep"; break;
    default: text = "None"; break;
    }
}

void VRfilteraction::GetLabelModeText(std::string& text) const {
    if (LabelMode == kLabelNone)
        text = "None";
    else if (LabelMode == kLabelName)
        text = "Name";
}

void VRfilteraction::SetActionFromText(const std::string& text) {
    if (text == "Reload")
        Action = kActionReload;
    else if (text == "Exclude")
        Action = kActionExclude;
    else if (text == "Subset")
        Action = kActionSubset;
    else if (text == "Keep")
        Action = kActionKeep;
}

void VRfilteraction::SetLabelModeFromText(const std::string& text) {
    if (text == "None")
        LabelMode = kLabelNone;
    else if (text == "Name")
        LabelMode = kLabelName;
}

void VRfilteraction::FormatLine(std::string& line) const {
    std::string action;
    // Stays empty for a LabelMode such as the initial 0, which gives an empty fourth field that
    // reads back as None.
    std::string mode;
    GetActionText(action);
    GetLabelModeText(mode);
    line = action + '\t' + FilterFile + '\t' + OutputLabel + '\t' + mode + '\n';
}

void VRfilteraction::ParseLine(const std::string& line) {
    Reset();
    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos) return;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return;
    const std::size_t tab3 = line.find('\t', tab2 + 1);
    if (tab3 == std::string::npos) return;
    std::size_t end = line.find_first_of("\r\n", tab3 + 1);
    if (end == std::string::npos) end = line.size();
    // With "Keep<TAB>a.vrf<TAB>L<TAB>Name" the TABs are at 4, 10 and 12: FilterFile is 5
    // characters from 5, OutputLabel 1 from 11.
    FilterFile = line.substr(tab1 + 1, tab2 - tab1 - 1);
    OutputLabel = line.substr(tab2 + 1, tab3 - tab2 - 1);
    SetActionFromText(line.substr(0, tab1));
    SetLabelModeFromText(line.substr(tab3 + 1, end - tab3 - 1));
}
