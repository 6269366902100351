#pragma once
// The records that travel with msgUnattendedSupervisor between the
// unattended supervisor and the recorder view (codes kModuleSettings and
// kModuleReport, display/ui/SupervisorCode.h). Both are sent synchronously:
// the receiver reads the record during the call only, and the sender owns it.
#include <string>

struct SupervisorCommand {
    int port = 0;           // serial port number of the module
    int divisionRatio = 8;  // 4, 5, 8, 10, 16 or 20
    int sensitivity = 0;
    int unused = 0;
    std::string text1;
    std::string text2;
    int interval = 5000000;
    int flags[6] = {1, 5, 0, 1, 1, 1};
};

struct SupervisorReport {
    int divisionRatio = 0;
    int sensitivity = 0;
    std::string errorText;  // empty unless status is not 0
    // 0 done, 1 port not opened or module not found, 2 settings not sent,
    // 3 settings not read back.
    int status = 0;
};
