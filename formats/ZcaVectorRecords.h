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
// then hold anything).
int DecodeUsualRecords(const std::uint8_t* block, int offset, int end, int n, int want, std::uint32_t blockBase,
                       std::int64_t time, std::uint8_t* masked, ZCAfile::Record* out, int* after, int level);

// The same into columns: the channel lists as offsets (listAt) into
// out.channels, which gets the block's bytes without their flag bits.
int DecodeUsualColumns(const std::uint8_t* block, int offset, int end, int n, int want, std::uint32_t blockBase,
                       std::int64_t time, ZCAfile::RecordColumns& out, int* after, int level);

}  // namespace zca_vector
