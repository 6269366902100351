/*
 * Maps the engine's status codes to fixed warning texts; kNoSurface has none and falls to the
 * empty default.
 */
#include "devices/TRHpainterEvent.h"

const char* TRHpainterEvent::StatusText(int code) {
    switch (code) {
    case kFontFailed: return "Font creation failed";
    case kSurfaceFailed: return "DC setup failed";
    case kFileError: return "File error";
    case kFileException: return "File exception thrown";
    case kNoMonitor: return "Cannot allocate monitor";
    default: return "";
    }
}
