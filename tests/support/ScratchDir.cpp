/*
 * Makes uniquely named temporary folders and removes them with their content when their owner
 * goes. A ScratchDir owns its folder through root_, which ends in '/' and is empty once the folder
 * was removed or moved to another object. FreshFolder hands out subfolders of the one
 * ProcessScratch folder, and asking for the same name again deletes what the earlier caller left
 * there.
 */
#include "tests/support/ScratchDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qwtest {

namespace {

// Gives the owner full rights on every folder below `p`, so that a test that
// took write permission away cannot keep its folder from being removed.
void OpenUp(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a folder that is merely linked from here keeps its
    // permissions.
    if (!fs::is_directory(fs::symlink_status(p, ec))) return;
    // This comes before the listing, which a folder without read permission would refuse.
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) OpenUp(it->path());
}

}  // namespace

std::string ScratchPrefix() { return "qwtest-" + std::to_string(::getpid()) + "-"; }

ScratchDir::ScratchDir(const std::string& tag) {
    std::string name = tag;
    // A '/' would turn the tag into a parent folder, which mkdtemp does not create.
    for (char& c : name)
        if (c == '/' || c == ' ') c = '_';
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / (ScratchPrefix() + (name.empty() ? "" : name + "-") + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so tmpl then holds the real name.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a scratch folder " + tmpl + ": " + std::strerror(errno));
    root_ = tmpl + "/";
}

ScratchDir::~ScratchDir() { Remove(); }

// The source is cleared explicitly because a moved-from string has no guaranteed value, and its
// destructor would remove whatever folder it still named.
ScratchDir::ScratchDir(ScratchDir&& other) noexcept : root_(std::move(other.root_)) { other.root_.clear(); }

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        Remove();
        root_ = std::move(other.root_);
        other.root_.clear();
    }
    return *this;
}

void ScratchDir::Remove() {
    if (root_.empty()) return;
    OpenUp(root_);
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
}

std::string ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
    const std::string p = File(relative);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

std::string ScratchDir::Folder(const std::string& relative) const {
    fs::create_directories(root_ + relative);
    return root_ + relative;
}

std::string ScratchDir::File(const std::string& relative) const {
    const fs::path p = root_ + relative;
    fs::create_directories(p.parent_path());
    return p.string();
}

const ScratchDir& ProcessScratch() {
    // Destroyed, and so removed, when the process exits normally.
    static const ScratchDir dir("process");
    return dir;
}

std::string FreshFolder(const std::string& name) {
    const fs::path p = ProcessScratch().dir() / name;
    std::error_code ec;
    OpenUp(p);
    fs::remove_all(p, ec);
    fs::create_directories(p);
    return p.string() + "/";
}

ShortScratchDir::ShortScratchDir() {
    std::string name = "/tmp/" + ScratchPrefix() + "XXXXXX";
    if (::mkdtemp(name.data())) path = name;
}

ShortScratchDir::~ShortScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

}  // namespace qwtest
