#pragma once
// The ZC call file format in one place: the header layout and its checks,
// the codings of the data bytes in both directions (status runs, zero
// intervals, RES scaling, the 2^29 limit), the frequency rule, the position
// text's elevation field and the names made from a recording's start time.
// All numbers in a file are little-endian; every field is packed and
// unpacked byte by byte. A change to the format is an edit here.
//
// The objects that hold ZC files call this codec and keep only how they
// hold the data: ViretaFile (file image and growable point arrays),
// vyrFile (header fields and power-of-two rings) and ViretaFile's live
// writer (ring entries coded straight into the image). Their headers say
// which callers use which.
//
// Units: point times and intervals in microseconds (times are 32-bit counts
// from point 0, unsigned in the file's arithmetic, held in int32 arrays);
// frequencies in millihertz. All functions are pure or work only on their
// arguments: any thread may call them.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <concepts>
#include <limits>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "core/ZcIntervalCode.h"
#include "formats/ZcPointStatus.h"

class ZcFileHeader : public ZcIntervalCode {
public:
    // --- header layout ------------------------------------------------------
    static constexpr int kDataInfoTable = 282;    // the word at offset 0
    static constexpr int kOldHeaderLength = 288;  // types 129..131
    static constexpr int kHeaderLength = 336;     // type 132 without extra block
    static constexpr int kMaxHeaderLength = 65535;
    static constexpr int kFirstType = 129, kCurrentType = 132;  // types 129..132; writers write 132
    static constexpr int kOneByteRunType = 130;                 // its run codes carry the count in the code byte
    static constexpr int kOffType = 3;
    static constexpr int kOffTape = 6, kTapeWidth = 8;
    static constexpr int kOffDate = 14, kDateWidth = 8;
    static constexpr int kOffLoc = 22, kLocWidth = 40;
    static constexpr int kOffSpecies = 62, kSpeciesWidth = 50;
    static constexpr int kOffSpec = 112, kSpecWidth = 16;
    static constexpr int kOffNote = 128, kNoteWidth = 73;
    static constexpr int kOffNote1 = 201, kNote1Width = 80;
    static constexpr int kOffTextBlock = 6, kTextBlockLength = 275;
    static constexpr int kOffDataOffset = 282;  // = kDataInfoTable: the block the table word points at
    static constexpr int kOffRes = 284;
    static constexpr int kOffDivrat = 286;
    static constexpr int kOffMarker = 287;
    static constexpr std::uint8_t kMarker = 'R';
    static constexpr int kOffYear = 288;  // word; then month, day, hour, minute, second, hundredths
    static constexpr int kOffMonth = 290, kOffDay = 291, kOffHour = 292, kOffMinute = 293, kOffSecond = 294,
                         kOffHundredths = 295;
    static constexpr int kOffMicroseconds = 296;  // word, 0..9999
    static constexpr int kDateBlockLength = 10;
    static constexpr int kOffId = 298, kIdWidth = 6;
    static constexpr int kOffDatum = 304, kDatumWidth = 10;
    static constexpr int kPositionBlockLength = 32;  // datum and position text, 304..335
    // Position text, 314..335. Geographic form: 'N'/'S', 7 latitude digits,
    // a blank, 'E'/'W', 8 longitude digits. Grid form: a zone of two digits
    // and a letter, then easting (6 digits) and northing (7 digits) in metres.
    static constexpr int kOffPosition = 314, kPositionWidth = 22;
    static constexpr int kOffLatitude = 315, kLatitudeWidth = 7;
    static constexpr int kOffPositionMark = 322;  // 0 = no position
    static constexpr int kOffLongitudeSign = 323;
    static constexpr int kOffLongitude = 324, kLongitudeWidth = 8;
    static constexpr int kOffZone = 314, kZoneWidth = 3;
    static constexpr int kOffEasting = 318, kEastingWidth = 6;
    static constexpr int kOffNorthing = 325, kNorthingWidth = 7;
    static constexpr int kOffElevation = 332, kElevationWidth = 4;
    static constexpr int kMinElevation = -999, kMaxElevation = 9999;  // metres
    static constexpr int kStandardRes = 25000;                        // raw values are microseconds
    static constexpr int kMinRes = 10000, kMaxRes = 60000;
    static constexpr int kMinDivrat = 1, kMaxDivrat = 64;

    // Bytes of the fixed header of a type: 336 for 132, 288 for the others.
    static constexpr int FixedHeaderLength(int type) { return type == kCurrentType ? kHeaderLength : kOldHeaderLength; }
    static constexpr bool IsFileType(int type) { return type >= kFirstType && type <= kCurrentType; }
    // Exactly 288 for types 129..131, at least 336 for type 132.
    static constexpr bool IsDataOffset(int type, int offset) {
        return type < kCurrentType ? offset == kOldHeaderLength : offset >= kHeaderLength;
    }
    static constexpr bool IsDivRatio(int d) { return d >= kMinDivrat && d <= kMaxDivrat; }
    static constexpr bool IsRes(int res) { return res >= kMinRes && res <= kMaxRes; }

    // --- little-endian helpers ------------------------------------------------
    static int ReadWord(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
    static void WriteWord(std::uint8_t* p, int v) {
        p[0] = static_cast<std::uint8_t>(v & 0xFF);
        p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    // Writes a text into a blank-padded field: a NUL in the text ends it,
    // a longer text is cut.
    static void WriteTextField(std::uint8_t* field, int width, const char* text);

    // --- header checks --------------------------------------------------------
    // Checks a header in the format's order. Returns 0 when valid, else the
    // failed step: 1 shorter than 288 bytes, 2 bad type, 3 word at 0 is not
    // 282, 4 bad data offset, 5 Divrat outside 1..64, 6 type 132 shorter
    // than its data offset, 7 type 132 with RES outside 10000..60000.
    // (vyrFile reads a header in pieces and checks with the predicates
    // above in its own order; its messages are its own.)
    static int Validate(const std::uint8_t* bytes, std::size_t size);
    // The ZC file object's message for a failed step of Validate, ending
    // in a line feed; empty for 0.
    static std::string ValidationMessage(int step, const std::uint8_t* bytes, std::size_t size);

    // Start time from a type-132 date block (bytes 288..297); 0 when the
    // block carries no time (year <= 1984 or a field out of range).
    static VRT64 ReadDateBlock(const std::uint8_t* header);
    // Writes the date block; false (nothing written) when the time has no
    // date fields.
    static bool WriteDateBlock(std::uint8_t* header, const VRT64& time);

    // Elevation field (4 characters at 332): "%4d" metres in -999..9999,
    // or four blanks when the elevation is unknown. Unknown elevations and
    // values out of range are written as blanks, never as zero bytes: a 0
    // in the position text means "no position" to every reader.
    static void WriteElevation(std::uint8_t* field, bool known, int metres);
    // True when the field holds four blanks: the position stands, its
    // elevation is unknown.
    static bool IsElevationUnknown(const std::uint8_t* field);

    // --- data codings: byte codes ---------------------------------------------
    // The byte codes themselves are ZcIntervalCode's (a base of this class),
    // shared with the one-value decoder of the core library.

    // --- decoding ---------------------------------------------------------------
    // Decodes the data bytes of a file of `type` into `sink`, scaling every
    // raw value by 25000 / `res` (none for 25000 or 0). The sink receives
    //   bool Add(std::uint32_t time): the next point, point 0 at time 0 first;
    //   bool Mark(std::size_t n, std::uint8_t status): the next n points still
    //     to come get the status;
    // either may return false to stop decoding. Returns false when the sink
    // stopped it, true when the data ended or the format did (a code cut off
    // by the end, or in types 130..132 a running time past 32 bits).
    // Inline and without virtual calls: the loop is the hot path of loading.
    //
    // A sink that holds its points in one array may also offer
    //   bool Reserve(std::size_t n, std::int32_t*& times, std::uint8_t*& statuses,
    //                std::size_t& statusRoom): room for the next n points at
    //     times[0..n), their statuses at statuses[0..statusRoom) (a run is
    //     cut where that room ends); false when it has no such room;
    //   void Commit(std::size_t n): n points were written there.
    // Types 130..132 then decode straight into the arrays (DecodeToArrays);
    // the points, statuses and result are the same either way.
    template <class Sink>
    static bool DecodeInto(int type, const std::uint8_t* data, std::size_t length, int res, Sink& sink);

    // Decodes the data bytes of a file of type 130..132 (RES scaling as in
    // DecodeInto) into arrays: times must have room for length + 1 points
    // (each data byte gives at most one), statuses for statusRoom entries
    // and hold the statuses the points have without a run (2). Returns the
    // number of points, point 0 at time 0 first.
    static std::size_t DecodeToArrays(int type, const std::uint8_t* data, std::size_t length, int res,
                                      std::int32_t* times, std::uint8_t* statuses, std::size_t statusRoom);

    // The array form: decodes into point times and statuses, starting with
    // point 0 at time 0. The vectors' sizes are the capacity; they grow by
    // doubling (from 16384) and new statuses are 2. Statuses must already be
    // 2 over the whole capacity. `count` receives the number of points.
    // Returns false only when the arrays cannot grow.
    static bool Decode(int type, const std::uint8_t* data, std::size_t length, int res,
                       std::vector<std::int32_t>& times, std::vector<std::uint8_t>& statuses, int& count);
    // Grows both arrays (doubling from 16384) to hold at least `points`.
    static bool GrowPointArrays(std::vector<std::int32_t>& times, std::vector<std::uint8_t>& statuses,
                                std::size_t points);

    // --- encoding ---------------------------------------------------------------
    // How writers group statuses into runs. kByClass, for points decoded
    // from files: 1 and 255 form one cleared run, 3 and 253 one selected
    // run, other statuses carry no code. kEveryStatus, for the ring entries
    // of live recording and stream conversion: every status but 2 begins a
    // run of equal statuses, coded as selected for 3 and 253 and as cleared
    // for any other.
    enum class RunRule { kByClass, kEveryStatus };

    // The bytes written before one point: a run pair when a run begins at
    // it, then its interval.
    struct PointCodes {
        std::uint8_t bytes[kMaxCodeBytes] = {};
        int runBytes = 0;  // 0 or 2, at the front of `bytes`
        int size = 0;      // run and interval bytes together
    };

    // Codes points one at a time (type 132), keeping the previous interval
    // and the run in progress between calls.
    class Encoder {
    public:
        explicit Encoder(RunRule rule, std::int64_t previous = 0) : rule_(rule), previous_(previous) {}
        // Codes interval d (microseconds) of the next point. statusAhead(k)
        // gives the status of the point k places on (0: this one) for
        // k < ahead; ahead (>= 1) bounds the points a run may cover. Returns
        // false when d cannot be coded (below 0 or above kMaxInterval); then
        // `codes` holds only the run pair and encoding must stop there.
        template <class StatusAhead>
        bool Next(std::int64_t d, StatusAhead&& statusAhead, int ahead, PointCodes& codes);
        std::int64_t Previous() const { return previous_; }

    private:
        RunRule rule_;
        std::int64_t previous_;
        int runLeft_ = 0;
    };

    // The code of one interval d (0..kMaxInterval) after the interval
    // `previous`; returns its length (1 to 4). A 0 takes the absolute form,
    // because a change to 0 adds no point when read.
    static int EncodeInterval(std::int64_t d, std::int64_t previous, std::uint8_t* out);
    // The message for an interval that cannot be coded; point < 0 leaves
    // the point out. Ends in a line feed.
    static std::string UncodableMessage(std::int64_t d, int point);

    // Encodes points 1..count-1 as type-132 data bytes appended to `out`
    // (runs by class). Fails (false, `error` set, `out` unchanged) on an
    // interval below 0 or of 2^29 microseconds or more.
    static bool Encode(const std::int32_t* times, const std::uint8_t* statuses, int count,
                       std::vector<std::uint8_t>& out, std::string& error);

    // --- frequencies --------------------------------------------------------------
    static constexpr std::int64_t kMinSpan = 25, kMaxSpan = 12000;  // microseconds
    // Frequency in millihertz of a point whose two-interval span (t[i] -
    // t[i-2]) is `span`: Divrat x 10^9 / span rounded, when the span is
    // 25..12000 us, else 0; saturated at the int32 maximum.
    static std::int32_t FrequencyOfSpan(std::int64_t span, int divrat) {
        if (span < kMinSpan || span > kMaxSpan) return 0;
        const std::int64_t numerator = static_cast<std::int64_t>(divrat) * 1'000'000'000;
        const std::int64_t f = (2 * numerator + span) / (2 * span);
        constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(f > kMost ? kMost : f);
    }
    // Frequencies of points 0..count-1 (points 0 and 1 get 0).
    static void ComputeFrequencies(const std::int32_t* times, int count, int divrat, std::int32_t* frequencies);
    // FrequencyOfSpan(span, divrat) for every span 0..kMaxSpan + 1 (the last
    // entry is 0, standing for every longer span), built once per Divrat
    // (1..64) and shared for the life of the process (any thread); nullptr
    // for a Divrat outside 1..64.
    static const std::int32_t* FrequencyTable(int divrat);
    // FrequencyOfSpan through a table from FrequencyTable.
    static std::int32_t FrequencyFromTable(const std::int32_t* table, std::int64_t span) {
        return table[static_cast<std::uint64_t>(span) <= static_cast<std::uint64_t>(kMaxSpan) ? span : 0];
    }

    // --- names --------------------------------------------------------------------
    // Year character: 1990-1999 '0'-'9', 2000-2025 'A'-'Z', 1989 '&',
    // 1988 '%', earlier '$'. Years after 2025 have none (returns 0).
    static char YearCharacter(int year);
    static char MonthCharacter(int month);  // '1'-'9', 'A'-'C'
    // The file name made from a start time: "#$DDhhmm_ss.zc" (new form) or
    // "#$DDhhmm.ss#" (old 8.3 form); "00000000_00.zc" / "00000000.00#" for
    // a time of 0. Years after 2025 get "_YYYYMMDD_hhmmss.zc" in both forms.
    static std::string MakeFileName(const VRT64& time, bool newForm);
    // Reads the 11-character coded layout "#$DDhhmm_ss" (compared in upper
    // case). On failure returns 0 and sets `error` to the "Filename ... not
    // valid\n" message of the first field out of range.
    static VRT64 ReadCodedName(const std::string& name11, std::string& error);
    // The search for a long time form ("YYYYMMDD_hhmmss" and the like) in a
    // base name: tries the patterns at every "20", first time other than 0
    // wins. `patterns` holds (length from the "20", pattern) pairs; a length
    // of -1 means "more than 19 with '_' (or, when blankToo, a blank) at +19".
    struct NamePattern {
        int length;
        const char* pattern;
    };
    static VRT64 SearchNameForTime(const std::string& name, const NamePattern* patterns, int patternCount,
                                   bool blankToo);
};

// --- inline coding ----------------------------------------------------------------

namespace zc_detail {

template <class Sink>
concept ReservingSink = requires(Sink& s, std::size_t n, std::int32_t*& t, std::uint8_t*& u) {
    { s.Reserve(n, t, u, n) } -> std::same_as<bool>;
    s.Commit(n);
};

}  // namespace zc_detail

template <class Sink>
bool ZcFileHeader::DecodeInto(int type, const std::uint8_t* data, std::size_t length, int res, Sink& sink) {
    // Type 129 adds a point for every change (even to 0 or below) and its
    // running time wraps; the later types stop before an overflow.
    const bool oldest = type == kFirstType;
    if constexpr (zc_detail::ReservingSink<Sink>) {
        std::int32_t* times = nullptr;
        std::uint8_t* statuses = nullptr;
        std::size_t statusRoom = 0;
        if (!oldest && sink.Reserve(length + 1, times, statuses, statusRoom)) {
            sink.Commit(DecodeToArrays(type, data, length, res, times, statuses, statusRoom));
            return true;
        }
    }

    const bool scale = res != kStandardRes && res > 0;
    const double factor = scale ? static_cast<double>(kStandardRes) / res : 1.0;
    auto scaled = [scale, factor](std::int64_t raw) -> std::int64_t {
        return scale ? static_cast<std::int64_t>(std::floor(static_cast<double>(raw) * factor + 0.5)) : raw;
    };
    if (!sink.Add(0)) return false;
    std::uint32_t t = 0;
    std::int64_t previous = 0;  // raw: changes apply to the unscaled value
    std::size_t pos = 0;
    // 1 added, 0 the running time would pass 32 bits, -1 the sink stopped.
    auto add = [&](std::int64_t interval) -> int {
        if (!oldest && static_cast<std::uint64_t>(t) + static_cast<std::uint64_t>(interval) >
                           std::numeric_limits<std::uint32_t>::max())
            return 0;
        t += static_cast<std::uint32_t>(interval);
        return sink.Add(t) ? 1 : -1;
    };
    while (pos < length) {
        const std::uint8_t b = data[pos];
        int added = 1;
        if (b < kFirstLongCode) {
            previous += b < kChangeSign ? b : b - (kChangeMask + 1);
            const std::int64_t interval = scaled(previous);
            ++pos;
            if (oldest || interval > 0) added = add(interval);
        } else if (oldest) {
            if (b <= kOldRunBase) {
                if (pos + 1 >= length) break;
                previous = static_cast<std::int64_t>((b & 7) * 256 + data[pos + 1]) << ((b >> 3) & 15);
                pos += 2;
                added = add(scaled(previous));
            } else {
                if (!sink.Mark(static_cast<std::size_t>(b - kOldRunBase), ZcStatusCleared)) return false;
                ++pos;
            }
        } else if (b < kRunCode) {
            const std::size_t following = 1 + ((b >> 5) & 3);
            if (pos + following >= length) break;
            std::int64_t raw = b & kAbsoluteValueMask;
            for (std::size_t k = 1; k <= following; ++k) raw = raw * 256 + data[pos + k];
            previous = raw;
            pos += following + 1;
            added = add(scaled(raw));
        } else if (type == kOneByteRunType) {
            if (!sink.Mark(static_cast<std::size_t>(b - kRunCode), ZcStatusCleared)) return false;
            ++pos;
        } else {
            if (pos + 1 >= length) break;
            if (!sink.Mark(data[pos + 1], static_cast<std::uint8_t>(b & kRunStatusMask))) return false;
            pos += 2;
        }
        if (added < 0) return false;
        if (added == 0) break;
    }
    return true;
}

inline int ZcFileHeader::EncodeInterval(std::int64_t d, std::int64_t previous, std::uint8_t* out) {
    const std::int64_t change = d - previous;
    if (d == 0) {
        out[0] = kAbsolute2;
        out[1] = 0;
        return 2;
    }
    if (change >= kMinChange && change <= kMaxChange) {
        out[0] = static_cast<std::uint8_t>(change & kChangeMask);
        return 1;
    }
    if (d < kLimit2) {
        out[0] = static_cast<std::uint8_t>(kAbsolute2 | (d >> 8));
        out[1] = static_cast<std::uint8_t>(d & 0xFF);
        return 2;
    }
    if (d < kLimit3) {
        out[0] = static_cast<std::uint8_t>(kAbsolute3 | (d >> 16));
        out[1] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
        out[2] = static_cast<std::uint8_t>(d & 0xFF);
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(kAbsolute4 | (d >> 24));
    out[1] = static_cast<std::uint8_t>((d >> 16) & 0xFF);
    out[2] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
    out[3] = static_cast<std::uint8_t>(d & 0xFF);
    return 4;
}

template <class StatusAhead>
bool ZcFileHeader::Encoder::Next(std::int64_t d, StatusAhead&& statusAhead, int ahead, PointCodes& codes) {
    // The run key of a status: 0 none; equal keys share a run.
    auto key = [this](std::uint8_t s) -> int {
        if (rule_ == RunRule::kEveryStatus) return s == ZcStatusNormal ? 0 : 256 + s;
        if (s == ZcStatusCleared || s == ZcStatusClearedAlt) return ZcStatusCleared;
        if (s == ZcStatusSelected || s == ZcStatusSelectedAlt) return ZcStatusSelected;
        return 0;
    };
    codes.runBytes = 0;
    if (runLeft_ == 0) {
        const std::uint8_t s = statusAhead(0);
        const int k = key(s);
        if (k != 0) {
            int n = 1;
            while (n < kMaxRun && n < ahead && key(statusAhead(n)) == k) ++n;
            codes.bytes[0] = (s == ZcStatusSelected || s == ZcStatusSelectedAlt) ? kRunSelected : kRunCleared;
            codes.bytes[1] = static_cast<std::uint8_t>(n);
            codes.runBytes = 2;
            runLeft_ = n;
        }
    }
    if (runLeft_ > 0) --runLeft_;
    codes.size = codes.runBytes;
    if (d < 0 || d > kMaxInterval) return false;
    codes.size += EncodeInterval(d, previous_, codes.bytes + codes.runBytes);
    previous_ = d;
    return true;
}
