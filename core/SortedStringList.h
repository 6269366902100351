#pragma once
// A string array kept in strictly ascending byte order without duplicates,
// as long as strings are added with InsertSorted only.
#include <string>
#include <vector>

class SortedStringList : public std::vector<std::string> {
public:
    SortedStringList() { reserve(128); }

    // Inserts text before the first greater string; nothing when an equal
    // string is present. Linear in the list length.
    void InsertSorted(const std::string& text);
    // Index of the first string equal to text (case matters), or -1.
    int Find(const std::string& text) const;
    // Copy of the string at index, or "" at or past the end.
    // Throws std::invalid_argument for a negative index (a caller error).
    std::string GetAtOrEmpty(int index) const;
};
