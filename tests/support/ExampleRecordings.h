#pragma once
// The example recordings a newcomer tries the programs on, made with our own
// writers (scripts/make-examples.sh runs tests/support/tools/make_examples):
//   calls/   six ZC call files, three of each of two species (species field
//            "Myda": steep sweeps from 80 to 35 kHz; "Pipi": shallow sweeps
//            from 60 to 45 kHz), named after their start times;
//   array/   a four-channel ZCA recording of two seconds: a bat's calls
//            reaching the microphones a little apart;
//   card/    DATA.DAT, a storage module card image of one night: restart,
//            firmware and ID, calls as intervals, temperature, humidity and
//            voltage readings, data end.
#include <string>
#include <vector>

namespace qwtest {

struct ExampleRecordings {
    std::vector<std::string> callFiles;  // full paths, in name order
    std::string arrayFile;
    std::string cardImage;
};

// Writes the examples into folder (ends with '/'; made when missing).
// Returns an empty text when every file was written, else the reason.
std::string MakeExampleRecordings(const std::string& folder, ExampleRecordings* made = nullptr);

}  // namespace qwtest
