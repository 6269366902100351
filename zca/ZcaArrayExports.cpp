/*
 * Walks the transitions of an open ZCA file and writes text reports beside it, and parses a delays
 * file line by line. Both exports follow the same path: clear the stop flag, open a TextOut, seek
 * to the start offset, keep per-channel history while the records stream past, then Close to
 * commit the text and Finish to report the outcome. Checkpoint is polled on the way, so a pass can
 * end early. ExportTdoa gathers one block per reference call on channel 1; Export40T10kTimes looks
 * for a fixed sequence of intervals on each channel.
 */
#include "zca/ZcaArrayExports.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "formats/ZCAfile.h"

namespace {

std::string Base(const std::string& zcaPath) { return PathString::WithoutExtension(zcaPath); }

// A text file written line by line, "\n" becoming CR LF.
class TextOut {
public:
    bool Open(const std::string& path) {
        out_ = replace_.BeginStream(path);
        return out_ != nullptr;
    }
    // The implicit this is argument 1, hence 2 and 3 in the attribute. Write errors are not tested
    // here but stay on the stream until Close; Open must have succeeded first.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        const std::string text = TextRules::VPrintf(format, args);
        va_end(args);
        const std::string disk = TextRules::WithCrLf(text);
        std::fwrite(disk.data(), 1, disk.size(), out_);
    }
    bool Close() {
        // The error flag has to be read before fclose ends the stream. fclose can fail as well,
        // when it flushes the last buffer, so both results decide the commit.
        const bool failed = std::ferror(out_) != 0;
        const bool closed = std::fclose(out_) == 0;
        out_ = nullptr;
        return replace_.Commit({}, failed || !closed) == FileReplace::Done;
    }
    ~TextOut() {
        if (out_) std::fclose(out_);
    }

private:
    FileReplace replace_;
    std::FILE* out_ = nullptr;
};

const char* const kTimePattern = "YYYYMMDD hhmm:ssdddddd";

// Reports progress and tests the stop flag every `every` steps; true when
// the pass is to end.
bool Checkpoint(const ZcaPassContext& pass, long count, long every) {
    // Between multiples of `every` the stop flag is not looked at, so with 1024 up to 1023 more
    // records are handled after a stop.
    if (count % every != 0) return false;
    if (pass.status) {
        char text[64];
        std::snprintf(text, sizeof text, "Please wait, reading transition %8ld", count);
        pass.status(text);
    }
    return pass.stop && pass.stop->load();
}

// The exports call this after Close, so a stopped pass still leaves a file with what was written
// up to the stop.
ZcaArrayExports::Result Finish(const ZcaPassContext& pass, bool stopped) {
    if (pass.status) pass.status(stopped ? "Stopped by user" : "Success");
    return stopped ? ZcaArrayExports::Stopped : ZcaArrayExports::Success;
}

}  // namespace

std::string ZcaArrayExports::TdoaPath(const std::string& p) { return Base(p) + "_TDOA.txt"; }
std::string ZcaArrayExports::FortyTenPath(const std::string& p) { return Base(p) + "_40T10ktimes.txt"; }
std::string ZcaArrayExports::DelaysPath(const std::string& p) { return Base(p) + "_delays.txt"; }
std::string ZcaArrayExports::PositionsPath(const std::string& p) { return Base(p) + "_positions.txt"; }

// Success and Stopped give an empty text.
std::string ZcaArrayExports::MessageFor(Result r) {
    switch (r) {
    case CannotOpenOutput: return "Cannot open output file";
    case CannotOpenInput: return "Cannot open input file";
    case WriteFailed: return "Cannot write output file";
    case NotOpen: return "The ZCA file is not open";
    default: return {};
    }
}

ZcaArrayExports::Result ZcaArrayExports::ExportTdoa(const ZcaPassContext& pass, const ZcaFrequencyLayout& table) {
    // Clears a stop left over from an earlier pass; a stop set before this call is therefore lost.
    if (pass.stop) pass.stop->store(false);
    ZCAfile* file = pass.file;
    if (!file || !file->IsOpenForRead()) return NotOpen;
    TextOut out;
    if (!out.Open(TdoaPath(file->GetPath()))) return CannotOpenOutput;
    out.Print("T\tTDOA File\n\n");
    out.Print(
        "F\tChannel\tIsExcluded\tIsBase\tDivrat\tCallStart\tDuration\tFmin\tFmax\tNdots\tNcorrelated\tXshift\tVshift"
        "\tAvDeviation\n\n");

    // Delay windows of channels 2 to 8 after the reference, ms, exclusive.
    static const double kLower[9] = {0, 0, 4.0, 26.5, 27.5, 28.0, 20.0, 14.5, 14.5};
    static const double kUpper[9] = {0, 0, 5.0, 32.5, 33.5, 35.0, 25.0, 18.0, 18.0};
    const int n = file->GetChannelCount();
    // Indexed by channel number, with at least 9 entries so that channels 1 to 8 fit whatever the
    // file has. -1 marks a channel without that many transitions yet.
    std::vector<double> last(size_t(std::max(n, 8)) + 1, -1), prior(last);
    bool captured[9] = {}, pending = false;
    int64_t delay[9] = {};
    VRT64 captureTime[9];
    VRT64 reference;
    auto ratio = [&](int c) { return size_t(c) < table.channels.size() ? table.channels[size_t(c)].divisionRatio : 0; };
    // The tracker takes a channel's arrival as the earliest CallStart of the
    // fix minus the channel's Xshift plus that earliest channel's Xshift,
    // and a channel other than the base only with at least 3 correlated
    // dots. A channel found in its window stands for the whole call the
    // line describes, so it counts the line's 40 dots as correlated; its
    // Xshift is the shift that brings it back onto the reference, -delay.
    // A channel not found in this cycle has no time of its own: it is
    // excluded rather than sent with its last cycle's time.
    auto writeBlock = [&] {
        out.Print("P\t%s @ %s\n", file->GetPath().c_str(), reference.Format(kTimePattern).c_str());
        for (int i = 1; i <= 8; ++i) {
            // Channel 3 is the base although the delays are measured from channel 1; channels 1
            // and 2 are always written as excluded.
            const int excluded = i <= 2 || !captured[i] ? 1 : 0, base = i == 3 ? 1 : 0;
            // delay is in microseconds and Xshift in milliseconds: 30250 prints as -30.250.
            // Negating the integer keeps a zero delay from printing as -0.000.
            out.Print("C\t%d\t%d\t%d\t%d\t%s\t9.6\t20.000000\t20.000000\t40\t%d\t%+8.3f\t0.0\t0.0\n", i, excluded, base,
                      ratio(i), captureTime[i].Format(kTimePattern).c_str(), captured[i] ? 40 : 0,
                      double(-delay[i]) / 1000.0);
        }
        out.Print("\n");
    };

    file->SeekToOffset(pass.startOffset);
    double T = 0;
    long records = 0;
    bool stopped = false;
    file->ForEachRecordColumn([&](const ZCAfile::RecordColumns& r, int i) {
        T += double(r.delta[i]);
        const VRT64 A(r.time[i]);
        const uint8_t* channels = r.Channels(i);
        for (int k = 0, count = r.channelCount[i]; k < count; ++k) {
            const int c = channels[k];
            if (c < 1 || size_t(c) >= last.size()) continue;
            const double t1 = last[size_t(c)], t2 = prior[size_t(c)];
            if (t2 > 0) {
                // prior holds the transition before the last, so D spans two intervals of this
                // channel.
                const double D = T - t2;
                const bool inRange = table.Accepts(c, D);
                if (c == 1 && inRange) {
                    const double f = ratio(1) * 1000.0 / D;
                    // With a ratio of 8, D = 200 gives f = 40 and opens a cycle, while D = 250
                    // gives 32 and does not. pending keeps later transitions of the same call from
                    // opening another.
                    if (f > 38 && f < 42 && !pending) {
                        pending = true;
                        // The finished cycle has to be written before its captures and reference
                        // are overwritten; the first cycle has none before it.
                        if (reference != 0) writeBlock();
                        for (int i = 0; i <= 8; ++i) {
                            captured[i] = false;
                            delay[i] = 0;
                        }
                        captureTime[1] = A;
                        reference = A;
                    }
                } else if (c == 1) {
                    // An interval outside the table's range on channel 1 ends the call: no further
                    // channel is captured, and the next match starts a new cycle.
                    pending = false;
                } else if (inRange && pending && c <= 8 && !captured[c]) {
                    const double J = (A - reference).ToMilliseconds();
                    // The first arrival inside the window is taken. For channel 3 a J of 30.25
                    // lies between 26.5 and 32.5 and is kept as 30250 microseconds.
                    if (J > kLower[c] && J < kUpper[c]) {
                        captured[c] = true;
                        delay[c] = int64_t(std::trunc(J * 1000 + 0.5));
                        captureTime[c] = A;
                    }
                }
            }
            prior[size_t(c)] = t1;
            last[size_t(c)] = T;
        }
        stopped = Checkpoint(pass, ++records, 1024);
        return !stopped;
    });
    // The cycle of the last reference ends with the data.
    if (reference != 0) writeBlock();
    if (!out.Close()) return WriteFailed;
    return Finish(pass, stopped);
}

ZcaArrayExports::Result ZcaArrayExports::Export40T10kTimes(const ZcaPassContext& pass) {
    if (pass.stop) pass.stop->store(false);
    ZCAfile* file = pass.file;
    if (!file || !file->IsOpenForRead()) return NotOpen;
    TextOut out;
    if (!out.Open(FortyTenPath(file->GetPath()))) return CannotOpenOutput;
    out.Print("T\t40T10k times File\n\n");
    out.Print("F\tChannel\tDateTime\n\n");
    const int n = file->GetChannelCount();
    std::vector<VRT64> last(size_t(n) + 1);
    std::vector<int> counter(size_t(n) + 1, 0);
    file->SeekToOffset(pass.startOffset);
    long records = 0;
    bool stopped = false;
    file->ForEachRecordColumn([&](const ZCAfile::RecordColumns& r, int i) {
        const VRT64 A(r.time[i]);
        const uint8_t* channels = r.Channels(i);
        for (int k = 0, count = r.channelCount[i]; k < count; ++k) {
            const int c = channels[k];
            if (c < 1 || c > n) continue;
            const int64_t interval = (A - last[size_t(c)]).GetValue();
            int& run = counter[size_t(c)];
            if (interval > 98 && interval < 102) {
                // A sequence starts with one interval near 100, then needs exactly 40 near 50,
                // taking run from 1 to 41. A 41st sets it back to 0.
                run = 1;
            } else if (interval > 48 && interval < 52) {
                run = run >= 1 && run <= 40 ? run + 1 : 0;
            } else if (interval > 990 && interval < 1010) {
                // Only a complete run followed by an interval near 1000 is reported, with the time
                // of the transition that ends that interval.
                if (run == 41) {
                    out.Print("C\t%d\t%30s\n", c, A.Format("D MMM YYYY hh:mm:ssdddddd").c_str());
                    run = 0;
                }
            } else {
                run = 0;
            }
            last[size_t(c)] = A;
        }
        stopped = Checkpoint(pass, ++records, 1024);
        return !stopped;
    });
    if (!out.Close()) return WriteFailed;
    return Finish(pass, stopped);
}

ZcaArrayExports::Result ZcaArrayExports::ReadDelays(const ZcaPassContext& pass, int* lines) {
    if (pass.stop) pass.stop->store(false);
    if (lines) *lines = 0;
    // Only the path is used, so the file need not be open for reading.
    if (!pass.file) return NotOpen;
    const std::string path = pass.file->GetPath();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(RegularFile::OpenStream(DelaysPath(path), "rb"), &std::fclose);
    if (!in) return CannotOpenInput;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> positions(RegularFile::OpenStream(PositionsPath(path), "rb"),
                                                              &std::fclose);
    if (!positions) return CannotOpenOutput;
    long count = 0;
    bool stopped = false;
    std::string line;
    while (!stopped && TextRules::ReadLine(in.get(), line) == 1) {
        if (Checkpoint(pass, ++count, 32)) stopped = true;
        if (line.empty()) continue;
        // A leading text field and up to seven integer fields; what they
        // mean for the positions is not settled, so they are only parsed.
        size_t at = line.find('\t');
        // Ends after seven numbers or at the last tab, whichever comes first; a line without tabs
        // is accepted and counted too.
        for (int field = 0; field < 7 && at != std::string::npos; ++field) {
            (void)std::strtol(line.c_str() + at + 1, nullptr, 10);
            at = line.find('\t', at + 1);
        }
        if (lines) ++*lines;
    }
    return Finish(pass, stopped);
}
