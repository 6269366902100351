#pragma once
// The recording outputs of the card download: ZC call files (through the
// ZC file object's recording engine), one ZCA file per night and WAV files
// of the wave data. Intervals wait in the interval queue until a
// resynchronisation ties them to the module clock (ZC files and ZCA kind 2,
// "5m synch"); ZCA kind 1 ("Raw") writes them as they come; kind 3
// ("40T10k") writes whole minutes between synchronisation pulses.
//
// ZCA files are written as "ZCA.zca" in the output folder and get their
// final name "<ID> YYYYMMDD hhmm ss.zca" (the file's start time) when they
// are complete; a name already taken gets a number, no file is replaced
// (the working name too: one a stopped run left stays).
//
// A recording that cannot be written (a full disk) is lost alone: the ZC
// files after it are still cut from the calls that follow. At the end of
// the download each kind of recording lost is named, with its reason, in
// the download's list of outputs not written.
//
// The object lives for the program's run (the queue's scale and the
// synchronisation carry over from download to download); it is used by one
// download at a time, on the download's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/IntervalQueue.h"
#include "cardreader/SynchPulse.h"
#include "formats/ChannelData.h"
#include "formats/NoReplaceFile.h"
#include "formats/Wave.h"
#include "formats/ZCAfile.h"
#include "formats/vyrFile.h"

class DownloadRecorder : public RecordingSink, private SynchPulse::Output {
public:
    DownloadRecorder();
    ~DownloadRecorder() override;

    void Reset() override;
    bool Restart(const std::string& folder, VRT64 clock, RestartCause cause, bool newNight) override;
    void Resynchronise(VRT64 a, VRT64 o, VRT64 i) override;
    bool Interval(std::int64_t us) override;
    bool Intervals(const std::int64_t* us, int count) override;
    void CloseOutputs() override;
    bool DivisionRatio() override;
    void WaveStart(const std::string& path) override;
    void WaveSample(std::int16_t sample) override;
    bool WaveEnd(const std::string& folder, VRT64 clock) override;
    void Firmware(const std::string& version) override;
    void Id(const std::string& note, const std::string& spec, const std::string& tape,
            const std::string& text) override;
    void Finish(bool stopped) override;
    void Abort() override;

    // For tests and the caller.
    const IntervalQueue& Queue() const { return queue_; }
    const SynchPulse& Synch() const { return synch_; }

private:
    // What the interval queue sends out.
    void EndRecording();
    void ClockNote(double clockSpan, double intervalSpan);
    // SynchPulse::Output
    void WriteTime(VRT64 t) override;
    void WriteDelta(std::int64_t us) override;
    bool NewFile() override;
    void Log(const std::string& text, VRT64 t) override;
    void Warn(const std::string& text) override;

    // What could not be written of one kind of recording: a count, the
    // first names (as the user finds them in the output folder) and the
    // first reason.
    struct Lost {
        int count = 0;
        std::vector<std::string> names;
        std::string why;
    };
    // `error`: errno of the failed write (0 when it set none); `kept`: where
    // its bytes were kept when they could be neither named nor taken back.
    void NoteLost(Lost& lost, const std::string& path, int error, const std::string& kept = {});
    void ReportLost();
    // The engine wrote no file and stopped: recording goes on after it.
    void ZcFileLost();
    // The ZC and WAV files written so far on the disk under their names;
    // those that could not be are noted lost.
    void CommitFiles();

    void ForwardInterval(std::int64_t us);
    void AdvanceZcaClock(std::int64_t us);
    void WriteZcaTimeRecord(VRT64 t);
    void StartZcRecording(const std::string& folder, VRT64 clock);
    // The same, the texts of the recording before (the card's ID, firmware
    // and clock note) kept: the card is the same.
    void GoOnZcRecording(const std::string& folder, VRT64 clock);
    int OpenZcaFile();
    std::string CreateZcaOutput();
    // A stopped or aborted download's ZCA file stays under its working name.
    void CloseZcaUnderWorkingName();
    // Closes the ZCA file under its final name and opens the next, which
    // starts at `start`; false (after the warning) when it cannot be opened.
    bool NextZcaFile(VRT64 start);
    // True when the open ZCA file (if any) takes what comes at the ratio in
    // force: its channel has it, or had nothing recorded yet and is given
    // it. False when it holds intervals of another ratio.
    bool ZcaTakesRatio();
    std::string ZcaIdPart() const;
    int ZcaKind() const;
    bool Queued() const;  // the interval queue is in use

    // The queue's output (its Interval is not the download's).
    class QueueOut : public IntervalQueue::Output {
    public:
        explicit QueueOut(DownloadRecorder& r) : r_(r) {}
        void Interval(std::int64_t us) override { r_.ForwardInterval(us); }
        void EndRecording() override { r_.EndRecording(); }
        void ClockNote(double c, double i) override { r_.ClockNote(c, i); }

    private:
        DownloadRecorder& r_;
    };

    QueueOut queueOut_;
    IntervalQueue queue_;
    SynchPulse synch_;
    // The ZC files go to the disk a batch at a time: a download of a season
    // of short calls writes hundreds of thousands of them.
    NoReplaceFile::Batch zcFiles_;
    // The WAV files likewise: a card of frequent wave bursts has one for
    // about every ZC file.
    NoReplaceFile::Batch waveFiles_;
    vyrFile zc_;
    ZCAfile zca_;
    ChannelData channel_;
    Wave wave_;
    std::vector<std::int16_t> samples_;
    std::string zcaPath_;
    std::string zcaName_;  // the ID as "%8s"; empty without an ID
    VRT64 zcaClock_, zcaStart_;
    bool zcaHasData_ = false;  // the open ZCA file holds intervals
    std::string zcFolder_;     // where ZC recording goes; empty before it starts
    VRT64 zcClock_;            // the ZC recording's start plus the intervals it was given
    Lost lostZc_, lostZca_, lostWave_;
    bool resynchPending_ = false;
    VRT64 resA_, resO_, resI_;
};
