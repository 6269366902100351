#pragma once
// The record that travels with the worker thread. One record, two roles:
//   owner link       thread (the owner's VyrThread) and window (the owner's
//                    window); made by the owner as the data of its start job,
//                    freed by that job after copying it into the owner's link.
//   message payload  code and text; posted with codes 3 and 7 of VyrThread,
//                    owned by the message and then by the receiving handler.
// An empty item has every field zero and an empty text.
#include "platform/MessageTarget.h"

#include <string>

class VyrThread;

// A job: runs on the worker with the target, the job code and the job's data
// record. The data record belongs to the job, which frees it.
using VyrJobFunction = void (*)(void* target, int code, void* data);

struct VyrThreadItem {
    VyrThread* thread = nullptr;
    platform::WindowHandle window;
    VyrJobFunction callback = nullptr;
    void* target = nullptr;
    int code = 0;
    std::string text;  // single-byte (Windows-1252) text
};
