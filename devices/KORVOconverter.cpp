/*
 * Turns recorder and logger files into text files beside them, one conversion for each supported
 * pair of kinds. Convert picks the routine; each one opens its input, then an output held by
 * TextOutput, loops over bytes, lines or records while asking Poll for a stop, closes the output
 * and reports through SetStatus and Box. The two decoders are state machines fed one byte at a
 * time: they share buffer_ and count_, which after an interval hold the bytes that coded it, so a
 * decoder must be reset with mode 1 before a new stream.
 */
#include "devices/KORVOconverter.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "core/VRT64.h"
#include "formats/DatIntervalCode.h"
#include "formats/VRfileVPL.h"

namespace {

using TextRules::Printf;

std::string TrimBlanks(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// One line of a text file without its line end (LF or CR LF); false at the
// end of the input or on a read error.
bool ReadTextLine(std::FILE* f, std::string& line) { return TextRules::ReadLine(f, line) == 1; }

// The output file: written whole beside the target and put in place when
// closed, also after a stop or a read error, so that what was converted so
// far is kept. Text lines are stored with CR LF.
class TextOutput {
public:
    bool Open(const std::string& path) {
        stream_ = replace_.BeginStream(path);
        return stream_ != nullptr;
    }
    // Needs a successful Open. The result of fwrite is not looked at here because the stream keeps
    // its error flag, which Close reads.
    void Put(const std::string& text) {
        const std::string disk = TextRules::WithCrLf(text);
        std::fwrite(disk.data(), 1, disk.size(), stream_);
    }
    // False when anything could not be written.
    bool Close() {
        if (!stream_) return true;
        // The error flag has to be read before fclose ends the stream, and the result of fclose
        // counts too, since buffered text may fail only there.
        const bool failed = std::ferror(stream_) != 0;
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        return replace_.Commit({}, failed || !closed) == FileReplace::Done && !failed && closed;
    }
    ~TextOutput() { Close(); }

private:
    FileReplace replace_;
    std::FILE* stream_ = nullptr;
};

struct InputFile {
    std::FILE* f = nullptr;
    ~InputFile() {
        if (f) std::fclose(f);
    }
};

}  // namespace

std::string KORVOconverter::SourceName(int kind) {
    switch (kind) {
    case RawSerial: return "Raw Serial";
    case CfDatFile: return "CF DAT file";
    case VplPeriodFile: return "VPL period file";
    case ElkLogger: return "ELK logger";
    case MoistrixLogger: return "Moistrix logger";
    default: return {};
    }
}

std::string KORVOconverter::TargetName(int kind) {
    switch (kind) {
    case FullDetailText: return "Full Detail Text";
    case QuenfelWeather: return "Quenfel";
    case LegacyPeriod: return "Legacy Period";
    default: return {};
    }
}

std::string KORVOconverter::OutputPath(const std::string& input, const std::string& suffix) {
    PathString folder(input);
    folder.RemoveFileName();
    PathString base(input);
    base.GetBaseName();
    return folder + base + suffix;
}

void KORVOconverter::SetStatus(const std::string& text) {
    status_ = text;
    if (hooks_.status) hooks_.status(text);
}

void KORVOconverter::Box(const std::string& text) {
    if (hooks_.box) hooks_.box(text);
}

bool KORVOconverter::Poll() { return hooks_.poll && hooks_.poll(); }

bool KORVOconverter::Convert(int source, int target, const std::string& input) {
    // Reset for every call, so that CutRecords() after a weather or period conversion does not
    // show the count of an earlier DAT file.
    cutRecords_ = 0;
    if (source == RawSerial && target == FullDetailText)
        ConvertRawToDetail(input);
    else if (source == CfDatFile && target == FullDetailText)
        ConvertDatToDetail(input);
    else if (source == VplPeriodFile && target == LegacyPeriod)
        ConvertPeriodToLegacy(input);
    else if (source == ElkLogger && target == QuenfelWeather)
        ConvertElkWeather(input);
    else if (source == MoistrixLogger && target == QuenfelWeather)
        ConvertMoistrixWeather(input);
    else
        return false;
    // True means only that the pair has a conversion; the results of the routines are dropped, and
    // a failed one shows in the status text.
    return true;
}

double KORVOconverter::ParseNumber(const std::string& field) {
    char text[32];
    const std::size_t n = std::min<std::size_t>(field.size(), 31);
    std::memcpy(text, field.data(), n);
    text[n] = 0;
    double value = 0;
    if (std::sscanf(text, "%lf", &value) != 1) return DBL_MAX;
    return value;
}

// ---- the two byte streams ---------------------------------------------------

int KORVOconverter::DecodeRawByte(std::uint8_t x, int mode) {
    // Each item is a lead byte of 0x80 or more followed by data bytes below 0x80, 7 bits each.
    // Nothing marks its end, so a value comes out only when the next lead arrives; an item left
    // open at the end of the input gives no value.
    if (mode == 1) {
        last_ = before_ = 0;
        count_ = 0;
        infoMode_ = false;
        return 0;
    }
    if (mode != 0) return 0;
    if (infoMode_) {
        if (x == 0) {
            infoMode_ = false;
            return kInfoEnd;
        }
        // The top bit makes the result negative, so callers that take 1 or more as an interval
        // pass over it, while the low 8 bits keep the byte: 0x41 becomes 0x80000041.
        return static_cast<int>(0x80000000u | x);
    }
    auto reset = [this] {
        last_ = before_ = 0;
        count_ = 0;
    };
    // Little-endian 7-bit groups; groups beyond 32 bits add nothing.
    auto value = [this](int n) {
        std::uint32_t v = 0;
        // For the bytes 85 02 the groups are 5 and 2, giving 5 + 2 * 128 = 261. The second bound
        // keeps the shift at 28 at most, since shifting by 32 or more bits is undefined.
        for (int i = 0; i < n && 7 * i < 32; ++i) v |= static_cast<std::uint32_t>(buffer_[i] & 0x7F) << (7 * i);
        const int r = static_cast<int>(v);
        return r == 0 ? kBad : r;
    };
    buffer_[count_++] = x;
    if (count_ == kBufferSize) {
        count_ = 0;
        return kBad;
    }
    if (x < 0x80) {
        // The lead may lie at a later place in buffer_, behind the bytes of the item before it, so
        // the new item is laid out again from the start.
        if (last_ & 0x80) {
            buffer_[0] = last_;
            buffer_[1] = x;
            count_ = 2;
        }
        before_ = last_;
        last_ = x;
        return kPending;
    }
    if (last_ < 0x80) {
        // x was stored above but is not part of the finished item, so it is left out of the count.
        // n is 0 when nothing was collected before it, as after a reset.
        const int n = count_ - 1;
        int result = kPending;
        if (n > 0) {
            result = value(n);
            count_ = n;  // x stays stored behind them
        } else {
            buffer_[0] = x;
            count_ = 1;
        }
        before_ = 0;
        last_ = x;
        return result;
    }
    // 0x80 alone would be a zero interval, which value() refuses, so it is free to open markers:
    // 80 80 80 is an overflow, 80 FF 80 half full, 80 81 the start of information bytes. These
    // tests must stand before the lone-lead case at the end, which would take the first byte for a
    // value.
    if (last_ == 0x80 && before_ == 0x80 && x == 0x80) {
        reset();
        return kOverflow;
    }
    if (last_ == 0xFF && before_ == 0x80 && x == 0x80) {
        reset();
        return kHalfFull;
    }
    if (last_ == 0x80 && x == 0x81) {
        reset();
        infoMode_ = true;
        return kInfoMode;
    }
    // Two bytes of a possible marker are in. before_ remembers the first 0x80 while last_ holds
    // the second byte; if a data byte follows instead, last_ becomes the lead of an ordinary item.
    if (last_ == 0x80 && (x == 0x80 || x == 0xFF)) {
        before_ = 0x80;
        count_ = 0;
        last_ = x;
        return kPending;
    }
    // A lead byte with no data bytes is a value of its own.
    buffer_[0] = last_;
    count_ = 1;
    before_ = 0;
    last_ = x;
    return value(1);
}

int KORVOconverter::DecodeDatByte(std::uint8_t x, int mode) {
    if (mode == 1) {
        count_ = 0;
        previous_ = 0;
        due_ = 0;
        inRecord_ = false;
        return 0;
    }
    if (mode != 0) return 0;
    // Data bytes still owed to an interval are taken whatever their value, so this test must come
    // before those for records and leads; a data byte of 0xFF would otherwise pass for filler.
    if (due_ > 0) {
        buffer_[count_++] = x;
        if (--due_ > 0) return kPending;
        // A multi-byte interval stands for itself and becomes the base to which the next one-byte
        // change is added.
        previous_ = static_cast<std::int32_t>(DatIntervalCode::Value(buffer_[0], buffer_ + 1));
        return previous_;
    }
    if (inRecord_) {
        if (x != 0xFF) {
            buffer_[count_++] = x;
            // A record that never closes would run past the buffer: it ends
            // here, and the conversion says so at its end.
            if (count_ == kBufferSize) {
                inRecord_ = false;
                return kRecordCut;
            }
            return kPending;
        }
        inRecord_ = false;
        // The count leaves out both the lead and the closing 0xFF. A record whose length does not
        // suit its lead is kBad; 0xFA may have any length below the buffer's size.
        const int n = count_;
        if (lead_ == 0xF0) return n == 4 ? kRecord : kBad;
        if (lead_ >= 0xF1 && lead_ <= 0xF6) return n == 7 ? kRecord : kBad;
        if (lead_ == 0xF7) return n == 14 ? kRecord : kBad;
        if (lead_ == 0xFE) return n == 16 ? kRecord : kBad;
        if (lead_ == 0xF8) return n == 7 ? kGpsRecord : kBad;
        if (lead_ == 0xFC) return n == 7 ? kInfoMode : kBad;
        if (lead_ == 0xFD) return n == 7 ? kInfoEnd : kBad;
        if (lead_ == 0xFA) return kRecord;
        return kBad;
    }
    lead_ = x;
    if (x >= 0xF0 && x <= 0xFE && x != 0xF9 && x != 0xFB) {
        inRecord_ = true;
        count_ = 0;
        return kPending;
    }
    if (x == 0xFF) return kRecord;
    if (x == 0xF9 || x == 0xFB) return kBad;
    buffer_[0] = x;
    count_ = 1;
    if (x < 0x80) {
        // One byte below 0x80 codes the difference from the interval before, so a wrong interval
        // shifts the one-byte ones after it until a multi-byte interval comes.
        const int change = DatIntervalCode::Change(x);
        // The sum is done unsigned, where wrapping is defined, unlike signed overflow.
        previous_ =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(previous_) + static_cast<std::uint32_t>(change));
        return previous_;
    }
    due_ = DatIntervalCode::DataBytes(x);
    return kPending;
}

// ---- full-detail texts --------------------------------------------------------

bool KORVOconverter::ConvertRawToDetail(const std::string& input) { return ConvertBytes(input, false); }

bool KORVOconverter::ConvertDatToDetail(const std::string& input) { return ConvertBytes(input, true); }

bool KORVOconverter::ConvertBytes(const std::string& input, bool dat) {
    cutRecords_ = 0;
    InputFile in;
    in.f = RegularFile::OpenStream(input, "rb");
    if (!in.f) {
        Box("Cannot open input file");
        SetStatus("Couldn't open input file - Aborted");
        return false;
    }
    TextOutput out;
    if (!out.Open(OutputPath(input, dat ? "_DATtoFULLDETAIL.txt" : "_RAWtoFULLDETAIL.txt"))) {
        Box("Cannot open output file");
        SetStatus("Couldn't open output file - Aborted");
        return false;
    }
    if (dat) {
        DecodeDatByte(0, 1);
        // The header sector is not part of the stream.
        if (std::fseek(in.f, 512, SEEK_SET) != 0) std::fseek(in.f, 0, SEEK_END);
    } else {
        DecodeRawByte(0, 1);
    }
    std::uint64_t running = 0;
    long transitions = 0;
    std::string line;
    for (;;) {
        if (Poll()) {
            out.Close();
            SetStatus("Stopped by User");
            return false;
        }
        const int c = std::fgetc(in.f);
        if (c == EOF) break;
        const int v =
            dat ? DecodeDatByte(static_cast<std::uint8_t>(c), 0) : DecodeRawByte(static_cast<std::uint8_t>(c), 0);
        if (v == kRecordCut) ++cutRecords_;
        // Markers, records and pending bytes are all below 1 and add no time; only intervals go
        // on.
        if (v < 1) continue;
        if (++transitions % 10 == 0) SetStatus(Printf("Transition  %15ld", transitions));
        running += static_cast<std::uint64_t>(v);
        // Only the printed time wraps at a day; the sum runs on. A sum of 3,723,000,045
        // microseconds is 3723 seconds and 45 over, printed as 0102:03000045.
        const std::uint64_t tod = running % static_cast<std::uint64_t>(VRT64::Day);
        const auto seconds = tod / 1'000'000;
        line = Printf("%02u%02u:%02u%06u\t%10d ", unsigned(seconds / 3600), unsigned(seconds / 60 % 60),
                      unsigned(seconds % 60), unsigned(tod % 1'000'000), v);
        // Right after an interval count_ covers just the bytes that coded it; the raw decoder's
        // next lead, already read, is left out.
        for (int i = 0; i < count_; ++i) line += Printf(" %02X", buffer_[i]);
        line += '\n';
        out.Put(line);
    }
    const bool readFailed = std::ferror(in.f) != 0;
    if (!out.Close() || readFailed) {
        Box("File Error");
        SetStatus("File Error - Aborted");
        return false;
    }
    if (cutRecords_ > 0)
        SetStatus(Printf("Operation successful - %d record(s) without an end ended after %d bytes", cutRecords_,
                         kBufferSize));
    else
        SetStatus("Operation successful");
    return true;
}

// ---- weather files ----------------------------------------------------------

template <class LineFn>
bool KORVOconverter::ConvertWeather(const std::string& input, const char* header, LineFn convertLine) {
    InputFile in;
    in.f = RegularFile::OpenStream(input, "rb");
    if (!in.f) {
        Box("Cannot open input file");
        SetStatus("Couldn't open input file - Aborted");
        return false;
    }
    TextOutput out;
    if (!out.Open(OutputPath(input, "_WEATHER.txt"))) {
        Box("Cannot open output file");
        SetStatus("Couldn't open output file - Aborted");
        return false;
    }
    out.Put(header);
    std::string line;
    long lines = 0;
    for (;;) {
        if (Poll()) {
            out.Close();
            SetStatus("Stopped by User");
            return false;
        }
        if (!ReadTextLine(in.f, line)) break;
        if (++lines % 10 == 0) SetStatus(Printf("Line  %15ld", lines));
        std::string text;
        if (convertLine(line, text)) out.Put(text);
    }
    const bool readFailed = std::ferror(in.f) != 0;
    if (!out.Close() || readFailed) {
        Box("File Error");
        SetStatus("File Error - Aborted");
        return false;
    }
    SetStatus("Operation successful");
    return true;
}

namespace {

// The date and time before the first tab, trimmed; false when the line has
// no tab or the time does not read. next is the position after the tab.
bool LeadingTime(const std::string& line, std::string& text, VRT64& time, std::size_t& next) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) return false;
    text = TrimBlanks(line.substr(0, tab));
    time.ParseText(text);
    next = tab + 1;
    return time != 0;
}

}  // namespace

bool KORVOconverter::ConvertMoistrixWeather(const std::string& input) {
    const char* header =
        "DateTime\tTemp1\tRH1\tTemp2\tRH2\tTemp3\tRH3\tTemp4\tRH4\tTemp5\tRH5\tTemp6\tRH6\tTemp7\t"
        "RH7\tTemp8\tRH8\n";
    return ConvertWeather(input, header, [](const std::string& line, std::string& out) {
        std::string when;
        VRT64 time;
        std::size_t pos = 0;
        if (!LeadingTime(line, when, time, pos)) return false;
        // Temperature and humidity of channels 1 to 8, each field ended by a
        // tab. A reading that is missing or does not read is written as the
        // missing-value mark: an old reading repeated would look measured.
        double values[16];
        for (double& value : values) {
            const auto tab = line.find('\t', pos);
            // Each of the 16 readings needs its closing tab, the last one too; a line with fewer
            // is dropped whole.
            if (tab == std::string::npos) return false;
            const double v = ParseNumber(TrimBlanks(line.substr(pos, tab - pos)));
            // A NaN fails the comparisons and becomes the mark as well, as does -100 itself.
            value = (v < DBL_MAX && v > -100) ? v : kMissingValue;
            pos = tab + 1;
        }
        // Only readings at second 00 are kept. The fraction is cut first because it would leave a
        // remainder: 12:05:00.4 is kept, 12:05:30 dropped.
        time.FloorToUnit(TimeUnitSecond);
        if (time.GetValue() % VRT64::Minute != 0) return false;
        out = when;
        for (double v : values) out += Printf("\t%.1f", v);
        out += '\n';
        return true;
    });
}

bool KORVOconverter::ConvertElkWeather(const std::string& input) {
    return ConvertWeather(input, "DateTime\tTemp1\tRH1\n", [](const std::string& line, std::string& out) {
        std::string when;
        VRT64 time;
        std::size_t pos = 0;
        if (!LeadingTime(line, when, time, pos)) return false;
        // The field between the first and second tab is skipped, the next is taken as temperature
        // and the rest of the line as humidity. Both are copied as text, so no missing-value mark
        // is put in here.
        const auto second = line.find('\t', pos);
        if (second == std::string::npos) return false;
        const auto third = line.find('\t', second + 1);
        if (third == std::string::npos) return false;
        out = when + '\t' + TrimBlanks(line.substr(second + 1, third - second - 1)) + '\t' +
              TrimBlanks(line.substr(third + 1)) + '\n';
        return true;
    });
}

// ---- period files -------------------------------------------------------------

bool KORVOconverter::ConvertPeriodToLegacy(const std::string& input) {
    VRfileVPL vpl;
    if (!vpl.OpenPeriodForRead(input)) {
        Box("Cannot open input file");
        SetStatus("Cannot open input file - Aborted");
        return false;
    }
    if (!vpl.HasFileCounts()) {
        Box("Input file lacks file counts");
        SetStatus("Data lacks file counts - Aborted");
        return false;
    }
    std::string base = vpl.GetTreePath();
    const int fields = vpl.GetFieldCount();
    const VRT64 interval = vpl.GetInterval();
    // With no tree path in the file, the base is worked out as the longest common start of all
    // folder paths, which takes a full pass over the records.
    if (base.empty()) {
        SetStatus("Seeking Base Path");
        base = vpl.GetFolderPath();
        long records = 0;
        while (vpl.ReadRecord()) {
            if (++records % 10 == 0) SetStatus(Printf("Seeking basepath: %10ld", records));
            if (Poll()) {
                SetStatus("Stopped by user");
                return false;
            }
            if (vpl.IsNewFolder()) {
                // base can only shrink: /d/a/x and /d/b/y leave /d/.
                const std::string& path = vpl.GetFolderPath();
                std::size_t n = 0;
                while (n < base.size() && n < path.size() && base[n] == path[n]) ++n;
                base.resize(n);
            }
        }
        if (base.empty()) {
            Box("BasePath not found");
            SetStatus("File Error - no basepath - Aborted");
            return false;
        }
        // The first pass has used up the records, so the file is opened again to start at the
        // first one.
        if (!vpl.OpenPeriodForRead(input)) {
            Box("Cannot reopen input file");
            SetStatus("File Error reopening input - Aborted");
            return false;
        }
    }
    TextOutput out;
    if (!out.Open(OutputPath(input, "_LegacyPeriod.txt"))) {
        Box("Cannot open output file");
        SetStatus("Couldn't open output file - Aborted");
        return false;
    }
    out.Put("'Output from scan using scanfile :\n'Scanfile version :  Scanfile version 1.0\n'Starting tree at:\n!" +
            base + "\n");
    // The name of a recording is its path below the base. The base is
    // followed by a separator unless it already ends with one; cutting one
    // more character would eat the first letter of the name.
    const bool baseEndsInSeparator = !base.empty() && (base.back() == '/' || base.back() == '\\');
    // With base /d and path /d/a/x the cut is 3 and the name a/x; base /d/ also gives 3.
    const std::size_t cut = base.size() + (baseEndsInSeparator ? 0 : 1);
    std::string name;
    long records = 0;
    // The open has already loaded the first record, so the body runs before ReadRecord.
    do {
        if (++records % 10 == 0) SetStatus(Printf("Reading line: %10ld", records));
        if (Poll()) {
            out.Close();
            SetStatus("Stopped by user");
            return false;
        }
        if (vpl.IsNewFolder()) {
            const std::string& path = vpl.GetFolderPath();
            name = path.size() > cut ? path.substr(cut) : std::string();
            const int width = static_cast<int>(name.size());
            std::string head = "\n" + base + name + "\n";
            head += "Path";
            if (width > 4) head += std::string(static_cast<std::size_t>(width - 4), ' ');
            head += "\tDate       Start\tFinish  \tN files\t";
            // Field 0 has a files column of its own, so the loops start at 1; each other field
            // takes two columns, files and calls, hence the two tabs.
            for (int i = 1; i < fields; ++i) head += vpl.GetFieldName(i) + "\t\t";
            head += "\n";
            head += std::string(static_cast<std::size_t>(width), ' ');
            head += "\t                \t        \tFiles\t";
            for (int i = 1; i < fields; ++i) head += "Files\tCalls\t";
            head += "\n";
            out.Put(head);
        }
        const VRT64 start = vpl.GetIntervalStart();
        // The finish is the last second inside the interval: a start of 20:00:00 with 10 minutes
        // gives 20:09:59.
        std::string row = name + "\t" + start.Format("YYYY-MM-DD hh:mm:ss") + "\t" +
                          (start + interval - VRT64::Second).Format("hh:mm:ss") + "\t" +
                          Printf("%d\t", vpl.GetFieldFiles(0));
        for (int i = 1; i < fields; ++i) row += Printf("%d\t%d\t", vpl.GetFieldFiles(i), vpl.GetFieldCalls(i));
        row += "\n";
        out.Put(row);
    } while (vpl.ReadRecord());
    if (!out.Close()) {
        Box("Output file exception");
        SetStatus("Output file exception - Aborted");
        return false;
    }
    SetStatus("Operation successful");
    return true;
}
