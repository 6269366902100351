// Writing the measured calls shown to the measure file (worker).
#include "display/ui/PaintVR.h"

#if __has_include("display/Measurefile.h")
#include "display/Measurefile.h"
#define QW_HAVE_MEASUREFILE 1
#endif

int PaintVR::WriteMeasures(const std::string& fileName, const std::string& path)
{
#ifdef QW_HAVE_MEASUREFILE
    VRfilterResult call;
    for (bool got = FirstKeptCallInView(call); got; got = NextKeptCallInView(call)) {
        call.FileName = fileName;
        call.st = call.FirstDot;
        Measurefile out;
        if (out.AppendCall(path, call) < 0) {
            PostErrorText("Cannot write measures to\n" + path);
            return 0;
        }
    }
    return 1;
#else
    (void)fileName;
    PostErrorText("Cannot write measures to\n" + path);
    return 0;
#endif
}
