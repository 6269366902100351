#pragma once
// The time-text engine behind VRT64 and VyrT64: the pattern formatter and
// the pattern parser, shared by both types. Callers use the member functions
// VRT64::Format / ParseWithPattern and VyrT64::Format / ParseWithPattern.
#include <cstdint>
#include <string>

class VRT64;

namespace timetext {

// The time printed after the pattern.
std::string Format(const VRT64& t, const std::string& pattern);

// The value read from text after the pattern; 0 when the text does not fit.
// With plusIsSign a single '+' in the pattern also accepts '-' in the text
// and negates the result; without it '+' is an ordinary character.
std::int64_t ParseWithPattern(const std::string& pattern, const std::string& text, bool plusIsSign);

}  // namespace timetext
