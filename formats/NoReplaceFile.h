#pragma once
// New files and renames that never replace an existing file.
//
// A new file is written completely to a temporary file in the target folder,
// flushed to disk and then moved to its name with a rename that refuses an
// existing target (renameat2 RENAME_NOREPLACE, or link + unlink where the
// file system lacks it). So a reader never sees a half-written file, and two
// writers that pick the same name never overwrite each other: the second one
// gets a numbered name ("base_1.ext", "base_2.ext", ...) when asked for.
// Any thread may call these functions for its own paths.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class NoReplaceFile {
public:
    enum Result {
        Done = 0,
        Exists = 1,       // the name (and, when numbering, every numbered name tried) is taken
        OpenFailed = 2,   // the temporary file could not be created
        WriteFailed = 3,  // writing, flushing or moving the file failed
    };
    using Part = std::pair<const void*, std::size_t>;

    // Moves `from` to `to` unless `to` exists. Done, Exists or WriteFailed.
    static Result Rename(const std::string& from, const std::string& to);

    // Creates the file `folder + name` with the parts as its contents. With
    // `numbered`, a taken name is tried again as base + "_" + n + extension
    // (n = 1, 2, ..., the extension being the name's text from its last '.').
    // `finalPath` receives the path written.
    static Result Create(const std::string& folder, const std::string& name, const std::vector<Part>& parts,
                         bool numbered, std::string& finalPath);

    // The numbered form of a name: "X.zc", 2 -> "X_2.zc"; "X", 1 -> "X_1".
    static std::string NumberedName(const std::string& name, int n);
};
