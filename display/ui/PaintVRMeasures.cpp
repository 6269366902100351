// Writing the measured calls shown to the measure file (worker).
#include "display/ui/PaintVR.h"

#include "display/Measurefile.h"

int PaintVR::WriteMeasures(const std::string& fileName, const std::string& path) {
    VRfilterResult call;
    for (bool got = FirstKeptCallInView(call); got; got = NextKeptCallInView(call)) {
        call.FileName = fileName;
        call.st = call.FirstDot;
        Measurefile out;
        if (out.AppendCall(path, call) < 0) {
            // The rest would fail the same way: one warning, then stop.
            PostWarningBox(WarningBoxCode::kWarning, out.TakeErrorText() + "\n" + path);
            return 0;
        }
    }
    return 1;
}
