// A ZCA data block decoded by the vector decoders from the maps the
// reader's helper makes ahead (its record starts as positions and as bits,
// as a piece's first block and the one after it) against the block decoded
// as it is mapped: the same count, columns and channel bytes, or a trap.
// The input: the channel count, the records wanted, then the block.
// fuzz-options: -max_len=600
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/ZCAfile.h"
#include "formats/ZcaVectorRecords.h"
#include "platform/CpuFeatures.h"

namespace {

void Same(bool same) {
    if (!same) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || zca_vector::Level() < platform::kVectorAvx2) return 0;
    const int n = 2 + data[0] % (ZCAfile::kMaxChannels - 1);
    const int want = 1 + data[1] % ZCAfile::kMaxRecordsPerBlock;
    constexpr std::size_t kPiece = std::size_t(zca_vector::PieceMaps::kBlocks) * ZCAfile::kBlockSize;
    static std::vector<std::uint8_t> piece(kPiece + 128);
    std::fill(piece.begin(), piece.end(), 0);
    for (int slot = 0; slot < 2; ++slot)
        std::copy(data + 2, data + std::min<std::size_t>(size, 2 + ZCAfile::kBlockSize),
                  piece.begin() + slot * ZCAfile::kBlockSize);
    static auto maps = std::make_unique<zca_vector::PieceMaps>();
    static auto inline_ = std::make_unique<ZCAfile::RecordColumns>();
    static auto ahead = std::make_unique<ZCAfile::RecordColumns>();
    for (const bool positions : {true, false}) {
        zca_vector::MapPiece(piece.data(), n, *maps, positions);
        for (int slot = 0; slot < 2; ++slot) {
            if (maps->usual[slot] < 0) continue;
            const std::uint8_t* at = piece.data() + slot * ZCAfile::kBlockSize;
            const int end = maps->end[slot];
            const zca_vector::BlockMap made = maps->Block(slot);
            int inlineAfter = -1, aheadAfter = -1;
            const int k = zca_vector::DecodeUsualColumns(at, ZCAfile::kRecordStart, end, n, want, 0, 0, *inline_,
                                                         &inlineAfter, platform::kVectorAvx2);
            Same(zca_vector::DecodeUsualColumns(at, ZCAfile::kRecordStart, end, n, want, 0, 0, *ahead, &aheadAfter,
                                                platform::kVectorAvx2, &made) == k);
            for (int i = 0; i < k; ++i) {
                Same(ahead->delta[i] == inline_->delta[i] && ahead->time[i] == inline_->time[i] &&
                     ahead->position[i] == inline_->position[i] && ahead->listAt[i] == inline_->listAt[i] &&
                     ahead->channelCount[i] == inline_->channelCount[i]);
                Same(std::equal(inline_->Channels(i), inline_->Channels(i) + inline_->channelCount[i],
                                ahead->Channels(i)));
            }
            if (k > 0) Same(aheadAfter == inlineAfter);
        }
    }
    return 0;
}
