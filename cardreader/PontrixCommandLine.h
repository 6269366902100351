#pragma once
// The start switches of pontrix.
//   -d<megabytes>  the card-size limit of Initialise CF: at most
//                  megabytes x 2048 free sectors are written (when above 0)
//   -logging       the program log (PontrixLog) is started
// Every other token, the program path included, is ignored.
#include <cstdint>
#include <string>
#include <vector>

struct PontrixCommandLine {
    // Megabytes from the last "-d" token whose rest is decimal text (an
    // optional sign, then digits and one point at most); 0 when none.
    double cardSizeLimitMb = 0;
    // Number of "-logging" tokens seen.
    int loggingSwitches = 0;

    static PontrixCommandLine Parse(const std::vector<std::string>& tokens);
};

// Free sectors that Initialise CF may write under a limit: limitMb x 2048,
// whole sectors, or 0 (no limit) when the limit is 0 or below. A limit too
// large to count is no limit either.
std::uint64_t FreeSectorLimit(double limitMb);
