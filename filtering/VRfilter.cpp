/*
 * Holds the limits and switches of one call filter and moves them between memory and a text file
 * of "key= value" lines. Tables tie each key to a member and its default, and the same tables
 * drive resetting, comparing, reading and writing. Read starts from the defaults, overlays the
 * lines it knows and then checks the limits; Write builds the full text in a fixed key order and
 * replaces the file. Both need a path, which SetPath sets and SetName clears.
 */
#include "filtering/VRfilter.h"

#include <cstdio>
#include <cstring>

#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/VRconfiguration.h"
#include "core/TextRules.h"

namespace {

using IntMember = std::int32_t VRfilter::*;
using TextMember = std::string VRfilter::*;

// One row ties a file key to an integer member and its default. The pointer to member lets a
// single loop serve every VRfilter object.
struct IntKey {
    const char* key;
    IntMember member;
    std::int32_t defaultValue;
};

struct TextKey {
    const char* key;
    TextMember member;
    const char* defaultValue;
};

// The key text is made from the member's own name, so renaming a member also changes the key in
// filter files, and older files would lose that setting.
#define QW_INT(k, d) \
    { #k, &VRfilter::k, d }
// Every integer limit and switch with its default (version excluded).
const IntKey kIntKeys[] = {
    QW_INT(IsHorseshoeBat, 0),
    QW_INT(useMNC, 0),
    QW_INT(useMPC, 0),
    QW_INT(useDur, 0),
    QW_INT(useSc, 0),
    QW_INT(useDc, 0),
    QW_INT(useFc, 0),
    QW_INT(useFk, 0),
    QW_INT(useTc, 0),
    QW_INT(useTk, 0),
    QW_INT(useFmax, 0),
    QW_INT(useFmean, 0),
    QW_INT(useFmin, 0),
    QW_INT(usesweep, 0),
    QW_INT(useinclude, 0),
    QW_INT(useexclude, 0),
    QW_INT(useS1, 0),
    QW_INT(usePmc, 0),
    QW_INT(useLine1, 0),
    QW_INT(useLine2, 0),
    QW_INT(useCallsPerTime, 0),
    QW_INT(useMinTBC, 0),
    QW_INT(buzz, 0),
    QW_INT(keepfilestatus, 0),
    QW_INT(smooth, 9999),
    QW_INT(H2, 0),
    QW_INT(H3, 0),
    QW_INT(fragmentignore, 0),
    QW_INT(minFragmentLength, 0),
    QW_INT(fragmentjoin, 0),
    QW_INT(maxFragmentGap, 0),
    QW_INT(minCallGap, 0),
    QW_INT(rejectfirst, 0),
    QW_INT(rejectsecond, 0),
    QW_INT(maxposchg, 0),
    QW_INT(maxnegchg, 0),
    QW_INT(highstart, 0),
    QW_INT(lowstart, 0),
    QW_INT(alldrop, 0),
    QW_INT(minNtrans, 0),
    QW_INT(mindur, 0),
    QW_INT(maxdur, 999000),
    QW_INT(minFmax, 4000000),
    QW_INT(maxFmax, 300000000),
    QW_INT(minFmin, 4000000),
    QW_INT(maxFmin, 300000000),
    QW_INT(minFmean, 4000000),
    QW_INT(maxFmean, 300000000),
    QW_INT(bodyover, 1000),
    QW_INT(minFc, 4000000),
    QW_INT(maxFc, 300000000),
    QW_INT(minDc, 0),
    QW_INT(maxDc, 999000),
    QW_INT(minTc, 0),
    QW_INT(maxTc, 999000),
    QW_INT(minFk, 4000000),
    QW_INT(maxFk, 300000000),
    QW_INT(minTk, 0),
    QW_INT(maxTk, 999000),
    QW_INT(minsweep, 0),
    QW_INT(maxsweep, 300000000),
    QW_INT(maxinclude, 300000000),
    QW_INT(mininclude, 0),
    QW_INT(maxexclude, 300000000),
    QW_INT(minexclude, 0),
    QW_INT(minS1, -9999000),
    QW_INT(maxS1, 9999000),
    QW_INT(minPmc, 0),
    QW_INT(maxPmc, 9999000),
    QW_INT(Line1Min, 0),
    QW_INT(Line1Max, 0),
    QW_INT(Line2Min, 0),
    QW_INT(Line2Max, 0),
    QW_INT(Line1Y1, 0),
    QW_INT(Line1Y2, 0),
    QW_INT(Line1X1, 0),
    QW_INT(Line1X2, 0),
    QW_INT(Line2Y1, 0),
    QW_INT(Line2Y2, 0),
    QW_INT(Line2X1, 0),
    QW_INT(Line2X2, 0),
    QW_INT(minSc, -9999000),
    QW_INT(maxSc, 9999000),
    QW_INT(minNcalls, 1),
    QW_INT(Tforcalls, 15000000),
    QW_INT(TminTBC, 0),
    QW_INT(maxstrtlin, 9999),
    QW_INT(maxstrtdev, 9999),
    QW_INT(minstrtdur, 0),
    QW_INT(maxstrtdur, 999000),
    QW_INT(minstrtslope, -9999000),
    QW_INT(maxstrtslope, 9999000),
    QW_INT(maxbuzzdur, 0),
    QW_INT(maxbuzzsep, 0),
    QW_INT(minbuzzN, 9999),
    QW_INT(minbuzzlen, 0),
    QW_INT(maxbuzzlen, 999000),
    QW_INT(minbuzzFmax, 4000000),
    QW_INT(maxbuzzFmax, 300000000),
    QW_INT(minbuzzFmean, 4000000),
    QW_INT(maxbuzzFmean, 300000000),
};
#undef QW_INT

// Works like QW_INT for the text members, with a string as the default.
#define QW_TEXT(k, d) \
    { #k, &VRfilter::k, d }
const TextKey kTextKeys[] = {
    QW_TEXT(Line1Xvar, "Sc"),
    QW_TEXT(Line1Yvar, "Fc"),
    QW_TEXT(Line2Xvar, "Sc"),
    QW_TEXT(Line2Yvar, "Fc"),
};
#undef QW_TEXT

// The lines of a filter file after "version", "name" and "path", in order.
const char* const kWriteOrder[] = {
    "IsHorseshoeBat",
    "buzz",
    "keepfilestatus",
    "smooth",
    "H2",
    "H3",
    "fragmentignore",
    "fragmentjoin",
    "minFragmentLength",
    "maxFragmentGap",
    "minCallGap",
    "rejectfirst",
    "rejectsecond",
    "maxposchg",
    "maxnegchg",
    "highstart",
    "lowstart",
    "alldrop",
    "minNtrans",
    "mindur",
    "maxdur",
    "minFmax",
    "maxFmax",
    "minFmin",
    "maxFmin",
    "minFmean",
    "maxFmean",
    "bodyover",
    "minFc",
    "maxFc",
    "minDc",
    "maxDc",
    "minTc",
    "maxTc",
    "minFk",
    "maxFk",
    "minTk",
    "maxTk",
    "minsweep",
    "maxsweep",
    "mininclude",
    "maxinclude",
    "minexclude",
    "maxexclude",
    "minS1",
    "maxS1",
    "minSc",
    "maxSc",
    "minPmc",
    "maxPmc",
    "Line1Xvar",
    "Line1Yvar",
    "Line2Xvar",
    "Line2Yvar",
    "Line1Min",
    "Line1Max",
    "Line1Y1",
    "Line1Y2",
    "Line1X1",
    "Line1X2",
    "Line2Min",
    "Line2Max",
    "Line2Y1",
    "Line2Y2",
    "Line2X1",
    "Line2X2",
    "minNcalls",
    "Tforcalls",
    "TminTBC",
    "maxstrtlin",
    "maxstrtdev",
    "minstrtdur",
    "maxstrtdur",
    "minstrtslope",
    "maxstrtslope",
    "maxbuzzdur",
    "maxbuzzsep",
    "minbuzzN",
    "minbuzzlen",
    "maxbuzzlen",
    "minbuzzFmax",
    "maxbuzzFmax",
    "minbuzzFmean",
    "maxbuzzFmean",
    "useMNC",
    "useMPC",
    "useDur",
    "useSc",
    "useDc",
    "useFc",
    "useFk",
    "useTc",
    "useTk",
    "useFmax",
    "useFmean",
    "useFmin",
    "usesweep",
    "useinclude",
    "useexclude",
    "useS1",
    "usePmc",
    "useLine1",
    "useLine2",
    "useCallsPerTime",
    "useMinTBC",
};

// The match is exact and case-sensitive. Null means the key is no integer setting, and Read and
// Write then try FindText.
const IntKey* FindInt(const char* key) {
    for (const IntKey& k : kIntKeys)
        if (std::strcmp(k.key, key) == 0) return &k;
    return nullptr;
}

const TextKey* FindText(const char* key) {
    for (const TextKey& k : kTextKeys)
        if (std::strcmp(k.key, key) == 0) return &k;
    return nullptr;
}

// GetLineVariable finds rows by position, so moving a row changes what an index means. The first
// number turns the stored unit into the displayed one: in the kHz rows 4000000 and 250000000 mHz
// stand for 4 and 250 kHz, and in the ms rows 10 and 1000000 us stand for 0.01 and 1000 ms.
const LineVariableInfo kLineVariables[12] = {
    {1000000, 4000000, 250000000, "kHz", "Fc"},
    {1000, -2000000000, 2000000000, "OPS", "Sc"},
    {1000, 10, 1000000, "ms", "Dur"},
    {1000, 10, 1000000, "ms", "Dc"},
    {1000, 10, 1000000, "ms", "Tc"},
    {1000000, 4000000, 250000000, "kHz", "Fk"},
    {1000, 10, 1000000, "ms", "Tk"},
    {1000000, 4000000, 250000000, "kHz", "Fmin"},
    {1000000, 4000000, 250000000, "kHz", "Fmax"},
    {1000000, 4000000, 250000000, "kHz", "Fmean"},
    {1000000, 4000000, 250000000, "kHz", "Sweep"},
    {1000, -2000000000, 2000000000, "OPS", "S1"},
};

bool IsLeadingWhite(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

}  // namespace

VRfilter::VRfilter() { SetDefault(); }

VRfilter::~VRfilter() = default;

// Compares only the table members, so two filters that differ just in name, path or version count
// as equal and give 0.
int VRfilter::Differs(const VRfilter& other) const {
    for (const IntKey& k : kIntKeys)
        if (this->*k.member != other.*k.member) return 1;
    for (const TextKey& k : kTextKeys)
        if (this->*k.member != other.*k.member) return 1;
    return 0;
}

// Leaves name, path and version alone. Read depends on this, since it resets the limits first and
// needs the path afterwards.
void VRfilter::SetDefaultLimits() {
    for (const IntKey& k : kIntKeys) this->*k.member = k.defaultValue;
    for (const TextKey& k : kTextKeys) this->*k.member = k.defaultValue;
}

void VRfilter::SetDefault() {
    name = "default";
    path.clear();
    SetDefaultLimits();
}

// A filter named this way belongs to no file: with the path emptied, Read and Write both return -1
// until SetPath gives one.
void VRfilter::SetName(const std::string& text) {
    name = text;
    path.clear();
}

void VRfilter::SetPath(const std::string& text) {
    // A text with no folder part, such as a bare file name, is not taken as a path; the filter
    // becomes "none" and has no file.
    if (PathString::FolderPart(text).empty()) {
        name = "none";
        path.clear();
        return;
    }
    path = text;
    name = PathString::NamePart(text);
}

int VRfilter::CheckLimits(std::string* why) const {
    // Only filters with IsHorseshoeBat set are checked. Equal limits pass, while a minimum of 0 or
    // a minimum of 90000000 with a maximum of 70000000 is refused.
    if (!IsHorseshoeBat || (minFc >= 1 && minFc <= maxFc)) return 1;
    // The caller may pass null when only the answer matters. snprintf cuts a long name to fit the
    // buffer, so the message can end early but is still terminated.
    if (why) {
        char text[200];
        if (minFc < 1)
            std::snprintf(text, sizeof text, "Filter %s refused:\nminimum Fc must be above 0 (it is %d mHz)",
                          name.c_str(), minFc);
        else
            std::snprintf(text, sizeof text, "Filter %s refused:\nminimum Fc (%d mHz) lies above maximum Fc (%d mHz)",
                          name.c_str(), minFc, maxFc);
        *why = text;
    }
    return 0;
}

int VRfilter::Read() {
    errorText.clear();
    // Resetting first means that a key absent from the file gets its default, not the value of
    // whatever filter was held before. It also means that a missing path or a failed open leaves
    // the default limits in force.
    SetDefaultLimits();
    if (path.empty()) return -1;
    RegularFile::Failure why = RegularFile::Failure::None;
    std::FILE* f = RegularFile::OpenStream(path, "rb", &why);
    if (!f) {
        // Only a path that is not a regular file gets an explanation here; other open failures
        // return -2 with errorText empty.
        if (why == RegularFile::Failure::NotRegular)
            errorText = "Filter " + name + " refused:\n" + RegularFile::NotRegularText(path);
        return -2;
    }

    std::string line;
    int r;
    while ((r = TextRules::ReadLine(f, line)) == 1) {
        // The line is split at the first equals sign, so any later one belongs to the value.
        // "minFc= 70000000" gives the key "minFc" and, once the blank is skipped, the value
        // "70000000". The key is not trimmed, so a blank before the sign makes it unknown.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;  // empty key: ignored
        const std::string key = line.substr(0, eq);
        std::size_t v = eq + 1;
        while (v < line.size() && IsLeadingWhite(line[v])) ++v;
        const std::string value = line.substr(v);

        // The version has a branch of its own because it is not in kIntKeys, which keeps it out of
        // the resets and comparisons.
        if (key == "version") {
            VRconfiguration::ReadConfigInt(key, value, "version", version);
        } else if (const IntKey* k = FindInt(key.c_str())) {
            VRconfiguration::ReadConfigInt(key, value, k->key, this->*k->member);
        } else if (const TextKey* t = FindText(key.c_str())) {
            VRconfiguration::ReadConfigString(key, value, t->key, this->*t->member);
        }
        // "name", "path" and unknown keys are ignored.
    }
    // The stream is closed before any result is judged, so none of the returns below can leave it
    // open.
    std::fclose(f);
    if (r < 0) return -3;

    if (!CheckLimits(&errorText)) {
        // Refused limits must not stay in force, so the defaults come back; name, path and
        // errorText remain to tell which filter was refused and why.
        SetDefaultLimits();
        return kReadRefused;
    }
    return 0;
}

int VRfilter::Write() {
    if (path.empty()) return -1;
    // The version in memory becomes 3 whatever was read earlier, and it stays 3 even if the
    // replacement fails.
    version = 3;

    // The text is built whole and replaces the old file in one step, so a
    // full disk never leaves the user with half a filter. Texts end at a
    // NUL, as they always have in these files.
    std::string text = "version= " + std::to_string(version) + "\r\n";
    text += std::string("name= ") + name.c_str() + "\r\n";
    text += std::string("path= ") + path.c_str() + "\r\n";
    // A key found in neither table is skipped without an error, so a new setting needs a row in
    // its table to be read and an entry in kWriteOrder to be saved. Each line has the form Read
    // splits, such as "smooth= 100".
    for (const char* key : kWriteOrder) {
        if (const IntKey* k = FindInt(key))
            text += std::string(key) + "= " + std::to_string(this->*k->member) + "\r\n";
        else if (const TextKey* t = FindText(key))
            text += std::string(key) + "= " + (this->*t->member).c_str() + "\r\n";
    }
    // Results are grouped for the caller: -2 when the replacement was refused or could not open
    // its file, -3 for every other failure.
    switch (FileReplace::Replace(path, {{text.data(), text.size()}})) {
    case FileReplace::Done: return 0;
    case FileReplace::Refused:
    case FileReplace::OpenFailed: return -2;
    default: return -3;
    }
}

int VRfilter::GetLineVariable(int i, LineVariableInfo& info) {
    // The bound must match the 12 rows of kLineVariables. An index outside 0 to 11 returns 0 and
    // leaves info untouched.
    if (i < 0 || i >= 12) return 0;
    info = kLineVariables[i];
    return 1;
}
