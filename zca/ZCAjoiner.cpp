#include "zca/ZCAjoiner.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "formats/ZCAfile.h"

namespace {

// One input of a step: its reader and the record it holds back, timed from
// the output's start.
struct Input {
    ZCAfile file;
    VRT64 start;
    int64_t at = 0;       // absolute time of the record last read
    int64_t pending = 0;  // > 0: a record waits with this delta
    bool ended = false;
    bool absurd = false;  // a record's time fell outside what 64 bits hold
    // Records are read a block's worth at a time; batch[next - 1] is the
    // one last read.
    std::vector<ZCAfile::Record> batch = std::vector<ZCAfile::Record>(ZCAfile::kMaxRecordsPerBlock);
    int got = 0, next = 0;

    // The next record's delta, as ZCAfile::ReadRecord gives it.
    int64_t Read() {
        if (next == got) {
            next = 0;
            got = file.ReadRecords(batch.data(), int(batch.size()));
            if (got <= 0) {
                const int r = got;
                got = 0;
                return r;
            }
        }
        return batch[size_t(next++)].delta;
    }
    const ZCAfile::Record& Last() const { return batch[size_t(next - 1)]; }
    // Where the reader would stand after that record, read one by one.
    double Position() const { return next < got ? double(batch[size_t(next)].position) : file.GetPosition(); }

    // Holds the record back, offset from the output's start. A time that
    // does not fit (a damaged start time, an offset that is no time, a
    // running time that adds up past what 64 bits hold) ends the input as
    // damaged: pending is never negative, so every pass of the merge reads or
    // writes a record and the merge ends with the records the inputs hold.
    // The output's records lie at the inputs' times, so they fit too.
    void Take(int64_t delta, int64_t offset) {
        pending = 0;
        if (delta <= 0) {
            ended = true;
        } else if (offset < 0 || __builtin_add_overflow(at, delta, &at) ||
                   __builtin_add_overflow(delta, offset, &pending)) {
            pending = 0;
            ended = absurd = true;
        }
    }
};

}  // namespace

int ZCAjoiner::JoinTwo(const std::string& first, const std::string& second, const std::string& output) {
    error_.clear();
    auto in1 = std::make_unique<Input>();
    auto in2 = std::make_unique<Input>();
    ZCAfile out;
    out.SetFileName(output);
    in1->file.SetFileName(first);
    in2->file.SetFileName(second);

    auto fail = [&](const char* text) {
        in1->file.Close();
        in2->file.Close();
        out.Reset();  // drops the unfinished new file
        error_ = text;
        return kFailed;
    };
    int r = in1->file.Open();
    if (r == 0) return fail("1st input file is empty");
    if (r < 0) return fail("Cannot open 1st input file\n Make sure none of the files is open");
    r = in2->file.Open();
    if (r == 0) return fail("2nd input file is empty");
    if (r < 0) return fail("Cannot open 2nd input file\n Make sure none of the files is open");

    const double total = in1->file.GetDataLength() + in2->file.GetDataLength();
    if (progress_) progress_(0, total);

    if (in1->file.GetUtcOffset() != in2->file.GetUtcOffset())
        warnings_ += "Warning:\nTimezones of input files different\nWill use time zone from 1st input file\n";
    out.SetUtcOffset(in1->file.GetUtcOffset());

    const int c1 = in1->file.GetChannelCount(), c2 = in2->file.GetChannelCount();
    if (c1 + c2 > ZCAfile::kMaxChannels) return fail("Too many channels\n Total channels must not exceed 111");
    for (int i = 1; i <= c1; ++i) out.AddChannel(in1->file.GetChannel(i));
    for (int i = 1; i <= c2; ++i) out.AddChannel(in2->file.GetChannel(i));
    out.SetHeaderText(in1->file.GetHeaderText());
    if (out.Create() != 0) return fail("Cannot create output file");

    in1->start = in1->file.GetStartTime();
    in2->start = in2->file.GetStartTime();
    // A start time whose text is no time cannot be placed among the other's.
    if (in1->start == VRT64(VRT64::Invalid)) return fail("Error in 1st input file");
    if (in2->start == VRT64(VRT64::Invalid)) return fail("Error in 2nd input file");
    in1->at = in1->start.GetValue();
    in2->at = in2->start.GetValue();
    const VRT64 base = in1->start < in2->start ? in1->start : in2->start;
    out.WriteRecordAtTime(base);
    // A difference that does not fit is Invalid, which is negative.
    in1->Take(in1->Read(), (in1->start - base).GetValue());
    in2->Take(in2->Read(), (in2->start - base).GetValue());

    uint8_t bytes[ZCAfile::kMaxRecordBytes];
    unsigned pass = 0;
    bool writeFailed = false;
    while (!in1->ended || !in2->ended) {
        if (StopRequested()) {
            in1->file.Close();
            in2->file.Close();
            out.Reset();
            if (progress_) progress_(0, total);
            return kStopped;
        }
        if (in1->pending == 0 && !in1->ended) in1->Take(in1->Read(), 0);
        if (in2->pending == 0 && !in2->ended) in2->Take(in2->Read(), 0);
        int length = 0;
        int64_t delta = 0;
        if (in1->pending > 0 && in2->pending > 0) {
            if (in1->pending == in2->pending) {
                delta = in1->pending;
                length = ZCAfile::EncodeJoinedRecord(in1->Last(), c1, in2->Last(), c2, delta, bytes);
                in1->pending = in2->pending = 0;
            } else if (in1->pending < in2->pending) {
                delta = in1->pending;
                length = ZCAfile::EncodeRecordFrom(in1->Last(), c1, delta, bytes, 0);
                in2->pending -= delta;
                in1->pending = 0;
            } else {
                delta = in2->pending;
                length = ZCAfile::EncodeRecordFrom(in2->Last(), c2, delta, bytes, c1);
                in1->pending -= delta;
                in2->pending = 0;
            }
        } else if (in1->pending > 0) {
            delta = in1->pending;
            length = ZCAfile::EncodeRecordFrom(in1->Last(), c1, delta, bytes, 0);
            in1->pending = 0;
        } else if (in2->pending > 0) {
            delta = in2->pending;
            length = ZCAfile::EncodeRecordFrom(in2->Last(), c2, delta, bytes, c1);
            in2->pending = 0;
        }
        if (length > 0 && out.AppendRecordBytes(bytes, length, delta) != 1) writeFailed = true;
        if ((++pass & 15) == 0 && progress_) progress_(in1->Position() + in2->Position(), total);
    }
    // A damaged input ends like a finished one in the reader's answer; say so
    // rather than pass a cut join for a whole one.
    const bool damaged1 = !in1->file.TakeErrorText().empty() || in1->absurd;
    const bool damaged2 = !in2->file.TakeErrorText().empty() || in2->absurd;
    in1->file.Close();
    in2->file.Close();
    if (progress_) progress_(0, total);
    if (writeFailed) {
        out.Reset();
        error_ = "Cannot write output file";
        return kFailed;
    }
    if (damaged1 || damaged2) {
        out.Reset();
        error_ = damaged1 ? "Error in 1st input file" : "Error in 2nd input file";
        return kFailed;
    }
    if (out.CloseWrite() != 0) {
        error_ = "Cannot write output file " + output;
        return kFailed;
    }
    // A dot mask left from the file the output replaced describes other
    // records: it would erase the wrong dots of the new file.
    const std::string mask = out.GetDotMaskPath();
    if (!mask.empty()) std::remove(mask.c_str());
    return kDone;
}

int ZCAjoiner::Join(const std::vector<std::string>& inputs, const std::string& output, const StepDone& stepDone) {
    error_.clear();
    warnings_.clear();
    if (inputs.size() < 2 || inputs[0].empty() || inputs[1].empty()) {
        error_ = "Need at least two files to combine";
        return kFailed;
    }
    if (output.empty()) {
        error_ = "Need an output file specified";
        return kFailed;
    }
    int r = JoinTwo(inputs[0], inputs[1], output);
    if (r == kDone && stepDone) stepDone(2);
    for (size_t k = 2; r == kDone && k < inputs.size() && k < size_t(kMaxInputs); ++k) {
        if (inputs[k].empty()) break;
        r = JoinTwo(output, inputs[k], output);
        if (r == kDone && stepDone) stepDone(int(k) + 1);
    }
    return r;
}
