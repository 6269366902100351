/*
 * Reads the start switches by prefix, ignoring other tokens, and turns a megabyte limit into whole
 * sectors.
 */
#include "cardreader/PontrixCommandLine.h"

#include <cmath>
#include <cstdlib>

#include "core/PathString.h"

PontrixCommandLine PontrixCommandLine::Parse(const std::vector<std::string>& tokens) {
    PontrixCommandLine c;
    for (const std::string& token : tokens) {
        if (token.rfind("-d", 0) == 0) {
            const PathString rest(token.substr(2));
            if (!rest.empty() && rest.IsDecimalText()) c.cardSizeLimitMb = std::atof(rest.c_str());
        }
        if (token.rfind("-logging", 0) == 0) ++c.loggingSwitches;
    }
    return c;
}

std::uint64_t FreeSectorLimit(double limitMb) {
    if (!(limitMb > 0)) return 0;
    const double sectors = std::floor(limitMb * 2048.0);
    // The bound is 2 to the power 64; converting a double that large to the integer type would be
    // undefined.
    if (!(sectors < 18446744073709551616.0)) return 0;
    return static_cast<std::uint64_t>(sectors);
}
