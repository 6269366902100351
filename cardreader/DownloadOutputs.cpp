/*
 * Writes the side outputs of a card download: the status log, GPS and Elk texts, the sensor dump
 * and the tables of temperature, humidity and voltage. Reset prepares a run and OpenStatus starts
 * the log; the block and reading handlers then open their own file when first needed. A lost
 * output does not stop the others: its name and reason go to a shared list, which CloseFiles
 * copies into the log after it has put the other files in place or dropped them. RenameOutputs
 * comes after that, as it relies on the paths CloseFiles leaves.
 */
#include "cardreader/DownloadOutputs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cardreader/CardDownload.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/ViretaVoltageFile.h"
#include "core/FileReplace.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "core/VersionInfo.h"
#include "formats/NoReplaceFile.h"
#include "formats/ViretaMoistrixFile.h"
#include "positions/GPSfix.h"

namespace {

using TextRules::Printf;

constexpr const char* kSensorDumpName = "MoistrixDump.txt";

// Mirrors the bit order, so 0x03 becomes 0xC0.
std::uint8_t ReverseBits8(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r = static_cast<std::uint8_t>(r | (0x80u >> i));
    return r;
}

// A decimal number: an optional sign, digits, an optional point and digits.
// Moves p past it; false when there are no digits.
bool ReadDecimal(const char*& p, double& value) {
    // The scan runs on a copy, so p stays where it was on failure. One digit on either side of the
    // point is enough: "5." and ".5" are both accepted.
    const char* q = p;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    double v = 0;
    int digits = 0;
    for (; *q >= '0' && *q <= '9'; ++q, ++digits) v = v * 10 + (*q - '0');
    if (*q == '.') {
        double scale = 0.1;
        for (++q; *q >= '0' && *q <= '9'; ++q, ++digits, scale /= 10) v += (*q - '0') * scale;
    }
    if (!digits) return false;
    value = negative ? -v : v;
    p = q;
    return true;
}

// A reading's status line, made without printf (one every few minutes of
// a season): "  Channel %d: ", then each value as "name= %.Nf unit", or
// "name= unavailable" out of its range.
std::string ChannelLine(int channel) {
    std::string line = "  Channel ";
    // A 32-bit int takes at most 11 characters with its sign, so to_chars always has room.
    char digits[12];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, channel).ptr);
    return line += ": ";
}

void AppendReading(std::string& line, std::string_view name, bool inRange, double value, int decimals,
                   std::string_view unit) {
    line += name;
    if (!inRange) {
        line += "unavailable";
        return;
    }
    TextRules::AppendFixed(line, value, decimals);
    line += unit;
}

}  // namespace

// Runs the three bytes, highest bit first, through an 8-bit register that starts from the mirrored
// low half of status, and returns the register mirrored. The top bit is compared before the shift
// because the shift drops it. With status 0 and bytes 0, 0, 1 the register stays 0 until the last
// bit, becomes 0x31 and comes back as 0x8C.
std::uint8_t SensorCrc8(std::uint8_t status, std::uint8_t command, std::uint8_t high, std::uint8_t low) {
    std::uint8_t crc = ReverseBits8(static_cast<std::uint8_t>(status & 0x0F));
    for (std::uint8_t byte : {command, high, low}) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((byte >> bit) & 1) != ((crc >> 7) & 1);
            crc = static_cast<std::uint8_t>(crc << 1);
            if (in) crc ^= 0x31;  // x^8 + x^5 + x^4 + 1
        }
    }
    return ReverseBits8(crc);
}

// Takes a fixed field of 40 characters that needs no terminator; the local copy gets one, so the
// searches below cannot run past it. On every failure out is back at its defaults, so no half-read
// position gets out. A version 2 text such as "123456,4807.038N,01131.000E,1.2,545.4 " passes
// through all the steps; the blank after the altitude is required.
bool ParsePositionText(const char* text, int version, PositionText& out) {
    out = PositionText{};
    char t[41];
    for (int i = 0; i < 40; ++i) {
        if (static_cast<unsigned char>(text[i]) & 0x80) return false;
        t[i] = text[i];
    }
    t[40] = 0;
    const auto fail = [&out] {
        out = PositionText{};
        return false;
    };
    const char* comma = std::strchr(t, ',');
    // The comma may stand at index 6 to 12: six digits of time alone, or followed by a point and
    // up to five more characters.
    if (!comma || comma - t >= 13 || comma - t < 6) return fail();
    for (int i = 0; i < 6; ++i)
        if (t[i] < '0' || t[i] > '9') return fail();
    const int hh = (t[0] - '0') * 10 + t[1] - '0', mm = (t[2] - '0') * 10 + t[3] - '0',
              ss = (t[4] - '0') * 10 + t[5] - '0';
    if (hh > 24 || mm > 59 || ss > 59) return fail();
    double fraction = 0;
    if (comma - t > 6) {
        if (t[6] != '.') return fail();
        std::string digits(t + 6, static_cast<std::size_t>(comma - (t + 6)));
        fraction = std::atof(digits.c_str());
    }
    // The fraction is added in millionths of a second: 123456.5 is 45296 whole seconds plus
    // 500000.
    out.timeOfDay = ((hh * 60 + mm) * 60 + ss) * VRT64::Second + std::llround(fraction * 1e6);

    const char* p = comma + 1;
    // Degrees and minutes written together, then the hemisphere letter
    // (commas between the parts are accepted). Read digit by digit: an
    // 'E' after a number must not be taken for an exponent.
    auto angle = [&p](const char* letters, double& value, char& letter) {
        double x = 0;
        if (!ReadDecimal(p, x) || x < 0) return false;
        if (*p == ',') ++p;
        if (*p != letters[0] && *p != letters[1]) return false;
        letter = *p++;
        if (*p == ',') ++p;
        // The hundreds are degrees and the rest is minutes: 4807.038 gives 48 degrees and 7.038
        // minutes, so 48.1173.
        const double degrees = std::floor(x / 100);
        value = degrees + (x - degrees * 100) / 60;
        return true;
    };
    if (!angle("NS", out.latitude, out.latHemisphere) || !angle("EW", out.longitude, out.lonHemisphere)) return fail();
    if (!(out.latitude >= 0 && out.latitude <= 90 && out.longitude >= 0 && out.longitude <= 180)) return fail();
    const char* next = std::strchr(p, ',');
    if (!next) return fail();
    if (version == 1) {
        if (next - p != 2 || p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return fail();
        // Version 1 packs this value as a digit and a power of ten, so "53" means 5 x 1000 = 5000.
        out.extra = (p[0] - '0') * std::pow(10.0, p[1] - '0');
    } else {
        const char* q = p;
        // The number must fill the field up to the comma; trailing characters make the whole text
        // fail.
        if (!ReadDecimal(q, out.extra) || q != next) return fail();
    }
    p = next + 1;
    const char* blank = std::strchr(p, ' ');
    if (!blank || !ReadDecimal(p, out.altitude) || p != blank) return fail();
    return true;
}

DownloadOutputs::DownloadOutputs(DownloadRun& run, OutputNames& names, const ReadingChannels& channels)
    : v_(run.v), ask_(run.ask), out_(run.out), stop_(run.stop), names_(names), channels_(channels) {}

DownloadOutputs::~DownloadOutputs() = default;

// Files still open are closed before the list is cleared, so notes made by that closing do not
// reach the new run. The zone goes back to 0 and the fix object is replaced, so SetZoneHours has
// to be called after this, not before. Clearing the opened flags lets the next blocks try their
// files again.
void DownloadOutputs::Reset() {
    CloseFiles();
    notWritten_.clear();
    gps_.zoneHours = 0;
    gps_.fixTime = VRT64(0);
    gps_.lastDatum.clear();
    gps_.opened = false;
    elk_.opened = false;
    readings_.time = VRT64(0);
    status_.failed = false;
    gps_.fix = std::make_unique<GPSfix>();
    readings_.th.reset();
    readings_.voltage.reset();
    sensorDump_.file.reset();
    readings_.thOpen = readings_.voltageOpen = sensorDump_.open = false;
    readings_.thPending = readings_.voltPending = false;
}

// Keeps the first reason for each output, since CloseFiles may name one that already failed
// earlier. The colon and blank belong to the comparison, so a name that merely begins like another
// is not taken for it.
void DownloadOutputs::NoteNotWritten(const std::string& name, const std::string& why) {
    const std::string lead = name + ": ";
    for (const std::string& earlier : notWritten_)
        if (earlier.compare(0, lead.size(), lead) == 0) return;
    notWritten_.push_back(lead + why);
}

bool DownloadOutputs::OpenStatus(std::string& message) {
    names_.statusPath = out_ + "status.txt";
    if (v_.makeStatus) {
        RegularFile::Failure why = RegularFile::Failure::None;
        status_.file = RegularFile::OpenAppendStream(names_.statusPath, &why);
        if (!status_.file) {
            const std::string reason = why == RegularFile::Failure::NotRegular
                                           ? RegularFile::NotRegularText(names_.statusPath)
                                           : ErrorText(errno, "cannot be opened");
            ask_.Warn("Status file open failed\n" + reason);
            message = "Status file open failed: " + reason;
            return false;
        }
        // The buffer is kept from run to run. It must exist and be empty before the header, whose
        // lines are gathered in it.
        if (!status_.piece) status_.piece = std::make_unique<char[]>(kStatusPiece + kShortLine + 3);
        status_.used = 0;
        WriteStatusHeader();
    }
    return true;
}

void DownloadOutputs::SetZoneHours(double hours) {
    gps_.zoneHours = hours;
    gps_.fix->SetZoneHours(gps_.zoneHours);
}

void DownloadOutputs::CloseFiles(bool complete) {
    // The text outputs of a run that ended as it should replace older files;
    // those of a stopped or failed run are cut: they go nowhere (an older
    // file stays whole) and are named.
    const auto cut = [this](const char* name, const std::string& target) {
        std::string why = stop_ && stop_->load() ? "the download was stopped before it was whole"
                                                 : "the download was aborted before it was whole";
        if (RegularFile::Exists(target)) why += "; the older file is kept";
        NoteNotWritten(name, why);
    };
    const auto closeText = [this, complete, &cut](std::FILE*& file, std::unique_ptr<FileReplace>& replace,
                                                  const char* name) {
        if (file && replace) {
            // Buffered text may reach the disk only at fclose, so its result decides whether the
            // new file may replace the older one.
            const bool closed = std::fclose(file) == 0;
            if (!closed) {
                NoteNotWritten(name, ErrorText(errno, "write error"));
                replace->Abort();
            } else if (!complete) {
                cut(name, replace->TargetPath());
                replace->Abort();
            } else if (replace->Commit() != FileReplace::Done) {
                NoteNotWritten(name, ErrorText(errno, "write error"));
            }
        } else if (file) {
            std::fclose(file);  // its file was lost at a failed write, and named then
        }
        file = nullptr;
        replace.reset();
    };
    closeText(gps_.file, gps_.replace, "gps.txt");
    closeText(elk_.file, elk_.replace, "Elk.txt");
    // True when the file is in place.
    const auto closeTable = [this, complete, &cut](ViretaTextFile* file, bool& open, const char* name) {
        if (!file || !open) return false;
        // The flag is cleared first, so a later call, such as the one in Reset, leaves this table
        // alone.
        open = false;
        if (!complete) {
            cut(name, file->GetPath());
            file->AbandonWrite();
            return false;
        }
        if (file->CloseWrite() == 0) return true;
        NoteNotWritten(name, file->GetLastError());
        return false;
    };
    closeTable(readings_.th.get(), readings_.thOpen, "Moistrix.txt");
    closeTable(readings_.voltage.get(), readings_.voltageOpen, "Voltage.txt");
    // The path is dropped when the dump did not get into place, which makes RenameOutputs pass
    // over it.
    if (sensorDump_.open && !closeTable(sensorDump_.file.get(), sensorDump_.open, kSensorDumpName))
        names_.sensorDumpPath.clear();
    // The status file is closed last, so that failures met while closing the other outputs can
    // still be listed in it.
    if (status_.file) {
        if (!notWritten_.empty()) {
            std::string line = "Not written:";
            for (const std::string& output : notWritten_) line += "\n  " + output;
            Log(line);
        }
        // The gathered piece lies outside the stream's own buffer, so fclose alone would lose it.
        FlushStatus();
        if (std::fclose(status_.file) != 0) status_.failed = true;
        status_.file = nullptr;
    }
}

// Builds the whole line in a reused string, then copies it into the piece in slices, flushing
// whenever the piece is full. With 10 bytes free, a line of 25 bytes puts 10 in, flushes, and goes
// on with the other 15. The text must not refer to the aside string itself, which is cleared
// first. A switched-off status file counts as success, an earlier write failure does not. A zero
// time leaves the stamp out.
bool DownloadOutputs::LogAside(std::string_view text, VRT64 t) {
    if (!v_.makeStatus || !status_.file || status_.failed) return !status_.failed;
    std::string& aside = status_.aside;
    aside.clear();
    if (t.GetValue() != 0) stamps_.Append(aside, t);
    aside.append("  ").append(text).push_back('\n');
    // Through the piece, which goes to the file whenever it is full.
    std::string_view rest = aside;
    while (!rest.empty()) {
        // The count used must not exceed kStatusPiece here, or the unsigned difference would wrap
        // and the copy would overrun.
        const std::size_t n = std::min(rest.size(), kStatusPiece - status_.used);
        std::memcpy(status_.piece.get() + status_.used, rest.data(), n);
        status_.used += n;
        rest.remove_prefix(n);
        if (status_.used >= kStatusPiece && !FlushStatus()) return false;
    }
    return true;
}

// A failure sticks until Reset, and later pieces are then dropped. The fill count goes back to 0
// even then, so the buffer cannot overflow. The unlocked calls take no stream lock, so no other
// thread may use this stream at the same time.
bool DownloadOutputs::FlushStatus() {
    const std::size_t used = status_.used;
    if (status_.file && !status_.failed && used != 0 &&
        (fwrite_unlocked(status_.piece.get(), 1, used, status_.file) != used || ferror_unlocked(status_.file)))
        status_.failed = true;
    status_.used = 0;
    return !status_.failed;
}

// Empties the piece and then the stream's buffer, so that a write failure shows in the failed flag
// while the file is still open.
void DownloadOutputs::FinishStatus() {
    // The status file is written in large pieces: its last piece may fail.
    if (status_.file && (!FlushStatus() || std::fflush(status_.file) != 0 || std::ferror(status_.file)))
        status_.failed = true;
}

bool DownloadOutputs::WriteStatusHeader() {
    auto flag = [](const char* name, int on) { return std::string(name) + (on ? "= True" : "= False"); };
    std::string description, comments, legal, version, product;
    GetVersionInfo(description, comments, legal, version, product);
    Log(Printf("\nPontrix version: %s\n", version.c_str()));
    Log(Printf("AutoDivRat        = %d", v_.autoDivRat));
    Log(Printf("AutoMaxTBC        = %d", v_.autoMaxTBC));
    Log(Printf("AutoLineLength    = %d", v_.autoLineLength));
    Log(Printf("AutoSmooth        = %d", v_.autoSmooth));
    Log(flag("FolderPerNight    ", v_.doFolderPerNight));
    Log(flag("SaveDataFile      ", v_.doSaveDataFile));
    Log(flag("Make WAV,GPS etc  ", v_.makeOther));
    Log(flag("Make Status       ", v_.makeStatus));
    Log(flag("Make Vireta       ", v_.makeVireta));
    Log(flag("SaveOnCal         ", v_.doSaveOnCal));
    Log(flag("UseAuto           ", v_.doUseAuto));
    Log(flag("Make ZCA          ", v_.makeZCA));
    static const char* const kTypes[] = {"Raw", "5m synch", "40T10k"};
    // Another type would index outside the table, so its line is left out.
    if (v_.zcaType >= 0 && v_.zcaType <= 2) Log(std::string("ZCA type          = ") + kTypes[v_.zcaType]);
    Log("Input File        = " + v_.filePath);
    return Log("Output Folder     = " + out_);
}

bool DownloadOutputs::GpsBlock(const std::uint8_t* block, int version, std::uint32_t sector, VRT64& fixTime) {
    // The flag records the attempt, not its success: a file that could not be opened is not tried
    // again, and each further block is only logged.
    if (!gps_.opened) {
        gps_.opened = true;
        gps_.replace = std::make_unique<FileReplace>();
        gps_.file = gps_.replace->BeginStream(out_ + "gps.txt");
        if (!gps_.file) NoteNotWritten("gps.txt", gps_.replace->GetLastError());
    }
    if (!gps_.file) {
        Log(Printf("Couldn't open GPS file,Sector %lu", static_cast<unsigned long>(sector)));
        return false;
    }
    // Cleared for each block, so the caller gets 0 when no position in it could be read. When
    // several can be read, the last one counts.
    gps_.fixTime = VRT64(0);
    if ((version == 1 || version == 2) && WriteGpsText(block, version) != 0)
        Log(Printf("Corrupt GPS sector, Sector %lu", static_cast<unsigned long>(sector)));
    fixTime = gps_.fixTime;
    return true;
}

// A block is a row of groups, each with a 10-character datum, a 6-digit date and two position
// texts. Version 1 has 2 groups of 96 bytes (192 in all), version 2 has 4 of 120 (480). The result
// is -1 only when writing failed; a position that cannot be read does not end the loop.
int DownloadOutputs::WriteGpsText(const std::uint8_t* block, int version) {
    const int groups = version == 1 ? 2 : 4;
    const int textBytes = version == 1 ? 40 : 52;
    const int groupBytes = 16 + 2 * textBytes;
    for (int g = 0; g < groups; ++g) {
        const std::uint8_t* h = block + g * groupBytes;
        std::string datum(10, ' ');
        // Bytes with the top bit set turn into blanks, so the datum keeps its ten characters and
        // can be compared with the last one.
        for (int i = 0; i < 10; ++i) datum[static_cast<std::size_t>(i)] = (h[i] & 0x80) ? ' ' : static_cast<char>(h[i]);
        bool dateValid = true;
        for (int i = 10; i < 16; ++i) dateValid = dateValid && h[i] >= '0' && h[i] <= '9';
        VRT64 date(0);
        if (dateValid) {
            // The digits are day, month and year: "150823" is 15 August 2023.
            const int day = (h[10] - '0') * 10 + h[11] - '0', month = (h[12] - '0') * 10 + h[13] - '0',
                      year = 2000 + (h[14] - '0') * 10 + h[15] - '0';
            date.SetDate(year, month, day);
            VRT64 floor;
            floor.SetDate(2000, 1, 1);
            // The date must lie after 1 January 2000; that day itself is refused.
            dateValid = date != VRT64::Invalid && date.GetValue() > floor.GetValue();
        }
        for (int k = 0; k < 2; ++k) {
            GPSfix& f = *gps_.fix;
            f.Clear();
            f.flags &= ~GPSfix::DateValid;
            std::string trimmed = datum;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            f.SetDatum(trimmed);
            if (dateValid) f.SetDate(date);
            PositionText p;
            const char* text = reinterpret_cast<const char*>(h + 16 + k * textBytes);
            char copy[64] = {};
            // The parser looks at no more than 40 characters, so the last 12 of a version 2 text
            // are not used.
            std::memcpy(copy, text, static_cast<std::size_t>(std::min(textBytes, 40)));
            if (ParsePositionText(copy, version, p)) {
                f.SetLatitude(p.latitude, p.latHemisphere);
                f.SetLongitude(p.longitude, p.lonHemisphere);
                f.SetAltitude(p.altitude);
                f.SetTimeOfDay(p.timeOfDay);
                gps_.fixTime = f.fixTime;
            }
            int r = 0;
            if (!gps_.lastDatum.empty() && gps_.lastDatum == datum) {
                // Same datum as the lines before: points only.
            } else {
                // A blank datum is stored as ten blanks, so an empty string can only mean that
                // nothing was written yet in this run. The preamble therefore goes out once, while
                // the datum lines come back at each change.
                const bool first = gps_.lastDatum.empty();
                gps_.lastDatum = datum;
                if (first)
                    r |=
                        std::fprintf(gps_.file, "\nS DateFormat=yyyy-mm-d\nS Timezone=%d\nS Units=M,M\nS SymbolSet=1\n",
                                     static_cast<int>(gps_.zoneHours)) < 0;
                r |= std::fprintf(gps_.file, "\nH R\n") < 0;
                const std::string line = f.FormatDatumLine();
                if (!line.empty()) r |= std::fprintf(gps_.file, "%s\n", line.c_str()) < 0;
                r |= std::fprintf(gps_.file, "%s\n", f.FormatTrackpointLine(0).c_str()) < 0;
            }
            const std::string point = f.FormatTrackpointLine(1);
            if (!point.empty()) r |= std::fprintf(gps_.file, "%s\n", point.c_str()) < 0;
            if (r || std::ferror(gps_.file)) {
                // gps.txt is lost. Its room goes back at once, to the
                // outputs still to come; the blocks are still read, into
                // nothing, for the GPS correction.
                NoteNotWritten("gps.txt", ErrorText(errno, "write error"));
                gps_.replace.reset();
                // With the replacement gone, CloseFiles just closes this stream. If freopen fails
                // it returns null, which GpsBlock treats as a file that is not open.
                gps_.file = std::freopen("/dev/null", "wb", gps_.file);
                return -1;
            }
        }
    }
    return 0;
}

// Appends 480 bytes of the dump unchanged, so the caller must supply at least that many. As with
// the GPS text, the file is tried once in a run; after a failed open or write, later dumps are
// dropped silently.
void DownloadOutputs::WriteElkText(const std::uint8_t* dump) {
    if (!elk_.opened) {
        elk_.opened = true;
        elk_.replace = std::make_unique<FileReplace>();
        elk_.file = elk_.replace->BeginStream(out_ + "Elk.txt");
        if (!elk_.file) NoteNotWritten("Elk.txt", elk_.replace->GetLastError());
    }
    if (elk_.file && (std::fwrite(dump, 1, 480, elk_.file) != 480 || std::ferror(elk_.file))) {
        // Elk.txt is lost; its room goes back at once, to the outputs still
        // to come.
        NoteNotWritten("Elk.txt", ErrorText(errno, "write error"));
        std::fclose(elk_.file);
        elk_.file = nullptr;
        elk_.replace.reset();
    }
}

void DownloadOutputs::WriteMoistrixText(const std::uint8_t* dump, VRT64 epoch) {
    // The sensor dump gets a name of its own in the output folder: the
    // readings of the second pass are "Moistrix.txt". The file is open
    // from the first dump to the end of the run, which puts it in place.
    if (!sensorDump_.file) {
        sensorDump_.file = std::make_unique<ViretaMoistrixFile>();
        sensorDump_.file->Create(out_ + kSensorDumpName, 8, true, true);
        sensorDump_.open = sensorDump_.file->OpenForWrite() == 0;
        if (!sensorDump_.open)
            NoteNotWritten(kSensorDumpName, sensorDump_.file->GetLastError());
        else
            names_.sensorDumpPath = out_ + kSensorDumpName;
    }
    // The file object exists even when opening failed, so later dumps end here instead of trying
    // again.
    if (!sensorDump_.open) return;
    ViretaMoistrixFile& file = *sensorDump_.file;
    // The dump is read as 28 lines of 16 bytes, the last starting at 432, so 448 bytes must be
    // readable. A time line starts a record, and the inner loop gathers the sensor lines after it.
    // The outer loop then passes over those same lines, as they lack the time line's marks.
    for (int line = 0; line <= 432; line += 16) {
        const std::uint8_t* l = dump + line;
        if (!(l[0] == 0xFA && l[1] == 0x05 && l[7] == 0xFF)) continue;
        // The day count is little-endian: bytes 0x2C, 0x01 give 300. It is widened to 64 bits
        // below because 65535 days in seconds do not fit in 32.
        const int second = l[2], minute = l[3], hour = l[4], day = l[5] | l[6] << 8;
        file.SetTime(epoch + ((static_cast<std::int64_t>(day) * 24 + hour) * 60 + minute) * 60 * VRT64::Second +
                     second * VRT64::Second);
        int sensor = 1;
        bool any = false;
        for (int next = line + 16; next <= 432; next += 16) {
            const std::uint8_t* s = dump + next;
            if (s[0] == 'N') continue;
            if (s[0] != 'S') break;
            if (s[14] != 's' || s[15] != '\r') continue;
            const int letter = s[1] - 'a' + 1;
            // Sensors must come in rising order; a repeated or earlier letter, or one past h, is
            // ignored.
            if (letter < sensor || letter > 8) continue;
            // Fills the sensors that were passed over: when line c follows line a, sensor 2 gets
            // -10000 for both values.
            for (; sensor < letter; ++sensor) {
                file.SetTemperature(sensor, -10000);
                file.SetHumidity(sensor, -10000);
            }
            char text[17] = {};
            std::memcpy(text, s, 16);
            char c = 0;
            unsigned x[6] = {};
            double t = -10000, rh = -10000;
            // All seven fields must be read and both checksums must match, or both values stay at
            // -10000. Each value is sent low byte first, while the checksum takes the high byte
            // first, hence the swapped arguments.
            if (std::sscanf(text, "S%1c%2X%2X%2X%2X%2X%2Xs", &c, &x[0], &x[1], &x[2], &x[3], &x[4], &x[5]) == 7 &&
                SensorCrc8(0, 3, static_cast<std::uint8_t>(x[1]), static_cast<std::uint8_t>(x[0])) == x[2] &&
                SensorCrc8(0, 5, static_cast<std::uint8_t>(x[4]), static_cast<std::uint8_t>(x[3])) == x[5]) {
                // Bytes 0x64, 0x19 make 6500, which is 25 C. At that temperature the last term of
                // the humidity formula is zero, so a raw humidity of 1000 gives 40.5 - 4 - 2.8 =
                // 33.7.
                t = (x[1] * 256 + x[0]) * 0.01 - 40;
                const double so = x[4] * 256.0 + x[3];
                rh = 0.0405 * so - 4 - 0.0000028 * so * so + (0.01 + 0.00008 * so) * (t - 25);
            }
            file.SetTemperature(sensor, t);
            file.SetHumidity(sensor, rh);
            ++sensor;
            any = true;
        }
        for (int i = sensor; i <= 8; ++i) {
            file.SetTemperature(i, -10000);
            file.SetHumidity(i, -10000);
        }
        // A record needs at least one accepted sensor line; one with a bad checksum counts too and
        // leaves -10000 in the row.
        if (any && file.WriteRecord() != 0) {
            // The file is lost (the write closed it): nothing to rename.
            NoteNotWritten(kSensorDumpName, ErrorText(errno, "write error"));
            sensorDump_.open = false;
            names_.sensorDumpPath.clear();
            return;
        }
    }
}

// A new timestamp ends the set of readings before it. The pending rows were given their time when
// their readings came, so they are written under the earlier one. CloseFiles does not write
// pending rows, so the last set needs its own call of WriteReadingRows before it.
void DownloadOutputs::ReadingTime(VRT64 t) {
    readings_.time = t;
    Log("Timestamp for Temp, Humidity or Voltage");
    if (v_.makeOther) WriteReadingRows();
}

void DownloadOutputs::OnTempHumidity(const CardSectorDecoder& d) {
    // The value is in hundredths of a degree, and negative temperatures are held 256 higher: 25100
    // gives 251, which becomes -5.
    double t = d.value2 / 100.0;
    if (t > 127) t -= 256;
    const double h = d.value3 / 100.0;
    const int channel = d.value1 + 1;
    std::string line = ChannelLine(channel);
    AppendReading(line, "Temp= ", InRangeTemperature(t), t, 1, " C");
    line += ", ";
    AppendReading(line, "Humidity= ", InRangeHumidity(h), h, 1, " %");
    Log(line);
    if (!v_.makeOther) return;
    // The table is made at the first reading, and its columns are fixed from channels_ then, so
    // the channels must be known before. If opening fails, the object stays and readings are still
    // put into it, but WriteReadingRows passes it over.
    if (!readings_.th) {
        readings_.th = std::make_unique<ViretaMoistrixFile>();
        readings_.th->Create(out_ + "Moistrix.txt", channels_.maxThChannel, channels_.anyTemperature,
                             channels_.anyHumidity);
        readings_.thOpen = readings_.th->OpenForWrite() == 0;
        if (!readings_.thOpen) NoteNotWritten("Moistrix.txt", readings_.th->GetLastError());
    }
    readings_.th->SetTime(readings_.time);
    // Set for an unavailable value as well, so its time still gets a row.
    readings_.thPending = true;
    if (InRangeTemperature(t)) readings_.th->SetTemperature(channel, t);
    if (InRangeHumidity(h)) readings_.th->SetHumidity(channel, h);
}

void DownloadOutputs::OnVoltage(const CardSectorDecoder& d) {
    // The value is in thousandths: 3700 gives 3.7, logged as 3.70. The table follows the same
    // scheme as the one for temperature and humidity.
    const double v = d.value2 / 1000.0;
    const int channel = d.value1 + 1;
    std::string line = ChannelLine(channel);
    AppendReading(line, "Voltage= ", InRangeVoltage(v), v, 2, "");
    Log(line);
    if (!v_.makeOther) return;
    if (!readings_.voltage) {
        readings_.voltage = std::make_unique<ViretaVoltageFile>();
        readings_.voltage->WriteHeader(out_ + "Voltage.txt", channels_.maxVoltChannel);
        readings_.voltageOpen = readings_.voltage->OpenForWrite() == 0;
        if (!readings_.voltageOpen) NoteNotWritten("Voltage.txt", readings_.voltage->GetLastError());
    }
    readings_.voltage->SetRowTime(readings_.time);
    readings_.voltPending = true;
    if (InRangeVoltage(v)) readings_.voltage->SetVoltage(channel, v);
}

void DownloadOutputs::WriteReadingRows() {
    // A row is pending once a reading came after the last row.
    if (readings_.thOpen && readings_.thPending && readings_.th->WriteRecord() != 0)
        NoteNotWritten("Moistrix.txt", ErrorText(errno, "write error"));
    if (readings_.voltageOpen && readings_.voltPending && readings_.voltage->WriteRow() != 0)
        NoteNotWritten("Voltage.txt", ErrorText(errno, "write error"));
    // Cleared after a failed write too, so the same row is not tried again at the next timestamp.
    readings_.thPending = readings_.voltPending = false;
}

// Builds one common name and moves the outputs to it one by one; a failed rename is reported and
// the next is still tried. Each stored path changes only after its rename succeeded, so it keeps
// naming the file that exists.
void DownloadOutputs::RenameOutputs(const ClockSpan& clocks) {
    if (names_.renameBase.empty()) names_.renameBase = out_ + (names_.idName.empty() ? std::string() : names_.idName);
    const auto correction = static_cast<std::int64_t>(clocks.gpsCorrection);
    // The stamps are appended to the stored base, so a second call without resetting it would add
    // them twice. The correction is taken off both clocks, in whole units since the cast drops its
    // fraction.
    names_.renameBase += " " + (clocks.firstClock - correction).Format("YYMMDD-hhmm") + " " +
                         (clocks.LastClockThatHolds() - correction).Format("YYMMDD-hhmm");
    if (!names_.copyPath.empty()) {
        const std::string to = names_.renameBase + ".dat";
        if (NoReplaceFile::Rename(names_.copyPath, to) == NoReplaceFile::Done)
            names_.copyPath = to;
        else
            ask_.Ask("Couldn't rename DAT file", DownloadAsker::Buttons::OkCancel);
    }
    if (v_.makeStatus) {
        // A status file of that name is another download's record: it is
        // kept, and this one keeps its working name.
        const std::string to = names_.renameBase + " status.txt";
        const NoReplaceFile::Result r = NoReplaceFile::Rename(names_.statusPath, to);
        if (r == NoReplaceFile::Done)
            names_.statusPath = to;
        else
            ask_.Warn(r == NoReplaceFile::Exists ? "Couldn't rename to existing status file"
                                                 : "Couldn't rename status file");
    }
    // The path is empty when no dump was opened or when it was lost while writing or closing.
    if (!names_.sensorDumpPath.empty()) {
        const std::string to = names_.renameBase + " moistrix.txt";
        if (NoReplaceFile::Rename(names_.sensorDumpPath, to) == NoReplaceFile::Done)
            names_.sensorDumpPath = to;
        else
            ask_.Warn("Couldn't rename moistrix file");
    }
}
