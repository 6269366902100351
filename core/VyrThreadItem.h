#pragma once
// The record that travels with the worker thread. One record, two roles:
//   owner link       thread (the owner's VyrThread) and window (the owner's
//                    window); made by the owner as the record of its start
//                    job, which copies it into the owner's link on the worker.
//   message payload  code and text; posted with codes 3 and 7 of VyrThread,
//                    owned by the message and then by the receiving handler.
// An empty item has every field zero and an empty text.
#include "platform/MessageTarget.h"

#include <string>

class VyrThread;

struct VyrThreadItem {
    VyrThread* thread = nullptr;
    platform::WindowHandle window;
    int code = 0;
    std::string text;  // single-byte (Windows-1252) text
};
