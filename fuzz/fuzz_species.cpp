// Species fields of recording headers: two 275-character header text blocks
// from the input, then a series of the edits the header bar and the
// converters make (add, remove, replace codes, notes, merging one header
// into another), each chosen by the input.
// fuzz-options: -max_len=2048
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/SpeciesField.h"

namespace {

constexpr int kBlock = SpeciesField::kBlockLength;

void FillBlock(FuzzedDataProvider& in, char* block) {
    std::memset(block, ' ', kBlock);
    const std::string bytes = in.ConsumeBytesAsString(kBlock);
    std::memcpy(block, bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    char a[kBlock];
    char b[kBlock];
    FillBlock(in, a);
    FillBlock(in, b);
    SpeciesField fa(a);
    SpeciesField fb(b);
    for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange(0, 9);
        const std::string one = in.ConsumeRandomLengthString(60);
        const std::string two = in.ConsumeRandomLengthString(20);
        const int flag = in.ConsumeIntegralInRange(0, 1);
        SpeciesCodeList* list = fa.GetList();
        switch (op) {
        case 0: fa.AddSpecies(one.data(), static_cast<int>(one.size()), flag); break;
        case 1: fa.RemoveFirstSpecies(); break;
        case 2:
            fa.ReplaceSpecies(one.data(), static_cast<int>(one.size()), two.data(), static_cast<int>(two.size()), flag);
            break;
        case 3: fa.RemoveDuplicateSpecies(); break;
        case 4: fa.CopyHeaderText(fb, flag); break;
        case 5: fa.MergeSpeciesText(fb, flag); break;
        case 6: list->RemoveCode(in.ConsumeIntegralInRange(-1, 26)); break;
        case 7: list->InsertCode(one.data(), static_cast<int>(one.size())); break;
        case 8: flag ? list->MoveNoteToEnd() : list->ClearNote(); break;
        default: list->Contains(one.data(), static_cast<int>(one.size())); break;
        }
        fa.Attach(a);  // parse what the edit left, as the next reader would
    }
    return 0;
}
