#pragma once
// Copies a file into a folder without ever replacing anything there.
//
// Copy writes the copy to a temporary file beside its name, compares it byte
// for byte with the source and moves it to the wanted name with a rename
// that never replaces an existing file; when the name is taken, the first
// free numbered name ("<base>_0001.<ext>", ...) is used. So a name holds
// either the complete verified copy or what it held before. The copy keeps
// the source's permissions and modification time. Only regular files are
// copied. Any thread may call it for its own paths.
#include <string>

class VerifiedCopy {
public:
    // True when the copy was placed; `placed` receives the name used.
    static bool Copy(const std::string& source, const std::string& wanted, std::string& placed);
};
