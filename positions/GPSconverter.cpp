/*
 * Turns one input into one text output, record by record or line by line. Run checks the kind
 * pair, opens the input and then the output, and enters one of three loops: PDA records to GPSU
 * lines through a GPSfix, PDA records to table rows, or GPSU lines to coordinate pairs. The loops
 * write through TextOut, ask Stopped before they handle an item and look at TextOut::Failed after
 * writing one. Once the output is begun, ending the run passes through Finish or Abort, which
 * settles whether the target file is replaced.
 */
#include "positions/GPSconverter.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"
#include "positions/GPSfix.h"
#include "positions/PdaRecord.h"

namespace {

// The text output: line feeds become CR LF; a failed write sticks.
class TextOut {
public:
    bool Begin(const std::string& path) {
        file_ = replace_.BeginStream(path);
        return file_ != nullptr;
    }
    // Drops the text once a write has failed, so a caller may write several pieces in a row and
    // ask Failed() once afterwards. The count is checked against the converted text, not the text
    // passed in.
    void Write(const std::string& text) {
        if (!file_ || failed_) return;
        const std::string disk = TextRules::WithCrLf(text);
        if (std::fwrite(disk.data(), 1, disk.size(), file_) != disk.size()) failed_ = true;
    }
    bool Failed() const { return failed_; }
    // Keeps what was written unless a write failed; true when it is in place.
    bool Finish() {
        if (!file_) return false;
        // fclose writes out what stdio still buffers, so a full disk may show up only here. Its
        // result must be in failed_ before Commit is told whether to keep the file.
        if (std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
        return replace_.Commit({}, failed_) == FileReplace::Done && !failed_;
    }
    void Abort() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        replace_.Abort();
    }
    // Leaving without Finish, by an early return or an exception, gives up the output. After
    // Finish file_ is null, so the stream is not closed twice.
    ~TextOut() { Abort(); }

private:
    FileReplace replace_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

std::string ZoneText(double zoneHours) { return TextRules::Printf("%d", static_cast<int>(zoneHours)); }

// A text line without its line end (LF or CR LF); false at the end or on
// an error (check ferror).
bool ReadTextLine(std::FILE* f, std::string& line) { return TextRules::ReadLine(f, line) == 1; }

}  // namespace

std::string GPSconverter::OutputPath(const std::string& source, int outputKind) {
    const char* suffix = outputKind == GpsuOutput    ? "_GPSU.txt"
                         : outputKind == TopoOutput  ? "_TOPO.txt"
                         : outputKind == ExcelOutput ? "_EXCEL.txt"
                                                     : nullptr;
    if (!suffix) return {};
    const std::string folder = PathString::FolderPart(source);
    std::string base = PathString(source).GetBaseName();
    // A GPSU source with the base name walk_GPSU is cut to walk, which gives walk_TOPO.txt and not
    // walk_GPSU_TOPO.txt.
    if (outputKind == TopoOutput)
        if (const std::size_t cut = base.find("_GPSU"); cut != std::string::npos) base.erase(cut);
    return folder + base + suffix;
}

void GPSconverter::Status(const std::string& text) {
    statusText = text;
    if (hooks.status) hooks.status(text);
}

bool GPSconverter::Stopped() {
    // The stop is asked for before pumping, so one that the pump brings about is seen at the next
    // record or line; the current one is still converted.
    if (hooks.stopRequested && hooks.stopRequested()) return true;
    if (hooks.pump) hooks.pump();
    return false;
}

int GPSconverter::Run(int inputKind, int outputKind, const std::string& source, double zoneHours, int thinning) {
    messageText.clear();
    written = 0;
    const bool pda = inputKind == PdaInput;
    if (!(pda && (outputKind == GpsuOutput || outputKind == ExcelOutput)) &&
        !(inputKind == GpsuInput && outputKind == TopoOutput)) {
        messageText = "Unknown conversion";
        Status("Unknown conversion - Aborted");
        return -1;
    }

    PdaRecordFile records;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> text(nullptr, &std::fclose);
    // The comma expression stores the opened stream in text and then tests text for null. The
    // input comes first, so a source that cannot be opened returns before an output is begun.
    if (pda ? !records.Open(source) : !(text.reset(RegularFile::OpenStream(source, "rb")), text)) {
        messageText = "Cannot open input file";
        Status("Couldn't open input file - Aborted");
        return -1;
    }
    outputPath = OutputPath(source, outputKind);
    TextOut out;
    if (!out.Begin(outputPath)) {
        messageText = "Cannot open output file";
        Status("Couldn't open output file - Aborted");
        return -1;
    }
    auto fileError = [&] {
        out.Abort();
        messageText = "File Error";
        Status("File Error - Aborted");
        return -1;
    };
    // A stop keeps the rows written so far and therefore goes through Finish; if that fails, the
    // result is -1 from fileError and not 0.
    auto stopped = [&] {
        if (!out.Finish()) return fileError();
        Status("Stopped by User");
        return 0;
    };
    auto counted = [&] {
        ++written;
        if (written % 10 == 0) Status(TextRules::Printf("Converted %7d position fixes", written));
    };

    if (outputKind == GpsuOutput) {
        GPSfix fix;
        fix.Clear();
        fix.SetDatum("WGS84");
        fix.SetZoneHours(zoneHours);
        out.Write("\nS DateFormat=yyyy-mm-d\nS Timezone=" + ZoneText(zoneHours) + "\nS Units=M,M\nS SymbolSet=1\n");
        out.Write("\nH R\n");
        out.Write(fix.FormatDatumLine());
        out.Write(fix.FormatTrackpointLine(0));
        PdaRecord r;
        int got;
        while ((got = records.Next(r)) == 1) {
            if (Stopped()) return stopped();
            fix.SetDate(r.Date());
            fix.SetTimeOfDay(static_cast<std::int64_t>(r.milliseconds) * VRT64::Millisecond);
            // A position the fix refuses gives no line: its validity alone
            // would let the refused value through.
            const bool placed = fix.SetLatitude(r.latitude < 0 ? -r.LatitudeDegrees() : r.LatitudeDegrees(),
                                                r.latitude < 0 ? 'S' : 'N') == 0 &&
                                fix.SetLongitude(r.longitude < 0 ? -r.LongitudeDegrees() : r.LongitudeDegrees(),
                                                 r.longitude < 0 ? 'W' : 'E') == 0;
            fix.SetAltitude(r.AltitudeMetres());
            fix.UpdateValid();
            // A record whose position was refused, or for which the formatter returns an empty
            // text, is neither written nor counted.
            const std::string line = placed ? fix.FormatTrackpointLine(1) : std::string();
            if (!line.empty()) {
                out.Write(line);
                counted();
            }
            if (out.Failed()) return fileError();
        }
        // Next gives 1 for each record; a negative result after the loop is a failure, and the
        // output is given up instead of passing as complete.
        if (got < 0) return fileError();
    } else if (outputKind == ExcelOutput) {
        GPSfix fix;
        fix.Clear();
        fix.SetDatum("WGS84");
        fix.SetZoneHours(zoneHours);
        out.Write("Excel compatible text file from GPS.VRG file stored in PDA\n");
        if (const std::string datum = fix.GetDatumName(); !datum.empty()) out.Write("Datum = " + datum + "\n");
        out.Write(
            "DateTimeFormat = yyyy-mm-dd hh:mm:ss\nLatitude = degrees North, Longitude = degrees East\n"
            "Altitude = metres ASL\nPDOP, HDOP, VDOP in metres\nTimezone = " +
            ZoneText(zoneHours) + "\n\n");
        out.Write(
            "            DateTime\t      Latitude\t      Longitude\t   Alt\t   Valid\t Nsats\t PDOP\t HDOP\t "
            "VDOP\n");
        const std::int64_t gap = thinning == FiveSeconds ? 5 * VRT64::Second
                                 : thinning == OneMinute ? 60 * VRT64::Second
                                                         : 0;
        bool any = false;
        VRT64 last;
        PdaRecord r;
        int got;
        while ((got = records.Next(r)) == 1) {
            if (Stopped()) return stopped();
            const VRT64 t = r.Time();
            // The gap is measured from the last row written, not the last record read: at five
            // seconds, records at 0, 3, 5, 9 and 10 s leave rows for 0, 5 and 10 s. The flag any
            // lets the first record through while last holds no row's time yet.
            if (gap > 0 && any && (t - last).GetValue() < gap) continue;
            const std::string when = t == VRT64(VRT64::Invalid) ? std::string() : t.Format("YYYY-MM-DD hh:mm:ss");
            out.Write(TextRules::Printf("%20s\t%14.6f\t%15.6f\t%6.0f\t%8s\t%6d\t%5.1f\t%5.1f\t%5.1f\t\n", when.c_str(),
                                        r.LatitudeDegrees(), r.LongitudeDegrees(), r.AltitudeMetres(),
                                        PdaRecord::FixText(r.fixKind), static_cast<int>(r.satellites), r.pdop / 10.0,
                                        r.hdop / 10.0, r.vdop / 10.0));
            counted();
            any = true;
            last = t;
            if (out.Failed()) return fileError();
        }
        if (got < 0) return fileError();
    } else {
        // Both offsets stay -1 until an F line names the columns, so point lines before it are
        // skipped. A later F line replaces both.
        long latColumn = -1, lonColumn = -1;
        std::string line;
        while (ReadTextLine(text.get(), line)) {
            if (Stopped()) return stopped();
            if (line.empty()) continue;
            if (line[0] == 'F') {
                // The offset of a heading in the column line is also the offset of the hemisphere
                // letter in the point lines below it. In the column line that GPSUfile defines,
                // these are 2 and 13.
                const std::size_t la = line.find("Latitude"), lo = line.find("Longitude");
                latColumn = la == std::string::npos ? -1 : static_cast<long>(la);
                lonColumn = lo == std::string::npos ? -1 : static_cast<long>(lo);
                continue;
            }
            if ((line[0] != 'T' && line[0] != 'W') || latColumn < 0 || lonColumn < 0) continue;
            // The text after the hemisphere letter up to the next blank,
            // signed by the letter; false when the line has none there.
            auto coordinate = [&line](long column, const char* positive, const char* negative, std::string& out) {
                if (static_cast<std::size_t>(column) >= line.size()) return false;
                const char h = line[static_cast<std::size_t>(column)];
                const bool neg = h == negative[0] || h == negative[1];
                if (!neg && h != positive[0] && h != positive[1]) return false;
                const std::size_t from = static_cast<std::size_t>(column) + 1;
                const std::size_t blank = line.find(' ', from);
                if (blank == std::string::npos) return false;
                // The digits are copied as text, so nothing is rounded: W5.25 followed by a blank
                // gives -5.25.
                out = (neg ? "-" : "") + line.substr(from, blank - from);
                return true;
            };
            std::string lat, lon;
            if (!coordinate(latColumn, "Nn", "Ss", lat) || !coordinate(lonColumn, "Ee", "Ww", lon)) continue;
            out.Write(lat + "\t" + lon + "\t\n");
            counted();
            if (out.Failed()) return fileError();
        }
        // ReadTextLine returns false at the end of the file and on an error alike; ferror tells
        // them apart.
        if (std::ferror(text.get())) return fileError();
    }
    if (!out.Finish()) return fileError();
    Status(pda ? "Operation successful" : "Conversion successful");
    return 1;
}
