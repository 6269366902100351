#pragma once
// Sorting labelled ZC call files by species: the job behind the "Disperse
// Files" dialog. It walks the ZC call files of a source folder (or its whole
// tree) and either copies or moves each labelled file into one folder per
// species code below a destination, or writes the list file "Sorted.vnl" in
// the source folder with one 0/1 column per code found.
//
// The job runs one file per Step so that its caller can keep its window
// alive between files and stop it; Stop ends it at once. Copies made before
// a stop stay; a stopped list keeps the records written so far.
//
// Species codes come from file headers and become folder names: a code that
// cannot name a folder inside the destination (empty, ".", "..", one holding
// a separator or a control character) is refused, and every folder made is
// checked to lie inside the destination, so nothing ever lands outside it.
// Refused codes are listed for the caller to show.
//
// No Qt; one thread at a time.
#include <string>
#include <vector>

#include "core/FolderTreeMachine.h"
#include "core/SortedStringList.h"
#include "formats/VRfileVNL.h"

class ViretaFile;

struct DispersalOptions {
    enum Action : int { kListFile = 0, kCopy = 1, kMove = 2 };

    std::string source;       // folder; '/' is added when missing
    std::string destination;  // folder (copy and move)
    bool includeSubfolders = false;
    int action = kCopy;
    // A code of two or more characters that starts with a lower-case letter
    // followed by an upper-case one ("eMyo") is sorted with the code without
    // its first letter ("Myo").
    bool ignorePrefixes = false;
};

class FileDispersal {
public:
    static constexpr const char* kListName = "Sorted.vnl";

    // The folder (or column) name of a species code, with the prefix rule
    // applied; false when the code cannot name a folder (see above).
    static bool FolderNameForCode(const std::string& code, bool ignorePrefixes, std::string& name);
    // True when path, read without following links, lies strictly inside
    // folder (both absolute; "." and ".." components resolved).
    static bool LiesInside(const std::string& folder, const std::string& path);

    // Starts a job. False, with ErrorText, when the source cannot be walked
    // ("Cannot initialise FTM") or copy and move have no destination that
    // exists or can be made.
    bool Begin(const DispersalOptions& options);
    // Handles the next file. True while the job runs; false once it has
    // ended (ErrorText says why when it ended early).
    bool Step();
    // Ends a running job; a list being written keeps its records.
    void Stop();
    bool Running() const { return phase_ != Phase::kIdle; }

    // Folders entered and files dispersed or listed so far (list mode: of
    // the walk now running).
    int Folders() const { return folders_; }
    int Files() const { return files_; }
    // ZC call files (both namings) the walk now running, or the last one,
    // has met.
    int FilesFound() const { return found_; }
    // Files that could not be read as ZC recordings.
    const std::vector<std::string>& Unreadable() const { return unreadable_; }
    // Every species code refused as a folder name, with its file.
    struct Refusal {
        std::string path;  // file-system bytes
        std::string code;  // single-byte text as stored in the header
    };
    const std::vector<Refusal>& RefusedCodes() const { return refused_; }
    const std::string& ErrorText() const { return errorText_; }
    // List mode: the list file's path (empty when none was begun).
    const std::string& ListPath() const { return listPath_; }

private:
    enum class Phase { kIdle, kDisperse, kCollect, kList };

    bool StartWalk();
    bool NextFile();
    // The usable folder names of the file's species codes, in field order
    // without repeats; false when the file cannot be read.
    bool CodesOf(const std::string& path, ViretaFile& file, std::vector<std::string>& names);
    void DisperseOne(const std::string& path, const std::string& fileName);
    bool BeginList();
    void ListOne(const std::string& path);
    void End(const std::string& error = {});

    DispersalOptions options_;
    Phase phase_ = Phase::kIdle;
    FolderTreeMachine walk_;
    std::string walkFolder_;
    std::string realDestination_;  // the destination with its links resolved
    SortedStringList codes_;
    VRfileVNL list_;
    std::string listPath_;
    bool listOpen_ = false;
    int folders_ = 0;
    int files_ = 0;
    int found_ = 0;
    std::vector<std::string> unreadable_;
    std::vector<Refusal> refused_;
    std::string errorText_;
};
