// ZCA files: header and channel blocks, every data block record by record,
// stepping back, seeking by position, fraction and time, the offset table,
// and erasing dots in a box (which makes and edits the ".zcd" dot mask
// beside the file); then the records a batch at a time, which must match
// them record by record, on the vector path as on the plain one, and as
// columns.
// fuzz-options: -max_len=16384
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "formats/ZCAfile.h"
#include "platform/CpuFeatures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClearScratch();
    const std::string path = fuzz::WriteFile("night.zca", data, size);
    ZCAfile zca;
    zca.SetFileName(path);
    if (zca.Open() != 1) {
        zca.TakeErrorText();
        return 0;
    }
    // Every record takes at least one byte of the file.
    const long limit = static_cast<long>(size) + 16;
    long records = 0;
    for (std::int64_t d = zca.ReadRecord(); d > 0; d = zca.ReadRecord()) {
        fuzz::CheckSteps(++records, limit, "ZCAfile::ReadRecord");
        int length = 0;
        zca.GetRecordChannels(length);
        for (int ch = 0; ch <= zca.GetChannelCount() + 1; ++ch) {
            zca.RecordHasChannel(ch);
            zca.GetDotState(ch);
        }
    }
    for (int i = 0; i < 3; ++i) zca.StepBack();
    const double length = zca.GetFileLength();
    zca.SeekToOffset(length / 2);
    zca.FindOffsetAtFraction(0.5, 0, length - 1);
    const VRT64 start = zca.GetStartTime();
    const VRT64 end = zca.GetEndTime();
    VRT64 middle;
    middle.Interpolate(start, end, 0.3);
    zca.FindOffsetOfTime(middle);
    zca.BuildOffsetTable(8);
    zca.FindOffsetOfTime(middle);
    if (size % 2 == 1) {
        // Erase the dots of the middle half between 20 and 60 kHz.
        zca.EraseDotsInBox(length / 4, length * 3 / 4, 20'000'000, 60'000'000);
        zca.TakeDotMaskReport();
    }
    zca.Close();
    zca.TakeErrorText();

    ZCAfile one, bulk;
    one.SetFileName(path);
    bulk.SetFileName(path);
    if (one.Open() != 1 || bulk.Open() != 1) std::abort();
    std::vector<ZCAfile::Record> batch(ZCAfile::kMaxRecordsPerBlock);
    records = 0;
    for (std::size_t step = 0;; ++step) {
        const int capacity = 1 + data[step % size] % ZCAfile::kMaxRecordsPerBlock;
        const int got = bulk.ReadRecords(batch.data(), capacity);
        if (got <= 0) {
            if (one.ReadRecord() != got) std::abort();
            break;
        }
        if (got > capacity) std::abort();
        for (int i = 0; i < got; ++i) {
            fuzz::CheckSteps(++records, limit, "ZCAfile::ReadRecords");
            const ZCAfile::Record& r = batch[std::size_t(i)];
            if (one.ReadRecord() != r.delta || one.GetCurrentTime() != r.time || one.GetRecordPosition() != r.position)
                std::abort();
            int length = 0;
            const std::uint8_t* channels = one.GetRecordChannels(length);
            if (length != r.channelCount || !std::equal(channels, channels + length, r.channels)) std::abort();
            for (int ch = 1; ch <= one.GetChannelCount(); ++ch)
                if (one.GetDotState(ch) != r.DotState(ch)) std::abort();
        }
        if (batch[std::size_t(got - 1)].delta == 0) break;
    }

    // The vector path (where the processor has one) and the plain path give
    // the same batches, read on past records of time step 0.
    // The column form, on either path, gives the same records too.
    ZCAfile fast, plain, column;
    fast.SetFileName(path);
    plain.SetFileName(path);
    column.SetFileName(path);
    if (fast.Open() != 1 || plain.Open() != 1 || column.Open() != 1) std::abort();
    auto columns = std::make_unique<ZCAfile::RecordColumns>();
    std::vector<ZCAfile::Record> other(ZCAfile::kMaxRecordsPerBlock);
    records = 0;
    for (std::size_t step = 0;; ++step) {
        const int capacity = 1 + data[(step * 7) % size] % ZCAfile::kMaxRecordsPerBlock;
        // The vector paths (AVX2 and AVX-512 in turn) against the plain one.
        platform::LimitVectorLevel(step % 2 ? platform::kVectorAvx2 : platform::kVectorAvx512);
        const int got = fast.ReadRecords(batch.data(), capacity);
        platform::LimitVectorLevel(platform::kVectorNone);
        if (plain.ReadRecords(other.data(), capacity) != got) std::abort();
        platform::LimitVectorLevel(int(step % 3));  // none, AVX2, AVX-512
        if (column.ReadColumns(*columns, capacity) != got || columns->count != std::max(got, 0)) std::abort();
        if (got <= 0) break;
        for (int i = 0; i < got; ++i) {
            fuzz::CheckSteps(++records, limit, "ZCAfile::ReadRecords (vector)");
            const ZCAfile::Record& a = batch[std::size_t(i)];
            const ZCAfile::Record& b = other[std::size_t(i)];
            if (a.delta != b.delta || a.time != b.time || a.position != b.position || a.dots != b.dots ||
                a.channelCount != b.channelCount || !std::equal(a.channels, a.channels + a.channelCount, b.channels))
                std::abort();
            const std::uint8_t* list = columns->Channels(i);
            if (columns->delta[i] != b.delta || columns->time[i] != b.time.GetValue() ||
                columns->position[i] != b.position || columns->dots[i] != b.dots ||
                columns->channelCount[i] != b.channelCount || !std::equal(list, list + b.channelCount, b.channels))
                std::abort();
        }
        if (fast.GetPosition() != plain.GetPosition() || fast.GetCurrentTime() != plain.GetCurrentTime() ||
            column.GetPosition() != plain.GetPosition() || column.GetCurrentTime() != plain.GetCurrentTime())
            std::abort();
    }
    platform::LimitVectorLevel(platform::kVectorAvx512);
    return 0;
}
