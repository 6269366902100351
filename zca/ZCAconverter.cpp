/*
 * Turns folders of ZC files into one-channel ZCA files with two companion files, and turns them
 * back. Going to ZCA, each ZC file is decoded whole and handed to the night being written, which
 * appends its points as time steps, adds matching mask entries and keeps the original header in a
 * store with the range of record numbers it covers. Going back, those ranges say which records
 * belong to which file; without a store the records are fed to a recorder that makes its own cuts.
 * A night must be begun, added to and then finished, or its output is dropped.
 */
#include "zca/ZCAconverter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "core/FileReplace.h"
#include "core/FolderTreeMachine.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TempFiles.h"
#include "core/TextRules.h"
#include "formats/ChannelData.h"
#include "formats/ZCAfile.h"
#include "formats/ZCDfile.h"
#include "formats/ZCHfile.h"
#include "formats/ZCHrecord.h"
#include "formats/ZCHspan.h"
#include "formats/ZcFileHeader.h"
#include "formats/vyrFile.h"

namespace {

const char* const kFileError = "File error - operation failed";

std::string Lower(std::string s) {
    // The cast matters for bytes above 127: where char is signed they would reach tolower as
    // negative values, which it does not accept.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A fresh temporary name beside `target` in folder, with no file under it yet.
bool FreshTempName(const std::string& folder, const std::string& name, std::string& path) {
    const int fd = TempFiles::Create(folder, name, path);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

// True with empty bytes for an empty file. After false, bytes may hold the part read before the
// error, so callers must not use it.
bool ReadWhole(const std::string& path, std::string& bytes) {
    std::FILE* f = RegularFile::OpenStream(path, "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    bytes.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    // fread gives 0 at the end of the file and on an error alike; only ferror tells a short read
    // from a complete one.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The three files of one night: the ZCA file is written through its own
// replacement; the companions are written beside it under temporary names
// and replace theirs when the ZCA file is in place.
class NightOutput {
public:
    ~NightOutput() { Drop(); }

    // Must come before Add. On false some of the files may already exist, and Drop (or the
    // destructor) clears them away.
    bool Begin(const std::string& folder, const std::string& base, int divisionRatio) {
        folder_ = folder;
        base_ = base;
        zca_.SetFileName(folder + base + ".zca");
        zca_.SetUtcOffset(0);
        ChannelData channel;
        channel.SetDivisionRatio(divisionRatio);
        zca_.AddChannel(channel);
        if (zca_.Create() != 0) return false;
        open_ = true;
        if (!FreshTempName(folder, base + ".zcd", maskTemp_) || !FreshTempName(folder, base + ".zch", storeTemp_))
            return false;
        if (!mask_.OpenOrCreate(maskTemp_, 1) || !mask_.OpenForUpdate() || !mask_.SeekForAppend(1)) return false;
        return store_.Open(storeTemp_);
    }

    // One decoded ZC file. False on a write failure.
    bool Add(vyrFile& zc, const std::string& name, const uint8_t* header, const uint8_t* extra, int extraLength) {
        // The store record of a file is written only when the next file arrives, because the last
        // record of a night carries a different flag and this call cannot know whether more will
        // follow. Until then it waits in pending_ and pendingSpan_.
        if (hasPending_ && !store_.WriteRecord(pendingSpan_, *pending_, false)) return false;
        pending_->Clear();
        pending_->SetName(name.c_str(), int(name.size()));
        if (extraLength > 0) {
            // The record takes header and extra block as one run of bytes, while they come from
            // two places, so they are joined first. The length passed on is that of the extra part
            // alone.
            std::vector<uint8_t> both(header, header + ZCHrecord::kHeaderLength);
            both.insert(both.end(), extra, extra + extraLength);
            pending_->SetHeaderAndData(both.data(), extraLength);
        } else {
            pending_->SetHeader(header);
        }
        const VRT64 start = zc.GetStartTime();
        // False only for the first file of the night. Its start opens the ZCA file and gets no
        // mask entry; the start of each later file does, which keeps the mask in step with the
        // records.
        const bool continued = records_ > 0 || started_;
        zca_.WriteRecordAtTime(start);
        started_ = true;
        if (continued && !mask_.AppendEntry(0xFFFFFFFFu)) return false;
        pendingSpan_ = ZCHspan();
        pendingSpan_.start = start;
        pendingSpan_.firstIndex = int32_t(zca_.GetRecordIndex());
        const int n = zc.GetPointCount();
        for (int i = 1; i < n; ++i) {
            // Subtracting as unsigned 32-bit values keeps the step right when the point time
            // wraps: from 0xFFFFFFF0 to 0x00000010 gives 32, not a large negative number.
            const int64_t delta = int64_t(uint32_t(zc.GetTime(i)) - uint32_t(zc.GetTime(i - 1)));
            // A step that yields no record must yield no mask entry either, or every later entry
            // would describe the wrong record.
            if (zca_.WriteRecordDelta(delta) != 1) continue;
            if (!mask_.AppendEntry(zc.GetStatus(i) > 1 ? 1u : 0u)) return false;
        }
        records_ = zca_.GetRecordIndex();
        pendingSpan_.lastIndex = int32_t(records_);
        // The end time is taken from the ZCA writer, not from the ZC file, since it is the
        // writer's position that the next file has to start after.
        pendingSpan_.end = zca_.GetCurrentTime();
        end_ = pendingSpan_.end;
        hasPending_ = true;
        return true;
    }

    VRT64 End() const { return end_; }
    bool IsOpen() const { return open_; }

    // Completes the three files and puts them in place. written gets their
    // paths.
    bool Finish(std::vector<std::string>& written) {
        bool ok = true;
        // No file followed the waiting record, so it is the last one and is flagged as such.
        if (hasPending_) ok = store_.WriteRecord(pendingSpan_, *pending_, true);
        store_.Close();
        // Close stands before ok so that it runs even when the store has already failed.
        ok = mask_.Close() && ok;
        if (!ok) {
            Drop();
            return false;
        }
        open_ = false;
        if (zca_.CloseWrite() != 0) {
            Drop();
            return false;
        }
        written.push_back(folder_ + base_ + ".zca");
        // The ZCA file is in place by now. A companion that fails makes the result false but does
        // not stop the other one from being tried, and written lists just those that were
        // replaced.
        for (const auto& [temp, ext] : {std::pair{maskTemp_, ".zcd"}, std::pair{storeTemp_, ".zch"}}) {
            std::string bytes;
            const std::string target = folder_ + base_ + ext;
            if (!ReadWhole(temp, bytes) ||
                FileReplace::Replace(target, {{bytes.data(), bytes.size()}}) != FileReplace::Done)
                ok = false;
            else
                written.push_back(target);
        }
        Drop();
        return ok;
    }

    // Drops what is unfinished; files already put in place stay.
    void Drop() {
        // Store and mask are closed before their temporary files are unlinked. The names are
        // cleared afterwards, so a further call, such as the destructor's after Finish, has
        // nothing left to unlink.
        store_.Close();
        mask_.Close();
        zca_.Reset();
        open_ = false;
        if (!maskTemp_.empty()) ::unlink(maskTemp_.c_str());
        if (!storeTemp_.empty()) ::unlink(storeTemp_.c_str());
        maskTemp_.clear();
        storeTemp_.clear();
    }

private:
    std::string folder_, base_, maskTemp_, storeTemp_;
    ZCAfile zca_;
    ZCDfile mask_;
    ZCHfile store_;
    std::unique_ptr<ZCHrecord> pending_ = std::make_unique<ZCHrecord>();
    // Covers the record numbers after firstIndex up to and including lastIndex; firstIndex is
    // where the file's start time was set.
    ZCHspan pendingSpan_;
    bool hasPending_ = false;
    bool open_ = false;
    bool started_ = false;
    int64_t records_ = 0;
    // Time of the last point added. It has no meaning before the first Add.
    VRT64 end_;
};

}  // namespace

ZCAconverter::Contents ZCAconverter::Look(const std::string& folder) {
    Contents c;
    FolderTreeMachine walk;
    if (walk.Start(TextRules::WithSlash(folder), "*.*") != 1) return c;
    while (walk.NextFileToDepth(0) == 1) {
        if (PathString(walk.fileName).IsZcFileName()) c.zc = true;
        const std::string lower = Lower(walk.fileName);
        // Longer than four characters, so a file called just ".zca" does not count.
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".zca") == 0) c.zca = true;
    }
    return c;
}

int ZCAconverter::ConvertZcToZca(const std::string& sourceFolder, const std::string& outputFolder) {
    written_.clear();
    skipped_.clear();
    error_.clear();
    const std::string source = TextRules::WithSlash(sourceFolder), output = TextRules::WithSlash(outputFolder);

    // Counted in a walk of its own, with the same pattern as the main walk. The main loop raises
    // done for each file found, even one it then passes over, so both use the same unit.
    double total = 0;
    {
        FolderTreeMachine count;
        if (count.Start(source, "*.??#") == 1)
            while (count.NextFile() == 1) total += 1;
    }
    auto zc = std::make_unique<vyrFile>();
    if (zc->SetRingSize(kRingSize) != 0) {
        error_ = kFileError;
        return kFailed;
    }
    std::vector<uint8_t> buffer(vyrFile::kReadBufferSize + 16);
    std::vector<uint8_t> header(ZCHrecord::kHeaderLength);
    std::set<std::string> namesGiven;  // lower-case bases of this run
    auto night = std::make_unique<NightOutput>();
    int nightNumber = 0;
    double done = 0;

    FolderTreeMachine walk;
    if (walk.Start(source, "*.??#") != 1) return kDone;
    if (progress_) progress_(0, total);
    while (walk.NextFile() == 1) {
        if (StopRequested()) return kStopped;  // the open night is dropped
        if (progress_) progress_(done, total);
        done += 1;
        if (!PathString(walk.fileName).IsZcFileName()) continue;
        std::FILE* f = RegularFile::OpenStream(walk.path, "rb");
        if (!f) {
            skipped_.push_back(walk.path);
            continue;
        }
        const int length = int(std::fread(buffer.data(), 1, vyrFile::kReadBufferSize, f));
        std::fclose(f);
        // The length check also covers the memcpy below, which takes a full header from the
        // buffer.
        if (length < ZCHrecord::kHeaderLength ||
            zc->DecodeBuffer(walk.folder, walk.fileName, buffer.data(), length) != 0) {
            skipped_.push_back(walk.path);
            continue;
        }
        std::memcpy(header.data(), buffer.data(), header.size());
        const VRT64 start = zc->GetStartTime();
        const int thisNight = start.GetNightNumber();
        // A start equal to the night's end also opens a new file, as a further record needs a time
        // step above zero: a night ending at 21:00:05 cannot take a file that starts at 21:00:05.
        // IsOpen is asked first because End says nothing about a night not yet begun.
        if (!night->IsOpen() || walk.newFolder || thisNight != nightNumber || start <= night->End()) {
            if (night->IsOpen() && !night->Finish(written_)) {
                error_ = kFileError;
                return kFailed;
            }
            // A new object rather than a reused one: Drop leaves started_, records_ and
            // hasPending_ as they were.
            night = std::make_unique<NightOutput>();
            nightNumber = thisNight;
            std::string base = walk.fileName;
            for (char& c : base)
                if (c == '.') c = '_';
            std::string unique = base;
            // Files from different subfolders may share a name but go to one output folder. Names
            // are compared in lower case, so two that differ only in case do not meet on a file
            // system that ignores it.
            for (int k = 2; namesGiven.count(Lower(unique)); ++k) unique = base + "_" + std::to_string(k);
            namesGiven.insert(Lower(unique));
            if (!PathString(output).FolderExists()) PathString(output).CreateFolderPath();
            if (!night->Begin(output, unique, zc->GetDivRatio())) {
                night->Drop();
                error_ = kFileError;
                return kFailed;
            }
        }
        if (!night->Add(*zc, walk.fileName, header.data(), zc->GetExtraBlock(), zc->GetExtraLength())) {
            night->Drop();
            error_ = kFileError;
            return kFailed;
        }
    }
    // The loop finishes a night only when the next one begins, so the last is finished here.
    if (night->IsOpen() && !night->Finish(written_)) {
        error_ = kFileError;
        return kFailed;
    }
    if (progress_) progress_(total, total);
    return kDone;
}

int ZCAconverter::ConvertZcaToZc(const std::string& sourceFolder, const std::string& outputFolder) {
    written_.clear();
    skipped_.clear();
    error_.clear();
    const std::string source = TextRules::WithSlash(sourceFolder), output = TextRules::WithSlash(outputFolder);
    // The list is complete before the first conversion, which gives the progress total and keeps
    // the walk apart from the files being written.
    std::vector<std::string> names;
    {
        FolderTreeMachine walk;
        if (walk.Start(source, "*.zca") == 1)
            while (walk.NextFileToDepth(0) == 1) names.push_back(walk.fileName);
    }
    if (progress_) progress_(0, double(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        if (StopRequested()) return kStopped;
        if (progress_) progress_(double(i), double(names.size()));
        const std::string& name = names[i];
        const std::string stem = name.substr(0, name.size() - 4);
        const std::string storePath = source + stem + ".zch";
        ZCAfile zca;
        zca.SetFileName(source + name);
        if (zca.Open() != 1) {
            error_ = "Cannot open ZCA file";
            return kFailed;
        }
        if (zca.GetChannelCount() != 1) {
            zca.Close();
            skipped_.push_back(source + name);
            continue;
        }
        // The store alone decides the way back: with it the original files can be restored,
        // without it only new cuts are possible.
        const int r = PathString(storePath).FileExists() ? RebuildZcFiles(zca, storePath, output)
                                                         : CutZcaIntoZcFiles(zca, output);
        zca.Close();
        if (r != kDone) return r;
    }
    if (progress_) progress_(double(names.size()), double(names.size()));
    return kDone;
}

int ZCAconverter::RebuildZcFiles(ZCAfile& zca, const std::string& storePath, const std::string& output) {
    ZCHfile store;
    if (!store.Open(storePath)) {
        error_ = "Cannot open ZCH file";
        return kFailed;
    }
    auto zc = std::make_unique<vyrFile>();
    if (zc->SetRingSize(kRingSize) != 0 || zc->BeginFolderRecording(zca.GetDivisionRatio(1), output) != 1) {
        error_ = kFileError;
        return kFailed;
    }
    auto record = std::make_unique<ZCHrecord>();
    std::vector<ZCAfile::Record> batch(ZCAfile::kMaxRecordsPerBlock);
    // The records begin after as many blocks as there are channels plus one. With the single
    // channel the caller lets through, that is 2 * kBlockSize.
    const uint32_t firstBlock = uint32_t(zca.GetChannelCount() + 1);
    for (bool more = store.ReadFirstRecord(); more; more = store.ReadNextRecord()) {
        if (StopRequested()) return kStopped;
        ZCHspan span;
        if (!store.GetRecord(*record) || !store.GetSpan(span)) break;
        record->SetHeaderOffsets();
        // The records of a skipped entry stay unread here; the forward loop of the next entry
        // passes over them.
        if (!zc->SetHeaderBlock(record->GetHeader(), record->GetName()) ||
            !zc->SetRingExtra(record->GetExtra(), record->GetExtraCount())) {
            skipped_.push_back(record->GetName());
            continue;
        }
        // The records of one source file follow those of the file before;
        // a store out of that order is met by reading from the start.
        if (zca.GetRecordIndex() > span.firstIndex) {
            // Back to the first record, the dot mask with it.
            zca.SeekToOffset(double(firstBlock) * ZCAfile::kBlockSize);
            if (zca.GetRecordIndex() != 0) break;
        }
        // Reads up to and including the record numbered firstIndex, which sets the file's start
        // and is not one of its intervals. For a span from 4 to 7, records 5, 6 and 7 are then
        // pushed.
        while (zca.GetRecordIndex() < span.firstIndex)
            if (zca.ReadRecord() <= 0) break;
        bool ringFull = false, ended = false;
        while (!ended && zca.GetRecordIndex() < span.lastIndex) {
            // Within a block the record number goes up one a record.
            const int64_t left = span.lastIndex - zca.GetRecordIndex();
            // Asking for no more than what is left keeps the reader from running into the records
            // of the next file.
            const int got = zca.ReadRecords(batch.data(), int(std::min<int64_t>(left, int64_t(batch.size()))));
            ended = got <= 0;
            for (int i = 0; i < got && !ended; ++i) {
                const ZCAfile::Record& r = batch[size_t(i)];
                ended = r.delta <= 0;
                // Once the ring is full, reading still goes on to the end of the span, and the
                // entry is then skipped whole instead of being written cut short.
                if (!ended && !zc->PushEvent(int32_t(r.delta), uint8_t(r.DotState(1)))) ringFull = true;
            }
        }
        if (ringFull || !zc->WriteRingFile()) {
            skipped_.push_back(record->GetName());
        } else {
            std::string path;
            while (zc->TakeWrittenFile(path)) written_.push_back(path);
        }
        // Runs for skipped entries too, so that no event is carried over into the next file.
        zc->ClearRing();
    }
    store.Close();
    return kDone;
}

int ZCAconverter::CutZcaIntoZcFiles(ZCAfile& zca, const std::string& output) {
    auto zc = std::make_unique<vyrFile>();
    if (zc->SetRingSize(kRingSize) != 0) {
        error_ = kFileError;
        return kFailed;
    }
    if (!PathString(output).FolderExists()) PathString(output).CreateFolderPath();
    zc->StartRecording(zca.GetDivisionRatio(1), 5000000, 10000, 5, 50, output, 1, 1, namingForm_);
    // Set after the start, which blanks the header texts.
    zc->SetTape("From zca");
    const std::string name = PathString(zca.GetPath()).GetFileName();
    // Cuts the last four characters and adds the extension in lower case: NIGHT.ZCA gives "From
    // file NIGHT.zca". The size test keeps the subtraction from wrapping below zero for a shorter
    // name.
    zc->SetNote("From file " + name.substr(0, name.size() >= 4 ? name.size() - 4 : name.size()) + ".zca");
    // The records hold only time steps, so the recorder needs the ZCA file's start time before the
    // first interval to date the call files.
    zc->SetRecordingClock(zca.GetStartTime());
    std::vector<ZCAfile::Record> batch(ZCAfile::kMaxRecordsPerBlock);
    unsigned n = 0;
    for (bool more = true; more;) {
        const int got = zca.ReadRecords(batch.data(), int(batch.size()));
        more = got > 0;
        for (int i = 0; i < got && more; ++i) {
            const ZCAfile::Record& r = batch[size_t(i)];
            more = r.delta > 0;  // a record without a time step ends the data
            if (!more) break;
            // The stop flag is looked at once in 4096 intervals, at 4096, 8192 and so on, which
            // keeps the test out of the cost of each interval.
            if ((++n & 4095) == 0 && StopRequested()) {
                zc->EndRecording();
                return kStopped;
            }
            zc->AddInterval(r.delta, r.DotState(1));
        }
    }
    // Recording ends before the paths are collected, so a file completed by this call can be among
    // them.
    zc->EndRecording();
    std::string path;
    while (zc->TakeWrittenFile(path)) written_.push_back(path);
    return kDone;
}
