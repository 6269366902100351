#include "cardreader/DownloadRecorder.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "cardreader/DownloadParts.h"
#include "core/PathString.h"
#include "formats/NoReplaceFile.h"

namespace {

constexpr std::string_view kIdCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_ !#$%^&-";

const char* KindText(int kind) { return kind == 1 ? "Raw" : kind == 2 ? "5m synch" : "40T10k"; }

// Moves `from` to `to`, or to the first free numbered variant of `to`: an
// existing file is never replaced. Returns the name used, empty on failure.
std::string MoveToFreeName(const std::string& from, const std::string& to) {
    const PathString base(to);
    for (int k = 0; k < 10000; ++k) {
        const std::string name = k == 0 ? to : base.NumberedFileName(k);
        switch (NoReplaceFile::Rename(from, name)) {
        case NoReplaceFile::Done: return name;
        case NoReplaceFile::Exists: continue;
        default: return {};
        }
    }
    errno = EEXIST;
    return {};
}

// `path`, or its first numbered variant that names no entry.
std::string FreeName(const std::string& path) {
    const PathString base(path);
    std::string name = path;
    for (int k = 1; PathString(name).FileExists() && k < 10000; ++k) name = base.NumberedFileName(k);
    return name;
}

// The most names a kind of lost recording lists; the rest are counted.
constexpr std::size_t kLostNamesShown = 3;

}  // namespace

DownloadRecorder::DownloadRecorder() : queueOut_(*this), queue_(queueOut_), synch_(*this) {
    zc_.SetNewFileBatch(&zcFiles_);
    wave_.SetNewFileBatch(&waveFiles_);
}

DownloadRecorder::~DownloadRecorder() {
    // A download that never finished leaves its ZCA file under the working name.
    zca_.CloseWrite();
}

int DownloadRecorder::ZcaKind() const {
    const PontrixDlgValues& v = Download()->Values();
    return v.makeZCA ? v.zcaType + 1 : 0;
}

bool DownloadRecorder::Queued() const { return Download()->Values().makeVireta || ZcaKind() == 2; }

void DownloadRecorder::Log(const std::string& text, VRT64 t) {
    if (Download()->Values().makeStatus) Download()->LogLine(text, t);
}

void DownloadRecorder::Warn(const std::string& text) { Download()->Asker().Warn(text); }

void DownloadRecorder::Reset() {
    zca_.CloseWrite();
    zcaName_.clear();
    zcaPath_.clear();
    zcaClock_ = zcaStart_ = VRT64(0);
    zcaHasData_ = false;
    zcFolder_.clear();
    zcClock_ = VRT64(0);
    lostZc_ = lostZca_ = lostWave_ = Lost();
    resynchPending_ = false;
    samples_.clear();
    channel_ = ChannelData();
    zc_.SetMessageHandler([this](const std::string& text) { Log(text, VRT64(0)); });
    // Intervals left queued by an aborted download are dropped, and the
    // scale starts again; after a complete download its scale stays.
    if (Queued()) queue_.Reset();
}

// ------------------------------------------------------------ lost recordings

void DownloadRecorder::NoteLost(Lost& lost, const std::string& path, int error, const std::string& kept) {
    if (lost.count++ == 0) lost.why = ErrorText(error, "write error");
    if (lost.names.size() < kLostNamesShown) {
        const std::string& out = Download()->OutputFolder();
        const auto shown = [&](const std::string& p) {
            return p.compare(0, out.size(), out) == 0 ? p.substr(out.size()) : p;
        };
        lost.names.push_back(kept.empty() ? shown(path) : shown(path) + " (its data kept as " + shown(kept) + ")");
    }
}

void DownloadRecorder::ReportLost() {
    const std::pair<Lost*, const char*> kinds[] = {
        {&lostZc_, "ZC files"}, {&lostZca_, "ZCA files"}, {&lostWave_, "WAV files"}};
    for (const auto& [lost, kind] : kinds) {
        if (lost->count == 0) continue;
        std::string name = lost->count == 1 ? std::string() : std::string(kind) + " ";
        for (std::size_t i = 0; i < lost->names.size(); ++i) name += (i ? ", " : "") + lost->names[i];
        if (lost->count > static_cast<int>(lost->names.size()))
            name += " and " + std::to_string(lost->count - static_cast<int>(lost->names.size())) + " more";
        Download()->NoteNotWritten(name, lost->why);
        *lost = Lost();
    }
}

void DownloadRecorder::ZcFileLost() {
    NoteLost(lostZc_, zc_.GetFolder() + zc_.GetFileName(), errno);
    // The engine stops at a file it could not write. One lost file must not
    // lose the calls that follow: recording goes on from where the stream
    // has come (the engine's own clock may stand before the interval that
    // was being added).
    zc_.SetRecordingClock(zcClock_);
}

void DownloadRecorder::CommitFiles() {
    const std::pair<NoReplaceFile::Batch*, Lost*> batches[] = {{&zcFiles_, &lostZc_}, {&waveFiles_, &lostWave_}};
    for (const auto& [batch, lost] : batches) {
        if (batch->Commit()) continue;
        for (const NoReplaceFile::Batch::Failure& f : batch->TakeFailures()) NoteLost(*lost, f.path, f.error, f.kept);
    }
}

// ------------------------------------------------------------ forwarding

void DownloadRecorder::ForwardInterval(std::int64_t us) {
    if (Download()->Values().makeVireta) {
        zcClock_ += us;
        errno = 0;
        // (An interval longer than any gap is refused, and no file is lost.)
        if (zc_.AddInterval(us, 2) < 0 && us <= vyrFile::kLongestInterval) ZcFileLost();
    }
    if (ZcaKind() == 2) AdvanceZcaClock(us);
}

void DownloadRecorder::AdvanceZcaClock(std::int64_t us) {
    zcaClock_ += us;
    zca_.WriteRecordDelta(us);
    zcaHasData_ = true;
}

void DownloadRecorder::WriteZcaTimeRecord(VRT64 t) {
    zcaClock_ = t;
    zca_.WriteRecordAtTime(t);
}

void DownloadRecorder::EndRecording() {
    if (!Download()->Values().makeVireta) return;
    errno = 0;
    if (zc_.EndRecording() < 0) ZcFileLost();
}

void DownloadRecorder::ClockNote(double clockSpan, double intervalSpan) {
    if (Download()->Values().makeVireta) zc_.AddClockNote(clockSpan, intervalSpan);
}

void DownloadRecorder::StartZcRecording(const std::string& folder, VRT64 clock) {
    const PontrixDlgValues& v = Download()->Values();
    if (!v.makeVireta) return;
    zc_.StartRecording(Download()->DivisionRatio() & 0xFF, v.autoMaxTBC * 1'000'000, 10000, v.autoLineLength,
                       v.autoSmooth, folder, v.doSaveOnCal, v.doUseAuto, v.makeZCfilenames);
    zc_.SetRecordingClock(clock);
    zcClock_ = clock;
    zcFolder_ = folder;
}

void DownloadRecorder::GoOnZcRecording(const std::string& folder, VRT64 clock) {
    const std::string tape = zc_.GetTape(), spec = zc_.GetSpec(), note = zc_.GetNote(), clockNote = zc_.GetNote1();
    StartZcRecording(folder, clock);
    zc_.SetTape(tape);
    zc_.SetSpec(spec);
    zc_.SetNote(note);
    zc_.SetNote1(clockNote);
}

// ------------------------------------------------------------ ZCA files

int DownloadRecorder::OpenZcaFile() {
    if (zca_.IsOpenForWrite() || zca_.IsOpenForRead()) return -1;
    synch_.Reset();
    zca_.Reset();
    zcaPath_ = FreeName(Download()->OutputFolder() + "ZCA.zca");
    zca_.SetPath(zcaPath_);
    const double zone = std::atof(Download()->Values().timeZone.c_str());
    zca_.SetUtcOffset(static_cast<int>(std::round(zone * 60)));
    channel_.SetDivisionRatio(Download()->DivisionRatio());
    zca_.ClearChannels();
    zca_.AddChannel(channel_);
    zcaHasData_ = false;
    errno = 0;
    const int r = zca_.Create();
    if (r != 0) NoteLost(lostZca_, zcaPath_, errno);
    return r;
}

std::string DownloadRecorder::ZcaIdPart() const {
    // The longest leading run of characters a file name may hold.
    const std::string id = zcaName_.substr(0, 8);
    const std::size_t n = id.find_first_not_of(kIdCharacters);
    const std::string part = id.substr(0, n);
    return part.empty() ? "ZCAunknown" : part;
}

std::string DownloadRecorder::CreateZcaOutput() {
    if (!zca_.IsOpenForWrite()) return {};
    const VRT64 start = zca_.GetStartTime().GetValue() != 0 ? zca_.GetStartTime() : zcaStart_;
    const std::string& out = Download()->OutputFolder();
    const std::string shown = ZcaIdPart() + " " + start.Format("YYYYMMDD hhmm ss") + ".zca";
    std::string name;
    errno = 0;
    if (zca_.CloseWrite() == 0) {
        name = MoveToFreeName(zcaPath_, out + shown);
        if (name.empty()) {
            // On disk, but under the working name, which the next ZCA file
            // does not take.
            Download()->NoteNotWritten(
                shown, "left as " + zcaPath_.substr(out.size()) + ": " + ErrorText(errno, "cannot be renamed"));
            Download()->Asker().Ask("Couldn't rename ZCA file", DownloadAsker::Buttons::OkCancel);
        }
    } else {
        NoteLost(lostZca_, shown, errno);
        Warn("Couldn't write ZCA file " + zcaPath_);
    }
    if (name.empty()) {
        Log(std::string("ZCA (") + KindText(ZcaKind()) + ") Problem renaming file", zcaClock_);
    } else {
        Log(std::string("ZCA (") + KindText(ZcaKind()) + ") File Created = " + name, zcaClock_);
    }
    return name;
}

bool DownloadRecorder::NewFile() {
    CreateZcaOutput();
    return OpenZcaFile() == 0;
}

void DownloadRecorder::WriteTime(VRT64 t) { zca_.WriteRecordAtTime(t); }

void DownloadRecorder::WriteDelta(std::int64_t us) {
    zca_.WriteRecordDelta(us);
    zcaHasData_ = true;
}

bool DownloadRecorder::NextZcaFile(VRT64 start) {
    const std::string made = CreateZcaOutput();
    if (!made.empty()) Log("ZCA File Created = " + made, VRT64(0));
    if (OpenZcaFile() != 0) {
        zca_.CloseWrite();
        Warn("Couldn't open ZCA file");
        return false;
    }
    zcaStart_ = zcaClock_ = start;
    if (ZcaKind() != 3) zca_.WriteRecordAtTime(start);
    return true;
}

// ------------------------------------------------------------ the hooks

bool DownloadRecorder::Restart(const std::string& folder, VRT64 clock, RestartCause cause, bool newNight) {
    // After lost sectors no record tells the card's texts again.
    if (cause == RestartCause::Damage)
        GoOnZcRecording(folder, clock);
    else
        StartZcRecording(folder, clock);
    const bool afterOverflow = cause != RestartCause::Record;
    queue_.Restart(clock);
    const int kind = ZcaKind();
    if (kind) {
        // A file of another division ratio is complete (one ratio a channel).
        const bool keep = zca_.IsOpenForWrite() && (afterOverflow || !newNight) && ZcaTakesRatio();
        if (afterOverflow && keep) {
            // The gap of the overflow goes into the ZCA file as one interval
            // (not through the queue: the ZC recording just started).
            const std::int64_t gap = (clock - zcaClock_).GetValue();
            if (kind == 3) {
                if (clock > zcaClock_) zcaClock_ = clock;
            } else if (gap >= 6) {
                AdvanceZcaClock(gap);
            }
        } else if (keep) {
            if (kind == 3)
                zcaClock_ = clock;
            else
                WriteZcaTimeRecord(clock);
        } else if (!NextZcaFile(clock)) {
            return false;
        }
    }
    return true;
}

void DownloadRecorder::Resynchronise(VRT64 a, VRT64 o, VRT64 i) {
    resynchPending_ = true;
    resA_ = a, resO_ = o, resI_ = i;
}

bool DownloadRecorder::Interval(std::int64_t v) {
    const PontrixDlgValues& values = Download()->Values();
    const int kind = ZcaKind();
    const bool queued = values.makeVireta || kind == 2;
    bool ok = true;
    ForEachIntervalPiece(v, [&](std::int64_t p) {
        if (!ok) return;
        if (queued) queue_.Push(p);
        if (kind == 1) AdvanceZcaClock(p);
        if (kind == 3) {
            if (synch_.FindSynchPulse(p, zcaClock_) < 0) {
                // The ZCA file of a failed 40T10k output is of no use.
                zca_.CloseWrite();
                ::unlink(zcaPath_.c_str());
                ok = false;
                return;
            }
            zcaClock_ += p;
        }
        char text[96];
        if (resynchPending_) {
            resynchPending_ = false;
            if (values.makeVireta) {
                std::snprintf(text, sizeof text, "Pass 2 Sector number %12lu  Writing files",
                              static_cast<unsigned long>(Download()->SectorCounter()));
                Download()->Asker().Message(text);
            }
            if (queued) queue_.Resynchronise(resA_, resO_, resI_);
        } else if (queue_.Size() > IntervalQueue::kMostQueued) {
            if (values.makeVireta) {
                std::snprintf(text, sizeof text, "Pass 2 Sector number %12lu  Writing files",
                              static_cast<unsigned long>(Download()->SectorCounter()));
                Download()->Asker().Message(text);
            }
            if (queued) {
                queue_.Drain();
                Log("Resynch unavailable - sending data out", VRT64(0));
            }
        }
    });
    return ok;
}

bool DownloadRecorder::Intervals(const std::int64_t* us, int count) {
    // Mostly a block is of whole intervals (no pieces, none 0 or less), no
    // resynchronisation waits, the queue cannot overflow on it and no
    // synchronisation pulse is looked for: then each interval goes
    // straight to the queue and the raw ZCA file, as Interval would send it.
    const int kind = ZcaKind();
    bool plain =
        !resynchPending_ && kind != 3 && queue_.Size() + static_cast<std::size_t>(count) <= IntervalQueue::kMostQueued;
    for (int i = 0; i < count && plain; ++i) plain = us[i] > 0 && us[i] < kLongInterval;
    if (!plain) return RecordingSink::Intervals(us, count);
    if (Queued()) queue_.Push(us, count);
    if (kind == 1)
        for (int i = 0; i < count; ++i) AdvanceZcaClock(us[i]);
    return true;
}

void DownloadRecorder::CloseOutputs() {
    if (Queued()) queue_.Close();
    if (ZcaKind() == 3) synch_.EndStretch();
}

bool DownloadRecorder::DivisionRatio() {
    // A ZC recording and a ZCA channel have one ratio each. The calls so far
    // go out under the ratio they were recorded at (the queue is sent out
    // and the recording ends), and recording goes on at the new one from the
    // same time, with the same texts.
    if (Queued()) queue_.Close();
    if (Download()->Values().makeVireta && !zcFolder_.empty()) GoOnZcRecording(zcFolder_, zc_.GetRecordingClock());
    // A ZCA file of the old ratio is complete, and the next starts where it
    // ends (a 40T10k minute under way is lost, as at any interruption).
    return !ZcaKind() || ZcaTakesRatio() || NextZcaFile(zcaClock_);
}

bool DownloadRecorder::ZcaTakesRatio() {
    const int ratio = Download()->DivisionRatio();
    if (!zca_.IsOpenForWrite() || channel_.DivisionRatio == ratio) return true;
    if (zcaHasData_) return false;
    // Nothing recorded yet (the record follows a restart): the channel
    // takes the new ratio.
    channel_.SetDivisionRatio(ratio);
    zca_.RewriteChannelBlock(1, channel_);
    return true;
}

void DownloadRecorder::WaveStart(const std::string& path) {
    wave_.SetChannels(1);
    wave_.SetSampleRate(kWaveSamplesPerSecond);
    wave_.SetBitsPerSample(16);
    wave_.SetPathName(path);
    samples_.clear();
    samples_.reserve(16384);
}

void DownloadRecorder::WaveSample(std::int16_t sample) { samples_.push_back(sample); }

bool DownloadRecorder::WaveEnd(const std::string& folder, VRT64 clock) {
    if (Download()->Values().makeOther) {
        DownloadAsker& ask = Download()->Asker();
        errno = 0;
        const int r = wave_.OpenForWriteAsk(samples_, [&ask](const std::string& q) {
            return ask.Ask(q, DownloadAsker::Buttons::YesNoCancel) == DownloadAsker::kYes;
        });
        if (r < 0) {
            NoteLost(lostWave_, wave_.GetPathName(), errno);
            Warn(wave_.GetErrorText());
            Log("WAV file not written: " + wave_.GetPathName(), VRT64(0));
        }
        samples_.clear();
    }
    if (Queued()) queue_.Reset();
    StartZcRecording(folder, clock);
    queue_.Restart(clock);
    const int kind = ZcaKind();
    if (kind && !ZcaTakesRatio()) return NextZcaFile(clock);
    if (kind == 1 || kind == 2)
        WriteZcaTimeRecord(clock);
    else if (kind == 3)
        zcaClock_ = clock;
    return true;
}

void DownloadRecorder::Firmware(const std::string& version) {
    if (Download()->Values().makeVireta) zc_.SetNote(version);
}

void DownloadRecorder::Id(const std::string& note, const std::string& spec, const std::string& tape,
                          const std::string& text) {
    if (Download()->Values().makeVireta) {
        if (!note.empty()) zc_.SetNote(note);
        if (!spec.empty()) zc_.SetSpec(spec);
        zc_.SetTape(tape);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%8s", text.c_str());
    zcaName_ = name;
    channel_.SetIdText(zcaName_);
    zca_.RewriteChannelBlock(1, channel_);
}

void DownloadRecorder::Finish(bool stopped) {
    if (Queued()) queue_.Close();
    if (ZcaKind() == 3) synch_.EndStretch();
    EndRecording();
    CommitFiles();
    if (stopped)
        CloseZcaUnderWorkingName();
    else
        CreateZcaOutput();
    ReportLost();
}

void DownloadRecorder::Abort() {
    EndRecording();
    CommitFiles();
    if (ZcaKind() == 3) synch_.EndStretch();
    CloseZcaUnderWorkingName();
    ReportLost();
}

void DownloadRecorder::CloseZcaUnderWorkingName() {
    errno = 0;
    if (zca_.CloseWrite() != 0) NoteLost(lostZca_, zcaPath_, errno);
}
