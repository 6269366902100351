/*
 * Turns the polled stream into call files. Values reach OnValue from within ReadStream and go both
 * to the base class's queue and to the file object; a positive result from the latter means a file
 * was written, and its name becomes the status. Poll also applies pending labels and flushes after
 * quiet periods, so it has to keep running throughout a recording. An overflow ends the current
 * recording and restarts the clock before the stream resumes.
 */
#include "devices/MonitorVR.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/Clock.h"

int MonitorVR::Connect(int portNumber) {
    if (!port.IsOpen()) {
        // OpenPort makes three attempts of its own, so a dead port is tried up to nine times, with
        // a pause after each three.
        for (int i = 0; i < 3; ++i) {
            if (OpenPort(portNumber)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(retryPauseMs));
        }
    }
    if (!port.IsOpen()) {
        statusText = "Cannot open serial port";
        Close();
        return 0;
    }
    if (Probe()) return 1;
    if (!port.SendByteWithTimeout('g')) {
        statusText = "Send g failed";
        Close();
        return 0;
    }
    if (Probe()) return 1;
    statusText = "KORVO not found";
    Close();
    return 0;
}

void MonitorVR::ClearStatus() {
    newStatus = false;
    labelPending.store(false, std::memory_order_release);
}

void MonitorVR::SetRecordingParameters(int divisionRatio, const std::string& outputFolder,
                                       const std::string& /*unused*/, std::int32_t timeLimitUs, int toneTest,
                                       int shapeTest, int sensitivity, int minimumCount, int newNaming,
                                       int wallClockStart) {
    VRT64 start;
    start.SetToNow();
    // Microseconds become whole milliseconds: 5000000 is passed as 5000, and anything from 0 to
    // 999 as 0.
    file.StartRecording(outputFolder, start, toneTest != 0, shapeTest != 0, sensitivity,
                        static_cast<std::uint32_t>(timeLimitUs / 1000), static_cast<std::uint32_t>(minimumCount), 15000,
                        16384, newNaming != 0, divisionRatio & 0xFF, wallClockStart != 0);
    SetHeaderNote("");
}

int MonitorVR::Start() {
    valueCount = 0;
    lastValueTick = platform::TickCountMs();
    if (!port.IsOpen()) return 0;
    // Has to come before the stream starts, as QuerySettings refuses while streaming. Its result
    // is not checked, so a failed query does not prevent the recording.
    QuerySettings();
    return Monitor::Start();
}

int MonitorVR::Stop() {
    if (!IsStreaming()) return 0;
    if (!Monitor::Stop()) return 0;
    port.SetReadTimeout(10);
    // A result of 0 can therefore also mean that the stream did stop but no file was written.
    if (file.EndRecording() <= 0) return 0;
    NoteSavedFile();
    return 1;
}

int MonitorVR::Poll() {
    if (labelPending.load(std::memory_order_acquire)) {
        ApplyPendingLabel();
        // Released only after ApplyPendingLabel has finished with pendingLabel; from here on the
        // window's thread may write it again.
        labelPending.store(false, std::memory_order_release);
    }
    const int code = ReadStream();
    const std::uint32_t now = platform::TickCountMs();
    if (code == kValue) {
        lastValueTick = now;
    } else if (code == kNoByte) {
        // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFF00 to 0x00000100
        // it gives 512 ms.
        const std::uint32_t idle = now - lastValueTick;
        if (idle > kIdleFlushMs) NoteIfWritten(file.FlushIfIdle(idle));
    }
    return code;
}

int MonitorVR::SetPendingLabel(const std::string& label) {
    if (labelPending.load(std::memory_order_acquire)) return 0;
    pendingLabel = label;
    labelPending.store(true, std::memory_order_release);
    return 1;
}

int MonitorVR::TakeStatusText(std::string& text) {
    if (!newStatus) return 0;
    text = status;
    newStatus = false;
    return 1;
}

std::uint32_t MonitorVR::TakeValueCount() {
    const std::uint32_t n = valueCount;
    valueCount = 0;
    return n;
}

void MonitorVR::SetHeaderNote(const std::string& text) {
    char tape[16];
    std::snprintf(tape, sizeof tape, "%8s", settings.version.c_str());
    file.SetTape(tape);
    std::string note(256 + text.size(), '\0');
    int n = 0;
    if (settings.divisionRatio != 0)
        n = std::snprintf(note.data(), note.size(), "S= %d D= %d %16s %8s %s", settings.sensitivity,
                          settings.divisionRatio, settings.identity.c_str(), settings.secondIdentity.c_str(),
                          text.c_str());
    else
        n = std::snprintf(note.data(), note.size(), "%16s %8s %s", settings.identity.c_str(),
                          settings.secondIdentity.c_str(), text.c_str());
    note.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // The cut takes the end of text first, since the settings stand in front.
    if (note.size() > 72) note.resize(72);
    file.SetNote(note);
}

void MonitorVR::OnValue(std::uint32_t value) {
    Monitor::OnValue(value);
    ++valueCount;
    NoteIfWritten(file.AddLiveInterval(static_cast<std::int64_t>(value), 2));
}

void MonitorVR::RestartClock() {
    clock.SetToNow();
    file.SetRecordingClock(clock);
}

void MonitorVR::OnOverflow() {
    // The note is set before EndRecording so that the file being closed can carry it, and replaced
    // afterwards for the next one.
    SetHeaderNote("Overflow detected");
    NoteIfWritten(file.EndRecording());
    RestartClock();
    SetHeaderNote("");
}

void MonitorVR::ApplyPendingLabel() {
    if (!pendingLabel.empty()) file.EditSpecies(pendingLabel, 0);
    file.FlushPending();
    pendingLabel.clear();
    // Blanked after the flush, so that the label stays with the call it was typed for.
    file.SetSpeciesField("");
    RestartClock();
    NoteSavedFile();
}

void MonitorVR::NoteSavedFile() {
    status = file.TakeLastFileName();
    newStatus = true;
}
