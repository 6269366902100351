#pragma once
// The bulk ZCA reader's vector decoder: the usual records of one data block
// decoded together with AVX-512 or AVX2 (record starts as bit masks, the
// time steps gathered and packed sixteen or eight at a time, the times as a
// prefix sum) instead of one after another. Used by ZCAfile::ReadRecords
// when the processor has the units; it gives exactly what the one-record
// rules give, and declines (returns 0) every block it cannot decode whole
// that way (with AVX2 also every block with a time step over four bytes).
#include <cstdint>

#include "formats/ZCAfile.h"

namespace zca_vector {

// The best vector level of this processor the decoders can use
// (platform::MachineVectorLevel() where the record layout suits them, else
// platform::kVectorNone).
int Level();

// One block's map made ahead (PieceMaps), for the decoders: whether its
// records are usual so far, and where they and their time steps begin (the
// marks the decoders would find): with marks 0 as the bits of edges, else
// as the low bytes of their positions in the block, rising, the first high
// of them below 256.
struct BlockMap {
    const std::uint64_t* edges;
    const std::uint8_t* low;
    int marks;
    int high;
    bool usual;
};

// The record maps of the blocks of one read-ahead piece, made from the
// piece's bytes alone before the blocks are decoded (on the reader's helper
// thread, which has the time): for each block, what the AVX2 decoders find
// when they check its bytes and mark its records' starts from
// ZCAfile::kRecordStart to its end (its header's end offset, bounded as
// the reader bounds it) for n channels. The decoders take a block's map in
// place of making it again; the results are the same either way.
struct PieceMaps {
    static constexpr int kBlocks = 512;  // 256 KB
    // A block's marks lie from kRecordStart on, one a byte at most; each
    // block's positions take whole 32-byte pieces of low.
    static constexpr int kRoom = (ZCAfile::kBlockSize - ZCAfile::kRecordStart + 31) / 32 * 32;
    int channels = 0;              // n they were made for; 0 when none were
    std::int8_t usual[kBlocks];    // 1 usual so far; 0 declined; -1 none made
    std::uint16_t end[kBlocks];    // the end each was made for
    std::uint16_t marks[kBlocks];  // the count of its marks as positions; 0 as bits
    std::uint16_t high[kBlocks];   // how many of those lie below 256
    std::uint32_t from[kBlocks];   // where they begin in low
    // Of a usual block mapped as bits: bit b of word w marks byte 64 w + b
    // as a record's or its time step's first (words from the first
    // record's to end's).
    alignas(64) std::uint64_t edges[kBlocks][8];
    // The positions' low bytes, one block's after the other's.
    alignas(64) std::uint8_t low[kBlocks * kRoom];

    BlockMap Block(int i) const { return {edges[i], low + from[i], marks[i], high[i], usual[i] > 0}; }
    // Fetches block i's map ahead.
    void Prefetch(int i) const {
        if (marks[i] == 0) __builtin_prefetch(edges[i]);
        for (int z = 0; z < marks[i]; z += 64) __builtin_prefetch(low + from[i] + z);
    }
};

// Fills maps for the kBlocks blocks at piece (with at least 128 bytes after
// them) as blocks of n channels, their marks as positions or else as bits.
// Positions save the decoders more than bits do, but take longer to make.
void MapPiece(const std::uint8_t* piece, int n, PieceMaps& maps, bool positions = true);

// The records of a data block of n (2..111) channels that begin at offset
// and end by end (offset < end <= 511): exactly want of them (1..480) into
// out, when every one is usual there — channels 1..n in rising order, then
// one to seven delta bytes, and no byte from offset to end that is channel 0
// or above n or out of order — and their times, from time on, do not
// overflow. Their channel lists point into masked, which gets the block's
// bytes without their flag bits; after gets the offset past the last.
// block holds the 512 bytes and at least 128 more (read, whatever they
// hold). Uses the units of level at most (and of the processor); 0 below
// kVectorAvx2. Returns want; fewer when a record of delta 0 ends the batch
// (included); 0 when the block does not qualify (out, masked and after may
// then hold anything). made, when given, is the block's map made by
// MapPiece for this offset, end and n; the AVX2 path then takes it instead
// of mapping the block.
int DecodeUsualRecords(const std::uint8_t* block, int offset, int end, int n, int want, std::uint32_t blockBase,
                       std::int64_t time, std::uint8_t* masked, ZCAfile::Record* out, int* after, int level,
                       const BlockMap* made = nullptr);

// The same into columns: the channel lists as offsets (listAt) into
// out.channels, which gets the block's bytes without their flag bits.
int DecodeUsualColumns(const std::uint8_t* block, int offset, int end, int n, int want, std::uint32_t blockBase,
                       std::int64_t time, ZCAfile::RecordColumns& out, int* after, int level,
                       const BlockMap* made = nullptr);

}  // namespace zca_vector
