/*
 * Collects what recorders leave in WAV chunks, in file headers and in file names into one record,
 * and writes some of it back out as fixed-width header texts. The parsers share the record's
 * fields and overwrite what an earlier parser stored, so where two sources hold the same fact, the
 * one parsed last wins. The GUANO and D500X parsers look values up by key through FindValue, while
 * the wamd parser goes by the order of the texts. Times pass through ParseTime, and a result of 0
 * leaves the start time as it was. MakeNoteText reads the parsed fields, so it has to run after
 * the parsers.
 */
#include "formats/RecordingMetadata.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/PathString.h"
#include "core/TextRules.h"
#include "formats/ZcFileHeader.h"

namespace {

// A time read with a pattern; 0 for a failed or impossible one.
VRT64 ParseTime(const char* pattern, const std::string& text) {
    VRT64 t;
    t.ParseWithPattern(pattern, text);
    // Folding Invalid into 0 leaves callers a single test for failure, and turns an unreadable
    // zone into the offset 0, which means none.
    return t == VRT64(VRT64::Invalid) ? VRT64() : t;
}

}  // namespace

RecordingMetadata::RecordingMetadata() : speciesField(nullptr) {
    // The block is zeroed before it is attached, so the species field is not handed indeterminate
    // bytes.
    std::memset(headerText, 0, sizeof headerText);
    speciesField.Attach(headerText);
    Clear();
}

// Delegating to the default constructor first gives the copy its own block with the species field
// attached to it; Assign then fills a complete object.
RecordingMetadata::RecordingMetadata(const RecordingMetadata& other) : RecordingMetadata() { Assign(other); }

RecordingMetadata& RecordingMetadata::operator=(const RecordingMetadata& other) {
    // Assign copies the block with memcpy, which must not be given overlapping memory, so
    // assigning a record to itself has to stop here.
    if (this != &other) Assign(other);
    return *this;
}

RecordingMetadata::~RecordingMetadata() = default;

void RecordingMetadata::Clear() {
    recorderType = 0;
    startTime = VRT64();
    zoneOffset = 0;
    serial.clear();
    firmware.clear();
    microphone.clear();
    // IsSet tests for greater than kUnset, so storing exactly kUnset makes these values count as
    // missing.
    sensitivity = threshold = temperature = humidity = battery = kUnset;
    latitude = longitude = elevation = kUnset;
    std::memset(headerText, 0, sizeof headerText);
    speciesField.Attach(headerText);
}

// The fields are listed by hand: a new member is lost in copies until it is added here, and
// survives a reset until it is added to Clear.
void RecordingMetadata::Assign(const RecordingMetadata& o) {
    fileName = o.fileName;
    recorderType = o.recorderType;
    startTime = o.startTime;
    zoneOffset = o.zoneOffset;
    serial = o.serial;
    firmware = o.firmware;
    microphone = o.microphone;
    sensitivity = o.sensitivity;
    threshold = o.threshold;
    temperature = o.temperature;
    humidity = o.humidity;
    battery = o.battery;
    latitude = o.latitude;
    longitude = o.longitude;
    elevation = o.elevation;
    // All 275 bytes are copied by size, because the block may hold zero bytes between its fields
    // and a string copy would stop at the first.
    std::memcpy(headerText, o.headerText, sizeof headerText);
    extraText = o.extraText;
    // The species field itself is not copied; it is attached after the block's bytes are in place,
    // so that it works on the copied codes.
    speciesField.Attach(headerText);
}

std::string RecordingMetadata::GetRecorderTypeText() const {
    static const char* const kNames[] = {"????",   "????",  "Kvin",   "Fenick", "Tarno",  "Dovra",
                                         "D1000X", "D500X", "M500",   "Ploomi", "Kwerix", "EM3",
                                         "EMT1",   "EMT2",  "EMTpro", "SM2",    "SM3",    "SM4"};
    if (recorderType < 0 || recorderType >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return {};
    return kNames[recorderType];
}

bool RecordingMetadata::FindValue(const std::string& text, const std::string& key, std::string& value, char end) {
    // This is a plain substring search, so a key is also found inside a longer one: "Microphone:"
    // matches within "Vireta|Microphone:".
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return false;
    const std::size_t from = at + key.size();
    const std::size_t stop = text.find(end, from);
    // A value whose end character is missing, as in a text cut short, is not taken, and `value`
    // keeps its old contents.
    if (stop == std::string::npos) return false;
    value = text.substr(from, stop - from);
    return true;
}

std::string RecordingMetadata::Trim(const std::string& s) { return TextRules::Trim(s); }

// strtod skips leading white space and stops at the first character that does not belong to the
// number, so "23.5 C" gives 23.5. A text without a number gives 0, not kUnset.
double RecordingMetadata::ReadNumber(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

int RecordingMetadata::ParseGuanoTimestamp(const std::string& text) {
    std::string value;
    if (!FindValue(text, "Timestamp:", value)) return 0;
    value = Trim(value);
    const char* pattern = nullptr;
    std::size_t timeLength = value.size();
    bool zone = false;
    // The length of the trimmed value alone picks the pattern. "2021-06-05T21:30:00+02:00" has 25
    // characters: the first 19 are read as the time and the last 6 as the zone, giving 7200000000
    // microseconds. Any other length is refused.
    switch (value.size()) {
    case 19: pattern = "YYYY-MM-DDThh:mm:ss"; break;
    case 20: pattern = "YYYY-MM-DDThh:mm:ssZ"; break;
    case 23: pattern = "YYYY-MM-DDThh:mm:ss.ddd"; break;
    case 24: pattern = "YYYY-MM-DDThh:mm:ss.dddZ"; break;
    case 25:
        pattern = "YYYY-MM-DDThh:mm:ss";
        timeLength = 19;
        zone = true;
        break;
    case 26: pattern = "YYYY-MM-DDThh:mm:ss.dddddd"; break;
    case 27: pattern = "YYYY-MM-DDThh:mm:ss.ddddddZ"; break;
    case 29:
        pattern = "YYYY-MM-DDThh:mm:ss.ddd";
        timeLength = 23;
        zone = true;
        break;
    case 32:
        pattern = "YYYY-MM-DDThh:mm:ss.dddddd";
        timeLength = 26;
        zone = true;
        break;
    default: return 0;
    }
    const VRT64 t = ParseTime(pattern, value.substr(0, timeLength));
    // Nothing has been stored yet, so an unreadable time leaves both the start time and the zone
    // untouched.
    if (t == 0) return 0;
    startTime = t;
    // The offset is written even when the value has no zone, so one left from an earlier source
    // does not stay with the new time.
    zoneOffset = zone ? ParseTime("+hh:mm", value.substr(value.size() - 6)).GetValue() : 0;
    return 1;
}

int RecordingMetadata::ParseGuanoPosition(const std::string& text) {
    // Without a position key the elevation is not read either. The result 1 says that the key is
    // there, not that a position was stored.
    if (text.find("Loc Position:") == std::string::npos) return 0;
    std::string value;
    // Leading blanks count towards the limit; a value of 31 characters is still read.
    if (FindValue(text, "Loc Position:", value) && value.size() <= kMaxGuanoValue) {
        // Leading blanks are skipped so that "Loc Position: lat lon" reads
        // as written by the GUANO convention.
        std::size_t a = 0;
        while (a < value.size() && value[a] == ' ') ++a;
        // Latitude and longitude are set together or not at all. For " 52.1 4.3" the scan starts
        // at 1 and finds the blank at 5, giving 52.1 and 4.3.
        const std::size_t blank = value.find(' ', a);
        if (blank != std::string::npos) {
            latitude = ReadNumber(value.substr(a, blank - a));
            longitude = ReadNumber(value.substr(blank + 1));
        }
    }
    if (FindValue(text, "Loc Elevation:", value) && value.size() <= kMaxGuanoValue) elevation = ReadNumber(value);
    return 1;
}

int RecordingMetadata::ParseGuanoModel(const std::string& text) {
    std::string value;
    if (!FindValue(text, "Model:", value)) return 0;
    value = Trim(value);
    // Only the start of the model is compared, so text after it does not matter. An unknown model
    // leaves the recorder code alone, yet the result is still 1.
    if (TextRules::StartsWith(value, "Kestavine"))
        recorderType = 2;
    else if (TextRules::StartsWith(value, "Tarno"))
        recorderType = 4;
    else if (TextRules::StartsWith(value, "Dovra"))
        recorderType = 5;
    else if (TextRules::StartsWith(value, "SM4BAT"))
        recorderType = 17;
    return 1;
}

int RecordingMetadata::ParseGuano(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length < 16) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    // The timestamp is the gate for the whole chunk: when it cannot be read, no other field is
    // touched and the extra text is not replaced.
    if (!ParseGuanoTimestamp(text)) return 0;
    ParseGuanoPosition(text);
    ParseGuanoModel(text);
    std::string value;
    // Every occurrence of the key adds the codes up to the next line feed.
    // A chunk may be megabytes long and hold the key many times on one line,
    // so nothing here may cost more than the distance to the next
    // occurrence: the line end found for one occurrence serves every later
    // one before it, and only the first characters that the species field
    // can take are copied.
    const std::string manualKey = "Species Manual ID:";
    std::size_t lineEnd = 0;   // first line feed at or after the last value start
    std::size_t valueEnd = 0;  // lineEnd less the white space before it
    bool lineKnown = false;
    // The search resumes right after the key, not after the line, so a second key on the same line
    // is found too. In "AB Species Manual ID:CD" after a first key, the first value runs to the
    // line end and the second is "CD".
    for (std::size_t at = text.find(manualKey); at != std::string::npos;
         at = text.find(manualKey, at + manualKey.size())) {
        std::size_t from = at + manualKey.size();
        // The stored line end holds as long as the new value starts at or before it; past it, the
        // next line feed has to be searched for.
        if (!lineKnown || from > lineEnd) {
            lineEnd = text.find('\n', from);
            if (lineEnd == std::string::npos) break;  // no later occurrence ends its line
            valueEnd = lineEnd;
            while (valueEnd > from && TextRules::IsBlank(text[valueEnd - 1])) --valueEnd;
            lineKnown = true;
        }
        // The blank after the colon is not part of the codes.
        while (from < valueEnd && TextRules::IsBlank(text[from])) ++from;
        // An empty value adds nothing, but later occurrences are still looked at.
        if (from >= valueEnd) continue;
        const std::size_t length = std::min<std::size_t>(valueEnd - from, SpeciesField::kSpeciesWidth);
        speciesField.AddSpecies(text.data() + from, static_cast<int>(length), 1);
    }
    if (FindValue(text, "Species Auto ID:", value)) {
        // The prefix keeps automatic codes apart from manual ones: " MYOLUC" is added as
        // "autoMYOLUC".
        const std::string codes = "auto" + Trim(value);
        speciesField.AddSpecies(codes.data(), static_cast<int>(codes.size()), 1);
    }
    if (FindValue(text, "Serial:", value)) serial = Trim(value);
    if (FindValue(text, "Firmware Version:", value)) firmware = Trim(value);
    if (FindValue(text, "Microphone:", value)) microphone = Trim(value);
    if (FindValue(text, "Humidity:", value)) humidity = ReadNumber(value);
    const std::size_t make = text.find("Make:Quorst Scientific");
    // A make at the very start of the text does not count; something has to stand before it.
    if (make != std::string::npos && make != 0) {
        const std::string key = "Vireta|Start:";
        const std::size_t at = text.find(key);
        if (at != std::string::npos) {
            // The 26 characters are exactly the width of the pattern, so no line feed is needed
            // after them. A readable time replaces the one from "Timestamp:", while the zone read
            // there stays.
            const VRT64 t = ParseTime("YYYY-MM-DD hh:mm:ss.dddddd", text.substr(at + key.size(), 26));
            if (t != 0) startTime = t;
        }
    }
    // These keys are read after the general ones, so their microphone replaces the one found
    // above.
    if (FindValue(text, "Vireta|Microphone:", value)) microphone = Trim(value);
    if (FindValue(text, "Vireta|Temperature:", value)) temperature = ReadNumber(value);
    if (FindValue(text, "Vireta|ZC Threshold:", value)) threshold = ReadNumber(value);
    if (FindValue(text, "Vireta|Zc Sensitivity:", value)) sensitivity = ReadNumber(value);
    extraText = text;
    return 1;
}

void RecordingMetadata::ParseWamd(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes) return;
    int number = 0;
    std::size_t i = 0;
    // Runs of printable bytes are taken as texts, and other bytes merely separate them. `number`
    // is the role the next text is expected to have: 0 model, 1 serial, 2 firmware, 3 and 4 time,
    // 5 position.
    while (i < length && number <= 5) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x7E) ++i;
        if (i >= length) break;  // a run that reaches the end is not taken
        const std::string t = Trim(std::string(reinterpret_cast<const char*>(bytes) + start, i - start));
        switch (number) {
        case 0:
            if (TextRules::StartsWith(t, "EM3")) recorderType = 11;
            if (TextRules::StartsWith(t, "SM2")) recorderType = 15;
            if (TextRules::StartsWith(t, "SM4BAT")) recorderType = 17;
            if (TextRules::StartsWith(t, "Echo Meter Touch 1")) recorderType = 12;
            if (TextRules::StartsWith(t, "Echo Meter Touch 2 Pro")) recorderType = 14;
            // For codes 11, 12 and 15 no serial is expected, so the next text is taken as the
            // firmware. The test reads the stored code, so one set before this call counts when no
            // prefix matches.
            number = (recorderType == 11 || recorderType == 12 || recorderType == 15) ? 2 : 1;
            break;
        case 1:
            serial = t;
            number = 2;
            break;
        case 2: {
            // "App 1.2.3" gives "1.2.3"; a text without "App " is taken whole.
            const std::size_t app = t.find("App ");
            firmware = app == std::string::npos ? t : t.substr(app + 4);
            number = 3;
            break;
        }
        case 3:
        case 4: {
            // Counting before the tests means a text that is no time uses up its turn. Two texts
            // may be tried; a time found in the first jumps straight to the position.
            ++number;
            // The size test comes first because t[10] is read after it.
            if (t.size() < 11 || !TextRules::StartsWith(t, "20") || t[4] != '-' || t[7] != '-' || t[10] != ' ') break;
            std::size_t timeLength;
            const char* pattern;
            // The sizes are a time of 23 characters alone, with a zone of 5 ("+0200") or with one
            // of 6 ("+02:00"); the next branch does the same for 19.
            if (t.size() == 23 || t.size() == 28 || t.size() == 29) {
                timeLength = 23;
                pattern = "YYYY-MM-DD hh:mm:ss.ddd";
            } else if (t.size() == 19 || t.size() == 24 || t.size() == 25) {
                timeLength = 19;
                pattern = "YYYY-MM-DD hh:mm:ss";
            } else {
                break;
            }
            const std::string rest = t.substr(timeLength);
            if (rest.size() != 0 && rest.size() != 5 && rest.size() != 6) break;
            const VRT64 time = ParseTime(pattern, t.substr(0, timeLength));
            if (time > 0) {
                startTime = time;
                if (rest.size() == 5) zoneOffset = ParseTime("+hhmm", rest).GetValue();
                if (rest.size() == 6) zoneOffset = ParseTime("+hh:mm", rest).GetValue();
                number = 5;
            }
            break;
        }
        default: {  // text 5 ends the scan
            if (TextRules::StartsWith(t, "WGS84,")) {
                // Index 5 is the comma of "WGS84,". In "WGS84,52.1,4.3,12" the next commas are at
                // 10 and 14, giving latitude 52.1 and longitude 4.3; the last part is not read.
                const std::size_t c1 = 5;
                const std::size_t c2 = t.find(',', c1 + 1);
                const std::string lat = t.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
                if (!lat.empty()) latitude = ReadNumber(lat);
                if (c2 != std::string::npos) {
                    const std::size_t c3 = t.find(',', c2 + 1);
                    const std::string lon = t.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);
                    if (!lon.empty()) longitude = ReadNumber(lon);
                }
            }
            // This ends the loop whether or not the text was a position.
            number = 6;
            break;
        }
        }
    }
}

void RecordingMetadata::ParseM500Info(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes) return;
    // Building the text with its length keeps zero bytes in it, so the note is found behind them
    // as well.
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    const std::string key = "Pettersson M500 USB Microphone s/n:";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return;
    microphone = "M500";
    recorderType = 8;
    const std::size_t from = at + key.size();
    const std::size_t blank = text.find(' ', from);
    // Without a blank after the number the serial keeps its old value, though microphone and
    // recorder code are already set.
    if (blank != std::string::npos) serial = text.substr(from, blank - from);
}

int RecordingMetadata::ParsePetterssonHeader(const std::uint8_t* bytes, std::size_t length) {
    // The test covers the reads below, which end at byte 1024 at the furthest (offset 512, 512
    // bytes).
    if (!bytes || length < 1024) return 0;
    auto textAt = [&](std::size_t offset, std::size_t n) {
        std::string s(reinterpret_cast<const char*>(bytes) + offset, n);
        const std::size_t nul = s.find('\0');
        return nul == std::string::npos ? s : s.substr(0, nul);
    };
    const std::string model = textAt(240, 16);
    if (TextRules::StartsWith(model, "D500X")) {
        recorderType = 7;
        const std::string text = textAt(512, 512);
        std::string value;
        // Values in this header end at a carriage return, so the default line feed is overridden.
        if (FindValue(text, "File Time:", value, '\r')) {
            const VRT64 t = ParseTime("YYMMDD hh:mm:ss", Trim(value));
            if (t != 0) startTime = t;
        }
        if (FindValue(text, "FW Version:", value, '\r')) {
            value = Trim(value);
            const std::size_t v = value.find(" V");
            // A missing " V" is passed on as npos, so one test below covers both cases. "ABC V2.1
            // x" has " V" at 3 and the next blank at 8, giving "V2.1"; otherwise the whole value
            // is kept.
            const std::size_t blank = v == std::string::npos ? v : value.find(' ', v + 2);
            firmware = blank == std::string::npos ? value : value.substr(v + 1, blank - v - 1);
        }
        if (FindValue(text, "S/N:", value, '\r')) serial = Trim(value);
        return 1024;
    }
    if (TextRules::StartsWith(model, "D1000X")) {
        recorderType = 6;
        if (model.size() > 6) {
            const std::size_t v = model.find('V', 6);
            const std::size_t blank = v == std::string::npos ? v : model.find(' ', v + 1);
            // Here the version is stored only when a blank follows it; "D1000X V12 A" gives "V12".
            if (blank != std::string::npos) firmware = Trim(model.substr(v, blank - v));
        }
        const VRT64 t = ParseTime("YYMMDDhhmmss", Trim(textAt(224, 16)));
        if (t != 0) startTime = t;
        return 512;
    }
    return 0;
}

std::string RecordingMetadata::TimeFromFileName(const std::string& name) {
    if (name.empty()) return "Filename empty\n";
    std::string base = PathString(name).GetBaseName();
    const std::string extension = PathString(name).GetExtension();
    if (base.size() < 8) return "Filename too short\n";
    base = TextRules::ToUpperAscii(base);
    bool coded = false;
    if (PathString::ToLowerAscii(extension) == "zc" && base.size() == 11 && base[8] == '_') {
        coded = true;
    } else if (extension.size() == 3 && extension[2] == '#' && base.size() == 8) {
        // The short form is brought to the 11-character form: "abcd1234.56#" becomes
        // "ABCD1234_56".
        base += "_" + TextRules::ToUpperAscii(extension.substr(0, 2));
        coded = true;
    }
    if (coded) {
        std::string error;
        const VRT64 t = ZcFileHeader::ReadCodedName(base, error);
        // A name that has the coded form but cannot be read ends here with its message; the
        // patterns below are not tried on it.
        if (t == 0) return error;
        startTime = t;
        return {};
    }
    static const ZcFileHeader::NamePattern kPatterns[] = {
        {19, "YYYY-MM-DD hh-mm-ss"}, {29, "YYYY-MM-DD hh-mm-ss"}, {15, "YYYYMMDD_hhmmss"},  {19, "YYYYMMDD_hhmmss_ddd"},
        {15, "YYYYMMDDThhmmss"},     {19, "YYYYMMDDThhmmss?ddd"}, {16, "YYYYMMDD_hhmm_ss"}, {-1, "YYYY-MM-DD hh-mm-ss"},
    };
    if (base.size() > 14) {
        // The 8 is the number of rows in kPatterns and has to change with the table. The base was
        // put in upper case above, so a "t" between date and time is compared as "T".
        const VRT64 t = ZcFileHeader::SearchNameForTime(base, kPatterns, 8, false);
        if (t != 0) {
            startTime = t;
            return {};
        }
    }
    return "N";
}

void RecordingMetadata::SetBlockField(int index, const std::string& text, int width) {
    // A field that would reach outside the block is dropped whole, without a sign to the caller.
    // The note field just fits: 122 + 153 = 275.
    if (index < 0 || width <= 0 || index + width > kBlockLength) return;
    ZcFileHeader::WriteTextField(reinterpret_cast<std::uint8_t*>(headerText) + index, width, text.c_str());
}

void RecordingMetadata::MakeNoteText() {
    SetTapeText("From Wav");
    // With no start time the date text already in the block stays.
    if (startTime != 0) {
        int y, mo, d, h, mi, s, us;
        startTime.GetFields(y, mo, d, h, mi, s, us);
        char date[32];
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, mo, d);
        SetDateText(date);
    }
    const std::string type = GetRecorderTypeText().substr(0, 6);
    // The last nine characters of the serial are kept: with at most six for the type and one blank
    // they fill the 16 of the Spec field.
    const std::string serialTail = serial.size() > 9 ? serial.substr(serial.size() - 9) : serial;
    SetSpecText(type + " " + serialTail);
    std::string note;
    char part[96];
    auto add = [&](const char* format, double v) {
        // The first %s of each format takes the separator, which is empty for the first entry. A
        // threshold of 12 and a temperature of 21.5 give "S= 12 T(C)= 21.5".
        std::snprintf(part, sizeof part, format, note.empty() ? "" : " ", v);
        note += part;
    };
    // Threshold and sensitivity share the label "S=", so one of them is written, the threshold
    // first.
    if (IsSet(threshold))
        add("%sS= %.0lf", threshold);
    else if (IsSet(sensitivity))
        add("%sS= %.0lf", sensitivity);
    if (IsSet(battery)) add("%sVbat= %.2lf", battery);
    if (IsSet(temperature)) add("%sT(C)= %.1lf", temperature);
    if (IsSet(humidity)) add("%sRH= %.1lf", humidity);
    // The firmware is free text, so it is appended directly and not cut to the size of `part`.
    if (!firmware.empty()) note += (note.empty() ? "" : " ") + std::string("FWversion= ") + firmware;
    SetNoteText(note);
}
