// The TDOA file reader, the weather file lookup and the bat position file
// writer (Tracker::ProcessTdoaFile).
#include <cmath>
#include <cstdio>

#include "positions/CLocaleScope.h"
#include "positions/Tracker.h"
#include "positions/TrackerTextFile.h"

namespace {

const char* const kMemoryMessage = "Memory allocation for Tracker storage has failed";
const char* const kTdoaTitle = "T\tTDOA File";

using Fmt = TrackerTextFile;

}  // namespace

// Keeps the info report open from the first processed line to the end of
// ProcessTdoaFile, whichever way it ends.
struct HeldInfo {
    // An empty path or a failed open leaves heldInfo_ unset, and the destructor copes with that; a
    // missing report does not stop the processing.
    explicit HeldInfo(Tracker& t) : tracker(t) {
        if (tracker.infoPath_.empty()) return;
        auto file = std::make_unique<TrackerTextFile>();
        if (file->OpenAppend(tracker.infoPath_)) tracker.heldInfo_ = std::move(file);
    }
    ~HeldInfo() {
        if (tracker.heldInfo_) tracker.heldInfo_->Close();
        tracker.heldInfo_.reset();
    }
    Tracker& tracker;
};

// Reads the TDOA file line by line: a P line opens a fix, C lines fill its channels and a blank
// line solves and writes it. Returns 1 when the file is done; -1 for a refused output path, too
// few microphones, a file that cannot be opened or an abort; -256 for missing storage, a wrong
// title or a file error.
int Tracker::ProcessTdoaFile(const std::string& tdoaPath, const std::string& batPath, const std::string& weatherPath) {
    if (!HasStorage()) {
        Message(kMemoryMessage, true);
        return -256;
    }
    // Clears a request left from an earlier run; an abort counts only when it is set after this
    // point.
    abort_.store(0);
    weatherPath_ = weatherPath;
    weatherReadFrom_.clear();  // read again: the file may have changed since the last run

    // The outputs are created (or emptied) below: neither may be an input.
    auto isInput = [&](const std::string& path) { return SameFile(path, tdoaPath) || SameFile(path, weatherPath); };
    std::string info;
    const bool ownInfo = InfoPathFor(batPath, info);
    // Both checks must stay ahead of RemoveFile and Create, which would destroy the input.
    if (isInput(batPath)) {
        Message("The Bat Position file must not be the TDOA or weather file", true);
        return -1;
    }
    if (ownInfo && isInput(info)) {
        Message("The information file of this Bat Position file would replace the TDOA or weather file", true);
        return -1;
    }
    if (ownInfo) {
        infoPath_ = info;
        // HeldInfo opens the report for appending, so without this the lines of an earlier run
        // would stay in front.
        RemoveFile(info);
    }

    // Three unknown coordinates need three independent time differences, and those take four
    // microphones.
    if (CountReferenced() < 4) {
        WriteInfoLine("Mic Positions not defined");
        Message("Insufficient mic positions defined", true);
        return -1;
    }
    TrackerTextFile in;
    if (!in.OpenRead(tdoaPath)) {
        WriteInfoLine("TDOA file open failed");
        Message("Cannot open TDOA file", true);
        return -1;
    }
    TrackerTextFile out;
    HeldInfo held(*this);
    auto fileError = [&]() {
        in.Close();
        out.Discard();
        WriteInfoLine("File error");
        Message("Aborted due to file error", true);
        return -256;
    };

    // The title is checked before the bat position file is touched, so a
    // wrong choice of file costs nothing.
    std::string line;
    int r = in.ReadLine(line);
    if (r < 0) return fileError();
    // Only a line that was read is compared. An empty file has r == 0, passes, skips the loop
    // below and yields a position file with nothing but its header.
    if (r == 1 && line != kTdoaTitle) {
        in.Close();
        Message("Not a TDOA File", true);
        return -256;
    }
    if (!out.Create(batPath)) {
        in.Close();
        WriteInfoLine("Position file open failed");
        Message("Cannot open Bat Position file", true);
        return -1;
    }
    WriteInfoLine("Processing TDOA file");
    fixCounter_ = 0;
    fixOpen_ = false;
    if (!WriteFileHeader(out)) return fileError();

    // sscanf takes the decimal sign for %lf from the C locale in force; where that is a comma,
    // "12.5" would be read as 12 and the rest of the line would fail.
    CLocaleScope cLocale;
    while (r == 1 && (r = in.ReadLine(line)) == 1) {
        if (abort_.load()) {
            in.Close();
            out.Discard();
            WriteInfoLine("Aborted by user");
            return -1;
        }
        if (line.size() < 2) {
            // Further blank lines find fixOpen_ false and do nothing.
            if (fixOpen_ && !CloseFix(out)) return fileError();
            continue;
        }
        // The upper limit is what lets ReadChannelLine use a fixed buffer of 256, and the lower
        // one gives it something behind the "C" and tab it skips.
        if (line.size() < 3 || line.size() > 255) continue;
        if (line[0] == 'P') {
            OpenFix();
            // The P line is copied unchanged ahead of the results, so the fix can be traced to its
            // source even if it is not solved.
            if (!out.Write(line + "\n")) return fileError();
        } else if (line[0] == 'C') {
            ReadChannelLine(line);
        }
    }
    if (r < 0) return fileError();
    in.Close();
    if (!out.Close()) {
        WriteInfoLine("File error");
        Message("Aborted due to file error", true);
        return -256;
    }
    WriteInfoLine("Bat position interpretation complete");
    return 1;
}

// The ok && chain stops writing at the first failure and carries it to the return value. Angles
// are held in radians and written in degrees.
bool Tracker::WriteFileHeader(TrackerTextFile& out) {
    bool ok = out.Write("T\tBat Position File\n\n");
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).referenced)
            ok = ok && out.Write(Fmt::Format("M\t%3d\t%10.3lf\t%10.3lf\t%10.3lf\n", k, Ch(k).x, Ch(k).y, Ch(k).z));
    ok = ok && out.Write("\n");
    for (int k = 1; k <= n_; ++k)
        if (Ch(k).oriented)
            ok = ok && out.Write(Fmt::Format("O\t%3d\t%8.1lf\t%8.1lf\n", k, Ch(k).elevation * kDegreesPerRadian,
                                             Ch(k).azimuth * kDegreesPerRadian));
    return ok && out.Write("\n");
}

// Resets all channels, not just those that will get a C line: one without a line stays excluded =
// 1, and no value of the previous fix can reach this one.
void Tracker::OpenFix() {
    ++fixCounter_;
    if (callback_) callback_(1, Fmt::Format("Processing fix number %d", fixCounter_));
    for (int k = 1; k <= n_; ++k) {
        TrackerChannel& c = Ch(k);
        c.excluded = 1;
        c.isBase = c.divrat = 0;
        c.duration = c.fMin = c.fMax = c.avDeviation = c.vShift = c.xShift = 0.0;
        c.nCorrelated = c.nDots = 0;
        c.callStart = VRT64();
        c.validInFix = c.bearingComputed = c.inSolution = 0;
    }
    fixTime_ = VRT64();
    emissionTime_ = VRT64();
    inSolutionCount_ = 0;
    candidates_.clear();
    fixOpen_ = true;
}

void Tracker::ReadChannelLine(const std::string& line) {
    int channel = 0, isExcluded = 0, isBase = 0, divrat = 0, nDots = 0, nCorrelated = 0;
    double duration = 0.0, fMin = 0.0, fMax = 0.0, xShift = 0.0, vShift = 0.0, avDeviation = 0.0;
    char start[256] = {};  // a line holds at most 255 characters
    // The + 2 skips "C" and the tab. Unless all 13 fields convert, the line is dropped and the
    // channel stays excluded as OpenFix left it. %255[ leaves room for the closing zero in start.
    if (std::sscanf(line.c_str() + 2, "%d\t%d\t%d\t%d\t%255[0123456789.: ]\t%lf\t%lf\t%lf\t%d\t%d\t%lf\t%lf\t%lf",
                    &channel, &isExcluded, &isBase, &divrat, start, &duration, &fMin, &fMax, &nDots, &nCorrelated,
                    &xShift, &vShift, &avDeviation) != 13)
        return;
    if (!InRange(channel) || !Ch(channel).referenced) return;
    TrackerChannel& c = Ch(channel);
    c.isBase = isBase;
    c.divrat = divrat;
    c.duration = duration;
    c.fMin = fMin;
    c.fMax = fMax;
    c.nDots = nDots;
    c.nCorrelated = nCorrelated;
    c.xShift = xShift;
    c.vShift = vShift;
    c.avDeviation = avDeviation;
    c.callStart = VRT64();
    if (isExcluded == 0) {
        std::string when(start);
        for (char& ch : when)
            if (ch == ':') ch = ' ';
        c.callStart.ParseText(when);
    }
    static const VRT64 kEarliest(1980, 1, 1, 0, 0, 0, 0);
    // A channel other than the base needs at least three correlated points; the base is let off
    // that test but not the others. A value exactly on a limit, such as xShift = 1000 or divrat =
    // 1, still passes.
    const bool excluded = isExcluded != 0 || (nCorrelated < 3 && isBase == 0) || nDots < 3 || fMax < 4 || fMin < 1 ||
                          fMin > fMax || duration < 0.1 || c.callStart < kEarliest || xShift > 1000 || xShift < -1000 ||
                          vShift > 30 || vShift < -30 || divrat < 1;
    c.excluded = excluded ? 1 : 0;
    if (excluded) return;
    c.validInFix = 1;
    // The earliest valid call start becomes the time of the fix, whatever the order of the C
    // lines; 0 means that none has been seen yet.
    if (fixTime_ == 0 || c.callStart < fixTime_) fixTime_ = c.callStart;
}

bool Tracker::CloseFix(TrackerTextFile& out) {
    fixOpen_ = false;
    // Comes before SolveFix so that the fix is solved with the speed for its own time. The result
    // is not tested: without a matching weather line the speed in force simply stays.
    UpdateSpeedOfSound(fixTime_);
    const std::string when = fixTime_.Format("YYYYMMDD hhmm:ssddd");
    WriteInfoLine(when);
    Status(when);
    // An unsolved fix is not an error. It leaves a blank line in the output, and false is returned
    // only if that write fails.
    if (SolveFix() != 1) return out.Write("\n");
    ComputeFixWeights();
    return WriteSolvedFix(out);
}

// WriteTrackerTable copies these lines unchanged under fixed headings, so the 15 B fields and 13 C
// fields must keep their number and order, or the headings there must change too.
bool Tracker::WriteSolvedFix(TrackerTextFile& out) {
    bool ok = out.Write(Fmt::Format(
        "B\t%5d\t%20s\t%8d\t%2d\t%10.2lf\t%10.2lf\t%10.2lf\t%10.2lg\t%8.3lf\t%8.3lf\t%8.3lf\t%8.3lf\t%8.3lf\t%8.3lf\n",
        fixCounter_, emissionTime_.Format("YYYY/MM/DD hh:mm:ss").c_str(), emissionTime_.GetMicrosecond(), batOthers_,
        batX_, batY_, batZ_, batResidual_, dopTime_, dopX_, dopY_, dopZ_, dopSpeed_, quality_));
    if (callback_) callback_(5, std::string());
    for (int k = 1; k <= n_; ++k) {
        const TrackerChannel& c = Ch(k);
        // Channels with a bearing are listed even when they took no part in the solution; the
        // inSolution field tells them apart.
        if (!c.bearingComputed) continue;
        ok =
            ok &&
            out.Write(Fmt::Format(
                "C\t%5d\t%3d\t%8.3lf\t%8.3lf\t%8.3lf\t%3d\t%6.1lf\t%6.1lf\t%6.3lf\t%20s\t%8d\t%8.3lf\n", fixCounter_, k,
                c.batDistance, c.offAxisAngle * kDegreesPerRadian, c.aroundAxisAngle * kDegreesPerRadian, c.inSolution,
                c.batDistance * std::cos(c.offAxisAngle), c.batDistance * std::sin(c.offAxisAngle), c.travelTime,
                c.relativeArrival.Format("YYYY/MM/DD hh:mm:ss").c_str(), c.relativeArrival.GetMicrosecond(), c.weight));
    }
    return ok && out.Write("\n");
}

int Tracker::ReadWeatherFile() {
    weather_.clear();
    // Noted before the open, so that an unreadable file is tried once and not again for each fix.
    weatherReadFrom_ = weatherPath_;
    weatherUnreadable_ = false;
    TrackerTextFile file;
    if (!file.OpenRead(weatherPath_)) {
        weatherUnreadable_ = true;
        return -256;
    }
    CLocaleScope cLocale;
    // Holds for d lines ahead of the first e line; an e line then applies to the d lines after it.
    double elevation = 300.0;
    std::string line;
    int r = 0;
    while ((r = file.ReadLine(line)) == 1) {
        if (line.size() < 3) continue;
        if (line[0] == 'e') {
            if (std::sscanf(line.c_str(), "e\t%lf", &elevation) != 1) break;
        } else if (line[0] == 'd') {
            int year = 0, month = 0, day = 0, hour = 0, minute = 0;
            double temperature = 0.0, humidity = 0.0;
            if (std::sscanf(line.c_str(), "d\t%d/%d/%d\t%d:%d\t%lf\t%lf", &year, &month, &day, &hour, &minute,
                            &temperature, &humidity) != 7)
                break;
            const VRT64 when(year, month, day, hour, minute, 0, 0);
            // An impossible date drops just this line, whereas one that does not convert ends the
            // reading.
            if (when == VRT64::Invalid) continue;
            weather_.push_back({when, SpeedOfSound(elevation, temperature, humidity), false});
        }
    }
    // The mark goes last, so fixes that match a line read before the fault still get their speed.
    if (r != 0) weather_.push_back({VRT64(), 0.0, true});  // a line that did not convert, or a read error
    return 1;
}

// Returns 1 when a speed was set, 0 without a weather file, -1 when no line is near enough and
// -256 when the file is unreadable or the search reaches the bad mark.
int Tracker::UpdateSpeedOfSound(const VRT64& fixTime) {
    if (weatherPath_.empty()) return 0;
    // Read once per TDOA file (and whenever the path changes), not per fix.
    if (weatherReadFrom_ != weatherPath_) ReadWeatherFile();
    if (weatherUnreadable_) return -256;
    for (const WeatherLine& w : weather_) {
        if (w.bad) return -256;
        VRT64 apart = w.when - fixTime;
        if (apart == VRT64::Invalid) continue;
        apart.MakeAbsolute();
        // The first line in file order less than 45 seconds away, before or after the fix, is
        // taken.
        if (apart < 45 * VRT64::Second) {
            SetSpeedOfSound(w.speed, speedSpread_);
            return 1;
        }
    }
    return -1;
}
