#pragma once
// The live link to the storage module over one serial port at 115200 baud:
// finds the module, reads and sets its sensitivity and division ratio,
// starts and stops its live stream and decodes the stream into values
// (intervals in microseconds), information bytes and two alarms (overflow,
// half full).
//
// Results: 1 success, 0 failure with the reason in GetErrorText().
// ReadStream returns a poll code (PollCode).
//
// Threads: every call on one thread at a time (the recorder's worker); no
// lock. Each Monitor has its own decoder.
#include <cstdint>
#include <deque>
#include <string>

#include "core/RingQueue.h"
#include "devices/LiveStreamDecoder.h"
#include "platform/VRserial.h"

struct ModuleSettings {
    std::int32_t divisionRatio = 0;
    std::int32_t sensitivity = 0;
    std::string version;         // 'V' and five characters (or seven characters)
    std::string identity;        // 16 characters; blanks from an older module
    std::string secondIdentity;  // 8 characters
    int valid = 0;               // 1 when the last QuerySettings read everything
};

class Monitor {
public:
    enum PollCode {
        kNoByte = 1,
        kRestartSendFailed = 3,
        kPortClosed = 5,
        kByteTaken = 9,
        kHalfFull = 10,
        kOverflow = 11,
        kRestarted = 12,
        kInfoByte = 13,
        kValue = 14,
    };
    // Information bytes kept for PopInfoByte; older ones are dropped.
    static constexpr std::size_t kInfoQueueLimit = 4096;

    Monitor() = default;
    // Stops the stream and closes the port.
    virtual ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    virtual int ReadStream();
    // The oldest value; 0 when none is queued; a decoded 0 comes out as 1.
    virtual int PopValue();
    // The oldest information byte; 0 when none.
    virtual int PopInfoByte();
    virtual int Close();
    virtual int StopAndClose();
    virtual int OpenPort(int port);
    virtual int Probe();
    virtual int Start();
    virtual int Stop();

    int QueryVersion();
    int QueryIdentity();
    int QuerySensitivityAndDivRatio();
    int QuerySettings();
    int GetSettings(int& divisionRatio, int& sensitivity);
    // Sensitivity clamped to 0..255, division ratio to 1..64.
    int SetSettings(int divisionRatio, int sensitivity);

    std::string GetErrorText() const { return statusText; }
    const ModuleSettings& GetModuleSettings() const { return settings; }
    bool IsStreaming() const { return streaming; }
    bool IsOpen() const { return port.IsOpen(); }

protected:
    virtual void OnValue(std::uint32_t value);
    virtual void OnInfoByte(std::uint8_t byte);
    virtual void OnOverflow() {}
    virtual void OnHalfFull() {}

    std::string statusText;
    ModuleSettings settings;
    VRserial port;

private:
    int Fail(const char* text) {
        statusText = text;
        return 0;
    }
    int Send(std::uint8_t byte) { return port.SendByteWithTimeout(byte); }
    int ProbeSecondTry();
    // Next received byte into b: from the block read last, else one block
    // read under the read time-out in force. False when none came.
    bool NextByte(std::uint8_t& b);
    void Purge();

    RingQueue values;
    std::deque<std::uint8_t> infoBytes;
    bool streaming = false;
    bool restartPending = false;
    LiveStreamDecoder decoder;
    std::uint8_t block[256] = {};
    int blockLength = 0;
    int blockNext = 0;
};
