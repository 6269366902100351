#pragma once
// The link to the eight-channel temperature and humidity sensor interface
// over one serial port at 115200 baud. Channels are the letters 'a' to 'h';
// each carries one SHT1x-kind sensor whose raw 14-bit temperature and 12-bit
// humidity, with their CRC-8 bytes, the interface passes on in hexadecimal.
// This class checks the CRCs, converts to degrees Celsius and percent, and
// works out the dew point.
//
// Results: Open, MonitorReconnect, SelectChannel and InitAllChannels give 1
// or 0; InitChannel and Measure give 1 (done), 0 (the sensor refused or
// failed) or -1 (communication failure). Every failure leaves its reason in
// GetStatusText(). A communication failure while measuring re-establishes
// contact (wake-up and check) before Measure returns.
//
// Threads: one thread at a time (the logging engine's worker); no lock.
#include <string>
#include <string_view>

#include "devices/TRHreading.h"
#include "platform/VRserial.h"

class TRHmonitor {
public:
    TRHmonitor() = default;
    TRHmonitor(const TRHmonitor&) = delete;
    TRHmonitor& operator=(const TRHmonitor&) = delete;

    int Open(int port);
    bool IsOpen() const { return serial_.IsOpen(); }
    int MonitorReconnect();
    int SelectChannel(char letter);
    int InitChannel(char letter);
    int InitAllChannels();
    int Measure(char letter, TRHreading& reading);

    const std::string& GetStatusText() const { return status_; }

    // Decodes the 12 hexadecimal digits of a reading reply: 1 valid, 0 a CRC
    // did not match, -1 not 12 characters. On 0 and -1 the reading is failed.
    static int DecodeReading(std::string_view digits, TRHreading& reading);
    // Two hexadecimal digits (either case) as a byte; 0 for anything else.
    static int HexByte(std::string_view pair);
    // The sensors' CRC-8 (x^8 + x^5 + x^4 + 1) over command, high and low
    // byte, the register seeded from the status byte's low nibble.
    static int Crc8(int status, int command, int high, int low);
    static int ReverseBits8(int value);

private:
    enum class Check { Measuring, Retry };
    int SendChar(char c);
    // A line of the reply; -1 when reading failed.
    int ReadLine(std::string& line, int maximum, int timeoutMs);
    int RepeatMeasure(char letter, std::string& reply);
    // Checks the frame of a 15-character reading reply; false sets the text.
    bool CheckFrame(char letter, const std::string& reply, const char* notS, const char* wrong, const char* notSmall);
    int CommunicationFailure();
    void SetStatus(const char* format, char letter);

    std::string status_;
    VRserial serial_;
};
