#include "cardreader/CardDownload.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cardreader/CardDataFile.h"
#include "cardreader/CardScan.h"
#include "cardreader/CardSectorDecoder.h"
#include "cardreader/IntervalQueue.h"
#include "cardreader/PontrixLog.h"
#include "cardreader/SamplingStrategy.h"
#include "cardreader/SamplingTableWriter.h"
#include "cardreader/SectorWindow.h"
#include "cardreader/SignatureSector.h"
#include "cardreader/ViretaVoltageFile.h"
#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TempFiles.h"
#include "core/TextRules.h"
#include "core/VersionInfo.h"
#include "formats/VerifiedCopy.h"
#include "formats/ViretaMoistrixFile.h"
#include "positions/GPSfix.h"

namespace {

namespace E = SectorEvent;

// At most one interval for each byte of a sector.
constexpr int kSectorIntervals = CardSectorDecoder::kSectorBytes;

using TextRules::Printf;

// "Open Sector %7lu" ("Open Wave Sector" inside wave data) in `line`
// without the printf machinery: the status file has one for every sector.
std::string_view OpenSectorLine(char (&line)[40], bool wave, std::uint32_t sector) {
    const std::string_view lead = wave ? "Open Wave Sector " : "Open Sector ";
    char digits[10];
    const char* end = std::to_chars(digits, digits + sizeof digits, sector).ptr;
    char* p = std::copy(lead.begin(), lead.end(), line);
    for (auto n = end - digits; n < 7; ++n) *p++ = ' ';
    p = std::copy<const char*>(digits, end, p);
    return {line, static_cast<std::size_t>(p - line)};
}

constexpr std::string_view kIdCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_ !#$%^&-";

bool InRangeTemperature(double t) { return t > -100 && t < 200; }
bool InRangeHumidity(double h) { return h > -10 && h < 200; }
bool InRangeVoltage(double v) { return v > -100 && v < 100; }

std::uint8_t ReverseBits8(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r = static_cast<std::uint8_t>(r | (0x80u >> i));
    return r;
}

// Renames without ever replacing an existing file.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr const char* kCopyName = "Batfile.dat";
constexpr const char* kSensorDumpName = "MoistrixDump.txt";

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

// "Download" and its numbered variants: the folders earlier downloads
// into `folder` were made in.
void SweepDownloadFolders(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const bool numbered = name.size() > 9 && name.compare(0, 9, "Download_") == 0 &&
                              name.find_first_not_of("0123456789", 9) == std::string::npos;
        if ((name == "Download" || numbered) && entry.is_directory(ec)) TempFiles::SweepStale(folder + name + "/");
    }
}

// Shows progress at most ten times a second. The clock is read only every
// sixteenth call: the passes ask every tenth sector, far more often than
// the clock can have moved on by a tenth of a second.
class Throttle {
public:
    bool Due() {
        if (++calls_ % 16 != 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return false;
        last_ = now;
        return true;
    }

private:
    unsigned calls_ = 15;  // the first call reads the clock
    std::chrono::steady_clock::time_point last_{};
};

// Where the module's data begin: the first sector after the sampling tables
// that may precede them. Given each sector in order from the first after
// sector 0, true for that one sector. An erased card keeps its tables, so
// its erased data begin there, not at sector 1.
class DataStart {
public:
    explicit DataStart(std::uint64_t first) : first_(first) {}
    bool At(std::uint64_t n, const std::uint8_t* sector) {
        if (n == first_ && card::IsTableSector(sector)) ++first_;
        return n == first_;
    }

private:
    std::uint64_t first_;
};

// A data sector that Erase freed: its first byte blank, the rest kept. A
// never-written sector is blank throughout and holds nothing to recover.
bool IsErased(const std::uint8_t* sector) { return card::IsFreeSector(sector) && !card::IsBlankSector(sector); }

// A decimal number: an optional sign, digits, an optional point and digits.
// Moves p past it; false when there are no digits.
bool ReadDecimal(const char*& p, double& value) {
    const char* q = p;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    double v = 0;
    int digits = 0;
    for (; *q >= '0' && *q <= '9'; ++q, ++digits) v = v * 10 + (*q - '0');
    if (*q == '.') {
        double scale = 0.1;
        for (++q; *q >= '0' && *q <= '9'; ++q, ++digits, scale /= 10) v += (*q - '0') * scale;
    }
    if (!digits) return false;
    value = negative ? -v : v;
    p = q;
    return true;
}

}  // namespace

std::string SanitizeId(const std::string& text) {
    if (text.empty()) return "CFunknown ";
    const auto allowed = [](char c) { return c != 0 && kIdCharacters.find(c) != std::string_view::npos; };
    std::size_t i = 0;
    while (i < text.size() && !allowed(text[i])) ++i;
    if (i == text.size()) return "CFunknown ";
    std::size_t j = i;
    while (j < text.size() && allowed(text[j])) ++j;
    return text.substr(i, j - i) + " ";
}

std::uint8_t SensorCrc8(std::uint8_t status, std::uint8_t command, std::uint8_t high, std::uint8_t low) {
    std::uint8_t crc = ReverseBits8(static_cast<std::uint8_t>(status & 0x0F));
    for (std::uint8_t byte : {command, high, low}) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((byte >> bit) & 1) != ((crc >> 7) & 1);
            crc = static_cast<std::uint8_t>(crc << 1);
            if (in) crc ^= 0x31;  // x^8 + x^5 + x^4 + 1
        }
    }
    return ReverseBits8(crc);
}

bool ParsePositionText(const char* text, int version, PositionText& out) {
    out = PositionText{};
    char t[41];
    for (int i = 0; i < 40; ++i) {
        if (static_cast<unsigned char>(text[i]) & 0x80) return false;
        t[i] = text[i];
    }
    t[40] = 0;
    const auto fail = [&out] {
        out = PositionText{};
        return false;
    };
    const char* comma = std::strchr(t, ',');
    if (!comma || comma - t >= 13 || comma - t < 6) return fail();
    for (int i = 0; i < 6; ++i)
        if (t[i] < '0' || t[i] > '9') return fail();
    const int hh = (t[0] - '0') * 10 + t[1] - '0', mm = (t[2] - '0') * 10 + t[3] - '0',
              ss = (t[4] - '0') * 10 + t[5] - '0';
    if (hh > 24 || mm > 59 || ss > 59) return fail();
    double fraction = 0;
    if (comma - t > 6) {
        if (t[6] != '.') return fail();
        std::string digits(t + 6, static_cast<std::size_t>(comma - (t + 6)));
        fraction = std::atof(digits.c_str());
    }
    out.timeOfDay = ((hh * 60 + mm) * 60 + ss) * VRT64::Second + std::llround(fraction * 1e6);

    const char* p = comma + 1;
    // Degrees and minutes written together, then the hemisphere letter
    // (commas between the parts are accepted). Read digit by digit: an
    // 'E' after a number must not be taken for an exponent.
    auto angle = [&p](const char* letters, double& value, char& letter) {
        double x = 0;
        if (!ReadDecimal(p, x) || x < 0) return false;
        if (*p == ',') ++p;
        if (*p != letters[0] && *p != letters[1]) return false;
        letter = *p++;
        if (*p == ',') ++p;
        const double degrees = std::floor(x / 100);
        value = degrees + (x - degrees * 100) / 60;
        return true;
    };
    if (!angle("NS", out.latitude, out.latHemisphere) || !angle("EW", out.longitude, out.lonHemisphere)) return fail();
    if (!(out.latitude >= 0 && out.latitude <= 90 && out.longitude >= 0 && out.longitude <= 180)) return fail();
    const char* next = std::strchr(p, ',');
    if (!next) return fail();
    if (version == 1) {
        if (next - p != 2 || p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return fail();
        out.extra = (p[0] - '0') * std::pow(10.0, p[1] - '0');
    } else {
        const char* q = p;
        if (!ReadDecimal(q, out.extra) || q != next) return fail();
    }
    p = next + 1;
    const char* blank = std::strchr(p, ' ');
    if (!blank || !ReadDecimal(p, out.altitude) || p != blank) return fail();
    return true;
}

std::string ErrorText(int error, const char* otherwise) {
    return error ? std::string(std::strerror(error)) : std::string(otherwise);
}

std::string PrepareOutputFolder(const std::string& chosen) {
    PathString folder(chosen);
    folder.AddTrailingBackslash();
    if (folder.empty()) return {};
    if (!folder.FolderExists() && folder.CreateFolderPath() != 0) return {};
    // A killed download leaves its temporary files (the card copy's may be
    // gigabytes); a folder that holds nothing else is empty again.
    TempFiles::SweepStale(folder);
    if (!folder.IsFolderEmpty()) {
        SweepDownloadFolders(folder);
        PathString sub(folder + "Download");
        sub.MakeUniqueFolderName();
        sub.AddTrailingBackslash();
        if (!sub.FolderExists() && sub.CreateFolderPath() != 0) return {};
        folder = sub;
    }
    return folder;
}

CardDownload::CardDownload(PontrixDlgValues& values, DownloadAsker& asker, RecordingSink* sink)
    : v_(values), ask_(asker), sink_(sink ? sink : &noSink_) {
    sink_->download_ = this;
}

CardDownload::~CardDownload() { CloseFiles(); }

void CardDownload::NoteNotWritten(const std::string& name, const std::string& why) {
    const std::string lead = name + ": ";
    for (const std::string& earlier : notWritten_)
        if (earlier.compare(0, lead.size(), lead) == 0) return;
    notWritten_.push_back(lead + why);
}

void CardDownload::ResetState() {
    // One download must never see the state of the previous one.
    CloseFiles();
    notWritten_.clear();
    renameBase_.clear();
    checkPath_.clear();
    copyPath_.clear();
    statusPath_.clear();
    elkPath_.clear();
    moistrixDumpPath_.clear();
    gpsPath_.clear();
    firmware_ = "      ";
    idName_.clear();
    zoneHours_ = 0;
    totalSectors_ = kNoSector;
    endSector_ = kNoSector;
    skipFirst_ = 0;
    skipLength_ = 0;
    recovery_ = 0;
    firstClock_ = lastClock_ = prevClock_ = VRT64(0);
    havePrevClock_ = false;
    gpsOffsets_.clear();
    crcGood_.clear();
    crcRun_ = 0;
    gpsCorrection_ = 0;
    gpsFixTime_ = VRT64(0);
    lastDatum_.clear();
    gpsOpened_ = false;
    anyTemperature_ = anyHumidity_ = false;
    maxThChannel_ = maxVoltChannel_ = 0;
    deviceKind_ = 0;
    prevSectorNumber_ = 0;
    prevSectorAt_ = 0;
    afterDamage_ = false;
    resumePending_ = placing_ = false;
    held_.clear();
    heldSum_ = 0;
    askNonSequential_ = true;
    ignoreClockConflicts_ = false;
    headerMark_ = false;
    lastSectorNumber_ = 0;
    counter_ = 0;
    dataClock_ = recordingClock_ = VRT64(0);
    divRatio_ = v_.autoDivRat;
    dataEnded_ = overflow_ = false;
    resynch_ = 0;
    timeA_ = timeO_ = timeI_ = VRT64(0);
    waveOpen_ = false;
    nightNumber_ = 0;
    haveNight_ = false;
    currentFolder_.clear();
    readingsTime_ = VRT64(0);
    statusFailed_ = false;
    aborted_ = false;
    outputFailed_ = false;
    fix_ = std::make_unique<GPSfix>();
    readings_.reset();
    voltage_.reset();
    sensorDump_.reset();
    readingsOpen_ = voltageOpen_ = sensorDumpOpen_ = false;
    thPending_ = voltPending_ = false;
    dec_ = std::make_unique<CardSectorDecoder>();
    card_ = std::make_unique<CardDataFile>();
    sink_->Reset();
}

void CardDownload::CloseFiles(bool complete) {
    // The text outputs of a run that ended as it should replace older files;
    // those of a stopped or failed run are cut: they go nowhere (an older
    // file stays whole) and are named.
    const auto cut = [this](const char* name, const std::string& target) {
        std::string why = stop_ && stop_->load() ? "the download was stopped before it was whole"
                                                 : "the download was aborted before it was whole";
        if (RegularFile::Exists(target)) why += "; the older file is kept";
        NoteNotWritten(name, why);
    };
    const auto closeText = [this, complete, &cut](std::FILE*& file, std::unique_ptr<FileReplace>& replace,
                                                  const char* name) {
        if (file && replace) {
            const bool closed = std::fclose(file) == 0;
            if (!closed) {
                NoteNotWritten(name, ErrorText(errno, "write error"));
                replace->Abort();
            } else if (!complete) {
                cut(name, replace->TargetPath());
                replace->Abort();
            } else if (replace->Commit() != FileReplace::Done) {
                NoteNotWritten(name, ErrorText(errno, "write error"));
            }
        } else if (file) {
            std::fclose(file);  // its file was lost at a failed write, and named then
        }
        file = nullptr;
        replace.reset();
    };
    closeText(gps_, gpsReplace_, "gps.txt");
    closeText(elk_, elkReplace_, "Elk.txt");
    // True when the file is in place.
    const auto closeTable = [this, complete, &cut](ViretaTextFile* file, bool& open, const char* name) {
        if (!file || !open) return false;
        open = false;
        if (!complete) {
            cut(name, file->GetPath());
            file->AbandonWrite();
            return false;
        }
        if (file->CloseWrite() == 0) return true;
        NoteNotWritten(name, file->GetLastError());
        return false;
    };
    closeTable(readings_.get(), readingsOpen_, "Moistrix.txt");
    closeTable(voltage_.get(), voltageOpen_, "Voltage.txt");
    if (sensorDumpOpen_ && !closeTable(sensorDump_.get(), sensorDumpOpen_, kSensorDumpName)) moistrixDumpPath_.clear();
    if (status_) {
        if (!notWritten_.empty()) {
            std::string line = "Not written:";
            for (const std::string& output : notWritten_) line += "\n  " + output;
            Log(line);
        }
        FlushStatus();
        if (std::fclose(status_) != 0) statusFailed_ = true;
        status_ = nullptr;
    }
    if (card_) card_->Close();
}

bool CardDownload::Log(std::string_view text, VRT64 t) {
    if (!v_.makeStatus || !status_ || statusFailed_) return !statusFailed_;
    // "%s  %s\n" without the printf machinery, gathered into large pieces:
    // a line for every sector. The file is this thread's alone.
    std::string& lines = statusLines_;
    if (t.GetValue() != 0) {
        const double seconds = t.GetSecond() + t.GetMicrosecond() / 1e6;
        lines += Printf("@ %d/%02d/%02d %02d:%02d:%09.6f", t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(),
                        t.GetMinute(), seconds);
    }
    lines.append("  ").append(text).push_back('\n');
    return lines.size() < kStatusPiece || FlushStatus();
}

bool CardDownload::FlushStatus() {
    std::string& lines = statusLines_;
    if (status_ && !statusFailed_ && !lines.empty() &&
        (fwrite_unlocked(lines.data(), 1, lines.size(), status_) != lines.size() || ferror_unlocked(status_)))
        statusFailed_ = true;
    lines.clear();
    return !statusFailed_;
}

bool CardDownload::WriteStatusHeader() {
    auto flag = [](const char* name, int on) { return std::string(name) + (on ? "= True" : "= False"); };
    std::string description, comments, legal, version, product;
    GetVersionInfo(description, comments, legal, version, product);
    Log(Printf("\nPontrix version: %s\n", version.c_str()));
    Log(Printf("AutoDivRat        = %d", v_.autoDivRat));
    Log(Printf("AutoMaxTBC        = %d", v_.autoMaxTBC));
    Log(Printf("AutoLineLength    = %d", v_.autoLineLength));
    Log(Printf("AutoSmooth        = %d", v_.autoSmooth));
    Log(flag("FolderPerNight    ", v_.doFolderPerNight));
    Log(flag("SaveDataFile      ", v_.doSaveDataFile));
    Log(flag("Make WAV,GPS etc  ", v_.makeOther));
    Log(flag("Make Status       ", v_.makeStatus));
    Log(flag("Make Vireta       ", v_.makeVireta));
    Log(flag("SaveOnCal         ", v_.doSaveOnCal));
    Log(flag("UseAuto           ", v_.doUseAuto));
    Log(flag("Make ZCA          ", v_.makeZCA));
    static const char* const kTypes[] = {"Raw", "5m synch", "40T10k"};
    if (v_.zcaType >= 0 && v_.zcaType <= 2) Log(std::string("ZCA type          = ") + kTypes[v_.zcaType]);
    Log("Input File        = " + v_.filePath);
    return Log("Output Folder     = " + out_);
}

// The card's sectors as long as data follow, written to `copy`, which it
// then commits. It runs on a thread of its own beside the passes, which
// alone speak to the user: what it would say is handed back, and the
// question an erased card raises was settled before it began (`recover`).
CardDownload::CopyEnd CardDownload::CopySectors(const CardDataFile& in, FileReplace& copy, bool recover,
                                                const std::atomic<int>& stop, std::atomic<std::uint64_t>& progress) {
    CopyEnd end;
    SectorWindow window(in, {}, false);  // this thread has nothing else to do
    // Written straight from the window, a run of consecutive sectors at a
    // time: one write per sector would dominate the copy, and gathering the
    // sectors elsewhere first would copy every byte once more. The disk
    // starts on each 8 MB as it is written, rather than all at the flush.
    off_t written = 0, started = 0;
    int error = 0;  // errno of the failed write
    auto write = [&copy, &written, &started, &error](const std::uint8_t* bytes, std::size_t size) {
        const bool done = copy.Write(bytes, size);
        if (!done) error = errno;
        written += static_cast<off_t>(size);
        if (written - started >= (off_t{8} << 20)) {
            ::sync_file_range(copy.Descriptor(), started, written - started, SYNC_FILE_RANGE_WRITE);
            started = written;
        }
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

int CardDownload::SaveDataFileCopy() {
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
        NoteNotWritten(kCopyName, why);
        return 0;
    }
    copy_.file = std::make_unique<FileReplace>();
    FileReplace& copy = *copy_.file;
    if (copy.Begin(path) != FileReplace::Done) {
        ask_.Warn("Couldn't open output file");
        NoteNotWritten(kCopyName, copy.GetLastError());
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
                recovery_ = 1;
        }
        if (atDataStart || sector[0] != 0xF0) break;
    }
    // The copy counts as made once it is on the disk under its name; the
    // passes, which only read the card, need not wait for it.
    copy_.path = path;
    copy_.sector.store(0);
    copy_.done = std::async(std::launch::async, [this, in = std::move(in), &copy, recover = recovery_ != 0] {
        return CopySectors(*in, copy, recover, *stop_, copy_.sector);
    });
    return 1;
}

void CardDownload::AwaitDataFileCopy() {
    if (!copy_.done.valid()) return;
    while (copy_.done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        ask_.Message(Printf("Saving Sector number %12lu", static_cast<unsigned long>(copy_.sector.load())));
    const CopyEnd end = copy_.done.get();
    copy_.file.reset();
    // The copy's identity names the outputs, as it would have, had the copy
    // been made before the passes began.
    if (!end.id.empty()) renameBase_ = out_ + end.id;
    for (const auto& [warn, text] : end.said) warn ? ask_.Warn(text) : ask_.Message(text);
    if (!end.notWritten.empty()) NoteNotWritten(kCopyName, end.notWritten);
    if (!end.made) return;
    copyPath_ = copy_.path;
    ask_.Message(Printf("Input File Copied to Sector %lu", static_cast<unsigned long>(end.last)));
    thePontrixLog.WriteLogLine("Saved DAT file");
}

void CardDownload::CopyCardLogFolders() {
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
            NoteNotWritten(shown, "the folder cannot be made");
            continue;
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
            if (!entry.is_regular_file(ec)) continue;
            // The folder is new: no copy replaces anything.
            const std::string file = entry.path().filename().string();
            std::string placed;
            if (!VerifiedCopy::Copy(entry.path().string(), std::string(to) + file, placed))
                NoteNotWritten(shown + file, ErrorText(errno, "cannot be copied"));
        }
    }
}

std::string CardDownload::Run(const std::atomic<int>& stop) {
    std::string message = Download(stop);
    AwaitDataFileCopy();
    stop_ = nullptr;  // the caller's flag may go once the run is over
    if (notWritten_.empty()) return message;
    // What is not on disk is the last word, whatever else the run says.
    std::string box = "Not written:", list;
    for (const std::string& output : notWritten_) {
        box += "\n" + output;
        list += (list.empty() ? "" : "; ") + output;
    }
    ask_.Warn(box);
    return message == "Finished" ? "Not written: " + list : message + "; not written: " + list;
}

std::string CardDownload::Download(const std::atomic<int>& stop) {
    stop_ = &stop;
    ResetState();
    out_ = v_.batCallPath;
    if (!out_.empty() && out_.back() != '/') out_ += '/';
    thePontrixLog.WriteLogLine("Starting Download");
    SaveDataFileCopy();
    CopyCardLogFolders();
    thePontrixLog.WriteLogLine("Saved Log files");
    if (stop.load()) return "Cancelled by user";
    const int zcaKind = v_.makeZCA ? v_.zcaType + 1 : 0;
    if (!v_.makeVireta && !zcaKind && !v_.makeOther && !v_.makeStatus) return "Finished";

    statusPath_ = out_ + "status.txt";
    if (v_.makeStatus) {
        RegularFile::Failure why = RegularFile::Failure::None;
        status_ = RegularFile::OpenAppendStream(statusPath_, &why);
        if (!status_) {
            const std::string reason = why == RegularFile::Failure::NotRegular
                                           ? RegularFile::NotRegularText(statusPath_)
                                           : ErrorText(errno, "cannot be opened");
            ask_.Warn("Status file open failed\n" + reason);
            return "Status file open failed: " + reason;
        }
        statusLines_.clear();
        statusLines_.reserve(kStatusPiece + 256);
        WriteStatusHeader();
    }
    if (v_.timeZone.find_first_not_of("0123456789-.") != std::string::npos) {
        CloseFiles();
        ask_.Warn("Illegal characters in Time Zone");
        return "Illegal characters in Time Zone";
    }
    zoneHours_ = std::atof(v_.timeZone.c_str());
    if (!(zoneHours_ >= -12 && zoneHours_ <= 12)) {
        CloseFiles();
        ask_.Warn("Time Zone out of range");
        return "Time Zone out of range";
    }
    fix_->SetZoneHours(zoneHours_);
    ask_.Message(out_);

    CardHeader head;
    if (ScanCardHeader(v_.filePath, head)) {
        totalSectors_ = head.sectorCount;
        deviceKind_ = head.deviceKind;
    }
    static const char* const kKinds[] = {"\nNo device found in first few sectors",
                                         "\nKORVO, early model, was first device found",
                                         "\nKORVO, late model, was first device found",
                                         "\nQX1 was first device found",
                                         "\nQX2 was first device found",
                                         "\nTovel Logger was first device found",
                                         "\nVireta Fenick was first device found"};
    Log(kKinds[deviceKind_ >= 0 && deviceKind_ <= 6 ? deviceKind_ : 0]);
    gpsPath_ = out_ + "gps.txt";

    if (!card_->Open(v_.filePath)) {
        CloseFiles();
        ask_.Warn("Infile open failed");
        return "Infile open failed";
    }
    if (totalSectors_ == kNoSector) totalSectors_ = card_->SizeBytes() / platform::kSectorBytes;
    dec_->AttachSector(sector_);
    thePontrixLog.WriteLogLine("Starting Pass 1");

    std::string message;
    Flow flow = Flow::Go;
    if (card_->ReadSector(0, sector_) != platform::kSectorBytes) {
        message = "ERROR - Couldn't read first sector";
        ask_.Warn(message);
        flow = Flow::Abort;
    } else if (!card::HasSignaturePrefix(sector_)) {
        message = "ERROR - Bad Input File";
        ask_.Warn(message);
        flow = Flow::Abort;
    }
    if (flow == Flow::Go) {
        std::uint64_t first = 1;
        bool skipFirstPass = false;
        if (card::HasCardSignature(sector_)) {
            Log("\nSampling Table found");
            if (deviceKind_ == kDeviceNone || deviceKind_ == kDeviceTovelLogger || deviceKind_ == kDeviceViretaFenick)
                skipFirstPass = !WriteSamplingReports(first);
        }
        if (!skipFirstPass) flow = FirstPass(first);
    }
    if (flow != Flow::Abort && !statusFailed_) {
        if (!gpsOffsets_.empty()) {
            std::vector<double> sorted = gpsOffsets_;
            std::sort(sorted.begin(), sorted.end());
            const std::size_t k = sorted.size();
            const double median = k % 2 ? sorted[k / 2] : (sorted[k / 2 - 1] + sorted[k / 2]) / 2;
            gpsCorrection_ = median * 1'000'000.0;
        }
        thePontrixLog.WriteLogLine("Done Pass 1");
        flow = SecondPass();
    }
    if (statusFailed_) {
        aborted_ = true;
        sink_->Abort();
        CloseFiles();
        return "Aborted: Status file error";
    }
    if (flow == Flow::Abort) {
        // Nothing gets its final name.
        sink_->Abort();
        CloseFiles();
        if (outputFailed_) return "Couldn't open output file";
        return message.empty() ? "Process aborted" : message;
    }
    Finish(stop.load() != 0, message);
    return message;
}

bool CardDownload::WriteSamplingReports(std::uint64_t& firstDataSector) {
    checkPath_ = out_ + "SamplingTableCheck.txt";
    thePontrixLog.WriteLogLine("Starting WriteSamplingReport()");
    SamplingStrategy strategy;
    SamplingReportFiles reports(strategy);
    if (!reports.WriteSamplingReport(sector_, out_ + "SamplingTableReport.txt", out_ + "SamplingTable.txt"))
        return true;     // the decoder steps over the table sectors itself
    bool ended = false;  // a sector that is not a table was met
    std::uint8_t table[platform::kSectorBytes];
    for (std::uint64_t n = 1; !stop_->load() && n < totalSectors_; ++n) {
        if (card_->ReadSector(n, table) != platform::kSectorBytes) break;
        if (!card::IsTableSector(table)) {
            firstDataSector = n;
            ended = true;
            break;
        }
        reports.AppendSamplingNight(table, static_cast<int>(n - 1));
    }
    // Both files are written whole here; losing them is worth a word.
    if (!reports.AppendSamplingNight(nullptr, 0)) ask_.Warn(reports.GetLastError());
    thePontrixLog.WriteLogLine("Done WriteSamplingReport()");
    return ended;
}

namespace {

// The first good sector after a damaged one: the wave mode the decoder
// carried is a guess, as a wave may have started or ended in the lost
// bytes. A CRC sector tells: the module opens each with its clock record
// and then puts the CRC-mode setting at 15 in a sector of records and a
// sample there in a sector of wave data (a block record at 6 makes a
// sector of records too). A sector without CRC does not tell, and keeps
// the mode as it was.
void SettleWaveMode(CardSectorDecoder& d) {
    const std::uint8_t* b = d.buffer;
    if (b[5] == 0xF1) d.waveMode = b[6] == 0xF6 && !(b[15] == 0xFA && b[16] == 0x10 && b[17] == 0x01 && b[18] == 0xFF);
}

}  // namespace

// Whether each sector's CRC holds, worked out by the window's helper
// thread as it reads the sectors ahead, for the first pass to take in place
// of its own check (over the bytes as read: a sector the pass marks is
// checked again). It outlives the window, whose thread writes it.
class AheadCrc {
public:
    AheadCrc() {
        for (std::vector<char>& holds : holds_) holds.resize(SectorWindow::kSectors);
    }
    SectorWindow::Work Work() {
        return [this](std::uint64_t, const std::uint8_t* bytes, int sectors, int slot) {
            for (int k = 0; k < sectors; ++k) {
                const std::uint8_t* s = bytes + std::size_t{platform::kSectorBytes} * static_cast<std::size_t>(k);
                decoder_.buffer = s;
                holds_[slot][k] = s[0] == 0xF0 && s[5] == 0xF1 && decoder_.CheckCrc(1);
            }
        };
    }
    // True when the helper saw the CRC of sector n of the window hold.
    bool Holds(const SectorWindow& window, std::uint64_t n) const {
        return window.Slot() >= 0 && holds_[window.Slot()][n - window.First()];
    }

private:
    CardSectorDecoder decoder_;  // the helper thread's
    std::vector<char> holds_[2];
};

CardDownload::Flow CardDownload::FirstPass(std::uint64_t start) {
    Log("\nPass 1\n");
    gpsOffsets_.clear();
    AheadCrc crc;
    SectorWindow window(*card_, crc.Work());
    Throttle progress;
    DataStart dataStart(start);
    // A data sector, or an erased one while erased data are read back; the
    // never-written tail is neither, so a recovery ends where it begins.
    auto holdsData = [this](const std::uint8_t* s) { return s[0] == 0xF0 || (recovery_ && IsErased(s)); };
    for (std::uint64_t n = start; !stop_->load(); ++n) {
        std::uint8_t* sector = n < totalSectors_ ? window.Sector(n) : nullptr;
        if (!sector) return EndOfData(n);
        const bool atDataStart = dataStart.At(n, sector);
        if (sector[0] != 0xF0) {
            if (atDataStart && IsErased(sector)) {
                const bool recover = recovery_ || ask_.Ask("CF card has been erased.\nRecover erased data ?",
                                                           DownloadAsker::Buttons::YesNo) == DownloadAsker::kYes;
                if (!recover) {
                    endSector_ = 0;
                    return Flow::EndPass;
                }
                recovery_ = 1;
                sector[0] = 0xF0;
            } else if (n > 1 && holdsData(sector)) {
                sector[0] = 0xF0;
            } else if (n > 1 || card::IsBlankSector(sector)) {
                // Damaged or blank sectors: step over a run of one or two; a
                // third in a row ends the data at the first of them.
                endSector_ = n;
                bool found = false;
                for (int k = 1; k <= 2 && !found; ++k) {
                    sector = window.Sector(n + k);
                    if (!sector) return EndOfData(n);
                    if (holdsData(sector)) {
                        sector[0] = 0xF0;
                        skipFirst_ = n;
                        skipLength_ = k;
                        endSector_ = kNoSector;
                        n += static_cast<std::uint64_t>(k);
                        found = true;
                    }
                }
                if (!found) return EndOfData(n);
            }
        }
        if (n % 10 == 0 && progress.Due())
            ask_.Message(Printf("Pass 1 Sector number %12lu", static_cast<unsigned long>(n)));
        CardSectorDecoder& d = *dec_;
        d.buffer = sector;
        d.readIndex = 0;
        d.crcKnownGood = crc.Holds(window, n);
        while (d.readIndex < platform::kSectorBytes) {
            // Most events are intervals, which this pass does not need (nor
            // their values: the second pass decodes afresh), and fillers.
            if (d.SkipIntervals() > 0 || d.SkipFillers() > 0) continue;
            if (const int samples = d.WaveSampleRun(); samples > 0) {
                d.TakeWaveSamples(samples);
                continue;
            }
            const int e = d.NextEvent();
            if (e == E::Interval) continue;
            const Flow f = FirstPassEvent(n, e);
            if (f != Flow::Go) return f;
            if (statusFailed_) return Flow::Abort;
        }
        if (d.crcPassed && sector[0] == 0xF0) NoteCrcGood(n);
    }
    return Flow::EndPass;
}

void CardDownload::NoteCrcGood(std::uint64_t n) {
    if (!crcGood_.empty() && crcGood_.back().second == n)
        crcGood_.back().second = n + 1;
    else
        crcGood_.emplace_back(n, n + 1);
}

bool CardDownload::CrcSeenGood(std::uint64_t n) {
    // The second pass asks in rising order.
    while (crcRun_ < crcGood_.size() && crcGood_[crcRun_].second <= n) ++crcRun_;
    return crcRun_ < crcGood_.size() && crcGood_[crcRun_].first <= n;
}

CardDownload::Flow CardDownload::EndOfData(std::uint64_t n) {
    // Read back erased data end where the card was never written (or where
    // it ends): the status file says where, and neither pass decodes the
    // free tail.
    if (recovery_) Log(Printf("Erased data recovered up to sector %lu", static_cast<unsigned long>(n - 1)));
    return Flow::EndPass;
}

CardDownload::Flow CardDownload::FirstPassEvent(std::uint64_t n, int e) {
    CardSectorDecoder& d = *dec_;
    switch (e) {
    case E::SectorHeader: {
        const std::uint32_t s = d.value3;
        // Sectors that gave no header (damaged, or stepped over) count by
        // their place on the card: their own numbers cannot be trusted.
        const auto expected = static_cast<std::uint32_t>(prevSectorNumber_ + (n - prevSectorAt_));
        if (s != 0 && prevSectorNumber_ != 0 && s != expected && askNonSequential_) {
            const int a = ask_.Ask(Printf("Non-sequential Sector Number\nPrev sector = %d\nCurrent sector = %d\n\n"
                                          "Maybe best to run Disk Fixer and start again\n\n"
                                          "YES to see this message each time this happens (results may be "
                                          "corrupted)\nNO to continue automatically (results may be "
                                          "corrupted)\nCANCEL to quit the download\n",
                                          static_cast<int>(prevSectorNumber_), static_cast<int>(s)),
                                   DownloadAsker::Buttons::YesNoCancel);
            if (a == DownloadAsker::kCancel) return Flow::Abort;
            if (a == DownloadAsker::kNo) askNonSequential_ = false;
        }
        prevSectorNumber_ = s;
        prevSectorAt_ = n;
        lastSectorNumber_ = s;
        headerMark_ = true;
        if (afterDamage_) {
            afterDamage_ = false;
            SettleWaveMode(d);
        }
        break;
    }
    case E::ClockCheck: {
        const Flow f = ClockTest(n);
        headerMark_ = false;
        return f;
    }
    case E::GpsBlock: GpsBlock(); break;
    case E::ElkBlock:
        if (std::strcmp(d.text, "ELK ascii dump") == 0) {
            WriteElkText(d.Payload());
            Log(Printf("Open Elk Sector %7lu", static_cast<unsigned long>(lastSectorNumber_)));
        }
        break;
    case E::MoistrixBlock:
        if (d.value1 == 4 && d.value2 == 0) {
            Log(Printf("Open Moistrix Sector %7lu", static_cast<unsigned long>(lastSectorNumber_)));
            WriteMoistrixText(d.Payload());
        } else {
            Log(Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(lastSectorNumber_),
                       static_cast<unsigned long>(d.readIndex)));
        }
        break;
    case E::TempHumidity:
        maxThChannel_ = std::max(maxThChannel_, d.value1 + 1);
        if (InRangeTemperature(d.value2 / 100.0)) anyTemperature_ = true;
        if (InRangeHumidity(d.value3 / 100.0)) anyHumidity_ = true;
        break;
    case E::Voltage:
        if (InRangeVoltage(d.value2 / 1000.0) && d.value1 + 1 > maxVoltChannel_) maxVoltChannel_ = d.value1 + 1;
        break;
    case E::CrcMismatch:
    case E::BadSectorType:
        Log(Printf("Bad Sector, sector# %lu", static_cast<unsigned long>(n)));
        d.readIndex = platform::kSectorBytes;
        afterDamage_ = true;
        break;
    case E::CrcModeMissing:
        Log(Printf("Bad Missing items, sector# %lu", static_cast<unsigned long>(n)));
        d.readIndex = platform::kSectorBytes;
        afterDamage_ = true;
        break;
    default:
        if (e >= E::BlockNoHeader && e <= E::BadHeaderType)
            Log(Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(lastSectorNumber_),
                       static_cast<unsigned long>(d.readIndex)));
        if (e == E::BadHeaderType) {
            // A header inside a sector: the rest of it is misread too.
            d.readIndex = platform::kSectorBytes;
            afterDamage_ = true;
        } else if (e == E::Signature)
            d.readIndex = platform::kSectorBytes;
        break;
    }
    return Flow::Go;
}

CardDownload::Flow CardDownload::ClockTest(std::uint64_t n) {
    const VRT64 t = dec_->timeA;
    if (firstClock_.GetValue() == 0) firstClock_ = t;
    lastClock_ = t;
    Flow flow = Flow::Go;
    if (havePrevClock_) {
        std::int64_t d = t.GetValue() - prevClock_.GetValue();
        if (deviceKind_ == kDeviceQX2) d += VRT64::Second;
        if (d < 0) {
            if (recovery_ && t.GetValue() < firstClock_.GetValue()) {
                endSector_ = n;
                flow = Flow::EndPass;
            } else {
                bool ignore = ignoreClockConflicts_;
                if (!ignore) {
                    ignore = ask_.Ask(
                                 "Clock conflict\nIgnore ?\n\nClick YES to ignore this contention but risk "
                                 "conflicting filenames\nClick NO to process only to this point and avoid "
                                 "possible conflict",
                                 DownloadAsker::Buttons::YesNo) == DownloadAsker::kYes;
                    ignoreClockConflicts_ = ignore;
                }
                const unsigned long s = lastSectorNumber_;
                if (ignore) {
                    Log(Printf("Clock Conflict in Sector %7lu, Ignored", s));
                } else {
                    Log(Printf("Clock Conflict in Sector %7lu, Not ignored", s));
                    endSector_ = n;
                    flow = Flow::EndPass;
                }
            }
        }
    }
    havePrevClock_ = true;
    prevClock_ = t;
    return flow;
}

void CardDownload::GpsBlock() {
    CardSectorDecoder& d = *dec_;
    const VRT64 t = d.timeA;
    const int version = d.value1;
    if (!gpsOpened_) {
        gpsOpened_ = true;
        gpsReplace_ = std::make_unique<FileReplace>();
        gps_ = gpsReplace_->BeginStream(gpsPath_);
        if (!gps_) NoteNotWritten("gps.txt", gpsReplace_->GetLastError());
    }
    if (!gps_) {
        Log(Printf("Couldn't open GPS file,Sector %lu", static_cast<unsigned long>(lastSectorNumber_)));
        return;
    }
    gpsFixTime_ = VRT64(0);
    if ((version == 1 || version == 2) && WriteGpsText(d.Payload(), version) != 0)
        Log(Printf("Corrupt GPS sector, Sector %lu", static_cast<unsigned long>(lastSectorNumber_)));
    // Every block is logged; one without a fix shows its time against 0.
    const double offset = static_cast<double>(t.GetValue() - gpsFixTime_.GetValue()) / 1e6;
    if (gpsFixTime_.GetValue() != 0) gpsOffsets_.push_back(offset);
    Log(Printf("GPS sector %8lu   OP-GPS = %+13.6f s", static_cast<unsigned long>(lastSectorNumber_), offset));
}

int CardDownload::WriteGpsText(const std::uint8_t* block, int version) {
    const int groups = version == 1 ? 2 : 4;
    const int textBytes = version == 1 ? 40 : 52;
    const int groupBytes = 16 + 2 * textBytes;
    for (int g = 0; g < groups; ++g) {
        const std::uint8_t* h = block + g * groupBytes;
        std::string datum(10, ' ');
        for (int i = 0; i < 10; ++i) datum[static_cast<std::size_t>(i)] = (h[i] & 0x80) ? ' ' : static_cast<char>(h[i]);
        bool dateValid = true;
        for (int i = 10; i < 16; ++i) dateValid = dateValid && h[i] >= '0' && h[i] <= '9';
        VRT64 date(0);
        if (dateValid) {
            const int day = (h[10] - '0') * 10 + h[11] - '0', month = (h[12] - '0') * 10 + h[13] - '0',
                      year = 2000 + (h[14] - '0') * 10 + h[15] - '0';
            date.SetDate(year, month, day);
            VRT64 floor;
            floor.SetDate(2000, 1, 1);
            dateValid = date != VRT64::Invalid && date.GetValue() > floor.GetValue();
        }
        for (int k = 0; k < 2; ++k) {
            GPSfix& f = *fix_;
            f.Clear();
            f.flags &= ~GPSfix::DateValid;
            std::string trimmed = datum;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            f.SetDatum(trimmed);
            if (dateValid) f.SetDate(date);
            PositionText p;
            const char* text = reinterpret_cast<const char*>(h + 16 + k * textBytes);
            char copy[64] = {};
            std::memcpy(copy, text, static_cast<std::size_t>(std::min(textBytes, 40)));
            if (ParsePositionText(copy, version, p)) {
                f.SetLatitude(p.latitude, p.latHemisphere);
                f.SetLongitude(p.longitude, p.lonHemisphere);
                f.SetAltitude(p.altitude);
                f.SetTimeOfDay(p.timeOfDay);
                gpsFixTime_ = f.fixTime;
            }
            int r = 0;
            if (!lastDatum_.empty() && lastDatum_ == datum) {
                // Same datum as the lines before: points only.
            } else {
                const bool first = lastDatum_.empty();
                lastDatum_ = datum;
                if (first)
                    r |= std::fprintf(gps_, "\nS DateFormat=yyyy-mm-d\nS Timezone=%d\nS Units=M,M\nS SymbolSet=1\n",
                                      static_cast<int>(zoneHours_)) < 0;
                r |= std::fprintf(gps_, "\nH R\n") < 0;
                const std::string line = f.FormatDatumLine();
                if (!line.empty()) r |= std::fprintf(gps_, "%s\n", line.c_str()) < 0;
                r |= std::fprintf(gps_, "%s\n", f.FormatTrackpointLine(0).c_str()) < 0;
            }
            const std::string point = f.FormatTrackpointLine(1);
            if (!point.empty()) r |= std::fprintf(gps_, "%s\n", point.c_str()) < 0;
            if (r || std::ferror(gps_)) {
                // gps.txt is lost. Its room goes back at once, to the
                // outputs still to come; the blocks are still read, into
                // nothing, for the GPS correction.
                NoteNotWritten("gps.txt", ErrorText(errno, "write error"));
                gpsReplace_.reset();
                gps_ = std::freopen("/dev/null", "wb", gps_);
                return -1;
            }
        }
    }
    return 0;
}

void CardDownload::WriteElkText(const std::uint8_t* dump) {
    if (elkPath_.empty()) {
        elkPath_ = out_ + "Elk.txt";
        elkReplace_ = std::make_unique<FileReplace>();
        elk_ = elkReplace_->BeginStream(elkPath_);
        if (!elk_) NoteNotWritten("Elk.txt", elkReplace_->GetLastError());
    }
    if (elk_ && (std::fwrite(dump, 1, 480, elk_) != 480 || std::ferror(elk_))) {
        // Elk.txt is lost; its room goes back at once, to the outputs still
        // to come.
        NoteNotWritten("Elk.txt", ErrorText(errno, "write error"));
        std::fclose(elk_);
        elk_ = nullptr;
        elkReplace_.reset();
    }
}

void CardDownload::WriteMoistrixText(const std::uint8_t* dump) {
    // The sensor dump gets a name of its own in the output folder: the
    // readings of the second pass are "Moistrix.txt". The file is open
    // from the first dump to the end of the run, which puts it in place.
    if (!sensorDump_) {
        sensorDump_ = std::make_unique<ViretaMoistrixFile>();
        sensorDump_->Create(out_ + kSensorDumpName, 8, true, true);
        sensorDumpOpen_ = sensorDump_->OpenForWrite() == 0;
        if (!sensorDumpOpen_)
            NoteNotWritten(kSensorDumpName, sensorDump_->GetLastError());
        else
            moistrixDumpPath_ = out_ + kSensorDumpName;
    }
    if (!sensorDumpOpen_) return;
    ViretaMoistrixFile& file = *sensorDump_;
    for (int line = 0; line <= 432; line += 16) {
        const std::uint8_t* l = dump + line;
        if (!(l[0] == 0xFA && l[1] == 0x05 && l[7] == 0xFF)) continue;
        const int second = l[2], minute = l[3], hour = l[4], day = l[5] | l[6] << 8;
        file.SetTime(dec_->epoch + ((static_cast<std::int64_t>(day) * 24 + hour) * 60 + minute) * 60 * VRT64::Second +
                     second * VRT64::Second);
        int sensor = 1;
        bool any = false;
        for (int next = line + 16; next <= 432; next += 16) {
            const std::uint8_t* s = dump + next;
            if (s[0] == 'N') continue;
            if (s[0] != 'S') break;
            if (s[14] != 's' || s[15] != '\r') continue;
            const int letter = s[1] - 'a' + 1;
            if (letter < sensor || letter > 8) continue;
            for (; sensor < letter; ++sensor) {
                file.SetTemperature(sensor, -10000);
                file.SetHumidity(sensor, -10000);
            }
            char text[17] = {};
            std::memcpy(text, s, 16);
            char c = 0;
            unsigned x[6] = {};
            double t = -10000, rh = -10000;
            if (std::sscanf(text, "S%1c%2X%2X%2X%2X%2X%2Xs", &c, &x[0], &x[1], &x[2], &x[3], &x[4], &x[5]) == 7 &&
                SensorCrc8(0, 3, static_cast<std::uint8_t>(x[1]), static_cast<std::uint8_t>(x[0])) == x[2] &&
                SensorCrc8(0, 5, static_cast<std::uint8_t>(x[4]), static_cast<std::uint8_t>(x[3])) == x[5]) {
                t = (x[1] * 256 + x[0]) * 0.01 - 40;
                const double so = x[4] * 256.0 + x[3];
                rh = 0.0405 * so - 4 - 0.0000028 * so * so + (0.01 + 0.00008 * so) * (t - 25);
            }
            file.SetTemperature(sensor, t);
            file.SetHumidity(sensor, rh);
            ++sensor;
            any = true;
        }
        for (int i = sensor; i <= 8; ++i) {
            file.SetTemperature(i, -10000);
            file.SetHumidity(i, -10000);
        }
        if (any && file.WriteRecord() != 0) {
            // The file is lost (the write closed it): nothing to rename.
            NoteNotWritten(kSensorDumpName, ErrorText(errno, "write error"));
            sensorDumpOpen_ = false;
            moistrixDumpPath_.clear();
            return;
        }
    }
}

CardDownload::Flow CardDownload::SecondPass() {
    Log("\nPass 2\n");
    counter_ = 0;
    resynch_ = 0;
    headerMark_ = false;
    dataEnded_ = false;
    waveOpen_ = false;
    afterDamage_ = resumePending_ = placing_ = false;
    held_.clear();
    heldSum_ = 0;
    dec_->AttachSector(sector_);
    crcRun_ = 0;
    SectorWindow window(*card_);
    Throttle progress;
    std::int64_t intervals[kSectorIntervals];
    const bool hand = sink_ != &noSink_;
    while (!stop_->load()) {
        ++counter_;
        // Sectors the first pass stepped over hold data that are lost: what
        // follows them is placed as after a damaged sector.
        bool lost = false;
        if (skipLength_ && counter_ == skipFirst_) {
            counter_ += static_cast<std::uint64_t>(skipLength_);
            lost = true;
        }
        std::uint8_t* sector = counter_ >= totalSectors_ || counter_ == endSector_ ? nullptr : window.Sector(counter_);
        if (!sector) break;
        if (sector[0] == card::kBlank && recovery_) {
            sector[0] = 0xF0;
        } else if (counter_ > 1 && sector[0] != 0xF0) {
            // Before the end of the data: the first pass stepped over it, as
            // over the run above.
            if (const Flow f = LostSector({}); f != Flow::Go) return f;
            continue;
        } else if (sector[0] < 0xF0) {
            break;
        }
        if (lost)
            if (const Flow f = LostSector({}); f != Flow::Go) return f;
        if (counter_ % 10 == 0 && progress.Due())
            ask_.Message(Printf("Pass 2 Sector number %12lu", static_cast<unsigned long>(counter_)));
        CardSectorDecoder& d = *dec_;
        d.buffer = sector;
        d.readIndex = 0;
        d.crcKnownGood = sector[0] == 0xF0 && CrcSeenGood(counter_);
        while (d.readIndex < platform::kSectorBytes) {
            // The common case, kept out of the general event path: a run of
            // one-byte interval codes, or an interval of a longer code. The
            // first interval after a resynchronisation record is not.
            // Fillers tell nothing.
            if (d.SkipFillers() > 0) continue;
            if (waveOpen_) {
                if (const int samples = d.WaveSampleRun(); samples > 0) {
                    if (v_.makeOther)
                        for (int k = 0; k < samples; ++k)
                            sink_->WaveSample(static_cast<std::int16_t>((d.buffer[d.readIndex + k] - 128) * 256));
                    d.TakeWaveSamples(samples);
                    continue;
                }
            }
            if (!hand && resynch_ != 1 && !resumePending_ && !placing_) {
                // Nothing takes the intervals themselves: the data clock
                // takes their sum, up to one that must be logged.
                std::int64_t sum = 0;
                const bool clocked = !dataEnded_;
                if (d.TakeIntervalsWithin(clocked ? 5 : INT64_MIN, clocked ? kLongInterval : INT64_MAX, sum) > 0) {
                    if (clocked) dataClock_ += sum;
                    continue;
                }
            }
            bool noRun = false;
            if (!hand && resynch_ != 1 && !placing_) {
                // Nothing takes the intervals themselves: the data clock
                // takes their sum, unless one of them must be logged.
                CardSectorDecoder::RunTotals run = d.PeekIntervalRunBounds();
                if (run.count > 0 && !dataEnded_ && (run.least < 5 || run.most >= kLongInterval))
                    run = d.PeekIntervalRun();  // the bounds cannot tell: the run's own extremes do
                if (run.count > 0 && (dataEnded_ || (run.least >= 5 && run.most < kLongInterval))) {
                    if (!dataEnded_) dataClock_ += run.sum;
                    d.TakeIntervalRun(run);
                    continue;
                }
                noRun = run.count == 0;
            }
            int e = E::Interval;
            int count = resynch_ != 1 && !noRun ? d.IntervalRun(intervals, kSectorIntervals) : 0;
            if (count == 0) {
                e = d.NextEvent();
                if (e == E::Interval && resynch_ != 1) {
                    intervals[0] = d.interval;
                    count = 1;
                }
            }
            if (count > 0) {
                if (resumePending_ && count == 1 && d.lastCode < 0) {
                    // A code of its own length gives the interval whole.
                    resumePending_ = false;
                    placing_ = true;
                }
                if (placing_) {
                    Hold(intervals, count, d.readIndex - count + 1);
                    continue;
                }
                if (!dataEnded_ && !TakeIntervals(intervals, count, d.readIndex - count + 1)) {
                    outputFailed_ = true;
                    return Flow::Abort;
                }
                continue;
            }
            const Flow f = SecondPassEvent(e);
            if (f != Flow::Go) return f;
            if (statusFailed_) return Flow::Abort;
            if (resynch_ == 2) {
                resynch_ = 0;
                Log(Printf("Resynch  I,O @  %+9.3f, %+9.3f", (timeI_.GetValue() - timeO_.GetValue()) / 1e6,
                           (timeA_.GetValue() - timeO_.GetValue()) / 1e6),
                    timeO_);
            }
        }
    }
    if (placing_ && !stop_->load()) return Place(std::nullopt) == Flow::Go ? Flow::EndPass : Flow::Abort;
    return Flow::EndPass;
}

bool CardDownload::TakeIntervals(const std::int64_t* v, int count, int after) {
    // The clock stays in a register and the outputs get the intervals in
    // blocks; a short or long one is logged in its place, between the
    // blocks, as the outputs may log too. Without recording outputs nothing
    // takes intervals.
    const bool hand = sink_ != &noSink_;
    // Mostly none is short or long, and then the clock takes their sum
    // (which overflows where a step would, all being positive).
    std::int64_t sum = 0, outside = 0;
    for (int k = 0; k < count; ++k) {
        sum += v[k];
        outside |= (v[k] - 5) | (kLongInterval - 1 - v[k]);  // negative outside [5, 2^31)
    }
    if (outside >= 0) {
        dataClock_ += sum;
        return !hand || sink_->Intervals(v, count);
    }
    VRT64 clock = dataClock_;
    int from = 0;  // the first interval not yet handed on
    for (int k = 0; k < count; ++k) {
        if (v[k] > 0)  // one of zero or less is nothing: it takes no time
            clock += v[k];
        if (v[k] >= 5 && v[k] < kLongInterval) continue;
        if (hand && k > from && !sink_->Intervals(v + from, k - from)) return false;
        from = k;
        SmallData(v[k], after + k);
    }
    dataClock_ = clock;
    return !hand || sink_->Intervals(v + from, count - from);
}

void CardDownload::SmallData(std::int64_t v, int after) {
    // Pieces this short are suspicious: the log says where they stand.
    ForEachIntervalPiece(v, [&](std::int64_t p) {
        if (p < 5)
            Log(Printf("Small Data, Sector %lu Offset %lu Value %ld", static_cast<unsigned long>(lastSectorNumber_),
                       static_cast<unsigned long>(after), static_cast<long>(p)),
                dec_->timeA);
    });
}

void CardDownload::CloseOutputs(bool flush) {
    if (flush) sink_->CloseOutputs();
}

void CardDownload::ErrorEnding(const std::string& line) {
    if (!line.empty()) Log(line, dataClock_);
    dataEnded_ = true;
    resynch_ = 0;
    sink_->CloseOutputs();
}

namespace {

// Whether the second pass must know the data clock (or end the recording)
// at this event: intervals held after damaged sectors are placed first.
bool NeedsDataClock(int e) {
    switch (e) {
    case SectorEvent::Restart:
    case SectorEvent::DataEnd:
    case SectorEvent::Overflow:
    case SectorEvent::Powerdown:
    case SectorEvent::TimePair:
    case SectorEvent::WaveStart:
    case SectorEvent::WaveSample:
    case SectorEvent::WaveEnd:
    case SectorEvent::DivisionRatio: return true;
    default: return e < 0;
    }
}

}  // namespace

CardDownload::Flow CardDownload::SecondPassEvent(int e) {
    CardSectorDecoder& d = *dec_;
    if (placing_ && NeedsDataClock(e))
        if (const Flow f = Place(std::nullopt); f != Flow::Go) return f;
    switch (e) {
    case E::SectorHeader:
        lastSectorNumber_ = d.value3;
        headerMark_ = true;
        if (afterDamage_) SettleWaveMode(d);
        break;
    case E::ClockCheck:
        if (headerMark_) return OpenSector();
        break;
    case E::Restart: resumePending_ = false; return Restart(d.timeA);
    case E::DataEnd:
    case E::Powerdown:
        resumePending_ = false;
        CloseOutputs(!dataEnded_);
        dataEnded_ = true;
        Log(e == E::DataEnd ? "Data Ends" : "Powerdown");
        break;
    case E::Overflow:
        resumePending_ = false;
        overflow_ = true;
        CloseOutputs(true);
        dataEnded_ = true;
        Log("Overflow");
        break;
    case E::CardError: ErrorEnding("Card Error Reported"); break;
    case E::TimePair:
        // Among changes that cannot be decoded its place in the data is not
        // known; the restart after them starts the clock afresh.
        if (resumePending_) break;
        timeA_ = d.timeA;
        timeO_ = d.timeB;
        resynch_ = 1;
        dataEnded_ = false;
        break;
    case E::WaveStart:
        resumePending_ = false;
        StartWave(d.timeA);
        break;
    case E::WaveSample:
        if (!waveOpen_) {
            ErrorEnding(Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(lastSectorNumber_),
                               static_cast<unsigned long>(d.readIndex)));
        } else if (v_.makeOther) {
            sink_->WaveSample(static_cast<std::int16_t>(d.value1));
        }
        break;
    case E::WaveEnd:
        if (waveOpen_) {
            resumePending_ = false;
            return EndWave(d.timeA);
        }
        break;
    case E::Id: OnId(); break;
    case E::DivisionRatio: return NewDivisionRatio();
    case E::Version:
        firmware_ = d.text;
        sink_->Firmware(firmware_);
        Log("Firmware version " + firmware_);
        break;
    case E::CrcMode:
        if (d.value1 == 1) Log("Using CRC 16 bit CCITT");
        break;
    case E::ReadingTime:
        readingsTime_ = d.timeA;
        Log("Timestamp for Temp, Humidity or Voltage");
        if (v_.makeOther) WriteReadingRows();
        break;
    case E::TempHumidity: OnTempHumidity(); break;
    case E::Voltage: OnVoltage(); break;
    case E::Interval:
        if (!dataEnded_) return SingleInterval();
        break;
    case E::Signature: d.readIndex = platform::kSectorBytes; break;
    default:
        if (e < 0) return DamagedData(e);
        break;
    }
    return Flow::Go;
}

CardDownload::Flow CardDownload::OpenSector() {
    // A sector's clock record: the sector opens in the status file, and
    // after a damaged sector the data go on from here.
    CardSectorDecoder& d = *dec_;
    if (afterDamage_) {
        afterDamage_ = false;
        const Flow f = AfterDamage(d.timeA);
        if (f != Flow::Go) return f;
    } else if (placing_) {
        const Flow f = Place(d.timeA);
        if (f != Flow::Go) return f;
    } else if (resumePending_) {
        resumeClock_ = d.timeA;  // nearer the data that will resume
    }
    if (firstClock_.GetValue() == 0) firstClock_ = d.timeA;
    lastClock_ = d.timeA;
    headerMark_ = false;
    char line[40];
    Log(OpenSectorLine(line, waveOpen_, lastSectorNumber_));
    return Flow::Go;
}

CardDownload::Flow CardDownload::NewDivisionRatio() {
    // The module's ratio for the calls that follow; the recordings hold
    // ratios of 1 to 64 only, and the dialog's own value stays.
    const int ratio = dec_->value1;
    if (ratio < 1 || ratio > 64) {
        Log(Printf("Divratio %d ignored, still %d", ratio, divRatio_));
        return Flow::Go;
    }
    Log(Printf("Divratio set to %d", ratio));
    if (ratio != divRatio_) {
        divRatio_ = ratio;
        if (!dataEnded_ && !sink_->DivisionRatio()) return Flow::Abort;
    }
    return Flow::Go;
}

CardDownload::Flow CardDownload::SingleInterval() {
    // An interval the run paths did not take: the first after a
    // resynchronisation record, or a longer code.
    CardSectorDecoder& d = *dec_;
    if (resynch_ == 1 && d.interval > 0) {
        // I is taken after the first piece the outputs get.
        timeI_ = dataClock_ + (d.interval < kLongInterval ? d.interval : std::int64_t{0x3F000000});
        const auto c = static_cast<std::int64_t>(gpsCorrection_);
        sink_->Resynchronise(timeA_ - c, timeO_ - c, timeI_ - c);
        resynch_ = 2;
    }
    if (!TakeIntervals(&d.interval, 1, d.readIndex)) {
        outputFailed_ = true;
        return Flow::Abort;
    }
    return Flow::Go;
}

CardDownload::Flow CardDownload::DamagedData(int e) {
    // What the second pass could not read: the outputs end here, and after
    // a damaged sector the next clock record says where the data go on.
    CardSectorDecoder& d = *dec_;
    const auto sectorText = [this](const char* format) { return Printf(format, static_cast<unsigned long>(counter_)); };
    switch (e) {
    case E::CrcMismatch:
    case E::BadSectorType:
        d.readIndex = platform::kSectorBytes;
        return LostSector(sectorText("Bad Checksum, sector# %lu"));
    case E::CrcModeMissing:
        d.readIndex = platform::kSectorBytes;
        return LostSector(sectorText("Bad file structure, sector# %lu"));
    case E::BadInterval:
        ErrorEnding(Printf("Bad Transition Data, Sector %lu Offset %lu Value %ld",
                           static_cast<unsigned long>(lastSectorNumber_), static_cast<unsigned long>(d.readIndex),
                           static_cast<long>(d.lastCode)));
        break;
    case E::BadHeaderType: {
        // A sector header inside a sector: its bytes were not what they
        // were read as (wave data whose start was lost), and the rest of
        // it cannot be read either.
        const std::string line =
            Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(lastSectorNumber_),
                   static_cast<unsigned long>(d.readIndex));
        d.readIndex = platform::kSectorBytes;
        return LostSector(line);
    }
    case E::BlockNoHeader:
    case E::GpsBadVersion:
    case E::GpsNoClock:
    case E::BadTimePair:
    case E::BeyondLimit:
    case E::UnknownSetting:
    case E::MissingFF:
        ErrorEnding(Printf("Bad Command, Sector %lu Offset %lu", static_cast<unsigned long>(lastSectorNumber_),
                           static_cast<unsigned long>(d.readIndex)));
        break;
    default: break;
    }
    return Flow::Go;
}

CardDownload::Flow CardDownload::LostSector(const std::string& line) {
    if (placing_)
        if (const Flow f = Place(std::nullopt); f != Flow::Go) return f;
    ErrorEnding(line);
    resumePending_ = false;
    afterDamage_ = true;
    return Flow::Go;
}

void CardDownload::StartWave(VRT64 t) {
    resynch_ = 0;
    CloseOutputs(!dataEnded_);
    dataEnded_ = true;
    const VRT64 named = t - static_cast<std::int64_t>(gpsCorrection_);
    if (v_.makeOther) sink_->WaveStart(out_ + named.Format("YYYYMMDD hhmm ss") + ".wav");
    waveOpen_ = true;
    Log("Wave Data starts");
}

CardDownload::Flow CardDownload::EndWave(VRT64 t) {
    waveOpen_ = false;
    Log("Wave Data ends");
    recordingClock_ = t - static_cast<std::int64_t>(gpsCorrection_);
    if (!sink_->WaveEnd(currentFolder_.empty() ? out_ : currentFolder_, recordingClock_)) return Flow::Abort;
    dataClock_ = t;
    dataEnded_ = false;
    timeA_ = timeO_ = timeI_ = t;
    Log("Restart after wave data");
    return Flow::Go;
}

CardDownload::Flow CardDownload::AfterDamage(VRT64 t) {
    // t: the clock record of the first good sector after the damage.
    if (dec_->waveMode) {
        // Wave data whose start was lost: the samples kept go into a file of
        // their own, named by the time of the first of them.
        if (!waveOpen_) StartWave(t);
        return Flow::Go;
    }
    if (waveOpen_) {
        // The wave data ended in the lost bytes: what was read is written.
        const Flow f = EndWave(t);
        if (f != Flow::Go) return f;
        dataEnded_ = true;  // until the data after the damage can be placed
    }
    resumePending_ = true;
    resumeClock_ = t;
    return Flow::Go;
}

void CardDownload::Hold(const std::int64_t* v, int count, int after) {
    for (int k = 0; k < count; ++k) {
        held_.push_back(v[k]);
        if (v[k] > 0) heldSum_ += v[k];
        if (v[k] < 5 || v[k] >= kLongInterval) SmallData(v[k], after + k);
    }
}

CardDownload::Flow CardDownload::Place(std::optional<VRT64> clock) {
    // The held intervals end at the clock record; without one they start
    // at the clock record of the sector they began in. Recording starts
    // again at the crossing that ends the first of them, the first whose
    // interval is known: the crossing before it is only where the lost
    // changes end, and a recording's first point is no call's point.
    placing_ = false;
    const VRT64 end = clock ? *clock : resumeClock_ + heldSum_;
    const std::int64_t first = std::max<std::int64_t>(held_.front(), 0);
    const Flow f = Restart(end - heldSum_ + first, true);
    if (f == Flow::Go) {
        dataClock_ = end;
        const int rest = static_cast<int>(held_.size()) - 1;
        if (rest > 0 && sink_ != &noSink_ && !sink_->Intervals(held_.data() + 1, rest)) {
            outputFailed_ = true;
            return Flow::Abort;
        }
    }
    held_.clear();
    heldSum_ = 0;
    return f;
}

CardDownload::Flow CardDownload::Restart(VRT64 t, bool afterDamage) {
    CloseOutputs(true);
    if (headerMark_) {
        headerMark_ = false;
        char line[40];
        Log(OpenSectorLine(line, false, lastSectorNumber_));
    }
    recordingClock_ = t - static_cast<std::int64_t>(gpsCorrection_);
    const int night = recordingClock_.GetNightNumber();
    const bool newNight = !haveNight_ || night != nightNumber_;
    if (currentFolder_.empty()) currentFolder_ = out_;
    if (v_.makeVireta) {
        if (!v_.doFolderPerNight) {
            currentFolder_ = out_;
        } else if (newNight) {
            VRT64 n;
            n.SetNightNumber(night);
            currentFolder_ = out_ + n.Format("YYYYMMDD") + "/";
            // A folder of that night made earlier (a clock that stepped
            // back, or a download into the same place) is used as it is.
            if (::mkdir(currentFolder_.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(currentFolder_))) {
                ask_.Warn("Error creating directory\n\rProcess aborted");
                return Flow::Abort;
            }
        }
    }
    // The lost bytes leave a gap, which the outputs take as an overflow's.
    const RestartCause cause = afterDamage ? RestartCause::Damage
                               : overflow_ ? RestartCause::Overflow
                                           : RestartCause::Record;
    if (!sink_->Restart(currentFolder_, recordingClock_, cause, newNight)) return Flow::Abort;
    dataClock_ = t;
    dataEnded_ = false;
    timeA_ = timeO_ = timeI_ = t;
    resynch_ = 0;
    Log(afterDamage ? "Restart after damaged sector" : overflow_ ? "Overflow Restart" : "Restart", dataClock_);
    overflow_ = false;
    nightNumber_ = night;
    haveNight_ = true;
    return Flow::Go;
}

void CardDownload::OnId() {
    CardSectorDecoder& d = *dec_;
    std::uint8_t bytes[8];
    const auto word = static_cast<std::uint64_t>(d.interval);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    const std::string text(d.text);
    const char kind = firmware_.size() > 1 ? firmware_[1] : 0;
    std::string line, spec, note;
    if (kind == '2') {
        note = firmware_;
        line = "ID " + text;
    } else if (kind == '3') {
        note = firmware_;
        spec = Printf("%02X%02X%02X%02X%02X%02X%02X%02X", bytes[7], bytes[6], bytes[5], bytes[4], bytes[3], bytes[2],
                      bytes[1], bytes[0]);
        line = "ID " + spec + " " + text;
    } else if (kind == '4' || kind == '5') {
        note = firmware_;
        spec.assign(reinterpret_cast<const char*>(bytes), 8);
        line = "ID " + spec + " " + text;
    } else {
        line = "ID Unknown  " + text;
    }
    const std::string clean = SanitizeId(text);
    sink_->Id(note, spec, clean.substr(0, 8), text);
    Log(line);
    if (renameBase_.empty()) renameBase_ = out_ + clean;
    idName_ = Printf("%8s", text.c_str());
}

void CardDownload::OnTempHumidity() {
    CardSectorDecoder& d = *dec_;
    double t = d.value2 / 100.0;
    if (t > 127) t -= 256;
    const double h = d.value3 / 100.0;
    const int channel = d.value1 + 1;
    std::string line = Printf("  Channel %d: ", channel);
    line += InRangeTemperature(t) ? Printf("Temp= %.1f C, ", t) : std::string("Temp= unavailable, ");
    line += InRangeHumidity(h) ? Printf("Humidity= %.1f %%", h) : std::string("Humidity= unavailable");
    Log(line);
    if (!v_.makeOther) return;
    if (!readings_) {
        readings_ = std::make_unique<ViretaMoistrixFile>();
        readings_->Create(out_ + "Moistrix.txt", maxThChannel_, anyTemperature_, anyHumidity_);
        readingsOpen_ = readings_->OpenForWrite() == 0;
        if (!readingsOpen_) NoteNotWritten("Moistrix.txt", readings_->GetLastError());
    }
    readings_->SetTime(readingsTime_);
    thPending_ = true;
    if (InRangeTemperature(t)) readings_->SetTemperature(channel, t);
    if (InRangeHumidity(h)) readings_->SetHumidity(channel, h);
}

void CardDownload::OnVoltage() {
    CardSectorDecoder& d = *dec_;
    const double v = d.value2 / 1000.0;
    const int channel = d.value1 + 1;
    Log(Printf("  Channel %d: ", channel) +
        (InRangeVoltage(v) ? Printf("Voltage= %.2f", v) : std::string("Voltage= unavailable")));
    if (!v_.makeOther) return;
    if (!voltage_) {
        voltage_ = std::make_unique<ViretaVoltageFile>();
        voltage_->WriteHeader(out_ + "Voltage.txt", maxVoltChannel_);
        voltageOpen_ = voltage_->OpenForWrite() == 0;
        if (!voltageOpen_) NoteNotWritten("Voltage.txt", voltage_->GetLastError());
    }
    voltage_->SetRowTime(readingsTime_);
    voltPending_ = true;
    if (InRangeVoltage(v)) voltage_->SetVoltage(channel, v);
}

void CardDownload::WriteReadingRows() {
    // A row is pending once a reading came after the last row.
    if (readingsOpen_ && thPending_ && readings_->WriteRecord() != 0)
        NoteNotWritten("Moistrix.txt", ErrorText(errno, "write error"));
    if (voltageOpen_ && voltPending_ && voltage_->WriteRow() != 0)
        NoteNotWritten("Voltage.txt", ErrorText(errno, "write error"));
    thPending_ = voltPending_ = false;
}

void CardDownload::Finish(bool stopped, std::string& message) {
    thePontrixLog.WriteLogLine("Done Pass 2");
    AwaitDataFileCopy();  // before the copy gets its final name
    WriteReadingRows();
    sink_->Finish(stopped);
    // The status file is written in large pieces: its last piece may fail.
    if (status_ && (!FlushStatus() || std::fflush(status_) != 0 || std::ferror(status_))) statusFailed_ = true;
    CloseFiles(!stopped && !statusFailed_);
    if (statusFailed_) {
        message = "Aborted: Status file error";
        return;
    }
    if (stopped) {
        message = "Processing halted by user !";
        return;
    }
    message = Printf("Valid Vireta sectors read = %lu", static_cast<unsigned long>(counter_ - 1));
    thePontrixLog.WriteLogLine("Renaming files");
    if (firstClock_.GetValue() != 0 && lastClock_.GetValue() != 0) RenameOutputs();
    message = "Finished";
    if (!checkPath_.empty()) {
        thePontrixLog.WriteLogLine("Writing Sampling Check File");
        SamplingStrategy strategy;
        std::string error;
        if (!WriteSamplingGraphic(v_.filePath, checkPath_, strategy, error))
            message = "Writing Sampling check file failed !!";
        thePontrixLog.WriteLogLine("Done writing Sampling Check File");
    }
    thePontrixLog.WriteLogLine("Done OnreadVireta");
}

void CardDownload::RenameOutputs() {
    if (renameBase_.empty()) renameBase_ = out_ + (idName_.empty() ? std::string() : idName_);
    const auto correction = static_cast<std::int64_t>(gpsCorrection_);
    renameBase_ +=
        " " + (firstClock_ - correction).Format("YYMMDD-hhmm") + " " + (lastClock_ - correction).Format("YYMMDD-hhmm");
    if (!copyPath_.empty()) {
        const std::string to = renameBase_ + ".dat";
        if (RenameNoReplace(copyPath_, to))
            copyPath_ = to;
        else
            ask_.Ask("Couldn't rename DAT file", DownloadAsker::Buttons::OkCancel);
    }
    if (v_.makeStatus) {
        const std::string to = renameBase_ + " status.txt";
        if (std::rename(statusPath_.c_str(), to.c_str()) == 0)
            statusPath_ = to;
        else
            ask_.Warn("Couldn't rename status file");
    }
    if (!moistrixDumpPath_.empty()) {
        const std::string to = renameBase_ + " moistrix.txt";
        if (RenameNoReplace(moistrixDumpPath_, to))
            moistrixDumpPath_ = to;
        else
            ask_.Warn("Couldn't rename moistrix file");
    }
}
