#pragma once
// The card download: turns a card data file into the download's output
// folder: a copy of the card file ("Batfile.dat"), the card's log folders,
// the status file, the GPS text file, the weather-logger and sensor dumps,
// the temperature/humidity and voltage readings files, and (through a
// RecordingSink) the recordings. Two passes over the data sectors: the
// first checks sector order, clocks and the auxiliary blocks and finds
// where the data end, the second writes the outputs. At the end the card
// copy, the status file and the sensor dump get names that carry the
// module's ID and the time span of the recording.
//
// Every question to the user goes through a DownloadAsker; the engine shows
// nothing itself and runs on any one thread (the card reader's worker).
// Stop is a flag tested before each sector; a stopped download leaves every
// file under its working name. A stopped or failed download puts none of
// the gps.txt, Elk.txt, Moistrix.txt, Voltage.txt or sensor dump it began
// in place, cut as they are: an older one stays whole, and each is named
// as not written.
// Every output that could not be written is named, with the reason, in the
// status file, in a warning and in the text the run ends with, which is
// then never "Finished".
// The pieces: the card copy (CardCopy), the first pass (CardFirstPass),
// the second pass (CardSecondPass) and the text outputs (DownloadOutputs),
// with the state they share in named parts (DownloadParts.h). This class
// owns them, runs them in turn and answers for them.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cardreader/CardCopy.h"
#include "cardreader/CardFirstPass.h"
#include "cardreader/CardSecondPass.h"
#include "cardreader/DownloadOutputs.h"
#include "cardreader/DownloadParts.h"
#include "cardreader/PontrixDlgValues.h"
#include "core/VRT64.h"

class CardDownload;

// Answers the download's questions. Results are the classic box codes.
class DownloadAsker {
public:
    enum : int { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };
    enum class Buttons { YesNo, YesNoCancel, OkCancel };
    virtual ~DownloadAsker() = default;
    // A question; returns kYes, kNo, kCancel or kOk.
    virtual int Ask(const std::string& text, Buttons buttons) = 0;
    // A warning the user acknowledges.
    virtual void Warn(const std::string& text) = 0;
    // The message line (progress and results).
    virtual void Message(const std::string& text) = 0;
};

// Where the recordings go (ZC, ZCA and WAV files are written by the
// recording outputs; the text outputs do not need them). Every call is a
// hook; the default does nothing. Times are module times minus the GPS
// correction. The download binds itself (Download()) for the sink's log
// lines, questions and settings while it runs.
// What a recording starts again after: the module's restart record, an
// overflow's restart (a gap the outputs bridge), or sectors of the card
// that were lost (a gap as after an overflow; the card's texts hold on).
enum class RestartCause { Record, Overflow, Damage };

class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // Start of each download.
    virtual void Reset() {}
    // A restart: recording goes on in `folder` from `clock`. False aborts the
    // download (the output could not be opened).
    virtual bool Restart(const std::string& /*folder*/, VRT64 /*clock*/, RestartCause /*cause*/, bool /*newNight*/) {
        return true;
    }
    // The next interval is the first after a resynchronisation record with
    // times a and o; i is the data clock after the first piece of it.
    virtual void Resynchronise(VRT64 /*a*/, VRT64 /*o*/, VRT64 /*i*/) {}
    // One interval (us). False aborts the download: an output could not be
    // opened ("Couldn't open output file").
    virtual bool Interval(std::int64_t /*us*/) { return true; }
    // Intervals in order, as Interval takes them one by one (the default
    // hands each to Interval and stops at the first false). A sink that
    // does the same work for a block at a time overrides it.
    virtual bool Intervals(const std::int64_t* us, int count) {
        for (int i = 0; i < count; ++i)
            if (!Interval(us[i])) return false;
        return true;
    }
    // The current recording ends (data end, overflow, error, wave start).
    virtual void CloseOutputs() {}
    // The card's own record changed the division ratio in force
    // (Download()->DivisionRatio()) while intervals reach the recordings:
    // what is recorded from here on carries it, what came before keeps the
    // ratio it was recorded at. (Between a data end and the next restart
    // or end of wave data it is not called: those take the ratio in force.)
    // False aborts the download (an output could not be opened).
    virtual bool DivisionRatio() { return true; }
    virtual void WaveStart(const std::string& /*path*/) {}
    virtual void WaveSample(std::int16_t /*sample*/) {}
    // Recording goes on in `folder` from `clock`. False aborts the download.
    virtual bool WaveEnd(const std::string& /*folder*/, VRT64 /*clock*/) { return true; }
    virtual void Firmware(const std::string& /*version*/) {}
    // note: the ZC note text, spec: the ZC spec text (empty: untouched),
    // tape: the first 8 characters of the cleaned ID, text: the ID as read.
    virtual void Id(const std::string& /*note*/, const std::string& /*spec*/, const std::string& /*tape*/,
                    const std::string& /*text*/) {}
    // End of the second pass: close everything; the outputs get their final
    // names unless the download was stopped.
    virtual void Finish(bool /*stopped*/) {}
    // The download was aborted: close everything under working names.
    virtual void Abort() {}

protected:
    CardDownload* Download() const { return download_; }

private:
    friend class CardDownload;
    CardDownload* download_ = nullptr;
};

// The ID text as it may stand in a file name: the first run of allowed
// characters, a blank added; "CFunknown " when there is none.
std::string SanitizeId(const std::string& text);

// The folder chosen by the user as the output folder: a folder that already
// holds entries gets a new "Download" subfolder (or a numbered variant).
// The temporary files a killed download left are swept first, from the
// chosen folder and from its earlier "Download" folders. Returns the output
// folder ending in '/', or empty when it cannot be made.
std::string PrepareOutputFolder(const std::string& chosen);

class CardDownload {
public:
    CardDownload(PontrixDlgValues& values, DownloadAsker& asker, RecordingSink* sink = nullptr);
    ~CardDownload();
    CardDownload(const CardDownload&) = delete;
    CardDownload& operator=(const CardDownload&) = delete;

    // The download into values.batCallPath (ending in '/'); returns the
    // text the message line shows at the end ("Finished" only when every
    // output is on disk; otherwise it names those that are not and why).
    // stop is tested between sectors. Every state of a previous run is
    // reset first.
    std::string Run(const std::atomic<int>& stop);

    // For the recording outputs while the download runs: the settings, the
    // questions, a status-file line (at time t unless 0; false once the
    // status file failed), the output folder and the sector being read.
    const PontrixDlgValues& Values() const { return run_.v; }
    DownloadAsker& Asker() { return run_.ask; }
    bool LogLine(const std::string& text, VRT64 t = VRT64(0)) { return outputs_.Log(text, t); }
    // An output that is not on disk, for the end of the run ("name: why");
    // only the first reason of each name counts.
    void NoteNotWritten(const std::string& name, const std::string& why) { outputs_.NoteNotWritten(name, why); }
    const std::string& OutputFolder() const { return run_.out; }
    std::uint64_t SectorCounter() const { return second_.SectorCounter(); }
    // The division ratio of the recordings: the dialog's (autoDivRat) until
    // the card's own record sets another. The dialog's value is never
    // changed by a card: the next card starts from it again.
    int DivisionRatio() const { return second_.DivisionRatio(); }

    // What the run found (for the caller and tests).
    double GpsCorrectionUs() const { return clocks_.gpsCorrection; }
    VRT64 FirstClockTime() const { return clocks_.firstClock; }
    VRT64 LastClockTime() const { return clocks_.lastClock; }
    std::uint64_t EndSector() const { return extent_.endSector; }
    std::uint64_t SkippedFirst() const { return extent_.skipFirst; }
    int SkippedLength() const { return extent_.skipLength; }
    int DeviceKind() const { return deviceKind_; }
    // Final names (empty when the file was not renamed).
    const std::string& RenameBase() const { return names_.renameBase; }
    const std::string& DataCopyPath() const { return names_.copyPath; }
    const std::string& StatusPath() const { return names_.statusPath; }
    const std::string& SensorDumpPath() const { return names_.sensorDumpPath; }
    // The outputs of the last run that are not on disk: "name: why" each.
    const std::vector<std::string>& NotWritten() const { return outputs_.NotWritten(); }

    static constexpr std::uint64_t kNoSector = DataExtent::kNoSector;

private:
    using Flow = DownloadFlow;

    // Run without the wait for the card copy.
    std::string Download(const std::atomic<int>& stop);
    void ResetState();
    // The text outputs close and the card file with them.
    void CloseFiles(bool complete = false);
    void Finish(bool stopped, std::string& message);
    // The two sampling report files from sector 0 (in the input's sector)
    // and the table sectors after it. firstDataSector becomes the sector
    // after the tables; false when the tables run to a read failure, the
    // end or a stop.
    bool WriteSamplingReports(std::uint64_t& firstDataSector);

    RecordingSink noSink_;
    RecordingSink* sink_;
    // The shared parts, before the pieces that hold them.
    DownloadRun run_;
    CardInput input_;
    DataExtent extent_;
    ClockSpan clocks_;
    ReadingChannels channels_;
    OutputNames names_;
    // The pieces.
    DownloadOutputs outputs_;
    CardCopy copy_;
    CardFirstPass first_;
    CardSecondPass second_;
    // State of one download; ResetState clears every item.
    std::string checkPath_;  // "SamplingTableCheck.txt" to write at the end, or empty
    int deviceKind_ = 0;
};
