#pragma once
// The ZC call file format: the header record, its validation, the four
// codings of the data bytes, RES scaling, frequencies and the names made
// from a recording's start time. All numbers in a file are little-endian;
// every field is packed and unpacked byte by byte.
//
// Units: point times and intervals in microseconds (times are 32-bit counts
// from point 0, unsigned in the file's arithmetic, held in int32 arrays);
// frequencies in millihertz. All functions are pure or work only on their
// arguments: any thread may call them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "formats/ZcPointStatus.h"

class ZcFileHeader {
public:
    // --- layout -------------------------------------------------------------
    static constexpr int kDataInfoTable = 282;    // the word at offset 0
    static constexpr int kOldHeaderLength = 288;  // types 129..131
    static constexpr int kHeaderLength = 336;     // type 132 without extra block
    static constexpr int kMaxHeaderLength = 65535;
    static constexpr int kOffType = 3;
    static constexpr int kOffTape = 6, kTapeWidth = 8;
    static constexpr int kOffDate = 14, kDateWidth = 8;
    static constexpr int kOffLoc = 22, kLocWidth = 40;
    static constexpr int kOffSpecies = 62, kSpeciesWidth = 50;
    static constexpr int kOffSpec = 112, kSpecWidth = 16;
    static constexpr int kOffNote = 128, kNoteWidth = 73;
    static constexpr int kOffNote1 = 201, kNote1Width = 80;
    static constexpr int kOffTextBlock = 6, kTextBlockLength = 275;
    static constexpr int kOffDataOffset = 282;
    static constexpr int kOffRes = 284;
    static constexpr int kOffDivrat = 286;
    static constexpr int kOffMarker = 287;
    static constexpr int kOffYear = 288;  // word; then month, day, hour, minute, second, hundredths
    static constexpr int kOffMicroseconds = 296;  // word, 0..9999
    static constexpr int kOffId = 298, kIdWidth = 6;
    static constexpr int kOffDatum = 304, kDatumWidth = 10;
    static constexpr int kOffPosition = 314, kPositionWidth = 22;
    static constexpr int kOffPositionMark = 322;  // 0 = no position
    static constexpr int kOffElevation = 332;
    static constexpr int kStandardRes = 25000;    // raw values are microseconds
    static constexpr int kMinRes = 10000, kMaxRes = 60000;
    static constexpr std::int64_t kMaxInterval = (1 << 29) - 1;  // largest codable interval

    // --- little-endian helpers ------------------------------------------------
    static int ReadWord(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
    static void WriteWord(std::uint8_t* p, int v) {
        p[0] = static_cast<std::uint8_t>(v & 0xFF);
        p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    // Writes a text into a blank-padded field: a NUL in the text ends it,
    // a longer text is cut.
    static void WriteTextField(std::uint8_t* field, int width, const char* text);

    // Checks a header in the format's order. Returns 0 when valid, else the
    // failed step: 1 shorter than 288 bytes, 2 bad type, 3 word at 0 is not
    // 282, 4 bad data offset, 5 Divrat outside 1..64, 6 type 132 shorter
    // than its data offset, 7 type 132 with RES outside 10000..60000.
    static int Validate(const std::uint8_t* bytes, std::size_t size);

    // Start time from a type-132 date block (bytes 288..297); 0 when the
    // block carries no time (year <= 1984 or a field out of range).
    static VRT64 ReadDateBlock(const std::uint8_t* header);
    // Writes the date block; false (nothing written) when the time has no
    // date fields.
    static bool WriteDateBlock(std::uint8_t* header, const VRT64& time);

    // --- data codings -----------------------------------------------------------
    // Decodes the data bytes of a file of the given type into point times
    // and statuses, starting with point 0 at time 0. The vectors' sizes are
    // the capacity; they grow by doubling (from 16384) and new statuses are 2.
    // Statuses must already be 2 over the whole capacity. `count` receives
    // the number of points. Returns false only when the arrays cannot grow.
    static bool Decode(int type, const std::uint8_t* data, std::size_t length, int res,
                       std::vector<std::int32_t>& times, std::vector<std::uint8_t>& statuses,
                       int& count);
    // Grows both arrays (doubling from 16384) to hold at least `points`.
    static bool GrowPointArrays(std::vector<std::int32_t>& times,
                                std::vector<std::uint8_t>& statuses, std::size_t points);

    // Encodes points 1..count-1 as type-132 data bytes appended to `out`.
    // Status runs (1/255 as 0xE1, 3/253 as 0xE3) precede the interval of
    // the point where they begin, from point 1 on; other statuses are not
    // stored. An interval of 0 is written in the absolute form so that it
    // survives reading. Fails (false, `error` set, `out` unchanged) on an
    // interval below 0 or of 2^29 microseconds or more.
    static bool Encode(const std::int32_t* times, const std::uint8_t* statuses, int count,
                       std::vector<std::uint8_t>& out, std::string& error);

    // Frequency of each point in millihertz from the span of two intervals:
    // Divrat x 10^9 / (t[i] - t[i-2]) when that span is 25..12000 us, else
    // 0; points 0 and 1 get 0.
    static void ComputeFrequencies(const std::int32_t* times, int count, int divrat,
                                   std::int32_t* frequencies);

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
    static VRT64 SearchNameForTime(const std::string& name, const NamePattern* patterns,
                                   int patternCount, bool blankToo);
};
