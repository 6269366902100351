// The card data sectors: the input is cut into 512-byte sectors (the last
// one padded with blanks) and walked by one decoder the way the download
// walks a card, every event's values read; of every three sectors one takes
// its runs of one-byte interval codes whole and one by their totals, as the
// download's second pass does with and without recording outputs, both
// stepping over fillers whole.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "cardreader/CardSectorDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t sector[512];
    CardSectorDecoder d;
    bool attached = false;
    volatile std::uint64_t sink = 0;
    for (std::size_t at = 0; at < size; at += 512) {
        const std::size_t n = size - at < 512 ? size - at : 512;
        std::memset(sector, 0x20, sizeof sector);
        std::memcpy(sector, data + at, n);
        if (!attached) d.AttachSector(sector);
        attached = true;
        d.readIndex = 0;
        long steps = 0;
        const std::size_t way = (at / 512) % 3;
        std::int64_t block[512];
        while (d.readIndex < 512) {
            fuzz::CheckSteps(++steps, 1024, "CardSectorDecoder::NextEvent");
            const int before = d.readIndex;
            if (way != 0) {
                if (const int n = d.SkipFillers(); n > 0) {
                    if (d.readIndex <= before || d.readIndex > 512)
                        fuzz::CheckSteps(2, 1, "CardSectorDecoder::SkipFillers read index");
                    continue;
                }
            }
            if (way == 2) {
                if (const CardSectorDecoder::RunTotals run = d.PeekIntervalRun(); run.count > 0) {
                    if (run.least > run.last || run.last > run.most)
                        fuzz::CheckSteps(2, 1, "CardSectorDecoder::PeekIntervalRun totals");
                    const CardSectorDecoder::RunTotals bounds = d.PeekIntervalRunBounds();
                    if (bounds.count != run.count || bounds.sum != run.sum || bounds.last != run.last ||
                        bounds.least > run.least || bounds.most < run.most)
                        fuzz::CheckSteps(2, 1, "CardSectorDecoder::PeekIntervalRunBounds totals");
                    d.TakeIntervalRun(run);
                    if (d.readIndex != before + run.count || d.interval != run.last)
                        fuzz::CheckSteps(2, 1, "CardSectorDecoder::TakeIntervalRun");
                    sink = sink ^ static_cast<std::uint64_t>(run.sum);
                    continue;
                }
            }
            if (const int count = way == 1 ? d.IntervalRun(block, 512) : 0; count > 0) {
                if (d.readIndex != before + count) fuzz::CheckSteps(2, 1, "CardSectorDecoder::IntervalRun read index");
                sink = sink ^ static_cast<std::uint64_t>(block[count - 1]);
                continue;
            }
            const int e = d.NextEvent();
            if (e == SectorEvent::CrcMismatch || e == SectorEvent::BadSectorType || e == SectorEvent::CrcModeMissing ||
                e == SectorEvent::Signature) {
                d.readIndex = 512;
                continue;
            }
            if (d.readIndex <= before && e != SectorEvent::Filler)
                fuzz::CheckSteps(2, 1, "CardSectorDecoder read index moving on");
            sink = sink ^ static_cast<std::uint64_t>(d.value1) ^ static_cast<std::uint64_t>(d.value2) ^ d.value3 ^
                   static_cast<std::uint64_t>(d.interval) ^ static_cast<std::uint64_t>(d.intervalSum) ^
                   static_cast<std::uint64_t>(d.timeA.GetValue()) ^ static_cast<std::uint64_t>(d.timeB.GetValue()) ^
                   std::strlen(d.text);
            if (d.payloadLength > 0) sink = sink ^ d.Payload()[d.payloadLength - 1];
        }
    }
    return 0;
}
