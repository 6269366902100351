#pragma once
// What is known about one recording apart from its data: start time and
// zone, recorder, serial, firmware, microphone, settings, weather, position
// and the 275-character header text block of a ZC file. Filled by the
// parsers below from the metadata other recorders put into WAV files, and
// carried into a ZC header by ViretaFile.
//
// Doubles are unset while they hold kUnset (-9999.9); a value counts as set
// when it is greater. The parsers never fail loudly: a missing key leaves
// its field as it was. One thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/SpeciesField.h"
#include "core/VRT64.h"

class RecordingMetadata {
public:
    static constexpr double kUnset = -9999.9;
    static constexpr int kBlockLength = 275;
    // Values of this many characters or more are ignored (the 32-byte field
    // they are copied into cannot hold them with its terminator).
    static constexpr std::size_t kMaxGuanoValue = 31;

    std::string fileName;           // travels with the record only
    std::int32_t recorderType = 0;  // code of GetRecorderTypeText; 0 unknown
    VRT64 startTime;                // local time; 0 unknown
    std::int64_t zoneOffset = 0;    // microseconds (+02:00 is two hours); 0 none
    std::string serial;
    std::string firmware;
    std::string microphone;
    double sensitivity = kUnset;
    double threshold = kUnset;
    double temperature = kUnset;    // degrees C
    double humidity = kUnset;       // % relative humidity
    double battery = kUnset;        // volts
    double latitude = kUnset;       // degrees, north positive
    double longitude = kUnset;      // degrees, east positive
    double elevation = kUnset;      // metres
    char headerText[kBlockLength];  // Tape, Date, Loc, Species, Spec, Note, Note1
    SpeciesField speciesField;      // attached to headerText
    std::string extraText;          // GUANO text carried into the ZC extra block

    RecordingMetadata();
    RecordingMetadata(const RecordingMetadata& other);
    RecordingMetadata& operator=(const RecordingMetadata& other);
    ~RecordingMetadata();

    // Resets every field except the file name and the extra text; the
    // header text block becomes 275 zero bytes.
    void Clear();
    // Copies every field, the block and the extra text; the species field
    // stays attached to this record's own block.
    void Assign(const RecordingMetadata& other);
    std::string GetHeaderTextBlock() const { return std::string(headerText, kBlockLength); }
    const std::string& GetExtraText() const { return extraText; }
    std::string GetRecorderTypeText() const;
    static bool IsSet(double v) { return v > kUnset; }

    // --- parsers --------------------------------------------------------------
    // "guan" chunk: 1 when read (needs a readable "Timestamp:"), else 0.
    int ParseGuano(const std::uint8_t* bytes, std::size_t length);
    int ParseGuanoTimestamp(const std::string& text);
    int ParseGuanoPosition(const std::string& text);
    int ParseGuanoModel(const std::string& text);
    // "wamd" chunk.
    void ParseWamd(const std::uint8_t* bytes, std::size_t length);
    // "LIST" chunk carrying an M500 microphone note.
    void ParseM500Info(const std::uint8_t* bytes, std::size_t length);
    // First bytes of a file (at least 1024): the length of the recorder's
    // header in front of the sound data, 1024, 512, or 0 when none.
    int ParsePetterssonHeader(const std::uint8_t* bytes, std::size_t length);
    // Start time from a WAV file name: "" when found and stored, "N" when
    // the name holds no time, else a message ending in a line feed.
    std::string TimeFromFileName(const std::string& name);

    // --- header texts ------------------------------------------------------------
    void SetBlockField(int index, const std::string& text, int width);
    void SetTapeText(const std::string& t) { SetBlockField(0, t, 8); }
    void SetDateText(const std::string& t) { SetBlockField(8, t, 8); }
    void SetSpecText(const std::string& t) { SetBlockField(106, t, 16); }
    void SetNoteText(const std::string& t) { SetBlockField(122, t, 153); }
    // Tape, Date, Spec and the note made from the fields of a converted recording.
    void MakeNoteText();

    // The value of a key in a text: from the end of its first occurrence up
    // to the next line feed; false when absent or without a line feed.
    static bool FindValue(const std::string& text, const std::string& key, std::string& value, char end = '\n');
    static std::string Trim(const std::string& s);
    static double ReadNumber(const std::string& s);
};
