#include "core/VRT64.h"

std::string VRT64::Format(const std::string&) const { return {}; }
VRT64& VRT64::ParseWithPattern(const std::string&, const std::string&) { value = 0; return *this; }
VRT64& VRT64::ParseText(const std::string&) { value = 0; return *this; }
bool VRT64::ParseDigits(int, const char*, int&) { return false; }
bool VRT64::ParseDigitsInRange(int, const char*, int&, int, int) { return false; }
