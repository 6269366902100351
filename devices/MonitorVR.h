#pragma once
// The recorder's live link: a Monitor that writes every received interval
// into a ViretaFile, whose call trigger cuts the stream into ZC call files
// in the output folder. It tells its owner the files written, the values
// received since it last asked, and carries a species label typed during
// recording into the call being recorded.
//
// Owner's order: Close, ClearStatus, SetRecordingParameters, Connect, Start;
// then Poll with PopValue until the user stops (taking TakeStatusText
// between polls); then Stop, TakeStatusText, Close.
//
// Threads: everything on the recorder's worker thread, except
// SetPendingLabel, which the window's thread calls while recording: the
// label text is handed over by an atomic flag (release/acquire), never read
// while the other side may write it.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/VRT64.h"
#include "devices/Monitor.h"
#include "formats/ViretaFile.h"

class MonitorVR : public Monitor {
public:
    // Idle time after which a held call is offered to the trigger's flush.
    static constexpr std::uint32_t kIdleFlushMs = 5000;

    MonitorVR() = default;
    ~MonitorVR() override = default;

    // Opens the port (when closed) and finds the module: 1, or 0 with the
    // status "Cannot open serial port", "Send g failed" or "KORVO not found"
    // (the port then closed).
    int Connect(int portNumber);
    void ClearStatus();
    // timeLimitUs: the trigger's time limit in microseconds (passed on in
    // whole milliseconds); toneTest, shapeTest, sensitivity and
    // minimumCount: the other call-trigger settings; newNaming: the file-name
    // form; wallClockStart: calls are timed from the wall clock when written.
    void SetRecordingParameters(int divisionRatio, const std::string& outputFolder, const std::string& unused,
                                std::int32_t timeLimitUs, int toneTest, int shapeTest, int sensitivity,
                                int minimumCount, int newNaming, int wallClockStart);
    int Start() override;
    // Stops the stream and writes the call held: 1 when a file was written.
    int Stop() override;
    // One poll; returns ReadStream's poll code.
    int Poll();
    // 1 when the label was taken; 0 when one is still pending (the label is
    // dropped and the caller tells the user). Window thread.
    int SetPendingLabel(const std::string& label);
    // When there is news, the name of the file written last (possibly empty)
    // into text and 1; else text untouched and 0.
    int TakeStatusText(std::string& text);
    std::uint32_t TakeValueCount();
    void SetHeaderNote(const std::string& text);

    ViretaFile& GetRecordingFile() { return file; }
    // Pause between failed opens in Connect (1000 ms); tests shorten it.
    void SetRetryPauseMs(int ms) { retryPauseMs = ms; }

protected:
    void OnValue(std::uint32_t value) override;
    void OnOverflow() override;
    void OnHalfFull() override {}

private:
    void ApplyPendingLabel();
    void NoteSavedFile();
    void NoteIfWritten(int result) {
        if (result > 0) NoteSavedFile();
    }
    void RestartClock();

    bool newStatus = false;
    ViretaFile file;
    VRT64 clock;
    std::string status;
    std::atomic<bool> labelPending{false};
    std::string pendingLabel;  // written by the window thread only while no label is pending
    std::uint32_t lastValueTick = 0;
    std::uint32_t valueCount = 0;
    int retryPauseMs = 1000;
};
