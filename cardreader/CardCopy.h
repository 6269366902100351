#pragma once
// The card copy of a download ("Batfile.dat", the card's sectors as long as
// data follow) and the card's log folders. The copy is made on a thread of
// its own beside the passes, which alone speak to the user: it hands back
// what it would say, and AwaitDataFileCopy says it and waits for the copy to
// be on the disk under its name.
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cardreader/DownloadParts.h"

class CardDataFile;
class DownloadOutputs;
class FileReplace;

class CardCopy {
public:
    // extent: the answer to the erased card's question (recovery) goes
    // there; outputs: what is not written; names: the copy's path, and the
    // card's identity for the final names.
    CardCopy(DownloadRun& run, DataExtent& extent, DownloadOutputs& outputs, OutputNames& names);
    ~CardCopy();
    CardCopy(const CardCopy&) = delete;
    CardCopy& operator=(const CardCopy&) = delete;

    // Writes the card copy and starts its flush to disk and rename, which
    // AwaitDataFileCopy waits for and reports.
    int SaveDataFileCopy();
    void AwaitDataFileCopy();
    void CopyCardLogFolders();

private:
    // How the card copy ended: what it has to say (warnings marked), why it
    // is not on disk, the card's identity when a sector named it, and the
    // sector it ended at.
    struct CopyEnd {
        std::vector<std::pair<bool, std::string>> said;
        std::string notWritten, id;
        std::uint64_t last = 0;
        bool made = false;
    };
    static CopyEnd CopySectors(const CardDataFile& in, FileReplace& copy, bool recover, const std::atomic<int>& stop,
                               std::atomic<std::uint64_t>& progress);

    PontrixDlgValues& v_;
    DownloadAsker& ask_;
    const std::string& out_;
    const std::atomic<int>* const& stop_;
    DataExtent& extent_;
    DownloadOutputs& outputs_;
    OutputNames& names_;
    // The card copy while it is made beside the passes (the future, declared
    // after the file, waits for the copy before the file goes), its path and
    // the sector it has reached.
    struct PendingCopy {
        std::unique_ptr<FileReplace> file;
        std::atomic<std::uint64_t> sector{0};
        std::string path;
        std::future<CopyEnd> done;
    } copy_;
};
