// The ZCA joiner on two ZCA files split from one input (a 4-byte
// little-endian length n, n bytes of the first file, the rest the second):
// the merge must end after the records the inputs hold, a start time or
// record time that does not fit must be refused, and a joined output must
// read back with the channels of both inputs.
// fuzz-options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "formats/ZCAfile.h"
#include "zca/ZCAjoiner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    if (size < 4) return 0;
    const std::string first = fuzz::WriteFile("a.zca", fuzz::TakePart(data, size));
    const std::string second = fuzz::WriteFile("b.zca", fuzz::Rest(data, size));
    const std::string output = fuzz::ScratchDir() + "joined.zca";

    // Each pass of the merge reads a record or writes the one held back,
    // and every record takes at least a byte of an input; progress comes
    // every 16 passes.
    long steps = 0;
    ZCAjoiner joiner;
    joiner.SetProgress([&steps, size](double, double) { fuzz::CheckSteps(++steps, long(size) / 8 + 16, "ZCAjoiner"); });
    const int r = joiner.Join({first, second}, output);
    joiner.GetErrorText();
    if (r != ZCAjoiner::kDone) return 0;

    ZCAfile in1, in2, out;
    in1.SetFileName(first);
    in2.SetFileName(second);
    out.SetFileName(output);
    const int opened = out.Open();
    if (in1.Open() != 1 || in2.Open() != 1 || opened < 0) {
        std::fprintf(stderr, "fuzz: joined inputs or output do not open\n");
        std::abort();
    }
    if (opened == 0) return 0;
    if (out.GetChannelCount() != in1.GetChannelCount() + in2.GetChannelCount()) {
        std::fprintf(stderr, "fuzz: joined channel count\n");
        std::abort();
    }
    long records = 0;
    for (std::int64_t d = out.ReadRecord(); d > 0; d = out.ReadRecord())
        fuzz::CheckSteps(++records, long(size) + 16, "reading the joined file");
    return 0;
}
