/*
 * Copies or moves the ZC call files of a folder into night folders and back again. Both jobs work
 * from sorted name lists, one file at a time, and return at the first copy that fails or when
 * progress asks them to stop; files already handled stay where they were put. They place files
 * with CopyNew, which leaves an existing target alone, except where Unsplit has reserved a
 * numbered name. A move removes a source after its copy has succeeded. No state is kept between
 * calls, and what there is to report travels in Result.
 */
#include "tools/FolderSplitter.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/PathString.h"
#include "core/TextRules.h"
#include "core/VRT64.h"
#include "formats/ViretaFile.h"

namespace fs = std::filesystem;

namespace {

// The ZC call files directly in folder (regular files only), by name.
std::vector<std::string> ZcFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The list is complete before the caller changes anything, so files made during a job do not
    // disturb the iteration. A folder that cannot be opened gives an empty list rather than an
    // exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        // is_regular_file follows links, so the second test is what keeps links out.
        if (!it->is_regular_file(kindError) || it->is_symlink(kindError)) continue;
        const std::string name = it->path().filename().string();
        if (PathString(name).IsZcFileName()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Copies without ever replacing: false when the target exists or the copy
// fails (a partial target is removed).
bool CopyNew(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (fs::copy_file(from, to, fs::copy_options::none, ec)) return true;
    // With copy_options::none an existing target is reported as file_exists. That file is not
    // ours, so it must not be removed.
    if (ec != std::errc::file_exists) {
        // The target did not exist before, so what is there is our partial copy.
        std::error_code ignored;
        fs::remove(to, ignored);
    }
    return false;
}

}  // namespace

std::string FolderSplitter::NightFolderName(const std::string& fileName) {
    ViretaFile reader;
    VRT64 t = reader.TimeFromFileName(fileName);
    // Twelve hours back puts both halves of a night on one date: 21:00 on the 14th becomes 09:00
    // and 02:30 on the 15th becomes 14:30, both on the 14th.
    t.SubtractHalfDay();
    return t.Format("YYYYMMDD");
}

FolderSplitter::Result FolderSplitter::Split(const std::string& folderIn, bool move, const Progress& progress) {
    Result r;
    const std::string folder = TextRules::WithSlash(folderIn);
    std::string lastNight;
    for (const std::string& name : ZcFilesIn(folder)) {
        r.status = (move ? "Moving file " : "Copying file ") + name;
        // Asked before the file is touched, so a stop falls between two files and r.files counts
        // the finished ones.
        if (progress && !progress(r.status)) {
            r.outcome = Outcome::Stopped;
            r.status = "Stopped by user !";
            return r;
        }
        const std::string night = folder + NightFolderName(name);
        // The folder is looked up again when the night differs from that of the file before. A
        // folder that cannot be made is not reported here; the copy into it fails below and ends
        // the job.
        if (night != lastNight) {
            std::error_code ec;
            if (!fs::exists(night, ec)) fs::create_directory(night, ec);
            lastNight = night;
        }
        const std::string target = night + "/" + name;
        if (!CopyNew(folder + name, target)) {
            r.outcome = Outcome::Failed;
            r.message = "Copy failed for file\n" + target + "\n\nProcess aborted";
            r.status = "Copy failed - Aborted";
            return r;
        }
        if (move) {
            std::error_code ec;
            fs::remove(folder + name, ec);
        }
        ++r.files;
    }
    r.status = "Finished";
    return r;
}

FolderSplitter::Result FolderSplitter::Unsplit(const std::string& folderIn, bool move, const Progress& progress) {
    Result r;
    const std::string folder = TextRules::WithSlash(folderIn);
    std::vector<std::string> subs;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        // A real sub-folder is taken whatever its name, not just one named after a night. Links to
        // folders are left out.
        if (it->is_directory(kindError) && !it->is_symlink(kindError)) subs.push_back(it->path().filename().string());
    }
    std::sort(subs.begin(), subs.end());
    for (const std::string& sub : subs) {
        const std::string subFolder = folder + sub + "/";
        r.status = "Searching folder " + subFolder;
        if (progress && !progress(r.status)) {
            r.outcome = Outcome::Stopped;
            r.status = "Stopped by user !";
            return r;
        }
        for (const std::string& name : ZcFilesIn(subFolder)) {
            const std::string source = subFolder + name;
            r.status = (move ? "Moving file " : "Copying file ") + source;
            std::string target = folder + name;
            std::error_code existsError;
            bool reserved = false;
            // A free name is copied to directly, and a name taken by different content is
            // exchanged for a numbered one. A name taken by the same content is kept, so CopyNew
            // refuses it and the job ends as failed.
            if (fs::exists(target, existsError) && PathString(target).FilesHaveSameContent(source) != 1) {
                PathString unique(target);
                unique.MakeUniqueFileName();
                target = unique;
                reserved = true;  // created empty to hold the name; ours to fill
            }
            bool copied = false;
            if (reserved) {
                std::error_code copyError;
                // The placeholder already exists, so CopyNew would refuse it. Overwriting is right
                // here because the file is the one just created.
                copied = fs::copy_file(source, target, fs::copy_options::overwrite_existing, copyError);
            } else {
                copied = CopyNew(source, target);
            }
            if (!copied) {
                // Without this a failed copy would leave the placeholder behind. CopyNew removes
                // its own partial target.
                if (reserved) {
                    std::error_code ignored;
                    fs::remove(target, ignored);
                }
                r.outcome = Outcome::Failed;
                r.message =
                    "Copy failed for file\n" + target + "\nCheck folder structure for duplicates\n\nProcess aborted";
                r.status = "Error - aborted";
                return r;
            }
            if (move) {
                std::error_code removeError;
                fs::remove(source, removeError);
            }
            ++r.files;
        }
        if (move) {
            std::error_code removeError;
            // The outcome is not looked at, because a sub-folder that still holds other files or
            // folders is no failure.
            fs::remove(subFolder, removeError);  // stays when not empty
        }
    }
    r.status = "Finished";
    return r;
}
