#pragma once
// Turns one storage-module or logger file into one text file next to it:
//   raw serial capture -> "<base>_RAWtoFULLDETAIL.txt" (every interval with
//     its running time, value and the bytes that coded it),
//   card DAT file      -> "<base>_DATtoFULLDETAIL.txt" (the same; the
//     512-byte header sector is skipped),
//   eight-channel and one-channel weather-logger text -> "<base>_WEATHER.txt",
//   period file (_VPL.txt) -> "<base>_LegacyPeriod.txt".
// An existing output of that name is replaced whole; a conversion that is
// stopped or meets a read error keeps what it has written so far.
//
// The conversions run on the caller's thread. Between input bytes or lines
// they call Hooks::poll, which lets a window handle its input and returns
// true when the user asked to stop. Status texts and message-box texts go
// out through Hooks::status and Hooks::box; the object shows nothing itself.
// One thread at a time per object.
#include <cstdint>
#include <functional>
#include <string>

class KORVOconverter {
public:
    enum SourceKind : int {
        RawSerial = 1,
        CfDatFile = 2,
        VplPeriodFile = 4,
        ElkLogger = 17,
        MoistrixLogger = 18,
    };
    enum TargetKind : int { FullDetailText = 3, QuenfelWeather = 16, LegacyPeriod = 19 };

    // Decoder results below 1 (a result of 1 or more is an interval).
    enum : int {
        kNothing = 0,
        kBad = -1,  // bad record length, zero value, full buffer
        kHalfFull = -2,
        kOverflow = -3,
        kPending = -4,
        kRecord = -5,     // a complete record or filler
        kInfoMode = -6,   // raw: information bytes follow; DAT: 0xFC record
        kInfoEnd = -7,    // raw: information bytes ended; DAT: 0xFD record
        kGpsRecord = -8,  // DAT: 0xF8 record
        kRecordCut = -9,  // DAT: a record with no closing 0xFF, ended at the buffer's size
    };
    static constexpr int kBufferSize = 512;
    // What a reading that is missing or unreadable is written as.
    static constexpr double kMissingValue = -1000.0;

    struct Hooks {
        std::function<void(const std::string&)> status;
        std::function<void(const std::string&)> box;
        // Handles waiting input; true when the conversion is to stop.
        std::function<bool()> poll;
    };

    KORVOconverter() = default;
    explicit KORVOconverter(Hooks hooks) : hooks_(std::move(hooks)) {}
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Names shown for the kinds ("Raw Serial", "Full Detail Text", ...);
    // empty for an unknown kind.
    static std::string SourceName(int kind);
    static std::string TargetName(int kind);
    // The output next to input: its folder, its base name and the suffix.
    static std::string OutputPath(const std::string& input, const std::string& suffix);

    // The conversion of the pair, or false (nothing done) for a pair that
    // has none. The last status text tells how it ended.
    bool Convert(int source, int target, const std::string& input);

    // Each returns true when the input was read to its end.
    bool ConvertRawToDetail(const std::string& input);
    bool ConvertDatToDetail(const std::string& input);
    bool ConvertMoistrixWeather(const std::string& input);
    bool ConvertElkWeather(const std::string& input);
    bool ConvertPeriodToLegacy(const std::string& input);

    // Decoders of the two byte streams: mode 1 resets, -1 does nothing (both
    // give 0), 0 decodes the byte. The bytes of the item just decoded are in
    // Buffer()/BufferCount().
    int DecodeRawByte(std::uint8_t x, int mode);
    int DecodeDatByte(std::uint8_t x, int mode);
    const std::uint8_t* Buffer() const { return buffer_; }
    int BufferCount() const { return count_; }

    // The field read as one number ("%lf", at most 31 characters); the
    // largest double when it is not exactly one number.
    static double ParseNumber(const std::string& field);

    // The last status text.
    const std::string& Status() const { return status_; }
    // DAT records ended at the buffer's size by the last conversion.
    int CutRecords() const { return cutRecords_; }

private:
    void SetStatus(const std::string& text);
    void Box(const std::string& text);
    bool Poll();
    bool ConvertBytes(const std::string& input, bool dat);
    template <class LineFn>
    bool ConvertWeather(const std::string& input, const char* header, LineFn line);

    Hooks hooks_;
    std::string status_;
    int cutRecords_ = 0;

    std::uint8_t buffer_[kBufferSize] = {};
    int count_ = 0;
    // Raw decoder.
    std::uint8_t last_ = 0;
    std::uint8_t before_ = 0;
    bool infoMode_ = false;
    // DAT decoder.
    std::uint8_t lead_ = 0;
    int due_ = 0;
    bool inRecord_ = false;
    std::int32_t previous_ = 0;
};
