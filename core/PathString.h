#pragma once
// The system's string type with path, file-name, folder and number-text
// operations.
//
// Paths are Linux paths: the separator is '/', folder paths end with '/', an
// absolute path (starting with '/') stands where a drive root would be.
// Texts read back from files written on Windows are also understood: a text
// that holds no '/' and either holds a backslash or starts with a drive
// letter and ':' (or with two backslashes) is treated as a Windows path, with
// the backslash as separator and the drive/network rules of such paths.
//
// Operations marked "in place" replace the text by their result and return
// *this so they can be chained; copy a path first when it is still needed.
// Comparisons are byte-wise; the case-blind ones lower-case ASCII letters
// only (bytes above 127 compare as they are).
//
// Thread safety: a PathString is a plain value; the file-system operations
// may be called from any thread.
#include <string>
#include <string_view>

class PathString : public std::string {
public:
    using std::string::string;
    PathString() = default;
    PathString(const std::string& s) : std::string(s) {}
    PathString(std::string&& s) : std::string(std::move(s)) {}

    // File kind codes (GetFileKind), also bits of the folder trees' kind masks.
    static constexpr int kKindOther = 0;
    static constexpr int kKindZc = 1;
    static constexpr int kKindVnl = 2;
    static constexpr int kKindZca = 8;

    // The 72 characters allowed in species codes and labels.
    static constexpr std::string_view kLabelCharacters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_@!#$%^&-.";

    // The separator this text uses: '\\' for a Windows path (see above),
    // otherwise '/'.
    char Separator() const;

    // ---- File-name parts (in place) ----
    PathString& GetFileName();        // text after the last separator
    PathString& GetExtension();       // text after the name's last dot, or empty
    PathString& GetBaseName();        // name up to its last dot
    PathString& RemoveFileName();     // text up to and including the last separator
    PathString& GetLastFolderName();  // name of the innermost folder

    // ---- Parts of a path, the path itself left as it is ----
    // The same parts as the in-place operations above, by the same rule for
    // the separator: in a text with a '/' a backslash is part of a name.
    static std::string FolderPart(std::string_view path);     // RemoveFileName
    static std::string NamePart(std::string_view path);       // GetFileName
    static std::string ExtensionPart(std::string_view path);  // GetExtension
    // The path up to its name's last dot ("/d/a.zc" -> "/d/a"); the whole
    // path when the name has no dot.
    static std::string WithoutExtension(std::string_view path);
    // The parts of the path of a file on this system, one the user gives or
    // the program made: only '/' separates, a backslash is a byte of a name
    // even in a text without '/'.
    static std::string LocalFolderPart(std::string_view path);  // up to and including the last '/'; else empty
    static std::string LocalNamePart(std::string_view path);    // after the last '/'; else the whole text

    // ---- Folder paths ----
    PathString& AddTrailingBackslash();  // in place: appends the separator unless empty or present
    PathString& GetParentFolder();       // in place: "/a/b/" and "/a/b" give "/a/"; "/" stays "/"
    PathString& GetPathRoot();  // in place: "/" for an absolute path, "C:", "\\\\server\\share"; empty when relative
    // Creates every missing folder of the path (a last component without a
    // trailing separator is not created). 0 on success, else the errno of the
    // first creation that failed. A Windows path creates nothing: 0 for a
    // network or backslash-rooted path, ENOENT for a drive path.
    int CreateFolderPath() const;
    bool FolderExists() const;   // the path (one trailing separator ignored) is a directory
    bool IsFolderEmpty() const;  // no entries but "." and ".."; unreadable counts as empty
    // In place: the path, with a trailing separator, when nothing of that name
    // exists; otherwise the first free "<base>_0001[.<ext>]/", "_0002", ...
    // A root is returned as it is. The returned folder is created (mkdir is
    // exclusive), so two callers never receive the same name; when it cannot
    // be created (for example its parent is missing) the name is returned
    // uncreated and the caller's CreateFolderPath makes it.
    PathString& MakeUniqueFolderName();

    // ---- Files ----
    // True when an entry of this name exists (lstat): a file that cannot be
    // read, or a dangling symbolic link, still exists. Directories do not
    // count as files.
    bool FileExists() const;
    // 1 when the path texts are equal or both files hold the same bytes;
    // 0 when lengths or bytes differ; -1 when a file cannot be opened or read.
    int FilesHaveSameContent(const std::string& other) const;
    // In place: the path itself when no entry of that name exists, else the
    // first free "<folder><base>_%04d.<ext>" (k = 1, 2, ...). The returned
    // name is reserved by creating it as an empty file with O_EXCL, so an
    // existing file is never chosen and never overwritten; when it cannot be
    // created (for example the folder is missing) the name is returned as
    // computed and the caller's own open reports the error. A numbered
    // name's empty file is marked (TempFiles::MarkReservation) until the
    // caller writes it, so that one left by a crash is never listed and is
    // swept.
    PathString& MakeUniqueFileName();
    // The k-th numbered name MakeUniqueFileName tries (k = 1, 2, ...):
    // "<folder><base>_%04d.<ext>".
    std::string NumberedFileName(int k) const;
    PathString& StripArguments();  // in place: program path of a command line
    PathString& GetLongPath();     // in place: StripArguments (Linux has no short names)

    // ---- Kind tests (unchanged) ----
    bool IsZcFileName() const;    // extension "zc" (any case) or three characters ending in '#'
    bool IsZcaFileName() const;   // ".zca", any case
    bool IsVnlFileName() const;   // ".vnl", any case
    bool IsTextFileName() const;  // ".txt", any case
    int GetFileKind() const;      // kKindZc, kKindZca, kKindVnl or kKindOther

    // ---- Text operations ----
    // In place: splits off the first command-line token (quotes honoured)
    // into token; the text becomes the rest without leading white space.
    PathString& TakeToken(std::string& token);
    // In place: splits off the first species label (at most 12 label
    // characters ended by a comma, a blank or the end) and returns it; an
    // empty label leaves the text unchanged (except for a leading comma).
    std::string TakeLeadingLabel();
    // Unchanged: line = text before the first CR or LF; returns the number of
    // characters the line and its line end take.
    int GetFirstLine(std::string& line) const;
    PathString& StripPrefixNoCase(std::string_view prefix);  // in place
    PathString& PadToWidth(int n);                           // in place: exactly n characters
    PathString& ShortenForDisplay(int n);                    // in place: at most n characters
    bool IsIntegerText() const;                              // optional sign, then digits; a lone sign passes
    bool IsDecimalText() const;                              // as IsIntegerText, with at most one '.'

    // ASCII lower-casing used by every case-blind comparison.
    static std::string ToLowerAscii(std::string_view s);
};
