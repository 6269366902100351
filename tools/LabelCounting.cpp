/*
 * Counts species labels and writes them as a tab-separated table. Run walks the folders, sorts the
 * files of each counted one and adds their labels to labels_, the tally of the unit now open. In
 * file format a unit is written at once. Otherwise the night and bin of a file are compared with
 * prevNight_ and prevBin_, and Restart, AdvanceNight, CloseBin and OpenBin write the finished unit
 * before the next one starts. WriteUnit reads the shared tally, so Clear must come between two
 * units, and padding is written with an empty tally.
 */
#include "tools/LabelCounting.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/DirScanner.h"
#include "core/PathString.h"
#include "formats/ViretaFile.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Components(const std::string& relative) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : relative) {
        if (c == '/') {
            // Empty pieces are dropped, so "site1/may/" gives two parts and an empty string gives
            // none. That makes the start folder itself level 0.
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

std::string LabelCounting::FormatSuffix(int format) {
    // Indexed by Format, as is kMinutes in BinLength, so a change to the enum has to be made in
    // both tables. Clamping keeps a format out of range inside the array.
    static const char* const kSuffix[] = {"_file.txt",  "_1min.txt",  "_5min.txt",  "_10min.txt",
                                          "_15min.txt", "_30min.txt", "_1hour.txt", "_night.txt"};
    return kSuffix[std::clamp(format, 0, 7)];
}

std::int64_t LabelCounting::BinLength(int format) {
    static const std::int64_t kMinutes[] = {0, 1, 5, 10, 15, 30, 60, 24 * 60};
    return kMinutes[std::clamp(format, 0, 7)] * VRT64::Minute;
}

int LabelCounting::BinNumber(const VRT64& t, std::int64_t binLength) {
    // The two negative results mark formats without bins; OpenBin and CloseBin write and change
    // nothing when given one.
    if (binLength <= 0) return -2;
    if (binLength >= VRT64::Day) return -1;
    // Shifting by half a day makes noon the zero point, so a night is not cut at midnight. With
    // 30-minute bins, 21:30 is 9.5 hours after noon and falls in bin 19, and 01:10 is 13 hours 10
    // minutes after it and falls in bin 26.
    std::int64_t sinceNoon = (t.GetValue() - VRT64::HalfDay) % VRT64::Day;
    // In C++ the remainder of a negative value is negative or zero; adding a day brings it back
    // into range.
    if (sinceNoon < 0) sinceNoon += VRT64::Day;
    return static_cast<int>(sinceNoon / binLength);
}

std::string LabelCounting::SuggestOutputName(const std::string& lastOutput, int format) {
    const std::size_t nameStart = PathString::LocalFolderPart(lastOutput).size();
    std::string base;
    // An underscore or dot in a folder name does not count, hence the tests against nameStart.
    // With kNight, "/out/site_5min.txt" becomes "/out/site_night.txt", but "bat_site.txt" loses
    // its last part too and becomes "bat_night.txt".
    const std::size_t underscore = lastOutput.rfind('_');
    const std::size_t dot = lastOutput.rfind('.');
    if (underscore != std::string::npos && underscore >= nameStart)
        base = lastOutput.substr(0, underscore);
    else if (dot != std::string::npos && dot >= nameStart)
        base = lastOutput.substr(0, dot);
    else
        base = lastOutput.substr(0, nameStart) + "output";
    return base + FormatSuffix(format);
}

VRT64 LabelCounting::BinStart(int night, int bin) const {
    VRT64 t;
    t.SetNightNumber(night);
    return t + static_cast<std::int64_t>(bin) * binLength_;
}

void LabelCounting::Clear() {
    // found_ and counted_ are left alone, as they cover the whole run and not one unit.
    labels_.clear();
    files_ = 0;
}

void LabelCounting::WriteRow(const VRT64& stamp, const std::string* label, int count) {
    std::string row;
    // This must be unitFields_ and not fields_: when a new folder causes the row, fields_ already
    // names that folder while the unit belongs to the one before.
    for (const std::string& f : unitFields_) row += f + '\t';
    const int f = o_.format;
    if (f == LabelCountOptions::kFile) {
        row += fileName_ + '\t';
    } else if (f == LabelCountOptions::kNight) {
        VRT64 evening = stamp;
        evening.SubtractHalfDay();
        row += evening.Format("YYYY/MM/DD") + '\t';
    } else {
        VRT64 t = stamp;
        // Without byDay the date and the time both move back twelve hours, so the time column runs
        // from noon: a bin at 01:30 on the 15th is written as the 14th, 13:30.
        if (!o_.byDay) t.SubtractHalfDay();
        row += t.Format("YYYY/MM/DD") + '\t' + t.Format("hh:mm") + '\t';
    }
    if (label) {
        row += *label;
        if (f != LabelCountOptions::kFile) row += '\t' + std::to_string(count);
    } else if (f == LabelCountOptions::kFile) {
        row += "zzzz";
    } else {
        row += "NumFiles\t" + std::to_string(count);
    }
    *out_ += row + '\n';
}

void LabelCounting::WriteUnit(const VRT64& stamp) {
    for (const auto& [label, count] : labels_) WriteRow(stamp, &label, count);
    // The null label selects the dummy row. With kNone a unit without labels leaves no row at all.
    if (o_.dummy == LabelCountOptions::kAlways || (o_.dummy == LabelCountOptions::kIfNoLabels && labels_.empty()))
        WriteRow(stamp, nullptr, files_);
}

void LabelCounting::DummyBins(int from, int to, int night) {
    // Padding goes through WriteUnit like real units, so the tally must be empty by now, or old
    // counts would be repeated in each bin. A range whose start lies above its end writes nothing.
    if (!binPeriod_) return;
    for (int b = from; b <= to; ++b) WriteUnit(BinStart(night, b));
}

void LabelCounting::DummyNights(int from, int to) {
    if (!nightPeriod_) return;
    for (int n = from; n <= to; ++n) WriteUnit(BinStart(n, 0));
}

void LabelCounting::CloseBin(int b) {
    // The sign of b tells whether the format has bins; its value does not choose a bin. The unit
    // written is the one now open, stamped with binTime_.
    if (binOpen_ && b >= 0) {
        WriteUnit(binTime_);
        Clear();
        binOpen_ = false;
    }
}

void LabelCounting::OpenBin(int b) {
    CloseBin(b);
    if (b >= 0) {
        Clear();
        binOpen_ = true;
    }
}

void LabelCounting::CloseNight() {
    if (!nightOpen_) return;
    if (o_.format == LabelCountOptions::kNight) {
        // The stamp is the start time of the night's last file, which WriteRow turns into the date
        // of the evening. The tally is not cleared here, so the callers do that right after.
        WriteUnit(nightTime_);
    } else {
        CloseBin(prevBin_);
        Clear();
        // Fills the rest of the night up to the end of the period. prevBin_ and prevNight_ must
        // therefore still describe the old night when this runs.
        DummyBins(prevBin_ + 1, lastBin_, prevNight_);
    }
    nightOpen_ = false;
}

void LabelCounting::StartNight(int n, int b) {
    // Closing comes before unitFields_ is replaced, so the old night is written under its own
    // folder names.
    CloseNight();
    Clear();
    unitFields_ = fields_;
    DummyBins(firstBin_, b - 1, n);
    prevBin_ = b;
    OpenBin(b);
    nightOpen_ = true;
}

void LabelCounting::AdvanceNight(int n, int b) {
    CloseNight();
    Clear();
    // When night 10 is followed by night 13, this fills in 11 and 12. It runs before StartNight
    // replaces unitFields_, so they carry the folder names of the earlier unit.
    DummyNights(prevNight_ + 1, n - 1);
    StartNight(n, b);
}

void LabelCounting::FinishSeries() {
    if (!seriesOpen_) return;
    CloseNight();
    Clear();
    DummyNights(prevNight_ + 1, lastNight_);
    seriesOpen_ = false;
}

void LabelCounting::Restart(int n, int b) {
    // The old series is first padded to the end of the period under its own folder names. The new
    // one is then padded from the start of the period to the night before n.
    FinishSeries();
    Clear();
    unitFields_ = fields_;
    DummyNights(firstNight_, n - 1);
    StartNight(n, b);
    seriesOpen_ = true;
}

bool LabelCounting::Run(const LabelCountOptions& options, std::string& table,
                        const std::function<bool(const std::string& status)>& progress) {
    o_ = options;
    found_ = counted_ = 0;
    o_.levels = std::clamp(o_.levels, 0, 4);
    o_.format = std::clamp(o_.format, 0, 7);
    if (o_.startFolder.empty() || o_.startFolder.back() != '/') o_.startFolder += '/';
    out_ = &table;
    table.clear();
    Clear();
    seriesOpen_ = nightOpen_ = binOpen_ = false;
    prevNight_ = prevBin_ = 0;
    binLength_ = BinLength(o_.format);
    const int f = o_.format;
    // Padding consists of dummy rows, so a period has no effect when those are switched off.
    const bool period =
        o_.usePeriod && (o_.dummy == LabelCountOptions::kIfNoLabels || o_.dummy == LabelCountOptions::kAlways);
    nightPeriod_ = period && f == LabelCountOptions::kNight;
    binPeriod_ = period && f >= LabelCountOptions::k1min && f <= LabelCountOptions::k1hour;
    firstNight_ = 1;
    lastNight_ = 0;
    firstBin_ = 0;
    lastBin_ = -1;
    if (nightPeriod_) {
        VRT64 from = o_.from, to = o_.to;
        from.FloorToDay();
        to.FloorToDay();
        // Half a day past midnight is noon, the point from which a night is counted. The max keeps
        // one night in the range when the end lies before the start.
        firstNight_ = (from + VRT64::HalfDay).GetNightNumber();
        lastNight_ = std::max(firstNight_, (to + VRT64::HalfDay).GetNightNumber());
    } else if (binPeriod_) {
        VRT64 from = o_.from, to = o_.to;
        from.RoundToSpan(VRT64::Minute);
        to.RoundToSpan(VRT64::Minute);
        firstBin_ = BinNumber(from, binLength_);
        // Taking off a second makes the end exclusive: with hourly bins, 18:00 to 06:00 covers
        // bins 6 to 17, while 06:00 itself would fall in bin 18. The date of either limit plays no
        // part here.
        lastBin_ = std::max(firstBin_, BinNumber(to - VRT64::Second, binLength_));
    } else {
        // No padding: empty ranges.
        firstNight_ = 1 << 30;
        firstBin_ = 1 << 30;
    }

    // Title row.
    std::string title;
    for (int d = 1; d <= o_.levels; ++d) title += "Folder" + std::to_string(d) + '\t';
    if (f == LabelCountOptions::kFile)
        title += "Filename\t";
    else if (f == LabelCountOptions::kNight)
        title += "Night\t";
    else
        title += std::string(o_.byDay ? "Day\t" : "Night\t") + "Time\t";
    title += f == LabelCountOptions::kFile ? "Label\n" : "Label\tNumber\n";
    table += title;

    DirScanner scanner;
    scanner.Reset(o_.startFolder);
    std::string folder;
    bool newSeries = true;
    ViretaFile file;
    while (scanner.NextFolder(folder)) {
        if (progress && !progress(folder)) return false;
        // substr throws when its position lies past the end of the string, hence the min.
        std::string relative = folder.substr(std::min(folder.size(), scanner.start.size()));
        std::vector<std::string> parts = Components(relative);
        if (static_cast<int>(parts.size()) != o_.levels) {
            // A folder at another depth breaks the series, so the next file counted goes to
            // Restart even if it is later in time.
            newSeries = true;
            continue;
        }
        fields_ = parts;
        bool firstOfFolder = true;
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kindError;
            if (!it->is_regular_file(kindError)) continue;
            const std::string name = it->path().filename().string();
            if (PathString(name).IsZcFileName()) names.push_back(name);
        }
        // directory_iterator promises no order, and the steps below compare each file with the one
        // before it.
        std::sort(names.begin(), names.end());
        found_ += static_cast<int>(names.size());
        for (const std::string& name : names) {
            if (progress && !progress(name)) return false;
            VRT64 start;
            // A skipped file leaves the unit and firstOfFolder as they were, so the next readable
            // file still counts as the first of its folder.
            if (!file.LoadFile(folder + name) || !file.GetStartTime(start)) continue;
            const int n = start.GetNightNumber();
            const int b = BinNumber(start, binLength_);
            if (f != LabelCountOptions::kFile) {
                // A later night continues the series, even in a new folder. An earlier night, or
                // the same night in a new folder, begins again. These calls close the old night
                // with prevNight_ and prevBin_, so Run updates prevNight_ after them.
                if (newSeries)
                    Restart(n, b);
                else if (n > prevNight_)
                    AdvanceNight(n, b);
                else if (firstOfFolder || n < prevNight_)
                    Restart(n, b);
                newSeries = false;
                prevNight_ = n;
                // After Restart or AdvanceNight prevBin_ already equals b, so this concerns a
                // further file of the same night. Going from bin 3 to bin 6 writes bin 3, pads 4
                // and 5 when a period is set, and opens 6.
                if (b > prevBin_) {
                    CloseBin(b);
                    DummyBins(prevBin_ + 1, b - 1, n);
                    OpenBin(b);
                } else if (b < prevBin_) {
                    Restart(n, b);
                }
                prevBin_ = b;
                nightTime_ = start;
                binTime_ = BinStart(n, b);
            }
            firstOfFolder = false;
            // A file without labels is counted too, since this is the number a dummy row gives.
            ++files_;
            ++counted_;
            int count = 0;
            file.SplitSpecies(count);
            for (int i = 0; i < count; ++i) ++labels_[file.GetSpecies(i)];
            if (f == LabelCountOptions::kFile) {
                fileName_ = name;
                unitFields_ = fields_;
                // A file is a unit of its own here. The series is never opened in this format, so
                // FinishSeries has nothing to write at the end.
                WriteUnit(start);
                Clear();
            }
        }
    }
    // The last unit is still open when the files run out, and without this call it would be
    // missing. A stopped run returns earlier and leaves its open unit unwritten.
    FinishSeries();
    return true;
}
