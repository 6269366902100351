// GPS integration: a GPSU file and two recordings of one folder, split from
// one input (a 4-byte little-endian length n1, n1 bytes of the GPSU text, a
// 4-byte length n2, n2 bytes of the first recording, the rest the second):
// positions written into the recordings' headers, then the map page of the
// folder, in which no text of a file may open or close a script.
// fuzz-options: -max_len=65536
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "positions/GpsIntegration.h"

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    const std::string gpsPath = fuzz::WriteFile("track_GPSU.txt", fuzz::TakePart(data, size));
    fuzz::WriteFile("A5121230.zc", fuzz::TakePart(data, size));
    fuzz::WriteFile("A5121231.zc", fuzz::Rest(data, size));
    const std::string& folder = fuzz::ScratchDir();

    GpsIntegration g;
    g.hooks.markEarly = [](int, VRT64) { return true; };
    g.hooks.markLate = [](int, VRT64) { return true; };
    if (g.LoadGps(gpsPath) != 0) return 0;
    g.ReadRecordings(folder);
    g.WritePositions(folder);
    GpsMapPage page = g.MakeMapPage(folder);
    std::string html = page.Html();
    for (char& c : html) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!html.empty() && (Count(html, "<script") != 4 || Count(html, "</script") != 4)) {
        std::fprintf(stderr, "fuzz: a text of the files opened or closed a script on the map page\n");
        std::abort();
    }
    page.Write(folder);
    return 0;
}
