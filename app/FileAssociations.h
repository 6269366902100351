#pragma once
// Shell file associations of QuenfelW on a Linux desktop: a desktop entry
// whose Exec line starts this program with the double-clicked file, and a
// shared-mime-info package that gives ".zc", the sixty "*.NN#" names (00 to
// 59), ".zca" and ".vrm" their file types. Both live in the user's data
// folder ($XDG_DATA_HOME, default ~/.local/share):
//   applications/quenfelw.desktop
//   mime/packages/quenfelw.xml
//
// CheckAndRepair checks both files and rewrites only what differs, so a
// second start finds nothing to repair. Files are replaced through a
// temporary file and a rename. Engine code; any thread, but one at a time.
#include <string>
#include <vector>

class FileAssociations {
public:
    // Result of a check: step 0 when everything is in place, else the first
    // step that failed (1 desktop entry, 2 file types; a failed step stops
    // the later ones); written lists the files that were (re)written.
    struct Result {
        int failedStep = 0;
        std::string error;
        std::vector<std::string> written;
        bool Ok() const { return failedStep == 0; }
    };

    // $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share;
    // always ending in '/'; empty when neither is known.
    static std::string UserDataHome();

    static std::string DesktopEntryPath(const std::string& dataHome);
    static std::string MimePackagePath(const std::string& dataHome);

    // The desktop entry that opens files with programPath.
    static std::string DesktopEntryText(const std::string& programPath);
    // The mime package with the three file types.
    static std::string MimePackageText();
    // The MIME type name of a file-type identifier: "application/x-" + the
    // identifier in lower case ("ViretaZCfile" -> "application/x-viretazcfile").
    static std::string MimeTypeOf(const std::string& fileTypeId);

    // The program path named by a desktop entry's first Exec= line (string
    // escapes, quoting and "%%" undone); empty when there is none.
    static std::string ExecProgramOf(const std::string& desktopText);

    // A program path quoted for an Exec line (before string escaping).
    static std::string QuoteExecArgument(const std::string& argument);

    static Result CheckAndRepair(const std::string& dataHome, const std::string& programPath);
};
