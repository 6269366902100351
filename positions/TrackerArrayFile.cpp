// The microphone position file and the array definition file: the reader
// (Tracker::LoadArrayFile) that obeys their lines in file order, and the
// writer of array definition files.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "positions/CLocaleScope.h"
#include "core/TextRules.h"
#include "positions/Tracker.h"
#include "positions/TrackerTextFile.h"

namespace {

// Shown when the constructor could not get its tables (n_ is 0), before any path or member is
// touched.
const char* const kMemoryMessage = "Memory allocation for Tracker storage has failed";
// Either title is accepted as a prefix of the first line, so text after it does not matter.
// SaveArrayDefinition writes the second one, which is what lets a saved array be loaded again.
const char* const kMicPosTitle = "T\tMicrophone Position File";
const char* const kArrayTitle = "T\tArray Definition File";

// Tabs of the line once trailing blanks and tabs are removed.
int CountTabs(const std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    int tabs = 0;
    for (std::size_t k = 0; k < end; ++k) tabs += line[k] == '\t' ? 1 : 0;
    return tabs;
}

using Fmt = TrackerTextFile;

}  // namespace

// Obeys the file line by line, so each line works on what the lines above it have stored:
// distances must precede the F line that solves them, and positions must precede the R line that
// references them. A failed F or three-field R line ends the reading there, without the closing
// summary or the warnings. Channels already read keep their data in that case.
int Tracker::LoadArrayFile(const std::string& path) {
    if (!HasStorage()) {
        Message(kMemoryMessage, true);
        return -256;
    }
    // Drops a request left over from an earlier run; one made before this point has no effect on
    // this load.
    abort_.store(0);
    TrackerTextFile file;
    if (!file.OpenRead(path)) {
        Message("Cannot open microphone position file", true);
        return -256;
    }
    std::string info;
    // The report is switched over once the file has opened, so a path that cannot be opened leaves
    // the array, the report path and the old report as they were. The old report must be deleted
    // because WriteInfoLine appends. For example, "Site.v2.txt" reports to "Site_Info.txt".
    if (InfoPathFor(path, info)) {
        infoPath_ = info;
        RemoveFile(info);
    }
    // Comes before the title check, so a file with a wrong title still costs the array that was
    // loaded before.
    ClearArray();

    auto fileError = [&]() {
        file.Close();
        WriteInfoLine("*** ERROR! *** Mic Position file error");
        Message("Error reading microphone position file", true);
        return -256;
    };

    std::string line;
    int r = file.ReadLine(line);
    if (r < 0) return fileError();
    // An empty file gives r == 0 and passes this test; the loop is then skipped and the load ends
    // normally with no microphones and result 0.
    if (r == 1 && !TextRules::StartsWith(line, kMicPosTitle) && !TextRules::StartsWith(line, kArrayTitle)) {
        file.Close();
        Message("Not a mic position or array file", true);
        return -256;
    }
    WriteInfoLine("");
    WriteInfoLine("Loading MicPos file");
    // sscanf and printf-style formatting take the decimal mark from the current locale, so this
    // must be in force before the first number is parsed. It lasts to the end of the load,
    // including the summary.
    CLocaleScope cLocale;
    // The test of r keeps ReadLine from being called again after an end of file at the title.
    // Inside the loop, r becomes 0 at the end and negative on an error, which is sorted out after
    // it.
    while (r == 1 && (r = file.ReadLine(line)) == 1) {
        // Checked after a line is read and before it is obeyed, so a request made during a long
        // solve takes effect when that solve has returned. If it arrives during the last line, the
        // load finishes as usual.
        if (abort_.load()) {
            file.Close();
            arrayReady_ = 0;
            WriteInfoLine("");
            WriteInfoLine("Aborted by user");
            return -1;
        }
        // Blank lines and lines over 255 characters are passed over without a word in the report.
        // It also guarantees that line[0] exists for ObeyArrayLine.
        if (line.size() < 3 || line.size() > 255) continue;
        const int result = ObeyArrayLine(line, file);
        // The line's handler has already closed the file, cleared the ready flag and written the
        // reason.
        if (result != 1) return result;
    }
    if (r < 0) return fileError();
    file.Close();

    WriteArrayEnd();
    int referenced = 0, oriented = 0;
    for (int k = 1; k <= n_; ++k) {
        referenced += Ch(k).referenced ? 1 : 0;
        oriented += Ch(k).oriented ? 1 : 0;
    }
    if (referenced != n_)
        Message("WARNING - not all microphones have position data.\n\nCheck MicPos_Info file for details.\n", false);
    if (oriented != n_)
        Message("WARNING - not all microphones have orientation data.\n\nCheck MicPos_Info file for details.\n", false);
    // Replaces the flag that an R line set: a frame established on four microphones counts as
    // ready during the load, yet ends as 0 here.
    arrayReady_ = referenced >= 5 ? 1 : 0;
    return arrayReady_;
}

// Summarises the flags the lines have set, then lists the oriented microphones with their stored
// radians turned back into degrees. It changes nothing in the array.
void Tracker::WriteArrayEnd() {
    int exist = 0, withZ = 0, resolved = 0, referenced = 0, oriented = 0;
    for (int k = 1; k <= n_; ++k) {
        const TrackerChannel& c = Ch(k);
        exist += c.exists ? 1 : 0;
        withZ += c.withZ ? 1 : 0;
        resolved += c.resolved ? 1 : 0;
        referenced += c.referenced ? 1 : 0;
        oriented += c.oriented ? 1 : 0;
    }
    WriteInfoLine("");
    WriteInfoLine(Fmt::Format("Microphones: Exist= %d, WithZ %d, Resolved %d, Referenced %d, Oriented %d", exist, withZ,
                              resolved, referenced, oriented));
    WriteInfoLine("Orientations:");
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).oriented)
            WriteInfoLine(Fmt::Format("Mic %d Elevation %.1lf Azimuth %.1lf degrees", k,
                                      Ch(k).elevation * kDegreesPerRadian, Ch(k).azimuth * kDegreesPerRadian));
}

// 1 to go on; a negative result ends the file with that code (the file has
// been closed and the report written).
int Tracker::ObeyArrayLine(const std::string& line, TrackerTextFile& file) {
    const char* text = line.c_str();
    int i = 0, j = 0;
    double v = 0.0, x = 0.0, y = 0.0, z = 0.0;
    // Letters are case-sensitive, and a line starting with another letter is ignored, so free
    // remarks can stand in the file. Malformed D, x, y, z and Q lines are dropped without a
    // report, unlike the remaining kinds.
    switch (line[0]) {
    case 'D':
        if (std::sscanf(text, "D\t%d\t%d\t%lf", &i, &j, &v) == 3) SetDistance(i, j, v);
        return 1;
    case 'x':
        if (std::sscanf(text, "x\t%d\t%lf", &i, &v) == 2) SetMicX(i, v);
        return 1;
    case 'y':
        if (std::sscanf(text, "y\t%d\t%lf", &i, &v) == 2) SetMicY(i, v);
        return 1;
    case 'z':
        if (std::sscanf(text, "z\t%d\t%lf", &i, &v) == 2) SetMicZ(i, v);
        return 1;
    case 'M':
        if (std::sscanf(text, "M\t%d\t%lf\t%lf\t%lf", &i, &x, &y, &z) != 4)
            WriteInfoLine("*** ERROR! *** Error in mic position line\n");
        else if (SetMicPosition(i, x, y, z) != 1)
            WriteInfoLine(Fmt::Format("*** ERROR! *** Error in position for mic %d\n", i));
        return 1;
    case 'F': return ObeyFixLine(line, file);
    case 'R': return ObeyReferenceLine(line, file);
    case 'P': ObeyPlaneLine(line); return 1;
    case 'Q':
        if (std::sscanf(text, "Q\t%lf\t%lf\t%lf", &x, &y, &z) == 3) SetTolerances(x, y, z);
        return 1;
    case 'O': ObeyOrientationLine(line); return 1;
    case 'A': ObeyAzimuthLine(line); return 1;
    case 'E': ObeyElevationLine(line); return 1;
    default: return 1;
    }
}

// Solves the array at once from the distances and coordinates given so far; D, x, y or z lines
// further down have no part in this solution. Both failures close the file here because
// LoadArrayFile returns their code directly.
int Tracker::ObeyFixLine(const std::string& line, TrackerTextFile& file) {
    int origin = 0, axis = 0, plane = 0;
    // 0 leaves a role unset (the solver then says which one is missing).
    auto role = [this](int channel) { return channel >= 0 && channel <= n_; };
    if (std::sscanf(line.c_str(), "F\t%d\t%d\t%d", &origin, &axis, &plane) != 3 || !role(origin) || !role(axis) ||
        !role(plane)) {
        WriteInfoLine("*** ERROR! *** Syntax error in F command\n");
        file.Close();
        arrayReady_ = 0;
        WriteInfoLine("");
        WriteInfoLine("Syntax Error");
        return -4;
    }
    originChannel_ = origin;
    axisChannel_ = axis;
    planeChannel_ = plane;
    // Applies the coordinates that the three roles fix, overriding earlier x and y lines: the
    // origin lies at x = y = 0 and the axis channel at x = 0. The plane channel keeps its values.
    if (origin) Ch(origin).x = Ch(origin).y = 0.0;
    if (axis) Ch(axis).x = 0.0;
    if (SolveMicPositions()) {
        WriteInfoLine("Mic Positions calculated successfully\n");
        return 1;
    }
    WriteInfoLine("*** ERROR! *** Mic Position calculation unsuccessful\n");
    file.Close();
    arrayReady_ = 0;
    WriteInfoLine("");
    WriteInfoLine("Cannot solve array");
    return -2;
}

// Two forms, told apart by their tabs: "R\t1\ty\t2" (3 tabs) puts the origin on microphone 1 with
// microphone 2 along +y, while "R\t0\t0\t1.5\ty\t2\t0" (6 tabs) puts it on a point and adds a
// turn. Failure of the first ends the load with -3; failure of the second, or another number of
// tabs, is reported and reading goes on.
int Tracker::ObeyReferenceLine(const std::string& line, TrackerTextFile& file) {
    const int tabs = CountTabs(line);
    int origin = 0, axisChannel = 0;
    char axis = 0;
    if (tabs == 3) {
        if (std::sscanf(line.c_str(), "R\t%d\t%c\t%d", &origin, &axis, &axisChannel) == 3 &&
            EstablishFrame(origin, axis, axisChannel)) {
            WriteInfoLine("Reference Frame established\n");
            arrayReady_ = 1;
            return 1;
        }
        WriteInfoLine("*** ERROR! *** Cannot establish Reference Frame\n");
        file.Close();
        arrayReady_ = 0;
        WriteInfoLine("");
        WriteInfoLine("Cannot reference array");
        return -3;
    }
    double x = 0.0, y = 0.0, z = 0.0, extra = 0.0;
    if (tabs == 6 &&
        std::sscanf(line.c_str(), "R\t%lf\t%lf\t%lf\t%c\t%d\t%lf", &x, &y, &z, &axis, &axisChannel, &extra) == 6 &&
        EstablishFrameAt(x, y, z, axis, axisChannel, extra)) {
        WriteInfoLine("Reference Frame established\n");
        arrayReady_ = 1;
        return 1;
    }
    WriteInfoLine("*** ERROR! *** Error in Reference Frame line\n");
    return 1;
}

// Takes "P", an optional offset, the side, then either channels to fit or "p" with three
// coefficients. "P\t0.5\t>\t1\t2\t3" fits a plane through microphones 1 to 3, raised by 0.5 m,
// with the bats above. "P\t<\tp\t0.1\t0\t2.5" sets z = 0.1 x + 2.5 with the bats below. An invalid
// line leaves the earlier plane in place, since nothing is stored until the line has been read
// completely.
void Tracker::ObeyPlaneLine(const std::string& line) {
    auto invalid = [this] { WriteInfoLine("*** ERROR! *** Plane definition error - invalid line"); };
    // Items between tabs; empty items (two tabs in a row, a trailing tab) are skipped.
    std::vector<std::pair<std::size_t, std::string>> items;
    // Start moves one past the tab found, or past the end of the line after the last item, which
    // ends the loop. Each item is kept with the position where it ends, so that the coefficients
    // can be read from the original line.
    for (std::size_t start = 0; start <= line.size();) {
        std::size_t end = line.find('\t', start);
        if (end == std::string::npos) end = line.size();
        if (end > start) items.emplace_back(end, line.substr(start, end - start));
        start = end + 1;
    }
    if (items.empty() || items[0].second != "P") return invalid();
    int side = 0;
    double offset = 0.0;
    std::vector<int> channels;
    for (std::size_t k = 1; k < items.size(); ++k) {
        const std::string& item = items[k].second;
        // Until the side is known, an item is a side mark or a number; of several numbers the last
        // counts. After it, items are channels or "p".
        if (side == 0) {
            if (item == "<") {
                side = -1;
            } else if (item == ">") {
                side = 1;
            } else if (std::sscanf(item.c_str(), "%lf", &offset) != 1) {
                return invalid();
            }
            continue;
        }
        if (item == "p") {
            double a = 0.0, b = 0.0, c = 0.0;
            // Reading starts at the tab behind "p", which %lf skips. The coefficients describe the
            // finished plane, so an offset given before the side is not applied to them.
            if (std::sscanf(line.c_str() + items[k].first, "%lf\t%lf\t%lf", &a, &b, &c) != 3) return invalid();
            planeA_ = a;
            planeB_ = b;
            planeC_ = c;
            planeSide_ = side;
            return;
        }
        int channel = 0;
        if (std::sscanf(item.c_str(), "%d", &channel) != 1 || !InRange(channel)) return invalid();
        channels.push_back(channel);
    }
    if (side == 0) return invalid();
    SetPlane(side, offset, channels);
}

void Tracker::ObeyOrientationLine(const std::string& line) {
    int channel = 0;
    double elevation = 0.0, azimuth = 0.0;
    if (std::sscanf(line.c_str(), "O\t%d\t%lf\t%lf", &channel, &elevation, &azimuth) == 3 &&
        SetOrientation(channel, elevation, azimuth) == 1) {
        WriteInfoLine(Fmt::Format("Mic %d Elevation %5.1lf Azimuth %5.1lf degrees\n", channel, elevation, azimuth));
    } else {
        WriteInfoLine("*** ERROR! *** Orientation error - invalid line\n");
    }
    // An explicit orientation also discards an azimuth that A lines have begun, whether or not
    // this line was valid.
    ClearAzimuthState();
}

// Completes what the A lines prepared: the pending azimuth and this elevation are stored together.
// The A lines must therefore come first and be for the same microphone. The azimuth state is
// cleared on every outcome, so after a rejected E line the A lines have to be given again.
void Tracker::ObeyElevationLine(const std::string& line) {
    int channel = 0;
    double elevation = 0.0;
    if (std::sscanf(line.c_str(), "E\t%d\t%lf", &channel, &elevation) != 2 || !InRange(channel)) {
        WriteInfoLine("*** ERROR! *** Elevation error - invalid line\n");
    } else if (!azimuthReady_) {
        WriteInfoLine(Fmt::Format("*** ERROR! *** Elevation, but azimuth not ready for mic %d\n", channel));
    } else if (channel != orientingMic_) {
        WriteInfoLine(
            Fmt::Format("*** ERROR! *** Elevation for wrong mic ( %d instead of %d )\n", channel, orientingMic_));
    } else {
        SetOrientation(channel, elevation, pendingAzimuth_);
        WriteInfoLine(
            Fmt::Format("Mic %d Elevation %5.1lf Azimuth %5.1lf degrees\n", channel, elevation, pendingAzimuth_));
    }
    ClearAzimuthState();
}

// Prepares the azimuth of one microphone for the E line that follows. It is given directly, aimed
// at another microphone or a spot beside one, or built up from distances: "A\t3\t1\t2.5",
// "A\t3\t2\t3.1", "A\t3\t<", then "E\t3\t10". Positions must already be referenced, as the angle
// refers to that frame. An error discards all that was collected.
void Tracker::ObeyAzimuthLine(const std::string& line) {
    const char* text = line.c_str();
    const int tabs = CountTabs(line);
    int channel = 0, other = 0;
    double value = 0.0;
    char letter = 0;

    auto fail = [this](const std::string& why) {
        WriteInfoLine(why);
        ClearAzimuthState();
    };
    auto invalid = [&] { fail("*** ERROR! *** Azimuth error - invalid line"); };
    // The messages are built when called and capture by reference, so they show the channel that
    // sscanf has read by then.
    auto noFrame = [&] { fail(Fmt::Format("*** ERROR! *** Don't have Reference frame for mic %d", channel)); };
    auto wrongMic = [&] {
        fail(Fmt::Format("*** ERROR! *** Azimuth for wrong mic ( %d instead of %d )", channel, orientingMic_));
    };

    // The number must be tried before the sign letters: "-5" is an azimuth of -5 degrees, whereas
    // a lone "-" fails as a number and falls to the next form. In the other order "-5" would be
    // taken for the letter "-".
    if (tabs == 2 && std::sscanf(text, "A\t%d\t%lf", &channel, &value) == 2) {
        // The azimuth itself (degrees).
        if (!InRange(channel)) return invalid();
        if (!Ch(channel).referenced) return noFrame();
        orientingMic_ = channel;
        pendingAzimuth_ = value;
        // strchr also finds the terminating zero of its string, hence the separate test of letter.
        azimuthReady_ = 1;
    } else if (tabs == 2 && std::sscanf(text, "A\t%d\t%c", &channel, &letter) == 2 && std::strchr("<>-+", letter) &&
               letter) {
        // Resolve the aiming spot from the distances given so far.
        if (!InRange(channel)) return invalid();
        if (!Ch(channel).referenced) return noFrame();
        // The distance lines set orientingMic_, so a sign letter without any distance before it is
        // refused as a wrong microphone ("instead of 0").
        if (channel != orientingMic_) return wrongMic();
        azimuthMode_ = letter == '<' ? -1 : letter == '>' ? 1 : letter == '-' ? -2 : 2;
        double azimuth = 0.0;
        if (!ResolveAzimuth(channel, azimuth))
            return fail(Fmt::Format("*** ERROR! *** No azimuth solution for mic %d", channel));
        pendingAzimuth_ = azimuth;
        azimuthReady_ = 1;
    } else if (tabs == 3 && std::sscanf(text, "A\t%d\t%d\t%lf", &channel, &other, &value) == 3) {
        // One distance from the aiming spot to another microphone.
        if (!InRange(channel) || !InRange(other)) return invalid();
        if (!Ch(channel).referenced) return noFrame();
        // Distances to one spot must all belong to one microphone; 0 means that none has been
        // started yet.
        if (orientingMic_ != 0 && channel != orientingMic_) return wrongMic();
        orientingMic_ = channel;
        // Indexed by the other microphone. A distance of 0 counts as unknown, and a repeated line
        // for the same pair replaces the earlier value.
        aziDistances_[static_cast<std::size_t>(other)] = value;
        // A new distance makes an earlier azimuth out of date; a sign-letter line has to resolve
        // it again before an E line is accepted.
        azimuthReady_ = 0;
    } else if (tabs == 3 && std::sscanf(text, "A\t%d\t%c\t%d", &channel, &letter, &other) == 3 && letter == '=') {
        // Straight at another microphone.
        if (!InRange(channel) || !InRange(other)) return invalid();
        if (!Ch(channel).referenced || !Ch(other).referenced) return noFrame();
        orientingMic_ = channel;
        AzimuthTo(channel, Ch(other).x, Ch(other).y, pendingAzimuth_);
        azimuthReady_ = 1;
    } else if (tabs == 4 && std::sscanf(text, "A\t%d\t%d\t%c\t%lf", &channel, &other, &letter, &value) == 4 &&
               std::strchr("LlRr", letter) && letter) {
        // At a spot beside another microphone, to its left or right as seen from this one.
        if (!InRange(channel) || !InRange(other)) return invalid();
        if (!Ch(channel).referenced || !Ch(other).referenced) return noFrame();
        orientingMic_ = channel;
        // The sign carries the side: left passes the value as it is, right negated, so "R" with
        // 0.2 gives -0.2.
        const Point spot = OffsetPoint(channel, other, (letter == 'L' || letter == 'l') ? value : -value);
        AzimuthTo(channel, spot.x, spot.y, pendingAzimuth_);
        azimuthReady_ = 1;
    } else {
        invalid();
    }
}

// Writes the finished result rather than the measurements: referenced positions as M lines, angles
// in degrees and the plane by its coefficients. Loading the file therefore needs no F, R or
// distance lines. Positions are rounded to the millimetre, and microphones that are not referenced
// are left out.
int Tracker::SaveArrayDefinition(const std::string& path) {
    saveError_.clear();
    if (path.empty()) {
        WriteInfoLine("Cannot save array - path not specified");
        saveError_ = "No file name given";
        return 0;
    }
    TrackerTextFile file;
    if (!file.Create(path)) {
        WriteInfoLine("Cannot open array definition file");
        saveError_ = file.LastError();
        return -1;
    }
    // From here on ok short-circuits, so after the first failed write nothing more is written.
    bool ok = file.Write("T\tArray Definition File\n\n");
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).referenced)
            ok =
                ok && file.Write(Fmt::Format("M\t%d\t%6.3lf\t%6.3lf\t%6.3lf\n", k, Ch(k).refX, Ch(k).refY, Ch(k).refZ));
    ok = ok && file.Write("\n");
    // Orientation lines follow the positions and are limited to the microphones that got an M line
    // above.
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).referenced && Ch(k).oriented)
            ok = ok && file.Write(Fmt::Format("O\t%d\t%6.3lf\t%6.3lf\n", k, Ch(k).elevation * kDegreesPerRadian,
                                              Ch(k).azimuth * kDegreesPerRadian));
    // The "p" form is used because the channels the plane was fitted through are not kept. Side -1
    // becomes "<" and 1 becomes ">", as ObeyPlaneLine reads them.
    if (planeSide_ != 0)
        ok = ok && file.Write(Fmt::Format("\nP\t%c\tp\t%6.3lf\t%6.3lf\t%6.3lf\n", planeSide_ < 1 ? '<' : '>', planeA_,
                                          planeB_, planeC_));
    // Close stands first so that it runs even after a failed write, and its own failure also
    // counts as a failed save.
    ok = file.Close() && ok;
    if (!ok) {
        WriteInfoLine("Array definition file error");
        // Falls back to a general text, so that GetSaveError is never empty after a failure here.
        saveError_ = file.LastError().empty() ? "Cannot write " + path : file.LastError();
        return -1;
    }
    WriteInfoLine("Array definition file saved OK");
    return 1;
}
