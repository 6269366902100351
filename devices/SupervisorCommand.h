#pragma once
// The records that travel with msgUnattendedSupervisor between the
// unattended supervisor and the recorder view. Both are sent synchronously:
// the receiver reads the record during the call only, and the sender owns it.
//
// Codes, supervisor to views (word = code, reply = result):
//   8 you are supervised (param: the supervisor's QObject*), 9 start and
//   10 stop recording, 11 reply the intervals received since the last 11,
//   12 reply 1 while recording, 13 and 14 take the recording folder
//   (recorder, buddy), 15 set the buddy's filter (param: const char* path),
//   16 no interval arrived during the last minute, 18 apply module settings
//   (param: const SupervisorCommand*).
// Codes, views to supervisor:
//   1 and 2 a file for the Fail and the Pass folder, 3 a summary line,
//   4 a saved file's name, 20 a buddy error (param: const char*), 5 stopped
//   and 6 started (posted, no data), 7 overflow, 19 module settings read
//   back (param: const SupervisorReport*), 21 the view is going away.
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
