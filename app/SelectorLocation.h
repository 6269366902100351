#pragma once
// The file selector's location record: which folder or list file is listed,
// which entry is current, and the location text that names both in one
// string (views keep it as their view state's Path and reopen from it).
//
// Location text grammar ('/' separated on Linux; texts written on Windows,
// with backslashes, read the same way):
//   <folder>/                                   a folder, nothing current
//   <folder>/<entry>.@<sub-index>               an entry of a folder listing
//   <folder>/<list>.vnl.@<field>.@<entry>.@<sub-index>   an entry of a list file
// The sub-index is the owning view's own number for the entry; the selector
// never interprets it.
//
// A plain value; any thread.
#include <string>
#include <vector>

class SelectorLocation {
public:
    // Entry kinds (the ZC/ZCA values agree with PathString's file kinds).
    static constexpr int kKindZc = 1;
    static constexpr int kKindZca = 8;
    static constexpr int kKindPasted = 4;

    std::string location;      // the location text
    std::string currentPath;   // base folder + entry text: the file the view opens
    int entryKind = 0;         // 1 ZC files, 8 ZCA files, 4 pasted list; list files: kind of the entry
    std::string title;         // listed folder [+ two blanks + chosen field]
    int subIndex = 0;          // the owner's number kept with the current entry
    int currentIndex = 0;      // list index of the current entry
    std::string fileName;      // file-name part of the current path
    std::string entryText;     // text of the current entry as listed
    std::string baseFolder;    // prefix of every entry text ("" for a pasted list)
    std::string listedFolder;  // the listed folder (with separator) or list file path

    // Sets current path, file name, title and location from the other
    // fields. listFile: a list file is listed (the location then always
    // carries the field, entry and sub-index parts).
    void Build(bool listFile, const std::string& chosenField);

    // Reads a location text into this record: clears current index,
    // sub-index, current path, base folder, title and location (entry kind,
    // file name and entry text keep their values unless the text names an
    // entry), sets listed and base folder, entry text, kind and sub-index as
    // the text says. chosenField receives the list field ("" when none).
    void Parse(const std::string& text, std::string& chosenField);

    // Parts of a location remainder: white space trimmed at both ends, then
    // cut at every ".@". Never empty (an empty text gives one empty part).
    static std::vector<std::string> SplitParts(const std::string& text);
};
