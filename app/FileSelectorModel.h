#pragma once
// The file selector without its window: the list of entries a call or ZCA
// view steps through (the recordings of a folder, the records of a list
// file, or a pasted list), the current entry with its location text, marks,
// marking by species label and the file operations on marked entries.
//
// Entries are texts relative to the base folder (a pasted list has an empty
// base folder and full paths as entries); the current path is always base
// folder + entry text. File names keep their case; where entries are matched
// against names (picking the current entry, going to a file, keeping a list
// file in step) the comparison ignores ASCII case, and an entry of exactly
// the same case is preferred.
//
// Questions, progress, status texts and the owner's notification go to the
// FileSelectorHost (not owned; a do-nothing host when none is set). Integer
// results follow each operation's comment. One thread (the UI thread).
#include <string>
#include <vector>

#include "app/FileSelectorHost.h"
#include "app/SelectorLocation.h"

class vyrFile;

class FileSelectorModel {
public:
    enum class Source { kFolder, kListFile, kPasted };

    struct Entry {
        std::string text;  // as listed
        int subIndex = 0;  // the owner's number for this entry
        bool marked = false;
    };

    FileSelectorModel();
    virtual ~FileSelectorModel();
    FileSelectorModel(const FileSelectorModel&) = delete;
    FileSelectorModel& operator=(const FileSelectorModel&) = delete;

    void SetHost(FileSelectorHost* host);  // null: the do-nothing host

    // ---- Filling the list ----
    // Lists the ZC files (or, for entry kind 8, the ZCA files) of folder
    // (never our temporary files or reserved names; stale ones are swept),
    // sorted ignoring case. The entry named like the current entry (or else
    // the current file name) becomes current, else the first.
    // False when the folder cannot be read (the list is then empty).
    bool ListFolder(const std::string& folder);
    // Lists the records of a list file whose value of the chosen field is
    // 1 or more (every record without a chosen field). Asks for the field
    // unless a location being opened named an existing one. False, with the
    // list and base folder unchanged, when the file cannot be opened ("Cannot
    // open list file ...") or the question is cancelled.
    bool ListListFile(const std::string& path);
    // Pasted text: one entry per line that names an old-style ("*.??#") file;
    // a token with ':' as its second character, or starting with '/', sets
    // the folder for this and the following lines; a number after the file
    // name is the entry's sub-index. Entries keep the text's order. Returns 0.
    int FillFromListText(const std::string& text);
    // Opens a location text (texts under 3 characters are ignored): reads it
    // into the current record, walks the tree to its folder or list file and,
    // with select set, lists it. When it cannot be reached, the previous
    // location is opened instead.
    void OpenLocation(const std::string& text, int select);
    // An entry of the listed folder whose text begins with the file's name
    // (ignoring case) becomes current; a file of another folder or list
    // refills the tree and opens the file's location.
    void GoToFile(const std::string& path);
    // Appends a file of the listed folder: -1 a list file is listed, -2 the
    // file lies in another folder (compared ignoring case), 0 appended (and,
    // with select, made current without rebuilding the location).
    int LocateFile(const std::string& path, int select);

    // ---- Location ----
    void BuildLocation();
    void ParseLocation(const std::string& text);
    // The current record is kept as the previous one (Present); Cancel goes
    // back to it.
    void KeepAsPrevious() { previous_ = current_; }
    // Cancel: reopens the previous location when another source is listed,
    // else the previous entry becomes current again (index clamped).
    // Notifies the owner when the list is not empty.
    void RestorePrevious();

    // ---- Current entry and navigation ----
    bool SelectItem(int index);  // false outside 0..count-1
    int SelectNext();            // 1 moved, 0 at the end
    int SelectPrevious();        // 1 moved, 0 at the start
    int SelectLast();            // 1; 0 on an empty list (index -1, path = base folder)
    int NextFolder();            // 1 the next sibling folder was listed; 0 list file or no sibling
    int PreviousFolder();

    std::string GetCurrentPath() const { return current_.currentPath; }
    std::string GetLocation() const { return current_.location; }
    std::string GetLocationTitle() const { return current_.title; }
    std::string GetBaseFolder() const { return current_.baseFolder; }
    std::string GetListedFolder() const { return current_.listedFolder; }
    std::string GetEntryText() const { return current_.entryText; }
    int GetSourceKind() const { return current_.entryKind; }
    int GetSubIndex() const { return current_.subIndex; }
    void SetSubIndex(int value);  // also rebuilds the location
    int GetCurrentIndex() const;  // 0 when outside the list
    int GetRawCurrentIndex() const { return current_.currentIndex; }
    std::string GetFileName(int index) const;  // entry text, "" outside
    std::string GetFilePath(int index) const;  // base folder + entry text, "" outside
    int GetCount() const { return static_cast<int>(entries_.size()); }
    const std::vector<Entry>& Entries() const { return entries_; }
    const SelectorLocation& Current() const { return current_; }
    const SelectorLocation& Previous() const { return previous_; }
    bool IsListFileListed() const { return source_ == Source::kListFile; }
    bool IsCurrentValid() const { return currentValid_ != 0; }
    // "%8d Files, %8d marked"
    std::string StatusText() const;

    // ---- Marks ----
    void MarkItem(int index);
    void UnmarkItem(int index);
    bool IsMarked(int index) const;
    bool IsCurrentMarked() const;
    void SetCurrentMark(int flag);  // 1 marks, anything else unmarks
    int GetMarkedCount() const { return markedCount_; }
    void ResetMarkedIterator() { walk_ = 0; }
    std::string GetNextMarkedFile();  // "" when no marked entry is left
    int SelectNextMarked();           // 1, or 0 with "No more marked files"
    int SelectPreviousMarked();       // 1, or 0 with "No previous marked files"
    int SelectNextLabelled();         // 1, or 0 with "No more labelled files"
    int SelectPreviousLabelled();     // 1, or 0 with "No previous labelled files"
    void MarkAll();
    void OnUnmarkAll();
    void OnReverseMarks();
    // Toggle key: inverts the mark of entry index, which becomes current;
    // then the next entry, when there is one, becomes current. The owner is
    // not told.
    void ToggleMark(int index);
    // Header-only reads of every listed file: marks the files with any
    // species code / with the code label (exact, whole codes).
    void OnMarkIfLabelled();
    void MarkFilesWithLabel(const std::string& label);

    // ---- File operations on marked entries ----
    // 1 when at least one file was copied (and verified) into the chosen
    // folder, else 0. Existing targets with other content are kept: the copy
    // gets the first free name_0001.ext; a target with the same content
    // counts as copied and is left as it is.
    int CopyMarkedFiles();
    // As CopyMarkedFiles, keeping each entry's sub-folders under the
    // destination (missing folders are created).
    void CopyMarkedFilesWithFolders();
    // Copy, then delete the marked entries whose copy succeeded; the status
    // ends with "%d marked files not moved" when some could not be copied.
    void OnMoveMarked();
    void OnDeleteMarked();

    // The remembered destinations, shared by all selectors.
    static std::string& CopyDestination();
    static std::string& TreeCopyDestination();

private:
    int CopyMarked(bool withFolders, std::vector<char>* copied);
    void DeleteFromListFile();
    void DeleteFromFolderOrPasted();
    int FindEntryToKeep() const;
    void FinishListing(int match, bool matchedEntry, int rememberedSub);
    int FindMatch(const std::string& entryText, const std::string& fileName, bool byFileNamePart,
                  bool* matchedEntry) const;
    void MakeCurrent(int index);
    void ClearCurrent();
    void ClearList(Source source);
    bool ListSource();
    bool ReadsAsLabelled(int index, vyrFile& reader) const;
    void Status(const std::string& text) { host_->StatusMessage(text); }

    std::vector<Entry> entries_;
    SelectorLocation current_;
    SelectorLocation previous_;
    Source source_ = Source::kFolder;
    int markedCount_ = 0;
    int currentValid_ = 0;
    int walk_ = 0;
    std::string chosenField_;
    int opening_ = 0;
    FileSelectorHost* host_;
};
