#include "core/SortableStringArray.h"

#include <algorithm>

// std::string's comparison uses char_traits<char>::compare, which compares
// as unsigned char: exactly the byte order the lists need.
void SortableStringArray::Sort() { std::sort(begin(), end()); }
