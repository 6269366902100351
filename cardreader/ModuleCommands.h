#pragma once
// The storage module's clock and identity commands as the card reader sends
// them over its serial port: firmware version, identity, check and set the
// module's clock. Each command shows its steps and its result through the
// status function; a failing step shows the port's last error followed by
// the step in brackets.
//
// Module time on the wire: 12 hexadecimal digits, a byte each for block of
// 256 days, day in block, hour, minute, second and tenths, counted from
// 2000-01-01 12:00:00 local time.
//
// The commands block their caller until the module answers, the port fails
// or it is stopped; the port's pump keeps a window alive meanwhile. They do
// not guard against each other: the window does. One thread.
#include <functional>
#include <string>

#include "cardreader/CommFile.h"
#include "core/VRT64.h"

class ModuleCommands {
public:
    using Status = std::function<void(const std::string&)>;
    using Clock = std::function<VRT64()>;

    // now: the computer's local time (default: the wall clock).
    ModuleCommands(CommFile& port, Status status, Clock now = {});

    // Version: "Output PIC Firmware Vxxxxx".
    void GetVersion();
    // Version, then the identity command the firmware takes:
    // "KORVO ID = ...", or "Incompatible firmware - need upgrade!".
    void GetId();
    // "KORVO fast by %.1f secs" / "KORVO slow by %.1f secs".
    void CheckTime();
    // Sends the computer's time and starts the module's clock: "KORVO Time
    // Set OK".
    void SetTime();

    // The version read last ("Vxxxxx"), and the identity command letter it
    // calls for (0: none, the firmware is too old).
    const std::string& Version() const { return version_; }
    char IdLetter() const { return idLetter_; }

    // The letter for a version text: 'i' for "V00.01"; else the number in
    // characters 1 to 3: below 200 none (0), 200 to 221 'I', above 'i'.
    static char IdLetterFor(const std::string& version);
    // The 12 digits for a time, tenths included.
    static std::string TimeDigits(const VRT64& time);
    // The time of 12 digits; false when they do not read.
    static bool ParseTimeDigits(const std::string& digits, VRT64& time);

private:
    bool ReadModuleVersion();
    bool VersionSteps();
    bool Send(char letter, const char* step);
    bool Expect(char wanted, const char* step);
    void Fail(const char* step);
    VRT64 NowSeconds() const;
    void WaitForNextSecond() const;

    CommFile& port_;
    Status status_;
    Clock now_;
    std::string version_;
    char idLetter_ = 'i';
};
