#include "cardreader/CardCopy.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "cardreader/CardDataFile.h"
#include "cardreader/CardDownload.h"
#include "cardreader/DownloadOutputs.h"
#include "cardreader/PontrixLog.h"
#include "cardreader/SectorWindow.h"
#include "cardreader/SignatureSector.h"
#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/TextRules.h"
#include "formats/VerifiedCopy.h"

namespace {

using TextRules::Printf;

constexpr const char* kCopyName = "Batfile.dat";

std::string SizeText(std::uint64_t bytes) {
    return bytes >= (1u << 20) ? Printf("%.1f MB", static_cast<double>(bytes) / (1u << 20))
                               : Printf("%.0f KB", static_cast<double>(bytes) / (1u << 10));
}

// Why the card copy cannot go into `folder`, or empty when it may. The
// room is the folder's free space, or less where this process may not make
// a file that large. The copy ends where the card's data end, which only
// reading the card that far can tell; but the module fills its sectors in
// order, so data in the first sector past the room mean the data before it
// fill the room already.
std::string NoRoomForCopy(const CardDataFile& card, const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return {};  // the copy's own writes will tell
    const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    std::uint64_t room = static_cast<std::uint64_t>(::geteuid() == 0 ? st.f_bfree : st.f_bavail) * unit;
    std::string what = SizeText(room) + " free";
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < room) {
        room = limit.rlim_cur;
        what = SizeText(room) + " a file may take";
    }
    if (card.SizeBytes() <= room) return {};
    std::uint8_t sector[platform::kSectorBytes];
    const std::uint64_t past = std::max<std::uint64_t>(room / platform::kSectorBytes, 1);
    if (card.ReadSector(past, sector) != platform::kSectorBytes || sector[0] != 0xF0) return {};
    return "the card's data need more than the " + what;
}

}  // namespace

CardCopy::CardCopy(DownloadRun& run, DataExtent& extent, DownloadOutputs& outputs, OutputNames& names)
    : v_(run.v), ask_(run.ask), out_(run.out), stop_(run.stop), extent_(extent), outputs_(outputs), names_(names) {}

CardCopy::~CardCopy() = default;

// The card's sectors as long as data follow, written to `copy`, which it
// then commits. It runs on a thread of its own beside the passes, which
// alone speak to the user: what it would say is handed back, and the
// question an erased card raises was settled before it began (`recover`).
CardCopy::CopyEnd CardCopy::CopySectors(const CardDataFile& in, FileReplace& copy, bool recover,
                                        const std::atomic<int>& stop, std::atomic<std::uint64_t>& progress) {
    CopyEnd end;
    // The passes decode while this thread only moves bytes: where the
    // processors are fewer than the threads, the passes go first, and the
    // copy takes the time they leave (it ends before them all the same).
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), ::getpriority(PRIO_PROCESS, 0) + 5);
    SectorWindow window(in, {}, false);  // this thread has nothing else to do
    // Written straight from the window, a run of consecutive sectors at a
    // time: one write per sector would dominate the copy, and gathering the
    // sectors elsewhere first would copy every byte once more. The disk
    // starts on each 8 MB as it is written, rather than all at the flush.
    off_t written = 0;
    int error = 0;  // errno of the failed write
    auto write = [&copy, &written, &error](const std::uint8_t* bytes, std::size_t size) {
        const bool done = copy.Write(bytes, size);
        if (!done) error = errno;
        written += static_cast<off_t>(size);
        copy.StartWriteBack(written, off_t{8} << 20);
        return done;
    };
    // The sectors to write next, all in the window: gone once it moves on.
    const std::uint8_t* run = window.Sector(0);
    std::size_t runBytes = run ? platform::kSectorBytes : 0;
    bool ok = run != nullptr;
    auto flush = [&run, &runBytes, &write] {
        const bool done = runBytes == 0 || write(run, runBytes);
        runBytes = 0;
        return done;
    };
    std::vector<std::uint8_t> blanks;  // blank sectors read again, once the window has moved past them
    std::uint64_t pendingBlanks = 0;   // blank sectors not yet written
    std::uint64_t n = 1;
    bool findId = true;
    DataStart dataStart(1);
    for (; ok; ++n) {
        if (stop.load()) {
            // Not whole, and so not made: the run names it as not written,
            // for a card copy the user may count on before clearing the card.
            copy.Abort();
            end.said.push_back({false, "Cancelled by user"});
            end.notWritten = "the download was stopped before the copy was whole";
            return end;
        }
        if (!window.Holds(n) && !(ok = flush())) break;
        const std::uint8_t* sector = window.Sector(n);
        if (!sector) {
            // The end of the card file ends the copy; nothing else was read.
            if (n * platform::kSectorBytes < in.SizeBytes())
                end.said.push_back({true, "ERROR - couldn't read from next sector"});
            break;
        }
        const bool atDataStart = dataStart.At(n, sector);
        if (sector[0] != 0xF0 && !((atDataStart || n > 1) && recover && IsErased(sector))) break;
        if (findId) {
            for (int i = 15; i < 495; ++i) {
                if (sector[i] != 0xFE || sector[i + 17] != 0xFF) continue;
                const std::string id = SanitizeId(std::string(reinterpret_cast<const char*>(sector + i + 9), 8));
                if (id != "CFunknown ") {
                    end.id = id;
                    findId = false;
                }
                break;
            }
        }
        if (card::IsBlankSector(sector)) {
            // Written only when data follow, so that every sector of the
            // copy keeps its place; blanks at the end are left out.
            ++pendingBlanks;
        } else {
            if (pendingBlanks && window.Holds(n - pendingBlanks)) {
                // Still in the window, right after the run (if any is left).
                if (runBytes == 0) run = sector - pendingBlanks * platform::kSectorBytes;
                runBytes += pendingBlanks * platform::kSectorBytes;
                pendingBlanks = 0;
            }
            if (pendingBlanks) {
                // The window has moved on since the first of them: the run
                // before them is written, and they are read from the card again.
                constexpr int kPiece = 256;
                blanks.resize(std::size_t{kPiece} * platform::kSectorBytes);
                for (std::uint64_t at = n - pendingBlanks; ok && at < n;) {
                    const int count = static_cast<int>(std::min<std::uint64_t>(n - at, kPiece));
                    const long size = long{count} * platform::kSectorBytes;
                    ok = in.ReadSectors(at, count, blanks.data()) == size &&
                         write(blanks.data(), static_cast<std::size_t>(size));
                    at += static_cast<std::uint64_t>(count);
                }
                pendingBlanks = 0;
                if (!ok) break;
            }
            if (runBytes == 0) run = sector;
            runBytes += platform::kSectorBytes;
        }
        if (n % 1024 == 0) progress.store(n, std::memory_order_relaxed);
    }
    if (ok) ok = flush();
    if (!ok) {
        copy.Abort();
        end.said.push_back({false, "ERROR - File Exception saving Data File"});
        end.notWritten = ErrorText(error, "read or write error");
        return end;
    }
    end.last = n;
    if (copy.Commit() != FileReplace::Done) {
        end.said.push_back({false, "ERROR - File Exception saving Data File"});
        end.notWritten = ErrorText(errno ? errno : EIO, "write error");
        return end;
    }
    end.made = true;
    return end;
}

int CardCopy::SaveDataFileCopy() {
    if (v_.filePath.empty()) {
        ask_.Warn("No input file selected");
        return 0;
    }
    if (!v_.doSaveDataFile) return 1;
    PathString cardFolder(v_.filePath);
    cardFolder.RemoveFileName();
    std::error_code ec;
    const auto a = std::filesystem::weakly_canonical(std::string(cardFolder), ec);
    const auto b = std::filesystem::weakly_canonical(out_, ec);
    if (!cardFolder.empty() && a == b) return 1;

    const std::string path = out_ + kCopyName;
    auto in = std::make_unique<CardDataFile>();
    if (!in->Open(v_.filePath)) {
        ask_.Warn("Couldn't open input file");
        return 0;
    }
    // A copy that cannot fit is not begun: it would fail only at its end,
    // and fill the disk meanwhile.
    if (const std::string why = NoRoomForCopy(*in, out_); !why.empty()) {
        outputs_.NoteNotWritten(kCopyName, why);
        return 0;
    }
    copy_.file = std::make_unique<FileReplace>();
    FileReplace& copy = *copy_.file;
    if (copy.Begin(path) != FileReplace::Done) {
        ask_.Warn("Couldn't open output file");
        outputs_.NoteNotWritten(kCopyName, copy.GetLastError());
        return 0;
    }
    std::uint8_t sector[platform::kSectorBytes];
    if (in->ReadSector(0, sector) != platform::kSectorBytes) {
        copy.Abort();
        ask_.Warn("ERROR - Couldn't read first sector");
        return 0;
    }
    if (!card::HasSignaturePrefix(sector)) {
        copy.Abort();
        ask_.Warn("ERROR - Bad input file");
        return 0;
    }
    // The one question the copy can raise comes where the data begin, before
    // it runs on beside the passes: the copy ends there on a no, as it ends
    // at the first sector before it that holds no data.
    DataStart dataStart(1);
    for (std::uint64_t n = 1; in->ReadSector(n, sector) == platform::kSectorBytes; ++n) {
        const bool atDataStart = dataStart.At(n, sector);
        if (sector[0] != 0xF0 && atDataStart && IsErased(sector)) {
            if (ask_.Ask("CF card has been erased.\nRecover erased data ?", DownloadAsker::Buttons::YesNo) ==
                DownloadAsker::kYes)
                extent_.recovery = 1;
        }
        if (atDataStart || sector[0] != 0xF0) break;
    }
    // The copy counts as made once it is on the disk under its name; the
    // passes, which only read the card, need not wait for it.
    copy_.path = path;
    copy_.sector.store(0);
    copy_.done = std::async(std::launch::async, [this, in = std::move(in), &copy, recover = extent_.recovery != 0] {
        return CopySectors(*in, copy, recover, *stop_, copy_.sector);
    });
    return 1;
}

void CardCopy::AwaitDataFileCopy() {
    if (!copy_.done.valid()) return;
    while (copy_.done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        ask_.Message(Printf("Saving Sector number %12lu", static_cast<unsigned long>(copy_.sector.load())));
    const CopyEnd end = copy_.done.get();
    copy_.file.reset();
    // The copy's identity names the outputs, as it would have, had the copy
    // been made before the passes began.
    if (!end.id.empty()) names_.renameBase = out_ + end.id;
    for (const auto& [warn, text] : end.said) warn ? ask_.Warn(text) : ask_.Message(text);
    if (!end.notWritten.empty()) outputs_.NoteNotWritten(kCopyName, end.notWritten);
    if (!end.made) return;
    names_.copyPath = copy_.path;
    ask_.Message(Printf("Input File Copied to Sector %lu", static_cast<unsigned long>(end.last)));
    thePontrixLog.WriteLogLine("Saved DAT file");
}

void CardCopy::CopyCardLogFolders() {
    PathString cardFolder(v_.filePath);
    cardFolder.RemoveFileName();
    for (const char* name : {"logs", "log"}) {
        const std::string from = cardFolder + name;
        if (!IsDirectory(from)) continue;
        PathString to(out_ + name);
        to.MakeUniqueFolderName();
        to.AddTrailingBackslash();
        const std::string shown = std::string(to).substr(out_.size());  // as the user finds it
        if (!to.FolderExists() && to.CreateFolderPath() != 0) {
            outputs_.NoteNotWritten(shown, "the folder cannot be made");
            continue;
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
            if (!entry.is_regular_file(ec)) continue;
            // The folder is new: no copy replaces anything.
            const std::string file = entry.path().filename().string();
            std::string placed;
            if (!VerifiedCopy::Copy(entry.path().string(), std::string(to) + file, placed))
                outputs_.NoteNotWritten(shown + file, ErrorText(errno, "cannot be copied"));
        }
    }
}
