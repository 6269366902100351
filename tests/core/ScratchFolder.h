#pragma once
// A fresh folder under the system temp folder, removed with everything in
// it when the test ends. path() ends with '/'.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchFolder {
public:
    ScratchFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qwcoreXXXXXX").string();
        if (::mkdtemp(tmpl.data())) root_ = tmpl + "/";
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return root_; }

    // Writes a file (folders made as needed) below the root; returns its path.
    std::string Write(const std::string& relative, const std::string& bytes = "x") const {
        const std::filesystem::path p = root_ + relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string Folder(const std::string& relative) const {
        std::filesystem::create_directories(root_ + relative);
        return root_ + relative;
    }

private:
    std::string root_;
};
