// make_examples [folder]: writes the example recordings into folder
// (default "examples") for a first try of QuenfelW and pontrix.
#include "tests/support/ExampleRecordings.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "examples";
    if (folder.empty()) folder = "examples";
    if (folder.back() != '/') folder += '/';
    qwtest::ExampleRecordings made;
    if (const std::string e = qwtest::MakeExampleRecordings(folder, &made); !e.empty()) {
        std::fprintf(stderr, "make_examples: %s\n", e.c_str());
        return 1;
    }
    for (const std::string& f : made.callFiles) std::printf("%s\n", f.c_str());
    std::printf("%s\n%s\n", made.arrayFile.c_str(), made.cardImage.c_str());
    return 0;
}
