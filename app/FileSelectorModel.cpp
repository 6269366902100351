/*
 * Keeps a list of recordings filled from a folder, a list file or pasted text, together with one
 * current entry and a mark on each entry. The three fillings share a pattern: empty the list, add
 * entries, choose a current one and tell the host. Folder and list-file fillings also sort, and
 * look for the entry that was current before. A file's path is current_.baseFolder plus the entry
 * text, so the two must always be changed together. markedCount_ must equal the number of marked
 * entries, because copying and deleting stop early when it is zero. Questions and redraws go
 * through host_, which is never null.
 */
#include "app/FileSelectorModel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "core/PathString.h"
#include "core/TempFiles.h"
#include "core/TextRules.h"
#include "formats/VerifiedCopy.h"
#include "formats/VRfileVNL.h"
#include "formats/vyrFile.h"

namespace {

// One silent host shared by all models without a window, so the code can call host_ without a null
// test.
FileSelectorHost& NullHost() {
    static FileSelectorHost host;
    return host;
}

std::string Lower(const std::string& s) { return PathString::ToLowerAscii(s); }

std::string FileNamePart(const std::string& path) { return PathString(path).GetFileName(); }

std::string FolderPart(const std::string& path) { return PathString(path).RemoveFileName(); }

// Regular files only (a link to a regular file counts): "*.*" on the
// original system never gave folders a ZC name, and a folder must never be
// offered as a recording.
bool IsRegularEntry(const std::string& folder, const dirent* e) {
    if (e->d_type == DT_REG) return true;
    // Some file systems report no type, and a link reports only that it is a link. Both need stat,
    // which follows the link. The folder must end in a separator because the name is simply
    // appended.
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::stat((folder + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Ascending ignoring case; names that differ only in case in byte order.
void SortIgnoringCase(std::vector<FileSelectorModel::Entry>& entries) {
    // Lower-case keys are made once per entry instead of at each comparison. The sort moves only
    // keys and indexes, since the comparison still reads the entries; they are moved out
    // afterwards.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(Lower(entries[i].text), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return entries[a.second].text < entries[b.second].text;
    });
    std::vector<FileSelectorModel::Entry> sorted;
    sorted.reserve(entries.size());
    for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
    entries.swap(sorted);
}

// Compares device and inode, so one file reached by two spellings or through a link is recognized.
// False when either path is missing, as with a copy target that does not exist yet.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa = {}, sb = {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// An entry text as a path below a destination folder: separators at its
// start dropped; false when it would leave the folder (".."). An entry names
// a file on this system (a list written on Windows has its backslashes
// turned into '/' when it is read), so only '/' separates: a backslash is a
// byte of a name.
bool RelativeBelow(const std::string& entry, std::string& relative) {
    std::size_t a = 0;
    while (a < entry.size() && entry[a] == '/') ++a;
    relative = entry.substr(a);
    // An entry made of separators alone names no file.
    if (relative.empty()) return false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        // Only a whole component of ".." is refused: "a/../b" fails, while "a..b/c" passes.
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

FileSelectorModel::FileSelectorModel() : host_(&NullHost()) {}

FileSelectorModel::~FileSelectorModel() = default;

// Passing null brings back the silent host.
void FileSelectorModel::SetHost(FileSelectorHost* host) { host_ = host ? host : &NullHost(); }

// Shared by all models and kept for the program's run, so the next copy starts at the folder
// chosen last. CopyMarked writes through the reference.
std::string& FileSelectorModel::CopyDestination() {
    static std::string folder;
    return folder;
}

std::string& FileSelectorModel::TreeCopyDestination() {
    static std::string folder;
    return folder;
}

// ---- Location ------------------------------------------------------------------

void FileSelectorModel::BuildLocation() { current_.Build(source_ == Source::kListFile, chosenField_); }

void FileSelectorModel::ParseLocation(const std::string& text) { current_.Parse(text, chosenField_); }

std::string FileSelectorModel::StatusText() const {
    // Two int values of at most 11 characters and 15 characters of text fit well within 64.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%8d Files, %8d marked", GetCount(), markedCount_);
    return buffer;
}

// ---- Filling ---------------------------------------------------------------------

void FileSelectorModel::ClearList(Source source) {
    // The mark count has to fall together with the entries. current_ is left alone, so that a
    // filling can still search for the entry that was current.
    entries_.clear();
    markedCount_ = 0;
    currentValid_ = 0;
    source_ = source;
}

// Empties what describes the entry but keeps listedFolder and baseFolder, so an empty folder
// remains the listed one.
void FileSelectorModel::ClearCurrent() {
    current_.currentIndex = 0;
    current_.fileName.clear();
    current_.entryText.clear();
    current_.currentPath.clear();
    current_.location.clear();
    current_.subIndex = 0;
    currentValid_ = 0;
}

// Looks for the old entry at three levels: the exact text, then the text ignoring case, then the
// file name. An exact hit ends the scan at once, so with "A.00#" and "a.00#" in the list a search
// for "a.00#" gives the second, although the first already matched ignoring case. The result is -1
// when nothing fits, and matchedEntry stays false when only the file name fitted.
int FileSelectorModel::FindMatch(const std::string& entryText, const std::string& fileName, bool byFileNamePart,
                                 bool* matchedEntry) const {
    const std::string n = Lower(entryText);
    const std::string m = Lower(fileName);
    int exact = -1, byEntry = -1, byName = -1;
    for (int i = 0; i < GetCount(); ++i) {
        const std::string& text = entries_[static_cast<std::size_t>(i)].text;
        if (!entryText.empty() && text == entryText) {
            exact = i;
            break;
        }
        const std::string lower = Lower(text);
        if (byEntry < 0 && !n.empty() && lower == n) byEntry = i;
        if (byName < 0 && !m.empty() && (byFileNamePart ? Lower(FileNamePart(text)) : lower) == m) byName = i;
    }
    *matchedEntry = exact >= 0 || byEntry >= 0;
    return exact >= 0 ? exact : byEntry >= 0 ? byEntry : byName;
}

void FileSelectorModel::FinishListing(int match, bool matchedEntry, int rememberedSub) {
    if (match >= 0) {
        // The sub index belongs to one particular entry, so it is restored only when the entry
        // text matched, not on a mere file name. It must be stored before MakeCurrent, which
        // copies it from the entry into current_.
        if (matchedEntry) entries_[static_cast<std::size_t>(match)].subIndex = rememberedSub;
        MakeCurrent(match);
        currentValid_ = 1;
    } else if (entries_.empty()) {
        ClearCurrent();
    } else {
        MakeCurrent(0);
        currentValid_ = 1;
    }
    // MakeCurrent has already announced the new entry, but before the window heard of the new
    // list. The second notice lets the selection land on the refilled list. Both are sent for an
    // empty list too.
    host_->ListChanged();
    host_->CurrentChanged();
}

// Returns whether the folder could be opened. Even on failure the old list is gone and the host is
// told of an empty one.
bool FileSelectorModel::ListFolder(const std::string& folder) {
    host_->BeginWork(false);
    chosenField_.clear();
    // folder may refer to one of these two fields, as it does when ListSource or the delete code
    // calls; neither may be cleared before this line.
    current_.listedFolder = current_.baseFolder = folder;
    // The entry and sub index of the old listing, kept as the search terms for the new one.
    const std::string entryText = current_.entryText;
    const std::string fileName = current_.fileName;
    const int rememberedSub = current_.subIndex;
    ClearList(Source::kFolder);

    // kind refers to the field in current_, so the choice made here lasts. An unknown kind is
    // taken from the file name, and whatever is not ZCA in the end becomes ZC: coming from a
    // pasted list, for example, the folder is listed for ZC files.
    int& kind = current_.entryKind;
    if (kind == 0 && !fileName.empty()) kind = PathString(fileName).GetFileKind();
    if (kind == 0) kind = SelectorLocation::kKindZc;
    const bool zca = kind == SelectorLocation::kKindZca;
    if (!zca) kind = SelectorLocation::kKindZc;

    bool readable = false;
    // Done before the folder is read, so that leftovers it removes do not turn up as entries.
    if (!folder.empty()) TempFiles::SweepStale(folder);
    if (DIR* dir = ::opendir(folder.c_str())) {
        readable = true;
        while (const dirent* e = ::readdir(dir)) {
            const PathString name(e->d_name);
            // The name test comes first because the next two checks may have to go to the disk.
            if (!(zca ? name.IsZcaFileName() : name.IsZcFileName())) continue;
            if (!IsRegularEntry(folder, e)) continue;
            // Work files of ours: a temporary copy or a reserved name.
            if (TempFiles::IsLeftOver(folder, e->d_name)) continue;
            entries_.push_back(Entry{name, 0, false});
        }
        ::closedir(dir);
    }
    SortIgnoringCase(entries_);
    bool matchedEntry = false;
    // Folder entries are bare names, so there is no folder part to strip for the comparison.
    const int match = FindMatch(entryText, fileName, false, &matchedEntry);
    FinishListing(match, matchedEntry, rememberedSub);
    host_->EndWork();
    return readable;
}

// Until the field question has been answered the entries stay as they are, so a false result
// leaves the old list standing.
bool FileSelectorModel::ListListFile(const std::string& path) {
    VRfileVNL list;
    list.SetNotifier([this](const std::string& text) { host_->Warn(text); });
    if (!list.OpenListForRead(path)) {
        host_->Warn("Cannot open list file " + path);
        return false;
    }
    std::string names;
    int field = -1;
    for (int i = 0; i < list.GetFieldCount(); ++i) {
        names += list.GetFieldName(i) + "\t";
        if (field < 0 && list.GetFieldName(i) == chosenField_) field = i;
    }
    // The remembered field is used without asking only while a location is being opened, and only
    // if this list file has it. In other cases the user is asked, with that field as the preset.
    if (!(field >= 0 && opening_)) {
        std::string answer = chosenField_;
        if (!host_->AskField(names, answer)) {
            list.Close();
            return false;  // the list and its root stay as they were
        }
        chosenField_ = answer;
        field = -1;
        // The answer comes back as a name and is looked up again. An empty or unknown name leaves
        // field at -1, which means no filter.
        for (int i = 0; i < list.GetFieldCount() && !chosenField_.empty(); ++i)
            if (list.GetFieldName(i) == chosenField_) {
                field = i;
                break;
            }
        if (field < 0) chosenField_.clear();
    }

    host_->BeginWork(false);
    // Here the two differ: entries are relative to the list's root, while listedFolder names the
    // list file itself, which is opened again when entries are deleted.
    current_.baseFolder = list.GetRootPath();
    current_.listedFolder = path;
    const std::string entryText = current_.entryText;
    const std::string fileName = current_.fileName;
    const int rememberedSub = current_.subIndex;
    ClearList(Source::kListFile);
    while (list.ReadRecord() == 1) {
        // With a field chosen, a record is listed when its value is 1 or more. Deleting relies on
        // this: it sets the field to zero.
        if (field < 0 || list.GetFieldValue(field) >= 1) entries_.push_back(Entry{list.GetPath(), 0, false});
    }
    list.Close();
    SortIgnoringCase(entries_);
    bool matchedEntry = false;
    // Entries of a list file may carry folders, so the fallback compares their file name part.
    const int match = FindMatch(entryText, fileName, true, &matchedEntry);
    FinishListing(match, matchedEntry, rememberedSub);
    host_->EndWork();
    return true;
}

// Reads each line as blank-, comma- or tab-separated tokens: a folder, an old-style file name and
// a number for the sub index. The folder carries over to later lines. With "/data/n1 A1234567.12#
// 5" followed by "B1234567.30#", both files are placed in /data/n1, the first with sub index 5 and
// the second with 0. The entries keep the order of the text.
int FileSelectorModel::FillFromListText(const std::string& text) {
    ClearList(Source::kPasted);
    current_.currentPath.clear();
    current_.title.clear();
    // Taken before baseFolder is emptied: it is the folder for lines that come before the first
    // folder token. Pasted entries hold their folder in their own text, so baseFolder must be
    // empty for the paths to come out right.
    PathString folder(current_.baseFolder);
    current_.baseFolder.clear();
    current_.listedFolder.clear();
    current_.entryKind = SelectorLocation::kKindPasted;
    chosenField_.clear();

    std::size_t pos = 0;
    while (pos < text.size()) {
        // Either character ends a line; the empty line between "\r" and "\n" is skipped below.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;

        std::string fileToken, numberToken;
        std::size_t t = 0;
        while (t < line.size()) {
            const std::size_t a = line.find_first_not_of(" ,\t", t);
            if (a == std::string::npos) break;
            std::size_t b = line.find_first_of(" ,\t", a);
            if (b == std::string::npos) b = line.size();
            const std::string token = line.substr(a, b - a);
            t = b;
            const bool folderToken = (token.size() > 1 && token[1] == ':') || token[0] == '/';
            // A dot, two characters and '#' at the end, as in "A1234567.12#". The length test
            // keeps the index in range and rules out a bare ".12#".
            const bool oldStyleName = token.size() > 4 && token.back() == '#' && token[token.size() - 4] == '.';
            if (folderToken && oldStyleName) {
                // A full path: its folder carries on, its name is the file.
                const PathString full(token);
                folder = PathString(full).RemoveFileName();
                fileToken = PathString(full).GetFileName();
            } else if (folderToken) {
                folder = token;
            } else if (oldStyleName) {
                // Numbers count only after a file name on the same line, and the last one wins.
                // Digits before the name are ignored.
                fileToken = token;
            } else if (!fileToken.empty() && token.find_first_not_of("0123456789") == std::string::npos) {
                numberToken = token;
            }
        }
        if (!folder.empty()) folder.AddTrailingBackslash();
        if (!fileToken.empty() && (fileToken[0] == '\\' || fileToken[0] == '/')) fileToken.erase(0, 1);
        // A line without a file name adds nothing (it would only repeat the
        // line before it).
        if (fileToken.empty() || fileToken == folder) continue;
        Entry entry{folder + fileToken, 0, false};
        if (!numberToken.empty()) entry.subIndex = std::atoi(numberToken.c_str());
        entries_.push_back(std::move(entry));
    }
    if (entries_.empty()) {
        ClearCurrent();
    } else {
        MakeCurrent(0);
        currentValid_ = 1;
    }
    host_->ListChanged();
    host_->CurrentChanged();
    return 0;
}

// A list file name counts only if the file exists; any other text has to be a folder. False means
// that nothing could be listed, and OpenLocation then goes back.
bool FileSelectorModel::ListSource() {
    const std::string& listed = current_.listedFolder;
    if (PathString(listed).IsVnlFileName() && PathString(listed).FileExists()) return ListListFile(listed);
    if (!PathString(listed).FolderExists()) return false;
    return ListFolder(listed);
}

// With select 0 the text is parsed and the tree is walked, but the list is not filled. Texts
// shorter than three characters are ignored.
void FileSelectorModel::OpenLocation(const std::string& text, int select) {
    if (text.size() < 3) return;
    // Stays set through the fallback too, so that neither attempt asks for a field which the list
    // file already has.
    opening_ = 1;
    ParseLocation(text);
    bool reached = host_->SelectInTree(current_.listedFolder, select != 0);
    if (reached && select) reached = ListSource();
    if (!reached) {
        // The tree or the source failed, so the previous location is parsed over the half-changed
        // state and listed again.
        ParseLocation(previous_.location);
        if (host_->SelectInTree(current_.listedFolder, true)) ListSource();
    }
    opening_ = 0;
}

// Within the listed folder it selects the first entry that begins with the file name, ignoring
// case; without such an entry the selection stays. For another folder the list is emptied and the
// path opened as a location.
void FileSelectorModel::GoToFile(const std::string& path) {
    if (Lower(FolderPart(path)) == Lower(current_.listedFolder)) {
        const std::string name = Lower(FileNamePart(path));
        for (int i = 0; i < GetCount(); ++i)
            if (Lower(entries_[static_cast<std::size_t>(i)].text).compare(0, name.size(), name) == 0) {
                MakeCurrent(i);
                return;
            }
        return;
    }
    ClearList(source_);
    current_.currentPath.clear();
    current_.title.clear();
    current_.baseFolder.clear();
    host_->ListChanged();
    host_->RefillTree();
    OpenLocation(path, 1);
}

// Adds a file to the list without reading the folder again. Returns -1 for a list file, -2 when
// the path is in another folder and 0 when added. The entry goes to the end, outside the sort
// order, until the next listing.
int FileSelectorModel::LocateFile(const std::string& path, int select) {
    if (source_ == Source::kListFile) return -1;
    if (Lower(FolderPart(path)) != Lower(current_.baseFolder)) return -2;
    const std::string name = FileNamePart(path);
    entries_.push_back(Entry{name, 0, false});
    if (select) {
        current_.currentIndex = GetCount() - 1;
        current_.entryText = name;
        current_.currentPath = current_.baseFolder + name;
    }
    current_.title = current_.baseFolder;
    host_->ListChanged();
    if (select) host_->CurrentChanged();
    return 0;
}

// Reopens the previous location when the folder changed; otherwise it only selects the earlier
// entry. The owner is notified whenever there are entries, even if nothing had to change.
void FileSelectorModel::RestorePrevious() {
    if (current_.listedFolder != previous_.listedFolder) {
        OpenLocation(previous_.location, 1);
    } else if (current_.entryText != previous_.entryText && !entries_.empty()) {
        // The list may have become shorter since, so the index is capped at the last entry.
        SelectItem(std::min(previous_.currentIndex, GetCount() - 1));
    }
    if (!entries_.empty()) host_->NotifyOwner();
}

// ---- Current entry and navigation ----------------------------------------------------

void FileSelectorModel::MakeCurrent(int index) {
    // The index is not checked here, so callers must pass a valid one; SelectItem is the checked
    // way in.
    const Entry& e = entries_[static_cast<std::size_t>(index)];
    current_.entryText = e.text;
    current_.currentIndex = index;
    current_.subIndex = e.subIndex;
    // A list file can mix kinds, so the kind follows each entry. Folder and pasted lists have one
    // kind for the whole list.
    if (source_ == Source::kListFile) current_.entryKind = PathString(e.text).GetFileKind();
    // Must come after the fields above, from which the location is built.
    BuildLocation();
    host_->CurrentChanged();
}

bool FileSelectorModel::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) return false;
    MakeCurrent(index);
    currentValid_ = 1;
    return true;
}

// SelectItem refuses an index outside the list, so stepping stops at either end and does not wrap
// round.
int FileSelectorModel::SelectNext() { return SelectItem(current_.currentIndex + 1) ? 1 : 0; }

int FileSelectorModel::SelectPrevious() { return SelectItem(current_.currentIndex - 1) ? 1 : 0; }

int FileSelectorModel::SelectLast() {
    if (entries_.empty()) {
        // An empty list leaves index -1 and the bare folder as the path.
        current_.entryText.clear();
        current_.currentIndex = -1;
        current_.subIndex = 0;
        current_.currentPath = current_.baseFolder;
        return 0;
    }
    SelectItem(GetCount() - 1);
    return 1;
}

int FileSelectorModel::NextFolder() {
    if (source_ == Source::kListFile) return 0;
    std::string folder;
    if (!host_->StepTreeFolder(+1, folder)) return 0;
    // The return value says that the tree moved, not that the new folder could be read or holds
    // files.
    ListFolder(folder);
    return 1;
}

int FileSelectorModel::PreviousFolder() {
    if (source_ == Source::kListFile) return 0;
    std::string folder;
    if (!host_->StepTreeFolder(-1, folder)) return 0;
    ListFolder(folder);
    return 1;
}

// Changes the current location only. The entry keeps its own sub index, which MakeCurrent brings
// back when the entry is selected again.
void FileSelectorModel::SetSubIndex(int value) {
    current_.subIndex = value;
    BuildLocation();
}

int FileSelectorModel::GetCurrentIndex() const {
    const int i = current_.currentIndex;
    // An index outside the list becomes 0, which names an entry only if the list is not empty.
    return i >= 0 && i < GetCount() ? i : 0;
}

std::string FileSelectorModel::GetFileName(int index) const {
    return index >= 0 && index < GetCount() ? entries_[static_cast<std::size_t>(index)].text : std::string();
}

std::string FileSelectorModel::GetFilePath(int index) const {
    return index >= 0 && index < GetCount() ? current_.baseFolder + entries_[static_cast<std::size_t>(index)].text
                                            : std::string();
}

// ---- Marks -----------------------------------------------------------------------------

void FileSelectorModel::MarkItem(int index) {
    // An entry already marked is left alone; counting it twice would put markedCount_ out of step.
    // UnmarkItem has the mirrored test.
    if (index < 0 || index >= GetCount() || entries_[static_cast<std::size_t>(index)].marked) return;
    entries_[static_cast<std::size_t>(index)].marked = true;
    ++markedCount_;
    host_->MarkChanged(index);
}

void FileSelectorModel::UnmarkItem(int index) {
    if (index < 0 || index >= GetCount() || !entries_[static_cast<std::size_t>(index)].marked) return;
    entries_[static_cast<std::size_t>(index)].marked = false;
    --markedCount_;
    host_->MarkChanged(index);
}

bool FileSelectorModel::IsMarked(int index) const {
    return index >= 0 && index < GetCount() && entries_[static_cast<std::size_t>(index)].marked;
}

bool FileSelectorModel::IsCurrentMarked() const { return IsMarked(current_.currentIndex); }

void FileSelectorModel::SetCurrentMark(int flag) {
    // Any value other than 1 removes the mark.
    if (flag == 1)
        MarkItem(current_.currentIndex);
    else
        UnmarkItem(current_.currentIndex);
}

std::string FileSelectorModel::GetNextMarkedFile() {
    // walk_ keeps the position between calls. It is moved past a hit before returning, so the next
    // call goes on behind it; an empty text means the end.
    for (; walk_ < GetCount(); ++walk_)
        if (entries_[static_cast<std::size_t>(walk_)].marked) return entries_[static_cast<std::size_t>(walk_++)].text;
    return {};
}

int FileSelectorModel::SelectNextMarked() {
    for (int i = current_.currentIndex + 1; i < GetCount(); ++i)
        if (IsMarked(i)) {
            SelectItem(i);
            Status("");
            return 1;
        }
    Status("No more marked files");
    return 0;
}

int FileSelectorModel::SelectPreviousMarked() {
    // The start is capped at the count: an index of 12 in a list of 5 begins at entry 4.
    for (int i = std::min(current_.currentIndex, GetCount()) - 1; i >= 0; --i)
        if (IsMarked(i)) {
            SelectItem(i);
            Status("");
            return 1;
        }
    Status("No previous marked files");
    return 0;
}

bool FileSelectorModel::ReadsAsLabelled(int index, vyrFile& reader) const {
    reader.SetPathName(GetFilePath(index));
    // A file whose header cannot be read counts as unlabelled, and so does one whose species text
    // is only white space.
    if (reader.RereadHeader() != 1) return false;
    return !TextRules::Trim(reader.GetSpecies()).empty();
}

int FileSelectorModel::SelectNextLabelled() {
    vyrFile reader;
    // One reader serves the whole walk and is pointed at each file in turn. The walk reads headers
    // until one qualifies, so a long unlabelled stretch costs one header per file.
    reader.SetRingSize(0x4000);
    for (int i = current_.currentIndex + 1; i < GetCount(); ++i)
        if (ReadsAsLabelled(i, reader)) {
            SelectItem(i);
            Status("");
            return 1;
        }
    Status("No more labelled files");
    return 0;
}

int FileSelectorModel::SelectPreviousLabelled() {
    vyrFile reader;
    reader.SetRingSize(0x4000);
    for (int i = std::min(current_.currentIndex, GetCount()) - 1; i >= 0; --i)
        if (ReadsAsLabelled(i, reader)) {
            SelectItem(i);
            Status("");
            return 1;
        }
    Status("No previous labelled files");
    return 0;
}

void FileSelectorModel::MarkAll() {
    for (int i = 0; i < GetCount(); ++i) MarkItem(i);
}

void FileSelectorModel::OnUnmarkAll() {
    for (int i = 0; i < GetCount(); ++i) UnmarkItem(i);
    Status("All files unmarked");
}

void FileSelectorModel::OnReverseMarks() {
    for (int i = 0; i < GetCount(); ++i) {
        if (IsMarked(i))
            UnmarkItem(i);
        else
            MarkItem(i);
    }
    Status("All file marks reversed");
}

void FileSelectorModel::ToggleMark(int index) {
    if (index < 0 || index >= GetCount()) return;
    if (IsMarked(index))
        UnmarkItem(index);
    else
        MarkItem(index);
    // Moves on to the next entry so that repeated calls run down the list; the last entry stays
    // current.
    SelectItem(index + 1 < GetCount() ? index + 1 : index);
}

void FileSelectorModel::OnMarkIfLabelled() {
    host_->BeginWork(false);
    vyrFile reader;
    for (int i = 0; i < GetCount(); ++i) {
        reader.SetPathName(GetFilePath(i));
        // Reset for each file, so an unreadable header gives zero codes and the entry loses its
        // mark. Marks set earlier are replaced, not added to.
        int codes = 0;
        if (reader.RereadHeader() == 1) {
            reader.SplitSpecies();
            codes = reader.GetSpeciesCount();
        }
        if (codes != 0)
            MarkItem(i);
        else
            UnmarkItem(i);
    }
    host_->EndWork();
    Status("All labelled files marked");
}

void FileSelectorModel::MarkFilesWithLabel(const std::string& label) {
    host_->BeginWork(false);
    vyrFile reader;
    for (int i = 0; i < GetCount(); ++i) {
        // Cleared before the header is read, so an unreadable file ends up unmarked as well. The
        // label must equal a whole species code, including case.
        UnmarkItem(i);
        reader.SetPathName(GetFilePath(i));
        if (reader.RereadHeader() != 1) continue;
        reader.SplitSpecies();
        for (int c = 0; c < reader.GetSpeciesCount(); ++c)
            if (reader.GetSpeciesCode(c) == label) {
                MarkItem(i);
                break;
            }
    }
    host_->EndWork();
    Status("All desired labels marked");
}

// ---- File operations ------------------------------------------------------------------

int FileSelectorModel::CopyMarked(bool withFolders, std::vector<char>* copied) {
    // One flag per entry, zeroed before the early returns. A flag becomes 1 only when the
    // destination holds the file's content, and OnMoveMarked deletes by these flags.
    if (copied) copied->assign(entries_.size(), 0);
    if (markedCount_ == 0) {
        Status("No marked files to copy");
        return 0;
    }
    std::string& remembered = withFolders ? TreeCopyDestination() : CopyDestination();
    // A working copy, so cancelling the dialog leaves the remembered folder as it was.
    std::string chosen = remembered;
    if (!host_->AskFolder("Choose destination folder", chosen)) return 0;
    PathString destination(chosen);
    destination.AddTrailingBackslash();
    remembered = destination;
    if (Lower(destination) == Lower(current_.baseFolder)) {
        host_->Inform("Cannot copy files to same folder");
        return 0;
    }

    host_->BeginWork(true);
    int seen = 0;
    int done = 0;
    for (int i = 0; i < GetCount(); ++i) {
        if (!entries_[static_cast<std::size_t>(i)].marked) continue;
        const std::string& text = entries_[static_cast<std::size_t>(i)].text;
        // Shows the first file, then the 11th, the 21st and so on.
        if (seen++ % 10 == 0) host_->WorkText(text);
        const std::string entry = TextRules::Trim(text);
        const std::string source = current_.baseFolder + entry;
        PathString target;
        // With folders, the entry "n1/A.12#" goes to n1/A.12# below the destination and missing
        // folders are created. Without them only the file name is used.
        if (withFolders) {
            std::string relative;
            if (!RelativeBelow(entry, relative)) continue;
            target = destination + relative;
            const PathString folder = PathString(target).RemoveFileName();
            if (!folder.FolderExists() && folder.CreateFolderPath() != 0) continue;
        } else {
            target = destination + FileNamePart(entry);
        }
        // Never copy a file onto itself: a move would then delete the only copy.
        if (target == source || SameFile(source, target)) continue;
        if (!PathString(source).FileExists()) continue;
        // Continuing leaves the flag at 0, so a move keeps the source.
        if (target.FolderExists()) continue;  // a folder in the way
        // A file of the same content is there already: nothing to write.
        std::string placed;
        // The copy runs only when no equal file is in place. An equal file counts as done, which
        // lets a move delete its source.
        if ((target.FileExists() && target.FilesHaveSameContent(source) == 1) ||
            VerifiedCopy::Copy(source, target, placed)) {
            ++done;
            if (copied) (*copied)[static_cast<std::size_t>(i)] = 1;
        }
    }
    host_->EndWork();
    // One copied file is enough for a result of 1; the flags tell which ones.
    if (done > 0) {
        Status(TextRules::Printf("%d files copied", done));
        return 1;
    }
    Status("No files copied");
    return 0;
}

int FileSelectorModel::CopyMarkedFiles() { return CopyMarked(false, nullptr); }

void FileSelectorModel::CopyMarkedFilesWithFolders() { CopyMarked(true, nullptr); }

void FileSelectorModel::OnMoveMarked() {
    std::vector<char> copied;
    // Cancelled, or nothing copied: marks and files stay as they are.
    if (CopyMarked(false, &copied) != 1) return;
    // Only sources with a verified copy may go; the others keep their file.
    int notMoved = 0;
    for (int i = 0; i < GetCount(); ++i)
        if (!copied[static_cast<std::size_t>(i)] && IsMarked(i)) {
            ++notMoved;
            UnmarkItem(i);
        }
    // Asks for its own confirmation. If the user refuses, the copies remain beside the originals.
    OnDeleteMarked();
    // Set last, because the deletion writes a status text of its own.
    if (notMoved > 0) Status(TextRules::Printf("%d marked files not moved", notMoved));
}

int FileSelectorModel::FindEntryToKeep() const {
    // Chooses the entry to be current after the deletion: the nearest unmarked one from the
    // current entry onwards, else the nearest before it. With 6 entries, current 3 and marks on 3,
    // 4 and 5, the result is 2; with everything marked it is -1.
    const int from = std::max(current_.currentIndex, 0);
    for (int i = from; i < GetCount(); ++i)
        if (!IsMarked(i)) return i;
    for (int i = std::min(from, GetCount()) - 1; i >= 0; --i)
        if (!IsMarked(i)) return i;
    return -1;
}

void FileSelectorModel::OnDeleteMarked() {
    if (markedCount_ == 0) {
        Status("No marked files to delete");
        return;
    }
    if (source_ == Source::kListFile)
        DeleteFromListFile();
    else
        DeleteFromFolderOrPasted();
}

void FileSelectorModel::DeleteFromListFile() {
    host_->ListChanged();
    bool fromDisk = false;
    if (!host_->AskDeleteFromList(fromDisk)) return;
    const char* question = fromDisk ? "WARNING - This will remove all marked files from the disk,\n"
                                      "          as well as from the VNL list file\n\n"
                                      "This operation cannot be undone! \n\n"
                                      "Files could be erased from all over your disk!\n\n"
                                      "Are you sure ??"
                                    : "WARNING - This will remove all marked files\n"
                                      "          from the VNL list file\n\n"
                                      "This operation cannot be undone! \n\n"
                                      "Are you sure ??";
    if (!host_->Confirm(question)) return;

    host_->BeginWork(false);
    // Must run before the loop, which moves entries out of the list that this search reads.
    const int keep = FindEntryToKeep();
    std::vector<Entry> remaining;
    remaining.reserve(entries_.size());
    int newIndex = 0;
    for (int i = 0; i < GetCount(); ++i) {
        Entry& e = entries_[static_cast<std::size_t>(i)];
        // The kept entry's new index is the number of entries kept before it. With marks on 0, 1
        // and 3 out of 5, entry 4 moves to index 1.
        if (i == keep) newIndex = static_cast<int>(remaining.size());
        if (!e.marked) {
            remaining.push_back(std::move(e));
            continue;
        }
        if (fromDisk) ::unlink((current_.baseFolder + e.text).c_str());
    }
    entries_.swap(remaining);
    markedCount_ = 0;
    current_.currentIndex = keep >= 0 ? newIndex : 0;
    host_->ListChanged();
    Status("All marked files deleted");
    Status("Updating VNL file");

    VRfileVNL list;
    list.SetNotifier([this](const std::string& text) { host_->Warn(text); });
    if (list.OpenListForModify(current_.listedFolder)) {
        // The field is looked up by name again, since the index found while listing was not
        // stored.
        int field = -1;
        for (int i = 0; i < list.GetFieldCount() && !chosenField_.empty(); ++i)
            if (list.GetFieldName(i) == chosenField_) {
                field = i;
                break;
            }
        if (field >= 0) {
            // Records not among the remaining entries get a zero in the chosen field and drop out
            // at the next listing; the records themselves stay in the file. The comparison ignores
            // case. A path listed twice with only one of the two marked is still in the set, so
            // both its records keep their value.
            std::unordered_set<std::string> kept;
            for (const Entry& e : entries_) kept.insert(Lower(e.text));
            while (list.ReadRecord() == 1)
                if (!kept.count(Lower(list.GetPath()))) list.ZeroFieldInPlace(field);
        }
        list.Close();
    } else {
        host_->Warn("Cannot open list file " + current_.listedFolder);
    }

    if (keep >= 0 && !entries_.empty()) {
        // currentIndex was already set to the new position above; this refreshes the text, sub
        // index and location to match.
        MakeCurrent(current_.currentIndex);
    } else {
        current_.entryText.clear();
        current_.currentIndex = 0;
        current_.subIndex = 0;
        BuildLocation();
        host_->CurrentChanged();
    }
    host_->EndWork();
    host_->NotifyOwner();
}

void FileSelectorModel::DeleteFromFolderOrPasted() {
    if (!host_->Confirm("This will delete all marked files!\n\nAre you sure ??")) return;
    const int keep = FindEntryToKeep();
    // Copied as text, because listing the folder again replaces the entries and makes the index
    // meaningless.
    const std::string keepText = keep >= 0 ? entries_[static_cast<std::size_t>(keep)].text : std::string();

    host_->BeginWork(true);
    int count = 0;
    int failed = 0;
    std::vector<char> gone(entries_.size(), 0);
    for (int i = 0; i < GetCount(); ++i) {
        const Entry& e = entries_[static_cast<std::size_t>(i)];
        if (!e.marked) continue;
        if (++count % 10 == 0) host_->WorkText(e.text);
        const std::string path = current_.baseFolder + e.text;
        // A file that is already missing counts as deleted, so its entry can leave the list.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            gone[static_cast<std::size_t>(i)] = 1;
        else
            ++failed;
    }

    if (source_ == Source::kFolder) {
        // These are the search terms ListFolder uses, so the kept entry becomes current again;
        // when empty, the first entry does. The new listing carries no marks, not even on files
        // that could not be deleted.
        current_.entryText = keepText;
        current_.fileName = FileNamePart(keepText);
        ListFolder(current_.baseFolder);
    } else {
        // A pasted list has no folder to list again: the deleted entries
        // leave the list, the others keep their order and marks.
        std::vector<Entry> remaining;
        // The kept entry is unmarked and so never among the deleted. The index stays -1 only if
        // every entry was marked; files that could not be deleted may then remain, and the first
        // of them becomes current.
        int newIndex = -1;
        for (int i = 0; i < GetCount(); ++i) {
            if (gone[static_cast<std::size_t>(i)]) continue;
            if (i == keep) newIndex = static_cast<int>(remaining.size());
            remaining.push_back(std::move(entries_[static_cast<std::size_t>(i)]));
        }
        entries_.swap(remaining);
        markedCount_ = 0;
        // Counted afresh, since entries whose deletion failed stay in the list with their marks.
        for (const Entry& e : entries_) markedCount_ += e.marked ? 1 : 0;
        host_->ListChanged();
        if (newIndex >= 0)
            MakeCurrent(newIndex);
        else if (!entries_.empty())
            MakeCurrent(0);
        else {
            ClearCurrent();
            host_->CurrentChanged();
        }
    }
    host_->NotifyOwner();
    if (failed == 0)
        Status("All marked files deleted");
    else
        Status(TextRules::Printf("%d marked files could not be deleted", failed));
    host_->EndWork();
}
