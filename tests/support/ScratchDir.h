#pragma once
// Scratch folders of the tests and benchmarks. Each is a fresh folder under
// the temporary folder ($TMPDIR, else /tmp) named "qwtest-<pid>-XXXXXX" or
// "qwtest-<pid>-<tag>-XXXXXX", so that a run's leftovers can be found by
// name, and it is removed with everything in it (write permission given back
// first) when the object goes. Keep tags short: a local socket made inside
// one has at most 107 bytes of path. One thread at a time per object.
#include <filesystem>
#include <string>

namespace qwtest {

// "qwtest-<pid>-": the start of the name of every scratch folder this
// process makes.
std::string ScratchPrefix();

class ScratchDir {
public:
    // Makes the folder; throws std::runtime_error when it cannot.
    explicit ScratchDir(const std::string& tag = {});
    ~ScratchDir();
    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return root_; }
    std::filesystem::path dir() const { return std::filesystem::path(root_).parent_path(); }

    // Writes a file (folders made as needed) below the folder; returns its path.
    std::string Write(const std::string& relative, const std::string& bytes = "x") const;
    // Makes a folder (and those above it) below the folder; returns its path
    // as given, without a '/' added.
    std::string Folder(const std::string& relative) const;
    // A path below the folder; the folders above it are made, the file is not.
    std::string File(const std::string& relative) const;

private:
    void Remove();
    std::string root_;
};

// A fresh folder "/tmp/qwtest-<pid>-XXXXXX" whatever TMPDIR, for what makes
// a local socket below it, whose path a long TMPDIR would push past what a
// socket's address holds. `path` (no '/' at its end) is empty when it could
// not be made (errno says why); the folder goes with everything in it when
// the object goes.
struct ShortScratchDir {
    ShortScratchDir();
    ~ShortScratchDir();
    ShortScratchDir(const ShortScratchDir&) = delete;
    ShortScratchDir& operator=(const ShortScratchDir&) = delete;
    std::string path;
};

// One scratch folder for the whole process, made on first use and removed
// when the process exits normally: for helpers that hand out paths without
// an owner, and for benchmark inputs made once and reused within a run.
const ScratchDir& ProcessScratch();

// A fresh, empty folder of that name in the process's scratch folder,
// ending in '/'.
std::string FreshFolder(const std::string& name);

}  // namespace qwtest
