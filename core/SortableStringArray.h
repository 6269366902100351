#pragma once
// A string array that can sort itself ascending by byte value, case-sensitive
// (digits before upper-case letters before lower-case letters). The folder
// walker keeps its folder and file names in it.
#include <string>
#include <vector>

class SortableStringArray : public std::vector<std::string> {
public:
    SortableStringArray() = default;
    virtual ~SortableStringArray() = default;
    SortableStringArray(const SortableStringArray&) = default;
    SortableStringArray& operator=(const SortableStringArray&) = default;
    SortableStringArray(SortableStringArray&&) = default;
    SortableStringArray& operator=(SortableStringArray&&) = default;

    // Sorts all strings ascending by unsigned byte value (not stable; equal
    // strings are interchangeable).
    void Sort();
};
