/*
 * Scans from the front both to insert and to search; stopping early on insertion relies on the
 * list being sorted already.
 */
#include "core/SortedStringList.h"

#include <stdexcept>

void SortedStringList::InsertSorted(const std::string& text) {
    for (auto it = begin(); it != end(); ++it) {
        const int c = it->compare(text);
        if (c == 0) return;
        if (c > 0) {
            // insert() invalidates the iterator, so the loop must end here.
            insert(it, text);
            return;
        }
    }
    // Reached when the list is empty or holds only smaller strings.
    push_back(text);
}

int SortedStringList::Find(const std::string& text) const {
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i] == text) return static_cast<int>(i);
    return -1;
}

std::string SortedStringList::GetAtOrEmpty(int index) const {
    if (index < 0) throw std::invalid_argument("SortedStringList::GetAtOrEmpty: negative index");
    if (static_cast<size_t>(index) >= size()) return {};
    return (*this)[static_cast<size_t>(index)];
}
