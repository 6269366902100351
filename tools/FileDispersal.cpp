/*
 * Sorts ZC call files into one folder per species code, or lists which file holds which code.
 * Begin checks the options, starts a walk and sets the phase; the caller then repeats Step, which
 * takes one file from the walk and hands it to the work of that phase. Copy and move need a single
 * walk. The list needs two, because its columns must be known before its first record: the first
 * walk gathers codes_, BeginList writes the header and starts over, and the second walk writes the
 * records. CodesOf supplies the names for both jobs, and End is the common way back to idle.
 */
#include "tools/FileDispersal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/PathString.h"
#include "core/TextRules.h"
#include "formats/VerifiedCopy.h"
#include "formats/ViretaFile.h"

namespace {

// "." and ".." resolved and repeated separators dropped; the result keeps a
// leading '/' and has no trailing one. Empty for a relative path.
std::string Normalised(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped. "/a/./b//../c/" leaves the
            // parts a and c and comes out as "/a/c".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += '/' + p;
    return out.empty() ? std::string("/") : out;
}

// The folder with its links resolved, or empty when it does not exist.
std::string RealFolder(const std::string& folder) {
    // With a null buffer realpath allocates the result itself, so it has to be given back with
    // free.
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

}  // namespace

bool FileDispersal::FolderNameForCode(const std::string& code, bool ignorePrefixes, std::string& name) {
    name = code;
    // The letter is dropped before the checks so that they judge the name really used. "myo" and
    // "MYO" do not match the pattern and stay whole.
    if (ignorePrefixes && name.size() > 1 && name[0] >= 'a' && name[0] <= 'z' && name[1] >= 'A' && name[1] <= 'Z')
        name.erase(0, 1);
    if (name.empty() || name == "." || name == "..") return false;
    // Read as unsigned, bytes from 0x80 up pass; as signed characters they would be negative and
    // be refused by the < 0x20 test.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

bool FileDispersal::LiesInside(const std::string& folder, const std::string& path) {
    const std::string f = Normalised(folder);
    const std::string p = Normalised(path);
    if (f.empty() || p.empty() || p == f) return false;
    // The added slash stops a sibling from passing as a child: "/out2/a" starts with "/out" but
    // not with "/out/". The root already ends in one.
    return TextRules::StartsWith(p, f == "/" ? f : f + "/");
}

bool FileDispersal::Begin(const DispersalOptions& options) {
    // Ending the old job first closes a list still open and leaves phase_ idle, so the failing
    // returns below leave no job running.
    Stop();
    options_ = options;
    options_.source = TextRules::WithSlash(options_.source);
    options_.destination = TextRules::WithSlash(options_.destination);
    folders_ = files_ = 0;
    unreadable_.clear();
    refused_.clear();
    errorText_.clear();
    listPath_.clear();
    codes_.clear();
    if (options_.action != DispersalOptions::kListFile && options_.destination.empty()) {
        errorText_ = "No destination folder";
        return false;
    }
    // The source is checked before the destination is made, so a bad source leaves no new folder
    // behind.
    if (!StartWalk()) {
        errorText_ = "Cannot initialise FTM";
        return false;
    }
    realDestination_.clear();
    if (options_.action != DispersalOptions::kListFile) {
        PathString(options_.destination).CreateFolderPath();
        // Must follow the creation, since realpath fails on a folder that does not exist.
        // DisperseOne compares the resolved species folders with this path.
        realDestination_ = RealFolder(options_.destination);
        if (realDestination_.empty()) {
            errorText_ = "Cannot create the destination folder " + options_.destination;
            return false;
        }
    }
    phase_ = options_.action == DispersalOptions::kListFile ? Phase::kCollect : Phase::kDisperse;
    return true;
}

bool FileDispersal::StartWalk() {
    walkFolder_.clear();
    found_ = 0;
    return !options_.source.empty() && PathString(options_.source).FolderExists() &&
           walk_.Start(options_.source, "*.??#") == 1;
}

bool FileDispersal::NextFile() {
    const int more = options_.includeSubfolders ? walk_.NextFile() : walk_.NextFileToDepth(0);
    if (more != 1) return false;
    ++found_;
    // A folder is counted here, with a file in hand, so one that yields no file adds nothing. The
    // empty test counts the first folder of a walk whatever newFolder says.
    if (walk_.newFolder || walkFolder_.empty()) {
        ++folders_;
        walkFolder_ = walk_.folder;
    }
    return true;
}

bool FileDispersal::Step() {
    if (phase_ == Phase::kIdle) return false;
    if (!NextFile()) {
        // The end of the first walk is not the end of the job: BeginList starts the second one,
        // and this Step handles no file.
        if (phase_ == Phase::kCollect) {
            if (!BeginList()) return false;
            return Running();
        }
        End();
        return false;
    }
    switch (phase_) {
    case Phase::kDisperse: DisperseOne(walk_.path, walk_.fileName); break;
    case Phase::kCollect: {
        ViretaFile file;
        std::vector<std::string> names;
        if (CodesOf(walk_.path, file, names) && !names.empty()) {
            ++files_;
            for (const std::string& n : names) codes_.InsertSorted(n);
        }
        break;
    }
    // A failed write ends the job inside ListOne. This Step still returns true, and the next one
    // finds the job idle and returns false.
    case Phase::kList: ListOne(walk_.path); break;
    case Phase::kIdle: break;
    }
    return true;
}

void FileDispersal::Stop() { End(); }

void FileDispersal::End(const std::string& error) {
    if (listOpen_) {
        list_.Close();
        listOpen_ = false;
    }
    // Ending without a text leaves an earlier error standing, so a Stop after a failure does not
    // wipe out the reason.
    if (!error.empty()) errorText_ = error;
    phase_ = Phase::kIdle;
}

bool FileDispersal::CodesOf(const std::string& path, ViretaFile& file, std::vector<std::string>& names) {
    names.clear();
    int count = 0;
    if (!file.LoadFile(path) || !file.SplitSpecies(count)) {
        unreadable_.push_back(path);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const std::string code = file.GetSpecies(i);
        std::string name;
        // A refused code does not spoil the file: its other codes are still used, and the result
        // can be true with names empty.
        if (!FolderNameForCode(code, options_.ignorePrefixes, name)) {
            refused_.push_back({path, code});
            continue;
        }
        bool seen = false;
        // Names are compared after the prefix rule, so "eMyo" and "Myo" in one file give a single
        // "Myo" when prefixes are ignored. Otherwise the file would be handled twice for one
        // folder.
        for (const std::string& n : names) seen = seen || n == name;
        if (!seen) names.push_back(name);
    }
    return true;
}

void FileDispersal::DisperseOne(const std::string& path, const std::string& fileName) {
    // Files already inside the destination tree are not dispersed again.
    if (TextRules::StartsWith(walkFolder_, options_.destination)) return;
    ViretaFile file;
    std::vector<std::string> names;
    if (!CodesOf(path, file, names)) return;
    bool copied = false;
    for (const std::string& name : names) {
        const std::string folder = options_.destination + name + "/";
        const std::string target = folder + fileName;
        if (!LiesInside(options_.destination, target)) {
            refused_.push_back({path, name});
            continue;
        }
        // EEXIST is normal here, as files share species folders. After another error this code is
        // passed over and the rest are still tried.
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) continue;
        // A species folder that is a link out of the destination is not used.
        const std::string realFolder = RealFolder(folder);
        // LiesInside wants a path strictly below the folder, so the invented child "/x" stands for
        // a file put there. With the destination at /out, a species folder that resolves to
        // /data/Myo is refused.
        if (realFolder.empty() || !LiesInside(realDestination_, realFolder + "/x")) {
            refused_.push_back({path, name});
            continue;
        }
        // An identical copy already there is left alone; a different file of
        // the same name gets a numbered name.
        if (PathString(target).FileExists() && PathString(target).FilesHaveSameContent(path) == 1) continue;
        std::string placed;
        if (VerifiedCopy::Copy(path, target, placed)) copied = true;
    }
    // A copy made in this call sets copied. A file whose species folders all hold an identical
    // copy already is neither counted nor, with kMove, removed.
    if (!copied) return;
    ++files_;
    if (options_.action == DispersalOptions::kMove) ::unlink(path.c_str());
}

bool FileDispersal::BeginList() {
    // From here the counters describe the second walk, while refused_ and unreadable_ keep what
    // the first one found.
    folders_ = files_ = 0;
    if (!StartWalk()) {
        End("Cannot initialise FTM");
        return false;
    }
    listPath_ = options_.source + kListName;
    if (!list_.OpenListForWrite(listPath_)) {
        End("Cannot write " + listPath_);
        return false;
    }
    listOpen_ = true;
    if (list_.WriteRootLine(options_.source) != 1) {
        End("Cannot write " + listPath_);
        return false;
    }
    // Finding no usable code is not an error: the job ends with ErrorText empty and no record
    // written.
    if (codes_.empty()) {
        End();
        return false;
    }
    // Columns follow the order of codes_, and ListOne uses positions from Find as column numbers,
    // so codes_ must not change from here on.
    for (const std::string& code : codes_) list_.AddField(code);
    if (list_.AddField(std::string()) != 1) {
        End("Cannot write " + listPath_);
        return false;
    }
    phase_ = Phase::kList;
    return true;
}

void FileDispersal::ListOne(const std::string& path) {
    ViretaFile file;
    std::vector<std::string> names;
    // The refusals were noted in the first walk.
    const std::size_t refusedBefore = refused_.size();
    const std::size_t unreadableBefore = unreadable_.size();
    const bool read = CodesOf(path, file, names);
    // Cutting both lists back to their old length drops what CodesOf has just added, so this walk
    // reports nothing a second time.
    refused_.resize(refusedBefore);
    unreadable_.resize(unreadableBefore);
    if (!read || names.empty()) return;
    ++files_;
    list_.BeginRecord(walk_.relativePath, file.GetStartTime());
    std::vector<int> values(codes_.size(), 0);
    for (const std::string& n : names) {
        // With A, B and C in codes_, a file naming C and A gives 1, 0, 1. A code the first walk
        // did not meet, for instance because the file has changed since, has no column and is left
        // out.
        const int column = codes_.Find(n);
        if (column >= 0) values[static_cast<std::size_t>(column)] = 1;
    }
    for (int v : values) list_.AddValue(v);
    if (list_.WriteRecord() != 1) End("Cannot write " + listPath_);
}
