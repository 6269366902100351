#pragma once
// What QuenfelW knows about each kind of document without a window: its
// resource number, its document string and the fields read from it.
//
// The six kinds, in the order they are registered (and offered by the
// all-kinds open dialog): ZC call files 129, list files 116, header tool 180,
// ZCA files 181, activity maps 205, temperature and humidity graphs 106.
//
// A document string has seven fields separated by '\n': window title,
// document name, new-file name, filter name, filter extensions (";"
// separated, may hold '?' wildcards), file-type identifier, file-type name.
#include <string>
#include <vector>

struct DocumentTemplateInfo {
    int resourceId = 0;
    const char* kindName = "";   // for messages: "ZC call files", ...
    std::string documentString;  // empty for the header tool

    // Field i of the document string (0..6); empty when absent.
    std::string Field(int i) const;
    std::string FilterName() const { return Field(3); }
    std::vector<std::string> Extensions() const;  // ".??#", ".zc", ...
    std::string FileTypeId() const { return Field(5); }
    std::string FileTypeName() const { return Field(6); }

    // True when the file name ends in one of the template's extensions,
    // compared without regard to case; '?' matches any one character.
    bool MatchesFileName(const std::string& path) const;
};

namespace DocumentTemplateIds {
constexpr int kCall = 129;
constexpr int kList = 116;
constexpr int kHeadTool = 180;
constexpr int kZca = 181;
constexpr int kMap = 205;
constexpr int kGraph = 106;
}  // namespace DocumentTemplateIds

// The six kinds in registration order.
const std::vector<DocumentTemplateInfo>& DocumentTemplateTable();
// The kind of that resource number, or null.
const DocumentTemplateInfo* FindDocumentTemplate(int resourceId);

// The kind a saved window is reopened with, from the file named in its view
// state: a ZC file name 129, ".zca" 181, ".txt" 106, ".vnl" 116; 0 for
// anything else.
int ReopenTemplateFor(const std::string& path);

// The file part of a view state's Path: the text before the first location
// separator ".@", or the whole text.
std::string FileOfLocation(const std::string& location);
